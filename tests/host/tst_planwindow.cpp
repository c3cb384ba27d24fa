// The plan window as a user gets it: "Review Plan" in the conversation opens the session's plan in
// a window of its own, through the real window shell, and the window follows the plan.
#include "host/HostFixtures.h"
#include "ui/state/SessionDatabase.h"
#include "ui/state/SessionSaver.h"
#include "ui/windows/PlanViewModel.h"
#include "ui/workspace/WorkspaceFixtures.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

// Checks the plan window against a live store and window shell. The fixture fills a session with
// messages and finds windows by label, then reads the text back from the rendered item, so a test
// passes when the plan reaches the screen and not merely the model. Tests differ in how the window
// opens: by the conversation's button, through the app's plan windows object, or created bare in
// the shell. Store updates arrive through the event loop, so expected changes are polled for,
// while things that must not change are compared once.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

using namespace WorkspaceFixtures;

namespace {

const QString planOne = QStringLiteral(
    "## Plan\n\n1. Read the parser and list every place it drops a comma.\n2. Write a failing "
    "test for each.\n3. Fix the tokenizer so that commas inside strings are kept, then run the "
    "whole suite.\n\n```cpp\nparse(\"a,b\");\n```\n");
// Extends planOne, so it must stay below it: constants in one source file are initialised from top
// to bottom. The comparisons are of whole strings, so a window still showing planOne does not pass
// for planTwo.
const QString planTwo = planOne + QStringLiteral("4. Update the changelog once the suite passes "
                                                 "and the review is done.\n");

// Builds the assistant's tool call that ends planning. Its own input says just "see above", so the
// plan a window shows has to come from the assistant text stored before it.
Message exitPlanMode(const QString& uuid)
{
    Message m;
    m.role = MessageRole::Assistant;
    m.uuid = uuid;
    m.content = SessionRecords::contentFromJson(
        Json::array({Json{{"type", "tool_use"},
                          {"toolUseId", "p-" + uuid.toStdString()},
                          {"toolName", "ExitPlanMode"},
                          {"toolInput", Json{{"plan", "see above"}}}}}));
    return m;
}

// A shorthand that the nested App and the last test can call like a free function.
const auto rootView = &ShellApp::rootView;

} // namespace

// Tests that open windows build their own App, so no session or window carries over from one test
// to the next.
class TestPlanWindow : public QObject {
    Q_OBJECT

    struct App : ShellApp {
        // A session whose plan is ready for review.
        void planned(const QString& id, const std::optional<QString>& title)
        {
            store.addSession(id, QStringLiteral("/w/") + id);
            // Without a title the session keeps none, which is what gives "Session" as the first
            // half of the window title.
            if (title)
                store.setSessionTitle(id, *title);
            // The order matters: request, plan text, then the tool call that refers back to that
            // text. The uuids are built from the session id, so two sessions in one store do not
            // share any.
            store.addMessage(id, textMessage(MessageRole::User, "Plan the comma fix", id + "-u"));
            store.addMessage(id, textMessage(MessageRole::Assistant, planOne, id + "-a"));
            store.addMessage(id, exitPlanMode(id + "-p"));
        }

        QQuickWindow* plan(const QString& id) { return shell.find(PlanWindows::label(id)); }
        PlanViewModel* model(const QString& id)
        {
            QQuickItem* view = rootView(plan(id));
            return view ? view->findChild<PlanViewModel*>() : nullptr;
        }
        // Gives an empty string while the view or its markdown item is missing, so a polling
        // comparison can go on trying instead of crashing.
        QString shownText(const QString& id)
        {
            QQuickItem* view = rootView(plan(id));
            QQuickItem* markdown = view ? QuickItems::find(view, "planMarkdown") : nullptr;
            return markdown ? markdown->property("text").toString() : QString();
        }
    };

private Q_SLOTS:
    void titles_data()
    {
        QTest::addColumn<std::optional<QString>>("sessionTitle");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("title");
        QTest::newRow("both") << std::optional<QString>("Fix parser") << "Comma fix"
                              << "Fix parser - Comma fix";
        // Each half has its own fallback: a missing title becomes "Session" and an empty summary
        // becomes "Plan". The next row shows that an empty title counts as a missing one.
        QTest::newRow("neither") << std::optional<QString>() << ""
                                 << "Session - Plan";
        QTest::newRow("empty title") << std::optional<QString>("") << "Comma fix"
                                     << "Session - Comma fix";
    }

    void titles()
    {
        QFETCH(std::optional<QString>, sessionTitle);
        QFETCH(QString, summary);
        QFETCH(QString, title);
        QCOMPARE(PlanWindows::title(sessionTitle, summary), title);
    }

    void reviewPlanOpensOneWindowThatFollowsThePlan()
    {
        App app;
        app.planned("s1", std::nullopt);
        app.store.setActiveSession("s1");
        auto view = show(&app.services, "SessionView.qml", {}, QSize(800, 700));
        QVERIFY(view);
        QTRY_VERIFY(anywhere(*view, "reviewPlanButton"));
        click(*view, anywhere(*view, "reviewPlanButton"));
        QTRY_VERIFY(app.plan("s1"));
        QQuickWindow* window = app.plan("s1");
        QCOMPARE(window->title(), QString("Session - Plan"));
        QCOMPARE(window->size(), QSize(700, 800));
        QCOMPARE(window->minimumSize(), QSize(400, 300));
        QTRY_COMPARE(app.shownText("s1"), planOne);

        // Again: the same window, to the front, showing the plan as it is now.
        app.store.addMessage("s1", textMessage(MessageRole::Assistant, planTwo, "s1-a2"));
        click(*view, anywhere(*view, "reviewPlanButton"));
        QCOMPARE(app.shell.labels().count(PlanWindows::label("s1")), 1);
        // Counting all labels as well catches a second window opened under some other label.
        QCOMPARE(app.shell.labels().size(), 1);
        QTRY_COMPARE(app.shownText("s1"), planTwo);

        // Claude rewrites the plan: the window follows without being asked.
        const QString planThree = planTwo + QStringLiteral("5. Tag the release.\n");
        app.store.addMessage("s1", textMessage(MessageRole::Assistant, planThree, "s1-a3"));
        QTRY_COMPARE(app.shownText("s1"), planThree);
    }

