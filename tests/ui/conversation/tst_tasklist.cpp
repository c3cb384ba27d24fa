/*
 * Checks how a task list is derived from a conversation's tool calls, and which texts and marker
 * counts are then shown for it. The derive rows feed messages written as JSON through
 * TaskList::derive and compare the outcome with tasks written in a compact row form. Both sides
 * are turned into text by the same helper, so a mismatch prints readable lines. The strip and
 * marker tests skip the messages and build their lists straight from compact rows. Everything
 * works on plain values, so the tests share no state and may run in any order.
 */
#include "ui/conversation/TaskList.h"

#include <QTest>

using TaskList::Task;

namespace {

// Messages written as a JSON list of {role, content} objects, with ` for each double quote.
MessageList messages(QString json)
{
    // With backticks the JSON needs no escaped quotes in C++. Each one is replaced, also inside
    // strings, where \\` turns into an escaped quote: `{\\`id\\`:7}` is a string that itself holds
    // JSON.
    json.replace(u'`', u'"');
    MessageList list;
    for (const Json& item : Json::parse(json.toStdString())) {
        // A record that does not parse as a message is left out without a failure, so a slip in a
        // row's JSON shows up as missing tasks.
        if (auto message = SessionRecords::messageFromJson(item))
            list.append(std::make_shared<const Message>(*message));
    }
    return list;
}

// Tasks written compactly: "id|subject|status", with "|activeForm" and "|description" when set.
QList<Task> tasks(const QStringList& rows)
{
    QList<Task> list;
    for (const QString& row : rows) {
        // value() gives an empty string for a field that is not there, so a short row such as
        // "a|A" is accepted and has an empty status.
        const QStringList f = row.split(QLatin1Char('|'));
        // The row's third field is the status, but Task has it as its fifth member; the two
        // optional texts between them are filled in below when they are given.
        Task t{f.value(0), f.value(1), std::nullopt, std::nullopt, f.value(2)};
        if (f.size() > 3 && !f[3].isEmpty())
            t.activeForm = f[3];
        if (f.size() > 4 && !f[4].isEmpty())
            t.description = f[4];
        list.append(t);
    }
    return list;
}

// Texts are compared in place of tasks, so a failure shows the whole list, one task per line. An
// optional text that is unset prints like an empty one.
QString show(const QList<Task>& list)
{
    QStringList out;
    for (const Task& t : list)
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(t.id, t.subject, t.status, t.activeForm.value_or(QString()),
                        t.description.value_or(QString()));
    return out.join(QLatin1Char('\n'));
}

// Each row pairs a conversation, in the backtick form messages() reads, with the tasks expected
// from it, in the form tasks() reads.
void addDeriveRows()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no tasks at all")
        << "[{`role`:`user`,`content`:[{`type`:`text`,`text`:`hi`}]}]" << QStringList();
    // The second call replaces the first list as a whole, so "Old" is gone. To-do entries have no
    // id of their own and are numbered by position from 0.
    QTest::newRow("todo list, the latest wins")
        << "[{`role`:`assistant`,`content`:["
           "{`type`:`tool_use`,`toolUseId`:`t1`,`toolName`:`TodoWrite`,`toolInput`:{`todos`:["
           "{`content`:`Old`,`status`:`pending`}]}}]},"
           "{`role`:`assistant`,`content`:["
           "{`type`:`tool_use`,`toolUseId`:`t2`,`toolName`:`TodoWrite`,`toolInput`:{`todos`:["
           "{`content`:`Read`,`activeForm`:`Reading`,`status`:`completed`},"
           "{`content`:`Write`,`activeForm`:`Writing`,`status`:`in_progress`}]}}]}]"
        << QStringList{"0|Read|completed|Reading|", "1|Write|in_progress|Writing|"};
    QTest::newRow("todos that are not a list are no list")
        << "[{`role`:`assistant`,`content`:["
           "{`type`:`tool_use`,`toolUseId`:`t1`,`toolName`:`TodoWrite`,`toolInput`:{`todos`:["
           "{`content`:`Kept`,`status`:`pending`}]}},"
           "{`type`:`tool_use`,`toolUseId`:`t2`,`toolName`:`TodoWrite`,`toolInput`:{`todos`:`x`}}]}"
           "]"
        << QStringList{"0|Kept|pending||"};
    // Three sources for an id, in order: a JSON field, where the number 7 becomes "7"; the words
    // "ID: abc_1" in plain text; and a counter. The counter goes by the order of creation, so the
    // third task gets 3 although the first two did not use it.
    QTest::newRow("ids from JSON, the id pattern and the counter")
        << "[{`role`:`assistant`,`content`:["
           "{`type`:`tool_use`,`toolUseId`:`c1`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`"
           "One`}},"
           "{`type`:`tool_use`,`toolUseId`:`c2`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`"
           "Two`}},"
           "{`type`:`tool_use`,`toolUseId`:`c3`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`"
           "Three`}}]},"
           "{`role`:`user`,`content`:["
           "{`type`:`tool_result`,`toolUseId`:`c1`,`text`:`{\\`id\\`:7}`},"
           "{`type`:`tool_result`,`toolUseId`:`c2`,`text`:`Created the task. ID: abc_1`},"
           "{`type`:`tool_result`,`toolUseId`:`c3`,`text`:``}]}]"
        << QStringList{"7|One|pending||", "abc_1|Two|pending||", "3|Three|pending||"};
    // A null id counts as missing, so the first result gives "t-9" through taskId. The second
    // result for the same call then gives "t9", and one task is left, not two.
    QTest::newRow("taskId in JSON, a later result replaces an earlier one")
        << "[{`role`:`assistant`,`content`:["
           "{`type`:`tool_use`,`toolUseId`:`c1`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`A`}"
           "}]},"
           "{`role`:`user`,`content`:[{`type`:`tool_result`,`toolUseId`:`c1`,`text`:`{\\`id\\`:"
           "null,\\`taskId\\`:\\`t-9\\`}`}]},"
           "{`role`:`user`,`content`:[{`type`:`tool_result`,`toolUseId`:`c1`,`text`:`{\\`taskId\\`:"
           "\\`t9\\`}`}]}]"
        << QStringList{"t9|A|pending||"};
    // In "valid: no" and "paid: 5" the letters id end a longer word and do not count, while "Id =
    // " with a quoted x9 does. The text "[1,2]" is valid JSON but has no id field. The last two
    // tasks thus fall back to the counter, as 2 and 3.
    QTest::newRow("the pattern wants a word start and takes any case and separators")
        << "[{`role`:`assistant`,`content`:["
           "{`type`:`tool_use`,`toolUseId`:`c1`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`A`}"
           "},"
           "{`type`:`tool_use`,`toolUseId`:`c2`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`B`}"
           "},"
           "{`type`:`tool_use`,`toolUseId`:`c3`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`C`}"
           "}]},"
           "{`role`:`user`,`content`:["
           "{`type`:`tool_result`,`toolUseId`:`c1`,`text`:`valid: no, but Id = \\`x9\\` is`},"
           "{`type`:`tool_result`,`toolUseId`:`c2`,`text`:`[1,2]`},"
           "{`type`:`tool_result`,`toolUseId`:`c3`,`text`:`paid: 5`}]}]"
        << QStringList{"x9|A|pending||", "2|B|pending||", "3|C|pending||"};
    QTest::newRow("untitled, optional fields only when not empty")
        << "[{`role`:`assistant`,`content`:["
           "{`type`:`tool_use`,`toolUseId`:`c1`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:``,`"
           "description`:``,`activeForm`:`Doing`}},"
           "{`type`:`tool_use`,`toolUseId`:`c2`,`toolName`:`TaskCreate`,`toolInput`:{`description`:"
           "`Why`}}]}]"
        << QStringList{"1|Untitled task|pending|Doing|", "2|Untitled task|pending||Why"};
    // The number 2 finds the task "2". Its status `done` is not a known one, so it stays pending,
    // while the new subject in the same call is still taken. The update for 99 and the one without
    // a taskId change nothing.
    QTest::newRow("updates: status, texts, unknown status and unknown id")
        << "[{`role`:`assistant`,`content`:["
           "{`type`:`tool_use`,`toolUseId`:`c1`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`A`}"
           "},"
           "{`type`:`tool_use`,`toolUseId`:`c2`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`B`}"
           "},"
           "{`type`:`tool_use`,`toolUseId`:`u1`,`toolName`:`TaskUpdate`,`toolInput`:{`taskId`:`1`,`"
           "status`:`in_progress`,`activeForm`:`Doing A`}},"
           "{`type`:`tool_use`,`toolUseId`:`u2`,`toolName`:`TaskUpdate`,`toolInput`:{`taskId`:2,`"
           "status`:`done`,`subject`:`B2`,`description`:``}},"
           "{`type`:`tool_use`,`toolUseId`:`u3`,`toolName`:`TaskUpdate`,`toolInput`:{`taskId`:`99`,"
           "`status`:`completed`}},"
           "{`type`:`tool_use`,`toolUseId`:`u4`,`toolName`:`TaskUpdate`,`toolInput`:{`status`:`"
           "completed`}}]}]"
        << QStringList{"1|A|in_progress|Doing A|", "2|B2|pending||"};
    // The counter gives 1 and 2, and task 1 is then deleted. The third task is given the id 1 by
    // its result, but the old place went with the deletion, so it stands after B.
    QTest::newRow("deleted removes; a new task under that id goes last")
        << "[{`role`:`assistant`,`content`:["
           "{`type`:`tool_use`,`toolUseId`:`c1`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`A`}"
           "},"
           "{`type`:`tool_use`,`toolUseId`:`c2`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`B`}"
           "},"
           "{`type`:`tool_use`,`toolUseId`:`u1`,`toolName`:`TaskUpdate`,`toolInput`:{`taskId`:`1`,`"
           "status`:`deleted`}},"
           "{`type`:`tool_use`,`toolUseId`:`c3`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`A "
           "again`}}]},"
           "{`role`:`user`,`content`:[{`type`:`tool_result`,`toolUseId`:`c3`,`text`:`{\\`id\\`:\\`"
           "1\\`}`}]}]"
        << QStringList{"2|B|pending||", "1|A again|pending||"};
    // The counterpart of the row above: task 1 still exists when the third result names it, so A2
    // overwrites A and stays in front of B.
    QTest::newRow("a task stored again keeps its place")
        << "[{`role`:`assistant`,`content`:["
           "{`type`:`tool_use`,`toolUseId`:`c1`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`A`}"
           "},"
           "{`type`:`tool_use`,`toolUseId`:`c2`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`B`}"
           "},"
           "{`type`:`tool_use`,`toolUseId`:`c3`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`A2`"
           "}}]},"
           "{`role`:`user`,`content`:[{`type`:`tool_result`,`toolUseId`:`c3`,`text`:`id: 1`}]}]"
        << QStringList{"1|A2|pending||", "2|B|pending||"};
    // The kinds are not mixed: one created task is enough to hide the to-do list, and to-do
    // entries do not push up its number.
    QTest::newRow("created tasks beat a to-do list")
        << "[{`role`:`assistant`,`content`:["
           "{`type`:`tool_use`,`toolUseId`:`t1`,`toolName`:`TodoWrite`,`toolInput`:{`todos`:["
           "{`content`:`Todo`,`status`:`pending`}]}},"
           "{`type`:`tool_use`,`toolUseId`:`c1`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`"
           "Made`}}]}]"
        << QStringList{"1|Made|pending||"};
    QTest::newRow("all created tasks deleted: the to-do list shows again")
        << "[{`role`:`assistant`,`content`:["
           "{`type`:`tool_use`,`toolUseId`:`t1`,`toolName`:`TodoWrite`,`toolInput`:{`todos`:["
           "{`content`:`Todo`,`status`:`pending`}]}},"
           "{`type`:`tool_use`,`toolUseId`:`c1`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`"
           "Made`}},"
           "{`type`:`tool_use`,`toolUseId`:`u1`,`toolName`:`TaskUpdate`,`toolInput`:{`taskId`:`1`,`"
           "status`:`deleted`}}]}]"
        << QStringList{"0|Todo|pending||"};
    // The message has a parentToolUseId, which marks it as a sub-agent's, and its task is listed
    // like one from the main conversation.
    QTest::newRow("sub-agent messages count")
        << "[{`role`:`assistant`,`parentToolUseId`:`task1`,`content`:["
           "{`type`:`tool_use`,`toolUseId`:`c1`,`toolName`:`TaskCreate`,`toolInput`:{`subject`:`"
           "Nested`}}]}]"
        << QStringList{"1|Nested|pending||"};
}

} // namespace

