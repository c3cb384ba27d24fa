// The session view through its real components: a store behind it, and for the end-to-end cases
// the session commands talking to the scripted fake sidecar.
#include "support/QuickItems.h"
#include "ui/common/AppServices.h"
#include "ui/sidecar/SidecarTestSupport.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"

#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

// The QML plugin is linked statically, and this names its class so that the linker keeps it.
// Without the import the types that SessionView.qml is built from would not be registered when
// load() asks for them.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

using QuickItems::find;

namespace {

// A role name that does not parse becomes a user message without any complaint, so a misspelt role
// in a test shows up as a wrongly drawn row and not as an error here.
Message message(const char* role, Content content)
{
    Message m;
    m.role = MessageRoles::parse(QString::fromLatin1(role)).value_or(MessageRole::User);
    m.content = std::move(content);
    return m;
}

// Chosen when the content is given as JSON blocks, as readCall() and resultOf() return it; the
// conversion is the one the session records use, so the field names must be theirs.
Message message(const char* role, Json content)
{
    return message(role, SessionRecords::contentFromJson(std::move(content)));
}

// The id serves twice: it is the toolUseId a result must name, and it makes the path distinct, so
// "r1" reads "/src/r1".
Json readCall(const char* id)
{
    return Json::array({Json{{"type", "tool_use"},
                             {"toolUseId", id},
                             {"toolName", "Read"},
                             {"toolInput", Json{{"file_path", std::string("/src/") + id}}}}});
}

// Answers the call of readCall() that had the same id. The tests send it in a user message, the
// role under which tool results come back.
Json resultOf(const char* id)
{
    return Json::array({Json{
        {"type", "tool_result"}, {"toolUseId", id}, {"text", "contents"}, {"isError", false}}});
}

// Every visible text shown under `root`, in scene order.
QStringList shownTexts(QQuickItem* root)
{
    // A hidden item ends the walk for its whole subtree, and a null root gives an empty list, so
    // callers may pass the result of a failed lookup.
    QStringList out;
    if (!root || !root->isVisible())
        return out;
    // The text is read through the meta-object, so this works for whatever item type has a string
    // property of that name. An item squeezed to zero width counts as not shown, but one that is
    // clipped or scrolled out of sight still counts.
    const QVariant text = root->property("text");
    if (text.isValid() && text.typeId() == QMetaType::QString && !text.toString().isEmpty() &&
        root->width() > 0)
        out << text.toString();
    for (QQuickItem* child : root->childItems())
        out << shownTexts(child);
    return out;
}

bool shows(QQuickItem* root, const QString& needle)
{
    for (const QString& text : shownTexts(root))
        if (text.contains(needle))
            return true;
    return false;
}

} // namespace

// Each test gets a fresh store, services and engine from init(), then fills the store before
// load() to check the first drawing, or after it to check live changes. QTRY macros are used where
// the view may need the event loop to catch up.
class TestSessionView : public QObject {
    Q_OBJECT

    std::unique_ptr<AppStore> m_store;
    // The members stand in order of dependence, each using the ones above it through plain
    // pointers, so destruction in reverse order would also be right if cleanup() did not run.
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickView> m_view;

    // Valid after load() alone, since init() leaves m_view null.
    QQuickItem* root() const { return m_view->rootObject(); }

