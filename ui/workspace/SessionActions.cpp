#include "ui/workspace/SessionActions.h"

#include "ui/state/SessionCommands.h"

#include <QTimer>

namespace {

// Without commands the call fails, from the event loop as the commands themselves would.
template <typename T> void failLater(SessionActions::Done<T> done)
{
    QTimer::singleShot(0, [done = std::move(done)] {
        if (done)
            done(Failure{QStringLiteral("Session commands not available")});
    });
}

} // namespace

SessionActions SessionActions::fromInstance()
{
    // The instance is looked up at each call, so views made before it still reach it.
    SessionActions actions;
    actions.createSession = [](const QString& cwd, const std::optional<QString>& model,
                               Done<QString> done) {
        if (SessionCommands* commands = SessionCommands::instance())
            commands->createSession(cwd, model, std::move(done));
        else
            failLater(std::move(done));
    };
    actions.stopSession = [](const QString& id, Done<void> done) {
        if (SessionCommands* commands = SessionCommands::instance())
            commands->stopSession(id, std::move(done));
        else
            failLater(std::move(done));
    };
    return actions;
}
