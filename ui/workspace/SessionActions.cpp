/*
 * Wraps the session commands in callables, so that users of the struct need not know the commands'
 * type. Each call tests the commands when it is made and either passes its arguments on or reports
 * a failure through the event loop.
 */
#include "ui/workspace/SessionActions.h"

#include "ui/state/SessionCommands.h"

#include <QPointer>
#include <QTimer>

namespace {

// Without commands the call fails, from the event loop as the commands themselves would.
template <typename T> void failLater(SessionActions::Done<T> done)
{
    QTimer::singleShot(0, [done = std::move(done)] {
        // The caller may have passed no callback.
        if (done)
            done(Failure{QStringLiteral("Session commands not available")});
    });
}

} // namespace

SessionActions SessionActions::of(SessionCommands* commands)
{
    SessionActions actions;
    // Captured as a guarded pointer, so commands deleted after this function returns lead to the
    // failure and not to a dangling call.
    actions.createSession = [commands = QPointer<SessionCommands>(commands)](
                                const QString& cwd, const std::optional<QString>& model,
                                Done<QString> done) {
        if (commands)
            commands->createSession(cwd, model, std::move(done));
        else
            failLater(std::move(done));
    };
    actions.stopSession = [commands = QPointer<SessionCommands>(commands)](const QString& id,
                                                                           Done<void> done) {
        if (commands)
            commands->stopSession(id, std::move(done));
        else
            failLater(std::move(done));
    };
    return actions;
}
