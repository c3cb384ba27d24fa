// Every event and every reply the sidecar can send, built by the sidecar's own code, written by its
// server into a pipe, framed by the app's client and read by the app's own readers: what the
// sidecar put in must come out. One row per kind of message; a name spelled differently on the
// two sides, or a value that does not survive, fails its row.
#include "common/JsonRead.h"
#include "common/wire/Extensions.h"
#include "common/wire/Git.h"
#include "common/wire/Session.h"
#include "sidecar/SidecarServer.h"
#include "sidecar/extensions/ExtensionFiles.h"
#include "sidecar/extensions/ExtensionReplies.h"
#include "sidecar/extensions/McpConfig.h"
#include "sidecar/extensions/McpProbe.h"
#include "sidecar/git/GitParse.h"
#include "sidecar/git/GitReplies.h"
#include "sidecar/sessions/SessionEvents.h"
#include "sidecar/sessions/SessionMapping.h"
#include "ui/sidecar/ExtensionProtocol.h"
#include "ui/sidecar/GitProtocol.h"
#include "ui/sidecar/SessionProtocol.h"
#include "ui/sidecar/SidecarClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace f = wire::field;
namespace ws = wire::session;
namespace g = wire::git;
namespace x = wire::extensions;

namespace {

// The wire types hold UTF-8 in std::string while paths are built as QString; this is the bridge
// for comparing the two and for filling requests.
std::string str(const QString& text)
{
    return text.toStdString();
}

// git's -z output: every record ends in a NUL.
QByteArray records(std::initializer_list<const char*> parts)
{
    // The parts are C strings and so end before their own NUL, which is why one is added by hand.
    // An empty part becomes a lone NUL: {"detached", ""} gives "detached" and two NULs, the blank
    // record that closes a block in git's worktree listing.
    QByteArray out;
    for (const char* part : parts) {
        out += part;
        out += '\0';
    }
    return out;
}

// The sidecar's server writing into a pipe the app's client reads, and folders for the listings:
// a user configuration (CLAUDE_CONFIG_DIR) and a project.
class Fixture {
public:
    // Builds both ends of the channel inside one process. The server gets the read end of one pipe
    // as its input and the write end of the other as its output. The client starts no program: it
    // is handed the bytes by received(), and its callback puts the framed messages into
    // m_received.
    Fixture()
    {
        if (::pipe(m_in) != 0 || ::pipe(m_out) != 0)
            qFatal("no pipe");
        ::fcntl(m_out[0], F_SETFL, ::fcntl(m_out[0], F_GETFL) | O_NONBLOCK);
        // The fixture keeps the write end m_in[1] open until it is destroyed, so the server meets
        // no end of input during a row.
        server.start(m_in[0], m_out[1]);
        (void)client.onMessage([this](const Json& message) { m_received.append(message); });
        // Both folders exist before a row runs, even if the row writes no file, and the listings
        // then find them empty.
        QDir().mkpath(config());
        QDir().mkpath(project());
        // The variable points the listings at the temporary folder, so the configuration of
        // whoever runs the test does not get into the results. It belongs to the whole process, so
        // two fixtures must not live at the same time.
        qputenv("CLAUDE_CONFIG_DIR", QFile::encodeName(config()));
    }
    ~Fixture()
    {
        // Unset again because the folder it names goes away together with the fixture.
        qunsetenv("CLAUDE_CONFIG_DIR");
        for (int fd : {m_in[0], m_in[1], m_out[0], m_out[1]})
            ::close(fd);
    }
    // Not copyable: a copy would close the same four descriptors a second time, and the client's
    // callback holds the address of this object.
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    QString config() const { return m_dir.path() + QStringLiteral("/config"); }
    QString project() const { return m_dir.path() + QStringLiteral("/project"); }

