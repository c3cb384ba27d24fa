/*
 * These tests drive saving, restoring, archiving and the activity clock through real SQLite files
 * in temporary folders, with asynchronous replies awaited before their results are compared. Wired
 * joins a store, database, saver and clock through hooks: a change in the store schedules a save,
 * the saver writes it in a batch, and savedIn or savedMessagesOf reads the file's content back.
 * Clock tests call tick by hand and move a fake wall time, so their expected values are exact
 * sums. Order matters within a test: spies are set up before the action they watch, and sessions
 * are written to the database before restoreSavedSessions runs.
 */
#include "DatabaseFixtures.h"
#include "StateFixtures.h"
#include "common/JsonRead.h"
#include "ui/state/ActivityClock.h"
#include "ui/state/SessionCommands.h"
#include "ui/state/SessionDatabase.h"
#include "ui/state/SessionSaver.h"
#include "ui/state/SessionSql.h"
#include "ui/storage/KeyValueStore.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace Fixtures;

namespace {

// A database path that cannot be opened: a file stands where its folder should be.
QString blockedDatabasePath(const QTemporaryDir& dir)
{
    // Opening for writing is enough to create the empty file. failingSavesAreShownUntilOneWorks
    // later swaps it for a folder of the same name, which turns this same path into a usable one.
    QFile blocker(dir.filePath("blocked"));
    if (blocker.open(QIODevice::WriteOnly))
        blocker.close();
    return dir.filePath("blocked/orvan-sessions.sqlite3");
}

// Blocks until the asynchronous load has answered, then takes the value without looking at the
// error, so it suits only a database that is expected to be readable.
QList<SessionPtr> savedIn(SessionDatabase& db)
{
    return await<QList<SessionPtr>>([&](auto d) { db.loadAllActiveSessions(d); }).value();
}

} // namespace

// The store wired to a real database and save batch, as the main window has it.
struct Wired {
    // Members are built in this order and destroyed in reverse. The later ones hold pointers to
    // the earlier ones, and the folder must outlive the files in it, so dir stays first and the
    // saver and clock stay after the store and database.
    QTemporaryDir dir;
    KeyValueStore keyValues{dir.filePath("kv.json")};
    AppStore store{&keyValues};
    SessionDatabase database{dir.filePath("orvan-sessions.sqlite3")};
    SessionSaver saver{&store, &database};
    ActivityClock clock{&store, &keyValues};
    // Wall time in milliseconds as the clock sees it. It moves only when a test changes it, so the
    // activity window can be tested to the millisecond.
    qint64 now = 1'000'000;

    Wired()
    {
        // The store is built before the saver and the clock, so it can reach them only through
        // hooks set afterwards. The lambdas capture this and need the Wired to stay where it was
        // built.
        AppStore::Hooks hooks;
        hooks.scheduleSessionSave = [this](const QString& id) {
            saver.scheduleSessionSave(id);
        };
        hooks.forgetSavedSession = [this](const QString& id) {
            saver.forgetSavedSession(id);
        };
        hooks.getActiveClock = [this] {
            return clock.getActiveClock();
        };
        hooks.database = &database;
        store.setHooks(hooks);
        clock.setNowFunction([this] { return now; });
    }

    // Waits for the database to be ready and reports whether it is. It is not part of the
    // constructor because some tests need no database, and one fills the file directly first.
    bool open()
    {
        return await<void>([&](auto d) { database.init(d); }).ok();
    }
};

