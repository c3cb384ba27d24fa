/*
 * Drives a conversation model through a real store and checks the rows, roles and change signals
 * that a view would receive. The fixture subscribes to the store and passes each new state on to
 * the model, so a test acts on the store and can read the model on its next line. Streamed text is
 * the exception: it waits in a buffer until it is flushed. The broadest test replays short step
 * strings and, after each step, compares the model that followed the changes with one built from
 * the same state in one go.
 */
#include "ui/conversation/ConversationModel.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

namespace {

// The input is the same for every tool. The replay test swaps it for sub-agent calls, which it
// gives a description and an agent type.
Json toolUse(const char* id, const char* tool)
{
    return Json{{"type", "tool_use"},
                {"toolUseId", id},
                {"toolName", tool},
                {"toolInput", Json{{"file_path", "/src/a.cpp"}}}};
}

Json toolResult(const char* id, bool error = false)
{
    return Json{{"type", "tool_result"}, {"toolUseId", id}, {"text", "done"}, {"isError", error}};
}

Message message(const char* role, Content content, const char* uuid)
{
    Message m;
    // A role name that cannot be parsed falls back to User, so a misspelt role in a test gives a
    // user message and no error.
    m.role = MessageRoles::parse(QString::fromLatin1(role)).value_or(MessageRole::User);
    m.content = std::move(content);
    m.uuid = QString::fromLatin1(uuid);
    // All messages share one time, so their order is the order they were added in. The value lies
    // above the 1.0 used for old debug entries and far below the times used for new ones.
    m.timestamp = 5;
    return m;
}

Message message(const char* role, Json content, const char* uuid)
{
    return message(role, SessionRecords::contentFromJson(std::move(content)), uuid);
}

// A store and a model that follows it, as the session view wires them.
struct Fixture {
    // The order of these members matters. The tester takes the model's address when it is
    // constructed, so the model has to come before it, and destruction in reverse order removes
    // the tester first.
    AppStore store{nullptr};
    ConversationModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    std::function<void()> unsubscribe;

    // There are two sessions so that a test can switch between them. The listener shows s1 on each
    // store change, so a test that has shown s2 by hand is taken back to s1 by the next change.
    // The closing call shows the state as it stands before any further change.
    Fixture()
    {
        store.addSession("s1", "/work");
        store.addSession("s2", "/work");
        unsubscribe =
            store.subscribe([this](const StatePtr& next, const StatePtr&) { show(next, "s1"); });
        show(store.getState(), "s1");
    }
    // The listener holds a pointer to this fixture. The destructor body runs before the members
    // are destroyed, so no store change can reach a model that is already gone.
    ~Fixture() { unsubscribe(); }

    // An unknown id gives a null session. It is passed on as null with an empty plan text, since
    // there are no messages to search.
    void show(const StatePtr& state, const QString& id)
    {
        const SessionPtr session = state->sessions.all.value(id);
        model.setSession(session, state->settings.debugMode, state,
                         session ? extractPlanText(session->messages) : QString());
    }

    QString kinds() const
    {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i)
            out << model.index(i).data(ConversationModel::KindRole).toString();
        return out.join(' ');
    }

    // Reading the role creates the row's items model if there is none yet. The result is null for
    // a row that offers no items, so callers that expect one should check or know the row's kind.
    MessageItemsModel* items(int row) const
    {
        return tested(qobject_cast<MessageItemsModel*>(
            model.index(row).data(ConversationModel::ItemsRole).value<QObject*>()));
    }

    // The items models are list models of their own, checked as they change.
    static MessageItemsModel* tested(MessageItemsModel* items)
    {
        // The tester is made a child of the items model, so it is deleted along with it. Looking
        // for that child first keeps repeated calls from attaching a second tester.
        if (items && !items->findChild<QAbstractItemModelTester*>())
            new QAbstractItemModelTester(
                items, QAbstractItemModelTester::FailureReportingMode::QtTest, items);
        return items;
    }
    // The return values are not needed: the calls are made so that each row's items model exists
    // and has a tester before the next change arrives.
    void testItems() const
    {
        for (int i = 0; i < model.rowCount(); ++i)
            items(i);
    }
};

