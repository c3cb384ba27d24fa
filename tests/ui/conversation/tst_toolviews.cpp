/*
 * Tests how tool calls, groups of calls, sub-agent cards and plan cards are derived and drawn.
 * Message JSON is parsed into content blocks, derivedOf() files the messages by parent call and
 * the results by id, and ToolViews turns these into plain view values. The first group of tests
 * checks those values directly; the second loads a QML component with load(), assigns a view value
 * to its property, and reads texts, colours and heights back by object name. The engine, window
 * and view are members rebuilt around each test row, so load() has to succeed before the lookup
 * and click helpers are used.
 */
#include "support/QuickItems.h"
#include "ui/common/Theme.h"
#include "ui/conversation/ConversationItems.h"
#include "ui/conversation/ConversationModel.h"
#include "ui/conversation/ToolViews.h"
#include "ui/state/AppStore.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

// Registers the statically linked QML module with the application. Without it, the `import Orvan`
// in the fixture source could not be resolved and load() would fail.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

// The tool call rows, group rows, sub-agent cards and plan views, loaded as the conversation
// loads them with data from ToolViews, clicked and read back.

namespace {

Json json(const char* text)
{
    return Json::parse(text);
}

// Content is the JSON text of a block array. A parent id makes derivedOf() file the message under
// that tool call, while leaving it out makes the message top level. An unknown role string falls
// back to User, so a mistyped role does not fail here but changes which messages are searched for
// results.
MessagePtr message(const char* role, const char* content, qint64 timestamp = 0,
                   std::optional<QString> parent = std::nullopt, bool streaming = false)
{
    auto m = std::make_shared<Message>();
    m->role = MessageRoles::parse(QString::fromLatin1(role)).value_or(MessageRole::User);
    m->content = SessionRecords::contentFromJson(Json::parse(content));
    m->timestamp = timestamp;
    m->parentToolUseId = std::move(parent);
    m->streaming = streaming;
    return m;
}

// One content block read from its JSON, as a message's content is read.
ContentBlock blockOf(const Json& json)
{
    // The parser takes a whole content list, so the block is wrapped in an array of one and taken
    // out again. value(0) gives a default block rather than reading out of range if the parser
    // yields nothing.
    return SessionRecords::contentFromJson(Json::array({json})).value(0);
}

// The input is JSON text too, parsed and nested as a value, so tests can write tool inputs as they
// appear in a session.
ContentBlock toolUse(const char* id, const char* name, const char* input = "{}")
{
    Json block = {{"type", "tool_use"}, {"toolUseId", id}, {"toolName", name}};
    block["toolInput"] = Json::parse(input);
    return blockOf(block);
}

ResultPtr toolResult(const char* id, const char* text, bool isError = false)
{
    Json block = {{"type", "tool_result"}, {"toolUseId", id}, {"text", text}};
    // The key is left out for a success, so those results also exercise how a block without the
    // flag is read.
    if (isError)
        block["isError"] = true;
    return std::make_shared<const ContentBlock>(blockOf(block));
}

// A result from its JSON text; "null" for none.
ResultPtr resultOf(const QString& json)
{
    if (json == "null")
        return nullptr;
    return std::make_shared<const ContentBlock>(blockOf(Json::parse(json.toStdString())));
}

// Keeps the view's own C++ type inside the QVariant, which is the form setProperty() needs to hand
// it to a QML property.
template <typename View> QVariant variant(const View& view)
{
    return QVariant::fromValue(view);
}

QColor hue(const char* name, qreal alpha = 1)
{
    return Theme::withAlpha(Theme::hue(QString::fromLatin1(name)), alpha);
}

// Colours as the views hold them, compared by their 8-bit channels.
QString hex(const QVariant& colour)
{
    // For colours read with property(), which arrive as QVariant. The name includes alpha, so a
    // tint at 0.15 does not compare equal to the solid colour.
    return colour.value<QColor>().name(QColor::HexArgb);
}
QString hex(const QColor& colour)
{
    return colour.name(QColor::HexArgb);
}

// Derived data for a card's messages, as the conversation derives it.
ConversationItems::Derived derivedOf(const MessageList& messages)
{
    // A message goes to exactly one place: under its parent call's id if it has one, otherwise to
    // the top level. Nested agents are not nested here; their messages sit in the same map under
    // their own call id, and cardView() finds them from there.
    ConversationItems::Derived d;
    for (const MessagePtr& m : messages) {
        if (m->parentToolUseId)
            d.subAgents[*m->parentToolUseId] << m;
        else
            d.topLevel << m;
        // Results are collected from user messages only, whichever level they belong to, so a
        // nested agent's results can be looked up in the same map as the outer ones.
        if (!m->isUser())
            continue;
        for (const ContentBlock& block : m->content) {
            // The pointer aims at the block but shares ownership of the whole message, so the
            // result stays valid for as long as someone holds it, without copying the block.
            if (block.isResult())
                d.results.insert(block.toolUseId, ResultPtr(m, &block));
        }
    }
    return d;
}

} // namespace

// Private slots are run by the test framework by name: a function ending in _data supplies the
// rows for the one it is named after. The helpers above them all work on the window and view that
// load() stored.
class TestToolViews : public QObject {
    Q_OBJECT

    QQmlEngine* m_engine = nullptr;
    // Created by load() and owned by this class; it stays null in tests that check only data.
    QQuickWindow* m_window = nullptr;
    // Lives inside m_window and is destroyed with it, so it must not be deleted separately. It is
    // the default root for lookups.
    QQuickItem* m_view = nullptr;