class TestSessionPersistence : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // However many changes arrive while the batch waits, the session is written once, as it
    // stands when the batch fires, and later changes do not push the write back.
    void changesAreSavedOnceInABatch()
    {
        Wired w;
        QVERIFY(w.open());
        // The spy is in place before the first change, so no save can slip by uncounted.
        QSignalSpy saved(&w.saver, &SessionSaver::sessionSaved);
        w.store.addSession("a", "/p");
        w.store.addMessage("a", text("user", "one"));
        QVERIFY(w.saver.isPending());
        w.store.addMessage("a", text("assistant", "two"));
        w.store.setSessionTitle("a", "Title");
        w.store.setSessionStatus("a", SessionStatus::Completed);
        QVERIFY(saved.wait(20000));
        // Gives an unwanted second write time to show itself before the count is checked.
        QTest::qWait(50);
        // The signal carries the id, the number of messages and whether the write worked. The
        // count is 2 because both messages arrived before the batch fired, although the write was
        // scheduled earlier.
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().at(0).toString(), QString("a"));
        QCOMPARE(saved.first().at(1).toInt(), 2);
        const auto stored = savedIn(w.database);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first()->title, std::optional<QString>("Title"));
        QCOMPARE(stored.first()->status, SessionStatus::Completed);
        QVERIFY(!w.saver.isPending());
    }

    void laterChangesDoNotRestartTheBatch()
    {
        Wired w;
        // The changes come before the database is opened, so a save is already waiting when open
        // runs.
        w.store.addSession("a", "/p");
        w.store.addMessage("a", text("user", "one"));
        QSignalSpy saved(&w.saver, &SessionSaver::sessionSaved);
        QVERIFY(w.open());
        // Keep changing the session faster than the batch period: a batch that restarted on every
        // change would never be written.
        QTimer churn;
        QObject::connect(&churn, &QTimer::timeout,
                         [&] { w.store.addMessage("a", text("user", "more")); });
        churn.start(100);
        // With a change every 100 ms, this limit leaves room for about 200 changes, far more than
        // a batch needs if its period is kept.
        QVERIFY(saved.wait(20000));
        churn.stop();
    }

    // Three sessions wait in the batch. Removing the project takes "b" out of the store and
    // forgetting takes "c" out of the saver, so only "a" may be written.
    void batchSkipsSessionsNoLongerHeldAndForgetDropsTheCopy()
    {
        Wired w;
        QVERIFY(w.open());
        w.store.addSession("a", "/p1");
        w.store.addSession("b", "/p2");
        w.store.addSession("c", "/p3");
        for (const char* id : {"a", "b", "c"})
            w.store.addMessage(id, text("user", "x"));
        w.store.removeProject("/p2");
        w.saver.forgetSavedSession("c");
        QSignalSpy saved(&w.saver, &SessionSaver::sessionSaved);
        // Runs the batch now instead of waiting for its timer.
        w.saver.saveBatch();
        QVERIFY(saved.wait(20000));
        QTest::qWait(100);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().at(0).toString(), QString("a"));

        w.store.addMessage("a", text("user", "y"));
        // By now "a" has a row from the first batch and a new change waiting. Forgetting must both
        // delete the row and cancel the waiting write: if either were left out, the database would
        // not end up empty.
        w.saver.forgetSavedSession("a");
        w.saver.saveBatch();
        QTest::qWait(100);
        QVERIFY(savedIn(w.database).isEmpty());
    }

    void restoreBringsSessionsBackIdleAndUnbound()
    {
        Wired w;
        {
            // Rows are written straight through SessionSql to get states that a running store
            // would not leave so plainly, such as an empty project path. The scope ends this
            // connection before the restore reads the file.
            auto sql = SessionSql::open(w.database.filePath());
            QVERIFY(sql.ok());
            auto running = std::make_shared<Session>(
                *session("r-run", "/w/sub", {"hi"}, SessionStatus::Running));
            // The session's own path is /w/sub but its project is /w, so it must be listed under
            // /w after the restore.
            running->projectPath = "/w";
            auto noProject = std::make_shared<Session>(
                *session("r-bare", "/x", {}, SessionStatus::WaitingPermission));
            // With no project saved, the restore has to fall back to the session's own path, /x.
            noProject->projectPath.clear();
            QVERIFY(sql.value()->putActiveSession(*running).ok());
            QVERIFY(sql.value()->putActiveSession(*noProject).ok());
            QVERIFY(sql.value()
                        ->putActiveSession(*session("r-done", "/w", {}, SessionStatus::Completed))
                        .ok());
            // Archive records are only counted by the restore (2) and do not join the live
            // sessions.
            for (const char* id : {"old1", "old2"})
                QVERIFY(sql.value()
                            ->putArchiveRecord(SessionRecords::archiveRecord(*session(id, "/w"), 1))
                            .ok());
        }
        // A session started before the restore finishes must survive it, stay first in its folder
        // and remain the active one.
        w.store.addSession("fresh", "/w");
        bool done = false;
        restoreSavedSessions(&w.store, &w.database, [&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        const StatePtr s = w.store.getState();
        QCOMPARE(s->archive.count, 2);
        QCOMPARE(s->sessions.all.ids(), (QStringList{"fresh", "r-bare", "r-done", "r-run"}));
        // Nothing is at work after a restart, so Running and WaitingPermission both come back as
        // Idle, while Completed is a final state and is kept.
        QCOMPARE(s->sessions.all.value("r-run")->status, SessionStatus::Idle);
        QCOMPARE(s->sessions.all.value("r-bare")->status, SessionStatus::Idle);
        QCOMPARE(s->sessions.all.value("r-done")->status, SessionStatus::Completed);
        QCOMPARE(s->sessions.all.value("r-bare")->projectPath, QString("/x"));
        QVERIFY(!s->sessions.all.value("r-run")->sidecarSessionId);
        // One message was saved for this session, yet the list is empty. The messagesLoaded flag
        // is what tells a conversation not yet read from one that has no messages.
        QVERIFY(!s->sessions.all.value("r-run")->messagesLoaded);
        QVERIFY(s->sessions.all.value("r-run")->messages.isEmpty());
        QCOMPARE(s->sessions.directoryOrder, (QStringList{"/w", "/x"}));
        QCOMPARE(s->sessions.order.value("/w"), (QStringList{"fresh", "r-done", "r-run"}));
        QCOMPARE(s->sessions.activeId, std::optional<QString>("fresh"));
    }

    // A restored session holds no messages until it needs them: shown, sent to or archived.
    // Saves meanwhile keep the saved conversation.
    void restoredSessionsReadTheirConversationWhenNeeded()
    {
        Wired w;
        QVERIFY(w.open());
        // The order counts: "renamed" is picked by its position, 1, in the loaded list further
        // down.
        const QStringList ids{"archived", "renamed", "sent", "shown"};
        for (const QString& id : ids)
            QVERIFY(await<void>([&](auto d) {
                        w.database.saveActiveSession(session(id, "/w", {"before"}), d);
                    }).ok());
        bool restored = false;
        restoreSavedSessions(&w.store, &w.database, [&] { restored = true; });
        QTRY_VERIFY_WITH_TIMEOUT(restored, 20000);
        // Gives the message texts of a session, or the marker "<unread>" when its messages are not
        // loaded. A session the store does not hold gives the marker too, so a lost session cannot
        // pass for an empty one.
        const auto held = [&](const QString& id) {
            QStringList texts;
            const SessionPtr s = w.store.getState()->sessions.all.value(id);
            for (const MessagePtr& m : s ? s->messages : MessageList())
                texts << m->content.at(0).text();
            return s && s->messagesLoaded ? texts : QStringList{"<unread>"};
        };
        for (const QString& id : ids)
            QCOMPARE(held(id), QStringList{"<unread>"});

        QSignalSpy saved(&w.saver, &SessionSaver::sessionSaved);
        w.store.renameSession("renamed", "New name");
        w.saver.saveBatch();
        QVERIFY(saved.wait(20000));
        // In memory the renamed session has no messages, so a save that wrote the list as it
        // stands would leave 0 here. The saved one must remain while the title beside it changes.
        QCOMPARE(savedMessagesOf(w.database, "renamed").value().size(), 1);
        QCOMPARE(savedIn(w.database).at(1)->title, std::optional<QString>("New name"));

        // Showing a session starts the read but does not wait for it, hence the retrying
        // comparison.
        w.store.setActiveSession(QString("shown"));
        QTRY_COMPARE_WITH_TIMEOUT(held("shown"), QStringList{"before"}, 20000);

        // The commands get no sidecar, so the send is bound to fail. What matters is that the
        // saved conversation is read first and the new message is added after it, not in place of
        // it.
        SessionCommands commands(nullptr, &w.store);
        std::optional<Result<void>> sent;
        commands.sendSessionMessage("sent", "after", std::nullopt,
                                    [&](Result<void> r) { sent.emplace(std::move(r)); });
        QTRY_VERIFY_WITH_TIMEOUT(sent.has_value(), 20000);
        QVERIFY(!sent->ok()); // no sidecar here; the message stays after the saved ones
        QCOMPARE(held("sent"), (QStringList{"before", "after"}));

        // Archiving has to read the conversation before it writes the record, otherwise the record
        // would hold 0 messages instead of 1.
        QVERIFY(await<void>([&](auto d) { w.store.archiveSession("archived", d); }).ok());
        const auto record = await<std::optional<Json>>(
            [&](auto d) { w.database.getArchivedSession("archived", d); });
        QVERIFY(record.ok() && record.value());
        QCOMPARE(record.value()->at("messages").size(), size_t(1));
        // Renaming and saving did not need the conversation, so it is still unread at the end.
        QCOMPARE(held("renamed"), QStringList{"<unread>"});
    }

    // A conversation that cannot be read says so in its session and stays as it was saved:
    // nothing archives it or writes over it.
    void unreadableConversationIsKeptAndSaid()
    {
        Wired w;
        QVERIFY(w.open());
        QVERIFY(await<void>([&](auto d) {
                    w.database.saveActiveSession(session("s", "/w", {"one"}), d);
                }).ok());
        // Cuts the stored JSON short so that it cannot be parsed. The statement has no WHERE
        // clause, which is fine here as the table holds a single session.
        QVERIFY(SessionSql::open(w.database.filePath())
                    .value()
                    ->exec("UPDATE active_sessions SET messages = '[{'")
                    .ok());
        bool restored = false;
        restoreSavedSessions(&w.store, &w.database, [&] { restored = true; });
        QTRY_VERIFY_WITH_TIMEOUT(restored, 20000);

        w.store.setActiveSession(QString("s"));
        // Reads the state afresh on each retry. It dereferences the session, so "s" must still be
        // in the store.
        const auto error = [&] {
            return w.store.getState()->sessions.all.value("s")->actionError.value_or(QString());
        };
        QTRY_COMPARE_WITH_TIMEOUT(
            error(), QString("Could not read this conversation: The saved conversation is damaged"),
            20000);
        // An archive made now would lack the conversation, so the call must fail and leave the
        // session in the store.
        QVERIFY(!await<void>([&](auto d) { w.store.archiveSession("s", d); }).ok());
        QVERIFY(w.store.getState()->sessions.all.contains("s"));

        QSignalSpy saved(&w.saver, &SessionSaver::sessionSaved);
        // The rename is saved although the messages are unreadable. Getting the same error
        // afterwards shows that the damaged text was left alone and not replaced by the empty list
        // held in memory.
        w.store.renameSession("s", "Still here");
        w.saver.saveBatch();
        QVERIFY(saved.wait(20000));
        QCOMPARE(savedMessagesOf(w.database, "s").error(),
                 QString("The saved conversation is damaged"));
    }

    void restoreFailureIsLoggedAndStartUpGoesOn()
    {
        QTemporaryDir dir;
        AppStore store(nullptr);
        SessionDatabase database(blockedDatabasePath(dir));
        // Has to be set before the restore starts. It also makes the test fail if the warning does
        // not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to restore sessions: .+"));
        bool done = false;
        // The callback must run on failure as well, since start-up waits for it.
        restoreSavedSessions(&store, &database, [&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QVERIFY(store.getState()->sessions.all.isEmpty());
        // The file in the way must still be there: opening the database may not remove or replace
        // it.
        QVERIFY(QFileInfo(dir.filePath("blocked")).isFile());
        // The user is told that nothing can be saved, and why.
        QVERIFY(store.getState()->notices.saveProblem);
        QVERIFY(store.getState()->notices.saveProblem->startsWith("Orvan cannot save: "));
    }

    // Killed at any moment, the writer leaves a database that opens cleanly and holds every write
    // it had been told was done.
    void killedWriterLosesNothingConfirmed()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("orvan-sessions.sqlite3");
        QProcess writer;
        // The writer is a process of its own, so that SIGKILL can end it in the middle of a write
        // with no chance to tidy up.
        writer.setProgram(QStringLiteral(ORVAN_TEST_SUPPORT_DIR "/session-writer"));
        writer.setArguments({path});
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList lines;
        QObject::connect(&writer, &QProcess::readyReadStandardOutput, [&] {
            // Takes complete lines only. A line cut off by the kill is not a confirmation.
            while (writer.canReadLine())
                lines << QString::fromUtf8(writer.readLine()).trimmed();
        });
        writer.start();
        QVERIFY(writer.waitForStarted(20000));
        auto count = [&](const QString& prefix) {
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const QString& l) { return l.startsWith(prefix); });
        };
        // Waits until both kinds of write have been confirmed a few times, so that the checks
        // below have something to compare.
        QTRY_VERIFY_WITH_TIMEOUT(count("saved live") >= 3 && count("archived") >= 2, 90000);
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(20000));
        // Lines printed just before the kill may still be in the pipe. They count as confirmed and
        // must be collected too.
        while (writer.canReadLine())
            lines << QString::fromUtf8(writer.readLine()).trimmed();

        // A line "saved live 3" confirms 3 messages and a line "archived x" confirms the record x.
        // The highest number is enough for the live session, because its later saves include the
        // earlier messages.
        int confirmed = 0;
        QStringList archivedIds;
        for (const QString& line : std::as_const(lines)) {
            const QStringList parts = line.split(' ');
            if (parts.value(0) == "saved" && parts.value(1) == "live")
                confirmed = std::max(confirmed, parts.value(2).toInt());
            if (parts.value(0) == "archived")
                archivedIds << parts.value(1);
        }

        SessionDatabase db(path);
        // Connected before init, because opening is when a damaged file would be set aside. A
        // count of 0 means that the killed writer's own file was opened and not a new one in its
        // place.
        QSignalSpy setAside(&db, &SessionDatabase::fileSetAside);
        QVERIFY(await<void>([&](auto d) { db.init(d); }).ok());
        QCOMPARE(setAside.size(), 0);
        const auto live = savedIn(db);
        QCOMPARE(live.size(), 1);
        const MessageList messages = savedMessagesOf(db, live.first()->id).value();
        // There may be more messages than confirmed ones: the writer can be killed after a write
        // is done but before it prints the line. Fewer would mean a confirmed write was lost.
        QVERIFY2(messages.size() >= confirmed,
                 qPrintable(QString("%1 saved, %2 confirmed").arg(messages.size()).arg(confirmed)));
        // Checks that the messages are in order without gaps. The space after the number keeps
        // "message 1 " from matching "message 10 ".
        for (int i = 0; i < messages.size(); ++i) {
            const QString expected = QString("message %1 ").arg(i);
            QVERIFY(messages.at(i)->content.at(0).text().startsWith(expected));
        }
        for (const QString& id : std::as_const(archivedIds)) {
            auto record = await<std::optional<Json>>([&](auto d) { db.getArchivedSession(id, d); });
            QVERIFY2(record.ok() && record.value(), qPrintable(id));
        }
    }

    void clockReadsItsStoredValue_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("number") << "123000" << qint64(123000);
        // A null string means that the key is not set at all, which clockReadsItsStoredValue tells
        // apart by isNull.
        QTest::newRow("missing") << QString() << qint64(0);
        QTest::newRow("not a number") << "soon" << qint64(0);
    }

    void clockReadsItsStoredValue()
    {
        QFETCH(QString, stored);
        QFETCH(qint64, expected);
        Wired w;
        if (!stored.isNull())
            w.keyValues.setValue(ActivityClockKey, stored);
        w.clock.startActivityClock();
        QCOMPARE(w.clock.getActiveClock(), expected);
        QVERIFY(w.clock.isRunning());
        w.clock.stopActivityClock();
        QVERIFY(!w.clock.isRunning());
        // Stopping writes the current value, so a missing or unusable entry is replaced by "0" and
        // a valid one such as "123000" comes back unchanged.
        QCOMPARE(w.keyValues.value(ActivityClockKey, "none"), QString::number(expected));
    }

    void clockRunsOnlyWhileSomeoneWorks()
    {
        Wired w;
        w.clock.startActivityClock();
        w.store.addSession("a", "/p");
        w.clock.tick();
        // One tick adds a fixed 1000 ms, however far the wall time has moved since the last one.
        QCOMPARE(w.clock.getActiveClock(), 1000);
        // One millisecond before the window ends the tick still counts (2000). At exactly the
        // window's length it no longer does, so the two ticks after the next step add nothing.
        w.now += ActivityClock::ActivityWindowMs - 1;
        w.clock.tick();
        QCOMPARE(w.clock.getActiveClock(), 2000);
        w.now += 1;
        w.clock.tick();
        w.clock.tick();
        QCOMPARE(w.clock.getActiveClock(), 2000);
        // Activity stamps the session with the active clock, 2000, not with wall time, and opens a
        // new window, so the next tick reaches 3000.
        w.clock.markSessionActivity("a");
        QCOMPARE(w.store.getState()->sessions.all.value("a")->lastInteractionActiveMs, 2000);
        w.clock.tick();
        QCOMPARE(w.clock.getActiveClock(), 3000);
    }

    void clockIsSavedEveryTenthAdvancingTick()
    {
        Wired w;
        w.clock.startActivityClock();
        // Nine advancing ticks bring the clock to 9000 with nothing stored yet, which keeps writes
        // to the store of keys rare.
        for (int i = 0; i < 9; ++i)
            w.clock.tick();
        QVERIFY(!w.keyValues.value(ActivityClockKey));
        w.now += ActivityClock::ActivityWindowMs; // idle ticks do not count
        w.clock.tick();
        QVERIFY(!w.keyValues.value(ActivityClockKey));
        // No session has this id, yet the call still counts as activity and lets the clock run
        // again. The tick after it is the tenth that advances, so 10000 is stored.
        w.clock.markSessionActivity("none");
        w.clock.tick();
        QCOMPARE(w.keyValues.value(ActivityClockKey, "none"), QString("10000"));
    }

    void idleSessionsAreArchivedAfterTheirActiveTime()
    {
        Wired w;
        QVERIFY(w.open());
        // "plain" has nothing to keep it. The next three are busy in different ways, and "held" is
        // kept only by an explicit hold.
        const QStringList ids{"plain", "suggesting", "running", "asking", "held"};
        for (const QString& id : ids)
            w.store.addSession(id, "/p"); // all at clock 0
        w.store.setSessionSuggestion("suggesting", QString("try this"));
        w.store.setSessionStatus("running", SessionStatus::Running);
        w.store.pushPermissionRequest("asking", {"r", "Bash", {}});
        // The returned function ends the hold, and the session becomes due again when it is
        // called.
        auto release = w.clock.holdAutoArchive("held");
        // Starts the clock at 2098000. The first tick gives 2099000, 1000 ms short of the limit
        // for sessions last touched at 0, and the second reaches it exactly.
        w.keyValues.setValue(ActivityClockKey, QString::number(2100000 - 2000));
        w.clock.startActivityClock();
        w.clock.tick();
        QCOMPARE(w.store.getState()->sessions.all.size(), 5);
        w.clock.tick(); // 2100000: 300000 + 30 minutes
        QCOMPARE(w.store.getState()->sessions.all.ids(),
                 (QStringList{"suggesting", "running", "asking", "held"}));
        release();
        w.clock.tick();
        QCOMPARE(w.store.getState()->sessions.all.ids(),
                 (QStringList{"suggesting", "running", "asking"}));
        // Sessions leave the store and reach the archive table at different moments, so the count
        // of 2, for "plain" and "held", is polled.
        QTRY_COMPARE_WITH_TIMEOUT(
            await<qint64>([&](auto d) { w.database.getSessionCount(d); }).value(), 2, 20000);

        // Zero minutes turns archiving off. With its suggestion cleared, "suggesting" is no longer
        // busy and would go at this tick if archiving were on.
        w.store.setAutoArchiveMinutes(0);
        w.store.setSessionSuggestion("suggesting", std::nullopt);
        w.clock.tick();
        QCOMPARE(w.store.getState()->sessions.all.size(), 3);

        // While sessions cannot be saved, nothing leaves the store for an archive in the same file.
        w.store.setAutoArchiveMinutes(30);
        w.store.setSaveProblem(QString("Orvan cannot save: disk full"));
        w.clock.tick();
        QCOMPARE(w.store.getState()->sessions.all.size(), 3);
        // Once saving works again the next tick takes "suggesting", which shows that clearing the
        // suggestion did not count as new activity.
        w.store.setSaveProblem(std::nullopt);
        w.clock.tick();
        QCOMPARE(w.store.getState()->sessions.all.ids(), (QStringList{"running", "asking"}));
    }

    // Old restored sessions are archived one conversation at a time, each read only when its
    // turn comes.
    void unreadSessionsAreArchivedOneAtATime()
    {
        Wired w;
        QVERIFY(w.open());
        const QStringList ids{"a", "b", "c"};
        for (const QString& id : ids)
            QVERIFY(await<void>([&](auto d) {
                        w.database.saveActiveSession(session(id, "/w", {"old"}), d);
                    }).ok());
        bool restored = false;
        restoreSavedSessions(&w.store, &w.database, [&] { restored = true; });
        QTRY_VERIFY_WITH_TIMEOUT(restored, 20000);
        // The first tick makes this 2101000, past the 2100000 at which a session last touched at 0
        // is due under the default 30 minutes.
        w.keyValues.setValue(ActivityClockKey, QString::number(2100000));
        w.clock.startActivityClock();
        // Lists the sessions whose conversation is being read at this moment, in the order of ids.
        const auto readNow = [&] {
            QStringList reading;
            for (const QString& id : ids)
                if (w.store.isReadingMessages(id))
                    reading << id;
            return reading;
        };
        w.clock.tick();
        QCOMPARE(readNow(), QStringList{"a"});
        w.clock.tick(); // still reading: nothing more starts
        QCOMPARE(readNow(), QStringList{"a"});
        QTRY_VERIFY_WITH_TIMEOUT(!w.store.getState()->sessions.all.contains("a"), 20000);
        // The wait in each round lets a read finish and its session be archived, while the check
        // holds that no second read runs beside it. The limit of 40 rounds keeps a stuck archive
        // from looping forever.
        for (int i = 0; i < 40 && !w.store.getState()->sessions.all.isEmpty(); ++i) {
            w.clock.tick();
            QVERIFY(readNow().size() <= 1);
            QTest::qWait(50);
        }
        QVERIFY(w.store.getState()->sessions.all.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(
            await<qint64>([&](auto d) { w.database.getSessionCount(d); }).value(), 3, 20000);
        // The last session's record holds its saved message, so it was read before being archived
        // and not stored with the empty list it was restored with.
        const auto record =
            await<std::optional<Json>>([&](auto d) { w.database.getArchivedSession("c", d); });
        QCOMPARE(record.value()->at("messages").size(), size_t(1));
    }

    // A save that fails says so until one works.
    void failingSavesAreShownUntilOneWorks()
    {
        QTemporaryDir dir;
        // This store has no hooks, so adding a session schedules nothing and the test calls the
        // saver itself.
        AppStore store(nullptr);
        SessionDatabase database(blockedDatabasePath(dir));
        SessionSaver saver(&store, &database);
        QSignalSpy saved(&saver, &SessionSaver::sessionSaved);
        QVERIFY(!await<void>([&](auto d) { database.init(d); }).ok());

        store.addSession("a", "/p");
        saver.scheduleSessionSave("a");
        saver.saveBatch();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 20000);
        // The third argument is false for a write that failed. The signal is sent for failures as
        // well as successes.
        QVERIFY(!saved.at(0).at(2).toBool());
        QVERIFY(store.getState()->notices.saveProblem);
        QVERIFY(store.getState()->notices.saveProblem->startsWith("Orvan cannot save: "));

        QVERIFY(saver.isPending()); // tried again without another change

        // The folder comes back: a retry opens the database, the save works and the line goes.
        QVERIFY(QFile::remove(dir.filePath("blocked")));
        QVERIFY(QDir(dir.path()).mkdir("blocked"));
        // No call is made here: the saver's own retry has to get through. Further failures may be
        // recorded before it does, so only the last signal is checked.
        QTRY_VERIFY_WITH_TIMEOUT(!saved.isEmpty() && saved.last().at(2).toBool(), 20000);
        QVERIFY(!store.getState()->notices.saveProblem);
        QCOMPARE(savedIn(database).size(), 1);
    }

    // The idle time first uses up a grace period of 300000 ms, then the countdown of minutes *
    // 60000. At 30 minutes that is 1800000, so an idle time of 2100000 leaves exactly 0, and
    // longer ones stay at 0 instead of going negative.
    void countdown_data()
    {
        QTest::addColumn<double>("minutes");
        QTest::addColumn<qint64>("idle");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("state");
        QTest::addColumn<qint64>("remaining");
        QTest::newRow("just touched") << 30.0 << qint64(0) << false << "grace" << qint64(300000);
        QTest::newRow("end of grace") << 30.0 << qint64(299999) << false << "grace" << qint64(1);
        QTest::newRow("countdown starts")
            << 30.0 << qint64(300000) << false << "countdown" << qint64(1800000);
        QTest::newRow("countdown over")
            << 30.0 << qint64(2100000) << false << "countdown" << qint64(0);
        QTest::newRow("long over") << 30.0 << qint64(9000000) << false << "countdown" << qint64(0);
        // A session stamped 5000 ms ahead of the clock has a negative idle time, which lengthens
        // the grace period: 300000 + 5000 = 305000.
        QTest::newRow("ahead of the clock")
            << 30.0 << qint64(-5000) << false << "grace" << qint64(305000);
        // For a busy session, or with archiving off, the idle time does not matter: the state is
        // "active" and nothing remains to count.
        QTest::newRow("busy") << 30.0 << qint64(9000000) << true << "active" << qint64(0);
        QTest::newRow("off") << 0.0 << qint64(9000000) << false << "active" << qint64(0);
    }

    void countdown()
    {
        QFETCH(double, minutes);
        QFETCH(qint64, idle);
        QFETCH(bool, busy);
        QFETCH(QString, state);
        QFETCH(qint64, remaining);
        Wired w;
        w.store.setAutoArchiveMinutes(minutes);
        w.keyValues.setValue(ActivityClockKey, "10000000");
        w.clock.startActivityClock();
        Session s = *session("a", "/p");
        // The clock stands at 10000000, so the stamp stays positive even for the longest idle
        // time: 10000000 - 9000000 = 1000000.
        s.lastInteractionActiveMs = 10000000 - idle;
        // A waiting suggestion is enough to make a session busy, and it needs no change in the
        // store, as the countdown is worked out from the session passed in.
        if (busy)
            s.suggestion = "next";
        const ArchiveCountdown c = w.clock.getArchiveCountdown(s);
        QCOMPARE(c.state, state);
        QCOMPARE(c.remainingMs, remaining);
    }
};

// Supplies a main with a QCoreApplication, whose event loop the timers and awaited replies need,
// but no GUI. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestSessionPersistence)
#include "tst_sessionpersistence.moc"
