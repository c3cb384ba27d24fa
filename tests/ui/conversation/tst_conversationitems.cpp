/*
 * Checks how the blocks of one message are cut into items and how a list of messages is cut into
 * display rows. Short code strings are expanded into JSON blocks and messages, handed to the
 * functions under test, and the resulting items or rows are flattened back into one short string
 * that a table row can state in full. Block indices and message uuids both count from 0, so a
 * number in an expected string points back to a position in the input string. The tests of derived
 * maps and typed messages compare plain values instead.
 */
#include "ui/conversation/ConversationItems.h"

#include <QTest>

using namespace ConversationItems;

namespace {

// Blocks in a short hand: R Read, G Grep, L Glob, B Bash, t empty text, w white-space text,
// T text, x an unknown block type.
Json block(QChar code, int n)
{
    // The number is the block's position within its own message, so the first block of every
    // message carries call-0. That is the id the "r" messages of conversation() answer.
    const std::string id = "call-" + std::to_string(n);
    auto call = [&](const char* tool) {
        return Json{{"type", "tool_use"},
                    {"toolUseId", id},
                    {"toolName", tool},
                    {"toolInput", Json::object()}};
    };
    switch (code.unicode()) {
    case 'R':
        return call("Read");
    case 'G':
        return call("Grep");
    case 'L':
        return call("Glob");
    case 'B':
        return call("Bash");
    case 't':
        return Json{{"type", "text"}, {"text", ""}};
    case 'w':
        return Json{{"type", "text"}, {"text", " \n "}};
    case 'T':
        return Json{{"type", "text"}, {"text", "Looking"}};
    default:
        return Json{{"type", "image"}};
    }
}

Json content(const QString& codes)
{
    Json out = Json::array();
    for (int i = 0; i < codes.size(); ++i)
        out.push_back(block(codes[i], i));
    return out;
}

// A single prints its index and a group prints its tool with the indices it covers. A block that
// was passed over is printed nowhere, so "GtG" giving "Grep[0,2]" shows that the empty text at 1
// was dropped.
QString describe(const QList<MessageItem>& items)
{
    QStringList parts;
    for (const MessageItem& item : items) {
        if (item.kind == MessageItem::Single) {
            parts << QString::number(item.index);
        } else {
            QStringList indices;
            for (int i : item.indices)
                indices << QString::number(i);
            parts << item.toolName + "[" + indices.join(',') + "]";
        }
    }
    return parts.join(' ');
}

// Messages in a short hand, one word each: "a:RR" an assistant message with those blocks, "r" a
// user message carrying a result, "u" a typed user message, "s" a system message, "p:R" an
// assistant message of a sub-agent.
MessageList conversation(const QString& words)
{
    MessageList list;
    int n = 0;
    // Skipping empty parts matters: a doubled space would otherwise yield an empty word, which
    // falls to the last branch and becomes a system message.
    for (const QString& word : words.split(' ', Qt::SkipEmptyParts)) {
        Message m;
        // This must read n before the next line raises it. The third word thus gets time 1020 and
        // uuid "2".
        m.timestamp = 1000 + 10 * n;
        m.uuid = QString::number(n++);
        if (word.startsWith("a:") || word.startsWith("p:")) {
            m.role = MessageRole::Assistant;
            m.content = SessionRecords::contentFromJson(content(word.mid(2)));
            if (word.startsWith("p:"))
                m.parentToolUseId = QStringLiteral("task-1");
        } else if (word == "r") {
            // Each "r" answers call-0, so in "a:R r a:R r" both calls and both results share one
            // id.
            m.role = MessageRole::User;
            m.content = SessionRecords::contentFromJson(Json::array({Json{{"type", "tool_result"},
                                                                          {"toolUseId", "call-0"},
                                                                          {"text", "ok"},
                                                                          {"isError", false}}}));
        } else if (word == "u") {
            m.role = MessageRole::User;
            m.content = SessionRecords::textContent("please go on");
        } else {
            m.role = MessageRole::System;
            m.content = SessionRecords::textContent("note");
        }
        // The message is moved from here, which is fine because each pass of the loop starts with
        // a new one.
        list.append(std::make_shared<const Message>(std::move(m)));
    }
    return list;
}

// Prints "m2" for the message with uuid 2, "Readx3@0" for a group of three calls whose row carries
// message 0, and "d995" for a debug entry at time 995. The uuid is dereferenced unchecked, so each
// message needs one; conversation() sets it.
QString describe(const QList<DisplayItem>& items)
{
    QStringList parts;
    for (const DisplayItem& item : items) {
        switch (item.kind) {
        case DisplayItem::MessageRow:
            parts << "m" + *item.message->uuid;
            break;
        case DisplayItem::ToolGroup:
            parts << item.toolName + "x" + QString::number(item.calls.size()) + "@" +
                         *item.message->uuid;
            break;
        case DisplayItem::Debug:
            parts << "d" + QString::number(item.timestamp);
            break;
        }
    }
    return parts.join(' ');
}

} // namespace