    // Kept out of init() so that a test decides what the store holds, and which services are
    // attached, before any QML is created.
    void load()
    {
        m_view = std::make_unique<QQuickView>(m_engine.get(), nullptr);
        // The root item takes the window's 800 by 600, which gives the tests on positions and
        // scrolling a known size to work with.
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->resize(800, 600);
        m_view->setSource(QUrl(QStringLiteral("qrc:/Orvan/SessionView.qml")));
        // A QML mistake leaves the view without a root object, so the first QML error is put into
        // the failure text here, before root() is used.
        QVERIFY2(m_view->status() == QQuickView::Ready,
                 qPrintable(m_view->errors().isEmpty() ? QString()
                                                       : m_view->errors().first().toString()));
        m_view->show();
        // Clicks and layout need a window that is really on screen; show() alone only asks for
        // one.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

private Q_SLOTS:
    void init()
    {
        m_store = std::make_unique<AppStore>(nullptr);
        // Just the store is given, so these services have no session commands. The end-to-end test
        // attaches a set of its own that has them.
        m_services = std::make_unique<AppServices>(AppServices::Parts{.store = m_store.get()});
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        // The services have to be on the engine before load(), because the QML looks for them as
        // it is created.
        AppServices::attach(m_engine.get(), m_services.get());
    }

    void cleanup()
    {
        // Taken down in the reverse order of init(): the view runs on the engine, the engine's QML
        // uses the services, and the services point at the store. Another order would leave live
        // QML with a dangling pointer.
        m_view.reset();
        m_engine.reset();
        m_services.reset();
        m_store.reset();
    }

    void showsNothingWithoutASession()
    {
        load();
        QVERIFY(shownTexts(root()).isEmpty());
        // The view is already up, so this also checks that it picks up a session that arrives
        // later.
        m_store->addSession("s1", "/work");
        QTRY_VERIFY(shows(root(), "Start a conversation below"));
    }

    void drawsEachRoleItsWay()
    {
        // The messages are in the store before the view loads, so this covers the first filling of
        // the list and not its updates.
        m_store->addSession("s1", "/work");
        m_store->addMessage("s1",
                            message("user", SessionRecords::textContent("Fix <b>it</b>\nplease")));
        m_store->addMessage("s1",
                            message("assistant", SessionRecords::textContent("Sure, **on it**.")));
        m_store->addMessage("s1", message("system", SessionRecords::textContent("Compacted")));
        load();
        // The user's text is shown as typed, never read as Markdown or HTML.
        QQuickItem* user = find(root(), "userText");
        QVERIFY(user);
        QCOMPARE(user->property("text").toString(), "Fix <b>it</b>\nplease");
        QQuickItem* system = find(root(), "systemText");
        QVERIFY(system);
        QCOMPARE(system->property("text").toString(), "Compacted");
        QVERIFY(shows(root(), "on it"));
        // The invitation belongs to an empty conversation and has to go once there are messages.
        QVERIFY(!shows(root(), "Start a conversation below"));
        // No tasks, no task strip.
        QVERIFY(!shows(root(), "tasks"));
    }

    // The cursor follows the last character as pieces arrive, also along one line.
    void streamingCursorSitsAfterTheText()
    {
        m_store->addSession("s1", "/work");
        load();
        // Appending buffers the piece and the flush passes it on, so flushing by hand fixes the
        // moment at which the view sees it.
        m_store->appendTextDelta("s1", "st-1", "Hello");
        m_store->flushStreamingBuffer("st-1");
        QQuickItem* cursor = nullptr;
        QTRY_VERIFY((cursor = find(root(), "streamingCursor")) && cursor->isVisible());
        const qreal x = cursor->x();
        const qreal y = cursor->y();
        // A cursor left at the start of the row would have a small x; more than 20 pixels means it
        // stands behind "Hello".
        QVERIFY2(x > 20, qPrintable(QString::number(x)));
        m_store->appendTextDelta("s1", "st-1", " world, and a little more");
        m_store->flushStreamingBuffer("st-1");
        // The 25 added characters have to push the cursor well to the right, by over 100 pixels.
        // The unchanged y below shows that it stayed on the same line and did not drop to a new
        // one.
        QTRY_VERIFY2(cursor->x() > x + 100, qPrintable(QString::number(cursor->x())));
        QCOMPARE(cursor->y(), y);
    }

    void readsFoldIntoOneRowThatFinishes()
    {
        m_store->addSession("s1", "/work");
        // The calls have no results yet, and a running session is what lets them count as still in
        // progress.
        m_store->setSessionStatus("s1", SessionStatus::Running);
        load();
        for (const char* id : {"r1", "r2", "r3"})
            m_store->addMessage("s1", message("assistant", readCall(id)));
        // Three separate assistant messages must end up as one row with a count.
        QTRY_VERIFY(shows(root(), "Read 3 files"));
        // The same item is read again after the results come in, so the row has to change in place
        // and not be replaced by a new one.
        QQuickItem* mark = find(root(), "toolStatusMark");
        QVERIFY(mark);
        QCOMPARE(mark->property("status").toString(), "running");
        for (const char* id : {"r1", "r2", "r3"})
            m_store->addMessage("s1", message("user", resultOf(id)));
        QTRY_COMPARE(mark->property("status").toString(), "done");
    }

    void contextMeterShowsUsage()
    {
        m_store->addSession("s1", "/work");
        load();
        QQuickItem* meter = find(root(), "contextMeter");
        QVERIFY(meter);
        // The meter item exists from the start but stays hidden until usage figures are known.
        QVERIFY(!meter->isVisible());
        // Input and output tokens are added up: 150000 + 10000 = 160000, which is 80% of the
        // 200000 window and reads "160k / 200k" in the tooltip.
        m_store->setSessionStatus(
            "s1", SessionStatus::Idle,
            Json{{"inputTokens", 150000}, {"outputTokens", 10000}, {"contextWindow", 200000}});
        QTRY_VERIFY(meter->isVisible());
        QCOMPARE(find(root(), "contextLabel")->property("text").toString(), "80%");
        QCOMPARE(meter->property("tooltip").toString(), "Context: 160k / 200k");
    }

    void thinkingThenActivity()
    {
        m_store->addSession("s1", "/work");
        m_store->addMessage("s1", message("user", SessionRecords::textContent("Go")));
        load();
        m_store->setSessionStatus("s1", SessionStatus::Running);
        QTRY_VERIFY(find(root(), "activityLine"));
        // Just the ending is checked, so the wording of the activity itself is free to vary.
        const QString activity =
            find(find(root(), "activityLine"), "activityText")->property("text").toString();
        QVERIFY(activity.endsWith("..."));

        m_store->setThinking("s1", true);
        // The two indicators exclude each other: the activity line is gone altogether while
        // thinking is shown, and not merely hidden.
        QTRY_VERIFY(!find(root(), "activityLine"));
        QQuickItem* thinking = find(root(), "thinkingIndicator");
        QVERIFY(thinking && thinking->isVisible());
        QVERIFY(find(thinking, "activityText")->property("text").toString().startsWith("Thinking"));

        m_store->setThinking("s1", false);
        // The indicator, unlike the activity line, is kept and hidden, which is why the earlier
        // pointer can still be asked.
        QTRY_VERIFY(!thinking->isVisible());
    }

    void debugRowsOpenOnClick()
    {
        m_store->addSession("s1", "/work");
        // The entry is stored while debug mode is off. Turning the mode on later must bring up its
        // row, so debug rows are filtered when shown and not when recorded.
        m_store->addDebugMessage(
            "s1", DebugEntry{DebugEntry::Sent, 5, Json{{"type", "system"}, {"subtype", "init"}}});
        load();
        QVERIFY(!find(root(), "debugHeader"));
        m_store->setDebugMode(true);
        QTRY_VERIFY(find(root(), "debugHeader"));
        // The label joins type and subtype with a colon.
        QCOMPARE(find(root(), "debugLabel")->property("text").toString(), "system:init");
        QVERIFY(!find(root(), "debugJson")->isVisible());
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {},
                          QuickItems::centreOf(find(root(), "debugHeader")));
        // The quotes tell the JSON text from the label, which contains init without them.
        QTRY_VERIFY(find(root(), "debugJson")->property("text").toString().contains("\"init\""));
    }

