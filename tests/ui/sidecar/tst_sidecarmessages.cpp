/*
 * Compares messages as text in both directions. Builders are called while the data tables are
 * filled and their dumped bytes are matched against literal lines, so key order counts as much as
 * content. Readers get JSON that always parses but is often wrong in shape; session events are
 * flattened to one line by describe(), while git and extension replies are checked field by field.
 * The last two tests run the typed calls through a SidecarClient, once against the fake and once
 * with no process to talk to, which ties builders, ids and readers together.
 */
#include "SidecarTestSupport.h"
#include "ui/sidecar/ExtensionProtocol.h"
#include "ui/sidecar/GitProtocol.h"
#include "ui/sidecar/SessionProtocol.h"

#include <QTest>

// The messages the app builds (exact lines, optional fields left out) and how it reads what the
// sidecar sends back, shapes gone wrong included.
class TestSidecarMessages : public QObject {
    Q_OBJECT

    static Json parse(const char* text) { return Json::parse(text); }

    // Shows an absent value as "-", so that it can be told from an empty string, which prints as
    // nothing: "uuid= parent=-" means an empty uuid and no parent.
    static QByteArray opt(const std::optional<std::string>& value)
    {
        return value ? QByteArray::fromStdString(*value) : QByteArray("-");
    }

    // One line per event, so that a table can say what was read.
    static QByteArray describe(const std::optional<SessionProtocol::Event>& event)
    {
        using namespace SessionProtocol;
        // An input the reader turns down is written as the word none, so that rejected rows fit in
        // the same table as accepted ones.
        if (!event)
            return "none";
        // The return type is spelled out so that every instance of the lambda yields a QByteArray,
        // as std::visit needs one common type.
        return std::visit(
            [](const auto& e) -> QByteArray {
                using E = std::decay_t<decltype(e)>;
                // Every kind of event has a sessionId, so it is written first, before the type is
                // looked at.
                QByteArray out = QByteArray::fromStdString(e.sessionId) + " ";
                // The branches have to be if constexpr: each uses fields that only its own event
                // type has, and an ordinary if would not compile for the others. E is the decayed
                // type because e arrives as a const reference, which would match none of these
                // names.
                if constexpr (std::is_same_v<E, MessageEvent>)
                    out += "message " + QByteArray::fromStdString(e.role) + " " + line(e.content) +
                           " uuid=" + QByteArray::fromStdString(e.uuid) +
                           " parent=" + opt(e.parentToolUseId) +
                           " streaming=" + opt(e.streamingUuid);
                else if constexpr (std::is_same_v<E, TextDeltaEvent>)
                    out += "delta " + QByteArray::fromStdString(e.uuid) + " [" +
                           QByteArray::fromStdString(e.delta) +
                           "] parent=" + opt(e.parentToolUseId);
                else if constexpr (std::is_same_v<E, StatusEvent>)
                    out += "status " + QByteArray::fromStdString(e.status) +
                           " result=" + (e.result ? line(*e.result) : QByteArray("-"));
                else if constexpr (std::is_same_v<E, PermissionRequestEvent>)
                    out += "permission " + QByteArray::fromStdString(e.requestId) + " " +
                           QByteArray::fromStdString(e.toolName) + " " + line(e.toolInput);
                else if constexpr (std::is_same_v<E, ThinkingEvent>)
                    out += QByteArray("thinking ") + (e.active ? "true" : "false");
                else if constexpr (std::is_same_v<E, TitleEvent>)
                    out += "title " + QByteArray::fromStdString(e.title);
                else if constexpr (std::is_same_v<E, SuggestionEvent>)
                    out += "suggestion " + opt(e.suggestion);
                else if constexpr (std::is_same_v<E, PlanSummaryEvent>)
                    out += "plan " + QByteArray::fromStdString(e.summary);
                else if constexpr (std::is_same_v<E, ErrorEvent>)
                    out += "error " + QByteArray::fromStdString(e.error);
                else if constexpr (std::is_same_v<E, DebugEvent>)
                    out += "debug " + QByteArray::fromStdString(e.direction) + " " +
                           QByteArray::number(e.timestamp, 'f', 0) + " " + line(e.data);
                // An event type added to the variant without a branch above would come out as the
                // session id and a space only, so a new type needs its own branch here.
                return out;
            },
            *event);
    }

private Q_SLOTS:
    // Qt Test runs the slots in the order declared here and calls a slot named with _data first to
    // fill the table of its partner. The two names must therefore stay in step.
    void builtLines_data();
    void builtLines();
    void gitInfoWaitsLongerWithFetch();
    void sessionEvents_data();
    void sessionEvents();
    void createReply_data();
    void createReply();
    void gitReplies();
    void extensionReplies();
    void typedCallsOverTheChannel();
    void typedCallsPassChannelFailuresOn();
};