    // A session restored without its conversation has it read for its plan window.
    void aRestoredSessionsPlanIsReadForItsWindow()
    {
        // Declared first so that it is destroyed last: both stores hold a pointer to the database,
        // and the database file lives in this directory.
        QTemporaryDir dir;
        SessionDatabase database(dir.filePath("sessions.sqlite3"));
        bool opened = false;
        database.init([&](Result<void> r) { opened = r.ok(); });
        QTRY_VERIFY(opened);
        App app;
        AppStore::Hooks hooks;
        hooks.database = &database;
        app.store.setHooks(hooks);
        app.planned("s1", std::nullopt);
        bool saved = false;
        database.saveActiveSession(app.store.getState()->sessions.all.value("s1"),
                                   [&](Result<void> r) { saved = r.ok(); });
        QTRY_VERIFY(saved);

        // A second app with an empty store of its own, on the same database, plays the part of the
        // next start.
        App later;
        later.store.setHooks(hooks);
        bool restored = false;
        restoreSavedSessions(&later.store, &database, [&] { restored = true; });
        QTRY_VERIFY(restored);
        // Proves the starting point. If the messages were already loaded here, the text below
        // would appear without the window having caused any reading.
        QVERIFY(!later.store.getState()->sessions.all.value("s1")->messagesLoaded);
        later.planWindows.openPlanWindow("s1", "Session - Plan");
        QTRY_VERIFY(later.plan("s1"));
        QTRY_COMPARE(later.shownText("s1"), planOne);
        QVERIFY(later.store.getState()->sessions.all.value("s1")->messagesLoaded);
    }

    void anotherSessionsStreamingCostsThePlanNothing()
    {
        App app;
        app.planned("s1", QString("Fix parser"));
        app.planned("s2", QString("Other"));
        app.planWindows.openPlanWindow("s1", PlanWindows::title(QString("Fix parser"), "Comma"));
        app.planWindows.openPlanWindow("s2", PlanWindows::title(QString("Other"), ""));
        QVERIFY(app.plan("s1") && app.plan("s2") && app.plan("s1") != app.plan("s2"));
        QCOMPARE(app.plan("s1")->title(), QString("Fix parser - Comma"));
        QTRY_VERIFY(app.model("s1"));
        // The baseline is taken once the model exists. The later comparison is exact, so a single
        // recomputation caused by the other session fails the test.
        const int before = app.model("s1")->computations();
        for (int i = 0; i < 20; ++i)
            app.store.appendTextDelta("s2", "stream", QStringLiteral("piece %1 ").arg(i));
        // Twenty pieces, "piece 0 " to "piece 19 ", went to s2. Flushing before the count is
        // compared keeps buffered text from escaping the check.
        app.store.flushStreamingBuffer("stream");
        app.store.setSessionStatus("s2", SessionStatus::Running);
        QCOMPARE(app.model("s1")->computations(), before);
        QCOMPARE(app.shownText("s1"), planOne);
    }

    void aSessionGoneLeavesItsLastPlan()
    {
        App app;
        app.planned("s1", QString("Fix parser"));
        app.planWindows.openPlanWindow("s1", "Fix parser - Plan");
        // Wait until the plan is on screen, or there would be no last plan to keep.
        QTRY_COMPARE(app.shownText("s1"), planOne);
        // The fixture gives session s1 the path "/w/s1", so removing that project takes the
        // session with it, as the next line confirms.
        app.store.removeProject("/w/s1");
        QVERIFY(!app.store.getState()->sessions.all.contains("s1"));
        // Gives delayed updates time to run. A polling comparison would pass at once on the old
        // text and miss a window that is cleared a moment later.
        QTest::qWait(50);
        QCOMPARE(app.shownText("s1"), planOne);
    }

    void windowsWithoutASessionOrAPlanYet()
    {
        App app;
        // No session named: one line says so.
        auto bare = app.shell.create({"plan-", "plan", {}, "Plan", QSize(700, 800), QSize()});
        QVERIFY(bare.ok());
        QQuickItem* none = QuickItems::find(rootView(bare.value()), "planNoSession");
        QVERIFY(none && none->isVisible());
        QCOMPARE(none->property("text").toString(), QString("No session ID provided"));
        // A session without a plan yet.
        app.store.addSession("s3", "/w/s3");
        app.planWindows.openPlanWindow("s3", "Session - Plan");
        QQuickItem* loading = QuickItems::find(rootView(app.plan("s3")), "planLoading");
        QVERIFY(loading && loading->isVisible());
        QCOMPARE(loading->property("text").toString(), QString("Loading plan..."));
        app.store.addMessage("s3", textMessage(MessageRole::Assistant, planOne, "s3-a"));
        // The pointer found earlier is still used here, so the view has to hide this item and not
        // destroy it when the plan arrives.
        QTRY_VERIFY(!loading->isVisible());
    }
};

// Supplies main with an application object and runs the slots. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPlanWindow)
#include "tst_planwindow.moc"
