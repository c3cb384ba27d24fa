/*
 * Checks how McpForm turns the text of the add-server form into a NewMcpServer or an error
 * message, and how it words the outcome of adding one. Each slot ending in _data fills a table,
 * and Qt Test then runs the slot of the same name once per row. The helpers above the class build
 * form values and expected servers, compare them field by field and print them when a row fails.
 */
#include "ui/extensions/McpForm.h"

#include <QTest>

using ExtensionProtocol::McpAddOutcome;
using ExtensionProtocol::McpLaunch;
using ExtensionProtocol::StringPairs;

// Qt needs these declarations to carry the types through the test tables, in addColumn as in
// QFETCH. They have to stand at global scope, so they come before the unnamed namespace.
Q_DECLARE_METATYPE(McpFormValues)
Q_DECLARE_METATYPE(NewMcpServer)

namespace {

// The quotes keep an absent value, printed as -, apart from a present but empty one, printed as
// "".
QString shown(const std::optional<std::string>& text)
{
    return text ? '"' + QString::fromStdString(*text) + '"' : QStringLiteral("-");
}

QString shown(const std::optional<std::vector<std::string>>& list)
{
    // An absent list prints as - and an empty one as []. The comparison treats the two as
    // different, so a failure message has to show which one it was.
    if (!list)
        return QStringLiteral("-");
    QStringList items;
    for (const auto& item : *list)
        items.append('"' + QString::fromStdString(item) + '"');
    return "[" + items.join(QStringLiteral(", ")) + "]";
}

QString shown(const std::optional<StringPairs>& pairs)
{
    if (!pairs)
        return QStringLiteral("-");
    QStringList items;
    // Pairs are printed in their stored order, because two lists with the same pairs in another
    // order do not compare equal.
    for (const auto& [name, value] : *pairs)
        items.append('"' + QString::fromStdString(name) + "\" -> \"" +
                     QString::fromStdString(value) + '"');
    return "{" + items.join(QStringLiteral(", ")) + "}";
}

QString shown(const NewMcpServer& server)
{
    const McpLaunch& l = server.launch;
    // One arg() call with all eight values fills the markers in a single pass, so a %1 inside a
    // value is printed as it is and not replaced by a later value.
    return QStringLiteral("name=%1 scope=%2 transport=%3 command=%4 args=%5 env=%6 url=%7 "
                          "headers=%8")
        .arg(shown(server.name), shown(server.scope), shown(l.transport), shown(l.command),
             shown(l.args), shown(l.env), shown(l.url), shown(l.headers));
}

// McpLaunch has no equality of its own.
bool same(const NewMcpServer& a, const NewMcpServer& b)
{
    // The tuple holds references into s, so nothing is copied. A field added to McpLaunch has to
    // be added here and in shown(), or rows that differ only in it would pass.
    const auto fields = [](const NewMcpServer& s) {
        const McpLaunch& l = s.launch;
        return std::tie(s.name, s.scope, l.transport, l.command, l.args, l.env, l.url, l.headers);
    };
    return fields(a) == fields(b);
}

// Transport and scope keep the defaults of McpFormValues. The rows rely on these being stdio and
// local, as stdioServer() expects.
McpFormValues stdioForm(const QString& name, const QString& command, const QString& args = {},
                        const QString& environment = {})
{
    McpFormValues values;
    values.name = name;
    values.command = command;
    values.args = args;
    values.environment = environment;
    return values;
}

McpFormValues remoteForm(const QString& transport, const QString& name, const QString& url,
                         const QString& headers = {})
{
    McpFormValues values;
    values.transport = transport;
    values.name = name;
    values.url = url;
    values.headers = headers;
    return values;
}

// The argument list is present even when it is empty, while env stays absent unless a row passes
// one. This matches what the rows expect of a form with blank fields.
NewMcpServer stdioServer(const std::string& name, const std::string& command,
                         std::vector<std::string> args, std::optional<StringPairs> env = {},
                         const std::string& scope = "local")
{
    // The values are matched by position: transport, command, args, env, url, headers. Several of
    // them take the same kinds of value, so swapping fields in the struct could still compile and
    // fill the wrong ones.
    return NewMcpServer{name, McpLaunch{"stdio", command, std::move(args), std::move(env), {}, {}},
                        scope};
}

NewMcpServer remoteServer(const std::string& transport, const std::string& name,
                          const std::string& url, std::optional<StringPairs> headers = {})
{
    return NewMcpServer{name, McpLaunch{transport, {}, {}, {}, url, std::move(headers)}, "local"};
}

} // namespace

class TestMcpForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void read_data()
    {
        QTest::addColumn<McpFormValues>("values");
        QTest::addColumn<NewMcpServer>("expected");

        {
            // Each env line is trimmed as a whole before the split, but its two parts are not: "
            // B = two  " becomes "B = two" and then the name "B " with the value " two". Only the
            // first = splits, so C=x=y gives C the value x=y.
            McpFormValues values =
                stdioForm("  files \t", " npx ", "  -y   @scope/pkg\t--port 3000 ",
                          "A=1\n\n  B = two  \nC=x=y");
            values.scope = "user";
            // The remote fields keep their text across a transport switch and are not read.
            values.url = "https://example.com/mcp";
            // This text has no colon and would be refused as a header line if it were read, so the
            // row passing shows that stdio skips it.
            values.headers = "not a header";
            QTest::newRow("stdio: trimmed, args split at white space, env split at first =")
                << values
                << stdioServer("files", "npx", {"-y", "@scope/pkg", "--port", "3000"},
                               StringPairs{{"A", "1"}, {"B ", " two"}, {"C", "x=y"}}, "user");
        }
        // Blank fields differ in their result: args become a present, empty list, but env becomes
        // absent.
        QTest::newRow("stdio: blank args give an empty list, blank env lines none")
            << stdioForm("tool", "node", " \t ", "  \n\n \t\n")
            << stdioServer("tool", "node", {}, std::nullopt);
        // White space splits even inside quotes, and the quote characters stay in the pieces:
        // 'hello and world' are two arguments.
        QTest::newRow("stdio: quotes are not read, a quoted argument splits")
            << stdioForm("echo", "echo", "--msg 'hello world'")
            << stdioServer("echo", "echo", {"--msg", "'hello", "world'"});
        // The carriage return must go with the line end, or A would hold "1\r". The line B= is
        // valid and gives an empty value.
        QTest::newRow("stdio: Windows line ends")
            << stdioForm("tool", "node", {}, "A=1\r\nB=\r\n")
            << stdioServer("tool", "node", {}, StringPairs{{"A", "1"}, {"B", ""}});
        // A=1, B=2, A=3 gives A=3 before B=2: the later value overwrites the first entry and is
        // not appended.
        QTest::newRow("stdio: a repeated variable keeps its place and its last value")
            << stdioForm("tool", "node", {}, "A=1\nB=2\nA=3")
            << stdioServer("tool", "node", {}, StringPairs{{"A", "3"}, {"B", "2"}});
        {
            // Unlike env lines, both parts of a header are trimmed after the split at the first
            // colon: "X-Custom :  a:b" gives X-Custom with the value a:b. A name with nothing
            // after its colon is kept with an empty value.
            McpFormValues values =
                remoteForm("http", " api ", "  https://example.com/mcp  ",
                           "Authorization: Bearer abc\n\n  X-Custom :  a:b  \nX-Empty:");
            values.command = "npx";
            values.environment = "not an env line";
            QTest::newRow("http: trimmed, headers split at first : and trimmed")
                << values
                << remoteServer("http", "api", "https://example.com/mcp",
                                StringPairs{{"Authorization", "Bearer abc"},
                                            {"X-Custom", "a:b"},
                                            {"X-Empty", ""}});
        }
        QTest::newRow("sse: no header lines give no headers")
            << remoteForm("sse", "events", "https://example.com/sse", "\n  \n")
            << remoteServer("sse", "events", "https://example.com/sse", std::nullopt);
    }

    void read()
    {
        QFETCH(McpFormValues, values);
        QFETCH(NewMcpServer, expected);

        const Result<NewMcpServer> server = McpForm::read(values);
        // A failed check leaves the slot here, so value() below is reached only for a result that
        // holds a server.
        QVERIFY2(server.ok(), qPrintable(server.error()));
        QVERIFY2(same(server.value(), expected),
                 qPrintable("\n   actual: " + shown(server.value()) +
                            "\n expected: " + shown(expected)));
    }

    void refused_data()
    {
        QTest::addColumn<McpFormValues>("values");
        QTest::addColumn<QString>("error");

        // The name is blank, the command is missing and the env line is bad, yet only the name is
        // reported. The row fixes the order of the checks.
        QTest::newRow("blank name comes first")
            << stdioForm(" \t ", {}, {}, "bad") << "Name is required";
        QTest::newRow("stdio without command")
            << stdioForm("tool", "   ") << "Command is required for stdio transport";
        // Reading stops at the first bad line, so "worse" is not mentioned. Trimming takes the
        // outer spaces and leaves the one between FOO and bar.
        QTest::newRow("env line without =, shown trimmed")
            << stdioForm("tool", "node", {}, "A=1\n   FOO bar  \nworse")
            << "Invalid env line: FOO bar";
        // The = at the start leaves no name before it, which is refused just like a line without
        // any =.
        QTest::newRow("env line starting with =")
            << stdioForm("tool", "node", {}, "=a=b") << "Invalid env line: =a=b";
        QTest::newRow("remote without address comes before headers")
            << remoteForm("sse", "events", "  ", "bad") << "URL is required for remote transport";
        QTest::newRow("header line without :")
            << remoteForm("http", "api", "https://h", "Authorization Bearer abc  ")
            << "Invalid header line: Authorization Bearer abc";
        QTest::newRow("header line starting with :")
            << remoteForm("http", "api", "https://h", "  : value")
            << "Invalid header line: : value";
    }

    void refused()
    {
        QFETCH(McpFormValues, values);
        QFETCH(QString, error);

        const Result<NewMcpServer> server = McpForm::read(values);
        // Printing the accepted server shows how the bad input was understood.
        if (server.ok())
            QFAIL(qPrintable("accepted: " + shown(server.value())));
        QCOMPARE(server.error(), error);
    }

    void addFailureText_data()
    {
        QTest::addColumn<QString>("channelFailure"); // empty: a reply arrived
        // The reply is raw JSON that goes through readMcpAdd(), so the rows cover the reading of a
        // reply together with the wording.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");

        // An empty text stands for success.
        QTest::newRow("added") << QString() << QByteArray(R"({"success":true})") << QString();
        QTest::newRow("refused with a reason")
            << QString() << QByteArray(R"({"success":false,"error":"Server files already exists"})")
            << "Server files already exists";
        QTest::newRow("refused without a reason")
            << QString() << QByteArray(R"({"success":false})") << "Failed to add MCP server";
        QTest::newRow("empty reason") << QString() << QByteArray(R"({"success":false,"error":""})")
                                      << "Failed to add MCP server";
        // An error that is an object and not a string falls back to the general message, as a
        // missing or empty one does.
        QTest::newRow("reason that is no text")
            << QString() << QByteArray(R"({"success":false,"error":{"code":1}})")
            << "Failed to add MCP server";
        // Success has to be stated: a reply that leaves the field out counts as a refusal.
        QTest::newRow("no success field")
            << QString() << QByteArray("{}") << "Failed to add MCP server";
        QTest::newRow("request failed")
            << "Sidecar request timed out" << QByteArray() << "Sidecar request timed out";
    }

    void addFailureText()
    {
        QFETCH(QString, channelFailure);
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);

        // Only the chosen branch is evaluated, so the empty reply of the "request failed" row is
        // never parsed. Both branches name Result<McpAddOutcome> because the conditional needs one
        // common type.
        const Result<McpAddOutcome> outcome =
            channelFailure.isEmpty() ? Result<McpAddOutcome>(ExtensionProtocol::readMcpAdd(
                                           Json::parse(reply.toStdString())))
                                     : Result<McpAddOutcome>(Failure{channelFailure});
        QCOMPARE(McpForm::addFailureText(outcome), text);
    }
};

QTEST_GUILESS_MAIN(TestMcpForm)
#include "tst_mcpform.moc"