// Each row calls a builder and writes down the exact line it must give. A new optional field needs
// a row with it and one without it, since leaving a key out and sending it empty are different
// messages.
void TestSidecarMessages::builtLines_data()
{
    using namespace SessionProtocol;
    using namespace GitProtocol;
    using namespace ExtensionProtocol;
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");

    // One fixed id for all rows; the builders take it as an argument and put it straight after the
    // type.
    const std::string id = "msg-4";
    // The settings are folder, model and permission mode. An unset mode leaves the key out
    // altogether rather than sending null or "default".
    QTest::newRow("create, brand-new session: no permissionMode")
        << line(buildCreate(id, {"/p", "claude-sonnet-4-5-20250929", std::nullopt}))
        << QByteArray(R"({"type":"session:create","id":"msg-4","cwd":"/p",)"
                      R"("model":"claude-sonnet-4-5-20250929"})");
    // The app's "auto-accept" is not sent under that name: the builder turns it into "default".
    // Compare the next row, where "plan" passes unchanged.
    QTest::newRow("create, restored auto-accept session goes as default")
        << line(buildCreate(id, {"/p", "m", "auto-accept"}))
        << QByteArray(R"({"type":"session:create","id":"msg-4","cwd":"/p","model":"m",)"
                      R"("permissionMode":"default"})");
    QTest::newRow("create in plan mode")
        << line(buildCreate(id, {"/p", "m", "plan"}))
        << QByteArray(R"({"type":"session:create","id":"msg-4","cwd":"/p","model":"m",)"
                      R"("permissionMode":"plan"})");
    // The quotes and the line feed of the message are escaped in the JSON. That matters beyond
    // this row: messages are separated by line feeds, so a raw one inside a text would cut the
    // line in two.
    QTest::newRow("send_message without a model")
        << line(buildSendMessage(id, "s1", "hi \"there\"\n", std::nullopt))
        << QByteArray(R"({"type":"session:send_message","id":"msg-4","sessionId":"s1",)"
                      R"("message":"hi \"there\"\n"})");
    QTest::newRow("send_message with a model")
        << line(buildSendMessage(id, "s1", "hi", "opus"))
        << QByteArray(R"({"type":"session:send_message","id":"msg-4","sessionId":"s1",)"
                      R"("message":"hi","model":"opus"})");
    // allow is a plain field and is written when false too; only the optional fields that were
    // never set are left out.
    QTest::newRow("permission_response, a skipped question")
        << line(buildPermissionResponse(id, {.sessionId = "s1",
                                             .requestId = "r1",
                                             .allow = false,
                                             .denyMessage = "Skipped by user"}))
        << QByteArray(R"({"type":"session:permission_response","id":"msg-4",)"
                      R"("sessionId":"s1","requestId":"r1","allow":false,)"
                      R"("denyMessage":"Skipped by user"})");
    QTest::newRow("permission_response, an automatic approval")
        << line(buildPermissionResponse(id, {.sessionId = "s1", .requestId = "r2", .allow = true}))
        << QByteArray(R"({"type":"session:permission_response","id":"msg-4",)"
                      R"("sessionId":"s1","requestId":"r2","allow":true})");
    // Optional fields are dropped when unset, not when false: clearContext is set to false here
    // and appears. The answers keep the order they were given in, "Which?" before "And?", where
    // sorted keys would swap them. The braces around the answers make a JSON object because each
    // item is a pair that starts with a string.
    QTest::newRow("permission_response with every field, in order")
        << line(buildPermissionResponse(id, {.sessionId = "s1",
                                             .requestId = "r3",
                                             .allow = true,
                                             .denyMessage = std::nullopt,
                                             .feedback = "looks good",
                                             .autoApproveEdits = true,
                                             .clearContext = false,
                                             .answers = Json{{"Which?", "A, B"}, {"And?", "C"}},
                                             .planContent = "# Plan"}))
        << QByteArray(R"({"type":"session:permission_response","id":"msg-4",)"
                      R"("sessionId":"s1","requestId":"r3","allow":true,)"
                      R"("feedback":"looks good","autoApproveEdits":true,)"
                      R"("clearContext":false,"answers":{"Which?":"A, B","And?":"C"},)"
                      R"("planContent":"# Plan"})");
    // The plan text is stricter than its neighbours: an empty string counts as unset, so the line
    // equals that of a bare approval.
    QTest::newRow("permission_response leaves an empty plan out")
        << line(buildPermissionResponse(
               id, {.sessionId = "s1", .requestId = "r4", .allow = true, .planContent = ""}))
        << QByteArray(R"({"type":"session:permission_response","id":"msg-4",)"
                      R"("sessionId":"s1","requestId":"r4","allow":true})");
    QTest::newRow("stop") << line(buildStop(id, "s1"))
                          << QByteArray(R"({"type":"session:stop","id":"msg-4","sessionId":"s1"})");
    QTest::newRow("interrupt")
        << line(buildInterrupt(id, "s1"))
        << QByteArray(R"({"type":"session:interrupt","id":"msg-4","sessionId":"s1"})");
    // The same translation as in session:create, so a mode change during a session and a restored
    // session send the same value.
    QTest::newRow("set_permission_mode, auto-accept goes as default")
        << line(buildSetPermissionMode(id, "s1", "auto-accept"))
        << QByteArray(R"({"type":"session:set_permission_mode","id":"msg-4",)"
                      R"("sessionId":"s1","permissionMode":"default"})");

    // Without a fetch the key is absent, not false; the time-out test below uses the same two
    // forms of this message.
    QTest::newRow("git:info") << line(buildInfo(id, "/r", false))
                              << QByteArray(R"({"type":"git:info","id":"msg-4","cwd":"/r"})");
    QTest::newRow("git:info with fetch")
        << line(buildInfo(id, "/r", true))
        << QByteArray(R"({"type":"git:info","id":"msg-4","cwd":"/r","fetch":true})");
    // An empty base branch is treated like none at all, so the other side never sees
    // "baseBranch":"".
    QTest::newRow("git:checkout, empty base left out")
        << line(buildCheckout(id, "/r", "feature", std::string()))
        << QByteArray(R"({"type":"git:checkout","id":"msg-4","cwd":"/r","branch":"feature"})");
    QTest::newRow("git:checkout from a base")
        << line(buildCheckout(id, "/r", "feature", "main"))
        << QByteArray(R"({"type":"git:checkout","id":"msg-4","cwd":"/r","branch":"feature",)"
                      R"("baseBranch":"main"})");
    // createBranch is always given by the caller and is written as a boolean between the branch
    // and its base.
    QTest::newRow("git:create_worktree")
        << line(buildCreateWorktree(id, "/r", "f", true, "main"))
        << QByteArray(R"({"type":"git:create_worktree","id":"msg-4","cwd":"/r","branch":"f",)"
                      R"("createBranch":true,"baseBranch":"main"})");
    QTest::newRow("git:status") << line(buildStatus(id, "/r"))
                                << QByteArray(R"({"type":"git:status","id":"msg-4","cwd":"/r"})");
    QTest::newRow("git:diff")
        << line(buildDiff(id, "/r", "a b.txt"))
        << QByteArray(R"({"type":"git:diff","id":"msg-4","cwd":"/r","filePath":"a b.txt"})");
    // Only the ends of the message are trimmed: "  Fix it\n\n" becomes "Fix it" and the space
    // inside stays. The paths go out as they are, in order, even one that starts with a dash.
    QTest::newRow("git:commit, message trimmed, only the ticked paths")
        << line(buildCommit(id, "/r", {"a.txt", "-n.txt"}, "  Fix it\n\n"))
        << QByteArray(R"({"type":"git:commit","id":"msg-4","cwd":"/r",)"
                      R"("files":["a.txt","-n.txt"],"message":"Fix it"})");
    QTest::newRow("git:push") << line(buildPush(id, "/r"))
                              << QByteArray(R"({"type":"git:push","id":"msg-4","cwd":"/r"})");
    QTest::newRow("git:pull") << line(buildPull(id, "/r"))
                              << QByteArray(R"({"type":"git:pull","id":"msg-4","cwd":"/r"})");
    QTest::newRow("git:fetch") << line(buildFetch(id, "/r"))
                               << QByteArray(R"({"type":"git:fetch","id":"msg-4","cwd":"/r"})");
    // The enum value becomes the lower-case word in "action"; this row and the next cover push and
    // pop.
    QTest::newRow("git:stash push")
        << line(buildStash(id, "/r", StashAction::Push))
        << QByteArray(R"({"type":"git:stash","id":"msg-4","cwd":"/r","action":"push"})");
    QTest::newRow("git:stash pop")
        << line(buildStash(id, "/r", StashAction::Pop))
        << QByteArray(R"({"type":"git:stash","id":"msg-4","cwd":"/r","action":"pop"})");
    QTest::newRow("git:discard")
        << line(buildDiscard(id, "/r", {"x"}))
        << QByteArray(R"({"type":"git:discard","id":"msg-4","cwd":"/r","files":["x"]})");
    // Called without a limit, the builder adds no key for one.
    QTest::newRow("git:log, no limit")
        << line(buildLog(id, "/r")) << QByteArray(R"({"type":"git:log","id":"msg-4","cwd":"/r"})");
    QTest::newRow("git:show") << line(buildShow(id, "/r", "abc"))
                              << QByteArray(
                                     R"({"type":"git:show","id":"msg-4","cwd":"/r","hash":"abc"})");
    QTest::newRow("git:commit_file_diff")
        << line(buildCommitFileDiff(id, "/r", "abc", "f"))
        << QByteArray(R"({"type":"git:commit_file_diff","id":"msg-4","cwd":"/r",)"
                      R"("hash":"abc","filePath":"f"})");
    QTest::newRow("git:generate_commit_message")
        << line(buildGenerateCommitMessage(id, "/r", {"a", "b"}))
        << QByteArray(R"({"type":"git:generate_commit_message","id":"msg-4","cwd":"/r",)"
                      R"("files":["a","b"]})");

    QTest::newRow("agents:list") << line(buildAgentsList(id, "/p"))
                                 << QByteArray(R"({"type":"agents:list","id":"msg-4","cwd":"/p"})");
    QTest::newRow("commands:list")
        << line(buildCommandsList(id, "/p"))
        << QByteArray(R"({"type":"commands:list","id":"msg-4","cwd":"/p"})");
    QTest::newRow("skills:list") << line(buildSkillsList(id, "/p"))
                                 << QByteArray(R"({"type":"skills:list","id":"msg-4","cwd":"/p"})");
    QTest::newRow("mcps:list") << line(buildMcpsList(id, "/p"))
                               << QByteArray(R"({"type":"mcps:list","id":"msg-4","cwd":"/p"})");
    // For stdio the argument list is written even when none was given, as [], while an unset
    // environment is left out. The scope always comes last.
    QTest::newRow("mcp:add stdio, no arguments, no environment")
        << line(buildMcpAdd(id, "/p", "files", {.transport = "stdio", .command = "npx"}, "local"))
        << QByteArray(R"({"type":"mcp:add","id":"msg-4","cwd":"/p","name":"files",)"
                      R"("transport":"stdio","command":"npx","args":[],"scope":"local"})");
    // The transport decides which fields are sent: the url is set here but does not belong to
    // stdio, so it is missing from the line. The environment is a list of pairs and keeps B before
    // A, which a sorted map would not.
    QTest::newRow("mcp:add stdio with environment in order")
        << line(buildMcpAdd(id, "/p", "t",
                            {.transport = "stdio",
                             .command = "node",
                             .args = std::vector<std::string>{"server.js"},
                             .env = JsonRead::StringPairs{{"B", "2"}, {"A", "1"}},
                             .url = "ignored"},
                            "user"))
        << QByteArray(R"({"type":"mcp:add","id":"msg-4","cwd":"/p","name":"t",)"
                      R"("transport":"stdio","command":"node","args":["server.js"],)"
                      R"("env":{"B":"2","A":"1"},"scope":"user"})");
    // The counterpart for http: url and headers are sent, and neither command nor args appears,
    // not even as an empty list.
    QTest::newRow("mcp:add http with headers")
        << line(buildMcpAdd(id, "/p", "web",
                            {.transport = "http",
                             .url = "https://example.test/mcp",
                             .headers = JsonRead::StringPairs{{"Authorization", "Bearer x"}}},
                            "project"))
        << QByteArray(R"({"type":"mcp:add","id":"msg-4","cwd":"/p","name":"web",)"
                      R"("transport":"http","url":"https://example.test/mcp",)"
                      R"("headers":{"Authorization":"Bearer x"},"scope":"project"})");
    // An empty header list is dropped although it is set, unlike the empty args of a stdio server.
    QTest::newRow("mcp:add sse, empty headers left out")
        << line(buildMcpAdd(id, "/p", "ev",
                            {.transport = "sse",
                             .url = "https://example.test/sse",
                             .headers = JsonRead::StringPairs{}},
                            "local"))
        << QByteArray(R"({"type":"mcp:add","id":"msg-4","cwd":"/p","name":"ev",)"
                      R"("transport":"sse","url":"https://example.test/sse","scope":"local"})");
    // Takes the whole server record but sends only its name and how to launch it. The name travels
    // as "serverName" here, not as "name" as in mcp:add, and the record's scope and file path stay
    // behind.
    QTest::newRow("mcp:introspect, no cwd or scope")
        << line(buildMcpIntrospect(id, {.name = "files",
                                        .scope = "user",
                                        .launch = {.transport = "stdio",
                                                   .command = "npx",
                                                   .args = std::vector<std::string>{"-y"}},
                                        .filePath = "/home/u/.claude.json"}))
        << QByteArray(R"({"type":"mcp:introspect","id":"msg-4","serverName":"files",)"
                      R"("transport":"stdio","command":"npx","args":["-y"]})");
}

// The building was done while the table was filled, so only the bytes are compared here. Parsing
// both sides first would hide a change in key order.
void TestSidecarMessages::builtLines()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    QCOMPARE(built, expected);
}

