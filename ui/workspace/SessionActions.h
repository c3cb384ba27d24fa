#pragma once

#include "common/Result.h"

#include <QString>
#include <functional>
#include <optional>

class SessionCommands;

// The session commands the sidebar and the new-session dialog call: by default those of the app's
// session commands; tests hand in their own.
struct SessionActions {
    template <typename T> using Done = std::function<void(Result<T>)>;

    // Completes with the new session's id; the session is then in the store and active.
    std::function<void(const QString& cwd, const std::optional<QString>& model, Done<QString>)>
        createSession;
    // Completes once the stop notice is written.
    std::function<void(const QString& id, Done<void>)> stopSession;

    // Calls into `commands`; fails while there are none.
    static SessionActions of(SessionCommands* commands);
};
