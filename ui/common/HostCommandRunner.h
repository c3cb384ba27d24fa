#pragma once

#include "common/JsonLines.h"
#include "common/Result.h"

#include <QString>
#include <functional>

// The few things only the host can do for a view (which application opens Markdown files, open
// or reveal a path, the global git identity, the CLI's account state), called by name with a JSON
// object of arguments. The host implements it; views reach it through their services.
class HostCommandRunner {
public:
    virtual ~HostCommandRunner() = default;

    // Runs command `name`. `done` is called once, on the caller's thread, with the command's JSON
    // answer or a failure text; the call itself never waits for a process.
    virtual void run(const QString& name, const Json& args,
                     std::function<void(Result<Json>)> done) = 0;
};