// The limit is worked out from the built message, not from a separate flag: the line without
// "fetch" gets 5 s and the one with "fetch":true gets 15 s.
void TestSidecarMessages::gitInfoWaitsLongerWithFetch()
{
    QCOMPARE(GitProtocol::requestTimeoutMs(GitProtocol::buildInfo("msg-1", "/r", false)), 5000);
    QCOMPARE(GitProtocol::requestTimeoutMs(GitProtocol::buildInfo("msg-1", "/r", true)), 15000);
}

// The second column is the text describe() gives. The rows show two kinds of strictness: a bad
// field that the event can do without falls back to an empty value, while a bad field it depends
// on makes the whole message "none".
void TestSidecarMessages::sessionEvents_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("read");

    QTest::newRow("message with its optional ids")
        << QByteArray(R"({"type":"session:message","sessionId":"s","role":"assistant",)"
                      R"("content":[{"type":"text","text":"hi"}],"uuid":"u1",)"
                      R"("parentToolUseId":"t1","streamingUuid":"st1"})")
        << QByteArray(R"(s message assistant [{"type":"text","text":"hi"}] uuid=u1 )"
                      R"(parent=t1 streaming=st1)");
    // Of the four blocks only the last survives: 1 and "x" are no objects and the third has no
    // type. The uuid is a number and reads as empty, yet the message is kept. In the tool input z
    // stays before a.
    QTest::newRow("message: blocks that are no objects are dropped, tool input order kept")
        << QByteArray(R"({"type":"session:message","sessionId":"s","role":"user",)"
                      R"("content":[1,"x",{"text":"no type"},{"type":"tool_use",)"
                      R"("toolInput":{"z":1,"a":2}}],"uuid":7})")
        << QByteArray(R"(s message user [{"type":"tool_use","toolInput":{"z":1,"a":2}}] )"
                      R"(uuid= parent=- streaming=-)");
    // Missing content reads as an empty list, so the message still arrives, with nothing to show.
    QTest::newRow("message: content missing")
        << QByteArray(R"({"type":"session:message","sessionId":"s","role":"system"})")
        << QByteArray("s message system [] uuid= parent=- streaming=-");
    // The role must be a known one: rows here accept assistant, user and system, while "tool"
    // discards the message.
    QTest::newRow("message: unknown role is ignored")
        << QByteArray(R"({"type":"session:message","sessionId":"s","role":"tool"})")
        << QByteArray("none");
    QTest::newRow("text delta")
        << QByteArray(R"({"type":"session:text_delta","sessionId":"s","uuid":"st1",)"
                      R"("delta":"Hel"})")
        << QByteArray("s delta st1 [Hel] parent=-");
    // The delta text is required; without it there would be nothing to append, so no event comes
    // out.
    QTest::newRow("text delta without its text")
        << QByteArray(R"({"type":"session:text_delta","sessionId":"s","uuid":"st1"})")
        << QByteArray("none");
    QTest::newRow("status with usage")
        << QByteArray(R"({"type":"session:status","sessionId":"s","status":"idle",)"
                      R"("result":{"costUsd":0.01,"inputTokens":5}})")
        << QByteArray(R"(s status idle result={"costUsd":0.01,"inputTokens":5})");
    // A result of the wrong type costs only the result: the status itself is still read, and "-"
    // shows that no usage came with it.
    QTest::newRow("status with a result that is no object")
        << QByteArray(R"({"type":"session:status","sessionId":"s","status":"running","result":3})")
        << QByteArray("s status running result=-");
    // An unknown status is dropped rather than passed on, so code that handles the event need not
    // expect foreign words.
    QTest::newRow("status unknown")
        << QByteArray(R"({"type":"session:status","sessionId":"s","status":"sleeping"})")
        << QByteArray("none");
    QTest::newRow("permission request")
        << QByteArray(R"({"type":"session:permission_request","sessionId":"s",)"
                      R"("requestId":"r1","toolName":"Edit","toolInput":{"file_path":"/a",)"
                      R"("old_string":"x"}})")
        << QByteArray(R"(s permission r1 Edit {"file_path":"/a","old_string":"x"})");
    // The request survives with {} in place of the bad input, because it still has the id needed
    // to answer it.
    QTest::newRow("permission request with input that is no object")
        << QByteArray(R"({"type":"session:permission_request","sessionId":"s",)"
                      R"("requestId":"r1","toolName":"Bash","toolInput":"ls"})")
        << QByteArray("s permission r1 Bash {}");
    // Without a request id no answer could be matched to the request, so it is not reported at
    // all.
    QTest::newRow("permission request without its id")
        << QByteArray(R"({"type":"session:permission_request","sessionId":"s",)"
                      R"("toolName":"Bash"})")
        << QByteArray("none");
    QTest::newRow("thinking") << QByteArray(
                                     R"({"type":"session:thinking","sessionId":"s","active":true})")
                              << QByteArray("s thinking true");
    // Only a real JSON boolean counts; "yes" is not taken for true.
    QTest::newRow("thinking given as text")
        << QByteArray(R"({"type":"session:thinking","sessionId":"s","active":"yes"})")
        << QByteArray("none");
    QTest::newRow("title") << QByteArray(
                                  R"({"type":"session:title","sessionId":"s","title":"Fix"})")
                           << QByteArray("s title Fix");
    QTest::newRow("suggestion")
        << QByteArray(R"({"type":"session:suggestion","sessionId":"s","suggestion":"Go"})")
        << QByteArray("s suggestion Go");
    // null is a value of its own here: it gives an event without a suggestion, which clears an
    // earlier one. The next row shows that a number is not treated like null but rejects the
    // message.
    QTest::newRow("suggestion withdrawn")
        << QByteArray(R"({"type":"session:suggestion","sessionId":"s","suggestion":null})")
        << QByteArray("s suggestion -");
    QTest::newRow("suggestion of the wrong type")
        << QByteArray(R"({"type":"session:suggestion","sessionId":"s","suggestion":5})")
        << QByteArray("none");
    QTest::newRow("plan summary")
        << QByteArray(R"({"type":"session:plan_summary","sessionId":"s","summary":"Do"})")
        << QByteArray("s plan Do");
    QTest::newRow("error") << QByteArray(
                                  R"({"type":"session:error","sessionId":"s","error":"Boom"})")
                           << QByteArray("s error Boom");
    // The timestamp is printed in fixed notation without decimals; the general number format would
    // shorten 1700000000000 to an exponent and lose digits.
    QTest::newRow("debug") << QByteArray(
                                  R"({"type":"session:debug","sessionId":"s","direction":"send",)"
                                  R"("timestamp":1700000000000,"data":{"b":1,"a":[2]}})")
                           << QByteArray(R"(s debug send 1700000000000 {"b":1,"a":[2]})");
    // Nothing but the session id is required for a debug event. The two spaces are not a slip: the
    // empty direction stands between them, followed by timestamp 0 and null data.
    QTest::newRow("debug with fields missing")
        << QByteArray(R"({"type":"session:debug","sessionId":"s"})")
        << QByteArray("s debug  0 null");
    // This row and the next show that an event without a usable session id is dropped whatever
    // else it holds, as it could not be assigned to a session.
    QTest::newRow("no session id")
        << QByteArray(R"({"type":"session:title","title":"Fix"})") << QByteArray("none");
    QTest::newRow("session id of the wrong type")
        << QByteArray(R"({"type":"session:title","sessionId":3,"title":"Fix"})")
        << QByteArray("none");
    // The session id is fine here, so it is the type alone that keeps the message from being read
    // as a session event.
    QTest::newRow("another type") << QByteArray(R"({"type":"git:status","sessionId":"s"})")
                                  << QByteArray("none");
    QTest::newRow("type missing") << QByteArray(R"({"sessionId":"s"})") << QByteArray("none");
}

