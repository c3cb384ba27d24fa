/*
 * Checks how a pasted "claude mcp add" or "add-json" line becomes the fields of the server form,
 * in three stages: splitting text into tokens, parsing a line into an optional result, and turning
 * that result into form texts. Each stage has a data table and a short test that runs once per
 * row. The form rows start from a pasted line too and go through the parser first, so a parser
 * failure also shows up there. Overloads that print each type feed one comparison macro, which
 * puts the actual and expected values under each other when a row fails.
 */
#include "ui/extensions/McpCommand.h"

#include <QTest>

using Parsed = std::optional<ParsedMcpCommand>;
// An empty Parsed stands for a line that was rejected, so a table row can expect a refusal just as
// it expects a result.
Q_DECLARE_METATYPE(Parsed)
Q_DECLARE_METATYPE(McpFormFill)

namespace {

// The quotes keep an empty text, printed as "", apart from an unset one, printed as a bare hyphen.
QString shown(const std::optional<QString>& text)
{
    return text ? '"' + *text + '"' : QStringLiteral("-");
}

// The bars show where one argument ends and the next begins, so "a b" as one token does not look
// like two. An empty list prints as [] and an unset one as a hyphen.
QString shown(const std::optional<QStringList>& list)
{
    return list ? "[" + list->join(QStringLiteral(" | ")) + "]" : QStringLiteral("-");
}

// Prints the pairs in their stored order, so a difference in order is visible in the failure
// message as well.
QString shown(const std::optional<McpTextPairs>& pairs)
{
    if (!pairs)
        return QStringLiteral("-");
    QStringList items;
    for (const auto& [name, value] : *pairs)
        items.append(name + " -> " + value);
    return "{" + items.join(QStringLiteral(" | ")) + "}";
}

// Relies on the overloads above for the optional fields. The name is not optional, and is wrapped
// in one only to be printed with quotes like the others.
QString shown(const Parsed& parsed)
{
    if (!parsed)
        return QStringLiteral("no result");
    // All values go into a single arg() call, which replaces the markers in one pass. With chained
    // calls, a value holding text such as %2 would be taken for a marker itself.
    return QStringLiteral("name=%1 transport=%2 command=%3 args=%4 env=%5 url=%6 headers=%7 "
                          "scope=%8")
        .arg(shown(std::optional(parsed->name)), parsed->transport, shown(parsed->command),
             shown(parsed->args), shown(parsed->env), shown(parsed->url), shown(parsed->headers),
             shown(parsed->scope));
}

// In the form only the scope can be unset; the other fields are plain texts, where empty means
// there is nothing to fill in.
QString shown(const McpFormFill& fill)
{
    return QStringLiteral("name=%1 transport=%2 scope=%3 command=%4 args=%5 environment=%6 url=%7 "
                          "headers=%8")
        .arg(fill.name, fill.transport, shown(fill.scope), fill.command, fill.args,
             fill.environment, fill.url, fill.headers);
}

// Stands after the shown overloads so that the lookup from inside the template finds the one for
// T.
template <typename T> QByteArray mismatch(const T& actual, const T& expected)
{
    return ("\n   actual: " + shown(actual) + "\n expected: " + shown(expected)).toUtf8();
}

// This has to be a macro because QVERIFY2 returns from the function it is written in, and that
// must be the test itself. Each argument appears twice in the expansion, so pass only expressions
// without side effects. The temporary message lives until the full expression ends, which keeps
// the constData() pointer valid during the call.
#define VERIFY_EQUAL(actual, expected)                                                             \
    QVERIFY2((actual) == (expected), mismatch((actual), (expected)).constData())

// Gives the nested braces of a table row a definite type, so they can initialise an optional field
// directly.
McpTextPairs pairs(std::initializer_list<std::pair<QString, QString>> list)
{
    return McpTextPairs(list);
}

} // namespace

class TestMcpCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Only spaces and tabs separate tokens. Quotes and backslashes are removed while splitting,
    // and the characters they protected stay in the token.
    void tokenize_data()
    {
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QStringList>("tokens");

        QTest::newRow("spaces and tabs separate, runs collapse")
            << "a  b\tc \t d" << QStringList{"a", "b", "c", "d"};
        QTest::newRow("nothing") << "" << QStringList{};
        QTest::newRow("single quotes group") << "'a b' c" << QStringList{"a b", "c"};
        QTest::newRow("double quotes group") << "\"a\tb\" c" << QStringList{"a\tb", "c"};
        QTest::newRow("single quote inside double") << "\"it's\"" << QStringList{"it's"};
        QTest::newRow("double quote inside single") << "'say \"hi\"'" << QStringList{"say \"hi\""};
        // A quote does not start or end a token, it only switches the splitting off for a while:
        // a, then "b c", then d build the single token "ab cd".
        QTest::newRow("quotes join adjacent text") << "a'b c'd" << QStringList{"ab cd"};
        // A token is kept only when it has at least one character, so an empty quoted argument
        // disappears from the list.
        QTest::newRow("quoted empty string yields no token")
            << "a '' \"\" b" << QStringList{"a", "b"};
        QTest::newRow("unclosed quote runs to the end") << "a \"b  c" << QStringList{"a", "b  c"};
        QTest::newRow("backslash before space joins words")
            << "my\\ file x" << QStringList{"my file", "x"};
        // This departs from a POSIX shell, where a backslash is literal inside single quotes. Here
        // it escapes there too, so '\n' gives the letter n and not a line break.
        QTest::newRow("backslash inside single quotes is dropped")
            << "'a\\'b' '\\n'" << QStringList{"a'b", "n"};
        QTest::newRow("backslash inside double quotes") << "\"a\\\"b\"" << QStringList{"a\"b"};
        // After C++ unescaping the input is a\\b \'c. The first pair yields one backslash, and the
        // escaped quote is plain text that opens no quoted part.
        QTest::newRow("escaped backslash and quote") << "a\\\\b \\'c" << QStringList{"a\\b", "'c"};
        QTest::newRow("trailing backslash is dropped") << "a\\" << QStringList{"a"};
        // A line break is not a separator at this stage, so it stays inside or at the end of a
        // token.
        QTest::newRow("line breaks stay in tokens") << "a\nb c\r\n" << QStringList{"a\nb", "c\r\n"};
    }

    void tokenize()
    {
        QFETCH(QString, rest);
        QFETCH(QStringList, tokens);
        QCOMPARE(McpCommand::tokenize(rest), tokens);
    }

    // Fields a row leaves out are expected to be unset, and unset differs from empty. "add solo"
    // leaves the arguments unset, while "add tool node" expects an empty list, because a command
    // was given and nothing followed it.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Parsed>("expected");

        const Parsed none;
        const QString url = QStringLiteral("https://mcp.example.com/mcp");

        // Recognising the line.
        QTest::newRow("name only gives stdio without command")
            << "claude mcp add solo" << Parsed({.name = "solo", .transport = "stdio"});
        // Blanks around the line are removed along with the prompt. Otherwise the final line
        // break, which the tokenizer does not treat as a separator, would become a token of its
        // own.
        QTest::newRow("dollar prompt and surrounding blanks")
            << "  $   claude mcp add solo \n"
            << Parsed({.name = "solo", .transport = "stdio"});
        QTest::newRow("angle prompt without blank")
            << ">claude mcp add solo" << Parsed({.name = "solo", .transport = "stdio"});
        // Between the leading words any whitespace counts, line breaks included, unlike between
        // the tokens after them.
        QTest::newRow("words split by tabs and line breaks")
            << "claude\tmcp\n add\n solo" << Parsed({.name = "solo", .transport = "stdio"});
        // Once the first prompt is gone the line begins with another dollar sign and not with
        // "claude", so it is refused.
        QTest::newRow("only one prompt is removed") << "$ $ claude mcp add solo" << none;
        QTest::newRow("words keep their case") << "Claude mcp add solo" << none;
        QTest::newRow("add in capitals") << "claude mcp ADD solo" << none;
        QTest::newRow("other subcommand") << "claude mcp remove solo" << none;
        QTest::newRow("not a claude line") << "npx -y pkg" << none;
        QTest::newRow("blank") << "   " << none;
        QTest::newRow("nothing after add") << "claude mcp add   " << none;
        // Both flags take the word after them as their value, so no positional is left to serve as
        // the name.
        QTest::newRow("flags but no name") << "claude mcp add -s user -e A=1" << none;

        // The stdio command.
        QTest::newRow("scope, separator and command")
            << "claude mcp add -s user files -- npx -y pkg"
            << Parsed({.name = "files",
                       .transport = "stdio",
                       .command = "npx",
                       .args = QStringList{"-y", "pkg"},
                       .scope = "user"});
        // The first positional is the name, the second the command and the rest its arguments.
        QTest::newRow("variables in order") << "claude mcp add -e A=1 -e B=2 tool node server.js"
                                            << Parsed({.name = "tool",
                                                       .transport = "stdio",
                                                       .command = "node",
                                                       .args = QStringList{"server.js"},
                                                       .env = pairs({{"A", "1"}, {"B", "2"}})});
        QTest::newRow("command without args") << "claude mcp add tool node"
                                              << Parsed({.name = "tool",
                                                         .transport = "stdio",
                                                         .command = "node",
                                                         .args = QStringList{}});
        QTest::newRow("quoted argument is one token")
            << "claude mcp add tool node \"my server.js\" 'a b'"
            << Parsed({.name = "tool",
                       .transport = "stdio",
                       .command = "node",
                       .args = QStringList{"my server.js", "a b"}});
        QTest::newRow("escaped space joins words") << "claude mcp add tool node my\\ server.js"
                                                   << Parsed({.name = "tool",
                                                              .transport = "stdio",
                                                              .command = "node",
                                                              .args = QStringList{"my server.js"}});
        // The separator ends the reading of flags. Although -s, -e and --transport are known,
        // behind it they are passed on in order, and the server keeps the stdio transport with no
        // scope or variables of its own.
        QTest::newRow("flags after the separator are arguments")
            << "claude mcp add tool -- npx -y pkg --transport http -s user -e A=1"
            << Parsed({.name = "tool",
                       .transport = "stdio",
                       .command = "npx",
                       .args = QStringList{"-y", "pkg", "--transport", "http", "-s", "user", "-e",
                                           "A=1"}});
        // Positionals in front of the separator are not moved to the command: "extra" is dropped,
        // and npx is the command because it comes first behind the separator.
        QTest::newRow("separator: only the first name counts")
            << "claude mcp add tool extra -- npx"
            << Parsed(
                   {.name = "tool", .transport = "stdio", .command = "npx", .args = QStringList{}});
        // The name has to stand in front of the separator, so npx is not taken for it.
        QTest::newRow("separator without name") << "claude mcp add -e A=1 -- npx -y pkg" << none;
        // A lone name is accepted, but once a separator is written something has to follow it.
        QTest::newRow("separator without command") << "claude mcp add tool --" << none;
        // The parser cannot know whether an unknown flag takes a value, so abc moves up to be the
        // name, tool the command and node the argument. The final -y is dropped in the same way.
        QTest::newRow("unknown flag is dropped alone, its value is a positional")
            << "claude mcp add --client-id abc tool node -y"
            << Parsed({.name = "abc",
                       .transport = "stdio",
                       .command = "tool",
                       .args = QStringList{"node"}});
        QTest::newRow("name only keeps its variables and scope")
            << "claude mcp add -e KEY=v --scope project solo"
            << Parsed({.name = "solo",
                       .transport = "stdio",
                       .env = pairs({{"KEY", "v"}}),
                       .scope = "project"});

        // Transport.
        QTest::newRow("transport with equals, in capitals, behind a prompt")
            << "$ claude mcp add --transport=SSE events https://example.com/sse"
            << Parsed({.name = "events", .transport = "sse", .url = "https://example.com/sse"});
        QTest::newRow("short transport flag")
            << "claude mcp add -t http api " + url
            << Parsed({.name = "api", .transport = "http", .url = url});
        // What the second positional means depends on the transport, so it can only be decided
        // after the whole line has been read. Here it turns out to be an address and not a
        // command.
        QTest::newRow("transport after the positionals")
            << "claude mcp add api " + url + " --transport Http"
            << Parsed({.name = "api", .transport = "http", .url = url});
        QTest::newRow("transport value stops at a second equals")
            << "claude mcp add --transport=http=x api " + url
            << Parsed({.name = "api", .transport = "http", .url = url});
        // The word after the flag is consumed even though it is not a known transport. If it were
        // not, "websocket" would become the name and srv the command.
        QTest::newRow("unknown transport is used up, stays stdio")
            << "claude mcp add --transport websocket srv node"
            << Parsed(
                   {.name = "srv", .transport = "stdio", .command = "node", .args = QStringList{}});
        QTest::newRow("empty transport value")
            << "claude mcp add --transport= srv" << Parsed({.name = "srv", .transport = "stdio"});
        QTest::newRow("transport flag last")
            << "claude mcp add srv -t" << Parsed({.name = "srv", .transport = "stdio"});
        // In this spelling the flag is unknown and is dropped alone, which leaves "http" as the
        // name and srv as the command. Only the values of the transport flag are read without
        // regard to case.
        QTest::newRow("flag words keep their case")
            << "claude mcp add --Transport http srv"
            << Parsed(
                   {.name = "http", .transport = "stdio", .command = "srv", .args = QStringList{}});
        QTest::newRow("remote without address")
            << "claude mcp add -t sse events" << Parsed({.name = "events", .transport = "sse"});
        // For a remote transport the first token behind the separator is the address, where stdio
        // would read a command.
        QTest::newRow("remote after the separator")
            << "claude mcp add -t http api -- " + url
            << Parsed({.name = "api", .transport = "http", .url = url});
        // Variables belong to a started process, so a remote server has none, whereas the scope
        // applies to both kinds.
        QTest::newRow("remote drops variables, keeps scope")
            << "claude mcp add -t http -e A=1 -s local api " + url
            << Parsed({.name = "api", .transport = "http", .url = url, .scope = "local"});

        // Scope.
        QTest::newRow("scope with equals in capitals")
            << "claude mcp add --scope=USER solo"
            << Parsed({.name = "solo", .transport = "stdio", .scope = "user"});
        QTest::newRow("unknown scope is used up")
            << "claude mcp add -s global solo" << Parsed({.name = "solo", .transport = "stdio"});

        // Variables.
        QTest::newRow("variable value keeps its equals signs and quotes group it")
            << "claude mcp add -e 'URL=a=b c' --env=X=1 tool node"
            << Parsed({.name = "tool",
                       .transport = "stdio",
                       .command = "node",
                       .args = QStringList{},
                       .env = pairs({{"URL", "a=b c"}})});
        // NOVALUE has no equals sign and =x has no name. Both words are still consumed, so tool
        // remains the name, and the variables are unset instead of an empty list.
        QTest::newRow("malformed variables are used up")
            << "claude mcp add -e NOVALUE -e =x tool node"
            << Parsed({.name = "tool",
                       .transport = "stdio",
                       .command = "node",
                       .args = QStringList{}});
        // A is overwritten where it first stood, so the result is A=3, B=2 and not B=2, A=3.
        QTest::newRow("repeated variable keeps its place, takes the last value")
            << "claude mcp add -e A=1 -e B=2 -e A=3 tool node"
            << Parsed({.name = "tool",
                       .transport = "stdio",
                       .command = "node",
                       .args = QStringList{},
                       .env = pairs({{"A", "3"}, {"B", "2"}})});

        // Headers.
        QTest::newRow("long header flag keeps spaces in the quoted value")
            << "claude mcp add --transport http api " + url +
                   " --header \"Authorization: Bearer a b\" --header 'X-Two:2'"
            << Parsed({.name = "api",
                       .transport = "http",
                       .url = url,
                       .headers = pairs({{"Authorization", "Bearer a b"}, {"X-Two", "2"}})});
        // The header is split at its first colon only, and then both sides are trimmed: " X-Key "
        // becomes "X-Key", and "  v:w " keeps its inner colon as "v:w".
        QTest::newRow("short header flag, name and value trimmed")
            << "claude mcp add -t sse -H ' X-Key :  v:w ' events " + url
            << Parsed({.name = "events",
                       .transport = "sse",
                       .url = url,
                       .headers = pairs({{"X-Key", "v:w"}})});
        // One header has no colon and the other no name before it. As with variables, the words
        // are consumed and the field stays unset.
        QTest::newRow("malformed headers are used up")
            << "claude mcp add -t http --header NoColon --header :x api " + url
            << Parsed({.name = "api", .transport = "http", .url = url});
        QTest::newRow("stdio drops headers") << "claude mcp add --header 'X: y' tool node"
                                             << Parsed({.name = "tool",
                                                        .transport = "stdio",
                                                        .command = "node",
                                                        .args = QStringList{}});

        // The add-json form.
        QTest::newRow("json: quoted http object")
            << "claude mcp add-json api '{\"type\":\"http\",\"url\":\"" + url +
                   "\",\"headers\":{\"Authorization\":\"Bearer t\",\"X-A\":\"1\"}}'"
            << Parsed({.name = "api",
                       .transport = "http",
                       .url = url,
                       .headers = pairs({{"Authorization", "Bearer t"}, {"X-A", "1"}})});
        // The object contains unescaped double quotes inside the outer pair. The tokenizer would
        // remove them all and ruin the JSON, so here only the one matching outer pair may be
        // stripped.
        QTest::newRow("json: double-quoted sse object without headers")
            << "$ claude mcp add-json events \"{\"type\":\"sse\",\"url\":\"" + url + "\"}\""
            << Parsed({.name = "events", .transport = "sse", .url = url});
        // The object may follow the name on a new line and span several lines itself. Z stays
        // before A, so the keys must not be sorted on the way.
        QTest::newRow("json: stdio object across lines, keys in order")
            << "claude mcp add-json fs\n'{\n  \"command\": \"npx\",\n  \"args\": [\"-y\", "
               "\"pkg\"],\n"
               "  \"env\": {\"Z\": \"1\", \"A\": \"2\"}\n}'"
            << Parsed({.name = "fs",
                       .transport = "stdio",
                       .command = "npx",
                       .args = QStringList{"-y", "pkg"},
                       .env = pairs({{"Z", "1"}, {"A", "2"}})});
        // A missing type means stdio, which ignores the address. The arguments stay unset because
        // the object has none, while a plain "add" line with a command would give an empty list.
        QTest::newRow("json: unquoted, no type, remote fields ignored")
            << "claude mcp add-json fs {\"command\":\"node\",\"url\":\"" + url + "\"}"
            << Parsed({.name = "fs", .transport = "stdio", .command = "node"});
        // Unlike the value of --transport, the type is not lowered first. "HTTP" therefore counts
        // as stdio, the address is ignored, and only the name is left.
        QTest::newRow("json: type keeps its case")
            << "claude mcp add-json fs '{\"type\":\"HTTP\",\"url\":\"" + url + "\"}'"
            << Parsed({.name = "fs", .transport = "stdio"});
        // The arguments keep "a" and 8080 and lose the null. Among the variables the number and
        // the boolean become texts, while the null and the nested object are skipped without
        // making the line invalid.
        QTest::newRow("json: numbers kept as text, other values skipped")
            << "claude mcp add-json fs '{\"command\":\"node\",\"args\":[\"a\",8080,null],"
               "\"env\":{\"PORT\":3000,\"DEBUG\":true,\"X\":null,\"Y\":{}}}'"
            << Parsed({.name = "fs",
                       .transport = "stdio",
                       .command = "node",
                       .args = QStringList{"a", "8080"},
                       .env = pairs({{"PORT", "3000"}, {"DEBUG", "true"}})});
        QTest::newRow("json: invalid") << "claude mcp add-json api '{\"type\": http}'" << none;
        QTest::newRow("json: not an object") << "claude mcp add-json api '[1, 2]'" << none;
        // The text opens with a single quote and closes with a double one. Since they do not
        // match, both stay, and what remains is not valid JSON.
        QTest::newRow("json: unmatched quotes are not stripped")
            << "claude mcp add-json api '{\"command\":\"x\"}\"" << none;
        QTest::newRow("json: missing") << "claude mcp add-json api" << none;
        QTest::newRow("json: words keep their case")
            << "claude mcp ADD-JSON api '{\"command\":\"x\"}'" << none;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(Parsed, expected);
        VERIFY_EQUAL(McpCommand::parse(text), expected);
    }

    // The fields the Parse button writes into the form.
    void formFill_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<McpFormFill>("expected");

        // --port=1 is an unknown flag in front of any separator, so it is dropped and 8080 stays.
        // The arguments are joined with one blank and no quotes are added. B=x=y is split at its
        // first equals sign and written back unchanged.
        QTest::newRow("stdio: args joined, variables as lines")
            << "claude mcp add -e A=1 -e B=x=y tool node \"my server.js\" --port=1 8080"
            << McpFormFill{.name = "tool",
                           .transport = "stdio",
                           .command = "node",
                           .args = "my server.js 8080",
                           .environment = "A=1\nB=x=y"};
        // Only a scope named on the line is set in the form values. In the other rows it is
        // expected to be unset.
        QTest::newRow("stdio without command, scope chosen")
            << "claude mcp add -s project solo"
            << McpFormFill{.name = "solo", .transport = "stdio", .scope = "project"};
        // The headers are rebuilt from their parts, so "B:2" comes out as "B: 2" with the same
        // spacing as the first one.
        QTest::newRow("remote: headers as lines")
            << "claude mcp add -t http api https://a.example/mcp --header 'A: 1' -H B:2"
            << McpFormFill{.name = "api",
                           .transport = "http",
                           .url = "https://a.example/mcp",
                           .headers = "A: 1\nB: 2"};
        // A missing address still fills the form, with the address field empty.
        QTest::newRow("remote without address")
            << "claude mcp add -t sse events" << McpFormFill{.name = "events", .transport = "sse"};
    }

    void formFill()
    {
        QFETCH(QString, text);
        QFETCH(McpFormFill, expected);
        const auto parsed = McpCommand::parse(text);
        // Ends the row here when the line was refused, since the next statement dereferences the
        // result.
        QVERIFY(parsed);
        VERIFY_EQUAL(McpCommand::formFill(*parsed), expected);
    }
};

// No GUI application is needed, because the tests work on texts and lists alone.
QTEST_GUILESS_MAIN(TestMcpCommand)
#include "tst_mcpcommand.moc"