// Each pair of slots is a table and the test run once per row of it: deriving the tasks, the
// strip's texts, and its markers.
class TestTaskList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void derive_data() { addDeriveRows(); }

    void derive()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, expected);
        // The expected rows go through tasks() and show() as well, so "7|One|pending||" and a row
        // without the trailing bars compare equal.
        QCOMPARE(show(TaskList::derive(messages(json))), show(tasks(expected)));
    }

    void strip_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("accent");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("title");

        // B is the second task and the first one in progress, hence "Step 2"; C is in progress too
        // but comes later. The count is of completed tasks, 1 of 3, and not the step's number.
        QTest::newRow("first in progress, its active form")
            << QStringList{"a|A|completed", "b|B|in_progress|Building B", "c|C|in_progress|C-ing"}
            << "Step 2: Building B" << false << "1/3"
            << "Tasks (1/3)";
        QTest::newRow("in progress without an active form uses the subject")
            << QStringList{"a|A|in_progress"} << "Step 1: A" << false << "0/1"
            << "Tasks (0/1)";
        // The one row that expects the accent, which goes with every task being completed.
        QTest::newRow("all completed") << QStringList{"a|A|completed", "b|B|completed"}
                                       << "All 2 tasks completed" << true << "2/2"
                                       << "Tasks (2/2)";
        // A status that is not known still counts towards the total but not as completed: 1 of 3.
        QTest::newRow("some done, none running")
            << QStringList{"a|A|completed", "b|B|pending", "c|C|whatever"} << "1/3 tasks" << false
            << "1/3"
            << "Tasks (1/3)";
        // Putting in the number and the subject with chained arg() calls would treat the subject's
        // own %1 and %2 as markers and garble it.
        QTest::newRow("a subject with a percent sign stays whole")
            << QStringList{"a|Fix %1 and %2|in_progress"} << "Step 1: Fix %1 and %2" << false
            << "0/1"
            << "Tasks (0/1)";
    }

    void strip()
    {
        QFETCH(QStringList, rows);
        const QList<Task> list = tasks(rows);
        QTEST(TaskList::statusText(list), "status");
        // The accent column holds what allCompleted() should return.
        QTEST(TaskList::allCompleted(list), "accent");
        QTEST(TaskList::countText(list), "count");
        QTEST(TaskList::dialogTitle(list), "title");
    }

    void markers_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("markers");
        QTest::addColumn<QString>("overflow");
        QTest::newRow("one") << 1 << 1 << "";
        // Twenty is the largest number that is drawn in full, with no overflow text.
        QTest::newRow("twenty fit") << 20 << 20 << "";
        // Markers stop at 20, and the rest is given as a number: 25 - 20 = 5, so "+5".
        QTest::newRow("twenty-five") << 25 << 20 << "+5";
    }

    void markers()
    {
        QFETCH(int, count);
        QStringList rows;
        for (int i = 0; i < count; ++i)
            rows << QStringLiteral("%1|T|pending").arg(i);
        const QList<Task> list = tasks(rows);
        QTEST(TaskList::markerCount(list), "markers");
        QTEST(TaskList::overflowText(list), "overflow");
    }
};

// The functions under test need neither an event loop nor an application object, so none is
// created.
QTEST_APPLESS_MAIN(TestTaskList)
#include "tst_tasklist.moc"