// Json::parse() throws on text that is not JSON, so each input in the table must be well formed;
// only its shape may be wrong.
void TestSidecarMessages::sessionEvents()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, read);
    QCOMPARE(describe(SessionProtocol::readEvent(Json::parse(input.toStdString()))), read);
}

// For a good reply the error column is empty, and for a bad one the session id column is. All
// three bad forms, missing, empty and not a string, must give the same error text.
void TestSidecarMessages::createReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<QString>("error");
    const QString missing =
        QStringLiteral("The sidecar's reply to session:create has no sessionId");
    QTest::newRow("session id") << QByteArray(R"({"id":"msg-2","sessionId":"abc"})")
                                << QStringLiteral("abc") << QString();
    // The reply's type is not looked at. A reply is matched to its request by id, so only the
    // sessionId matters here.
    QTest::newRow("any type") << QByteArray(R"({"type":"whatever","sessionId":"abc"})")
                              << QStringLiteral("abc") << QString();
    QTest::newRow("missing") << QByteArray(R"({"id":"msg-2"})") << QString() << missing;
    QTest::newRow("empty") << QByteArray(R"({"sessionId":""})") << QString() << missing;
    QTest::newRow("a number") << QByteArray(R"({"sessionId":12})") << QString() << missing;
}

void TestSidecarMessages::createReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, sessionId);
    QFETCH(QString, error);
    const auto read = SessionProtocol::readCreateReply(Json::parse(reply.toStdString()));
    QCOMPARE(read.error(), error);
    // The value exists only in a successful result, so it is read only then; for the other rows
    // the error comparison above is the whole test.
    if (read)
        QCOMPARE(QString::fromStdString(read.value()), sessionId);
}

