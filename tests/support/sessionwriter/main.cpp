// Works a store the way the app does (messages arriving, batched saves, archiving) against a
// session database until it is killed. It reports every write the database has confirmed, so a
// test can kill it at any moment and check that all of them survived.
#include "ui/state/AppStore.h"
#include "ui/state/SessionDatabase.h"
#include "ui/state/SessionSaver.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace {
void report(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    // Standard output to a pipe is buffered, so without the flush a kill would lose lines for
    // writes already confirmed.
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    AppStore store(nullptr);
    SessionDatabase database(QString::fromLocal8Bit(argv[1]));
    // Declared after the store and the database it points to, so it is destroyed before them.
    SessionSaver saver(&store, &database);
    AppStore::Hooks hooks;
    hooks.scheduleSessionSave = [&](const QString& id) {
        saver.scheduleSessionSave(id);
    };
    hooks.forgetSavedSession = [&](const QString& id) {
        saver.forgetSavedSession(id);
    };
    hooks.database = &database;
    store.setHooks(hooks);
    QObject::connect(&saver, &SessionSaver::sessionSaved,
                     [](const QString& id, int count, bool ok) {
                         // A failed save prints nothing, so the reader counts on confirmed writes
                         // only.
                         if (ok)
                             report(QStringLiteral("saved %1 %2").arg(id).arg(count));
                     });

    int counter = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        Message message;
        message.role = MessageRole::Assistant;
        message.content = SessionRecords::textContent(QStringLiteral("message %1 ").arg(counter) +
                                                      QString(200, QLatin1Char('z')));
        message.timestamp = counter;
        store.addMessage(QStringLiteral("live"), message);
        // The message is built before the increment: the round that starts at 99 makes
        // "archived-100" and stores "message 99" in both sessions.
        if (++counter % 100 == 0) {
            const QString id = QStringLiteral("archived-%1").arg(counter);
            store.addSession(id, QStringLiteral("/work"));
            store.addMessage(id, message);
            // Takes id by value, since the callback may run after this timer round has returned
            // and its locals are gone.
            store.archiveSession(id, [id](Result<void> done) {
                if (done)
                    report(QStringLiteral("archived %1").arg(id));
            });
            // Makes "live" the active session again once the archiving has been requested, without
            // waiting for its result.
            store.setActiveSession(QStringLiteral("live"));
        }
    });
    // Writing starts from this callback, so no message is added before the database has opened.
    database.init([&](Result<void> opened) {
        if (!opened) {
            report(QStringLiteral("failed %1").arg(opened.error()));
            app.exit(1);
            return;
        }
        // A database left by an earlier killed run may already hold "live", which is then carried
        // on with.
        if (!store.getState()->sessions.all.contains(QStringLiteral("live")))
            store.addSession(QStringLiteral("live"), QStringLiteral("/work"));
        // Printed before the timer starts, so "ready" comes ahead of the lines for this run's
        // messages.
        report(QStringLiteral("ready"));
        timer.start(2);
    });
    return app.exec();
}