    // Loads one component under test as `view`, 600 px wide.
    bool load(const char* type, const char* extra = "")
    {
        // The component's type and extra lines are spliced into QML source, so `extra` can hold
        // property values, signal handlers or child objects. With 20 px on either side, a 600 px
        // view fills the 640 px window. `reviews` sits on the window so that a handler given in
        // `extra` can count into it by its bare name.
        const QByteArray source = QByteArray(R"(
import QtQuick
import Orvan
Window {
    width: 640
    height: 1000
    visible: true
    color: Theme.bg
    property int reviews: 0
    )") + type + R"( {
        objectName: "view"
        x: 20
        y: 20
        width: 600
        )" + extra + R"(
    }
}
)";
        QQmlComponent component(m_engine);
        // The source comes from the byte array; the URL only serves as the base for relative names
        // and as the label in error messages.
        component.setData(source, QUrl("qrc:/test/Fixture.qml"));
        // A source error makes create() return null, which the cast passes on, so the message
        // logged below tells which line of the fixture was wrong.
        m_window = qobject_cast<QQuickWindow*>(component.create());
        if (!m_window) {
            qWarning() << component.errorString();
            return false;
        }
        m_view = QuickItems::find(m_window->contentItem(), "view");
        // Clicks and frame waits need a window that is really on screen. If this fails, m_window
        // stays set and cleanup() still deletes it.
        return m_view && QTest::qWaitForWindowExposed(m_window);
    }

    QQuickItem* find(const QString& name, QQuickItem* within = nullptr)
    {
        return QuickItems::find(within ? within : m_view, name);
    }

    QString textOf(const QString& name, QQuickItem* within = nullptr)
    {
        // A missing item gives a text that names it, so a failed comparison shows which object
        // name was not found instead of crashing on a null pointer.
        QQuickItem* item = find(name, within);
        return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }

    bool shown(const QString& name, QQuickItem* within = nullptr)
    {
        // Collapsed items can remain visible with no height, so both are checked. A missing item
        // also counts as not shown, which lets a negated check cover content that was never
        // loaded; it also means that a wrong name passes such a check.
        QQuickItem* item = find(name, within);
        return item && item->isVisible() && item->height() > 0;
    }

    // Positioners lay out before the next frame: let one be drawn.
    void settle()
    {
        // The spy is set up before the update is requested, so the frame cannot slip by unseen. A
        // failed check inside a helper returns from the helper alone: the test is marked failed,
        // but its next lines still run.
        QSignalSpy frame(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        QVERIFY(frame.wait());
    }

    void click(QQuickItem* item)
    {
        // Stops a null item before its centre is computed. The click goes to the window at that
        // position rather than to the item itself, so it also tests that the item is laid out
        // there and receives the mouse; call settle() first when rows have just been created.
        QVERIFY(item);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QuickItems::centreOf(item));
    }

    // Every item named `name` below `root`, in depth-first order.
    static void collect(QQuickItem* root, const QString& name, QList<QQuickItem*>& out)
    {
        // The root itself is a candidate too, so a search can start at the very item it is looking
        // for.
        if (root->objectName() == name)
            out << root;
        for (QQuickItem* child : root->childItems())
            collect(child, name, out);
    }
    // An item counts as visible only if its ancestors are visible as well, so rows within a shut
    // body drop out. The tests rely on this to tell how many rows are open by counting names.
    QList<QQuickItem*> all(const QString& name, QQuickItem* within = nullptr)
    {
        QList<QQuickItem*> out;
        collect(within ? within : m_view, name, out);
        QList<QQuickItem*> visible;
        for (QQuickItem* item : out) {
            if (item->isVisible())
                visible << item;
        }
        return visible;
    }

    // An empty string has two readings: the mark is missing, or the call is running and a ring is
    // drawn in place of a glyph. Check markLabelOf() as well where the difference matters.
    QString markOf(QQuickItem* within)
    {
        QQuickItem* mark = find("toolStatusMark", within);
        return mark ? mark->property("shownText").toString() : QString();
    }
    QString markLabelOf(QQuickItem* within)
    {
        QQuickItem* mark = find("toolStatusMark", within);
        return mark ? mark->property("label").toString() : QString();
    }

private Q_SLOTS:
    // Runs before each test function and again for each of its data rows, so no QML object or
    // singleton carries over from one row to the next.
    void init()
    {
        m_engine = new QQmlEngine;
        m_engine->addImportPath("qrc:/");
    }

    void cleanup()
    {
        // The window goes before the engine, because its objects and bindings still depend on the
        // engine. Both pointers are then cleared: a following test that never calls load() would
        // otherwise delete the same window twice. m_engine needs no reset, as init() overwrites
        // it.
        delete m_window;
        m_window = nullptr;
        m_view = nullptr;
        delete m_engine;
    }

    // --- The data the views bind to ---

    void callData_data()
    {
        // These rows also drive callRowHeader(), so a new one must hold both for the data and for
        // the drawn row. That test expects the badge of an MCP row to read "ide", which ties MCP
        // rows here to that server name. Values are streamed in the order of the columns.
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("result"); // "null" for none
        QTest::addColumn<bool>("mcp");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("output");

        // No result means the call is still running, with no output. The summary is picked from
        // the input: the command here, the file path or the URI in rows further down, and nothing
        // for an empty input.
        QTest::newRow("running bash")
            << R"({"type":"tool_use","toolUseId":"1","toolName":"Bash","toolInput":{"command":"make"}})"
            << "null" << false << "Bash"
            << "make"
            << "running"
            << "";
        QTest::newRow("done read")
            << R"({"type":"tool_use","toolUseId":"1","toolName":"Read","toolInput":{"file_path":"/a"}})"
            << R"({"type":"tool_result","toolUseId":"1","text":"line"})" << false << "Read"
            << "/a"
            << "done"
            << "line";
        // A result with empty text is still a result: the call is done and a placeholder stands in
        // for the output, unlike a running call, whose output stays empty.
        QTest::newRow("empty output")
            << R"({"type":"tool_use","toolUseId":"1","toolName":"Read","toolInput":{}})"
            << R"({"type":"tool_result","toolUseId":"1","text":""})" << false << "Read"
            << ""
            << "done"
            << "(no output)";
        QTest::newRow("error")
            << R"({"type":"tool_use","toolUseId":"1","toolName":"Bash","toolInput":{}})"
            << R"({"type":"tool_result","toolUseId":"1","text":"denied","isError":true})" << false
            << "Bash"
            << ""
            << "error"
            << "denied";
        // The name splits at its double underscores: mcp__ide__getDiagnostics gives the server
        // "ide" for the badge and the tool "getDiagnostics" for the label.
        QTest::newRow("mcp tool")
            << R"({"type":"tool_use","toolUseId":"1","toolName":"mcp__ide__getDiagnostics","toolInput":{"uri":"file:///x"}})"
            << "null" << true << "getDiagnostics"
            << "file:///x"
            << "running"
            << "";
        // With only one part after the prefix there is no server and tool pair, so the full name
        // is kept as the label and the row is coloured like any other.
        QTest::newRow("mcp prefix alone is ordinary")
            << R"({"type":"tool_use","toolUseId":"1","toolName":"mcp__solo","toolInput":{}})"
            << "null" << false << "mcp__solo"
            << ""
            << "running"
            << "";
    }