    void followsTheEnd()
    {
        m_store->addSession("s1", "/work");
        load();
        QQuickItem* list = find(root(), "conversationList");
        QVERIFY(list);
        auto number = [&](const char* name) {
            return list->property(name).toReal();
        };
        // Sixty rows are far more than 600 pixels can hold, so being at the end is a matter of
        // scrolling.
        for (int i = 0; i < 60; ++i)
            m_store->addMessage("s1", message("assistant", SessionRecords::textContent(
                                                               QStringLiteral("line %1").arg(i))));
        auto atEnd = [&] {
            // A list view may shift originY as it learns the real heights of its rows, so the end
            // is originY plus contentHeight and not contentHeight alone. Two pixels are allowed
            // for rounding.
            return number("contentY") + list->height() >=
                   number("originY") + number("contentHeight") - 2;
        };
        QTRY_VERIFY(atEnd());
        // Scrolled up, a streamed piece still brings the end back.
        list->setProperty("contentY", number("originY"));
        m_store->appendTextDelta("s1", "stream", "more");
        m_store->flushStreamingBuffer("stream");
        QTRY_VERIFY(atEnd());
    }

    // A session shown lately keeps its conversation: showing it again reuses its rows and adds
    // only what came meanwhile, at the end of the list.
    void switchingBackKeepsTheConversation()
    {
        // Both sessions are long enough to scroll, and their texts carry the session id so that
        // shows() can tell whose rows are visible.
        for (const char* id : {"s1", "s2"}) {
            m_store->addSession(id, "/work");
            for (int i = 0; i < 60; ++i)
                m_store->addMessage(
                    id, message("assistant", SessionRecords::textContent(
                                                 QStringLiteral("%1 line %2").arg(id).arg(i))));
        }
        load();
        m_store->setActiveSession(QString("s1"));
        // Looked up afresh on each call, because after a switch another list may be the one on
        // show.
        const auto list = [&] {
            return find(root(), "conversationList");
        };
        const auto model = [&] {
            return list()->property("model").value<QAbstractItemModel*>();
        };
        QTRY_VERIFY(shows(root(), "s1 line 59"));
        QQuickItem* firstList = list();
        QAbstractItemModel* first = model();
        // A model reset would make the view throw away its rows and build them again. Watching
        // from here on, after the first filling, catches a reset caused by switching away or back.
        QSignalSpy resets(first, &QAbstractItemModel::modelReset);

        m_store->setActiveSession(QString("s2"));
        QTRY_VERIFY(shows(root(), "s2 line 59"));
        QVERIFY(!shows(root(), "s1 line 59")); // kept, hidden
        QVERIFY(model() != first);
        // Added while the session is hidden, so it has to be caught up on when the session
        // returns.
        m_store->addMessage("s1", message("assistant", SessionRecords::textContent("s1 later")));

        // The same list shows it again, with what it had drawn.
        m_store->setActiveSession(QString("s1"));
        // Compared without waiting, so the kept list has to be back as soon as the active session
        // changes.
        QCOMPARE(list(), firstList);
        QCOMPARE(model(), first);
        QTRY_VERIFY(shows(root(), "s1 later"));
        QCOMPARE(resets.size(), 0);
        // The 60 messages from the start plus the one added meanwhile; a higher number would mean
        // rows had been added twice.
        QCOMPARE(first->rowCount(), 61);
        auto atEnd = [&] {
            return list()->property("contentY").toReal() + list()->height() >=
                   list()->property("originY").toReal() +
                       list()->property("contentHeight").toReal() - 2;
        };
        QTRY_VERIFY(atEnd());
    }

