#pragma once

#include "common/JsonLines.h"
#include "common/Result.h"
#include "host/HostProcess.h"
#include "ui/common/HostCommandRunner.h"

#include <QObject>
#include <QString>
#include <array>
#include <optional>

// The host commands the views call by name: "open_in_editor" (path, bundleId),
// "reveal_in_finder" (path), "get_default_editor", "get_git_config" and
// "get_claude_auth_status". They keep no state between calls; the children they start belong to
// this object. Call it on the thread it lives on. On Linux an application's "bundleId" is its
// desktop file id ("code.desktop"), as get_default_editor gives it.
class HostCommands : public QObject, public HostCommandRunner {
    Q_OBJECT
public:
    explicit HostCommands(QObject* parent = nullptr);
    ~HostCommands() override;

    void run(const QString& name, const Json& args,
             std::function<void(Result<Json>)> done) override;
};

// How the readers' answers are formed from what `git` and `claude` gave.
namespace HostCommandAnswers {

// The global git settings `get_git_config` reads, in the order it reads them.
inline constexpr std::array<const char*, 6> gitConfigKeys = {
    "user.name",      "user.email",         "user.signingkey",
    "commit.gpgsign", "init.defaultBranch", "credential.helper",
};
using GitConfigValues = std::array<std::optional<QString>, gitConfigKeys.size()>;

// One `git config --global <key>` read: its output trimmed, or none when git failed, the key is
// unset or the value is blank.
std::optional<QString> gitConfigValue(const ProcessOutput& output);

// `GitConfig` from the values of gitConfigKeys, in that order.
Json gitConfig(const GitConfigValues& values);

// `ClaudeAuthStatus` from `claude auth status --json`. Anything but an exit with 0 and one JSON
// object as the whole output reads as logged out; `loggedIn` counts only as the value true, and
// each text field only when it is a string.
Json claudeAuthStatus(const ProcessOutput& output);

} // namespace HostCommandAnswers