    void callData()
    {
        QFETCH(QString, block);
        QFETCH(QString, result);
        QFETCH(bool, mcp);
        QFETCH(QString, label);
        QFETCH(QString, summary);
        QFETCH(QString, status);
        QFETCH(QString, output);
        // The block and the result are temporaries that die at the end of this statement, so the
        // checks below depend on the Call not pointing back into them.
        const ToolViews::Call call =
            ToolViews::callView(blockOf(Json::parse(block.toStdString())), resultOf(result).get());
        QCOMPARE(call.mcp, mcp);
        QCOMPARE(call.label, label);
        QCOMPARE(call.summary, summary);
        QCOMPARE(call.status, status);
        QCOMPARE(call.output, output);
        QCOMPARE(call.hasResult, result != "null");
        QCOMPARE(call.labelColor, mcp ? hue("indigo-300") : Theme::named("--color-accent"));
        QCOMPARE(call.borderColor, mcp ? hue("indigo-400", 0.25) : Theme::named("--color-border"));
        // Only an error changes the output's colour; running and done share the muted one.
        QCOMPARE(call.outputColor,
                 Theme::named(status == "error" ? "--color-error" : "--color-text-muted"));
    }

    void groupStatus_data()
    {
        QTest::addColumn<QStringList>("results"); // per call: "" none, "ok", "err"
        QTest::addColumn<QString>("status");
        // Running outranks an error: one call without a result keeps the whole group running
        // although another has already failed. Only when all calls have results does an error
        // decide the status.
        QTest::newRow("one still running") << QStringList{"ok", "", "err"} << "running";
        QTest::newRow("an error") << QStringList{"ok", "err", "ok"} << "error";
        QTest::newRow("all done") << QStringList{"ok", "ok", "ok"} << "done";
    }