    // A turn driven by the fake sidecar: the user's message, streamed text, folded reads, and
    // the end of the turn; Stop interrupts a running session.
    void streamsGroupsAndCompletesFromTheSidecar()
    {
        // The reads pace the script: git:info and session:created answer the creation, the third
        // read holds the turn back until the user's message arrives, and the last takes the
        // interrupt. Message m-1 names st-1 as its streamingUuid, so the finished text takes the
        // place of the streamed pieces.
        FakeSidecar fake(R"(pong
read
reply {"type":"git:info","isRepo":false}
read
reply {"type":"session:created","sessionId":"side-1"}
read
send {"type":"session:status","sessionId":"side-1","status":"running"}
send {"type":"session:text_delta","sessionId":"side-1","uuid":"st-1","delta":"Let me "}
send {"type":"session:text_delta","sessionId":"side-1","uuid":"st-1","delta":"look."}
send {"type":"session:message","sessionId":"side-1","role":"assistant","uuid":"m-1","streamingUuid":"st-1","content":[{"type":"text","text":"Let me look."}]}
send {"type":"session:message","sessionId":"side-1","role":"assistant","uuid":"m-2","content":[{"type":"tool_use","toolUseId":"r1","toolName":"Read","toolInput":{"file_path":"/a"}}]}
send {"type":"session:message","sessionId":"side-1","role":"user","uuid":"m-3","content":[{"type":"tool_result","toolUseId":"r1","text":"A","isError":false}]}
send {"type":"session:message","sessionId":"side-1","role":"assistant","uuid":"m-4","content":[{"type":"tool_use","toolUseId":"r2","toolName":"Read","toolInput":{"file_path":"/b"}}]}
send {"type":"session:message","sessionId":"side-1","role":"user","uuid":"m-5","content":[{"type":"tool_result","toolUseId":"r2","text":"B","isError":false}]}
read
)");
        SessionCommands commands(&fake.client(), m_store.get());
        // Wired before the fake starts, so that its events find the store's handlers in place.
        commands.wireSessionEvents();
        AppServices services({.store = m_store.get(), .commands = &commands});
        // Takes the place of the services attached in init(), which have no commands. It must come
        // before load(), or the Stop button would have nothing to call.
        AppServices::attach(m_engine.get(), &services);
        QVERIFY(fake.start());
        load();

        // Empty means that the callback has not run yet, which keeps waiting apart from a creation
        // that came back with an error.
        std::optional<Result<QString>> created;
        commands.createSession("/work", QStringLiteral("claude-sonnet-4-5"),
                               [&](Result<QString> r) { created = std::move(r); });
        QTRY_VERIFY(created.has_value());
        QVERIFY2(created->ok(), qPrintable(created->error()));
        const QString id = created->value();
        commands.sendSessionMessage(id, "Look at a and b", std::nullopt);

        QTRY_VERIFY(shows(root(), "Look at a and b"));
        QTRY_VERIFY(shows(root(), "Let me look."));
        // The result of r1 lies between the two calls, and they still fold into one row.
        QTRY_VERIFY(shows(root(), "Read 2 files"));
        QTRY_COMPARE(find(root(), "toolStatusMark")->property("status").toString(), "done");
        // The final message has closed the stream, so the cursor may be gone or hidden; both are
        // accepted.
        QVERIFY(!find(root(), "streamingCursor") || !find(root(), "streamingCursor")->isVisible());

        // Still running: Stop interrupts, and the note follows the write.
        QQuickItem* stop = find(root(), "stopButton");
        QTRY_VERIFY(stop && stop->isVisible());
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QuickItems::centreOf(stop));
        QTRY_VERIFY(shows(root(), "Session interrupted by user"));
        QTRY_VERIFY(fake.received().last().contains("\"session:interrupt\""));
    }

    void archivedSessionIsReadOnly()
    {
        auto archived = std::make_shared<Session>();
        archived->id = "old";
        archived->cwd = "/work";
        // A status of Running makes the check meaningful: the Stop button has to stay away because
        // the session is archived, not because it is idle.
        archived->status = SessionStatus::Running;
        auto m = std::make_shared<const Message>(
            message("assistant", SessionRecords::textContent("from the archive")));
        archived->messages.append(m);
        // Claude's to-do list shows for an archived session too.
        archived->messages.append(std::make_shared<const Message>(message(
            "assistant",
            Json::array({Json{{"type", "tool_use"},
                              {"toolUseId", "t1"},
                              {"toolName", "TodoWrite"},
                              {"toolInput",
                               {{"todos", Json::array({Json{{"content", "Write the docs"},
                                                            {"activeForm", "Writing the docs"},
                                                            {"status", "in_progress"}}})}}}}}))));
        // States are shared as const, so the change is made on a copy that is then put in as a
        // whole. Editing the current state in place would go unnoticed by whoever compares old
        // with new.
        AppState next = *m_store->getState();
        next.sessions.viewingArchived = archived;
        m_store->setState(std::make_shared<const AppState>(next));
        load();
        QTRY_VERIFY(shows(root(), "from the archive"));
        QVERIFY(!find(root(), "stopButton")->isVisible());
        QVERIFY(!find(root(), "composerSlot")->isVisible());
        // The one to-do is in progress and first in the list, hence "Step 1", followed by its
        // activeForm and not its content.
        QTRY_VERIFY(shows(root(), "Step 1: Writing the docs"));
    }

    // A terminal's transcript opens at its start and grows below as it is read, what the user
    // reads staying put; it can be continued once all of it is in.
    void terminalTranscriptStaysAtItsStart()
    {
        load();
        auto shown = std::make_shared<Session>();
        shown->id = "terminal:/cli/t.jsonl";
        shown->cwd = "/work";
        shown->status = SessionStatus::Completed;
        shown->transcriptPath = "/cli/t.jsonl";
        const auto lines = [](int from, int count) {
            MessageList out;
            for (int i = from; i < from + count; ++i)
                out.append(std::make_shared<const Message>(message(
                    "assistant", SessionRecords::textContent(QStringLiteral("line %1").arg(i)))));
            return out;
        };
        shown->messages = lines(0, 60);
        m_store->showReadOnlySession(shown);
        QTRY_VERIFY(shows(root(), "line 0"));
        QQuickItem* list = find(root(), "conversationList");
        QVERIFY(list);
        QQuickItem* go = find(root(), "continueInOrvan");
        // The button is there from the start but disabled, since transcriptComplete has not been
        // set yet.
        QVERIFY(go && go->isVisible() && !go->isEnabled());
        QVERIFY(!find(root(), "composerSlot")->isVisible());

        // A copy with the same id and 60 more messages stands for the next stage of reading; the
        // session already handed to the store is left untouched.
        auto more = std::make_shared<Session>(*shown);
        more->messages.append(lines(60, 60));
        more->transcriptComplete = true;
        m_store->replaceReadOnlySession(more);
        QTRY_VERIFY(go->isEnabled());
        QTest::qWait(300); // a glide to the end would be under way by now
        // Exactly at the origin, in contrast to a live conversation, which followsTheEnd() expects
        // to scroll down.
        QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());
        QVERIFY(shows(root(), "line 0"));
    }

    // A command the user gave that failed says why in one line; the next that works clears it.
    void failedCommandIsShownUntilOneWorks()
    {
        m_store->addSession("s1", "/work");
        load();
        QVERIFY(!find(root(), "sessionActionError")->isVisible());
        m_store->setActionError("s1", QString("Sidecar not started"));
        QTRY_VERIFY(find(root(), "sessionActionError")->isVisible());
        QCOMPARE(find(root(), "sessionActionError")->property("text").toString(),
                 QString("Sidecar not started"));
        // An empty optional is how the store is told that the error is over.
        m_store->setActionError("s1", std::nullopt);
        QTRY_VERIFY(!find(root(), "sessionActionError")->isVisible());
    }

    // While the CLI waits to retry a failed call, the activity line says so.
    void retryShowsInTheActivityLine()
    {
        m_store->addSession("s1", "/work");
        m_store->setSessionStatus("s1", SessionStatus::Running);
        load();
        // Attempt 2 of 10, with a wait of 1500 ms that reads as 2 s, so the seconds are not simply
        // cut down to 1.
        m_store->setApiRetry("s1", ApiRetry{2, 10, 1500, "overloaded"});
        QTRY_VERIFY(shows(root(), "Retrying (2/10) in 2 s: overloaded"));
        m_store->setApiRetry("s1", std::nullopt);
        QTRY_VERIFY(!shows(root(), "Retrying"));
    }
};

// The tests open real windows and send mouse clicks, so they need a main() with a GUI application
// object.
QTEST_MAIN(TestSessionView)
#include "tst_sessionview.moc"
