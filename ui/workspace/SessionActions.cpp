#include "ui/workspace/SessionActions.h"

#include <QTimer>

namespace {

// Failures are delivered from the event loop, as the commands themselves do.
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
    SessionActions actions;
    actions.createSession = [](const QString&, const std::optional<QString>&, Done<QString> done) {
        failLater(std::move(done));
    };
    actions.stopSession = [](const QString&, Done<void> done) {
        failLater(std::move(done));
    };
    return actions;
}