// A view as plain maps and lists: a gadget's properties by name, read through its meta-object as
// QML reads them.
QVariant plain(const QVariant& value)
{
    // Lists are unfolded element by element, because the gadgets inside them would otherwise stay
    // opaque values.
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant& item : value.toList())
            out << plain(item);
        return out;
    }
    const QMetaObject* meta = value.metaType().metaObject();
    // Anything that is not a gadget ends the recursion. A colour becomes its #AARRGGBB name, so
    // that a difference in alpha alone still shows.
    if (!meta || !(value.metaType().flags() & QMetaType::IsGadget))
        return value.typeId() == QMetaType::QColor ? value.value<QColor>().name(QColor::HexArgb)
                                                   : value;
    QVariantMap out;
    // Starting at the offset takes the properties the gadget declares itself and skips those
    // inherited from a base gadget.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        out.insert(QString::fromLatin1(property.name()),
                   plain(property.readOnGadget(value.constData())));
    }
    return out;
}

// Everything a model shows, items of every message row included (asking for them makes them).
QStringList snapshot(const ConversationModel& model)
{
    // A JSON document holds an array or an object at its top level, so the value is wrapped in a
    // list of one. A bare string or a null value could not be written otherwise.
    auto text = [](const QVariant& value) {
        return QString::fromUtf8(
            QJsonDocument::fromVariant(QVariantList{plain(value)}).toJson(QJsonDocument::Compact));
    };
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex row = model.index(i);
        // Passing all the texts to a single arg() call replaces the markers in one pass. With
        // chained calls, a "%1" inside a message text could itself be replaced. Open state is not
        // part of the line.
        out << QStringLiteral("%1 %2 typed=%3 texts=%4 group=%5 debug=%6")
                   .arg(row.data(ConversationModel::KindRole).toString(),
                        row.data(ConversationModel::KeyRole).toString(),
                        row.data(ConversationModel::TypedRole).toString(),
                        row.data(ConversationModel::TextsRole).toStringList().join('|'),
                        text(row.data(ConversationModel::GroupRole)),
                        row.data(ConversationModel::DebugJsonRole).toString());
        const auto* items = qobject_cast<MessageItemsModel*>(
            row.data(ConversationModel::ItemsRole).value<QObject*>());
        // The null test in the loop condition covers rows without an items model, which then add
        // just their own line.
        for (int j = 0; items && j < items->rowCount(); ++j) {
            const QModelIndex item = items->index(j);
            out << QStringLiteral("  %1 %2 cursor=%3 %4 %5")
                       .arg(item.data(MessageItemsModel::KindRole).toString(),
                            item.data(MessageItemsModel::KeyRole).toString(),
                            item.data(MessageItemsModel::CursorRole).toString(),
                            item.data(MessageItemsModel::TextRole).toString(),
                            text(item.data(MessageItemsModel::ViewRole)));
        }
    }
    return out;
}

QString itemKinds(const MessageItemsModel* items)
{
    QStringList out;
    for (int i = 0; i < items->rowCount(); ++i)
        out << items->index(i).data(MessageItemsModel::KindRole).toString();
    return out.join(' ');
}

} // namespace