    // Creates the missing parent folders first, so a row can name a deep path such as
    // .claude/commands/frontend/test.md directly. A failing QVERIFY leaves just this function, not
    // the row that called it; roundTrip() therefore asks for failures after the sending step.
    void write(const QString& path, const QByteArray& content) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Everything the client framed from what the server has written so far.
    QList<Json> received()
    {
        // The loop empties the pipe. It ends at the end of the pipe or at an error such as EAGAIN,
        // which the non-blocking read end gives when nothing is left; an interrupted read is tried
        // again. No event loop runs here, so the message must already be in the pipe when this is
        // called.
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(m_out[0], chunk, sizeof chunk);
            if (n > 0) {
                // Small pieces, so that the client's framing is crossed as well.
                client.handleStdout(QByteArray(chunk, n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        // Hands over the list and leaves an empty one behind, so a second call would return just
        // what came after the first.
        return std::exchange(m_received, {});
    }

    SidecarServer server;
    // The path names no real program, and the tests do not start the client. It serves for its
    // framing and parsing, which handleStdout() drives directly.
    SidecarClient client{QStringLiteral("/nonexistent"), {}};

private:
    QTemporaryDir m_dir;
    int m_in[2] = {-1, -1};
    int m_out[2] = {-1, -1};
    // Filled by the callback that the constructor registers and emptied by received().
    QList<Json> m_received;
};

// Sends one message the sidecar's way; checks the one the app received.
struct RoundTrip {
    // Must leave exactly one message in the fixture's pipe, for roundTrip() refuses none as well
    // as two. It may also write files, which the listings then read.
    std::function<void(Fixture&)> send;
    // Gets the message as the app's client parsed it, and the same fixture, because expected paths
    // lie in its temporary folder. A failing check returns from this function alone but is still
    // counted against the row.
    std::function<void(const Json&, const Fixture&)> read;
};

// Reads a message with the app's reader and gives the event if it is of type E, or null if the
// reader refused the message or made another event of it. Callers therefore check the pointer
// before using it.
template <typename E> const E* sessionEvent(const Json& message)
{
    // Static so that the returned pointer stays valid after the return. There is one such slot for
    // each E, and the next call for the same E overwrites it, so a pointer must not be kept across
    // two calls.
    static std::optional<SessionProtocol::Event> last;
    last = SessionProtocol::readEvent(message);
    return last ? std::get_if<E>(&*last) : nullptr;
}

} // namespace

// Lets QTest store a RoundTrip in a column and fetch it again. The macro has to stand at global
// scope, outside the unnamed namespace that holds the type.
Q_DECLARE_METATYPE(RoundTrip)

class TestWireRoundTrip : public QObject {
    Q_OBJECT

    static void addSessionRows();
    // The rows are spread over four functions, one for each part of the protocol. They are static
    // because they do no more than register rows and need nothing from the test object.
    static void addChannelRows();
    static void addGitRows();
    static void addExtensionRows();

private Q_SLOTS:
    void roundTrip_data()
    {
        // The table holds functions, not data. They are stored here and run later, after the
        // function that made them has returned, so whatever they capture must be captured by
        // value.
        QTest::addColumn<RoundTrip>("message");
        addChannelRows();
        addSessionRows();
        addGitRows();
        addExtensionRows();
    }

    void roundTrip()
    {
        QFETCH(RoundTrip, message);
        // A new fixture for each row gives it empty pipes, empty folders and a client with no
        // half-read line from the row before.
        Fixture fixture;
        message.send(fixture);
        // A check that failed while sending has returned from the sender only. Stopping here keeps
        // its report from being followed by others that merely result from it.
        if (QTest::currentTestFailed())
            return;
        const QList<Json> received = fixture.received();
        // Guards first() below, which must not be called on an empty list, and catches a sender
        // whose one call wrote two lines.
        QCOMPARE(received.size(), 1);
        message.read(received.first(), fixture);
    }

    // The other direction, where a reader is a plain function: the app's request, the sidecar's
    // reading of it.
    void introspectRequestReadBySidecar()
    {
        ExtensionProtocol::McpServerInfo server;
        server.name = "probe";
        server.launch.transport = x::transportStdio;
        server.launch.command = "node";
        server.launch.args = std::vector<std::string>{"server.js", "--flag=a b"};
        // A quote inside a value has to be escaped on the way out and restored on the way in. The
        // pairs are a list rather than a map, and the checks below go by position, so their order
        // has to survive too.
        server.launch.env = JsonRead::StringPairs{{"TOKEN", "s3cr\"t"}, {"EMPTY", ""}};
        const McpLaunch launch =
            McpLaunch::fromRequest(ExtensionProtocol::buildMcpIntrospect("msg-1", server));
        QCOMPARE(launch.transport, QStringLiteral("stdio"));
        QCOMPARE(launch.command, QStringLiteral("node"));
        // The argument with a space stays a single argument; nothing joins the list into a command
        // line and splits it again.
        QCOMPARE(launch.args, (QStringList{"server.js", "--flag=a b"}));
        QCOMPARE(launch.env.size(), size_t(2));
        QCOMPARE(launch.env[0], (std::pair<QString, QString>{"TOKEN", "s3cr\"t"}));
        QCOMPARE(launch.env[1], (std::pair<QString, QString>{"EMPTY", ""}));

        ExtensionProtocol::McpServerInfo web;
        web.name = "web";
        // For this transport the address and the headers matter and there is no command. The
        // headers arrive as byte arrays, unlike the environment of the first server, whose pairs
        // are QStrings.
        web.launch.transport = x::transportHttp;
        web.launch.url = "https://mcp.example/x";
        web.launch.headers = JsonRead::StringPairs{{"Authorization", "Bearer t"}};
        const McpLaunch http =
            McpLaunch::fromRequest(ExtensionProtocol::buildMcpIntrospect("msg-2", web));
        QCOMPARE(http.transport, QStringLiteral("http"));
        QCOMPARE(http.url, QStringLiteral("https://mcp.example/x"));
        QCOMPARE(http.headers.size(), size_t(1));
        QCOMPARE(http.headers[0].first, QByteArray("Authorization"));
        QCOMPARE(http.headers[0].second, QByteArray("Bearer t"));
    }
};

// --- the channel ---------------------------------------------------------------------------------

void TestWireRoundTrip::addChannelRows()
{
    // Of the rows in this function, this is the one that is answered without an error. The server
    // handles the ping itself, for no handler was registered with on(), and copies the id so that
    // the app can match the answer to its request.
    QTest::newRow("pong") << RoundTrip{
        [](Fixture& fx) {
            // The app's handshake, as SidecarClient sends it.
            fx.server.handleLine(JsonLines::encode(Json{{f::type, wire::ping}, {f::id, "msg-1"}}));
        },
        [](const Json& m, const Fixture&) {
            QCOMPARE(JsonRead::string(m, f::type), std::string(wire::pong));
            QCOMPARE(JsonRead::string(m, f::id), std::string("msg-1"));
        }};
    QTest::newRow("error: unreadable line with an id") << RoundTrip{
        [](Fixture& fx) {
            // The line goes in without a line feed, since handleLine() takes lines that are
            // already split. It is cut inside the last string: 44 bytes are there, and the parser
            // misses the 45th, which is the number in the error text.
            fx.server.handleLine(
                QByteArray("{\"type\":\"git:status\",\"id\":\"msg-7\",\"cwd\":\"/tm"));
        },
        [](const Json& m, const Fixture&) {
            QCOMPARE(JsonRead::string(m, f::type), std::string(wire::error));
            QCOMPARE(JsonRead::string(m, f::id), std::string("msg-7"));
            // The reply has the type error, not git:status. The git reader must still get the
            // failure and its text out of it, because a git request may be answered this way.
            const GitProtocol::Outcome outcome = GitProtocol::readOutcome(m);
            QVERIFY(!outcome.success);
            QCOMPARE(outcome.error,
                     std::string("The message could not be read: it is not valid JSON (at byte "
                                 "45)."));
        }};
    QTest::newRow("error: unknown type") << RoundTrip{
        [](Fixture& fx) {
            // The id is intact although no handler knows the type, so the refusal can be sent to
            // the request that is waiting for it.
            fx.server.handleLine(JsonLines::encode(Json{{f::type, "nope:x"}, {f::id, "msg-4"}}));
        },
        [](const Json& m, const Fixture&) {
            QCOMPARE(JsonRead::string(m, f::id), std::string("msg-4"));
            const GitProtocol::Outcome outcome = GitProtocol::readOutcome(m);
            QVERIFY(!outcome.success);
            QCOMPARE(outcome.error, std::string("Unknown message type: nope:x"));
        }};
    QTest::newRow("error: request without an id")
        << RoundTrip{[](Fixture& fx) {
                         // Ping is a request, and its answer could not be matched without an id.
                         // It is refused instead of answered with a pong, and the text names the
                         // type so that the faulty message can be found.
                         fx.server.handleLine(JsonLines::encode(Json{{f::type, wire::ping}}));
                     },
                     [](const Json& m, const Fixture&) {
                         QCOMPARE(JsonRead::string(m, f::type), std::string(wire::error));
                         const GitProtocol::Outcome outcome = GitProtocol::readOutcome(m);
                         QVERIFY(!outcome.success);
                         QCOMPARE(outcome.error, std::string("ping needs an id"));
                     }};
}

// --- sessions ------------------------------------------------------------------------------------

void TestWireRoundTrip::addSessionRows()
{
    using namespace SessionProtocol;
    // The senders and readers below capture this by value. It is a local variable and is gone by
    // the time the rows run.
    const std::string sid = "6a1f0c2e-8f1c-4d33-9a57-2f4c1b7e9a10";

    QTest::newRow("session:created") << RoundTrip{
        [](Fixture& fx) {
            // Of the request, the id is what counts here: reply() carries msg-2 over to the
            // answer. The new session has an id of its own, sess-9, and the reader must return
            // that one and not the id of the message.
            const Json create = buildCreate("msg-2", CreateParams{"/home/u/p", "opus", {}, {}});
            fx.server.reply(create, SessionEvents::created("sess-9"));
        },
        [](const Json& m, const Fixture&) {
            QCOMPARE(JsonRead::string(m, f::type), std::string(ws::created));
            QCOMPARE(JsonRead::string(m, f::id), std::string("msg-2"));
            const Result<std::string> id = readCreateReply(m);
            QVERIFY(id.ok());
            QCOMPARE(id.value(), std::string("sess-9"));
        }};
    QTest::newRow("session:create refused") << RoundTrip{
        [](Fixture& fx) {
            const Json create = buildCreate("msg-3", CreateParams{"/gone", "", {}, {}});
            // A refusal answers the same request as a success would. The app's reader turns it
            // into a failed Result whose error is the text the sidecar gave, unchanged.
            fx.server.reply(create, SessionEvents::refusal("The folder /gone does not exist."));
        },
        [](const Json& m, const Fixture&) {
            QCOMPARE(JsonRead::string(m, f::id), std::string("msg-3"));
            const Result<std::string> id = readCreateReply(m);
            QVERIFY(!id.ok());
            QCOMPARE(id.error(), QStringLiteral("The folder /gone does not exist."));
        }};

    QTest::newRow("session:message, assistant") << RoundTrip{
        [sid](Fixture& fx) {
            // What the CLI wrote, as the session maps it.
            const Json cli =
                Json::array({{{"type", "text"}, {"text", "Done: \"quoted\"\nnext line, é ✓"}},
                             {{"type", "thinking"}, {"thinking", "not shown"}},
                             {{"type", "tool_use"},
                              {"id", "toolu_01"},
                              {"name", "Agent"},
                              {"input", {{"prompt", "look"}, {"description", "a sub-task"}}}}});
            // Three blocks go in and two come out, because the mapping drops the thinking block.
            // The last two arguments tie the message to the tool call it belongs to and to the
            // streamed text that it completes.
            fx.server.send(SessionEvents::message(sid, ws::roleAssistant,
                                                  SessionMapping::contentBlocks(cli), "uuid-1",
                                                  "toolu_parent", "stream-1"));
        },
        [sid](const Json& m, const Fixture&) {
            const auto* e = sessionEvent<MessageEvent>(m);
            QVERIFY(e);
            QCOMPARE(e->sessionId, sid);
            QCOMPARE(e->role, std::string(ws::roleAssistant));
            QCOMPARE(e->uuid, std::string("uuid-1"));
            QCOMPARE(e->parentToolUseId, std::optional<std::string>("toolu_parent"));
            QCOMPARE(e->streamingUuid, std::optional<std::string>("stream-1"));
            // The thinking block is gone, so the tool call sits at index 1, not 2.
            QCOMPARE(e->content.size(), size_t(2));
            const Json& text = e->content[0];
            QCOMPARE(JsonRead::string(text, f::type), std::string(ws::blockText));
            QCOMPARE(JsonRead::string(text, f::text),
                     std::string("Done: \"quoted\"\nnext line, é ✓"));
            const Json& call = e->content[1];
            QCOMPARE(JsonRead::string(call, f::type), std::string(ws::blockToolUse));
            QCOMPARE(JsonRead::string(call, f::toolUseId), std::string("toolu_01"));
            // The CLI's tool name Agent has become Task, the name the app knows. The mapping
            // happens in the sidecar, so the app's reader sees no trace of the other name.
            QCOMPARE(JsonRead::string(call, f::toolName), std::string("Task"));
            const Json* input = JsonRead::member(call, f::toolInput);
            QVERIFY(input);
            // The dump is compared as text, so key order counts: prompt was put in first and comes
            // out first, where sorted keys would start with description.
            QCOMPARE(input->dump(),
                     std::string("{\"prompt\":\"look\",\"description\":\"a sub-task\"}"));
        }};
    QTest::newRow("session:message, user with a tool result") << RoundTrip{
        [sid](Fixture& fx) {
            // Holds both kinds of block a user message can carry here: typed text, and the result
            // of a tool call. The false passed to contentBlocks() below leaves the typed text out,
            // so one block of the two remains.
            const Json cli = Json::array(
                {{{"type", "text"}, {"text", "typed by the user"}},
                 {{"type", "tool_result"},
                  {"tool_use_id", "toolu_01"},
                  {"content", Json::array({{{"type", "text"}, {"text", "line 1\nline 2"}}})},
                  {"is_error", true}}});
            // The main thread's typed text is the app's own: the session leaves it out.
            fx.server.send(SessionEvents::message(
                sid, ws::roleUser, SessionMapping::contentBlocks(cli, false), "uuid-2"));
        },
        [sid](const Json& m, const Fixture&) {
            const auto* e = sessionEvent<MessageEvent>(m);
            QVERIFY(e);
            QCOMPARE(e->role, std::string(ws::roleUser));
            QCOMPARE(e->uuid, std::string("uuid-2"));
            // The message was built without these two arguments, and the app must see them as
            // absent rather than as empty texts.
            QVERIFY(!e->parentToolUseId);
            QVERIFY(!e->streamingUuid);
            QCOMPARE(e->content.size(), size_t(1));
            const Json& result = e->content[0];
            QCOMPARE(JsonRead::string(result, f::type), std::string(ws::blockToolResult));
            QCOMPARE(JsonRead::string(result, f::toolUseId), std::string("toolu_01"));
            // The CLI nests the result's text in an array of blocks; the app gets the plain text
            // in a single field, with its line feed kept.
            QCOMPARE(JsonRead::string(result, f::text), std::string("line 1\nline 2"));
            QCOMPARE(JsonRead::optionalBool(result, f::isError), std::optional<bool>(true));
        }};
    QTest::newRow("session:message, system") << RoundTrip{
        [sid](Fixture& fx) {
            // The caller hands over plain text. The event wraps it in one text block, so the app
            // can show a system message by the same path as the others.
            fx.server.send(SessionEvents::systemMessage(sid, "Context cleared.", "uuid-3"));
        },
        [](const Json& m, const Fixture&) {
            const auto* e = sessionEvent<MessageEvent>(m);
            QVERIFY(e);
            QCOMPARE(e->role, std::string(ws::roleSystem));
            QCOMPARE(e->uuid, std::string("uuid-3"));
            QCOMPARE(e->content.size(), size_t(1));
            QCOMPARE(JsonRead::string(e->content[0], f::type), std::string(ws::blockText));
            QCOMPARE(JsonRead::string(e->content[0], f::text), std::string("Context cleared."));
        }};
    QTest::newRow("session:text_delta") << RoundTrip{
        [sid](Fixture& fx) {
            // Quotes, the line feed and the trailing tab must come through unchanged. Pieces are
            // joined to a longer text, so white space trimmed from the end of one would be missing
            // in the whole.
            fx.server.send(SessionEvents::textDelta(sid, "stream-1", "a \"piece\"\n\t", "toolu_p"));
        },
        [sid](const Json& m, const Fixture&) {
            const auto* e = sessionEvent<TextDeltaEvent>(m);
            QVERIFY(e);
            QCOMPARE(e->sessionId, sid);
            QCOMPARE(e->uuid, std::string("stream-1"));
            QCOMPARE(e->delta, std::string("a \"piece\"\n\t"));
            QCOMPARE(e->parentToolUseId, std::optional<std::string>("toolu_p"));
        }};
    QTest::newRow("session:status with usage") << RoundTrip{
        [sid](Fixture& fx) {
            // The result line supplies the duration and, under the name of the model, the size of
            // its context window. Cost and token counts are passed in separately, so the figures
            // checked below come from three places.
            const Json resultLine = {{"type", "result"},
                                     {"duration_ms", 1234},
                                     {"modelUsage", {{"claude-x", {{"contextWindow", 200000}}}}}};
            const SessionMapping::CallUsage call{10, 20, 30, 40};
            fx.server.send(SessionEvents::status(
                sid, ws::statusIdle,
                SessionMapping::usageResult(resultLine, "claude-x", 0.25, call)));
        },
        [](const Json& m, const Fixture&) {
            const auto* e = sessionEvent<StatusEvent>(m);
            QVERIFY(e);
            QCOMPARE(e->status, std::string(ws::statusIdle));
            QVERIFY(e->result);
            const Json& r = *e->result;
            // The first three numbers of the call add up to the input: 10 + 20 + 30 = 60. The
            // fourth, 40, is the output.
            QCOMPARE(JsonRead::integer(r, f::inputTokens), 60);
            QCOMPARE(JsonRead::integer(r, f::outputTokens), 40);
            QCOMPARE(JsonRead::integer(r, f::durationMs), 1234);
            QCOMPARE(JsonRead::integer(r, f::contextWindow), 200000);
            const Json* cost = JsonRead::member(r, f::costUsd);
            // The pointer is null if the field is missing, and reading a non-number as a double
            // would throw, so both are checked before the value is taken.
            QVERIFY(cost && cost->is_number());
            // 0.25 has an exact binary form, so the value must come back the same to the last bit.
            QCOMPARE(cost->get<double>(), 0.25);
        }};
    // The statuses other than idle, sent without a result. The captured pointer is copied into the
    // functions and refers to the protocol's own constants, so it does not depend on the loop.
    for (const char* status : {ws::statusRunning, ws::statusWaitingPermission, ws::statusCompleted,
                               ws::statusErrored, ws::statusStopped}) {
        QTest::addRow("session:status %s", status) << RoundTrip{
            [sid, status](Fixture& fx) { fx.server.send(SessionEvents::status(sid, status)); },
            [status](const Json& m, const Fixture&) {
                const auto* e = sessionEvent<StatusEvent>(m);
                QVERIFY(e);
                QCOMPARE(e->status, std::string(status));
                // No result was given, so the field must be absent. An empty object in its place
                // would look to the app like usage figures to show.
                QVERIFY(!e->result);
            }};
    }
    QTest::newRow("session:permission_request") << RoundTrip{
        [sid](Fixture& fx) {
            // The input belongs to the tool and is passed through without being interpreted. The
            // space in the path and the line feed in the content are there to be preserved.
            const Json input = {{"file_path", "/home/u/a b.txt"}, {"content", "x\ny"}};
            fx.server.send(SessionEvents::permissionRequest(
                sid, "req-1", SessionMapping::appToolName("Write"), input));
        },
        [](const Json& m, const Fixture&) {
            const auto* e = sessionEvent<PermissionRequestEvent>(m);
            QVERIFY(e);
            QCOMPARE(e->requestId, std::string("req-1"));
            // Write has the same name on both sides. The mapping changes some names, as Agent to
            // Task above, and leaves the others alone.
            QCOMPARE(e->toolName, std::string("Write"));
            // In the dump the line feed appears as a backslash and an n, and file_path still comes
            // before content, as it was built.
            QCOMPARE(e->toolInput.dump(),
                     std::string("{\"file_path\":\"/home/u/a b.txt\",\"content\":\"x\\ny\"}"));
        }};
    // Both values are needed: a reader that fell back to a fixed value for a missing or misspelled
    // field would pass one of the rows but not both.
    for (const bool active : {true, false}) {
        QTest::addRow("session:thinking %s", active ? "on" : "off") << RoundTrip{
            [sid, active](Fixture& fx) { fx.server.send(SessionEvents::thinking(sid, active)); },
            [active](const Json& m, const Fixture&) {
                const auto* e = sessionEvent<ThinkingEvent>(m);
                QVERIFY(e);
                QCOMPARE(e->active, active);
            }};
    }
    QTest::newRow("session:title") << RoundTrip{
        [sid](Fixture& fx) {
            // The title is made from the prompt's first line with text in it. The empty line is
            // skipped, the indent dropped, the three spaces after "the" shrink to one, and "more"
            // on the next line is left out.
            fx.server.send(SessionEvents::title(
                sid, SessionMapping::titleFromPrompt("\n  Fix the   \"build\" é\nmore")));
        },
        [](const Json& m, const Fixture&) {
            const auto* e = sessionEvent<TitleEvent>(m);
            QVERIFY(e);
            QCOMPARE(e->title, std::string("Fix the \"build\" é"));
        }};
    QTest::newRow("session:suggestion") << RoundTrip{
        [sid](Fixture& fx) { fx.server.send(SessionEvents::suggestion(sid, "Run the tests")); },
        [](const Json& m, const Fixture&) {
            const auto* e = sessionEvent<SuggestionEvent>(m);
            QVERIFY(e);
            // The suggestion is optional in the app's event, so the comparison also shows that it
            // is present.
            QCOMPARE(e->suggestion, std::optional<std::string>("Run the tests"));
        }};
    QTest::newRow("session:plan_summary") << RoundTrip{
        [sid](Fixture& fx) {
            // The heading "Plan" says nothing about the content and is passed over. The next
            // heading gives the summary once its number signs and the bold marks are taken off:
            // "Add a cache".
            fx.server.send(SessionEvents::planSummary(
                sid, SessionMapping::planSummary("# Plan\n\n## **Add** a cache\n\n1. step")));
        },
        [](const Json& m, const Fixture&) {
            const auto* e = sessionEvent<PlanSummaryEvent>(m);
            QVERIFY(e);
            QCOMPARE(e->summary, std::string("Add a cache"));
        }};
    QTest::newRow("session:error") << RoundTrip{
        [sid](Fixture& fx) {
            // The text has two lines but must travel as one. The line feed is escaped in the
            // message, otherwise the client would cut it into two broken lines.
            fx.server.send(SessionEvents::error(sid, "Claude Code stopped (exit status 1).\ntail"));
        },
        [](const Json& m, const Fixture&) {
            const auto* e = sessionEvent<ErrorEvent>(m);
            QVERIFY(e);
            QCOMPARE(e->error, std::string("Claude Code stopped (exit status 1).\ntail"));
        }};
    for (const char* direction : {ws::directionSend, ws::directionReceive}) {
        QTest::addRow("session:debug %s", direction) << RoundTrip{
            [sid, direction](Fixture& fx) {
                // The line itself goes in as it was read or written.
                const std::string raw = "{\"type\":\"stream_event\",\"event\":{\"type\":\"content_"
                                        "block_delta\",\"delta\":{\"text\":\"é\\n\"}}}";
                // The head is an ordinary message without the data field. The raw line is then
                // placed under that name as text, which saves parsing and encoding it a second
                // time.
                fx.server.sendWithRawField(SessionEvents::debugHead(sid, direction, 1700000000123),
                                           f::data, raw);
            },
            [direction](const Json& m, const Fixture&) {
                const auto* e = sessionEvent<DebugEvent>(m);
                QVERIFY(e);
                QCOMPARE(e->direction, std::string(direction));
                // The app holds the time as a double. Whole numbers up to 2^53 fit into one
                // exactly, and this one is far below that, so an exact comparison is right.
                QCOMPARE(e->timestamp, 1700000000123.0);
                // What was inserted as text arrives as a parsed object. Its dump equals the raw
                // line because key order is kept and the é is not turned into an escape.
                QCOMPARE(e->data.dump(),
                         std::string("{\"type\":\"stream_event\",\"event\":{\"type\":\"content_"
                                     "block_delta\",\"delta\":{\"text\":\"é\\n\"}}}"));
            }};
    }
    QTest::newRow("session:claude_session") << RoundTrip{
        [sid](Fixture& fx) {
            // Two ids travel in this event: sid names the session between app and sidecar, and the
            // other is Claude Code's own. The app must not mix them up, so they differ here.
            fx.server.send(
                SessionEvents::claudeSession(sid, "0b7c5d2e-1111-4222-8333-944455556666"));
        },
        [](const Json& m, const Fixture&) {
            const auto* e = sessionEvent<ClaudeSessionEvent>(m);
            QVERIFY(e);
            QCOMPARE(e->claudeSessionId, std::string("0b7c5d2e-1111-4222-8333-944455556666"));
        }};
    QTest::newRow("session:retry") << RoundTrip{
        [sid](Fixture& fx) {
            // The line as the CLI reports it. Its delay has a fraction, and the error comes in two
            // fields, a name and an HTTP status.
            const Json apiRetry = {
                {"type", "system"},           {"subtype", "api_retry"},   {"attempt", 2},
                {"max_retries", 10},          {"retry_delay_ms", 1500.4}, {"error_status", 529},
                {"error", "overloaded_error"}};
            fx.server.send(SessionEvents::retry(sid, apiRetry));
        },
        [](const Json& m, const Fixture&) {
            const auto* e = sessionEvent<RetryEvent>(m);
            QVERIFY(e);
            QCOMPARE(e->attempt, 2);
            QCOMPARE(e->maxRetries, 10);
            // The delay of 1500.4 is sent as a whole number of milliseconds, 1500.
            QCOMPARE(e->delayMs, qint64(1500));
            // The sidecar joins both fields into one text, so the app needs no knowledge of the
            // CLI's field names.
            QCOMPARE(e->error, std::string("overloaded_error (HTTP 529)"));
        }};
}

// --- git -----------------------------------------------------------------------------------------

namespace {

// A reply of the git service to the app's own request.
void gitReply(Fixture& fx, const Json& request, Json body)
{
    // Bodies such as done() and diff() are made without knowing the request. The type of the
    // answer is taken from the request here, and reply() carries over the id. This is how one diff
    // body can serve two kinds of request.
    fx.server.reply(request, GitReplies::forRequest(request, std::move(body)));
}

// Checks that the answer has the type of its request and the same id. A failed comparison leaves
// this helper but not its caller; the row is marked as failed all the same, and the caller's next
// checks still run.
void expectReplyTo(const Json& m, const char* type, const std::string& id)
{
    QCOMPARE(JsonRead::string(m, f::type), std::string(type));
    QCOMPARE(JsonRead::string(m, f::id), id);
}

} // namespace

void TestWireRoundTrip::addGitRows()
{
    using namespace GitProtocol;

    QTest::newRow("git:info") << RoundTrip{
        [](Fixture& fx) {
            // The fields are set by hand except for the worktrees, which go through the parser, so
            // the row also covers the step from git's text to the reply.
            GitReplies::Info info;
            info.currentBranch = QStringLiteral("feature/é");
            info.defaultBranch = QStringLiteral("main");
            info.branches = {QStringLiteral("main"), QStringLiteral("feature/é"),
                             QStringLiteral("remote-only")};
            // Three blocks, each closed by an empty record. The first is the main worktree, the
            // second has a space and a non-ASCII letter in its path, and the third is detached and
            // so has no branch line.
            info.worktrees = GitParse::parseWorktrees(
                records({"worktree /repo", "HEAD 1111", "branch refs/heads/main", "",
                         "worktree /repo.worktrees/f é", "HEAD 2222", "branch refs/heads/feature/é",
                         "", "worktree /repo.worktrees/d", "HEAD 3333", "detached", ""}));
            info.toplevel = QStringLiteral("/repo");
            // The request asks from /repo/src while the answer names /repo as the top: the folder
            // asked about need not be the root of the repository.
            gitReply(fx, buildInfo("msg-5", "/repo/src", true), GitReplies::info(info));
        },
        [](const Json& m, const Fixture&) {
            expectReplyTo(m, g::info, "msg-5");
            const Info info = readInfo(m);
            QVERIFY(info.isRepo);
            QCOMPARE(info.currentBranch, std::string("feature/é"));
            QCOMPARE(info.defaultBranch, std::string("main"));
            QCOMPARE(info.branches, (std::vector<std::string>{"main", "feature/é", "remote-only"}));
            QCOMPARE(info.worktrees.size(), size_t(3));
            QCOMPARE(info.worktrees[0].path, std::string("/repo"));
            // The prefix refs/heads/ has been removed, so the name can be compared with the
            // entries in branches.
            QCOMPARE(info.worktrees[0].branch, std::string("main"));
            QVERIFY(info.worktrees[0].isMain);
            QCOMPARE(info.worktrees[1].path, std::string("/repo.worktrees/f é"));
            QCOMPARE(info.worktrees[1].branch, std::string("feature/é"));
            QVERIFY(!info.worktrees[1].isMain);
            // The detached worktree has an empty branch name. It is still listed, for a folder
            // without a branch is a worktree too.
            QCOMPARE(info.worktrees[2].branch, std::string());
            QCOMPARE(info.toplevel, std::string("/repo"));
        }};
    QTest::newRow("git:info, not a repository")
        << RoundTrip{[](Fixture& fx) {
                         // The folder not being a repository is an answer of its own, made by
                         // notARepo(); the row for a failed git:info further down uses failure()
                         // instead.
                         gitReply(fx, buildInfo("msg-6", "/tmp", false), GitReplies::notARepo());
                     },
                     [](const Json& m, const Fixture&) {
                         expectReplyTo(m, g::info, "msg-6");
                         QVERIFY(!readInfo(m).isRepo);
                     }};
    QTest::newRow("git:status") << RoundTrip{
        [](Fixture& fx) {
            // `git status --porcelain=v2 -z --branch` as git writes it.
            const QByteArray porcelain = records(
                {"# branch.oid 1111", "# branch.head main", "# branch.upstream origin/main",
                 "# branch.ab +2 -1", "1 .M N... 100644 100644 100644 aaaa bbbb src/a b.cpp",
                 "1 A. N... 000000 100644 100644 0000 cccc added.txt",
                 "1 D. N... 100644 000000 000000 dddd 0000 gone.txt",
                 "2 R. N... 100644 100644 100644 eeee ffff R100 new name.txt", "old name.txt",
                 "u UU N... 100644 100644 100644 100644 1111 2222 3333 conflict.txt",
                 "? untracked é.txt"});
            // Eleven records become six files. Four are headers, and "old name.txt" is no file of
            // its own: with -z the former path of a renamed file follows in a separate record, and
            // the parser has to consume it with the entry before it.
            gitReply(fx, buildStatus("msg-7", "/repo"),
                     GitReplies::status(GitParse::parseStatus(porcelain)));
        },
        [](const Json& m, const Fixture&) {
            expectReplyTo(m, g::status, "msg-7");
            const Status status = readStatus(m);
            // Both counts come from "# branch.ab +2 -1". The minus sign marks the direction and is
            // not part of the number, so behind is 1.
            QCOMPARE(status.ahead, 2);
            QCOMPARE(status.behind, 1);
            QCOMPARE(status.files.size(), size_t(6));
            // One file for each status, in the order git listed them. The letters come from either
            // column: ".M" is a change in the work tree alone, "A." one in the index alone.
            const std::vector<std::pair<std::string, const char*>> expected = {
                {"src/a b.cpp", g::fileModified},  {"added.txt", g::fileAdded},
                {"gone.txt", g::fileDeleted},      {"new name.txt", g::fileRenamed},
                {"conflict.txt", g::fileUnmerged}, {"untracked é.txt", g::fileUntracked}};
            // The sizes were compared above, so the index stays inside both lists.
            for (size_t i = 0; i < expected.size(); ++i) {
                QCOMPARE(status.files[i].path, expected[i].first);
                QCOMPARE(status.files[i].status, std::string(expected[i].second));
            }
        }};
    QTest::newRow("git:status failed") << RoundTrip{
        [](Fixture& fx) {
            // failure() is given the type as well as the text, since an error can be built where
            // no body of the usual kind exists.
            gitReply(fx, buildStatus("msg-8", "/repo"),
                     GitReplies::failure(g::status, QStringLiteral("fatal: not a git repository")));
        },
        [](const Json& m, const Fixture&) {
            expectReplyTo(m, g::status, "msg-8");
            const Status status = readStatus(m);
            // After a failure the list reader gives an empty list, which looks like a clean work
            // tree. The difference shows in readOutcome() alone, so the app has to ask for both.
            QVERIFY(status.files.empty());
            const Outcome outcome = readOutcome(m);
            QVERIFY(!outcome.success);
            QCOMPARE(outcome.error, std::string("fatal: not a git repository"));
        }};
    QTest::newRow("git:info failed") << RoundTrip{
        [](Fixture& fx) {
            gitReply(fx, buildInfo("msg-9", "/repo", false),
                     GitReplies::failure(g::info, QStringLiteral("git ran out of time")));
        },
        [](const Json& m, const Fixture&) {
            expectReplyTo(m, g::info, "msg-9");
            // A failed request reads as "no repository" here, just like the answer for a folder
            // outside one. The error text is what tells the two apart.
            QVERIFY(!readInfo(m).isRepo);
            QCOMPARE(readOutcome(m).error, std::string("git ran out of time"));
        }};
    // Holds what a careless copy would lose: a tab at the end of a line, a non-ASCII letter and
    // the final line feed. The rows copy it into their functions, as it is local to this one.
    const QByteArray diffText(
        "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-old\n+new é\t\n");
    // The diff travels as one JSON string, so its line feeds are escaped on the way and restored
    // by the reader. The comparison covers the text to its last byte.
    QTest::newRow("git:diff") << RoundTrip{[diffText](Fixture& fx) {
                                               gitReply(fx, buildDiff("msg-10", "/repo", "x"),
                                                        GitReplies::diff(diffText));
                                           },
                                           [diffText](const Json& m, const Fixture&) {
                                               expectReplyTo(m, g::diff, "msg-10");
                                               QCOMPARE(readDiff(m), diffText.toStdString());
                                           }};
    // The same body as for git:diff, and the same reader. What differs is the type, which must
    // follow the request: an answer marked git:diff would fail here.
    QTest::newRow("git:commit_file_diff")
        << RoundTrip{[diffText](Fixture& fx) {
                         gitReply(fx, buildCommitFileDiff("msg-11", "/repo", "abc123", "x"),
                                  GitReplies::diff(diffText));
                     },
                     [diffText](const Json& m, const Fixture&) {
                         expectReplyTo(m, g::commitFileDiff, "msg-11");
                         QCOMPARE(readDiff(m), diffText.toStdString());
                     }};
    // The reader returns an empty text for a failed request, the same as for a file without
    // changes, so the error has to be read separately.
    QTest::newRow("git:diff failed")
        << RoundTrip{[](Fixture& fx) {
                         gitReply(fx, buildDiff("msg-12", "/repo", "x"),
                                  GitReplies::failure(g::diff, QStringLiteral("bad file")));
                     },
                     [](const Json& m, const Fixture&) {
                         QCOMPARE(readDiff(m), std::string());
                         QCOMPARE(readOutcome(m).error, std::string("bad file"));
                     }};
    // The literals are split after each \x1f on purpose. A hex escape takes in every hex digit
    // that follows, so "\x1f1111a" would not mean the separator followed by 1111a. Adjacent
    // literals are joined later, when the escapes have already been read.
    QTest::newRow("git:log") << RoundTrip{
        [](Fixture& fx) {
            // The log format's fields, 0x1f apart, records NUL-terminated.
            const QByteArray out = records({"1111aaaa\x1f"
                                            "1111a\x1f"
                                            "Fix the \"build\" é\x1f"
                                            "Ann Author\x1f"
                                            "2024-05-01T10:00:00+02:00",
                                            "2222bbbb\x1f"
                                            "2222b\x1f"
                                            "Second\x1f"
                                            "Bo\x1f"
                                            "2024-04-30T09:00:00Z"});
            // Each record has five fields: full hash, short hash, subject, author and date. A
            // subject may contain spaces and quotes, which is why the fields are not separated by
            // ordinary characters.
            gitReply(fx, buildLog("msg-13", "/repo"), GitReplies::log(GitParse::parseLog(out)));
        },
        [](const Json& m, const Fixture&) {
            expectReplyTo(m, g::log, "msg-13");
            const std::vector<CommitEntry> log = readLog(m);
            QCOMPARE(log.size(), size_t(2));
            QCOMPARE(log[0].hash, std::string("1111aaaa"));
            QCOMPARE(log[0].shortHash, std::string("1111a"));
            QCOMPARE(log[0].message, std::string("Fix the \"build\" é"));
            QCOMPARE(log[0].author, std::string("Ann Author"));
            // The date stays text, with the offset it was written with; it is not converted to
            // another zone along the way.
            QCOMPARE(log[0].date, std::string("2024-05-01T10:00:00+02:00"));
            QCOMPARE(log[1].hash, std::string("2222bbbb"));
        }};
    QTest::newRow("git:show") << RoundTrip{
        [](Fixture& fx) {
            // Ten records make four files. M and D are followed by one path, R100 and C75 by two,
            // the old and the new. Reading one path too few would take "new.txt" for the next
            // status and shift all that follows.
            const QByteArray nameStatus = records({"M", "src/a.cpp", "R100", "old.txt", "new.txt",
                                                   "C75", "src.txt", "copy.txt", "D", "gone.txt"});
            gitReply(fx, buildShow("msg-14", "/repo", "abc123"),
                     GitReplies::files(GitParse::parseNameStatus(nameStatus)));
        },
        [](const Json& m, const Fixture&) {
            expectReplyTo(m, g::show, "msg-14");
            const std::vector<FileEntry> files = readShow(m);
            QCOMPARE(files.size(), size_t(4));
            QCOMPARE(files[0].path, std::string("src/a.cpp"));
            QCOMPARE(files[0].status, std::string(g::fileModified));
            // A renamed file is listed under its new path.
            QCOMPARE(files[1].path, std::string("new.txt"));
            QCOMPARE(files[1].status, std::string(g::fileRenamed));
            QCOMPARE(files[2].path, std::string("copy.txt"));
            // A copy leaves its source as it was, so it is reported as an added file under the
            // path of the copy.
            QCOMPARE(files[2].status, std::string(g::fileAdded));
            QCOMPARE(files[3].path, std::string("gone.txt"));
            QCOMPARE(files[3].status, std::string(g::fileDeleted));
        }};
    QTest::newRow("git:generate_commit_message") << RoundTrip{
        [](Fixture& fx) {
            // The message has a subject, an empty line and a body. The empty line must survive,
            // because git uses it to tell the subject from the body.
            gitReply(fx, buildGenerateCommitMessage("msg-15", "/repo", {"a.txt"}),
                     GitReplies::commitMessage(QStringLiteral("Add a cache\n\nBody é")));
        },
        [](const Json& m, const Fixture&) {
            expectReplyTo(m, g::generateCommitMessage, "msg-15");
            QCOMPARE(readGeneratedMessage(m), std::string("Add a cache\n\nBody é"));
            QVERIFY(readOutcome(m).success);
        }};
    QTest::newRow("git:generate_commit_message failed") << RoundTrip{
        [](Fixture& fx) {
            gitReply(fx, buildGenerateCommitMessage("msg-16", "/repo", {"a.txt"}),
                     GitReplies::failure(g::generateCommitMessage,
                                         QStringLiteral("The selected files have no changes")));
        },
        [](const Json& m, const Fixture&) {
            // A failed request yields no message, so the app has nothing to put in place of the
            // user's text, and the reason comes through the outcome.
            QCOMPARE(readGeneratedMessage(m), std::string());
            QCOMPARE(readOutcome(m).error, std::string("The selected files have no changes"));
        }};
    QTest::newRow("git:create_worktree") << RoundTrip{
        [](Fixture& fx) {
            // The path in the answer is given here, not worked out from the branch. The app must
            // take it from the reply, as the slash in feature/x is a dash in the folder's name.
            gitReply(fx, buildCreateWorktree("msg-17", "/repo", "feature/x", true, "main"),
                     GitReplies::worktreeCreated(QStringLiteral("/repo.worktrees/feature-x")));
        },
        [](const Json& m, const Fixture&) {
            expectReplyTo(m, g::createWorktree, "msg-17");
            const WorktreeOutcome outcome = readWorktreeOutcome(m);
            QVERIFY(outcome.success);
            QCOMPARE(outcome.worktreePath, std::string("/repo.worktrees/feature-x"));
        }};
    QTest::newRow("git:create_worktree failed")
        << RoundTrip{[](Fixture& fx) {
                         // The name begins with a dash, which git would read as an option. This
                         // row covers how the refusal travels; the text is supplied here and the
                         // check itself does not run.
                         gitReply(fx, buildCreateWorktree("msg-18", "/repo", "-x", false, {}),
                                  GitReplies::failure(g::createWorktree,
                                                      QStringLiteral("Invalid branch name: -x")));
                     },
                     [](const Json& m, const Fixture&) {
                         const WorktreeOutcome outcome = readWorktreeOutcome(m);
                         QVERIFY(!outcome.success);
                         QCOMPARE(outcome.error, std::string("Invalid branch name: -x"));
                         // Without success there is no path, so the app cannot open a folder that
                         // was not made.
                         QCOMPARE(outcome.worktreePath, std::string());
                     }};
    QTest::newRow("git:log failed")
        << RoundTrip{[](Fixture& fx) {
                         gitReply(fx, buildLog("msg-19", "/repo"),
                                  GitReplies::failure(g::log, QStringLiteral("no")));
                     },
                     [](const Json& m, const Fixture&) {
                         // An empty log is also what a repository without commits would give; the
                         // error below shows that this one failed.
                         QVERIFY(readLog(m).empty());
                         QCOMPARE(readOutcome(m).error, std::string("no"));
                     }};

    // The requests answered by success alone, each with its own type.
    struct Plain {
        // The type the answer must have, held apart from the request. If a build function wrote
        // another type into its request, the answer would follow the request and differ from this.
        const char* type;
        // Built when the table is filled, not when the row runs. It holds its own id, which the
        // loop below reads back out of it.
        Json request;
    };
    // These answers carry no data, so a single body, done(), serves them all. Each entry has its
    // own id, so an answer with a wrong id cannot pass by chance.
    const std::vector<Plain> plain = {
        {g::checkout, buildCheckout("msg-20", "/repo", "main", std::nullopt)},
        {g::commit, buildCommit("msg-21", "/repo", {"a.txt"}, " Fix it \n")},
        {g::push, buildPush("msg-22", "/repo")},
        {g::pull, buildPull("msg-23", "/repo")},
        {g::fetch, buildFetch("msg-24", "/repo")},
        {g::stash, buildStash("msg-25", "/repo", StashAction::Pop)},
        {g::discard, buildDiscard("msg-26", "/repo", {"a.txt"})},
    };
    // Makes two rows from each entry, one for success and one for failure. The functions copy the
    // entry, since this list is destroyed when the function returns and the rows run after that.
    for (const Plain& p : plain) {
        const std::string id = JsonRead::string(p.request, f::id);
        QTest::addRow("%s", p.type)
            << RoundTrip{[p](Fixture& fx) { gitReply(fx, p.request, GitReplies::done()); },
                         [p, id](const Json& m, const Fixture&) {
                             expectReplyTo(m, p.type, id);
                             const Outcome outcome = readOutcome(m);
                             QVERIFY(outcome.success);
                             QCOMPARE(outcome.error, std::string());
                         }};
        QTest::addRow("%s failed", p.type)
            << RoundTrip{[p](Fixture& fx) {
                             // The type of the failure is read from the request, the way a service
                             // would do it that handles several kinds of request in one place.
                             gitReply(fx, p.request,
                                      GitReplies::failure(JsonRead::string(p.request, f::type),
                                                          QStringLiteral("error: 'é' failed")));
                         },
                         [p, id](const Json& m, const Fixture&) {
                             expectReplyTo(m, p.type, id);
                             const Outcome outcome = readOutcome(m);
                             QVERIFY(!outcome.success);
                             QCOMPARE(outcome.error, std::string("error: 'é' failed"));
                         }};
    }
}

// --- agents, commands, skills and MCP servers ----------------------------------------------------

void TestWireRoundTrip::addExtensionRows()
{
    using namespace ExtensionProtocol;

    QTest::newRow("agents:list") << RoundTrip{
        [](Fixture& fx) {
            // An agent in the project with the optional fields filled in. Its tools stand on one
            // line, separated by commas, and the description contains quotes that must reach the
            // app.
            fx.write(fx.project() + "/.claude/agents/reviewer.md",
                     "---\nname: reviewer\ndescription: Reviews \"code\" é\ncolor: blue\n"
                     "model: sonnet\ntools: Read, Grep\n---\nBody\n");
            // An agent in the user's configuration, written the other way: tools as an indented
            // list, and no name, color or model. With no name given, the file's name without its
            // ending is used, so helper.md becomes "helper".
            fx.write(fx.config() + "/agents/helper.md",
                     "---\ndescription: Helps\ntools:\n  - Bash\n---\n");
            // The listing reads the files just written, so the row runs from the file on disk to
            // the app's struct.
            fx.server.reply(buildAgentsList("msg-30", str(fx.project())),
                            ExtensionReplies::agents(ExtensionFiles::listAgents(fx.project())));
        },
        [](const Json& m, const Fixture& fx) {
            QCOMPARE(JsonRead::string(m, f::type), std::string(x::agentsList));
            QCOMPARE(JsonRead::string(m, f::id), std::string("msg-30"));
            const std::vector<AgentInfo> agents = readAgents(m);
            QCOMPARE(agents.size(), size_t(2));
            // The project's agent comes before the user's, and the checks depend on that order.
            const AgentInfo& a = agents[0];
            QCOMPARE(a.name, std::string("reviewer"));
            QCOMPARE(a.scope, std::string(x::scopeProject));
            QCOMPARE(a.color, std::optional<std::string>("blue"));
            QCOMPARE(a.model, std::optional<std::string>("sonnet"));
            // "Read, Grep" becomes two entries, without the space after the comma.
            QCOMPARE(a.tools, (std::vector<std::string>{"Read", "Grep"}));
            QCOMPARE(a.description, std::optional<std::string>("Reviews \"code\" é"));
            QCOMPARE(a.filePath, str(fx.project() + "/.claude/agents/reviewer.md"));
            const AgentInfo& b = agents[1];
            QCOMPARE(b.name, std::string("helper"));
            QCOMPARE(b.scope, std::string(x::scopeGlobal));
            // Fields missing from the file stay absent in the app as well, so it can tell "not
            // set" from a value.
            QVERIFY(!b.color);
            QVERIFY(!b.model);
            QCOMPARE(b.tools, std::vector<std::string>{"Bash"});
            QCOMPARE(b.filePath, str(fx.config() + "/agents/helper.md"));
        }};
    QTest::newRow("commands:list") << RoundTrip{
        [](Fixture& fx) {
            fx.write(fx.project() + "/.claude/commands/frontend/test.md",
                     "Run the \"tests\"\n$ARGS");
            // The file lies in a subfolder of commands. The folder becomes part of the name,
            // joined by a colon: frontend/test.md is listed as "frontend:test".
            fx.server.reply(buildCommandsList("msg-31", str(fx.project())),
                            ExtensionReplies::commands(ExtensionFiles::listCommands(fx.project())));
        },
        [](const Json& m, const Fixture& fx) {
            QCOMPARE(JsonRead::string(m, f::type), std::string(x::commandsList));
            const std::vector<CommandInfo> commands = readCommands(m);
            QCOMPARE(commands.size(), size_t(1));
            QCOMPARE(commands[0].name, std::string("frontend:test"));
            QCOMPARE(commands[0].scope, std::string(x::scopeProject));
            // The whole file is the content, line feed included, and $ARGS is left as it stands;
            // nothing is filled in while listing.
            QCOMPARE(commands[0].content, std::string("Run the \"tests\"\n$ARGS"));
            QCOMPARE(commands[0].filePath,
                     str(fx.project() + "/.claude/commands/frontend/test.md"));
        }};
    QTest::newRow("skills:list") << RoundTrip{
        [](Fixture& fx) {
            // The folder is called pdf, but the name given inside the file wins and the skill is
            // listed as pdf-tools. It lies in the user's configuration, so its scope is global.
            fx.write(fx.config() + "/skills/pdf/SKILL.md",
                     "---\nname: pdf-tools\ndescription: Reads PDFs\n---\n");
            fx.server.reply(buildSkillsList("msg-32", str(fx.project())),
                            ExtensionReplies::skills(ExtensionFiles::listSkills(fx.project())));
        },
        [](const Json& m, const Fixture& fx) {
            QCOMPARE(JsonRead::string(m, f::type), std::string(x::skillsList));
            const std::vector<SkillInfo> skills = readSkills(m);
            QCOMPARE(skills.size(), size_t(1));
            QCOMPARE(skills[0].name, std::string("pdf-tools"));
            QCOMPARE(skills[0].scope, std::string(x::scopeGlobal));
            QCOMPARE(skills[0].description, std::optional<std::string>("Reads PDFs"));
            QCOMPARE(skills[0].filePath, str(fx.config() + "/skills/pdf/SKILL.md"));
        }};
    QTest::newRow("mcps:list") << RoundTrip{
        [](Fixture& fx) {
            // One file that holds servers of two scopes. "web" stands at the top level and belongs
            // to the user; "local-srv" stands under the project's path and applies to this project
            // alone. The key must be the very path the listing is asked for.
            const Json user = {{"mcpServers",
                                {{"web",
                                  {{"type", "http"},
                                   {"url", "https://mcp.example/x"},
                                   {"headers", {{"Authorization", "Bearer t"}}}}}}},
                               {"projects",
                                {{str(fx.project()),
                                  {{"mcpServers",
                                    {{"local-srv",
                                      {{"command", "node"},
                                       {"args", {"a.js", "b c"}},
                                       {"env", {{"K", "V"}}}}}}}}}}}};
            fx.write(fx.config() + "/.claude.json", QByteArray::fromStdString(user.dump()));
            // The third scope: a file in the project's own folder. It uses the third transport
            // too, so the row covers stdio, http and sse together.
            fx.write(fx.project() + "/.mcp.json", "{\"mcpServers\":{\"events\":{\"type\":\"sse\","
                                                  "\"url\":\"http://127.0.0.1:9/sse\"}}}");
            fx.server.reply(buildMcpsList("msg-33", str(fx.project())),
                            ExtensionReplies::mcpServers(McpConfig::listServers(fx.project())));
        },
        [](const Json& m, const Fixture& fx) {
            QCOMPARE(JsonRead::string(m, f::type), std::string(x::mcpsList));
            const std::vector<McpServerInfo> servers = readMcpServers(m);
            // The order is local, project, user, and not that of the files or their entries: in
            // the first file the user's server stands before the local one.
            QCOMPARE(servers.size(), size_t(3));
            const McpServerInfo& local = servers[0];
            QCOMPARE(local.name, std::string("local-srv"));
            QCOMPARE(local.scope, std::string(x::mcpScopeLocal));
            QCOMPARE(local.launch.transport, std::string(x::transportStdio));
            QCOMPARE(local.launch.command, std::optional<std::string>("node"));
            QCOMPARE(local.launch.args, (std::optional<std::vector<std::string>>({"a.js", "b c"})));
            QCOMPARE(local.launch.env, std::optional<StringPairs>(StringPairs{{"K", "V"}}));
            // The file named is the one the entry was found in. For a local server that is the
            // user's file, not one in the project, which matters to whoever wants to edit it.
            QCOMPARE(local.filePath, str(fx.config() + "/.claude.json"));
            const McpServerInfo& project = servers[1];
            QCOMPARE(project.name, std::string("events"));
            QCOMPARE(project.scope, std::string(x::mcpScopeProject));
            QCOMPARE(project.launch.transport, std::string(x::transportSse));
            QCOMPARE(project.launch.url, std::optional<std::string>("http://127.0.0.1:9/sse"));
            QCOMPARE(project.filePath, str(fx.project() + "/.mcp.json"));
            const McpServerInfo& user = servers[2];
            QCOMPARE(user.name, std::string("web"));
            QCOMPARE(user.scope, std::string(x::mcpScopeUser));
            QCOMPARE(user.launch.transport, std::string(x::transportHttp));
            QCOMPARE(user.launch.url, std::optional<std::string>("https://mcp.example/x"));
            QCOMPARE(user.launch.headers,
                     std::optional<StringPairs>(StringPairs{{"Authorization", "Bearer t"}}));
        }};
    QTest::newRow("mcp:add") << RoundTrip{
        [](Fixture& fx) {
            // The app's request, read by the sidecar, which answers.
            ExtensionProtocol::McpLaunch launch{
                x::transportStdio,       "npx",        std::vector<std::string>{"-y", "pkg"},
                StringPairs{{"A", "1"}}, std::nullopt, std::nullopt};
            // The launch is filled by position: transport, command, arguments, environment,
            // address, headers. A stdio server has no use for the last two, so they are left
            // unset.
            const Json add =
                buildMcpAdd("msg-34", str(fx.project()), "added", launch, x::mcpScopeProject);
            // addServer() really writes the entry to disk, into the fixture's folders. The reading
            // half below relies on that when it lists the servers again.
            fx.server.reply(add, ExtensionReplies::mcpAdded(McpConfig::addServer(add)));
        },
        [](const Json& m, const Fixture& fx) {
            QCOMPARE(JsonRead::string(m, f::type), std::string(x::mcpAdd));
            QCOMPARE(JsonRead::string(m, f::id), std::string("msg-34"));
            const McpAddOutcome outcome = readMcpAdd(m);
            QVERIFY(outcome.success);
            QVERIFY(!outcome.error);
            // And the server is listed back as the app described it.
            const std::vector<McpServerInfo> servers =
                readMcpServers(ExtensionReplies::mcpServers(McpConfig::listServers(fx.project())));
            // The fixture is still alive while this runs, so the file and the environment variable
            // are in place. The folders began empty, so the one server found must be the one just
            // added.
            QCOMPARE(servers.size(), size_t(1));
            QCOMPARE(servers[0].name, std::string("added"));
            QCOMPARE(servers[0].scope, std::string(x::mcpScopeProject));
            QCOMPARE(servers[0].launch.command, std::optional<std::string>("npx"));
            QCOMPARE(servers[0].launch.args,
                     (std::optional<std::vector<std::string>>({"-y", "pkg"})));
            QCOMPARE(servers[0].launch.env, std::optional<StringPairs>(StringPairs{{"A", "1"}}));
        }};
    QTest::newRow("mcp:add failed") << RoundTrip{
        [](Fixture& fx) {
            // The type is written with its namespace because the sidecar has a global McpLaunch of
            // its own; with the using directive above, the bare name would be ambiguous.
            ExtensionProtocol::McpLaunch launch{x::transportHttp,      std::nullopt,
                                                std::nullopt,          std::nullopt,
                                                "https://mcp.example", std::nullopt};
            // The name has a space and an exclamation mark, neither of which is allowed. The
            // launch itself is well formed, so the name is the reason for the refusal.
            const Json add =
                buildMcpAdd("msg-35", str(fx.project()), "bad name!", launch, x::mcpScopeUser);
            fx.server.reply(add, ExtensionReplies::mcpAdded(McpConfig::addServer(add)));
        },
        [](const Json& m, const Fixture&) {
            const McpAddOutcome outcome = readMcpAdd(m);
            QVERIFY(!outcome.success);
            // The error is optional, so it is checked for presence before it is read. Its text
            // repeats the refused name in quotes, which have to survive the encoding.
            QVERIFY(outcome.error);
            QCOMPARE(*outcome.error,
                     std::string("Invalid server name \"bad name!\": use letters, numbers, "
                                 "hyphens and underscores only"));
        }};
    QTest::newRow("mcp:introspect") << RoundTrip{
        [](Fixture& fx) {
            // A "tools/list" result as an MCP server sends it.
            const Json listed = {
                {"tools", Json::array({{{"name", "ping"}, {"description", "Answers \"pong\" é"}},
                                       {{"name", "bare"}, {"description", ""}},
                                       {{"description", "nameless"}}})}};
            // Filled by position as well: name, scope, launch and the file it came from. Just
            // enough is set to build a request whose id the answer can take over.
            ExtensionProtocol::McpServerInfo server{
                "probe", x::mcpScopeUser, {x::transportStdio, "node"}, ""};
            // No server is started: the tools come from a prepared result, which the probe's own
            // function turns into the reply. The second argument would carry the error, and there
            // is none.
            fx.server.reply(buildMcpIntrospect("msg-36", server),
                            ExtensionReplies::mcpTools(McpProbe::toolsOf(listed), QString()));
        },
        [](const Json& m, const Fixture&) {
            QCOMPARE(JsonRead::string(m, f::type), std::string(x::mcpIntrospect));
            QCOMPARE(JsonRead::string(m, f::id), std::string("msg-36"));
            const McpIntrospection result = readMcpIntrospect(m);
            QVERIFY(!result.error);
            // Three tools were listed and two arrive. The one without a name is dropped, since it
            // could be neither shown nor called.
            QCOMPARE(result.tools.size(), size_t(2));
            QCOMPARE(result.tools[0].name, std::string("ping"));
            QCOMPARE(result.tools[0].description, std::optional<std::string>("Answers \"pong\" é"));
            QCOMPARE(result.tools[1].name, std::string("bare"));
            // The second tool has nothing to say about itself, and the app sees no description at
            // all rather than a blank one.
            QVERIFY(!result.tools[1].description);
        }};
    QTest::newRow("mcp:introspect failed") << RoundTrip{
        [](Fixture& fx) {
            ExtensionProtocol::McpServerInfo server{
                "probe", x::mcpScopeUser, {x::transportStdio, "node"}, ""};
            // The same reply type reports failure: no tools, and a text that says why. The time
            // limit is merely quoted in that text; the row does not wait.
            fx.server.reply(buildMcpIntrospect("msg-37", server),
                            ExtensionReplies::mcpTools(
                                Json::array(),
                                QStringLiteral("The MCP server did not answer within 30 seconds")));
        },
        [](const Json& m, const Fixture&) {
            const McpIntrospection result = readMcpIntrospect(m);
            // An empty list alone could also mean a server that offers no tools, so the error is
            // checked beside it.
            QVERIFY(result.tools.empty());
            QCOMPARE(result.error,
                     std::optional<std::string>("The MCP server did not answer within 30 seconds"));
        }};
}

// Runs the test with a core application and no graphical one, so no display is needed, although
// the readers under test belong to the app's ui folder.
QTEST_GUILESS_MAIN(TestWireRoundTrip)
#include "tst_wireroundtrip.moc"
