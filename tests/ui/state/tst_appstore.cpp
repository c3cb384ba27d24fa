/*
 * Drives an AppStore through its public actions and checks the states, notifications, save
 * requests and stored sidebar order that result. Each test gets a fresh store over a deleted
 * key-value file, with hooks that note session ids in lists instead of saving anything. Many tests
 * hold a state from before an action and compare it with the one after, which works because a
 * change gives a new state and leaves the old one alone. The streaming tests need the event loop
 * to run, and the archive test brings a real database in through its own hooks.
 */
#include "DatabaseFixtures.h"
#include "StateFixtures.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionDatabase.h"
#include "ui/storage/KeyValueStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Fixtures;

using StoreAction = std::function<void(AppStore&)>;
// QTest keeps the values of a data table in QVariant, so a std::function column needs its type
// declared to the meta-type system.
Q_DECLARE_METATYPE(StoreAction)

namespace {

QString orderText(KeyValueStore& kv)
{
    return kv.value(QString::fromLatin1(SidebarOrderKey), QStringLiteral("<none>"));
}

} // namespace

class TestAppStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<KeyValueStore> m_kv;
    std::unique_ptr<AppStore> m_store;
    // Both lists keep the ids in the order in which the hooks were called, repeats included, so
    // tests can check how often and in what order.
    QStringList m_saves;
    QStringList m_forgotten;

    AppStore& store() { return *m_store; }

    // Puts a and b in /p1 and c in /p2, each with the messages m0, m1 and m2. A new session
    // becomes the active one, so c is active afterwards.
    void addThree()
    {
        store().addSession("a", "/p1");
        store().addSession("b", "/p1");
        store().addSession("c", "/p2");
        for (const char* id : {"a", "b", "c"}) {
            for (int i = 0; i < 3; ++i)
                store().addMessage(id, text("user", QString("m%1").arg(i)));
        }
    }