// Feeds each git reader one good and one damaged reply. Bad entries in a list are skipped one by
// one instead of spoiling the list, and a bad single field falls back to its empty value.
void TestSidecarMessages::gitReplies()
{
    using namespace GitProtocol;
    // When isRepo is false the rest is ignored, so the branch "x" sent along must not show up.
    const Info notRepo = readInfo(parse(R"({"isRepo":false,"currentBranch":"x"})"));
    QVERIFY(!notRepo.isRepo);
    QVERIFY(notRepo.currentBranch.empty());

    const Info repo = readInfo(parse(
        R"({"isRepo":true,"currentBranch":"main","defaultBranch":"main",)"
        R"("branches":["main",3,"dev"],"worktrees":[{"path":"/r","branch":"main",)"
        R"("isMain":true},{"branch":"lost"},{"path":"/r-wt","branch":"dev"}],"toplevel":"/r"})"));
    QVERIFY(repo.isRepo);
    // The number 3 between the two names is dropped without leaving a gap.
    QCOMPARE(repo.branches, (std::vector<std::string>{"main", "dev"}));
    // Three entries come in and the one without a path is dropped, so index 1 is /r-wt. It has no
    // isMain field, which reads as false.
    QCOMPARE(repo.worktrees.size(), std::size_t(2));
    QVERIFY(repo.worktrees[0].isMain);
    QCOMPARE(repo.worktrees[1].path, std::string("/r-wt"));
    QVERIFY(!repo.worktrees[1].isMain);
    QCOMPARE(repo.toplevel, std::string("/r"));

    const Status status =
        readStatus(parse(R"({"files":[{"path":"new.txt","status":"?"},{"status":"M"},)"
                         R"({"path":"a.txt","status":"M"}],"ahead":2,"behind":"1"})"));
    // The entry with a status but no path is left out, so two of three remain, in their order.
    QCOMPARE(status.files.size(), std::size_t(2));
    QCOMPARE(status.files[0].status, std::string("?"));
    QCOMPARE(status.ahead, 2);
    // "1" is text, not a number, and is not converted: the count falls back to 0, while the proper
    // number in "ahead" is kept.
    QCOMPARE(status.behind, 0);

    // A files field that is no array reads as an empty list.
    QCOMPARE(readStatus(parse(R"({"files":"oops"})")).files.size(), std::size_t(0));
    // The name has to be qualified: the using directive above brings this Outcome next to the
    // template of the same name in the test support header, and a bare Outcome would be ambiguous.
    const GitProtocol::Outcome failed =
        readOutcome(parse(R"({"success":false,"error":"conflict"})"));
    QVERIFY(!failed.success);
    QCOMPARE(failed.error, std::string("conflict"));
    // Success needs a real boolean; the text "true" must not make a failed operation look as if it
    // had worked.
    QVERIFY(!readOutcome(parse(R"({"success":"true"})")).success);
    const WorktreeOutcome wt =
        readWorktreeOutcome(parse(R"({"success":true,"worktreePath":"/w"})"));
    QVERIFY(wt.success);
    QCOMPARE(wt.worktreePath, std::string("/w"));

    const auto log =
        readLog(parse(R"({"entries":[{"hash":"h1","shortHash":"h","message":"m","author":"a",)"
                      R"("date":"2026-01-02T03:04:05Z"},{"message":"no hash"},"junk"]})"));
    // Of the three entries one has no hash and one is a plain string, so a single commit is left.
    // Its date stays the text it was sent as.
    QCOMPARE(log.size(), std::size_t(1));
    QCOMPARE(log[0].date, std::string("2026-01-02T03:04:05Z"));
    // A null message reads as an empty string, so the caller gets a plain string in either case.
    QCOMPARE(readGeneratedMessage(parse(R"({"message":null})")), std::string());
    QCOMPARE(readDiff(parse(R"({"diff":"@@"})")), std::string("@@"));
}

