// The session messages of the sidecar, end to end: the real sidecar, the pinned `claude` CLI and
// the mock Messages API on loopback.
#include "SidecarHarness.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <set>

// QVERIFY2 fails a test by returning from the function it stands in, so this has to be a macro: in
// a helper function it would leave the helper and the test would run on without a sidecar. The
// do-while shell makes it a single statement that takes its own semicolon and keeps `failure` out
// of the test's scope.
#define START_HARNESS(h)                                                                           \
    do {                                                                                           \
        const QString failure = (h).start();                                                       \
        QVERIFY2(failure.isEmpty(), qPrintable(failure));                                          \
    } while (false)

namespace {

// Joins the text blocks in their order and skips other kinds, such as tool calls. A message
// without content gives an empty text, so comparing the result with an expected sentence fails
// rather than crashes.
std::string textOf(const Json& message)
{
    std::string out;
    for (const Json& block : message.value("content", Json::array()))
        if (block.value("type", "") == "text")
            out += block.value("text", "");
    return out;
}

// Gives the first block of the type, in order of arrival, or a null value when there is none. It
// returns a copy because callers pass the temporary list from `events()`, which is gone once the
// full expression ends.
Json findBlock(const std::vector<Json>& messages, const std::string& type)
{
    for (const Json& m : messages)
        for (const Json& block : m.value("content", Json::array()))
            if (block.value("type", "") == type)
                return block;
    return Json();
}

// Once a turn has ended the CLI may ask the model what the user might type next; that call is
// no part of the conversation, and it may come before or after a test reads the mock's log.
bool isSuggestionRequest(const Json& request)
{
    // Looks at the last message alone, where the CLI puts this instruction. The check for an empty
    // list has to come first because `back()` on an empty array is undefined.
    const Json messages = request["body"].value("messages", Json::array());
    return !messages.empty() &&
           messages.back().dump().find("[SUGGESTION MODE:") != std::string::npos;
}

// The messages of the newest streamed model request of the conversation, as JSON text.
std::string lastModelRequest(const SidecarHarness& h)
{
    // Each match overwrites the one before, so the last in log order remains; an empty text means
    // that none matched. The result is serialized JSON, in which quotes and line breaks are
    // escaped, so plain phrases are what callers can search it for.
    std::string last;
    for (const Json& r : h.mockRequests())
        if (r["body"].value("stream", false) && !isSuggestionRequest(r))
            last = r["body"].value("messages", Json::array()).dump();
    return last;
}

// Counts overlapping matches too, since the search goes on one character after each hit: "aa"
// occurs twice in "aaa". An empty `part` would match at each position and give the length plus
// one, so callers have to rule it out first.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

bool git(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("git"), args);
    // The order matters: `waitForFinished` is false when git cannot be started or takes more than
    // 30 seconds, and the exit code means something only after a normal exit. After a time-out the
    // QProcess destructor kills the git that is still running.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    // Opening for writing empties a file that exists and creates one that does not, though not its
    // folder. A failed write returns -1 and a partial one less than the size, so both count as
    // failure.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Accepts lower-case hex digits in groups of 8, 4, 4, 4 and 12. An empty text, which
// `createSession` returns on failure, does not match, so this check also shows that a session was
// really created.
bool isUuid(const std::string& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return pattern.match(QString::fromStdString(text)).hasMatch();
}

} // namespace

