#pragma once

#include "common/Result.h"

#include <QString>
#include <functional>
#include <optional>

// The session commands the sidebar and the new-session dialog call. By default they are those of
// SessionCommands::instance(); tests hand in their own.
struct SessionActions {
    template <typename T> using Done = std::function<void(Result<T>)>;

    // Completes with the new session's id; the session is then in the store and active.
    std::function<void(const QString& cwd, const std::optional<QString>& model, Done<QString>)>
        createSession;
    // Completes once the stop notice is written.
    std::function<void(const QString& id, Done<void>)> stopSession;

    static SessionActions fromInstance();
};