private Q_SLOTS:
    // Runs before each test. The tests share one directory, and a store reads the saved order when
    // it is constructed, so a file left over from the previous test would leak its projects into
    // this one.
    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(m_dir.filePath("kv.json"));
        m_kv = std::make_unique<KeyValueStore>(m_dir.filePath("kv.json"));
        m_store = std::make_unique<AppStore>(m_kv.get());
        m_saves.clear();
        m_forgotten.clear();
        AppStore::Hooks hooks;
        hooks.scheduleSessionSave = [this](const QString& id) {
            m_saves << id;
        };
        hooks.forgetSavedSession = [this](const QString& id) {
            m_forgotten << id;
        };
        // A fixed clock lets a test compare a session's activity time with an exact number.
        hooks.getActiveClock = [] {
            return qint64(42000);
        };
        m_store->setHooks(hooks);
    }

    void cleanup()
    {
        // The store was given a raw pointer to the key-value store, so it is destroyed first.
        m_store.reset();
        m_kv.reset();
    }

    // A change copies only what lies on its path: the other sessions, the other messages and the
    // untouched lists are the very same objects as before.
    void actionsShareWhatTheyDoNotChange()
    {
        addThree();
        // Holding the old state keeps its objects alive, so an equal pointer later on means the
        // same object and not a reused address.
        const StatePtr before = store().getState();
        Recorder rec(store());
        store().addMessage("b", text("assistant", "reply"));

        // One action gives one notification, which carries the state from before and the very
        // state the store now returns.
        QCOMPARE(rec.calls, 1);
        QCOMPARE(rec.previous, before);
        QCOMPARE(rec.next, store().getState());
        const AppState& after = *rec.next;
        QVERIFY(after.sessions.all.identity() != before->sessions.all.identity());
        // Session pointers compare by address, so these checks fail even for an equal copy of an
        // untouched session.
        QCOMPARE(after.sessions.all.value("a"), before->sessions.all.value("a"));
        QCOMPARE(after.sessions.all.value("c"), before->sessions.all.value("c"));
        const SessionPtr oldB = before->sessions.all.value("b");
        const SessionPtr newB = after.sessions.all.value("b");
        QVERIFY(oldB != newB);
        QCOMPARE(oldB->messages.size(), 3);
        QCOMPARE(newB->messages.size(), 4);
        // The new list has four entries where the old one has three, yet the first three are the
        // same message objects.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(newB->messages.at(i), oldB->messages.at(i));
        // Equal buffer addresses show that the list itself is shared and not merely equal in
        // content.
        QCOMPARE(newB->debugMessages.constData(), oldB->debugMessages.constData());
        QCOMPARE(after.sessions.directoryOrder.constData(),
                 before->sessions.directoryOrder.constData());

        // A change to a field of the record leaves its message list shared.
        store().setSessionTitle("b", "Title");
        QCOMPARE(store().getState()->sessions.all.value("b")->messages.constData(),
                 newB->messages.constData());
    }

    // Debug entries are added in place for speed, yet every state still sees just its own, and
    // a record copied from an earlier state and added to does not disturb the later ones.
    void debugEntriesOfEarlierStatesStayAsTheyWere()
    {
        addThree();
        // Entries told apart by their time.
        auto entry = [](double at) {
            return DebugEntry{DebugEntry::Received, at, Json()};
        };
        store().addDebugMessage("a", entry(1));
        const StatePtr one = store().getState();
        store().addDebugMessage("a", entry(2));
        const StatePtr two = store().getState();
        auto times = [](const DebugLog& log) {
            QStringList out;
            for (const DebugEntryPtr& e : log)
                out << QString::number(e->timestamp);
            return out.join(' ');
        };
        QCOMPARE(times(one->sessions.all.value("a")->debugMessages), "1");
        QCOMPARE(times(two->sessions.all.value("a")->debugMessages), "1 2");

        // The copied record sees just entry 1, while the store's log already holds 1 and 2.
        // Appending 9 must therefore not land in the place of entry 2, which the later state still
        // reads.
        Session branch = *one->sessions.all.value("a");
        branch.debugMessages.append(std::make_shared<const DebugEntry>(entry(9)));
        QCOMPARE(times(branch.debugMessages), "1 9");
        QCOMPARE(times(two->sessions.all.value("a")->debugMessages), "1 2");
        // After the branch the store's own log still has to grow from "1 2" to "1 2 3", with the
        // first state and the branch unchanged.
        store().addDebugMessage("a", entry(3));
        QCOMPARE(times(store().getState()->sessions.all.value("a")->debugMessages), "1 2 3");
        QCOMPARE(times(one->sessions.all.value("a")->debugMessages), "1");
        QCOMPARE(times(branch.debugMessages), "1 9");
    }

    // The rows rely on the setup in the test below: a, b and c exist, c is active and a has the
    // title "T". A row that fits another setup would change something and fail.
    void actionsThatChangeNothingNotifyNobody_data()
    {
        QTest::addColumn<StoreAction>("action");
        using A = StoreAction;
        QTest::newRow("message for an unknown id")
            << A([](AppStore& s) { s.addMessage("zz", text("user", "x")); });
        QTest::newRow("status for an unknown id")
            << A([](AppStore& s) { s.setSessionStatus("zz", SessionStatus::Running); });
        QTest::newRow("title for an unknown id")
            << A([](AppStore& s) { s.setSessionTitle("zz", "t"); });
        QTest::newRow("request for an unknown id") << A([](AppStore& s) {
            s.pushPermissionRequest("zz", {"r", "Bash", {}});
        });
        QTest::newRow("shift of a request not queued")
            << A([](AppStore& s) { s.shiftPermissionRequest("a", "nope"); });
        QTest::newRow("same title twice") << A([](AppStore& s) { s.setSessionTitle("a", "T"); });
        // A new session starts out Idle, so setting Idle again is no change.
        QTest::newRow("same status")
            << A([](AppStore& s) { s.setSessionStatus("a", SessionStatus::Idle); });
        QTest::newRow("known project") << A([](AppStore& s) { s.addProject("/p1"); });
        QTest::newRow("same active session")
            << A([](AppStore& s) { s.setActiveSession(QString("c")); });
        // Index 7 lies outside the list, which holds just /p2 and /p1.
        QTest::newRow("move outside the list")
            << A([](AppStore& s) { s.reorderDirectories(7, 0); });
        QTest::newRow("archive of an unknown id") << A([](AppStore& s) { s.archiveSession("zz"); });
        QTest::newRow("flush of no buffer")
            << A([](AppStore& s) { s.flushStreamingBuffer("none"); });
        QTest::newRow("thinking off when not thinking")
            << A([](AppStore& s) { s.setThinking("a", false); });
        // No tab is set beforehand, so this row holds as long as a new store starts on Changes.
        QTest::newRow("same git tab") << A([](AppStore& s) { s.setGitTab(GitTab::Changes); });
    }

    void actionsThatChangeNothingNotifyNobody()
    {
        QFETCH(StoreAction, action);
        addThree();
        store().setSessionTitle("a", "T");
        // Whatever the setup left to be written is flushed before the spy is attached, so it
        // cannot be counted against the action.
        QVERIFY(m_kv->flush().ok());
        QSignalSpy written(m_kv.get(), &KeyValueStore::changed);
        const StatePtr before = store().getState();
        Recorder rec(store());
        action(store());
        QCOMPARE(rec.calls, 0);
        // This compares pointers: an action without effect must not even replace the state by an
        // equal one.
        QCOMPARE(store().getState(), before);
        QCOMPARE(written.size(), 0);
    }

    // A save is requested by id whether or not the store holds that session, so a ghost id is
    // enough to tell which actions ask for one.
    void savingActionsAskForASaveEvenForUnknownIds()
    {
        store().addMessage("ghost", text("user", "x"));
        store().setSessionStatus("ghost", SessionStatus::Idle);
        store().setSessionTitle("ghost", "t");
        store().renameSession("ghost", "t");
        store().setSessionPlanSummary("ghost", "p");
        store().updateSessionActivity("ghost", 5);
        store().finalizeStreamingMessage("ghost", "s", text("assistant", "x"));
        // A model or mode chosen just before quitting must not be lost.
        store().setSessionModel("ghost", "m");
        store().setPermissionMode("ghost", PermissionMode::Plan);
        store().setClaudeSessionId("ghost", "c");
        // Streamed text that reaches the state is kept too.
        store().appendTextDelta("ghost", "s2", "piece");
        store().flushStreamingBuffer("s2");
        // Ten direct calls, plus one delta with its flush, add up to eleven requests. An action
        // that starts or stops asking for a save changes this number.
        QCOMPARE(m_saves, QStringList(11, "ghost"));
        m_saves.clear();
        // These three change what is shown for the moment and ask for no save.
        store().setSessionSuggestion("ghost", QString("x"));
        store().setApiRetry("ghost", ApiRetry{1, 2, 500, "overloaded"});
        store().pushPermissionRequest("ghost", {"r", "Bash", {}});
        QVERIFY(m_saves.isEmpty());
    }

    void newSessionsGoFirstRestoredOnesLast()
    {
        AppStore::NewSession inProject;
        inProject.projectPath = QString("/p1");
        // The session is opened with /p1/sub but listed under /p1, because a project path given in
        // NewSession wins over the directory.
        store().addSession("a", "/p1/sub", inProject);
        const SessionPtr a = store().getState()->sessions.all.value("a");
        QCOMPARE(a->projectPath, QString("/p1"));
        QCOMPARE(a->status, SessionStatus::Idle);
        QCOMPARE(a->permissionMode, PermissionMode::Default);
        QCOMPARE(a->sidecarSessionId, std::optional<QString>("a"));
        // The value of the clock hook set in init.
        QCOMPARE(a->lastInteractionActiveMs, 42000);
        QVERIFY(!a->title && !a->gitBranch && !a->isWorktree);

        store().addSession("b", "/p2");
        store().addSession("c", "/p1");
        const StatePtr s = store().getState();
        // A new project goes to the front, so b puts /p2 before /p1. Session c joins the known
        // /p1, which keeps its place, but c itself goes ahead of a.
        QCOMPARE(s->sessions.directoryOrder, (QStringList{"/p2", "/p1"}));
        QCOMPARE(s->sessions.order.value("/p1"), (QStringList{"c", "a"}));
        QCOMPARE(s->sessions.activeId, std::optional<QString>("c"));
        // Adding an id that is already listed moves it to the front of its project, from "c, a" to
        // "a, c", without a second entry.
        store().addSession("a", "/p1");
        QCOMPARE(store().getState()->sessions.order.value("/p1"), (QStringList{"a", "c"}));
        QCOMPARE(store().getState()->sessions.all.ids(), (QStringList{"a", "b", "c"}));
        // Brings c back to the front and makes it active, as the starting point for the restore.
        store().addSession("c", "/p1");

        // Restored sessions are placed in the order given: r4 goes behind c and a in /p1, and the
        // new project /p3 goes behind the known ones. The active session stays c.
        store().restoreSessions({session("r1", "/p3"), session("r2", "/p3"), session("r3", "/p3"),
                                 session("r4", "/p1")});
        const StatePtr r = store().getState();
        QCOMPARE(r->sessions.directoryOrder, (QStringList{"/p2", "/p1", "/p3"}));
        QCOMPARE(r->sessions.order.value("/p3"), (QStringList{"r1", "r2", "r3"}));
        QCOMPARE(r->sessions.order.value("/p1"), (QStringList{"c", "a", "r4"}));
        QCOMPARE(r->sessions.activeId, std::optional<QString>("c"));
        QCOMPARE(r->sessions.all.ids(), (QStringList{"a", "b", "c", "r1", "r2", "r3", "r4"}));
    }

    void restoringFillsAMissingProjectAndKeepsListedIdsOnce()
    {
        // The list below holds x twice, the first time without a project path. The session has to
        // end up under /q, its cwd, and its id may be listed just once.
        auto noProject = std::make_shared<Session>(*session("x", "/q"));
        noProject->projectPath.clear();
        store().restoreSessions({noProject, session("x", "/q")});
        const StatePtr s = store().getState();
        QCOMPARE(s->sessions.all.value("x")->projectPath, QString("/q"));
        QCOMPARE(s->sessions.order.value("/q"), QStringList{"x"});
        QCOMPARE(s->sessions.all.size(), 1);
    }

    void reorder_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        // The rows start from a, b, c. Taking out c at index 2 and putting it in at 0 gives c, a,
        // b.
        QTest::newRow("last to first") << 2 << 0 << QStringList{"c", "a", "b"};
        QTest::newRow("first to last") << 0 << 2 << QStringList{"b", "c", "a"};
        // A target beyond the end is cut to the last place, so 9 gives the same result as 2. A
        // source outside the list has nothing to move, so the next two rows keep the order.
        QTest::newRow("past the end goes last") << 0 << 9 << QStringList{"b", "c", "a"};
        QTest::newRow("from outside moves nothing") << 3 << 0 << QStringList{"a", "b", "c"};
        QTest::newRow("negative from moves nothing") << -1 << 0 << QStringList{"a", "b", "c"};
    }

    void reorder()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        // Each new project goes to the front, so adding c, b and a yields a, b, c. The sessions
        // further down are added in the same way.
        for (const char* p : {"c", "b", "a"})
            store().addProject(p);
        store().reorderDirectories(from, to);
        QCOMPARE(store().getState()->sessions.directoryOrder, expected);
        for (const char* id : {"c", "b", "a"})
            store().addSession(id, "/p");
        // The same table serves for sessions, since both lists follow the same rules for a move.
        store().reorderSessions("/p", from, to);
        QCOMPARE(store().getState()->sessions.order.value("/p"), expected);
    }

    void orderIsWrittenWholeAndReadBack()
    {
        store().addSession("s1", "/w/one");
        store().addProject("/w/two");
        // Both orders are stored as one JSON value, and a project without sessions keeps an empty
        // list. The text is compared whole, so a change in key order or spacing fails here as
        // well.
        QCOMPARE(
            orderText(*m_kv),
            QString(
                R"({"directoryOrder":["/w/two","/w/one"],"sessionOrder":{"/w/one":["s1"],"/w/two":[]}})"));
        // A second store over the same key-value store reads the order in its constructor. It
        // lists s1 but holds no such session, so code that walks the order must cope with ids
        // whose session has not been restored.
        AppStore again(m_kv.get());
        QCOMPARE(again.getState()->sessions.directoryOrder, (QStringList{"/w/two", "/w/one"}));
        QCOMPARE(again.getState()->sessions.order.value("/w/one"), QStringList{"s1"});
        QVERIFY(again.getState()->sessions.all.isEmpty());
    }

    void unreadableOrderGivesEmptyOrder_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("directories");
        QTest::addColumn<bool>("hasOrder");
        QTest::newRow("not JSON") << "{oops" << QStringList{} << false;
        QTest::newRow("array") << "[1,2]" << QStringList{} << false;
        QTest::newRow("wrong field types")
            << R"({"directoryOrder":"x","sessionOrder":null})" << QStringList{} << false;
        // The two fields are read independently: valid directories count even when the session
        // order is missing.
        QTest::newRow("only the directories")
            << R"({"directoryOrder":["/a"]})" << QStringList{"/a"} << false;
        QTest::newRow("both") << R"({"directoryOrder":["/a"],"sessionOrder":{"/a":["s"]}})"
                              << QStringList{"/a"} << true;
    }

    void unreadableOrderGivesEmptyOrder()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, directories);
        QFETCH(bool, hasOrder);
        // This has to come before the store is made, since the order is read during construction.
        m_kv->setValue(SidebarOrderKey, stored);
        AppStore fresh(m_kv.get());
        QCOMPARE(fresh.getState()->sessions.directoryOrder, directories);
        QCOMPARE(fresh.getState()->sessions.order.contains("/a"), hasOrder);
        // A store without a key-value store is allowed and starts with an empty order.
        AppStore without(nullptr);
        QVERIFY(without.getState()->sessions.directoryOrder.isEmpty());
    }

    void removingAProjectDropsItsSessionsOnly()
    {
        addThree();
        // The active session is chosen from the project to be removed, so the test also sees the
        // active id being cleared.
        store().setActiveSession(QString("a"));
        const SessionPtr c = store().getState()->sessions.all.value("c");
        store().removeProject("/p1");
        const StatePtr s = store().getState();
        QCOMPARE(s->sessions.all.ids(), QStringList{"c"});
        // The session of the other project is still the same object, not a rebuilt copy.
        QCOMPARE(s->sessions.all.value("c"), c);
        QVERIFY(!s->sessions.activeId);
        QCOMPARE(s->sessions.directoryOrder, QStringList{"/p2"});
        QVERIFY(!s->sessions.order.contains("/p1"));
        // The removal has to reach the stored order too, or the project would come back with the
        // next store.
        QVERIFY(orderText(*m_kv).contains("/p2") && !orderText(*m_kv).contains("/p1"));
    }

    void permissionRequestsQueueAndShiftById()
    {
        store().addSession("a", "/p");
        // The id r1 is pushed twice, before and after r2. One shift by that id has to leave r2
        // alone in the queue, so neither entry for r1 may remain.
        store().pushPermissionRequest("a", {"r1", "Edit", Json{{"file_path", "/x"}}});
        store().pushPermissionRequest("a", {"r2", "Bash", {}});
        store().pushPermissionRequest("a", {"r1", "Edit", {}});
        store().shiftPermissionRequest("a", "r1");
        const auto requests = store().getState()->sessions.all.value("a")->permissionRequests;
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().requestId, QString("r2"));
    }

    void statusRules()
    {
        store().addSession("a", "/p");
        store().setSessionSuggestion("a", QString("next?"));
        // Waiting for a permission keeps the suggestion, while the change to Running further down
        // clears it.
        store().setSessionStatus("a", SessionStatus::WaitingPermission, Json{{"costUsd", 0.5}});
        auto a = store().getState()->sessions.all.value("a");
        QCOMPARE(a->suggestion, std::optional<QString>("next?"));
        QCOMPARE(dumpOf(a->result), QString(R"({"costUsd":0.5})"));
        store().setSessionStatus("a", SessionStatus::Running);
        a = store().getState()->sessions.all.value("a");
        QVERIFY(!a->suggestion);
        QCOMPARE(dumpOf(a->result), QString(R"({"costUsd":0.5})")); // no result keeps the old one
        store().renameSession("a", "Mine");
        a = store().getState()->sessions.all.value("a");
        QVERIFY(a->userRenamed);
        QCOMPARE(a->title, std::optional<QString>("Mine"));
        // Turning thinking on records a start time. Its value is not fixed by the test, so just
        // its presence is checked.
        store().setThinking("a", true);
        QVERIFY(store().getState()->sessions.all.value("a")->thinkingStartedAt.has_value());
    }

    void streamedTextReachesTheStoreInBatches()
    {
        store().addSession("a", "/p");
        Recorder rec(store());
        // The first delta adds an empty streaming message at once, with the stream id as its uuid.
        // The text "Hel" waits in the buffer, which is why the content below is still empty.
        store().appendTextDelta("a", "st-1", "Hel", QString("task-1"));
        QCOMPARE(rec.calls, 1); // the placeholder
        const MessagePtr placeholder = store().getState()->sessions.all.value("a")->messages.last();
        QVERIFY(placeholder->streaming);
        QCOMPARE(placeholder->uuid, std::optional<QString>("st-1"));
        QCOMPARE(placeholder->parentToolUseId, std::optional<QString>("task-1"));
        QCOMPARE(dumpOf(placeholder->content), dumpOf(SessionRecords::textContent("")));
        for (const char* piece : {"lo", ", ", "wor", "ld"})
            store().appendTextDelta("a", "st-1", piece);
        // Later deltas go to the buffer alone and notify nobody.
        QCOMPARE(rec.calls, 1);
        // The buffer is flushed from the event loop, so the test has to wait for the text. The
        // five pieces, "Hel" included, arrive together, which makes one further notification and a
        // count of 2.
        QTRY_COMPARE_WITH_TIMEOUT(
            dumpOf(store().getState()->sessions.all.value("a")->messages.last()->content),
            dumpOf(SessionRecords::textContent("Hello, world")), 5000);
        QCOMPARE(rec.calls, 2);
        // A flush copies text but does not end the stream.
        QVERIFY(store().getState()->sessions.all.value("a")->messages.last()->streaming);
    }

    void turnEndSettlesThePlaceholder()
    {
        store().addSession("a", "/p");
        store().appendTextDelta("a", "st-1", "partial");
        // A direct flush copies the text at once, without waiting for the event loop, so "partial"
        // is in the message before the next delta comes.
        store().flushStreamingBuffer("st-1");
        store().appendTextDelta("a", "st-1", " lost"); // not copied yet: dropped with the buffer
        // Waiting for a permission does not end the turn, so the buffer stays. Idle does end it:
        // the buffer goes and the message stops streaming.
        store().setSessionStatus("a", SessionStatus::WaitingPermission);
        QVERIFY(store().hasStreamingBuffer("st-1"));
        store().setSessionStatus("a", SessionStatus::Idle);
        QVERIFY(!store().hasStreamingBuffer("st-1"));
        QTest::qWait(100); // the cancelled flush must not come back
        MessagePtr last = store().getState()->sessions.all.value("a")->messages.last();
        QVERIFY(!last->streaming);
        QCOMPARE(dumpOf(last->content), dumpOf(SessionRecords::textContent("partial")));

        // The settled message is still found by its uuid st-1, so the final text replaces it and
        // the count stays at one.
        store().finalizeStreamingMessage("a", "st-1", text("assistant", "final"));
        const auto messages = store().getState()->sessions.all.value("a")->messages;
        QCOMPARE(messages.size(), 1);
        QCOMPARE(dumpOf(messages.last()->content), dumpOf(SessionRecords::textContent("final")));

        // No message carries this id, so there is nothing to replace and the text is appended.
        store().finalizeStreamingMessage("a", "st-unknown", text("assistant", "appended"));
        QCOMPARE(store().getState()->sessions.all.value("a")->messages.size(), 2);
    }

    void deltaForAnUnknownSessionShowsNothing()
    {
        Recorder rec(store());
        store().appendTextDelta("ghost", "st-9", "boo");
        // The text is buffered although the session does not exist. The wait gives a scheduled
        // flush time to run, and that must not notify either.
        QVERIFY(store().hasStreamingBuffer("st-9"));
        QTest::qWait(100);
        QCOMPARE(rec.calls, 0);
    }

    void archiveAndOpenAndDelete()
    {
        SessionDatabase db(m_dir.filePath("archive.sqlite3"));
        QVERIFY(await<void>([&](auto done) { db.init(done); }).ok());
        // These hooks leave scheduleSessionSave empty, so the store must accept a hook that is not
        // set.
        AppStore::Hooks hooks;
        hooks.forgetSavedSession = [this](const QString& id) {
            m_forgotten << id;
        };
        hooks.getActiveClock = [] {
            // Differs from the 42000 in init, so the check on the opened session shows that this
            // clock is in use.
            return qint64(777);
        };
        hooks.database = &db;
        store().setHooks(hooks);

        store().addSession("idle-one", "/p");
        store().addSession("done-one", "/p");
        store().setSessionStatus("done-one", SessionStatus::Completed);
        store().addMessage("idle-one", text("user", "hello"));
        store().setActiveSession(QString("idle-one"));

        QVERIFY(await<void>([&](auto done) { store().archiveSession("idle-one", done); }).ok());
        QVERIFY(await<void>([&](auto done) { store().archiveSession("done-one", done); }).ok());
        StatePtr s = store().getState();
        QVERIFY(s->sessions.all.isEmpty());
        QVERIFY(!s->sessions.activeId);
        QCOMPARE(s->archive.count, 2);
        QCOMPARE(s->sessions.directoryOrder, QStringList{"/p"}); // the project stays, now empty
        QCOMPARE(s->sessions.order.value("/p"), QStringList{});
        // The saved copy of each session is dropped once it is archived, in the order of
        // archiving.
        QCOMPARE(m_forgotten, (QStringList{"idle-one", "done-one"}));

        auto stored =
            await<std::optional<Json>>([&](auto done) { db.getArchivedSession("idle-one", done); });
        // The status is settled on the way into the archive: an Idle session is stored as stopped,
        // while Completed is kept.
        QCOMPARE(dumpOf(stored.value()->at("status")), QString("\"stopped\""));
        stored =
            await<std::optional<Json>>([&](auto done) { db.getArchivedSession("done-one", done); });
        QCOMPARE(dumpOf(stored.value()->at("status")), QString("\"completed\""));

        auto opened =
            await<SessionPtr>([&](auto done) { store().loadArchivedSession("idle-one", done); });
        QVERIFY(opened.ok() && opened.value());
        const SessionPtr v = opened.value();
        QCOMPARE(v->status, SessionStatus::Stopped);
        QCOMPARE(v->projectPath, QString("/p"));
        // An opened archive has no sidecar behind it and is not thinking, so both fields are
        // empty, although addSession had set a sidecar id.
        QVERIFY(!v->sidecarSessionId && !v->thinkingStartedAt);
        QCOMPARE(v->lastInteractionActiveMs, 777);
        QCOMPARE(v->messages.size(), 1);
        // The opened session is held apart from the live ones, so viewing it does not bring it
        // back into the session list.
        QCOMPARE(store().getState()->sessions.viewingArchived, v);
        QVERIFY(store().getState()->sessions.all.isEmpty());

        auto missing =
            await<SessionPtr>([&](auto done) { store().loadArchivedSession("nope", done); });
        // An unknown id is not an error: the call succeeds with a null pointer, and the session
        // being viewed stays. Callers have to check both the result and the pointer.
        QVERIFY(missing.ok() && !missing.value());
        QCOMPARE(store().getState()->sessions.viewingArchived, v);

        // Setting the active session, even to none, closes the archived view.
        store().setActiveSession(std::nullopt);
        QVERIFY(!store().getState()->sessions.viewingArchived);

        // The count is set to 1 while two sessions are stored. The first deletion takes it to 0,
        // and the second must leave it there instead of going to -1.
        store().setArchivedSessionCount(1);
        QVERIFY(
            await<void>([&](auto done) { store().deleteArchivedSession("idle-one", done); }).ok());
        QCOMPARE(store().getState()->archive.count, 0);
        QVERIFY(
            await<void>([&](auto done) { store().deleteArchivedSession("done-one", done); }).ok());
        QCOMPARE(store().getState()->archive.count, 0);
    }

    // A session that left the store without reaching the archive would be lost for good.
    void archiveThatCannotBeWrittenKeepsTheSession_data()
    {
        QTest::addColumn<QString>("problem");
        // The empty text marks the row in which no save problem is set.
        QTest::newRow("no database") << QString();
        QTest::newRow("saves failing") << QStringLiteral("Orvan cannot save: disk full");
    }
    void archiveThatCannotBeWrittenKeepsTheSession()
    {
        QFETCH(QString, problem);
        store().addSession("a", "/p");
        if (!problem.isEmpty())
            store().setSaveProblem(problem);
        auto result = await<void>([&](auto done) { store().archiveSession("a", done); });
        // The hooks from init name no database, so that is the error when no save problem is set.
        // With a problem set the database is missing as well, yet the problem's text is reported,
        // so it takes precedence.
        QCOMPARE(result.error(), problem.isEmpty() ? QString(DatabaseNotInitialized) : problem);
        // A failed archive leaves the session in the store, the count at 0 and the saved copy in
        // place, so nothing is dropped before the archive holds it.
        QVERIFY(store().getState()->sessions.all.contains("a"));
        QCOMPARE(store().getState()->archive.count, 0);
        QVERIFY(m_forgotten.isEmpty());
        auto load = await<SessionPtr>([&](auto done) { store().loadArchivedSession("a", done); });
        // Loading reports the missing database in both rows, so a save problem does not change the
        // answer for reads.
        QCOMPARE(load.error(), QString(DatabaseNotInitialized));
    }
};

// Runs the tests under a QCoreApplication, which gives the event loop that the waits and delayed
// flushes need without requiring a display.
QTEST_GUILESS_MAIN(TestAppStore)
#include "tst_appstore.moc"