    void groupStatus()
    {
        QFETCH(QStringList, results);
        QFETCH(QString, status);
        Content calls;
        ToolViews::Results map;
        for (int i = 0; i < results.size(); ++i) {
            // Ids are the positions "0", "1" and "2", which pair each call with its entry in the
            // result map.
            const QByteArray id = QByteArray::number(i);
            calls << toolUse(id, "Read");
            // A call without a result is expressed by leaving its id out of the map, not by
            // inserting a null pointer.
            if (!results[i].isEmpty())
                map.insert(id, toolResult(id, "x", results[i] == "err"));
        }
        const ToolViews::Group group = ToolViews::groupView("Read", calls, map);
        QCOMPARE(group.status, status);
        // The title and the loop below are fixed at three calls, so each data row has to list
        // three results.
        QCOMPARE(group.title, "Read 3 files");
        const QList<ToolViews::Call> rows = group.calls;
        QCOMPARE(rows.size(), 3);
        // Rows keep their own status whatever the group shows: for "ok", "", "err" the group is
        // running while its rows are done, running and error.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(rows[i].status, results[i].isEmpty()  ? "running"
                                     : results[i] == "err" ? "error"
                                                           : "done");
    }

    void childItemsDrawnCompact()
    {
        const MessageList messages = {
            message("assistant",
                    R"([{"type":"tool_use","toolUseId":"T","toolName":"Task","toolInput":{}}])"),
            message("user", R"([{"type":"text","text":"typed inside"}])", 1, "T"),
            message("system",
                    R"([{"type":"text","text":"Interrupted"},{"type":"text","text":"again"}])", 2,
                    "T"),
            message("assistant", R"([
                {"type":"text","text":"Looking."},
                {"type":"tool_use","toolUseId":"r1","toolName":"Read","toolInput":{"file_path":"/a"}},
                {"type":"text","text":" "},
                {"type":"tool_use","toolUseId":"r2","toolName":"Read","toolInput":{"file_path":"/b"}},
                {"type":"tool_use","toolUseId":"E","toolName":"ExitPlanMode","toolInput":{}},
                {"type":"tool_use","toolName":"Task","toolInput":{}},
                {"type":"tool_use","toolUseId":"N","toolName":"Agent","toolInput":{"description":"Nested work"}},
                {"type":"image"},
                {"type":"text","text":""}])",
                    3, "T"),
            message("user", R"([{"type":"tool_result","toolUseId":"r1","text":"a"}])", 4, "T"),
            message("assistant",
                    R"([{"type":"tool_use","toolUseId":"deep","toolName":"Bash","toolInput":{}}])",
                    5, "N"),
        };
        const auto d = derivedOf(messages);
        // Only messages filed under "T" are passed in. The derived data goes along as well, since
        // the nested agent's messages and the results have to be looked up there.
        const std::vector<ToolViews::Child> items =
            ToolViews::childItems(d.subAgents.value("T"), d, {});

        QStringList kinds;
        for (const ToolViews::Child& item : items)
            kinds << item.kind;
        // The user's text gives no item. Both system texts join into one. In the assistant message
        // the blank text between the two reads does not split their group, ExitPlanMode and the
        // Task without an id become calls, the Agent with an id becomes a card, and the image and
        // the empty text add nothing. That leaves six items.
        QCOMPARE(kinds, (QStringList{"system", "text", "group", "call", "call", "card"}));

        QCOMPARE(items[0].text, "Interrupted again");
        QCOMPARE(items[1].cursor, false);
        const ToolViews::Group& group = items[2].group;
        QCOMPARE(group.title, "Read 2 files");
        // r1 has its result but r2 has none, so the group as a whole is still running.
        QCOMPARE(group.status, "running");
        QCOMPARE(items[3].call.label, "ExitPlanMode");
        // A sub-agent call without an id is an ordinary row.
        QCOMPARE(items[4].call.label, "Task");
        // The card takes the first word of "Nested work" as its title. Its one tool is the Bash
        // call, found because that message names "N" as its parent.
        const ToolViews::Card& nested = items[5].card;
        QCOMPARE(nested.title, "Nested");
        QCOMPARE(nested.toolCountText, "1 tool");
        QCOMPARE(nested.children.size(), size_t(1));
        QCOMPARE(nested.children[0].call.label, "Bash");

        // Keys are unique, so rows can keep their open flags by them.
        QSet<QString> keys;
        // Items without any tool id, such as the texts and the Task call, need distinct keys too.
        // The set drops duplicates, so its size equals the list's only if no key repeats.
        for (const ToolViews::Child& item : items)
            keys.insert(item.key);
        QCOMPARE(keys.size(), qsizetype(items.size()));
    }

    void streamingCursorFollowsTheLastText_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<QList<bool>>("cursors");
        QTest::newRow("one text streaming")
            << R"([{"type":"text","text":"a"}])" << true << QList<bool>{true};
        QTest::newRow("not streaming")
            << R"([{"type":"text","text":"a"}])" << false << QList<bool>{false};
        // The texts around the tool call stay separate, which makes three items, and the cursor
        // moves to the last one. The expected list has one flag per item, not per block.
        QTest::newRow("later text takes it")
            << R"([{"type":"text","text":"a"},{"type":"tool_use","toolUseId":"x","toolName":"Bash"},{"type":"text","text":"b"}])"
            << true << QList<bool>{false, false, true};
        // The empty text makes no item at all, so a single flag is expected and the cursor stays
        // on "a".
        QTest::newRow("an empty later text does not")
            << R"([{"type":"text","text":"a"},{"type":"text","text":""}])" << true
            << QList<bool>{true};
    }

    void streamingCursorFollowsTheLastText()
    {
        QFETCH(QString, content);
        QFETCH(bool, streaming);
        QFETCH(QList<bool>, cursors);
        // The UTF-8 bytes live until the end of this statement, and message() has parsed them by
        // then, so nothing refers to them later.
        const MessageList children = {
            message("assistant", content.toUtf8().constData(), 1, "T", streaming)};
        const auto d = derivedOf(children);
        const std::vector<ToolViews::Child> items = ToolViews::childItems(children, d, {});
        // Compared first because a mismatch ends the test here, which keeps the indexing below
        // within both lists.
        QCOMPARE(qsizetype(items.size()), cursors.size());
        for (size_t i = 0; i < items.size(); ++i)
            QCOMPARE(items[i].cursor, cursors[qsizetype(i)]);
    }

    void cardPreview_data()
    {
        QTest::addColumn<QString>("result"); // "null" for none
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("previewText");
        QTest::addColumn<QString>("status");
        QTest::newRow("running shows the latest call") << "null"
                                                       << "call"
                                                       << ""
                                                       << "running";
        // The \n are JSON escapes in a raw string. Leading blank lines are skipped and the line is
        // trimmed, so the preview starts at "Found" and leaves out "Details".
        QTest::newRow("finished shows the first line")
            << R"({"type":"tool_result","toolUseId":"T","text":"\n\n  Found 3 uses.\nDetails"})"
            << "line"
            << "Found 3 uses."
            << "done";
        // One character over the limit: 151 letters become the first 150 followed by an ellipsis.
        QTest::newRow("error shows its text cut at 150")
            << QStringLiteral(
                   R"({"type":"tool_result","toolUseId":"T","isError":true,"text":"%1"})")
                   .arg(QString(151, 'e'))
            << "error" << QString(150, 'e') + QChar(0x2026) << "error";
        // Whitespace alone leaves no line to show, so the preview has no kind, yet the call still
        // counts as done.
        QTest::newRow("blank result shows nothing")
            << R"({"type":"tool_result","toolUseId":"T","text":"  \n "})"
            << ""
            << ""
            << "done";
    }

    void cardPreview()
    {
        QFETCH(QString, result);
        QFETCH(QString, preview);
        QFETCH(QString, previewText);
        QFETCH(QString, status);
        // Two calls with their times in milliseconds. The text after the Grep call is there to
        // show that the preview looks for the latest call and not the latest block.
        MessageList messages = {
            message(
                "assistant",
                R"([{"type":"tool_use","toolUseId":"a","toolName":"Read","toolInput":{"file_path":"/1"}}])",
                1000, "T"),
            message("user", R"([{"type":"tool_result","toolUseId":"a","text":"one"}])", 1500, "T"),
            message(
                "assistant",
                R"([{"type":"tool_use","toolUseId":"b","toolName":"Grep","toolInput":{"pattern":"x"}},{"type":"text","text":"hm"}])",
                126400, "T"),
        };
        auto d = derivedOf(messages);
        // The card's own result is put in by hand, since none of these messages carries it. For
        // the "null" row the id stays absent, which makes the card running.
        if (result != "null")
            d.results.insert("T", resultOf(result));
        const ToolViews::Card card = ToolViews::cardView(
            toolUse("T", "Task", R"({"description":"Find uses","subagent_type":"Explore"})"), d,
            {});
        QCOMPARE(card.preview, preview);
        QCOMPARE(card.previewText, previewText);
        QCOMPARE(card.status, status);
        QCOMPARE(card.toolCountText, "2 tools");
        // The time runs from the first to the last of the agent's messages: 126400 - 1000 = 125400
        // ms, shown as 2m 5s. A running card gives no time.
        QCOMPARE(card.elapsed, status == "running" ? "" : "2m 5s");
        if (preview == "call")
            QCOMPARE(card.latestCall.summary, "x");
    }

    void cardCycleEndsAsARow()
    {
        // A malformed parent chain: the card's own call turns up among its messages.
        const MessageList messages = {
            message("assistant",
                    R"([{"type":"tool_use","toolUseId":"T","toolName":"Task","toolInput":{}}])", 1,
                    "T"),
        };
        const auto d = derivedOf(messages);
        const ToolViews::Card card = ToolViews::cardView(toolUse("T", "Task"), d, {});
        QCOMPARE(card.children.size(), size_t(1));
        // Making a card of the repeated call would look up the same messages again without end, so
        // a call already being drawn further up is shown as a plain row.
        QCOMPARE(card.children[0].kind, "call");
    }

    void agentColoursFollowTheLoadOrder()
    {
        AppStore store(nullptr);
        // "/b" is loaded before "/a" on purpose: load order and alphabetical order then disagree,
        // and a lookup sorted by path would give blue at the first check.
        store.setExtensionList(ExtensionKind::Agents, "/b",
                               {json(R"({"name":"rev","color":"red"})")});
        store.setExtensionList(ExtensionKind::Agents, "/a",
                               {json(R"({"name":"rev","color":"blue"})")});
        const ContentBlock call = toolUse("T", "Task", R"({"subagent_type":"rev"})");
        // Builds the card anew from the store's current state on each call, so a check always sees
        // the latest change.
        const auto colourOf = [&] {
            return ToolViews::cardView(call, {}, ToolViews::agentLists(*store.getState()))
                .textColor;
        };
        // Both folders define "rev", and the one loaded first wins.
        QCOMPARE(colourOf(), hue("red-400"));
        // Reloading a folder's list keeps its place.
        store.setExtensionList(ExtensionKind::Agents, "/b",
                               {json(R"({"name":"rev","color":"red"})"), json(R"({"name":"x"})")});
        QCOMPARE(colourOf(), hue("red-400"));
        // Refreshed, it is loaded again after the others.
        store.invalidateExtensionList(ExtensionKind::Agents, "/b");
        QCOMPARE(colourOf(), hue("blue-400"));
        // Loading "/b" again after it was invalidated puts it behind "/a", so blue stays in force
        // even though red is defined once more.
        store.setExtensionList(ExtensionKind::Agents, "/b",
                               {json(R"({"name":"rev","color":"red"})")});
        QCOMPARE(colourOf(), hue("blue-400"));
        QCOMPARE(store.getState()->extensions.agents.folders, (QStringList{"/a", "/b"}));
    }

    // --- The views ---

    void callRowHeader_data() { callData_data(); }

    void callRowHeader()
    {
        QFETCH(QString, block);
        QFETCH(QString, result);
        QFETCH(bool, mcp);
        QFETCH(QString, label);
        QFETCH(QString, summary);
        QFETCH(QString, status);
        // Ends the test if the fixture did not load, so m_view can be used below without a null
        // check.
        QVERIFY(load("ToolCallRow"));
        // Bindings on `call` are evaluated during the assignment, so texts and colours can be read
        // at once. Only positions and heights need a drawn frame.
        m_view->setProperty("call",
                            variant(ToolViews::callView(blockOf(Json::parse(block.toStdString())),
                                                        resultOf(result).get())));
        QCOMPARE(textOf("toolCallLabel"), label);
        QCOMPARE(textOf("toolCallSummary"), summary);
        QCOMPARE(shown("mcpBadge"), mcp);
        if (mcp) {
            // The server's name is read from the badge's first child, so that text has to stay
            // first if the badge gains other items.
            QCOMPARE(find("mcpBadge")->childItems().at(0)->property("text").toString(), "ide");
            QCOMPARE(hex(find("toolCallLabel")->property("color")), hex(hue("indigo-300")));
        }
        QCOMPARE(textOf("disclosureMark"), "▸");
        // A running call has no glyph, since a ring is drawn instead; its label below is what
        // tells it apart from a missing mark.
        QCOMPARE(markOf(m_view), status == "running" ? "" : status == "error" ? "✕" : "✓");
        QCOMPARE(markLabelOf(m_view), status == "running" ? "Running"
                                      : status == "error" ? "Error"
                                                          : "Done");
        QVERIFY(!shown("toolCallBody"));
    }

    void callRowOpensAndShuts()
    {
        QVERIFY(load("ToolCallRow"));
        m_view->setProperty("call",
                            variant(ToolViews::callView(
                                toolUse("1", "Bash", R"({"command":"make -j2","timeout":60000})"),
                                toolResult("1", "compiler says no", true).get())));
        // The signal is declared in QML and has no C++ member to point to, so the spy needs the
        // string form.
        QSignalSpy toggled(m_view, SIGNAL(toggled()));
        // Lets the layout finish, or the height recorded next could be taken too early and the
        // later comparisons would be off.
        settle();
        const qreal shut = m_view->height();
        // A shut row is its label plus a fixed 22 px (6 + 6 + 2 + 8): a 16 px label gives 38.
        // Changing the row's spacing means changing this sum.
        QCOMPARE(shut, 6 + 6 + find("toolCallLabel")->height() + 2 + 8);

        click(find("toolCallHeader"));
        QCOMPARE(toggled.size(), 1);
        QVERIFY(m_view->property("open").toBool());
        QCOMPARE(textOf("disclosureMark"), "▾");
        QVERIFY(shown("toolCallBody"));
        // Input fields are written one to a line as name and value, with the number in plain
        // digits.
        QCOMPARE(textOf("toolCallInput"), "command: make -j2\ntimeout: 60000");
        QCOMPARE(textOf("toolCallOutput"), "compiler says no");
        QCOMPARE(hex(find("toolCallOutput")->property("color")),
                 hex(Theme::named("--color-error")));
        // The height follows only once the body has been laid out, so it is polled instead of read
        // once.
        QTRY_VERIFY(m_view->height() > shut);

        click(find("toolCallHeader"));
        QCOMPARE(toggled.size(), 2);
        QVERIFY(!m_view->property("open").toBool());
        QVERIFY(!shown("toolCallBody"));
        QTRY_COMPARE(m_view->height(), shut);
    }

    void callRowWithoutInputOrResult()
    {
        QVERIFY(load("ToolCallRow", "open: true"));
        m_view->setProperty("call",
                            variant(ToolViews::callView(toolUse("1", "EnterPlanMode"), nullptr)));
        // The open body keeps some height even when it has neither input nor output to show.
        QVERIFY(shown("toolCallBody"));
        QVERIFY(!shown("toolCallInput"));
        QVERIFY(!shown("toolCallOutputBox"));
        // The result arrives: the spinner turns into a check mark and the output shows.
        m_view->setProperty("call", variant(ToolViews::callView(toolUse("1", "EnterPlanMode"),
                                                                toolResult("1", "").get())));
        QCOMPARE(markOf(m_view), "✓");
        QCOMPARE(textOf("toolCallOutput"), "(no output)");
        QCOMPARE(hex(find("toolCallOutput")->property("color")),
                 hex(Theme::named("--color-text-muted")));
    }

    void longOutputScrollsInItsBox()
    {
        QVERIFY(load("ToolCallRow", "open: true"));
        QString output;
        for (int i = 0; i < 200; ++i)
            output += QStringLiteral("line %1\n").arg(i);
        m_view->setProperty("call",
                            variant(ToolViews::callView(toolUse("1", "Bash"),
                                                        toolResult("1", output.toUtf8()).get())));
        QQuickItem* box = find("toolCallOutputBox");
        // The box stops growing at 256 px and scrolls the rest. The 200 lines pass 1000 px of
        // content as soon as a line is taller than 5 px, so the next check does not hang on a
        // particular font.
        QCOMPARE(box->height(), 256.0);
        QVERIFY(box->property("contentHeight").toReal() > 1000);
        QVERIFY(m_view->height() < 400);
    }

    void compactRowIsTighter()
    {
        QVERIFY(load("ToolCallRow"));
        m_view->setProperty("call", variant(ToolViews::callView(toolUse("1", "Bash"), nullptr)));
        // The regular height must be final before it is stored, because the compact height is
        // compared with it to the pixel.
        settle();
        const qreal regular = m_view->height();
        m_view->setProperty("compact", true);
        // 4 px less header inset and 2 px less margin, each at both ends.
        QTRY_COMPARE(m_view->height(), regular - 8);
    }

    void groupRowOpensToCompactRows()
    {
        QVERIFY(load("ToolGroupRow"));
        const Content calls = {toolUse("g1", "Grep", R"({"pattern":"a"})"),
                               toolUse("g2", "Grep", R"({"pattern":"b"})")};
        // Only g1 has a result, so the group starts out running. The map is not const because g2's
        // result is added further down.
        ToolViews::Results results{{"g1", toolResult("g1", "x")}};
        m_view->setProperty("group", variant(ToolViews::groupView("Grep", calls, results)));
        QCOMPARE(textOf("toolGroupName"), "Grep");
        QCOMPARE(textOf("toolGroupTitle"), "Grep 2 searches");
        QCOMPARE(markLabelOf(m_view), "Running");
        // The rows of a shut group are either hidden or not made yet; both count as none here.
        QVERIFY(all("toolCallHeader").isEmpty());

        QSignalSpy toggled(m_view, SIGNAL(toggled()));
        click(find("toolGroupHeader"));
        QCOMPARE(toggled.size(), 1);
        const QList<QQuickItem*> summaries = all("toolCallSummary");
        QCOMPARE(summaries.size(), 2);
        QCOMPARE(summaries[0]->property("text").toString(), "a");
        QCOMPARE(summaries[1]->property("text").toString(), "b");

        // A row opened inside stays open when the group gets fresh data.
        click(all("toolCallHeader").at(1));
        QCOMPARE(all("toolCallBody").size(), 1);
        // The group is rebuilt with the same call ids, and those are what the open flags are kept
        // by, so the new value does not shut the row.
        results.insert("g2", toolResult("g2", "y"));
        m_view->setProperty("group", variant(ToolViews::groupView("Grep", calls, results)));
        QCOMPARE(markOf(find("toolGroupHeader")), "✓");
        QCOMPARE(all("toolCallBody").size(), 1);
        // The output "y" belongs to g2, which shows that the row still open is the one that was
        // clicked and that it took the new result.
        QCOMPARE(all("toolCallOutput").at(0)->property("text").toString(), "y");
    }

    void subAgentCardHeader_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QColor>("textColour");
        // A named agent type gets a badge, and the description goes undivided into the subtitle.
        // With the title empty, the colour in this row is not compared.
        QTest::newRow("explore") << R"({"subagent_type":"Explore","description":"Find the parser"})"
                                 << true << ""
                                 << "Find the parser" << hue("blue-400");
        // The general-purpose agent has no badge. Its description is split after the first word:
        // "Fix" becomes the title and "tests" the subtitle.
        QTest::newRow("general purpose")
            << R"({"subagent_type":"general-purpose","description":"Fix tests"})" << false << "Fix"
            << "tests" << Theme::withAlpha(Theme::named("--color-accent"), 0.7);
        QTest::newRow("nothing given")
            << "{}" << false << "Agent"
            << "" << Theme::withAlpha(Theme::named("--color-accent"), 0.7);
    }

    void subAgentCardHeader()
    {
        QFETCH(QString, input);
        QFETCH(bool, badge);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QColor, textColour);
        QVERIFY(load("SubAgentCard"));
        // With no derived data the call has neither messages nor a result, so the card is running,
        // shows no tool count and has its bar visible, as the last checks expect.
        m_view->setProperty(
            "card", variant(ToolViews::cardView(toolUse("T", "Agent", input.toUtf8().constData()),
                                                {}, {})));
        QCOMPARE(shown("subAgentBadge"), badge);
        if (badge) {
            QCOMPARE(textOf("subAgentBadgeText"), "Explore");
            QCOMPARE(hex(find("subAgentBadge")->property("color")), hex(hue("blue-500", 0.15)));
        }
        QCOMPARE(shown("subAgentTitle"), !title.isEmpty());
        QCOMPARE(textOf("subAgentTitle"), title);
        QCOMPARE(textOf("subAgentSubtitle"), subtitle);
        if (!title.isEmpty())
            QCOMPARE(hex(find("subAgentTitle")->property("color")), hex(textColour));
        QVERIFY(!shown("subAgentToolCount"));
        QCOMPARE(markLabelOf(find("subAgentHeader")), "Running");
        QVERIFY(find("runningBar")->isVisible());
    }

    void subAgentCardOpensToItsConversation()
    {
        // An agent within an agent: T holds a system line, a user text, an assistant text and the
        // call N, while N holds the Bash call. Results for T, N and the Bash call all arrive in
        // user messages, each at the level that made the call.
        const MessageList messages = {
            message(
                "assistant",
                R"([{"type":"tool_use","toolUseId":"T","toolName":"Task","toolInput":{"subagent_type":"general-purpose","description":"Survey code","prompt":"Survey the parser and report"}}])"),
            message("system", R"([{"type":"text","text":"Session interrupted by user"}])", 1000,
                    "T"),
            message("user", R"([{"type":"text","text":"hidden"}])", 1100, "T"),
            message("assistant", R"([{"type":"text","text":"Reading **now**"},
                {"type":"tool_use","toolUseId":"N","toolName":"Task","toolInput":{"subagent_type":"Plan","description":"Plan it"}}])",
                    2000, "T"),
            message(
                "assistant",
                R"([{"type":"tool_use","toolUseId":"deep","toolName":"Bash","toolInput":{"command":"ls"}}])",
                2100, "N"),
            message("user", R"([{"type":"tool_result","toolUseId":"deep","text":"a b"}])", 2200,
                    "N"),
            message("user", R"([{"type":"tool_result","toolUseId":"N","text":"planned"}])", 3000,
                    "T"),
            message("user",
                    R"([{"type":"tool_result","toolUseId":"T","text":"All surveyed.\nmore"}])",
                    14340),
        };
        const auto d = derivedOf(messages);
        QVERIFY(load("SubAgentCard"));
        m_view->setProperty("card", variant(ToolViews::cardView(messages[0]->content[0], d, {})));

        // Only the card's direct calls count, here N. The Bash call belongs to N's own card.
        QCOMPARE(textOf("subAgentToolCount"), "1 tool");
        // Measured over T's own messages, from 1000 to 3000 ms. The message with T's result, at
        // 14340, is top level and does not stretch the time.
        QCOMPARE(textOf("subAgentElapsed"), "2.0s");
        QCOMPARE(markOf(find("subAgentHeader")), "✓");
        QVERIFY(!find("runningBar")->isVisible());
        QVERIFY(shown("subAgentPreviewText"));
        QCOMPARE(textOf("subAgentPreviewText"), "All surveyed.");
        QVERIFY(!shown("subAgentBody"));

        click(find("subAgentHeader"));
        QVERIFY(shown("subAgentBody"));
        QVERIFY(!shown("subAgentPreview"));
        // What it was asked and what it reported frame its own messages.
        settle();
        QCOMPARE(textOf("subAgentPromptText"), "Survey the parser and report");
        const QList<QQuickItem*> reports = all("subAgentReportText");
        QCOMPARE(reports.size(), 1); // the nested card is shut
        QCOMPARE(reports[0]->property("text").toString(), "All surveyed.\nmore");
        QCOMPARE(all("subAgentSystemLine").size(), 1);
        QCOMPARE(all("subAgentSystemLine").at(0)->property("text").toString(),
                 "Session interrupted by user");
        // The user's text "hidden" is left out of the open card, so the assistant's text is the
        // only one.
        QCOMPARE(all("subAgentText").size(), 1);
        QVERIFY(!shown("streamingCursor"));

        // The nested card, loaded inside, shut with its own preview.
        QTRY_COMPARE(all("subAgentHeader").size(), 2);
        // Climbs from the header to the root of its card, three parents up. Putting the header
        // into another container, or taking it out of one, means adjusting this chain.
        QQuickItem* nested = all("subAgentHeader").at(1)->parentItem()->parentItem()->parentItem();
        QCOMPARE(textOf("subAgentBadgeText", nested), "Plan");
        QCOMPARE(textOf("subAgentPreviewText", nested), "planned");
        // The Bash call is inside the nested card, which is still shut.
        QVERIFY(all("toolCallHeader").isEmpty());

        // Open it: the call two levels down shows.
        click(all("subAgentHeader").at(1));
        QTRY_COMPARE(all("toolCallLabel").size(), 1);
        QCOMPARE(all("toolCallLabel").at(0)->property("text").toString(), "Bash");
        QCOMPARE(all("toolCallSummary").at(0)->property("text").toString(), "ls");

        // Fresh data for the outer card keeps the nested card open.
        m_view->setProperty("card", variant(ToolViews::cardView(messages[0]->content[0], d, {})));
        // New data may rebuild the rows, so both counts are polled. The nested card can only
        // reopen by itself if its open flag is kept outside the row, under the call's id.
        QTRY_COMPARE(all("subAgentHeader").size(), 2);
        QTRY_COMPARE(all("toolCallLabel").size(), 1);
    }

    // Once the session stops working, what never got a result is stopped, not running: no ring
    // turns and no bar pulses in an idle window.
    void unansweredCallsStopWithTheSession()
    {
        // The last argument of callView(), groupView() and cardView() tells whether the session is
        // working. Tests that leave it out see unanswered calls as running, the same as with true.
        const ContentBlock call = toolUse("c", "Bash", R"({"command":"make"})");
        QCOMPARE(ToolViews::callView(call, nullptr, true).status, "running");
        const ToolViews::Call stopped = ToolViews::callView(call, nullptr, false);
        QCOMPARE(stopped.status, "stopped");
        QCOMPARE(stopped.statusText, "Stopped");
        // A call that has its result is done whatever the session does.
        QCOMPARE(ToolViews::callView(call, toolResult("c", "ok").get(), false).status, "done");
        ToolViews::Results results{{"g1", toolResult("g1", "x")}};
        const Content calls = {toolUse("g1", "Grep"), toolUse("g2", "Grep")};
        // g1 is answered and g2 is not, so the one unanswered call makes the whole group stopped.
        QCOMPARE(ToolViews::groupView("Grep", calls, results, false).status, "stopped");

        QVERIFY(load("SubAgentCard"));
        m_view->setProperty("card",
                            variant(ToolViews::cardView(toolUse("T", "Task"), {}, {}, false)));
        QCOMPARE(markOf(find("subAgentHeader")), "–");
        QCOMPARE(markLabelOf(find("subAgentHeader")), "Stopped");
        QVERIFY(!find("runningBar")->isVisible());
    }

    // Rows inside a group keep their open flags in an object that outlives the group's row, which
    // a list destroys when it scrolls away.
    void openRowsInsideSurviveTheirGroupRow()
    {
        // The flags object is a sibling of the Loader and not part of the loaded row, so unloading
        // the row leaves it alone. A plain Item stands as the view here, with the row inside.
        QVERIFY(load("Item", R"(
        property alias shownRow: loader.item
        OpenFlags { id: flags; objectName: "flags" }
        Loader {
            id: loader
            objectName: "loader"
            width: 600
            sourceComponent: ToolGroupRow { openFlags: flags; open: true }
        })"));
        QObject* loader = m_view->findChild<QObject*>("loader");
        const Content calls = {toolUse("g1", "Grep", R"({"pattern":"a"})"),
                               toolUse("g2", "Grep", R"({"pattern":"b"})")};
        const QVariant group = variant(ToolViews::groupView("Grep", calls, {}));
        // Asks the Loader again each time, because every activation creates a new row; a pointer
        // kept from before would refer to a destroyed one.
        auto row = [&] {
            return loader->property("item").value<QQuickItem*>();
        };
        row()->setProperty("group", group);
        settle();
        QCOMPARE(all("toolCallHeader").size(), 2);
        click(all("toolCallHeader").at(1));
        QCOMPARE(all("toolCallBody").size(), 1);

        // Switching the Loader off and on stands in for a list dropping a row and making it again.
        // The new row starts without data, so the group has to be set once more.
        loader->setProperty("active", false);
        loader->setProperty("active", true);
        row()->setProperty("group", group);
        settle();
        QCOMPARE(all("toolCallHeader").size(), 2);
        QCOMPARE(all("toolCallBody").size(), 1);
        // The flag is stored under the call's id, which is how the new row finds it.
        QVERIFY(m_view->findChild<OpenFlags*>("flags")->isOpen("g2"));
    }

    void runningCardPreviewsItsLatestCall()
    {
        const MessageList messages = {
            message(
                "assistant",
                R"([{"type":"tool_use","toolUseId":"a","toolName":"Read","toolInput":{"file_path":"/first"}},
                {"type":"tool_use","toolUseId":"b","toolName":"Edit","toolInput":{"file_path":"/second"}}])",
                1, "T"),
            message("user", R"([{"type":"tool_result","toolUseId":"b","text":"ok"}])", 2, "T"),
        };
        const auto d = derivedOf(messages);
        QVERIFY(load("SubAgentCard"));
        m_view->setProperty("card", variant(ToolViews::cardView(toolUse("T", "Task"), d, {})));
        QVERIFY(shown("subAgentLatestCall"));
        // The latest call is the last one made, not the last one unfinished: "b" is shown with its
        // check mark although "a" has no result yet. The card itself runs on, because T has none
        // either.
        QCOMPARE(textOf("toolCallSummary", find("subAgentLatestCall")), "/second");
        QCOMPARE(markOf(find("subAgentLatestCall")), "✓");
        QCOMPARE(textOf("subAgentToolCount"), "2 tools");
        QVERIFY(!shown("subAgentElapsed"));
        QVERIFY(find("runningBar")->isVisible());
    }

    void errorCardPreviewsTheError()
    {
        // The result alone is enough for a card; an agent that failed before sending any message
        // looks like this.
        ConversationItems::Derived d;
        d.results.insert("T", toolResult("T", "Agent crashed\nstack", true));
        QVERIFY(load("SubAgentCard"));
        m_view->setProperty("card", variant(ToolViews::cardView(toolUse("T", "Task"), d, {})));
        QCOMPARE(markOf(find("subAgentHeader")), "✕");
        QCOMPARE(markLabelOf(find("subAgentHeader")), "Error");
        // An error is shown with its lines joined by a space, whereas a successful result shows
        // its first line only.
        QCOMPARE(textOf("subAgentPreviewText"), "Agent crashed stack");
        QCOMPARE(hex(find("subAgentPreviewText")->property("color")),
                 hex(Theme::named("--color-error")));
    }

    void planModeMarker()
    {
        QVERIFY(load("PlanModeMarker"));
        QCOMPARE(textOf("planModeText"), "Entered Plan Mode");
        QCOMPARE(hex(find("planModeText")->property("color")), hex(hue("teal-400")));
        QCOMPARE(find("planModeDot")->width(), 8.0);
    }

    void planCardFinalizesThenOffersReview()
    {
        // The handler counts into the window's `reviews` property, which makes the QML signal
        // visible to the final check.
        QVERIFY(load("PlanCard", "onReviewPlan: reviews++"));
        // Without plan text the card only shows its pending state, and the frame with the review
        // button stays hidden.
        QVERIFY(shown("planFinalizing"));
        QVERIFY(!shown("planCardFrame"));
        // A turn that ended without a plan says so, without a spinning ring.
        m_view->setProperty("working", false);
        m_view->setProperty("pendingText", "No plan text was found.");
        QCOMPARE(textOf("planPendingText"), "No plan text was found.");
        m_view->setProperty("working", true);

        // Setting the plan text is what switches from the pending state to the frame, even though
        // `working` is still true.
        m_view->setProperty("planText", "# Plan\n1. Do it");
        QVERIFY(!shown("planFinalizing"));
        QVERIFY(shown("planCardFrame"));
        QCOMPARE(textOf("planTitle"), "Implementation Plan");
        // The summary is optional and takes no room until it has text.
        QVERIFY(!shown("planSummaryText"));
        m_view->setProperty("planSummary", "Add caching");
        QVERIFY(shown("planSummaryText"));
        QCOMPARE(textOf("planSummaryText"), "Add caching");

        click(find("reviewPlanButton"));
        QCOMPARE(m_window->property("reviews").toInt(), 1);
    }
};

// Provides main() with an application object and runs the slots. The class with Q_OBJECT is
// declared in this source file, so the generated moc file must be included after it, or the build
// lacks the meta-object that the slots are found through.
QTEST_MAIN(TestToolViews)
#include "tst_toolviews.moc"