// Each test builds its own Fixture, so no store or model state passes from one test or table row
// to the next.
class TestConversationModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Streaming must leave the row and its items model in place and announce just the roles that
    // changed; a reset or a new row would make a view rebuild its delegates.
    void streamedTextChangesOneRowInPlace()
    {
        Fixture f;
        f.store.addMessage("s1", message("user", SessionRecords::textContent("hi"), "u1"));
        // Text collects under the stream id and reaches the session on the flush. Flushing after
        // each piece is what makes the counts below exact: three pieces, three changes.
        f.store.appendTextDelta("s1", "stream-1", "Hel");
        f.store.flushStreamingBuffer("stream-1");
        QCOMPARE(f.kinds(), "message message");
        MessageItemsModel* items = f.items(1);
        QVERIFY(items);
        QCOMPARE(itemKinds(items), "markdown");
        QCOMPARE(items->index(0).data(MessageItemsModel::CursorRole).toBool(), true);

        // The spies start after the first piece, so the insertion of the streamed row is not
        // counted.
        QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&f.model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&f.model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&f.model, &QAbstractItemModel::dataChanged);
        QSignalSpy itemInserts(items, &QAbstractItemModel::rowsInserted);
        QSignalSpy itemChanges(items, &QAbstractItemModel::dataChanged);
        for (const char* piece : {"lo ", "wor", "ld"}) {
            f.store.appendTextDelta("s1", "stream-1", piece);
            f.store.flushStreamingBuffer("stream-1");
        }
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserts.size(), 0);
        QCOMPARE(removes.size(), 0);
        QCOMPARE(changes.size(), 3);
        // The arguments of dataChanged are the first index, the last index and the list of roles.
        // Row 1 is the reply, as the user's message holds row 0.
        for (const auto& change : changes) {
            QCOMPARE(change.at(0).toModelIndex().row(), 1);
            QCOMPARE(change.at(2).value<QList<int>>(), QList<int>{ConversationModel::TextsRole});
        }
        QCOMPARE(itemInserts.size(), 0);
        QCOMPARE(itemChanges.size(), 3);
        for (const auto& change : itemChanges)
            for (int role : change.at(2).value<QList<int>>())
                QVERIFY(role == MessageItemsModel::TextRole ||
                        role == MessageItemsModel::CursorRole);
        QCOMPARE(items->index(0).data(MessageItemsModel::TextRole).toString(), "Hello world");

        // The final message takes the placeholder's place: the same row, the same items model;
        // the cursor goes and the call that came with it is added after the text.
        Message final = message(
            "assistant",
            Json::array({Json{{"type", "text"}, {"text", "Hello world"}}, toolUse("t1", "Bash")}),
            "a1");
        f.store.finalizeStreamingMessage("s1", "stream-1", final);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserts.size(), 0);
        QCOMPARE(f.items(1), items);
        QCOMPARE(itemKinds(items), "markdown toolCall");
        QCOMPARE(items->index(0).data(MessageItemsModel::CursorRole).toBool(), false);
    }

    void resultsReachTheirRows()
    {
        Fixture f;
        // Without this the call would read "stopped" from the start, because a call with no result
        // counts as running only in a running session.
        f.store.setSessionStatus("s1", SessionStatus::Running);
        f.store.addMessage("s1", message("assistant", Json::array({toolUse("t1", "Bash")}), "a1"));
        MessageItemsModel* items = f.items(0);
        // The view is a copy taken at the time of reading, so the status has to be fetched again
        // after each change.
        auto status = [&] {
            return items->index(0)
                .data(MessageItemsModel::ViewRole)
                .value<ToolViews::Call>()
                .status;
        };
        QCOMPARE(status(), "running");
        QSignalSpy changes(items, &QAbstractItemModel::dataChanged);
        f.store.addMessage("s1", message("user", Json::array({toolResult("t1", true)}), "r1"));
        // The result arrives in a later user message but has to surface in the items model of the
        // message that made the call, as exactly one change.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(status(), "error");
        // An unrelated message leaves the row alone.
        f.store.addMessage("s1", message("system", SessionRecords::textContent("x"), "s"));
        QCOMPARE(changes.size(), 1);
    }

    // The model changes only the rows a change touched; whatever it keeps must still be what a
    // model made afresh from the same messages shows.
    void changesShowWhatAFreshViewShows_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("debugMode");
        // u typed request; R:id Read call; B:id Bash call; A:id sub-agent call; P:id plan
        // approval call; r:id its result; c:id a sub-agent's message; s a streamed piece;
        // f the streamed reply finished as text, f:R:id as a Read call only; d+ a debug entry
        // newer than everything, d- one older than everything; w the session starts working, i it
        // stops (calls left unanswered then show as stopped).
        QTest::newRow("streaming after a run of reads") << "u R:a r:a R:b r:b s s f" << false;
        // The streamed row has to vanish at the end: once the reply turns out to be a Read alone,
        // it joins the earlier read and both become one group row.
        QTest::newRow("streamed reply ends as a read that joins the run")
            << "u R:a r:a s s f:R:b r:b" << false;
        QTest::newRow("text between reads breaks the run") << "R:a r:a R:b s f R:c r:c" << false;
        QTest::newRow("results arrive while text streams") << "B:a R:b s r:a s r:b s f" << false;
        QTest::newRow("a sub-agent works while text streams") << "u A:t s c:t s c:t f r:t" << false;
        QTest::newRow("a long reply after a plan card") << "P:p s s s f r:p s s" << false;
        QTest::newRow("streaming into an empty session") << "s s f u s f" << false;
        QTest::newRow("debug entries while a reply streams") << "u d+ s d+ d+ s f d+" << true;
        // The old entries have to be inserted at the top, above rows that already exist, while the
        // new ones go to the end.
        QTest::newRow("a debug entry older than the rows") << "u d+ R:a d- r:a d+ d-" << true;
        QTest::newRow("debug entries outside debug mode") << "u d+ s d- f" << false;
        // When the turn stops, b, c and t have no result. The session then starts again and b is
        // answered late, so a status must be able to change in both directions.
        QTest::newRow("a turn ends with calls unanswered")
            << "w u R:a R:b r:a B:c A:t c:t i w r:b" << false;
        QTest::newRow("a turn ends before its plan is written") << "w u P:p i" << false;
    }

    // Each step becomes one kind of store change, after which both models are reduced to text
    // lines and compared. Comparing after every step makes a failure show at the first step that
    // went wrong, not at the end of the row.
    void changesShowWhatAFreshViewShows()
    {
        QFETCH(QString, steps);
        QFETCH(bool, debugMode);
        Fixture f;
        f.store.setDebugMode(debugMode);
        // Each "d+" raises this before use, so later entries also sort after earlier ones. Each
        // "d-" uses 1.0, which lies below the time of every message built here.
        double newest = 4e12;
        // The count names the current stream. It goes up when a reply is finished, so the next "s"
        // opens a new placeholder and does not write to the finished one.
        int streams = 0;
        int serial = 0;
        // The byte array converts to the const char* that message() takes. It is a temporary, but
        // it lives until the call is over, and message() copies the text.
        auto uuid = [&] {
            return QByteArray::number(++serial);
        };
        auto call = [](const QString& tool, const QString& id) {
            Json block = toolUse(qPrintable(id), qPrintable(tool));
            if (tool == "Task" || tool == "Agent")
                block["toolInput"] = Json{{"description", "look"}, {"subagent_type", "Explore"}};
            return block;
        };
        const QHash<QString, QString> tools{
            {"R", "Read"}, {"B", "Bash"}, {"A", "Agent"}, {"P", "ExitPlanMode"}};
        for (const QString& step : steps.split(' ')) {
            const QStringList parts = step.split(':');
            const QString stream = QStringLiteral("stream-%1").arg(streams);
            if (step == "w" || step == "i") {
                f.store.setSessionStatus("s1", step == "w" ? SessionStatus::Running
                                                           : SessionStatus::Idle);
            } else if (step == "d+" || step == "d-") {
                f.store.addDebugMessage("s1", DebugEntry{DebugEntry::Received,
                                                         step == "d+" ? ++newest : 1.0,
                                                         Json{{"n", serial}}});
            } else if (step == "u") {
                f.store.addMessage("s1",
                                   message("user", SessionRecords::textContent("go"), uuid()));
            } else if (step == "s") {
                // Every piece is a paragraph of its own, 120 letters and a blank line, so the
                // reply grows by whole blocks.
                f.store.appendTextDelta("s1", stream, QString(120, 'w') + "\n\n");
                f.store.flushStreamingBuffer(stream);
            } else if (parts[0] == "f") {
                // "f:R:b" splits into three parts and ends the reply as a call; a plain "f" has
                // one part and ends it as text.
                const Content content = parts.size() == 3
                                            ? SessionRecords::contentFromJson(
                                                  Json::array({call(tools[parts[1]], parts[2])}))
                                            : SessionRecords::textContent("finished");
                f.store.finalizeStreamingMessage("s1", stream,
                                                 message("assistant", content, uuid()));
                ++streams;
            } else if (parts[0] == "r") {
                f.store.addMessage(
                    "s1", message("user", Json::array({toolResult(qPrintable(parts[1]))}), uuid()));
            } else if (parts[0] == "c") {
                // The child's call id is the parent's id with a fresh number added, such as "t"
                // and a count. It therefore differs between children and does not equal the id
                // that "r:t" answers.
                Message child =
                    message("assistant", Json::array({call("Read", parts[1] + uuid())}), uuid());
                child.parentToolUseId = parts[1];
                f.store.addMessage("s1", child);
            } else {
                f.store.addMessage(
                    "s1",
                    message("assistant", Json::array({call(tools[parts[0]], parts[1])}), uuid()));
            }
            // Creating the items models now means the next step has to update models that already
            // exist, with their testers watching. Models made at snapshot time alone would not
            // exercise the updates from the first step on.
            f.testItems();
            const QStringList followed = snapshot(f.model);
            // This model receives the state in a single setSession call and has no earlier rows to
            // keep, so what it shows does not depend on the order of the steps.
            ConversationModel fresh;
            const StatePtr state = f.store.getState();
            const SessionPtr session = state->sessions.all.value("s1");
            fresh.setSession(session, debugMode, state, extractPlanText(session->messages));
            QCOMPARE(followed, snapshot(fresh));
        }
    }

    // A call without a result spins only while the session works: once the turn is over it will
    // never get one, and an idle window draws nothing.
    void unansweredCallsStopWithTheTurn()
    {
        Fixture f;
        f.store.setSessionStatus("s1", SessionStatus::Running);
        f.store.addMessage("s1", message("assistant", Json::array({toolUse("t1", "Bash")}), "a1"));
        f.store.addMessage("s1", message("assistant", Json::array({toolUse("r1", "Read")}), "a2"));
        f.store.addMessage("s1", message("assistant", Json::array({toolUse("r2", "Read")}), "a3"));
        f.store.addMessage(
            "s1", message("assistant", Json::array({toolUse("p1", "ExitPlanMode")}), "a4"));
        // The four messages give three rows: the Bash call, the two reads folded together, and the
        // plan.
        QCOMPARE(f.kinds(), "message tool_group message");
        // These pointers are taken before the status changes and used to the end, so the test also
        // requires the existing items models to be updated.
        MessageItemsModel* call = f.items(0);
        MessageItemsModel* plan = f.items(2);
        auto callStatus = [&] {
            return call->index(0).data(MessageItemsModel::ViewRole).value<ToolViews::Call>().status;
        };
        auto groupStatus = [&] {
            return f.model.index(1)
                .data(ConversationModel::GroupRole)
                .value<ToolViews::Group>()
                .status;
        };
        auto pending = [&] {
            return plan->index(0)
                .data(MessageItemsModel::ViewRole)
                .value<ToolViews::PlanCard>()
                .pendingText;
        };
        QCOMPARE(callStatus(), "running");
        QCOMPARE(groupStatus(), "running");
        QCOMPARE(pending(), "Finalizing plan...");

        QSignalSpy rows(&f.model, &QAbstractItemModel::dataChanged);
        f.store.setSessionStatus("s1", SessionStatus::Idle);
        QCOMPARE(callStatus(), "stopped");
        QCOMPARE(groupStatus(), "stopped");
        // With the turn over and no plan text found, the card has to stop promising one.
        QCOMPARE(pending(), "No plan text was found.");
        QCOMPARE(rows.size(), 1); // the group row; the others live in their items models

        // The status is worked out from the session's state and not fixed when the turn ends, so
        // the same calls run again once the session does.
        f.store.setSessionStatus("s1", SessionStatus::Running);
        QCOMPARE(callStatus(), "running");
        QCOMPARE(pending(), "Finalizing plan...");
    }

    void readsFoldIntoOneGroupRow()
    {
        Fixture f;
        f.store.addMessage("s1", message("assistant", Json::array({toolUse("r1", "Read")}), "a1"));
        QCOMPARE(f.kinds(), "message");
        f.store.addMessage("s1", message("user", Json::array({toolResult("r1")}), "u1"));
        f.store.addMessage("s1", message("assistant", Json::array({toolUse("r2", "Read")}), "a2"));
        // The result message added no row, and the second read turned row 0 from a message into a
        // group instead of adding a row.
        QCOMPARE(f.kinds(), "tool_group");
        auto group = [&] {
            return f.model.index(0).data(ConversationModel::GroupRole).value<ToolViews::Group>();
        };
        QCOMPARE(group().calls.size(), 2);

        QSignalSpy changes(&f.model, &QAbstractItemModel::dataChanged);
        f.store.addMessage("s1", message("user", Json::array({toolResult("r2")}), "u2"));
        // A group's calls are shown by the row itself, so here the result is announced by the
        // conversation model and not by an items model.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(f.kinds(), "tool_group");
        // A typed message ends the run; the next read starts a row of its own.
        f.store.addMessage("s1", message("user", SessionRecords::textContent("and?"), "u3"));
        f.store.addMessage("s1", message("assistant", Json::array({toolUse("r3", "Read")}), "a3"));
        QCOMPARE(f.kinds(), "tool_group message message");
    }

    // Open state lives at two levels, by row key in the conversation model and by item key in the
    // items model. Both must survive a change to the row, and both are forgotten when another
    // session is shown.
    void openRowsStayOpenUntilAnotherSessionIsShown()
    {
        Fixture f;
        f.store.addMessage("s1", message("assistant", Json::array({toolUse("t1", "Bash")}), "a1"));
        const QString key = f.model.index(0).data(ConversationModel::KeyRole).toString();
        f.model.setOpen(key, true);
        MessageItemsModel* items = f.items(0);
        // "b0" is the key of the first item, as the check on index 0 below confirms.
        items->setOpen("b0", true);
        f.store.addMessage("s1", message("user", Json::array({toolResult("t1")}), "r1"));
        QCOMPARE(f.model.index(0).data(ConversationModel::OpenRole).toBool(), true);
        QCOMPARE(items->index(0).data(MessageItemsModel::OpenRole).toBool(), true);

        QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
        // Switching sessions replaces the rows with one reset; there is no attempt to match the
        // rows of s1 with those of s2.
        f.show(f.store.getState(), "s2");
        QCOMPARE(resets.size(), 1);
        f.show(f.store.getState(), "s1");
        QCOMPARE(f.model.index(0).data(ConversationModel::OpenRole).toBool(), false);
        // The items model is asked for again, because the pointer taken before the switch need not
        // be valid any more.
        QCOMPARE(f.items(0)->index(0).data(MessageItemsModel::OpenRole).toBool(), false);
    }

    void planBlocksAndErrors_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("result"); // 0 none, 1 ok, 2 error
        QTest::addColumn<QString>("kind");
        QTest::newRow("enter plan mode") << "EnterPlanMode" << 0 << "planMarker";
        QTest::newRow("plan waiting") << "ExitPlanMode" << 0 << "planCard";
        QTest::newRow("plan approved") << "ExitPlanMode" << 1 << "planCard";
        // A plan call whose result is an error loses its card and is shown as an ordinary tool
        // call. With a good result or none it keeps the card.
        QTest::newRow("plan rejected") << "ExitPlanMode" << 2 << "toolCall";
        QTest::newRow("sub-agent") << "Task" << 0 << "subAgent";
        QTest::newRow("sub-agent, current name") << "Agent" << 0 << "subAgent";
    }

    void planBlocksAndErrors()
    {
        QFETCH(QString, tool);
        QFETCH(int, result);
        QFETCH(QString, kind);
        Fixture f;
        f.store.addMessage(
            "s1", message("assistant", Json::array({toolUse("t1", qPrintable(tool))}), "a1"));
        // Zero adds no result message at all, 1 adds a good result and 2 an error.
        if (result)
            f.store.addMessage("s1",
                               message("user", Json::array({toolResult("t1", result == 2)}), "r1"));
        QCOMPARE(itemKinds(f.items(0)), kind);
    }

    void debugEntriesOnlyInDebugMode()
    {
        Fixture f;
        f.store.addMessage("s1", message("user", SessionRecords::textContent("hi"), "u1"));
        // The entry is added while debug mode is off. The store keeps it, so it appears as soon as
        // the mode is turned on, above the message because its time of 1.0 is earlier than 5.
        f.store.addDebugMessage(
            "s1", DebugEntry{DebugEntry::Sent, 1.0, Json{{"type", "system"}, {"subtype", "init"}}});
        QCOMPARE(f.kinds(), "message");
        f.store.setDebugMode(true);
        QCOMPARE(f.kinds(), "debug message");
        QCOMPARE(f.model.index(0).data(ConversationModel::DebugLabelRole).toString(),
                 "system:init");
        QCOMPARE(f.model.index(0).data(ConversationModel::DebugSendRole).toBool(), true);
        // The search text holds a line break and two spaces, so it matches only if the JSON is
        // shown indented with one key to a line.
        QVERIFY(f.model.index(0)
                    .data(ConversationModel::DebugJsonRole)
                    .toString()
                    .contains("\n  \"subtype\": \"init\""));
    }
};

QTEST_MAIN(TestConversationModel)
#include "tst_conversationmodel.moc"
