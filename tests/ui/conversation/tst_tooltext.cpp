/*
 * Checks the wording and colours shown for tool calls: short summaries and full sentences made
 * from a call's input, titles for grouped calls, elapsed times, and the header, progress and
 * result preview of sub-agent cards. Most tests are tables that pass a tool name and its input as
 * JSON text to one function and compare the string it returns. The card tests go through a helper
 * that turns a JSON result into a content block, or passes none for a call still running. Expected
 * colours are computed from the theme and not written out. No test changes shared state, so their
 * order does not matter.
 */
#include "ui/common/Theme.h"
#include "ui/conversation/ToolText.h"

#include <QTest>

using namespace ToolText;

namespace {

Json json(const char* text)
{
    return Json::parse(text);
}

// One character, not three full stops, so a text cut at 100 comes out 101 characters long.
const QString ellipsis = QString(QChar(0x2026));

// The default time of 0 means that the message has no time, which the elapsed-time tests rely on.
MessagePtr message(const char* role, const char* content, qint64 timestamp = 0)
{
    auto m = std::make_shared<Message>();
    m->role = MessageRoles::parse(QString::fromLatin1(role)).value_or(MessageRole::User);
    m->content = SessionRecords::contentFromJson(Json::parse(content));
    m->timestamp = timestamp;
    return m;
}

// A card for a result given as its JSON; null for none.
ToolText::Card cardWith(const Json& input, const Json& result, const MessageList& children,
                        const std::optional<QString>& colour)
{
    // No result block means that the call is still running; the card then counts as unfinished.
    if (result.is_null())
        return ToolText::card(input, nullptr, children, colour);
    // The card function takes a pointer to the block, which has to stay alive for the length of
    // the call, so it is held in a local.
    const ContentBlock block = SessionRecords::contentFromJson(Json::array({result})).value(0);
    return ToolText::card(input, &block, children, colour);
}

// Builds an expected colour from the theme's own hue, so a change of palette does not break the
// tests; a wrong choice of hue or opacity does.
QColor hue(const char* name, qreal alpha = 1)
{
    return Theme::withAlpha(Theme::hue(QString::fromLatin1(name)), alpha);
}

} // namespace