// Qt Test calls a slot once for each row that the slot of the same name with _data adds, and the
// columns are fetched by name.
class TestConversationItems : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemsWithinAMessage_data()
    {
        QTest::addColumn<QString>("blocks");
        QTest::addColumn<QString>("items");
        QTest::newRow("text alone") << "T"
                                    << "0";
        // A group needs at least two calls; a lone read keeps its plain index.
        QTest::newRow("one read is a single") << "R"
                                              << "0";
        QTest::newRow("two reads group") << "RR"
                                         << "Read[0,1]";
        QTest::newRow("empty text between same tool") << "GtG"
                                                      << "Grep[0,2]";
        // Text made of white space is passed over here just like empty text, although a typed user
        // message counts it as text.
        QTest::newRow("several empty texts passed over") << "GtwtG"
                                                         << "Grep[0,4]";
        QTest::newRow("other tool between") << "GLG"
                                            << "0 1 2";
        // The run never finds a second Read, so the empty text it had passed over must come back
        // as an item of its own.
        QTest::newRow("empty text before another tool ends the run") << "RtB"
                                                                     << "0 1 2";
        // An empty text is dropped only when the same tool follows it. Here nothing follows, so
        // block 2 stays.
        QTest::newRow("trailing empty text is kept") << "RRt"
                                                     << "Read[0,1] 2";
        QTest::newRow("real text ends the run") << "RTR"
                                                << "0 1 2";
        QTest::newRow("bash never groups") << "BB"
                                           << "0 1";
        QTest::newRow("two runs") << "RRGG"
                                  << "Read[0,1] Grep[2,3]";
        QTest::newRow("unknown block stays single") << "RxR"
                                                    << "0 1 2";
    }

    void itemsWithinAMessage()
    {
        QFETCH(QString, blocks);
        QFETCH(QString, items);
        QCOMPARE(describe(messageItems(SessionRecords::contentFromJson(content(blocks)))), items);
    }

    void displayItemsAcrossMessages_data()
    {
        QTest::addColumn<QString>("messages");
        QTest::addColumn<QString>("items");
        // The results at 1, 3 and 5 give no rows and do not break the run, and the group sits at
        // its first message.
        QTest::newRow("three reads with results") << "a:R r a:R r a:R r"
                                                  << "Readx3@0";
        // Message 1 is a result and gets no row, but the typed message 2 ends the run, which
        // leaves two lone reads shown as plain messages.
        QTest::newRow("typed message splits reads") << "a:R r u a:R"
                                                    << "m0 m2 m3";
        // Text beside the call keeps message 0 out of any run. Its result then does get a row, m1,
        // whereas the result after a sole read in "a:R r a:T" does not.
        QTest::newRow("read with text never groups") << "a:RT r a:R"
                                                     << "m0 m1 m2";
        // Calls are counted, not messages, so a single message is enough for a group.
        QTest::newRow("one message of two greps") << "a:GG"
                                                  << "Grepx2@0";
        QTest::newRow("different tools") << "a:R r a:G"
                                         << "m0 m2";
        QTest::newRow("single read then text") << "a:R r a:T"
                                               << "m0 m2";
        QTest::newRow("system message ends a run") << "a:R s a:R"
                                                   << "m0 m1 m2";
        QTest::newRow("empty text does not stop a sole tool") << "a:Rt a:R"
                                                              << "Readx2@0";
        // A message takes part in a run only if its calls are all of one tool, so the Read at 0
        // cannot join the Read at 1.
        QTest::newRow("mixed read-only tools in one message") << "a:RG a:R"
                                                              << "m0 m1";
        QTest::newRow("run then other work") << "a:R r a:R r a:B"
                                             << "Readx2@0 m4";
    }

    void displayItemsAcrossMessages()
    {
        QFETCH(QString, messages);
        QFETCH(QString, items);
        QCOMPARE(describe(displayItems(conversation(messages), {}, false)), items);
    }

    // At equal times the message goes first: m1 and the entry at 1010 come out as "m1 d1010".
    void debugEntriesJoinInTimeOrder_data()
    {
        QTest::addColumn<bool>("debugMode");
        QTest::addColumn<QString>("items");
        // Messages at 1000, 1010, 1020; entries at 995, 1010 and 1015.
        QTest::newRow("debug mode") << true << "d995 m0 m1 d1010 d1015 m2";
        QTest::newRow("debug mode off") << false << "m0 m1 m2";
    }

    void debugEntriesJoinInTimeOrder()
    {
        QFETCH(bool, debugMode);
        QFETCH(QString, items);
        // The times are given out of order and sorted below, so displayItems receives two lists
        // that are each in time order and has to merge them.
        QList<DebugEntryPtr> debug;
        for (double t : {1010.0, 995.0, 1015.0})
            debug.append(
                std::make_shared<const DebugEntry>(DebugEntry{DebugEntry::Sent, t, Json()}));
        // Entries keep their arrival order among themselves only where times are equal.
        std::sort(debug.begin(), debug.end(),
                  [](const auto& a, const auto& b) { return a->timestamp < b->timestamp; });
        QCOMPARE(describe(displayItems(conversation("u s a:T"), debug, debugMode)), items);
    }

    // Sub-agent messages are kept out of the top level and filed under the id of the call that
    // started them, while results go into one map by call id, whichever level they came from.
    void deriveMapsResultsAndSubAgents()
    {
        MessageList list = conversation("a:B p:R r p:T");
        // A later result for the same call replaces the earlier one.
        Message late;
        late.role = MessageRole::User;
        late.parentToolUseId = QStringLiteral("task-1");
        late.content = SessionRecords::contentFromJson(Json::array({Json{{"type", "tool_result"},
                                                                         {"toolUseId", "call-0"},
                                                                         {"text", "second"},
                                                                         {"isError", true}}}));
        list.append(std::make_shared<const Message>(late));

        const Derived derived = derive(list);
        // The top level holds "a:B" and "r". The two "p:" messages and the late result belong to
        // task-1, which makes three there.
        QCOMPARE(derived.topLevel.size(), 2);
        QCOMPARE(derived.subAgents.value("task-1").size(), 3);
        QCOMPARE(derived.results.size(), 1);
        // The late result came in a sub-agent message and still replaces the top-level one, so the
        // last in list order wins.
        QCOMPARE(derived.results.value("call-0")->text(), "second");
    }

    // A user message counts as typed when it has a text that is not empty and carries no tool
    // result.
    void typedUserMessages_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("typed");
        QTest::newRow("text") << R"([{"type":"text","text":"hi"}])" << true;
        QTest::newRow("empty text") << R"([{"type":"text","text":""}])" << false;
        QTest::newRow("white space counts as text") << R"([{"type":"text","text":" "}])" << true;
        // One result block outweighs the text next to it.
        QTest::newRow("text and result")
            << R"([{"type":"text","text":"hi"},{"type":"tool_result","toolUseId":"a"}])" << false;
        QTest::newRow("result only") << R"([{"type":"tool_result","toolUseId":"a"}])" << false;
    }

    void typedUserMessages()
    {
        QFETCH(QString, json);
        QFETCH(bool, typed);
        Message m;
        m.role = MessageRole::User;
        m.content = SessionRecords::contentFromJson(Json::parse(json.toStdString()));
        QCOMPARE(isTypedUserMessage(m), typed);
    }
};

QTEST_APPLESS_MAIN(TestConversationItems)
#include "tst_conversationitems.moc"