// Works like gitReplies() for agents, commands, skills and MCP servers. Here many fields are
// optional, so the checks also tell "not given" from "given but empty".
void TestSidecarMessages::extensionReplies()
{
    using namespace ExtensionProtocol;
    const auto agents = readAgents(
        parse(R"({"agents":[{"name":"rev","scope":"project","color":"magenta","model":"inherit",)"
              R"("tools":["Read",1,"Grep"],"filePath":"/p/.claude/agents/rev.md"},)"
              R"({"name":"rev","scope":"global","color":7,"tools":"Read"},{"scope":"global"}]})"));
    // Only the entry without a name is dropped. The two agents called "rev" are both kept, since
    // they come from different scopes.
    QCOMPARE(agents.size(), std::size_t(2));
    QCOMPARE(agents[0].tools, (std::vector<std::string>{"Read", "Grep"}));
    QCOMPARE(agents[0].color.value_or(""), std::string("magenta"));
    QVERIFY(!agents[0].description);
    QCOMPARE(agents[1].scope, std::string("global"));
    QVERIFY(!agents[1].color);
    // "Read" as plain text is not turned into a list of one tool, and the colour 7 above it
    // likewise reads as no colour.
    QVERIFY(agents[1].tools.empty());

    // A single object where a list of commands belongs gives no commands, even though it has a
    // name.
    QCOMPARE(readCommands(parse(R"({"commands":{"name":"x"}})")).size(), std::size_t(0));
    const auto commands =
        readCommands(parse(R"({"commands":[{"name":"review","scope":"project","content":"Do"}]})"));
    QCOMPARE(commands.at(0).content, std::string("Do"));
    QCOMPARE(readSkills(parse(R"({"skills":[{"name":"pdf","description":"PDFs"}]})"))
                 .at(0)
                 .description.value_or(""),
             std::string("PDFs"));

    const auto servers = readMcpServers(
        parse(R"({"mcpServers":[{"name":"files","scope":"local","transport":"stdio",)"
              R"("command":"npx","args":["-y","pkg"],"env":{"Z":"1","A":"2","N":3},)"
              R"("filePath":"/h/.claude.json"},{"name":"web","scope":"user","transport":"http",)"
              R"("url":"https://x.test","headers":{"K":"v"}}]})"));
    QCOMPARE(servers.size(), std::size_t(2));
    // N is left out because its value is a number, and Z stays before A: the pairs keep the order
    // of the reply, as they do when mcp:add is built.
    const JsonRead::StringPairs env{{"Z", "1"}, {"A", "2"}};
    QCOMPARE(servers[0].launch.env.value(), env);
    // Fields of the other transport stay unset rather than empty: no url for the stdio server here
    // and no command for the http one below.
    QVERIFY(!servers[0].launch.url);
    QCOMPARE(servers[1].launch.url.value_or(""), std::string("https://x.test"));
    QVERIFY(!servers[1].launch.command);

    // A server that could not be reached is still a reply that can be read: the tool list is empty
    // and the reason stands in its error field.
    const McpIntrospection failed =
        readMcpIntrospect(parse(R"({"tools":[],"error":"Connection refused"})"));
    QVERIFY(failed.tools.empty());
    QCOMPARE(failed.error.value_or(""), std::string("Connection refused"));
    const McpIntrospection tools = readMcpIntrospect(
        parse(R"({"tools":[{"name":"echo"},{"name":"add","description":"Adds"}]})"));
    QCOMPARE(tools.tools.size(), std::size_t(2));
    QVERIFY(!tools.error);
    const McpAddOutcome refused = readMcpAdd(parse(R"({"success":false})"));
    QVERIFY(!refused.success);
    // A refusal without a reason leaves the error unset, so whoever shows it must be ready for
    // having no text.
    QVERIFY(!refused.error);
}

// The typed calls over a real process: the line that arrives, the reply that is read.
void TestSidecarMessages::typedCallsOverTheChannel()
{
    // The script answers strictly in turn: ping, create, status, introspect, and a last read that
    // takes the interrupt without replying. The calls below must keep this order, or a reply would
    // go to the wrong request. The third reply has no type, since its id is enough to find the
    // request.
    FakeSidecar fake("pong\n"
                     "read\nreply {\"type\":\"session:created\",\"sessionId\":\"s-1\"}\n"
                     "read\nreply {\"type\":\"git:status\",\"files\":[{\"path\":\"a b\","
                     "\"status\":\"?\"}],\"ahead\":1,\"behind\":0}\n"
                     "read\nreply {\"tools\":[{\"name\":\"echo\"}]}\n"
                     "read\n");
    QVERIFY(fake.start());
    SidecarClient& client = fake.client();

    Outcome<std::string> created;
    SessionProtocol::create(client, {"/p", "m", std::nullopt}, created.callback());
    // Each call is waited for before the next is made, which keeps the ids running from msg-2 to
    // msg-5.
    QTRY_VERIFY_WITH_TIMEOUT(created.done(), 20000);
    QCOMPARE(created.result->value(), std::string("s-1"));

    Outcome<GitProtocol::Status> status;
    GitProtocol::status(client, "/p", status.callback());
    QTRY_VERIFY_WITH_TIMEOUT(status.done(), 20000);
    QCOMPARE(status.result->value().files.at(0).path, std::string("a b"));
    QCOMPARE(status.result->value().ahead, 1);

    Outcome<ExtensionProtocol::McpIntrospection> introspected;
    ExtensionProtocol::introspectMcpServer(
        client, {.name = "e", .scope = "user", .launch = {.transport = "stdio"}},
        introspected.callback());
    QTRY_VERIFY_WITH_TIMEOUT(introspected.done(), 20000);
    QCOMPARE(introspected.result->value().tools.at(0).name, std::string("echo"));

    // An interrupt expects no reply, so the call returns at once whether the line could be sent,
    // and takes no callback.
    QVERIFY(SessionProtocol::interrupt(client, "s-1"));
    // Sending does not mean that the fake has read the line yet, so the record is polled until it
    // holds five lines: the ping and the four calls.
    QTRY_COMPARE_WITH_TIMEOUT(fake.received().size(), 5, 20000);
    const QList<QByteArray> lines = fake.received();
    QCOMPARE(lines[1], QByteArray(R"({"type":"session:create","id":"msg-2","cwd":"/p",)"
                                  R"("model":"m"})"));
    QCOMPARE(lines[2], QByteArray(R"({"type":"git:status","id":"msg-3","cwd":"/p"})"));
    // No arguments were given and no "args" key appears, whereas mcp:add writes an empty list in
    // that case.
    QCOMPARE(lines[3], QByteArray(R"({"type":"mcp:introspect","id":"msg-4",)"
                                  R"("serverName":"e","transport":"stdio"})"));
    QCOMPARE(lines[4], QByteArray(R"({"type":"session:interrupt","id":"msg-5",)"
                                  R"("sessionId":"s-1"})"));
}

// A failure of the channel must reach the caller with its text unchanged, through the callback for
// a call that awaits a reply and as the return value for one that does not.
void TestSidecarMessages::typedCallsPassChannelFailuresOn()
{
    SidecarClient client(QStringLiteral("/nonexistent"), {});
    Outcome<GitProtocol::Info> info;
    GitProtocol::info(client, "/p", true, info.callback());
    // The failure comes from the event loop, never from inside the call, so it has to be waited
    // for even though no process exists.
    QTRY_VERIFY_WITH_TIMEOUT(info.done(), 20000);
    QCOMPARE(info.error(), QStringLiteral("Sidecar not started"));
    // The info request took msg-1 and this call takes msg-2, although neither was sent anywhere.
    // That is why the next id below is msg-3.
    QCOMPARE(SessionProtocol::sendMessage(client, "s", "hi", std::nullopt).error(),
             QStringLiteral("Sidecar not started"));
    // Every message takes a fresh id, notices too.
    QCOMPARE(client.nextId(), std::string("msg-3"));
}

// An event loop without a display is enough here, since the channel tests need only processes and
// timers.
QTEST_GUILESS_MAIN(TestSidecarMessages)
#include "tst_sidecarmessages.moc"