class TestToolText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A name splits into server and tool at the first double underscore after the "mcp__" prefix.
    // Rows with false in the second column expect no result at all, and their last two columns are
    // not looked at.
    void mcpNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("mcp");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("tool");
        QTest::newRow("ide diagnostics") << "mcp__ide__getDiagnostics" << true << "ide"
                                         << "getDiagnostics";
        // Just the first separator after the prefix splits, so "files__read__raw" gives "files"
        // and "read__raw".
        QTest::newRow("tool part keeps further separators")
            << "mcp__files__read__raw" << true << "files"
            << "read__raw";
        // What follows the prefix is "__tool", so the separator is found at once and the server is
        // empty; that is still a valid MCP name.
        QTest::newRow("empty server") << "mcp____tool" << true << ""
                                      << "tool";
        // With nothing to divide server from tool, the name is treated as an ordinary one.
        QTest::newRow("prefix without a further separator") << "mcp__loner" << false << ""
                                                            << "";
        QTest::newRow("ordinary") << "Read" << false << ""
                                  << "";
        // The prefix counts at the very start of the name and nowhere else.
        QTest::newRow("prefix later in the name") << "x_mcp__a__b" << false << ""
                                                  << "";
    }

    void mcpNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, mcp);
        QFETCH(QString, server);
        QFETCH(QString, tool);
        const auto parsed = parseMcpName(name);
        QCOMPARE(bool(parsed), mcp);
        // The parts can be read just when the name was recognised; reading an empty optional would
        // be undefined.
        if (parsed) {
            QCOMPARE(parsed->server, server);
            QCOMPARE(parsed->tool, tool);
        }
    }

    // The length counts UTF-16 units and leaves out the ellipsis. In the emoji row the character
    // fills units 2 and 3, so a cut at 3 would split it; the cut moves back to 2 and gives "ab"
    // with the ellipsis.
    void cutting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short stays") << "abc" << 5 << "abc";
        // The limit itself still fits, and the ellipsis appears from one character more.
        QTest::newRow("exactly the length") << "abcde" << 5 << "abcde";
        QTest::newRow("one over") << "abcdef" << 5 << "abcde" + ellipsis;
        QTest::newRow("line feeds become spaces first") << "a\nb\nc" << 5 << "a b c";
        // The line feed becomes a space before anything is cut: "ab cdef" at 4 is "ab c". It is
        // replaced one for one, so the length does not change.
        QTest::newRow("line feeds then cut") << "ab\ncdef" << 4 << "ab c" + ellipsis;
        QTest::newRow("empty") << "" << 3 << "";
        // Cutting through a surrogate pair would leave half a character behind.
        QTest::newRow("emoji at the edge")
            << QString::fromUtf8("ab\U0001F600cd") << 3 << "ab" + ellipsis;
    }

    void cutting()
    {
        QFETCH(QString, text);
        QFETCH(int, length);
        QFETCH(QString, expected);
        QCOMPARE(cut(text, length), expected);
    }

    // A summary is one field of the input, chosen by the tool, put on one line and cut. Commands
    // are cut at 100 characters, while patterns and the fields of unknown tools are cut at 80.
    void inputSummaries_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("summary");
        const QString a100 = QString(100, 'a');
        // The description comes first in the input and is passed over; the sentence made by
        // actionDescription() is what uses it.
        QTest::newRow("bash command") << "Bash"
                                      << R"({"description":"x","command":"ls -la"})"
                                      << "ls -la";
        // The input is 100 times a followed by b, 101 characters, so exactly the b is lost.
        QTest::newRow("bash cut at 100")
            << "Bash" << QStringLiteral(R"({"command":"%1b"})").arg(a100) << a100 + ellipsis;
        QTest::newRow("multi-line command on one line") << "Bash"
                                                        << R"({"command":"cd x\nmake"})"
                                                        << "cd x make";
        QTest::newRow("read path") << "Read"
                                   << R"({"file_path":"/a/b.txt","offset":3})"
                                   << "/a/b.txt";
        QTest::newRow("edit path") << "Edit"
                                   << R"({"file_path":"/e.cpp"})"
                                   << "/e.cpp";
        QTest::newRow("write path") << "Write"
                                    << R"({"content":"x","file_path":"/w"})"
                                    << "/w";
        // There is no file_path here, so the path is taken from the notebook's own field.
        QTest::newRow("notebook falls back to notebook_path") << "NotebookEdit"
                                                              << R"({"notebook_path":"/n.ipynb"})"
                                                              << "/n.ipynb";
        QTest::newRow("glob") << "Glob"
                              << R"({"pattern":"**/*.h"})"
                              << "**/*.h";
        // 81 characters against a limit of 80, to catch the limit for commands being used here.
        QTest::newRow("grep cut at 80")
            << "Grep" << QStringLiteral(R"({"pattern":"%1"})").arg(QString(81, 'g'))
            << QString(80, 'g') + ellipsis;
        QTest::newRow("fetch url") << "WebFetch"
                                   << R"({"url":"https://x.org"})"
                                   << "https://x.org";
        QTest::newRow("search query") << "WebSearch"
                                      << R"({"query":"qt"})"
                                      << "qt";
        QTest::newRow("task description") << "Task"
                                          << R"({"prompt":"p","description":"Find it"})"
                                          << "Find it";
        // The description is preferred, as the row above shows, and the prompt is used when there
        // is none.
        QTest::newRow("task falls back to prompt") << "Task"
                                                   << R"({"prompt":"Do the thing"})"
                                                   << "Do the thing";
        QTest::newRow("agent like task") << "Agent"
                                         << R"({"prompt":"p","description":"d"})"
                                         << "d";
        // `path` is not the field that Read uses. A known tool does not go looking for another
        // string, so the summary is empty.
        QTest::newRow("missing field") << "Read"
                                       << R"({"path":"/x"})"
                                       << "";
        // For a known tool's field a value that is not a string is written out; the search through
        // an unknown tool's fields, below, passes over such values.
        QTest::newRow("number as text") << "Bash"
                                        << R"({"command":42})"
                                        << "42";
        // First means first in the input as written: n is a number and is skipped, uri comes next.
        // Sorting the fields by name would give "later", from b.
        QTest::newRow("other: first string field") << "mcp__ide__getDiagnostics"
                                                   << R"({"n":1,"uri":"file:///a","b":"later"})"
                                                   << "file:///a";
        // The list holds a string, but the search does not look inside values.
        QTest::newRow("other: none is a string") << "Custom"
                                                 << R"({"n":1,"list":["a"]})"
                                                 << "";
        QTest::newRow("other: cut at 80")
            << "Custom" << QStringLiteral(R"({"q":"%1"})").arg(a100) << QString(80, 'a') + ellipsis;
        // An input of null must give an empty text and not an error, as must one without fields.
        QTest::newRow("no input") << "Bash"
                                  << "null"
                                  << "";
        QTest::newRow("empty input") << "Custom"
                                     << "{}"
                                     << "";
    }

    void inputSummaries()
    {
        QFETCH(QString, tool);
        QFETCH(QString, input);
        QFETCH(QString, summary);
        QCOMPARE(inputSummary(tool, Json::parse(input.toStdString())), summary);
    }

    // Here the result is a full sentence. Each tool has its own wording and a plain form for when
    // its fields are missing, and an empty or null field counts as missing.
    void actionDescriptions_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("description");

        // Bash
        QTest::newRow("bash description") << "Bash"
                                          << R"({"command":"ls","description":"List files"})"
                                          << "List files";
        QTest::newRow("bash command") << "Bash"
                                      << R"({"command":"ls"})"
                                      << "Run command: ls";
        // An empty description must not leave the user with an empty sentence, so the command is
        // used.
        QTest::newRow("bash empty description falls through")
            << "Bash"
            << R"({"command":"ls","description":""})"
            << "Run command: ls";
        QTest::newRow("bash nothing") << "Bash"
                                      << "{}"
                                      << "Run command";
        QTest::newRow("bash no input") << "Bash"
                                       << "null"
                                       << "Run command";

        // Read
        QTest::newRow("read plain") << "Read"
                                    << R"({"file_path":"/a.txt"})"
                                    << "Read file /a.txt";
        QTest::newRow("read no path") << "Read"
                                      << R"({"offset":3})"
                                      << "Read file";
        // The offset is the number of lines skipped, and the text counts lines from 1: 10 + 1 = 11
        // is the first, and 10 + 5 = 15 the last.
        QTest::newRow("read offset and limit") << "Read"
                                               << R"({"file_path":"a","offset":10,"limit":5})"
                                               << "Read file a (lines 11-15)";
        QTest::newRow("read offset alone") << "Read"
                                           << R"({"file_path":"a","offset":10})"
                                           << "Read file a (lines 11-end)";
        // An offset of 0 skips nothing but was given, so the range is still spelt out; without
        // offset and limit no range appears.
        QTest::newRow("read offset zero alone") << "Read"
                                                << R"({"file_path":"a","offset":0})"
                                                << "Read file a (lines 1-end)";
        QTest::newRow("read limit alone") << "Read"
                                          << R"({"file_path":"a","limit":20})"
                                          << "Read file a (lines 1-20)";
        // A limit of 0 is taken as no limit, so the range runs to the end and not to a last line
        // of 0.
        QTest::newRow("read limit zero") << "Read"
                                         << R"({"file_path":"a","limit":0})"
                                         << "Read file a (lines 1-end)";
        QTest::newRow("read null offset") << "Read"
                                          << R"({"file_path":"a","offset":null,"limit":2})"
                                          << "Read file a (lines 1-2)";
        // Pages replace the line range even though an offset is present.
        QTest::newRow("read pages win") << "Read"
                                        << R"({"file_path":"a","offset":10,"pages":"1-3"})"
                                        << "Read file a (pages 1-3)";
        // Paths are cut at 60 here, while the words in front do not count towards the limit.
        QTest::newRow("read path cut at 60")
            << "Read" << QStringLiteral(R"({"file_path":"%1"})").arg(QString(61, 'p'))
            << "Read file " + QString(60, 'p') + ellipsis;

        // Grep
        QTest::newRow("grep none") << "Grep"
                                   << R"({"path":"src"})"
                                   << "Search files";
        QTest::newRow("grep pattern") << "Grep"
                                      << R"({"pattern":"TODO"})"
                                      << "Search for 'TODO'";
        // The parts have a fixed order: pattern, folder, file filter, case. With both a glob and a
        // type given, just the glob is named.
        QTest::newRow("grep everything")
            << "Grep"
            << R"({"pattern":"x","path":"src","glob":"*.cpp","type":"cpp","-i":true})"
            << "Search for 'x' in src (*.cpp files) (case-insensitive)";
        // The type has its turn when no glob is given, and is put in without a star or dot.
        QTest::newRow("grep type without glob") << "Grep"
                                                << R"({"pattern":"x","type":"py"})"
                                                << "Search for 'x' (py files)";
        // The flag's value matters and not merely its presence.
        QTest::newRow("grep -i false") << "Grep"
                                       << R"({"pattern":"x","-i":false})"
                                       << "Search for 'x'";

        // Glob
        QTest::newRow("glob none") << "Glob"
                                   << "{}"
                                   << "Find files";
        QTest::newRow("glob pattern in path") << "Glob"
                                              << R"({"pattern":"*.h","path":"/inc"})"
                                              << "Find files matching '*.h' in /inc";

        // Web
        QTest::newRow("fetch") << "WebFetch"
                               << R"({"url":"https://a.b"})"
                               << "Fetch https://a.b";
        QTest::newRow("fetch none") << "WebFetch"
                                    << "{}"
                                    << "Fetch URL";
        QTest::newRow("search") << "WebSearch"
                                << R"({"query":"qt 6"})"
                                << "Search for 'qt 6'";
        QTest::newRow("search none") << "WebSearch"
                                     << "{}"
                                     << "Web search";

        // Skill
        QTest::newRow("skill none") << "Skill"
                                    << "{}"
                                    << "Run skill";
        QTest::newRow("skill") << "Skill"
                               << R"({"skill":"pdf"})"
                               << "Run skill: pdf";
        QTest::newRow("skill args") << "Skill"
                                    << R"({"skill":"pdf","args":"a.pdf"})"
                                    << "Run skill: pdf a.pdf";

        // Task and Agent
        QTest::newRow("task type and description")
            << "Task"
            << R"({"description":"Find uses","subagent_type":"Explore"})"
            << "Explore: Find uses";
        // Agent and Task are two names for the same wording, so each form is checked under both.
        QTest::newRow("agent type and description")
            << "Agent"
            << R"({"description":"Find uses","subagent_type":"Explore"})"
            << "Explore: Find uses";
        QTest::newRow("task description only") << "Task"
                                               << R"({"description":"Find uses"})"
                                               << "Find uses";
        QTest::newRow("task nothing") << "Task"
                                      << R"({"prompt":"long"})"
                                      << "Run task";
        QTest::newRow("task description cut at 100")
            << "Task" << QStringLiteral(R"({"description":"%1"})").arg(QString(101, 'd'))
            << QString(100, 'd') + ellipsis;

        // Lists and counts
        QTest::newRow("todos one") << "TodoWrite"
                                   << R"({"todos":[{"content":"a"}]})"
                                   << "Update task list (1 item)";
        // The entries are counted and not looked into, so plain numbers serve as well as real
        // to-dos.
        QTest::newRow("todos three") << "TodoWrite"
                                     << R"({"todos":[1,2,3]})"
                                     << "Update task list (3 items)";
        // Something that is not a list counts as 0 entries, and 0 takes the plural.
        QTest::newRow("todos not a list") << "TodoWrite"
                                          << R"({"todos":"x"})"
                                          << "Update task list (0 items)";
        QTest::newRow("one question") << "AskUserQuestion"
                                      << R"({"questions":[{}]})"
                                      << "Ask you a question";
        QTest::newRow("two questions") << "AskUserQuestion"
                                       << R"({"questions":[{},{}]})"
                                       << "Ask you 2 questions";
        // A missing list is counted as 0, like a wrong one, and goes through the same plural
        // wording.
        QTest::newRow("no questions list") << "AskUserQuestion"
                                           << "{}"
                                           << "Ask you 0 questions";

        // Notebook
        QTest::newRow("notebook none") << "NotebookEdit"
                                       << "{}"
                                       << "Edit notebook";
        // For an insertion the mode is named and the cell id left out, although one is given.
        QTest::newRow("notebook insert")
            << "NotebookEdit"
            << R"({"notebook_path":"n.ipynb","edit_mode":"insert","cell_id":"c"})"
            << "Edit notebook n.ipynb (insert cell)";
        QTest::newRow("notebook delete") << "NotebookEdit"
                                         << R"({"notebook_path":"n.ipynb","edit_mode":"delete"})"
                                         << "Edit notebook n.ipynb (delete cell)";
        // Replacing is the usual case and is not named; the cell's id is shown in its place.
        QTest::newRow("notebook cell")
            << "NotebookEdit"
            << R"({"notebook_path":"n.ipynb","edit_mode":"replace","cell_id":"c7"})"
            << "Edit notebook n.ipynb (cell c7)";

        // Tasks and plans
        QTest::newRow("task output") << "TaskOutput"
                                     << R"({"task_id":"b1"})"
                                     << "Get output from task b1";
        QTest::newRow("task output none") << "TaskOutput"
                                          << "{}"
                                          << "Get task output";
        QTest::newRow("task stop") << "TaskStop"
                                   << R"({"task_id":"b1"})"
                                   << "Stop task b1";
        QTest::newRow("task stop none") << "TaskStop"
                                        << "{}"
                                        << "Stop task";
        QTest::newRow("enter plan") << "EnterPlanMode"
                                    << "{}"
                                    << "Enter planning mode";
        // The plan's text is not repeated in the sentence.
        QTest::newRow("exit plan") << "ExitPlanMode"
                                   << R"({"plan":"x"})"
                                   << "Submit plan for approval";

        // MCP and the rest
        QTest::newRow("mcp first value") << "mcp__ide__getDiagnostics"
                                         << R"({"skip":null,"empty":"","uri":"file:///a"})"
                                         << "getDiagnostics: file:///a";
        // Without a value the colon goes too, leaving the bare tool name. The server's name is not
        // part of the sentence in either form.
        QTest::newRow("mcp no value") << "mcp__ide__getDiagnostics"
                                      << "{}"
                                      << "getDiagnostics";
        // The number 0 is a value, unlike null and the empty string, so a check for truth would be
        // wrong here.
        QTest::newRow("mcp number value") << "mcp__db__query"
                                          << R"({"limit":0})"
                                          << "query: 0";
        // At most two fields are shown, in the order of the input and not of the alphabet, so mid
        // is dropped. True reads as "yes".
        QTest::newRow("other: first two fields in order") << "Custom"
                                                          << R"({"zeta":"z","alpha":true,"mid":3})"
                                                          << "zeta: z, alpha: yes";
        // False is a value and reads as "no", while null and the empty string are skipped and do
        // not use up one of the two places.
        QTest::newRow("other: skips fields without a value") << "Custom"
                                                             << R"({"a":null,"b":"","c":false})"
                                                             << "c: no";
        QTest::newRow("other: nothing") << "Custom"
                                        << R"({"a":null})"
                                        << "";
        // An empty list is shown as [] and not skipped, and three entries are still listed in
        // full.
        QTest::newRow("other: lists") << "Custom"
                                      << R"({"none":[],"few":["x","y","z"]})"
                                      << "none: [], few: x, y, z";
        // A longer list shows its first two entries and counts the others: 5 - 2 = 3.
        QTest::newRow("other: long list") << "Custom"
                                          << R"({"many":[1,2,3,4,5]})"
                                          << "many: 1, 2 and 3 more";
        // Nested fields keep their order as well: b stays in front of a.
        QTest::newRow("other: object as compact JSON") << "Custom"
                                                       << R"({"o":{"b":1,"a":[true]}})"
                                                       << R"(o: {"b":1,"a":[true]})";
        // The limit of 40 is for the value alone; the field's name and the colon come on top.
        QTest::newRow("other: value cut at 40")
            << "Custom" << QStringLiteral(R"({"k":"%1"})").arg(QString(41, 'v'))
            << "k: " + QString(40, 'v') + ellipsis;
        // A float without a fraction is written like an integer, with no ".0".
        QTest::newRow("other: whole number from a float") << "Custom"
                                                          << R"({"n":3.0})"
                                                          << "n: 3";
    }

    void actionDescriptions()
    {
        QFETCH(QString, tool);
        QFETCH(QString, input);
        QFETCH(QString, description);
        // Both entry points are checked with each row, so the one for parsed input and the one for
        // JSON text cannot drift apart.
        QCOMPARE(actionDescription(tool, Json::parse(input.toStdString())), description);
        // The views get the same sentence from the input's JSON text.
        QCOMPARE(ToolTextView::actionDescription(tool, input), description);
    }

    void actionDescriptionFromBrokenJsonText()
    {
        // Text that does not parse is treated like a missing input, so the tool's plain form is
        // used. An unknown tool has no such form and gives an empty text. In neither case may the
        // parser's error reach the view.
        QCOMPARE(ToolTextView::actionDescription("Bash", "{not json"), "Run command");
        QCOMPARE(ToolTextView::actionDescription("Custom", ""), "");
    }

    // The noun depends on the tool, and tools without one of their own get their name and "calls".
    // Each count is 2 or more, as a group of one is not covered here.
    void groupTitles_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::newRow("read") << "Read" << 3 << "Read 3 files";
        QTest::newRow("glob") << "Glob" << 2 << "Glob 2 patterns";
        QTest::newRow("grep") << "Grep" << 2 << "Grep 2 searches";
        QTest::newRow("fetch") << "WebFetch" << 4 << "Fetch 4 URLs";
        // The number comes first here, unlike in the other titles.
        QTest::newRow("search") << "WebSearch" << 5 << "5 web searches";
        QTest::newRow("other") << "Bash" << 2 << "Bash 2 calls";
    }

    void groupTitles()
    {
        QFETCH(QString, tool);
        QFETCH(int, count);
        QFETCH(QString, title);
        QCOMPARE(groupTitle(tool, count), title);
    }

    // The opened view lists every field, so null is shown here, whereas actionDescription() leaves
    // it out.
    void openInputLines_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("lines");
        // Strings go in without quotes and everything else as compact JSON, with the order kept at
        // both levels.
        QTest::newRow("field order kept, non-strings as compact JSON")
            << R"({"zeta":"z","alpha":{"b":2,"a":1},"n":null,"t":true,"x":1.5})"
            << QStringList{"zeta: z", R"(alpha: {"b":2,"a":1})", "n: null", "t: true", "x: 1.5"};
        // The limit of 300 is for the value and leaves out the field's name, so 301 characters
        // lose one.
        QTest::newRow("long value cut at 300")
            << QStringLiteral(R"({"content":"%1"})").arg(QString(301, 'c'))
            << QStringList{"content: " + QString(300, 'c') + ellipsis};
        QTest::newRow("no fields") << "{}" << QStringList();
        // An input that is not an object has no fields to list and gives no lines, like an empty
        // one.
        QTest::newRow("not an object") << "null" << QStringList();
    }

    void openInputLines()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, lines);
        QCOMPARE(inputLines(Json::parse(input.toStdString())), lines);
    }

    // There are three forms: milliseconds below one second, seconds with one decimal below a
    // minute, and minutes with whole seconds from there on.
    void elapsedTimes_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0ms";
        QTest::newRow("999 ms") << qint64(999) << "999ms";
        QTest::newRow("one second") << qint64(1000) << "1.0s";
        QTest::newRow("12.34 s") << qint64(12340) << "12.3s";
        // A half goes up: 12350 ms is 12.35 s and gives 12.4s. The double nearest to 12.35 lies
        // just below it, so plainly formatting that number with one decimal would print 12.3.
        QTest::newRow("12.35 s rounds up") << qint64(12350) << "12.4s";
        // The last tenth before the form changes; at 60000 ms the minutes take over.
        QTest::newRow("just under a minute") << qint64(59940) << "59.9s";
        QTest::newRow("a minute") << qint64(60000) << "1m 0s";
        // 125.4 s is two minutes and 5.4 s, and the tenth is dropped in this form.
        QTest::newRow("125.4 s") << qint64(125400) << "2m 5s";
        // 119.5 s is rounded to 120 s before it is split into minutes, which gives "2m 0s".
        // Rounding the seconds after the split would give "1m 60s".
        QTest::newRow("rounded to whole seconds") << qint64(119500) << "2m 0s";
        // There is no form with hours; the minutes go on past 59.
        QTest::newRow("an hour") << qint64(3600000) << "60m 0s";
    }

    void elapsedTimes()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(elapsedText(ms), text);
    }

    void schemes()
    {
        // The three colours are the badge's background, the border and the text. The background
        // comes from the 500 shade at 15%, the border from the 400 shade at 30%, and the text from
        // the same shade in full.
        const Scheme explore{hue("blue-500", 0.15), hue("blue-400", 0.3), hue("blue-400")};
        QCOMPARE(builtInScheme("Explore"), explore);
        QCOMPARE(builtInScheme("Bash")->text, hue("green-400"));
        QCOMPARE(builtInScheme("claude-code-guide")->text, hue("purple-400"));
        QCOMPARE(builtInScheme("Plan")->border, hue("teal-400", 0.3));
        // This type has no colours of its own, so the lookup is empty and a card falls back to
        // defaultScheme().
        QVERIFY(!builtInScheme("general-purpose"));

        const QColor accent = Theme::named("--color-accent");
        // The inner parentheses are needed: without them the preprocessor would take the commas
        // inside the braces as separating arguments of the macro.
        QCOMPARE(defaultScheme(),
                 (Scheme{Theme::withAlpha(accent, 0.1), Theme::withAlpha(accent, 0.2),
                         Theme::withAlpha(accent, 0.7)}));

        // These names are also names of theme hues, so the loop can build the expected shades from
        // the name itself.
        const char* const names[] = {"red",  "orange", "yellow", "green", "cyan",
                                     "blue", "purple", "pink",   "teal"};
        for (const char* name : names) {
            const auto scheme = agentColourScheme(QString::fromLatin1(name));
            // The colour's name is the failure text, since the loop would otherwise not say which
            // one is missing.
            QVERIFY2(scheme, name);
            const QByteArray h(name);
            QCOMPARE(scheme->badgeBackground, hue(h + "-500", 0.15));
            QCOMPARE(scheme->border, hue(h + "-400", 0.3));
            QCOMPARE(scheme->text, hue(h + "-400"));
        }
        // The one name that differs from its hue: agents say magenta, the theme says fuchsia. The
        // hue's own name is not accepted, and neither is a capital letter.
        QCOMPARE(agentColourScheme("magenta")->text, hue("fuchsia-400"));
        QVERIFY(!agentColourScheme("fuchsia"));
        QVERIFY(!agentColourScheme("Red"));
        QVERIFY(!agentColourScheme(""));
    }

    void agentColourLookup()
    {
        // The lists are searched in order, and both have a "writer", so the first list's red wins
        // over the second's blue. The last entry has no name and must not upset the search.
        const QList<QList<Json>> lists = {
            {json(R"({"name":"reviewer"})"), json(R"({"name":"writer","color":"red"})")},
            {json(R"({"name":"writer","color":"blue"})"), json(R"({"name":"tester","color":7})"),
             json(R"({"color":"green"})")},
        };
        QCOMPARE(agentColour(lists, "writer"), std::optional<QString>("red"));
        // The first agent of that name decides, even without a colour.
        QCOMPARE(agentColour(lists, "reviewer"), std::nullopt);
        // The colour is there but is a number, which counts as having none.
        QCOMPARE(agentColour(lists, "tester"), std::nullopt);
        QCOMPARE(agentColour(lists, "nobody"), std::nullopt);
        QCOMPARE(agentColour({}, "writer"), std::nullopt);
    }

    // An empty colour column means that no agent colour is known. With a badge, the type is shown
    // there, the title stays empty and the whole description is the subtitle; without one, the
    // description's first word becomes the title.
    void cardHeaders_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("schemeText");

        // Colours are compared as text with the alpha included, since the default scheme's text
        // differs from the plain accent by its opacity alone.
        const QString defaultText =
            Theme::withAlpha(Theme::named("--color-accent"), 0.7).name(QColor::HexArgb);
        const auto text = [](const char* h) {
            return hue(h).name(QColor::HexArgb);
        };

        QTest::newRow("built-in shows a badge")
            << R"({"subagent_type":"Explore","description":"Find the parser"})"
            << "" << true << ""
            << "Find the parser" << text("blue-400");
        // The general type gets no badge, so the first word, "Fix", becomes the title and the rest
        // the subtitle.
        QTest::newRow("general splits the description")
            << R"({"subagent_type":"general-purpose","description":"Fix tests"})"
            << "" << false << "Fix"
            << "tests" << defaultText;
        // Outer spaces are trimmed before the split; otherwise the leading space would give an
        // empty title. Later spaces stay in the subtitle.
        QTest::newRow("split at the first space only")
            << R"({"subagent_type":"statusline-setup","description":"  Set up the line "})"
            << "" << false << "Set"
            << "up the line" << defaultText;
        QTest::newRow("one word is all title") << R"({"description":"Refactor"})"
                                               << "" << false << "Refactor"
                                               << "" << defaultText;
        // With nothing to show, the title is a fixed word, so the header is not left blank.
        QTest::newRow("neither type nor description") << "{}"
                                                      << "" << false << "Agent"
                                                      << "" << defaultText;
        // Here the type stands in as the title, although this type gets no badge.
        QTest::newRow("type stands in for a missing description")
            << R"({"subagent_type":"general-purpose"})"
            << "" << false << "general-purpose"
            << "" << defaultText;
        QTest::newRow("custom with its agent colour")
            << R"({"subagent_type":"reviewer","description":"Review"})"
            << "magenta" << true << ""
            << "Review" << text("fuchsia-400");
        // A colour that has no scheme is no error; the card takes the default colours and keeps
        // its badge.
        QTest::newRow("custom with an unknown colour")
            << R"({"subagent_type":"reviewer","description":"Review"})"
            << "chartreuse" << true << ""
            << "Review" << defaultText;
        QTest::newRow("custom without an agent") << R"({"subagent_type":"reviewer"})"
                                                 << "" << true << ""
                                                 << "" << defaultText;
        // The type's own teal wins over the red that is passed in.
        QTest::newRow("built-in ignores agent colours")
            << R"({"subagent_type":"Plan","description":"d"})"
            << "red" << true << ""
            << "d" << text("teal-400");
        // The agent's red is ignored here too, and the default colours stay. A single word leaves
        // the subtitle empty.
        QTest::newRow("general ignores agent colours")
            << R"({"subagent_type":"general-purpose","description":"d"})"
            << "red" << false << "d"
            << "" << defaultText;
    }

    void cardHeaders()
    {
        QFETCH(QString, input);
        QFETCH(QString, colour);
        QFETCH(bool, badge);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, schemeText);
        // The null result makes this a card still running, so the header must be complete before
        // any result arrives.
        const Card c = cardWith(Json::parse(input.toStdString()), Json(), {},
                                colour.isEmpty() ? std::nullopt : std::optional<QString>(colour));
        QCOMPARE(c.badge, badge);
        QCOMPARE(c.title, title);
        QCOMPARE(c.subtitle, subtitle);
        QCOMPARE(c.scheme.text.name(QColor::HexArgb), schemeText);
    }

    void cardProgress()
    {
        // Calls a, b and c in assistant messages make three; the one in a user message is there to
        // show that it is not counted. The last message is a system one and holds no call, but its
        // time still marks the end.
        const MessageList children = {
            message("assistant", R"([{"type":"text","text":"Looking"},
                {"type":"tool_use","toolUseId":"a","toolName":"Read","toolInput":{}},
                {"type":"tool_use","toolUseId":"b","toolName":"Grep","toolInput":{}}])",
                    1000),
            message("user", R"([{"type":"tool_result","toolUseId":"a","text":"x"},
                {"type":"tool_use","toolUseId":"u","toolName":"NotCounted"}])",
                    2000),
            message("assistant", R"([{"type":"tool_use","toolUseId":"c","toolName":"Bash",
                "toolInput":{}},{"type":"text","text":"done"}])",
                    3000),
            message("system", R"([{"type":"text","text":"note"}])", 126400),
        };
        const Json input = json(R"({"description":"Look around"})");

        const Card running = cardWith(input, Json(), children, std::nullopt);
        QVERIFY(!running.finished);
        QCOMPARE(running.toolCount, 3);
        // The latest call is the last one counted, although a text block follows it in the same
        // message.
        QCOMPARE(running.latestCall->toolUseId, "c");
        // The children have times, but a duration is given once the result is in and not before.
        QVERIFY(!running.elapsedMs);
        QVERIFY(running.firstLine.isEmpty());

        // The result starts with an empty line and one of spaces. The preview skips both and trims
        // the line it finds.
        const Card done =
            cardWith(input, json(R"({"type":"tool_result","text":"\n  \n  Found it. \nmore"})"),
                     children, std::nullopt);
        QVERIFY(done.finished);
        QVERIFY(!done.isError);
        // From the first message to the last: 126400 - 1000 = 125400 ms.
        QCOMPARE(done.elapsedMs, std::optional<qint64>(125400));
        QCOMPARE(done.firstLine, "Found it.");

        // A call can fail before the sub-agent has said anything, so an error has to work without
        // children, with a count of 0 and no latest call.
        const Card failed =
            cardWith(input, json(R"({"type":"tool_result","text":"boom","isError":true})"), {},
                     std::nullopt);
        QVERIFY(failed.isError);
        QCOMPARE(failed.resultText, "boom");
        QCOMPARE(failed.toolCount, 0);
        QVERIFY(!failed.latestCall);
    }

    void subAgentReports_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("report");
        // The two literals join into one line, which ends the frame; the report proper starts
        // after its line feed.
        const QString head = "[Subagent hand-back] The text below is the final report of a "
                             "subagent. The report follows:\n";
        // The two-space indent goes, and so does everything from the agentId line on.
        QTest::newRow("framed report") << head + "  pong\nagentId: a1 (use SendMessage)"
                                       << "pong";
        // Each line loses two spaces and no more, so "    nested" keeps two of its four. The blank
        // line inside stays, and the one before agentId is dropped.
        QTest::newRow("several lines, blank ones kept inside")
            << head + "  Found 3 uses.\n\n  - a.cpp\n    nested\n\nagentId: a1"
            << "Found 3 uses.\n\n- a.cpp\n  nested";
        // The agentId line may be missing; the report then runs to the end, without the closing
        // line feed.
        QTest::newRow("report to the end") << head + "  done\n"
                                           << "done";
        QTest::newRow("frame without its report line is left as it is")
            << "[Subagent hand-back] odd"
            << "[Subagent hand-back] odd";
        // Without the frame nothing is removed, not even a line that looks like the closing one.
        QTest::newRow("plain result") << "Found it.\nagentId: x"
                                      << "Found it.\nagentId: x";
    }

    void subAgentReports()
    {
        QFETCH(QString, text);
        QFETCH(QString, report);
        QCOMPARE(ToolText::subAgentReport(text), report);
        // The card's preview is the report's first line.
        const Card c =
            cardWith(Json::object(), Json{{"type", "tool_result"}, {"text", text.toStdString()}},
                     {}, std::nullopt);
        // Ties the two together: the card must take its preview from the unframed report, or the
        // frame's own sentence would appear in it.
        QCOMPARE(c.firstLine, report.section('\n', 0, 0));
    }

    void cardFirstLineIsCut()
    {
        // 130 characters against a limit of 120 for the preview.
        const Card c =
            cardWith(Json::object(), Json{{"type", "tool_result"}, {"text", std::string(130, 'r')}},
                     {}, std::nullopt);
        QCOMPARE(c.firstLine, QString(120, 'r') + ellipsis);
    }

    // The time between the first and the last child, given when both have a time and the last is
    // later. In the table -1 means that no duration is expected.
    void cardElapsedNeedsTwoTimedMessages_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<qint64>("elapsed"); // -1 for none
        QTest::newRow("999 ms apart") << QList<qint64>{5000, 5999} << qint64(999);
        // 2000 - 1000 = 1000: the 9000 in the middle does not count, so this is neither the
        // largest span nor a sum.
        QTest::newRow("first and last only") << QList<qint64>{1000, 9000, 2000} << qint64(1000);
        QTest::newRow("one message") << QList<qint64>{5000} << qint64(-1);
        // A time of 0 means unset; taken as a real time it would give a duration of 5000.
        QTest::newRow("unset time") << QList<qint64>{0, 5000} << qint64(-1);
        // No time between them gives no duration, and not one of 0 ms.
        QTest::newRow("same time") << QList<qint64>{5000, 5000} << qint64(-1);
        QTest::newRow("last earlier") << QList<qint64>{5000, 4000} << qint64(-1);
    }

    void cardElapsedNeedsTwoTimedMessages()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(qint64, elapsed);
        MessageList children;
        for (qint64 t : times)
            children << message("assistant", "[]", t);
        const Json result = json(R"({"type":"tool_result","text":"ok"})");
        const Card c = cardWith(Json::object(), result, children, std::nullopt);
        QCOMPARE(c.elapsedMs.value_or(-1), elapsed);
        // Only a finished card has one.
        QVERIFY(!cardWith(Json::object(), Json(), children, std::nullopt).elapsedMs);
    }

    // Zero gives an empty text and not "0 tools", so a card without calls shows no count.
    void toolCounts()
    {
        QCOMPARE(toolCountText(0), "");
        QCOMPARE(toolCountText(1), "1 tool");
        QCOMPARE(toolCountText(2), "2 tools");
    }
};

// Colours and strings are plain values that need no window, so a core application object is enough
// and the tests run without a display.
QTEST_GUILESS_MAIN(TestToolText)
#include "tst_tooltext.moc"