// Each private slot is one test, and Qt Test runs a slot named with `_data` to supply the rows of
// its partner instead of as a test. A test builds its own harness with its own temporary folder,
// mock and sidecar, so no test depends on another. When a check fails the function returns, and
// the harness destructor shuts the processes down.
class TestSessions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Follows one whole turn through each kind of event it causes. The later checks read the
    // stored events and the mock's log, so they have to come after the wait for idle.
    void plainTextTurn()
    {
        SidecarHarness h;
        START_HARNESS(h);
        // A ping needs neither a session nor the CLI, so a failure here points at the sidecar or
        // its pipes and not at the conversation code below.
        const Json pong = h.request(Json{{"type", "ping"}});
        QCOMPARE(pong.value("type", ""), "pong");

        const std::string id = h.createSession(h.path("project"));
        QVERIFY(isUuid(id));
        h.sendMessage(id, "Say hello mock:text");
        QVERIFY(!h.waitForStatus(id, "idle").is_null());

        // `events()` leaves out debug events and replies that carry an id, so the first entry here
        // is the first thing the app is told about the session by itself.
        const std::vector<Json> events = h.events(id);
        QCOMPARE(events.front().value("type", ""), "session:status");
        QCOMPARE(events.front().value("status", ""), "running");

        // The streamed pieces add up to the final message, which names their streaming id.
        const std::vector<Json> deltas = h.events(id, "session:text_delta");
        // With a single piece, the comparison of the joined pieces with the final message would
        // say nothing about streaming.
        QVERIFY(deltas.size() > 1);
        std::string streamed;
        for (const Json& d : deltas) {
            // One streaming id for all the pieces is what lets a reader of the events put them
            // together; the final message repeats it as `streamingUuid` and has a `uuid` as well.
            QCOMPARE(d.value("uuid", ""), deltas.front().value("uuid", ""));
            streamed += d.value("delta", "");
        }
        const std::vector<Json> messages = h.events(id, "session:message");
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].value("role", ""), "assistant");
        QCOMPARE(textOf(messages[0]), "Hello from the mock. This reply streams in pieces.");
        QCOMPARE(streamed, textOf(messages[0]));
        QCOMPARE(messages[0].value("streamingUuid", ""), deltas.front().value("uuid", ""));
        QVERIFY(!messages[0].value("uuid", "").empty());
        // The field is there only for messages that belong to a sub-agent's call, as
        // `subAgentMessagesNameTheirCall` checks. Its absence marks the main thread.
        QVERIFY(!messages[0].contains("parentToolUseId"));

        // The newest status is the idle one just waited for, and it carries the figures of the
        // finished turn.
        const Json idle = h.events(id, "session:status").back();
        const Json result = idle.value("result", Json::object());
        for (const char* key :
             {"costUsd", "inputTokens", "outputTokens", "durationMs", "contextWindow"})
            QVERIFY2(result.contains(key) && result[key].is_number(), key);
        QVERIFY(result["outputTokens"].get<double>() > 0);

        // The wait for a title has a cursor of its own that starts at the first stored event, so
        // it finds the title whether it came before or after the idle status.
        const Json title = h.waitFor(id, "session:title");
        QCOMPARE(title.value("title", ""), "Say hello mock:text");

        // Raw traffic in both directions; initialize asks for Claude Code's own system prompt.
        bool sawInitialize = false, sawReceived = false;
        for (const Json& d : h.events(id, "session:debug")) {
            QVERIFY(d["timestamp"].is_number());
            // What the sidecar writes to the CLI has the direction "send". The raw message sits
            // under `data`, and for a control request the kind of request is one level deeper, in
            // `request.subtype`.
            if (d.value("direction", "") == "send" &&
                d["data"].value("type", "") == "control_request" &&
                d["data"]["request"].value("subtype", "") == "initialize") {
                sawInitialize = true;
                QVERIFY(!d["data"]["request"].contains("systemPrompt"));
            }
            if (d.value("direction", "") != "send")
                sawReceived = true;
        }
        QVERIFY(sawInitialize);
        QVERIFY(sawReceived);
        // Each line on the sidecar's output has to be one JSON object; stray text there, such as a
        // log line, would end up in this list.
        QVERIFY(h.badLines().empty());
        // The check above shows that no replacement prompt was asked for; this one shows in the
        // model request itself that a long prompt was sent. The limit of 3000 characters applies
        // to the serialized `system` value.
        bool longSystemPrompt = false;
        for (const Json& r : h.mockRequests())
            if (r["body"].contains("system") && r["body"]["system"].dump().size() > 3000)
                longSystemPrompt = true;
        QVERIFY(longSystemPrompt);
    }

    // Rows for both tools and both answers. `modelSees` is a phrase that has to appear exactly
    // once in the newest model request, and an empty one skips that check.
    void toolPermission_data()
    {
        // The values of a row are streamed in the order of these columns, and `QFETCH` must name
        // the same type. A plain text literal is stored as a QString, which suits the text
        // columns.
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<QString>("denyMessage");
        QTest::addColumn<QString>("feedback");
        QTest::addColumn<QString>("toolName");
        QTest::addColumn<bool>("fileMade");
        QTest::addColumn<QString>("modelSees");

        QTest::newRow("write allowed") << "write" << true << ""
                                       << ""
                                       << "Write" << true << "File created successfully";
        QTest::newRow("write denied with a reason")
            << "write" << false << "Not in this folder, please"
            << ""
            << "Write" << false << "Not in this folder, please";
        // With no reason given, the response has no `denyMessage` key at all, and the model is
        // expected to read a default text instead of an empty refusal.
        QTest::newRow("write denied without a reason") << "write" << false << ""
                                                       << ""
                                                       << "Write" << false << "Denied by user";
        // Here both fields are filled, and the feedback is what has to reach the model.
        QTest::newRow("write denied with feedback") << "write" << false << "Denied by user"
                                                    << "use a markdown file"
                                                    << "Write" << false << "use a markdown file";
        // The same words in both fields must not be passed on twice: the test counts occurrences,
        // so a reason and a feedback that were simply joined would give 2 and fail.
        QTest::newRow("write denied with the reason as feedback too")
            << "write" << false << "Use a markdown file"
            << "Use a markdown file"
            << "Write" << false << "Use a markdown file";
        QTest::newRow("write allowed with feedback")
            << "write" << true << ""
            << "keep it short next time"
            << "Write" << true << "keep it short next time";
        // The last column is empty because the output of the command is not checked; the file it
        // makes is the evidence that it ran.
        QTest::newRow("bash allowed") << "bash" << true << ""
                                      << ""
                                      << "Bash" << true << "";
        QTest::newRow("bash denied") << "bash" << false << "Skipped by user"
                                     << ""
                                     << "Bash" << false << "Skipped by user";
    }

    // Takes a tool call from the prompt through the question and the answer to its result. The
    // mock picks its scenario from the `mock:` word in the prompt, so the first row sends
    // "mock:write file=" followed by the path of hello.txt in the project folder.
    void toolPermission()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, allow);
        QFETCH(QString, denyMessage);
        QFETCH(QString, feedback);
        QFETCH(QString, toolName);
        QFETCH(bool, fileMade);
        QFETCH(QString, modelSees);

        SidecarHarness h;
        START_HARNESS(h);
        const QString project = h.path("project");
        const QString file =
            scenario == "write" ? project + "/hello.txt" : project + "/made-by-bash.txt";
        const std::string id = h.createSession(project);
        h.sendMessage(id, "mock:" + scenario.toStdString() + " file=" + file.toStdString());

        // The question and the status "waiting_permission" are events of different types with
        // separate cursors, so the two waits succeed in whichever order the events arrive.
        const Json request = h.waitFor(id, "session:permission_request");
        QVERIFY(!request.is_null());
        QCOMPARE(request.value("toolName", ""), toolName.toStdString());
        QVERIFY(!h.waitForStatus(id, "waiting_permission").is_null());
        if (scenario == "write") {
            // The tool's input as the CLI gave it, keys in its order.
            QCOMPARE(request["toolInput"].dump(),
                     Json({{"file_path", file.toStdString()}, {"content", "hello from the mock\n"}})
                         .dump());
        }

        // The answer repeats the `requestId` of the question, which ties it to this one request of
        // the session.
        Json response{{"type", "session:permission_response"},
                      {"sessionId", id},
                      {"requestId", request["requestId"]},
                      {"allow", allow}};
        // Empty columns leave their key out, so the rows also cover an app that does not send the
        // field, which is not the same as sending an empty text.
        if (!denyMessage.isEmpty())
            response["denyMessage"] = denyMessage.toStdString();
        if (!feedback.isEmpty())
            response["feedback"] = feedback.toStdString();
        h.send(response);
        // The wait for "waiting_permission" has moved the status cursor past the "running" that
        // opened the turn. This therefore needs a new "running", sent after the answer, and the
        // idle after it ends the same turn.
        QVERIFY(!h.waitForStatus(id, "running").is_null());
        QVERIFY(!h.waitForStatus(id, "idle").is_null());

        // The file on disk shows whether the tool really ran, independently of what the events
        // say.
        QCOMPARE(QFileInfo::exists(file), fileMade);
        const Json result = findBlock(h.events(id, "session:message"), "tool_result");
        QVERIFY(!result.is_null());
        // A refused tool still gets a result, marked as an error; an allowed one must not be
        // marked so. Hence the flag is the opposite of `allow`.
        QCOMPARE(result["isError"].get<bool>(), !allow);
        // Claude reads the user's words once, however the app sent them.
        if (!modelSees.isEmpty())
            QVERIFY2(occurrences(lastModelRequest(h), modelSees.toStdString()) == 1,
                     qPrintable(modelSees));
        // The turn went on after a refusal: Claude answered once more.
        QCOMPARE(h.mockRequests().size() >= 2, true);
    }

    // The context meter shows what the newest call read and wrote, not the sum of the turn's
    // two calls (the tool call and the reply after it).
    void contextIsTheLatestCall()
    {
        SidecarHarness h;
        START_HARNESS(h);
        const QString project = h.path("project");
        const std::string id = h.createSession(project);
        h.sendMessage(id, "mock:write file=" + (project + "/hello.txt").toStdString());
        const Json request = h.waitFor(id, "session:permission_request");
        QVERIFY(!request.is_null());
        h.send(Json{{"type", "session:permission_response"},
                    {"sessionId", id},
                    {"requestId", request["requestId"]},
                    {"allow", true}});
        // The returned event is kept because its `result` holds the usage figures that are
        // compared with the mock's log below.
        const Json idle = h.waitForStatus(id, "idle");
        QVERIFY(!idle.is_null());

        std::vector<Json> calls;
        // A suggestion request may already be in the log at this point. Counted in, it would be a
        // third call and would take the place of the reply as the newest one.
        for (const Json& r : h.mockRequests())
            if (r.contains("usage") && !isSuggestionRequest(r))
                calls.push_back(r["usage"]);
        QCOMPARE(calls.size(), size_t(2));
        const Json& last = calls.back();
        // Tokens served from the cache or written to it are counted apart from `input_tokens`, yet
        // they fill the context as well. With 100 plain, 20 written and 300 read, the context is
        // 420 and not 100.
        const long long lastContext = last["input_tokens"].get<long long>() +
                                      last["cache_creation_input_tokens"].get<long long>() +
                                      last["cache_read_input_tokens"].get<long long>();
        const Json result = idle.value("result", Json::object());
        QCOMPARE(result.value("inputTokens", 0LL), lastContext);
        QCOMPARE(result.value("outputTokens", 0LL), last["output_tokens"].get<long long>());
        // Makes sure that the comparison above means something: if both calls had the same input
        // count, a sidecar that reported the first call would look the same as one that reports
        // the last.
        QVERIFY(calls.front()["input_tokens"] != last["input_tokens"]);
    }

    // Quotes, braces, backslashes, a control character and characters beyond the basic plane go
    // through the CLI and back unchanged: in the events and in the raw copies of the traffic.
    void unusualTextPassesIntact()
    {
        SidecarHarness h;
        START_HARNESS(h);
        const QString file = h.path("project") + "/odd.txt";
        // (No "\\u" in it: the CLI itself reads that as an escape when it assembles a tool's
        // input.)
        const std::string content = "{\"q\":\"}\\\"\xf0\x9f\x98\x80\xc3\xa9\x07";
        // `content=` comes last in the prompt, after the file name, and the text after it is
        // expected back unchanged as the tool's input.
        const std::string prompt = "mock:write file=" + file.toStdString() + " content=" + content;
        const std::string id = h.createSession(h.path("project"));
        h.sendMessage(id, prompt);

        const Json request = h.waitFor(id, "session:permission_request");
        QVERIFY(!request.is_null());
        // First of the places where the text is compared. The question shows it after the CLI has
        // put the tool's input together and the sidecar has passed it on; the file and the raw
        // traffic follow.
        QCOMPARE(request["toolInput"].value("content", ""), content);
        h.send(Json{{"type", "session:permission_response"},
                    {"sessionId", id},
                    {"requestId", request["requestId"]},
                    {"allow", true}});
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Compares the bytes on disk, so a change of encoding or an escape left in place would
        // show here even if the events looked right.
        QCOMPARE(written.readAll().toStdString(), content);

        // The flags are gathered with `|=` because several events can pass the filters and one
        // exact match is enough. "send" holds the user's prompt on its way to the CLI, "receive"
        // the CLI's permission question.
        bool sawPrompt = false, sawQuestion = false;
        for (const Json& d : h.events(id, "session:debug")) {
            const Json& data = d["data"];
            if (d.value("direction", "") == "send" && data.value("type", "") == "user")
                sawPrompt |= data["message"]["content"][0].value("text", "") == prompt;
            if (d.value("direction", "") == "receive" &&
                data.value("type", "") == "control_request" &&
                data["request"].value("subtype", "") == "can_use_tool")
                sawQuestion |= data["request"]["input"].value("content", "") == content;
        }
        QVERIFY(sawPrompt);
        QVERIFY(sawQuestion);
        // An odd character that split or broke an output line would leave pieces here that do not
        // parse.
        QVERIFY(h.badLines().empty());
    }

    // One prompt makes two edits and only the first is answered. The test then checks that the
    // approval covers the second and that setting a mode takes it back.
    void approveAllEditsLetsLaterEditsPass()
    {
        SidecarHarness h;
        START_HARNESS(h);
        const QString project = h.path("project");
        const std::string id = h.createSession(project);
        h.sendMessage(id, "mock:twoedits file=" + (project + "/one.txt").toStdString() +
                              " file2=" + (project + "/two.txt").toStdString());
        const Json request = h.waitFor(id, "session:permission_request");
        QVERIFY(!request.is_null());
        h.send(Json{{"type", "session:permission_response"},
                    {"sessionId", id},
                    {"requestId", request["requestId"]},
                    {"allow", true},
                    {"autoApproveEdits", true}});
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        // Counted after idle, when both edits are done: a second question would be in the list by
        // now. The two files below show that the second edit ran and was not just dropped.
        QCOMPARE(h.events(id, "session:permission_request").size(), size_t(1));
        QVERIFY(QFileInfo::exists(project + "/one.txt"));
        QVERIFY(QFileInfo::exists(project + "/two.txt"));

        // Choosing a mode again ends the blanket approval.
        h.send(Json{{"type", "session:set_permission_mode"},
                    {"sessionId", id},
                    {"permissionMode", "default"}});
        // The status cursor already stands behind the idle that ended the turn, so this waits for
        // the status that follows the change of mode. Only then is the next prompt sent.
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        h.sendMessage(id, "mock:write file=" + (project + "/three.txt").toStdString());
        // The first question has been consumed by the earlier wait, so a new one has to arrive
        // here. It is left unanswered, and the harness ends the sidecar with the question still
        // open.
        QVERIFY(!h.waitFor(id, "session:permission_request").is_null());
    }

    void thinkingIsReported()
    {
        SidecarHarness h;
        START_HARNESS(h);
        const std::string id = h.createSession(h.path("project"));
        h.sendMessage(id, "mock:thinking");
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        std::vector<bool> changes;
        for (const Json& e : h.events(id, "session:thinking"))
            changes.push_back(e["active"].get<bool>());
        // Exactly one start and one end, in that order; a repeated or missing change would alter
        // the list. The parentheses around the vector keep the preprocessor from taking the comma
        // inside the braces as one between macro arguments.
        QCOMPARE(changes, (std::vector<bool>{true, false}));
        // Thinking itself is no content block the app shows.
        const std::vector<Json> messages = h.events(id, "session:message");
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(textOf(messages[0]), "Thought about it.");
    }

    void subAgentMessagesNameTheirCall()
    {
        SidecarHarness h;
        START_HARNESS(h);
        const std::string id = h.createSession(h.path("project"));
        h.sendMessage(id, "mock:agent");
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        const std::vector<Json> messages = h.events(id, "session:message");
        // The first tool call in the stored messages is the one that starts the sub-agent. Its id
        // links the three things checked below: the call, the sub-agent's messages and the result.
        const Json call = findBlock(messages, "tool_use");
        QVERIFY(!call.is_null());
        // The app knows the sub-agent tool by its older name.
        QCOMPARE(call.value("toolName", ""), "Task");
        // Messages of the sub-agent carry this id as `parentToolUseId`. The result block carries
        // it as `toolUseId`, in a message without a parent, which is how the two are told apart.
        const std::string callId = call.value("toolUseId", "");
        bool sawChild = false;
        for (const Json& m : messages)
            if (m.value("parentToolUseId", "") == callId)
                sawChild = true;
        QVERIFY(sawChild);
        // The call's result comes back to the main thread.
        bool sawResult = false;
        for (const Json& m : messages)
            for (const Json& b : m["content"])
                if (b.value("type", "") == "tool_result" && b.value("toolUseId", "") == callId &&
                    !m.contains("parentToolUseId"))
                    sawResult = true;
        QVERIFY(sawResult);
    }

    // A question to the user travels as a permission request for a tool. Allowing it is not
    // enough: the chosen answer goes along in the same response and comes back in the tool's
    // result.
    void questionIsAnswered()
    {
        SidecarHarness h;
        START_HARNESS(h);
        const std::string id = h.createSession(h.path("project"));
        h.sendMessage(id, "mock:ask");
        const Json request = h.waitFor(id, "session:permission_request");
        QCOMPARE(request.value("toolName", ""), "AskUserQuestion");
        // `answers` maps the text of each question to the chosen label, so the key has to match
        // the question's wording exactly.
        h.send(Json{{"type", "session:permission_response"},
                    {"sessionId", id},
                    {"requestId", request["requestId"]},
                    {"allow", true},
                    {"answers", {{"Which color should the button be?", "Blue"}}}});
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        const Json result = findBlock(h.events(id, "session:message"), "tool_result");
        QVERIFY(!result.is_null());
        QVERIFY(result.value("text", "").find("Blue") != std::string::npos);
        QVERIFY(!result["isError"].get<bool>());
    }

    // The flag picks between two ways to carry out an approved plan, which differ in the number of
    // conversations, the note to the user and what the model is sent.
    void planIsApproved_data()
    {
        QTest::addColumn<bool>("clearContext");
        QTest::newRow("in the same conversation") << false;
        QTest::newRow("in a fresh conversation") << true;
    }

    // Approves a plan and checks first what both rows share, an approved tool result and no error,
    // and then what depends on the flag.
    void planIsApproved()
    {
        QFETCH(bool, clearContext);
        SidecarHarness h;
        START_HARNESS(h);
        const std::string id = h.createSession(h.path("project"), "plan");
        h.sendMessage(id, "Make a plan mock:plan");
        const Json request = h.waitFor(id, "session:permission_request");
        QCOMPARE(request.value("toolName", ""), "ExitPlanMode");
        // Position 0 means that the plan starts with this heading. The summary on the next line is
        // the same heading without its "# ".
        QVERIFY(request["toolInput"].value("plan", "").find("# Add a greeting file") == 0);
        QCOMPARE(h.waitFor(id, "session:plan_summary").value("summary", ""), "Add a greeting file");
        // `planContent` sends the plan's text back with the approval, so that the app's version of
        // it goes along with the answer.
        Json response{{"type", "session:permission_response"},
                      {"sessionId", id},
                      {"requestId", request["requestId"]},
                      {"allow", true},
                      {"planContent", "# Add a greeting file\n\n1. Create hello.txt\n"}};
        // Left out when false, so the first row also covers an app that does not know the option.
        if (clearContext)
            response["clearContext"] = true;
        h.send(response);
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        QVERIFY(h.events(id, "session:error").empty());

        // However the plan is carried out, the app sees it approved, never refused.
        const std::vector<Json> messages = h.events(id, "session:message");
        // The call and its result are separate blocks, possibly in different messages. The id is
        // looked up first and the result found by that id, since other tools may have results in
        // the same list.
        std::string planCall;
        for (const Json& m : messages)
            for (const Json& b : m["content"])
                if (b.value("toolName", "") == "ExitPlanMode")
                    planCall = b.value("toolUseId", "");
        QVERIFY(!planCall.empty());
        Json planResult;
        for (const Json& m : messages)
            for (const Json& b : m["content"])
                if (b.value("type", "") == "tool_result" && b.value("toolUseId", "") == planCall)
                    planResult = b;
        QVERIFY(!planResult.is_null());
        // The default is true, so a result that lacks the flag fails the check instead of passing
        // as approved.
        QCOMPARE(planResult.value("isError", true), false);
        // Looks for the CLI's wording of a refusal in whole messages, in any block or field,
        // because it could appear elsewhere than in the plan's own result.
        for (const Json& m : messages)
            QVERIFY2(m.dump().find("doesn't want to proceed") == std::string::npos,
                     m.dump().c_str());
        // Messages with the role "system" come neither from the user nor from Claude. There has to
        // be one when the context is cleared and none otherwise.
        std::vector<Json> notes;
        for (const Json& m : messages)
            if (m.value("role", "") == "system")
                notes.push_back(m);
        // The app learns of each conversation the session goes on in.
        const std::vector<Json> conversations = h.events(id, "session:claude_session");
        if (clearContext) {
            QCOMPARE(planResult.value("text", ""),
                     "The user approved the plan. The context was cleared and the plan is "
                     "carried out in a new conversation.");
            // The whole content is compared as text, so an extra block or field in the note would
            // fail too.
            QCOMPARE(notes.size(), size_t(1));
            QCOMPARE(notes[0]["content"].dump(),
                     Json::array({Json{{"type", "text"},
                                       {"text", "Context cleared. Carrying out the approved plan "
                                                "in a new conversation."}}})
                         .dump());
            // Clearing the context gives a second Claude conversation under the same session id,
            // so the app is told of two different ids; without it the first one stays.
            QCOMPARE(conversations.size(), size_t(2));
            QVERIFY(conversations[0]["claudeSessionId"] != conversations[1]["claudeSessionId"]);
        } else {
            QVERIFY(notes.empty());
            QCOMPARE(conversations.size(), size_t(1));
        }
        if (clearContext) {
            // A new conversation that starts from the plan alone.
            bool fresh = false;
            // A request counts as fresh when it has the instruction to carry out the plan but not
            // the user's first prompt, "Make a plan". One that still carried the old history would
            // contain both.
            for (const Json& r : h.mockRequests()) {
                const Json& messages = r["body"].value("messages", Json::array());
                const std::string all = messages.dump();
                if (all.find("Implement the following plan") != std::string::npos &&
                    all.find("Make a plan") == std::string::npos)
                    fresh = true;
            }
            QVERIFY(fresh);
        } else {
            QVERIFY(h.mockSaw("User has approved your plan"));
        }
    }

    void apiErrorsAreReported_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<bool>("retried");
        // The two rows differ in more than their text: a 400 is expected to fail at once, while a
        // 401 is tried again and so gives a retry event before the error.
        QTest::newRow("bad request") << "error400"
                                     << "400" << false;
        // The harness lets the CLI retry once.
        QTest::newRow("bad key") << "error401"
                                 << "API key" << true;
    }

    // An error of the API must end the turn and not the session, so the test goes on to send a
    // second message in the same session.
    void apiErrorsAreReported()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, errorText);
        QFETCH(bool, retried);
        SidecarHarness h;
        START_HARNESS(h);
        const std::string id = h.createSession(h.path("project"));
        h.sendMessage(id, "mock:" + scenario.toStdString());
        const Json error = h.waitFor(id, "session:error");
        QVERIFY(!error.is_null());
        QVERIFY2(error.value("error", "").find(errorText.toStdString()) != std::string::npos,
                 error.dump().c_str());
        // The session stays usable: the user may try again.
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        // Counted after idle, so that an error reported twice, for instance once for each attempt,
        // would already be in the list.
        QCOMPARE(h.events(id, "session:error").size(), size_t(1));
        const std::vector<Json> retries = h.events(id, "session:retry");
        QCOMPARE(retries.size(), size_t(retried ? 1 : 0));
        if (retried) {
            // Attempts are counted from 1. The defaults of 0 make a missing field fail these
            // checks.
            QCOMPARE(retries[0].value("attempt", 0), 1);
            QCOMPARE(retries[0].value("maxRetries", 0), 1);
            QVERIFY(retries[0].value("delayMs", 0) > 0);
            QCOMPARE(retries[0].value("error", ""), "authentication_failed (HTTP 401)");
        }
        // The idle of the failed turn has been consumed, so the wait after this needs a second
        // one, which only a new turn can bring.
        h.sendMessage(id, "mock:text");
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
    }

    void interruptDuringReply()
    {
        SidecarHarness h;
        START_HARNESS(h);
        const std::string id = h.createSession(h.path("project"));
        // The reply is made long so that it is still being written when the interrupt arrives; a
        // short one could end by itself and the test would prove nothing.
        h.sendMessage(id, "mock:long chunks=3000 delay=5");
        // Waiting for the first piece makes sure that the reply has begun. An interrupt sent right
        // after the prompt could reach the CLI before there is any text to keep.
        QVERIFY(!h.waitFor(id, "session:text_delta").is_null());
        h.send(Json{{"type", "session:interrupt"}, {"sessionId", id}});
        QVERIFY(!h.waitForStatus(id, "idle", 20000).is_null());
        QVERIFY(h.events(id, "session:error").empty());
        // The part that was written is kept as a message.
        const std::vector<Json> messages = h.events(id, "session:message");
        QCOMPARE(messages.size(), size_t(1));
        // `rfind` with position 0 tests for a prefix: the kept text has to start with the first
        // word and not somewhere in the middle.
        QVERIFY(textOf(messages[0]).rfind("w00000 ", 0) == 0);
        // The first word, with its space, is 7 characters long, so 3000 like it make 21000. A
        // shorter text shows that the reply was cut off.
        QVERIFY(textOf(messages[0]).size() < 3000 * 7);

        h.sendMessage(id, "mock:text");
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        QCOMPARE(textOf(h.events(id, "session:message").back()),
                 "Hello from the mock. This reply streams in pieces.");
    }

    // Interrupts a turn that waits for the user, then answers the question all the same. What
    // counts is the file: it must not exist after the session has moved on.
    void interruptDuringPermission()
    {
        SidecarHarness h;
        START_HARNESS(h);
        const QString file = h.path("project") + "/hello.txt";
        const std::string id = h.createSession(h.path("project"));
        h.sendMessage(id, "mock:write file=" + file.toStdString());
        const Json request = h.waitFor(id, "session:permission_request");
        QVERIFY(!request.is_null());
        h.send(Json{{"type", "session:interrupt"}, {"sessionId", id}});
        QVERIFY(!h.waitForStatus(id, "idle", 20000).is_null());
        // A late answer to the withdrawn question runs nothing.
        h.send(Json{{"type", "session:permission_response"},
                    {"sessionId", id},
                    {"requestId", request["requestId"]},
                    {"allow", true}});
        // The sidecar reads its input in order, so by the time this turn ends the late answer has
        // been read too. Checking for the file right after sending that answer would be too early
        // to notice a write.
        h.sendMessage(id, "mock:text");
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        QVERIFY(!QFileInfo::exists(file));
    }

    // The two rows leave the CLI stuck at different points, and `busyEvent` is the event that
    // tells the test the point has been reached.
    void interruptNeverAnswered_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("busyEvent");
        QTest::newRow("while it writes") << "hang"
                                         << "session:text_delta";
        QTest::newRow("while it asks") << "hang ask"
                                       << "session:permission_request";
    }

    // The real CLI answers an interrupt at once; a stand-in that never does shows what happens
    // when a CLI is stuck: its process is ended and the session can go on.
    void interruptNeverAnswered()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, busyEvent);
        // Declared before the harness, so it is destroyed after it: the log's folder outlives the
        // processes that write there. The harness's own folder cannot serve, because the
        // environment is passed to its constructor.
        QTemporaryDir logDir;
        const QString log = logDir.filePath(QStringLiteral("starts.log"));
        SidecarHarness h(std::map<QString, QString>{
            {QStringLiteral("ORVAN_CLAUDE_PATH"),
             QStringLiteral(ORVAN_TEST_SUPPORT_DIR "/mockapi/stuckclaude.mjs")},
            {QStringLiteral("ORVAN_INTERRUPT_GRACE_MS"), QStringLiteral("500")},
            {QStringLiteral("STUCK_CLAUDE_LOG"), log}});
        START_HARNESS(h);
        const std::string id = h.createSession(h.path("project"));
        h.sendMessage(id, prompt.toStdString());
        QVERIFY(!h.waitFor(id, busyEvent.toStdString(), {}, 20000).is_null());
        // Noted before the interrupt to show that there is a running process to end. The check for
        // an empty list further down would otherwise also pass if none had been started.
        const std::vector<qint64> stuck = h.claudePids();
        QCOMPARE(stuck.size(), size_t(1));

        // The clock starts before the interrupt is sent, so the measured time includes the whole
        // grace period of 500 ms. The lower limit of 450 shows that the process was given time to
        // answer and was not ended at once.
        QElapsedTimer waited;
        waited.start();
        h.send(Json{{"type", "session:interrupt"}, {"sessionId", id}});
        QVERIFY(!h.waitForStatus(id, "idle", 10000).is_null());
        // (Less a coarse timer's leeway.)
        QVERIFY(waited.elapsed() >= 450);
        // The only message is a note in the system role, and there is no error event: a forced end
        // after an interrupt is not reported as a failure.
        const std::vector<Json> messages = h.events(id, "session:message");
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].value("role", ""), "system");
        QCOMPARE(textOf(messages[0]),
                 "Claude Code did not answer the interrupt, so its process was ended. Your next "
                 "message continues the conversation.");
        QVERIFY(h.events(id, "session:error").empty());
        // The process may take a moment to disappear after the session is idle, so this polls. It
        // has to be gone before the next message, which is to start a new one.
        QTRY_VERIFY_WITH_TIMEOUT(h.claudePids().empty(), 10000);

        // The next message resumes the same conversation in a new process.
        h.sendMessage(id, "are you back?");
        QVERIFY(!h.waitForStatus(id, "idle", 20000).is_null());
        QCOMPARE(textOf(h.events(id, "session:message").back()), "Still here.");
        QFile starts(log);
        QVERIFY(starts.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = starts.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const Json first = Json::parse(lines[0].toStdString());
        const Json second = Json::parse(lines[1].toStdString());
        // Returns the argument that follows the flag. The bound `i + 1` keeps the read inside the
        // list, so a flag in last place, or one that is absent, gives an empty text.
        const auto after = [](const Json& args, const std::string& flag) {
            for (size_t i = 0; i + 1 < args.size(); ++i)
                if (args[i] == flag)
                    return args[i + 1].get<std::string>();
            return std::string();
        };
        // This check has to stay with the next one: if both flags were missing, two empty texts
        // would compare as equal.
        QVERIFY(isUuid(after(first, "--session-id")));
        QCOMPARE(after(second, "--resume"), after(first, "--session-id"));
    }

    // Covers both times at which a mode can change: before the session has a process, and while
    // one is running. The CLI's own report of its mode is the evidence, not the sidecar's.
    void permissionModeChanges()
    {
        SidecarHarness h;
        START_HARNESS(h);
        const std::string id = h.createSession(h.path("project"));
        // Before the first message there is no process yet: the mode travels with its start.
        h.send(Json{{"type", "session:set_permission_mode"},
                    {"sessionId", id},
                    {"permissionMode", "plan"}});
        // A change of mode is answered with an idle status even without a process. Consuming it
        // here keeps the next wait from taking it for the end of the turn.
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        h.sendMessage(id, "mock:text");
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        h.send(Json{{"type", "session:set_permission_mode"},
                    {"sessionId", id},
                    {"permissionMode", "default"}});
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        h.sendMessage(id, "mock:text");
        QVERIFY(!h.waitForStatus(id, "idle").is_null());

        // The CLI sends an init message with its current mode in each turn. Two turns have to give
        // exactly these two modes in this order, so the change made in between took effect in the
        // second.
        std::vector<std::string> modes;
        for (const Json& d : h.events(id, "session:debug"))
            if (d["data"].value("type", "") == "system" && d["data"].value("subtype", "") == "init")
                modes.push_back(d["data"].value("permissionMode", ""));
        QCOMPARE(modes, (std::vector<std::string>{"plan", "default"}));
    }

    void modelChangesWithAMessage()
    {
        SidecarHarness h;
        START_HARNESS(h);
        const std::string id = h.createSession(h.path("project"));
        h.sendMessage(id, "mock:text");
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        // Written out because `sendMessage` has no parameter for a model. The session was created
        // with a different one, so the new name can only come from this message.
        h.send(Json{{"type", "session:send_message"},
                    {"sessionId", id},
                    {"message", "again mock:text"},
                    {"model", "claude-haiku-4-5"}});
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        std::vector<std::string> models;
        // The word "again" occurs in the second prompt but not in the first, so requests of the
        // first turn, made with the old model, are left out. Only the first match is compared;
        // later calls of the turn may be made for other purposes.
        for (const Json& r : h.mockRequests()) {
            const Json& body = r["body"];
            if (body.value("stream", false) &&
                body["messages"].dump().find("again") != std::string::npos)
                models.push_back(body.value("model", ""));
        }
        QVERIFY(!models.empty());
        QCOMPARE(models.front(), "claude-haiku-4-5");
    }

    void parkedSessionResumes()
    {
        // Shortens the time after which an idle session's process is ended to 300 ms, so that the
        // test need not wait for the usual period.
        SidecarHarness h(std::map<QString, QString>{
            {QStringLiteral("ORVAN_SESSION_PARK_MS"), QStringLiteral("300")}});
        START_HARNESS(h);
        const std::string id = h.createSession(h.path("project"));
        h.sendMessage(id, "first question mock:text");
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        // The second message must not be sent before the process is gone. It would otherwise go to
        // the process that still runs, and nothing would have to be resumed.
        QTRY_VERIFY_WITH_TIMEOUT(h.claudePids().empty(), 20000);

        // Marks the end of the first turn's events, so that the loop below looks just at what came
        // after the parking.
        const size_t before = h.events(id).size();
        h.sendMessage(id, "second question mock:text");
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        // Nothing about the parking reached the app.
        for (size_t i = before; i < h.events(id).size(); ++i)
            QVERIFY(h.events(id)[i].value("type", "") != "session:error");
        // The resumed conversation still holds the first exchange.
        bool resumed = false;
        // The new process knows nothing but what it loads from the saved conversation, so a
        // request with both questions proves that it was resumed.
        for (const Json& r : h.mockRequests()) {
            const std::string all = r["body"].value("messages", Json::array()).dump();
            if (all.find("second question") != std::string::npos &&
                all.find("first question") != std::string::npos)
                resumed = true;
        }
        QVERIFY(resumed);
        // Still the same conversation, so the app hears of it once.
        QCOMPARE(h.events(id, "session:claude_session").size(), size_t(1));
    }

    void lostConversationStartsAfresh()
    {
        SidecarHarness h(std::map<QString, QString>{
            {QStringLiteral("ORVAN_SESSION_PARK_MS"), QStringLiteral("300")}});
        START_HARNESS(h);
        const std::string id = h.createSession(h.path("project"));
        h.sendMessage(id, "mock:text");
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        // The process has to end before its transcripts are deleted. One still running would hold
        // the conversation in memory and would not need them.
        QTRY_VERIFY_WITH_TIMEOUT(h.claudePids().empty(), 20000);
        // The transcripts the CLI would resume from are gone.
        QVERIFY(QDir(h.path("home") + "/.claude/projects").removeRecursively());

        h.sendMessage(id, "still there? mock:text");
        // The error tells the user that the history is lost, but the turn goes on: it is followed
        // by an idle status and a reply.
        const Json error = h.waitFor(id, "session:error");
        QVERIFY(error.value("error", "").find("could not be resumed") != std::string::npos);
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        // One reply for each of the two turns, so the message that met the lost conversation was
        // answered and did not have to be sent again.
        QCOMPARE(h.events(id, "session:message").size(), size_t(2));
        QVERIFY(h.mockSaw("still there?"));
        // The new conversation replaces the lost one for the app.
        const std::vector<Json> conversations = h.events(id, "session:claude_session");
        QCOMPARE(conversations.size(), size_t(2));
        QVERIFY(conversations[0]["claudeSessionId"] != conversations[1]["claudeSessionId"]);
    }

    // After the app restarts, a session it restores goes on in the Claude conversation it had.
    void conversationResumesAfterRestart()
    {
        SidecarHarness h;
        START_HARNESS(h);
        const QString project = h.path("project");
        const std::string first = h.createSession(project);
        h.sendMessage(first, "Remember the word tangerine mock:text");
        QVERIFY(!h.waitForStatus(first, "idle").is_null());
        // The id has to be read before the restart, because `restartSidecar` clears the stored
        // events. It stands for what the app would have saved.
        const std::vector<Json> announced = h.events(first, "session:claude_session");
        QCOMPARE(announced.size(), size_t(1));
        const std::string conversation = announced[0].value("claudeSessionId", "");
        QVERIFY(isUuid(conversation));

        const QString failure = h.restartSidecar();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Sent as a plain request because `createSession` cannot pass a `claudeSessionId`. The
        // session gets a new id of its own, while the conversation keeps the old one.
        const Json created = h.request(Json{{"type", "session:create"},
                                            {"cwd", project.toStdString()},
                                            {"model", "claude-sonnet-4-5"},
                                            {"claudeSessionId", conversation}});
        const std::string id = created.value("sessionId", "");
        QVERIFY2(isUuid(id), created.dump().c_str());
        h.sendMessage(id, "Which word was it? mock:text");
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        QVERIFY(h.events(id, "session:error").empty());
        bool resumed = false;
        // The mock keeps running across the restart, so its log holds the requests of both
        // sidecars. Only one with the new question and the old prompt together shows that the
        // history was carried over.
        for (const Json& r : h.mockRequests()) {
            const std::string all = r["body"].value("messages", Json::array()).dump();
            resumed |= all.find("Which word was it?") != std::string::npos &&
                       all.find("Remember the word tangerine") != std::string::npos;
        }
        QVERIFY(resumed);
        // A restored session has its title, and its conversation is the one the app named.
        QVERIFY(h.events(id, "session:title").empty());
        // The id was supplied by the app, so announcing it again would be no news.
        QVERIFY(h.events(id, "session:claude_session").empty());
    }

    void unknownConversationStartsAfresh()
    {
        SidecarHarness h;
        START_HARNESS(h);
        // Well formed, so it passes the check on creation, but the new home folder holds no
        // conversation of this name. The loss can thus show only when the CLI tries to resume it.
        const std::string gone = "0b7d3c1e-1111-4222-8333-444455556666";
        const Json created = h.request(Json{{"type", "session:create"},
                                            {"cwd", h.path("project").toStdString()},
                                            {"model", "claude-sonnet-4-5"},
                                            {"claudeSessionId", gone}});
        const std::string id = created.value("sessionId", "");
        QVERIFY2(isUuid(id), created.dump().c_str());
        h.sendMessage(id, "Are you there? mock:text");
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        // Exactly one error and one message: the failed attempt is reported once and the same
        // prompt is then answered in a new conversation.
        const std::vector<Json> errors = h.events(id, "session:error");
        QCOMPARE(errors.size(), size_t(1));
        QVERIFY(errors[0].value("error", "").find("could not be resumed") != std::string::npos);
        const std::vector<Json> messages = h.events(id, "session:message");
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(textOf(messages[0]), "Hello from the mock. This reply streams in pieces.");
        // The app is told of the new conversation, which replaces the lost one.
        const std::vector<Json> announced = h.events(id, "session:claude_session");
        QCOMPARE(announced.size(), size_t(1));
        QVERIFY(isUuid(announced[0].value("claudeSessionId", "")));
        QVERIFY(announced[0].value("claudeSessionId", "") != gone);
        // A session created with a conversation id counts as restored and gets no title from its
        // first message, even when the conversation turns out to be lost.
        QVERIFY(h.events(id, "session:title").empty());
    }

    void missingCliIsExplained()
    {
        SidecarHarness h(std::map<QString, QString>{
            {QStringLiteral("ORVAN_CLAUDE_PATH"), QStringLiteral("/nonexistent/claude")}});
        START_HARNESS(h);
        // Creating the session works without a CLI, since the process is started with the first
        // message; that is when the error has to appear.
        const std::string id = h.createSession(h.path("project"));
        QVERIFY(isUuid(id));
        h.sendMessage(id, "mock:text");
        const Json error = h.waitFor(id, "session:error");
        // The error has to contain the command that installs the CLI, so that the user can act on
        // it.
        QVERIFY(error.value("error", "").find("npm install -g @anthropic-ai/claude-code") !=
                std::string::npos);
        QVERIFY(!h.waitForStatus(id, "errored").is_null());
    }

    // Two sessions share one sidecar, and the process of one is killed while the other has a turn
    // of its own under way.
    void killedCliFailsOnlyItsSession()
    {
        SidecarHarness h;
        START_HARNESS(h);
        const std::string victim = h.createSession(h.path("project"));
        h.sendMessage(victim, "mock:long chunks=5000 delay=5");
        QVERIFY(!h.waitFor(victim, "session:text_delta").is_null());
        // Taken before the second session exists, so the single entry is sure to be the victim's.
        // Later there could be two, with nothing to tell them apart.
        const std::vector<qint64> pids = h.claudePids();
        QCOMPARE(pids.size(), size_t(1));

        const std::string other = h.createSession(h.path("project"));
        h.sendMessage(other, "mock:text");
        ::kill(static_cast<pid_t>(pids[0]), SIGKILL);

        QVERIFY(!h.waitForStatus(victim, "errored").is_null());
        QVERIFY(
            h.waitFor(victim, "session:error").value("error", "").find("stopped unexpectedly") !=
            std::string::npos);
        // The other session finishes its turn without an error, and the ping after it shows that
        // the sidecar still handles commands.
        QVERIFY(!h.waitForStatus(other, "idle").is_null());
        QVERIFY(h.events(other, "session:error").empty());
        QCOMPARE(h.request(Json{{"type", "ping"}}).value("type", ""), "pong");
    }

    // A CLI killed in the middle of a reply errs its session, which the next message continues:
    // a new process resumes the same conversation, with what was said before.
    void killedCliKeepsTheConversation_data()
    {
        QTest::addColumn<bool>("earlierTurn");
        QTest::newRow("killed in the first turn") << false;
        QTest::newRow("killed in a later turn") << true;
    }

    // The later turn adds a completed exchange before the one that is killed. The resumed
    // conversation then has to contain both the finished and the interrupted part.
    void killedCliKeepsTheConversation()
    {
        QFETCH(bool, earlierTurn);

        SidecarHarness h;
        START_HARNESS(h);
        const std::string id = h.createSession(h.path("project"));
        if (earlierTurn) {
            h.sendMessage(id, "Remember the word tangerine mock:text");
            QVERIFY(!h.waitForStatus(id, "idle").is_null());
        }
        h.sendMessage(id, "Count slowly mock:long chunks=5000 delay=5");
        // The CLI saves a prompt to its transcript a moment after taking it (a prompt killed
        // within the first tenth of a second is lost to it); the kill comes well into the reply.
        QVERIFY(!h.waitFor(id, "session:text_delta", [](const Json& m) {
                      // Words are numbered from 0, so w00040 is the forty-first. A piece may hold
                      // more than one word, hence the search inside it instead of a comparison.
                      return m.value("delta", "").find("w00040") != std::string::npos;
                  }).is_null());
        const std::vector<qint64> pids = h.claudePids();
        QCOMPARE(pids.size(), size_t(1));
        // A return value of 0 means that the signal was sent. Without this check a process that
        // had already ended by itself could be taken for the one killed here.
        QCOMPARE(::kill(static_cast<pid_t>(pids[0]), SIGKILL), 0);

        QVERIFY(!h.waitForStatus(id, "errored").is_null());
        const std::string error = h.waitFor(id, "session:error").value("error", "");
        QVERIFY2(error.find("stopped unexpectedly: the process was killed") != std::string::npos,
                 error.c_str());
        // Waits until the old process is gone, so that the next message has to start a new one.
        QTRY_VERIFY_WITH_TIMEOUT(h.claudePids().empty(), 5000);

        h.sendMessage(id, "Which word was it? mock:text");
        QVERIFY(!h.waitForStatus(id, "idle").is_null());
        // Still the one error from the kill: resuming must not add another.
        QCOMPARE(h.events(id, "session:error").size(), size_t(1));
        QCOMPARE(textOf(h.events(id, "session:message").back()),
                 "Hello from the mock. This reply streams in pieces.");
        // The newest request of the conversation carries the whole history sent to the model. It
        // has to contain the prompt whose reply was cut off, not just the new question.
        const std::string asked = lastModelRequest(h);
        QVERIFY2(asked.find("Which word was it?") != std::string::npos, asked.c_str());
        QVERIFY2(asked.find("Count slowly") != std::string::npos, asked.c_str());
        if (earlierTurn)
            QVERIFY2(asked.find("Remember the word tangerine") != std::string::npos, asked.c_str());
        // The same conversation all along, so the app heard of it once.
        QCOMPARE(h.events(id, "session:claude_session").size(), size_t(1));
    }

    // Stops a session in the middle of a long reply and checks that its process ends and that
    // "stopped" remains its last status.
    void stopEndsTheSession()
    {
        SidecarHarness h;
        START_HARNESS(h);
        const std::string id = h.createSession(h.path("project"));
        h.sendMessage(id, "mock:long chunks=5000 delay=5");
        QVERIFY(!h.waitFor(id, "session:text_delta").is_null());
        h.send(Json{{"type", "session:stop"}, {"sessionId", id}});
        QVERIFY(!h.waitForStatus(id, "stopped").is_null());
        QTRY_VERIFY_WITH_TIMEOUT(h.claudePids().empty(), 20000);
        // Nothing is reported as idle after the stop.
        const std::vector<Json> statuses = h.events(id, "session:status");
        // Read after the process has gone, which leaves time for a late status from the cut-off
        // turn to arrive and be noticed.
        QCOMPARE(statuses.back().value("status", ""), "stopped");
    }

    // When the app quits, the sidecar stops its sessions in order: a tool still running in a
    // busy session is ended by its CLI, and nothing the sidecar started outlives it.
    void appQuitEndsEverySession()
    {
        SidecarHarness h;
        START_HARNESS(h);
        const std::string idle = h.createSession(h.path("project"));
        h.sendMessage(idle, "mock:text");
        QVERIFY(!h.waitForStatus(idle, "idle").is_null());
        const std::string busy = h.createSession(h.path("project"));
        // The sleep is far longer than the time-outs of this test, so it cannot end by itself in
        // time; if it is gone at the end, something ended it.
        h.sendMessage(busy, "mock:sleep seconds=120");
        const auto sleeping = [&h] {
            for (const auto& p : h.sidecarDescendants())
                if (p.name == "sleep")
                    return true;
            return false;
        };
        // The shutdown has to begin while the tool is running, so the test waits until the process
        // itself can be seen and does not rely on an event.
        QTRY_VERIFY_WITH_TIMEOUT(sleeping(), 30000);
        // The list has to be taken now. Once the sidecar is gone its children have another parent,
        // and they could no longer be found by descent from it.
        const auto started = h.sidecarDescendants();
        QCOMPARE(h.claudePids().size(), size_t(2));

        QElapsedTimer timer;
        timer.start();
        h.sidecar().closeWriteChannel();
        QVERIFY(h.sidecar().waitForFinished(10000));
        const qint64 took = timer.elapsed();
        // A normal exit with code 0 shows that the sidecar ended its work by itself and neither
        // crashed nor was killed.
        QCOMPARE(h.sidecar().exitStatus(), QProcess::NormalExit);
        QCOMPARE(h.sidecar().exitCode(), 0);
        // The time is checked separately from the 10 second wait above, so a shutdown that works
        // but is too slow gives a failure with the measured milliseconds.
        QVERIFY2(took < 4500, qPrintable(QString::number(took)));
        // Compares the name as well as the pid, because the system may give a freed pid to an
        // unrelated process. That one must not be counted, and above all not be killed below.
        const auto survivors = [&started] {
            std::vector<qint64> out;
            for (const auto& p : SidecarHarness::liveProcesses())
                for (const auto& s : started)
                    if (p.pid == s.pid && p.name == s.name)
                        out.push_back(p.pid);
            return out;
        };
        // (A moment for the CLI's tool to be gone after the CLI itself.)
        const bool allGone = QTest::qWaitFor([&] { return survivors().empty(); }, 1000);
        const std::vector<qint64> left = survivors();
        // Ends what is left before the check, because a failing QVERIFY2 returns from the function
        // and would leave the processes running on the machine.
        for (const qint64 pid : left)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        QVERIFY2(allGone,
                 qPrintable(QStringLiteral("%1 processes outlived the sidecar").arg(left.size())));
    }

    // A sidecar that is killed runs none of its stop steps: its children must go by themselves,
    // whichever part of the sidecar started them.
    void childrenDieWithAKilledSidecar_data()
    {
        // `starter` selects the command that makes the sidecar start a child, and `childName` is
        // the process name to look for. The name is a QByteArray so that it can be compared with
        // the process list directly.
        QTest::addColumn<QString>("starter");
        QTest::addColumn<QByteArray>("childName");
        QTest::newRow("a session's claude") << QStringLiteral("session") << QByteArray("claude");
        QTest::newRow("claude writing a commit message")
            << QStringLiteral("commit message") << QByteArray("claude");
        QTest::newRow("an MCP server being probed")
            << QStringLiteral("mcp probe") << QByteArray("node");
    }

    // Starts one child in the chosen way, kills the sidecar and checks that the child and its own
    // children are gone soon after.
    void childrenDieWithAKilledSidecar()
    {
        QFETCH(QString, starter);
        QFETCH(QByteArray, childName);

        SidecarHarness h;
        START_HARNESS(h);
        const std::string slowReply = "mock:long chunks=5000 delay=5";
        if (starter == "session") {
            h.sendMessage(h.createSession(h.path("project")), slowReply);
        } else if (starter == "commit message") {
            const QString repo = h.path("project");
            QVERIFY(git(repo, {"init", "-q", "-b", "main"}));
            // This command takes no prompt, so the scenario word is put into the changed file. The
            // wait for `mock:long` below then shows that the file's text has reached the model.
            QVERIFY(write(repo + "/notes.txt", QByteArray::fromStdString(slowReply + "\n")));
            h.send(Json{{"type", "git:generate_commit_message"},
                        {"cwd", repo.toStdString()},
                        {"files", Json::array({"notes.txt"})}});
        } else {
            // A server that never answers and outlives its input, but starts nothing of its own.
            h.send(Json{{"type", "mcp:introspect"},
                        {"serverName", "mute"},
                        {"transport", "stdio"},
                        {"command", "node"},
                        {"args", Json::array({"-e", "process.stdin.resume(); "
                                                    "setInterval(() => {}, 1000)"})}});
        }
        // Accepts direct children of the sidecar only. A process of the same name further down the
        // tree was started by something else and would not show that this part of the sidecar is
        // at work.
        const auto started = [&] {
            for (const auto& p : h.sidecarDescendants())
                if (p.parent == h.sidecarPid() && p.name == childName)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(started(), 30000);
        // A claude is caught in the middle of its reply.
        if (childName == "claude")
            QTRY_VERIFY_WITH_TIMEOUT(h.mockSaw("mock:long"), 30000);
        // Includes the children of the children and is taken while the sidecar still lives, since
        // their line of descent cannot be followed afterwards.
        const std::vector<SidecarHarness::LiveProcess> before = h.sidecarDescendants();

        // SIGKILL cannot be caught, so the sidecar gets no chance to end its children itself.
        QCOMPARE(::kill(static_cast<pid_t>(h.sidecarPid()), SIGKILL), 0);
        QVERIFY(h.sidecar().waitForFinished(5000));
        const auto survivors = [&before] {
            std::vector<qint64> out;
            for (const auto& p : SidecarHarness::liveProcesses())
                for (const auto& b : before)
                    if (p.pid == b.pid && p.name == b.name)
                        out.push_back(p.pid);
            return out;
        };
        // The processes end on their own account after the sidecar's death, so they get up to two
        // seconds. The wait returns as soon as the list is empty.
        const bool allGone = QTest::qWaitFor([&] { return survivors().empty(); }, 2000);
        const std::vector<qint64> left = survivors();
        for (const qint64 pid : left)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        QVERIFY2(allGone, qPrintable(QStringLiteral("%1 of %2 processes outlived the sidecar")
                                         .arg(left.size())
                                         .arg(before.size())));
    }

    // Runs the sessions side by side in one sidecar to show that their events do not get mixed up
    // or lost.
    void tenSessionsAtOnce()
    {
        SidecarHarness h;
        START_HARNESS(h);
        std::vector<std::string> ids;
        for (int i = 0; i < 10; ++i) {
            // A folder for each session, p0 to p9.
            const QString dir = h.path("project") + QStringLiteral("/p%1").arg(i);
            QDir().mkpath(dir);
            ids.push_back(h.createSession(dir));
        }
        // A set drops repeats, so ten entries mean ten different ids. Failed creations give empty
        // ids, and several of these would shrink the set as well.
        QCOMPARE(std::set<std::string>(ids.begin(), ids.end()).size(), size_t(10));
        // Each message is sent before the first wait, so that the turns overlap; waiting inside
        // this loop would run the sessions one after another.
        for (const std::string& id : ids)
            h.sendMessage(id, "mock:text");
        for (const std::string& id : ids) {
            // Sessions may finish in any order. Events of the others are stored during a wait and
            // each session has its own cursor, so an idle that came early is still found.
            QVERIFY(!h.waitForStatus(id, "idle", 120000).is_null());
            const std::vector<Json> messages = h.events(id, "session:message");
            // Exactly one reply for each session: a message delivered under the wrong id would
            // give one session two and another none.
            QCOMPARE(messages.size(), size_t(1));
            QCOMPARE(textOf(messages[0]), "Hello from the mock. This reply streams in pieces.");
        }
    }

    // Each bad command has to get an answer the app can show, in the form that fits it: a reply
    // for a request, an error event for a notice.
    void badCommandsAreAnswered()
    {
        SidecarHarness h;
        START_HARNESS(h);
        // A create without a folder gets an error reply instead of a time-out.
        const Json reply = h.request(Json{{"type", "session:create"}, {"model", "m"}});
        // The default is true, so a reply without the field fails here and is not taken for a
        // refusal.
        QCOMPARE(reply.value("success", true), false);
        // A conversation id that is no id of the CLI never reaches it as an argument.
        for (const Json& conversation : {Json(42), Json("--help"), Json("not-a-uuid")}) {
            // Tries a value that is no text, one that looks like a command line option and one
            // that is simply no UUID. The folder is valid, so the conversation id is the only
            // ground for refusing.
            const Json refused = h.request(Json{{"type", "session:create"},
                                                {"cwd", h.path("project").toStdString()},
                                                {"claudeSessionId", conversation}});
            QCOMPARE(refused.value("success", true), false);
            QVERIFY2(refused.value("error", "").find("claudeSessionId") != std::string::npos,
                     refused.dump().c_str());
            // A refusal must not give a session id as well, or the app could go on to use a
            // session that was turned down.
            QVERIFY(!refused.contains("sessionId"));
        }
        // A notice for an unknown session gets an error event for that id.
        h.sendMessage("no-such-session", "hello");
        QVERIFY(!h.waitFor("no-such-session", "session:error").is_null());
        // A folder that goes after the session was opened fails the turn with a clear text.
        const QString gone = h.path("project") + "/gone";
        // The folder exists while the session is created, so creation succeeds, and it is removed
        // before the first message. The folder is therefore missing at the moment the CLI is to be
        // started in it.
        QVERIFY(QDir().mkpath(gone));
        const std::string id = h.createSession(gone);
        QVERIFY(isUuid(id));
        QVERIFY(QDir(gone).removeRecursively());
        h.sendMessage(id, "mock:text");
        QVERIFY(h.waitFor(id, "session:error").value("error", "").find("does not exist") !=
                std::string::npos);
        // The failed start leaves the session errored, not idle, and the text of the error says
        // that the folder does not exist.
        QVERIFY(!h.waitForStatus(id, "errored").is_null());
    }
};

// Creates a QCoreApplication, so the tests need no display but still have the event loop through
// which the sidecar's output arrives during `qWait`.
QTEST_GUILESS_MAIN(TestSessions)
#include "tst_sessions.moc"
