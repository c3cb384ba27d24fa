/*
 * Drives SessionCommands against a scripted fake sidecar and checks both ends of each exchange:
 * the JSON lines written out and the session records left in the store. Rig joins fake, store,
 * activity clock and commands; a test puts sessions into the store, calls a command or feeds in an
 * event line, and lets the event loop run until the callback has come. describe() turns a session
 * into text, so that one string can state the outcome. The handshake takes the first message id,
 * which is why requests count from msg-2. Plan-text extraction is tested apart, on messages built
 * from JSON.
 */
#include "StateFixtures.h"
#include "common/JsonRead.h"
#include "ui/sidecar/SidecarTestSupport.h"
#include "ui/state/ActivityClock.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"

#include <QDateTime>
#include <QTest>
#include <memory>

// The session commands and the event handler against the scripted fake sidecar: the exact lines
// that reach it, and what the store holds afterwards.

namespace {

// A name that parse() does not know yields Default, so a mode in a data row has to be spelled
// exactly as PermissionModes spells it.
PermissionMode modeNamed(const QString& name)
{
    return PermissionModes::parse(name).value_or(PermissionMode::Default);
}

using Fixtures::dumpOf;
using Lines = QList<QByteArray>;

// An upper bound, not a delay: waits end as soon as their condition holds. It has to stay well
// above the five-second request limits that some rows wait out, or those rows would fail before
// the command has given its answer.
constexpr int WaitMs = 20000;
// Sent as parsed JSON but compared with the received line byte for byte, so it must be written
// just as the client serialises it: compact, without spaces.
const QByteArray Mark = R"({"type":"test:mark"})";
// The model a session:create line is expected to carry when neither the caller nor the session
// names one.
const QString DefaultModel = QStringLiteral("claude-sonnet-4-5-20250929");

// One app side (store, activity clock, commands) wired to one fake sidecar.
struct Rig {
    // The order of the members matters. They are destroyed in reverse, so the commands go first,
    // while the client, store and clock they were given pointers to still exist.
    FakeSidecar fake;
    AppStore store{nullptr};
    ActivityClock clock{&store, nullptr};
    // Held by pointer because it can only be built once the clock has been prepared in the
    // constructor body, and so that a test can destroy it while the client lives on.
    std::unique_ptr<SessionCommands> commands;

    // Every script begins with the handshake.
    explicit Rig(const QByteArray& script = {})
        : fake("pong\n" + script)
    {
        // Three seconds of use, so that marking activity shows in the session's record.
        clock.setNowFunction([] { return qint64(1000); });
        // Three ticks bring the counted use to 3000 ms, the value the tests expect in
        // lastInteractionActiveMs after a user's action. A session that was never marked would not
        // show it.
        for (int i = 0; i < 3; ++i)
            clock.tick();
        commands = std::make_unique<SessionCommands>(&fake.client(), &store, &clock);
        commands->wireSessionEvents();
    }

    // A test that wants a missing sidecar just leaves this call out; the requests then fail with
    // "Sidecar not started". Calling it again after a kill does a second handshake, which uses up
    // one more message id.
    bool start() { return fake.start(); }

    // Hands `json` to the client as a line of the sidecar's output.
    void event(const QByteArray& json) { fake.client().handleStdout(json + "\n"); }

    // Gives null for an unknown id. The pointer belongs to the state of this moment, so tests
    // fetch the session again after each step they want to look at.
    SessionPtr session(const QString& id) const { return store.getState()->sessions.all.value(id); }

    // A session as a restored one is: no sidecar session yet.
    void restore(const QString& id, const QString& mode, const std::optional<QString>& model,
                 const std::optional<QString>& claudeSessionId = std::nullopt)
    {
        // sidecarSessionId is left unset, which is what makes the first message open a sidecar
        // session. A session made with addSession is different: its messages go out under its own
        // id without a session:create.
        auto s = std::make_shared<Session>();
        s->id = id;
        s->cwd = QStringLiteral("/p");
        s->projectPath = s->cwd;
        s->permissionMode = modeNamed(mode);
        s->model = model;
        s->claudeSessionId = claudeSessionId;
        store.restoreSessions({s});
    }

    // Every line the fake has read besides the handshakes, once all written so far have arrived.
    Lines sent()
    {
        // The mark travels the same way as the lines before it, so once the fake has read it,
        // those have arrived too. If it cannot be sent, the returned text matches no expected
        // list, and a test that expects silence cannot pass by accident.
        if (!fake.client().send(Json::parse(Mark.toStdString())))
            return {"<the sidecar does not run>"};
        (void)QTest::qWaitFor(
            [&] {
                const Lines got = fake.received();
                return !got.isEmpty() && got.last() == Mark;
            },
            WaitMs);
        // The result of the wait is dropped on purpose: after a timeout the comparison in the test
        // fails and shows which lines did arrive, if any are missing.
        Lines lines = fake.received();
        // A test may call sent() more than once and may start the sidecar twice, so all marks and
        // all handshake lines are taken out, not just one of each.
        lines.removeIf([](const QByteArray& l) { return l == Mark || l.contains("\"ping\""); });
        return lines;
    }
};

AppStore::NewSession inMode(const QString& mode)
{
    AppStore::NewSession options;
    options.permissionMode = modeNamed(mode);
    return options;
}

// Makes an absent value visible as "-" in expected texts, distinct from an empty string that is
// present.
QString orNone(const std::optional<QString>& value)
{
    return value.value_or(QStringLiteral("-"));
}

// What a session holds beyond a fresh idle, "default" record, one fact per line.
QString describe(const Session& s)
{
    // Fields at their starting value leave no line, so an expected text of "" means that none of
    // the facts listed here has changed. Working folder, model, activity time and message
    // timestamps are not part of it; tests that care about those compare them separately.
    QStringList out;
    if (s.status != SessionStatus::Idle)
        out << "status=" + SessionStatuses::name(s.status);
    if (s.permissionMode != PermissionMode::Default)
        out << "mode=" + PermissionModes::name(s.permissionMode);
    if (s.title)
        out << "title=" + *s.title;
    if (s.suggestion)
        out << "suggestion=" + *s.suggestion;
    if (s.planSummary)
        out << "plan=" + *s.planSummary;
    // Only the fact is written, not the time, because the start of thinking is not a value a row
    // could state in advance.
    if (s.thinkingStartedAt)
        out << QStringLiteral("thinking");
    if (s.claudeSessionId)
        out << "conversation=" + *s.claudeSessionId;
    // Attempt 2 of 10 with a delay of 2400 ms after "overloaded" reads "retry 2/10 2400
    // overloaded".
    if (s.apiRetry)
        out << QStringLiteral("retry %1/%2 %3 %4")
                   .arg(s.apiRetry->attempt)
                   .arg(s.apiRetry->maxRetries)
                   .arg(s.apiRetry->delayMs)
                   .arg(s.apiRetry->error);
    if (!s.result.is_null())
        out << "result=" + dumpOf(s.result);
    for (const PermissionRequest& r : s.permissionRequests)
        out << "request " + r.requestId + " " + r.toolName + " " + dumpOf(r.toolInput);
    // One line for each message in the order of the list, such as "assistant uuid=a1
    // parent=task-1" followed by the content as compact JSON. The content keeps the order of its
    // keys, so expected texts must use the same order.
    for (const MessagePtr& m : s.messages) {
        QString text = MessageRoles::name(m->role) + " uuid=" + orNone(m->uuid);
        if (m->parentToolUseId)
            text += " parent=" + *m->parentToolUseId;
        if (m->streaming)
            text += QStringLiteral(" streaming");
        out << text + " " + dumpOf(m->content);
    }
    // The format 'f' with no decimals writes 1700000000123 in full; the default format for a
    // double would shorten it to 1.7e+12.
    for (const DebugEntryPtr& d : s.debugMessages)
        out << QStringLiteral("debug ") +
                   (d->direction == DebugEntry::Sent ? "send " : "receive ") +
                   QString::number(d->timestamp, 'f', 0) + " " + dumpOf(d->data);
    return out.join('\n');
}

// `rest` is the inside of a JSON object without its braces, beginning with the "allow" member. It
// follows the request id directly, so the members in a row must stand in the order in which the
// client writes them.
QByteArray permissionLine(const char* id, const char* sessionId, const char* requestId,
                          const QByteArray& rest)
{
    return QByteArray(R"({"type":"session:permission_response","id":")") + id +
           R"(","sessionId":")" + sessionId + R"(","requestId":")" + requestId + R"(",)" + rest +
           "}";
}

// `content` is Json rather than a string so that a row can also pass an array and check that a
// call without plain text is passed over. The path decides whether the call counts as a plan file.
Json planFileCall(const std::string& path, const Json& content)
{
    return Json{{"type", "tool_use"},
                {"toolUseId", "w1"},
                {"toolName", "Write"},
                {"toolInput", {{"file_path", path}, {"content", content}}}};
}

Json textBlock(const QString& text)
{
    return Json{{"type", "text"}, {"text", text.toStdString()}};
}

// The parent key is left out altogether when there is no parent, rather than being written as
// null. Building the content from Json::array() keeps an empty block list as [].
Json message(const char* role, const std::vector<Json>& blocks, const char* parent = nullptr)
{
    Json content = Json::array();
    for (const Json& block : blocks)
        content.push_back(block);
    Json m = Json::object();
    m["role"] = role;
    m["content"] = content;
    if (parent)
        m["parentToolUseId"] = parent;
    return m;
}

// Turns the JSON made by message() into the records the store uses. Only role, content and parent
// are filled in; uuid and timestamp keep their defaults, since finding the plan text is tested on
// these parts alone.
MessageList messagesFrom(const Json& list)
{
    MessageList out;
    for (const Json& item : list) {
        Message m;
        m.role = Fixtures::role(QString::fromStdString(item["role"].get<std::string>()));
        m.content = SessionRecords::contentFromJson(Json(item["content"]));
        m.parentToolUseId = JsonRead::optionalText(item, "parentToolUseId");
        out.append(std::make_shared<const Message>(std::move(m)));
    }
    return out;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and "_data" after it. Tests
// that talk to a sidecar build their own Rig in the body, so each row starts with an empty store,
// a new fake and message ids counted from the beginning.
class TestSessionCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void events_data();
    void events();
    void eventsThatChangeNothing_data();
    void eventsThatChangeNothing();
    void wiringTwiceHandlesEachEventOnce();

    void createSession_data();
    void createSession();
    void failedCreateAddsNothing_data();
    void failedCreateAddsNothing();

    void sendMessage_data();
    void sendMessage();
    void sendToUnknownSessionDoesNothing();
    void failedSendKeepsTheMessage();
    void firstMessageOfRestoredSession_data();
    void firstMessageOfRestoredSession();
    void restoredSessionSpeaksThroughItsSidecarId();
    void failedOpeningIsTriedAgainByTheNextMessage();
    void messagesWhileOpeningShareOneSidecarSession();

    void respondToPermission_data();
    void respondToPermission();
    void answerToARequestNoLongerQueuedSendsNothing();
    void failedAnswerStaysQueuedAndCanBeGivenAgain();

    void stopAndInterrupt();
    void lostSidecarStopsWorkAndRebindsOnTheNextMessage();
    void failedInterruptAddsNoNote();
    void unboundRestoredSessionTellsTheSidecarNothing();
    void changePermissionMode_data();
    void changePermissionMode();

    void extractPlanText_data();
    void extractPlanText();
};

// --- Events --------------------------------------------------------------------------------------

void TestSessionCommands::events_data()
{
    // The starting mode of the session, whether the user has already renamed it, the event lines
    // to feed in, the text describe() must give, and the lines the app must have sent in answer.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("renamed");
    QTest::addColumn<Lines>("events");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<Lines>("sent");

    const QString def = QStringLiteral("default");
    const QString autoAccept = QStringLiteral("auto-accept");

    QTest::newRow("user message with a tool result")
        << def << false
        << Lines{R"({"type":"session:message","sessionId":"s1","role":"user","content":[{"type":"tool_result","toolUseId":"t1","text":"ok","isError":false}],"uuid":"u1"})"}
        << R"(user uuid=u1 [{"type":"tool_result","toolUseId":"t1","text":"ok","isError":false}])"
        << Lines{};
    QTest::newRow("sub-agent message keeps its parent")
        << def << false
        << Lines{R"({"type":"session:message","sessionId":"s1","role":"assistant","content":[{"type":"text","text":"found it"}],"uuid":"a1","parentToolUseId":"task-1"})"}
        << R"(assistant uuid=a1 parent=task-1 [{"type":"text","text":"found it"}])" << Lines{};
    // The event is dropped as a whole: no message with a replacement role appears, and so the
    // description stays empty.
    QTest::newRow("a message of a role the app does not know is left out")
        << def << false
        << Lines{R"({"type":"session:message","sessionId":"s1","role":"tool","content":[{"type":"text","text":"x"}],"uuid":"t1"})"}
        << "" << Lines{};
    // The deltas build a placeholder with uuid st1. The final message names it in streamingUuid
    // and takes its place under its own uuid a1; if the two were not matched, the reply would
    // stand in the list twice.
    QTest::newRow("streamed text is replaced by the final message")
        << def << false
        << Lines{R"({"type":"session:text_delta","sessionId":"s1","uuid":"st1","delta":"Hel"})",
                 R"({"type":"session:text_delta","sessionId":"s1","uuid":"st1","delta":"lo"})",
                 R"({"type":"session:message","sessionId":"s1","role":"assistant","content":[{"type":"text","text":"Hello"}],"uuid":"a1","streamingUuid":"st1"})"}
        << R"(assistant uuid=a1 [{"type":"text","text":"Hello"}])" << Lines{};
    // The placeholder already exists but its text is still "", although the delta carried "x":
    // streamed text is held back until a flush in the event loop, and the session is read before
    // that. The user message is added after it, even though it names st1.
    QTest::newRow("a user message never replaces a placeholder")
        << def << false
        << Lines{R"({"type":"session:text_delta","sessionId":"s1","uuid":"st1","delta":"x"})",
                 R"({"type":"session:message","sessionId":"s1","role":"user","content":[],"uuid":"u1","streamingUuid":"st1"})"}
        << "assistant uuid=st1 streaming [{\"type\":\"text\",\"text\":\"\"}]\nuser uuid=u1 []"
        << Lines{};
    // The call is the second block here, after a text, so the switch has to look through the
    // blocks of the message and not just at the first.
    QTest::newRow("EnterPlanMode call switches to plan")
        << def << false
        << Lines{R"({"type":"session:message","sessionId":"s1","role":"assistant","content":[{"type":"text","text":"Planning"},{"type":"tool_use","toolUseId":"t1","toolName":"EnterPlanMode","toolInput":{}}],"uuid":"a1"})"}
        << "mode=plan\n"
           R"(assistant uuid=a1 [{"type":"text","text":"Planning"},{"type":"tool_use","toolUseId":"t1","toolName":"EnterPlanMode","toolInput":{}}])"
        << Lines{};
    // In auto-accept the request is answered straight away and never queued, so no user action is
    // there to change the mode. The session must end in plan all the same, with the approval as
    // the one line sent.
    QTest::newRow("EnterPlanMode approved automatically still switches to plan")
        << autoAccept << false
        << Lines{R"({"type":"session:permission_request","sessionId":"s1","requestId":"r1","toolName":"EnterPlanMode","toolInput":{}})",
                 R"({"type":"session:message","sessionId":"s1","role":"assistant","content":[{"type":"tool_use","toolUseId":"t1","toolName":"EnterPlanMode","toolInput":{}}],"uuid":"a1"})"}
        << "mode=plan\n"
           R"(assistant uuid=a1 [{"type":"tool_use","toolUseId":"t1","toolName":"EnterPlanMode","toolInput":{}}])"
        << Lines{permissionLine("msg-2", "s1", "r1", R"("allow":true)")};
    QTest::newRow("EnterPlanMode in a user message switches nothing")
        << def << false
        << Lines{R"({"type":"session:message","sessionId":"s1","role":"user","content":[{"type":"tool_use","toolUseId":"t1","toolName":"EnterPlanMode","toolInput":{}}],"uuid":"u1"})"}
        << R"(user uuid=u1 [{"type":"tool_use","toolUseId":"t1","toolName":"EnterPlanMode","toolInput":{}}])"
        << Lines{};
    // Claude's call alone does not leave plan mode; that takes the approval of the request, which
    // the rows of respondToPermission cover.
    QTest::newRow("ExitPlanMode call switches nothing")
        << QStringLiteral("plan") << false
        << Lines{R"({"type":"session:message","sessionId":"s1","role":"assistant","content":[{"type":"tool_use","toolUseId":"t1","toolName":"ExitPlanMode","toolInput":{}}],"uuid":"a1"})"}
        << "mode=plan\n"
           R"(assistant uuid=a1 [{"type":"tool_use","toolUseId":"t1","toolName":"ExitPlanMode","toolInput":{}}])"
        << Lines{};

    // Three separate facts are set one after the other. The new status removes the suggestion,
    // which belonged to the pause before this turn, and must leave the thinking mark alone.
    QTest::newRow("running clears the suggestion, thinking goes on")
        << def << false
        << Lines{R"({"type":"session:suggestion","sessionId":"s1","suggestion":"Run the tests"})",
                 R"({"type":"session:thinking","sessionId":"s1","active":true})",
                 R"({"type":"session:status","sessionId":"s1","status":"running"})"}
        << "status=running\nthinking" << Lines{};
    QTest::newRow("waiting_permission ends thinking and keeps the requests")
        << def << false
        << Lines{R"({"type":"session:thinking","sessionId":"s1","active":true})",
                 R"({"type":"session:permission_request","sessionId":"s1","requestId":"r1","toolName":"Bash","toolInput":{"command":"ls"}})",
                 R"({"type":"session:status","sessionId":"s1","status":"waiting_permission"})"}
        << "status=waiting_permission\nrequest r1 Bash {\"command\":\"ls\"}" << Lines{};
    // Both r1 and r2 go, not just the head of the queue, and the thinking mark goes with them.
    // Status idle leaves no line in the description, so the usage that came with the event is all
    // that remains.
    QTest::newRow("idle drops every queued request and keeps the usage")
        << def << false
        << Lines{R"({"type":"session:status","sessionId":"s1","status":"running"})",
                 R"({"type":"session:thinking","sessionId":"s1","active":true})",
                 R"({"type":"session:permission_request","sessionId":"s1","requestId":"r1","toolName":"Bash","toolInput":{}})",
                 R"({"type":"session:permission_request","sessionId":"s1","requestId":"r2","toolName":"Write","toolInput":{}})",
                 R"({"type":"session:status","sessionId":"s1","status":"idle","result":{"costUsd":0.5,"inputTokens":10}})"}
        << R"(result={"costUsd":0.5,"inputTokens":10})" << Lines{};
    // The counterpart of the idle row: only the status changes, and r1 can still be answered.
    QTest::newRow("completed keeps the queued requests")
        << def << false
        << Lines{R"({"type":"session:permission_request","sessionId":"s1","requestId":"r1","toolName":"Bash","toolInput":{}})",
                 R"({"type":"session:status","sessionId":"s1","status":"completed"})"}
        << "status=completed\nrequest r1 Bash {}" << Lines{};
    QTest::newRow("errored ends thinking")
        << def << false
        << Lines{R"({"type":"session:thinking","sessionId":"s1","active":true})",
                 R"({"type":"session:status","sessionId":"s1","status":"errored"})"}
        << "status=errored" << Lines{};
    // The second status event has no "result" member. That must be read as no news about usage,
    // not as an empty usage that overwrites the stored one.
    QTest::newRow("a status without usage keeps the last one")
        << def << false
        << Lines{R"({"type":"session:status","sessionId":"s1","status":"idle","result":{"durationMs":7}})",
                 R"({"type":"session:status","sessionId":"s1","status":"running"})"}
        << "status=running\nresult={\"durationMs\":7}" << Lines{};

    QTest::newRow("request queued in default mode")
        << def << false
        << Lines{R"({"type":"session:permission_request","sessionId":"s1","requestId":"r1","toolName":"Edit","toolInput":{"file_path":"/p/a","old_string":"x","new_string":"y"}})"}
        << R"(request r1 Edit {"file_path":"/p/a","old_string":"x","new_string":"y"})" << Lines{};
    // Read is approved at once in auto-accept, so this row shows that plan mode makes no such
    // exceptions and asks even about reading.
    QTest::newRow("request queued in plan mode")
        << QStringLiteral("plan") << false
        << Lines{R"({"type":"session:permission_request","sessionId":"s1","requestId":"r1","toolName":"Read","toolInput":{}})"}
        << "mode=plan\nrequest r1 Read {}" << Lines{};
    // Each of these is answered without being queued, so the description shows only the mode while
    // the approval goes out as msg-2, the first request after the handshake.
    for (const char* tool : {"Edit", "Write", "Read", "Task", "Agent", "ExitPlanMode",
                             "mcp__ide__getDiagnostics", "TaskList"}) {
        QTest::addRow("auto-accept approves %s at once", tool)
            << autoAccept << false
            << Lines{QByteArray(
                         R"({"type":"session:permission_request","sessionId":"s1","requestId":"r7","toolName":")") +
                     tool + R"(","toolInput":{}})"}
            << "mode=auto-accept" << Lines{permissionLine("msg-2", "s1", "r7", R"("allow":true)")};
    }
    // The edge of the approved set: running a command and asking the user a question stay with the
    // user, a tool of another MCP server is not covered by the ide one, and "edit" shows that
    // names are compared with regard to case.
    for (const char* tool : {"Bash", "AskUserQuestion", "mcp__github__create_issue", "edit"}) {
        QTest::addRow("auto-accept still asks about %s", tool)
            << autoAccept << false
            << Lines{QByteArray(
                         R"({"type":"session:permission_request","sessionId":"s1","requestId":"r7","toolName":")") +
                     tool + R"(","toolInput":{}})"}
            << QStringLiteral("mode=auto-accept\nrequest r7 %1 {}").arg(QLatin1String(tool))
            << Lines{};
    }

    QTest::newRow("title")
        << def << false
        << Lines{R"({"type":"session:title","sessionId":"s1","title":"Fix the login"})"}
        << "title=Fix the login" << Lines{};
    // The renamed column makes the test call renameSession first, which gives the title "Mine". A
    // title chosen by the user outranks the one the sidecar proposes later.
    QTest::newRow("title after the user renamed the session")
        << def << true
        << Lines{R"({"type":"session:title","sessionId":"s1","title":"Fix the login"})"}
        << "title=Mine" << Lines{};
    // A null suggestion is a valid event that clears the stored one; it differs from a malformed
    // line, which would change nothing.
    QTest::newRow("suggestion, then withdrawn")
        << def << false
        << Lines{R"({"type":"session:suggestion","sessionId":"s1","suggestion":"Commit it"})",
                 R"({"type":"session:suggestion","sessionId":"s1","suggestion":null})"}
        << "" << Lines{};
    QTest::newRow("suggestion")
        << def << false
        << Lines{R"({"type":"session:suggestion","sessionId":"s1","suggestion":"Commit it"})"}
        << "suggestion=Commit it" << Lines{};
    QTest::newRow("plan summary")
        << def << false
        << Lines{R"({"type":"session:plan_summary","sessionId":"s1","summary":"Add a cache"})"}
        << "plan=Add a cache" << Lines{};
    QTest::newRow("thinking on and off")
        << def << false
        << Lines{R"({"type":"session:thinking","sessionId":"s1","active":true})",
                 R"({"type":"session:thinking","sessionId":"s1","active":false})"}
        << "" << Lines{};
    // The note is a system message without a uuid, since the app makes it itself, and the text
    // gets the prefix "Error: ". The session goes on running, because only a status event says
    // that the turn has ended.
    QTest::newRow("error becomes a note and changes no status")
        << def << false
        << Lines{R"({"type":"session:status","sessionId":"s1","status":"running"})",
                 R"({"type":"session:error","sessionId":"s1","error":"Rate limited"})"}
        << "status=running\n"
           R"(system uuid=- [{"type":"text","text":"Error: Rate limited"}])"
        << Lines{};
    // c-2 replaces c-1, while the empty id in the third event is ignored. Taking it over would
    // lose the id needed to resume the conversation later.
    QTest::newRow("Claude's conversation id is kept, the latest winning")
        << def << false
        << Lines{R"({"type":"session:claude_session","sessionId":"s1","claudeSessionId":"c-1"})",
                 R"({"type":"session:claude_session","sessionId":"s1","claudeSessionId":"c-2"})",
                 R"({"type":"session:claude_session","sessionId":"s1","claudeSessionId":""})"}
        << "conversation=c-2" << Lines{};
    // The second retry replaces the first, so a single line with 2/10 remains. A debug entry is no
    // progress of the turn and therefore leaves the retry standing.
    QTest::newRow("a retry shows until the turn goes on")
        << def << false
        << Lines{R"({"type":"session:status","sessionId":"s1","status":"running"})",
                 R"({"type":"session:retry","sessionId":"s1","attempt":1,"maxRetries":10,"delayMs":1200,"error":"overloaded"})",
                 R"({"type":"session:retry","sessionId":"s1","attempt":2,"maxRetries":10,"delayMs":2400,"error":"overloaded"})",
                 R"({"type":"session:debug","sessionId":"s1","direction":"receive","timestamp":5,"data":"raw"})"}
        << "status=running\nretry 2/10 2400 overloaded\ndebug receive 5 \"raw\"" << Lines{};
    // Thinking counts as a sign that the reply has begun again, so the retry notice disappears
    // although no text has come yet.
    QTest::newRow("a retry ends with the next piece of the reply")
        << def << false
        << Lines{R"({"type":"session:retry","sessionId":"s1","attempt":1,"maxRetries":10,"delayMs":1200,"error":"overloaded"})",
                 R"({"type":"session:thinking","sessionId":"s1","active":true})"}
        << "thinking" << Lines{};
    // Messages are stamped with the local clock on arrival, but debug entries take the timestamp
    // from the event: 5 stays 5. The data may be an object or a bare string and is kept as it is.
    QTest::newRow("debug entry keeps the event's own time")
        << def << false
        << Lines{R"({"type":"session:debug","sessionId":"s1","direction":"send","timestamp":1700000000123,"data":{"k":[1,"x"]}})",
                 R"({"type":"session:debug","sessionId":"s1","direction":"receive","timestamp":5,"data":"raw"})"}
        << "debug send 1700000000123 {\"k\":[1,\"x\"]}\ndebug receive 5 \"raw\"" << Lines{};
}

// Plays the events of a row one after the other without returning to the event loop, and compares
// the resulting session with the row's text.
void TestSessionCommands::events()
{
    QFETCH(QString, mode);
    QFETCH(bool, renamed);
    QFETCH(Lines, events);
    QFETCH(QString, expected);
    QFETCH(Lines, sent);

    Rig rig;
    QVERIFY(rig.start());
    rig.store.addSession(QStringLiteral("s1"), QStringLiteral("/p"), inMode(mode));
    if (renamed)
        rig.store.renameSession(QStringLiteral("s1"), QStringLiteral("Mine"));

    // The two clock readings enclose all the handling, so each message stamp can be checked
    // against a range without knowing its exact value.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    for (const QByteArray& e : events)
        rig.event(e);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    // Read before the event loop runs, so a streaming flush cannot change the picture.
    const SessionPtr s = rig.session(QStringLiteral("s1"));
    // Stops the test here if the session is missing; the lines below dereference the pointer.
    QVERIFY(s);
    QCOMPARE(describe(*s), expected);
    for (const MessagePtr& m : s->messages) {
        QVERIFY2(m->timestamp >= before && m->timestamp <= after, "stamped with the local time");
    }
    // sent() comes last because it runs the event loop while it waits for the mark, and pending
    // streaming work could then change the store.
    QCOMPARE(rig.sent(), sent);
}

// Lines that are unknown, incomplete or addressed to a session the store does not hold. The
// "nobody" rows use otherwise valid events, so it is the missing session alone that stops them.
void TestSessionCommands::eventsThatChangeNothing_data()
{
    QTest::addColumn<QByteArray>("event");

    // The title in this event would be usable if only its type were known, so the row also shows
    // that fields are not picked up regardless of the type.
    QTest::newRow("unknown type") << QByteArray(
        R"({"type":"session:bogus","sessionId":"s1","title":"x"})");
    // A reply without a request waiting for it: msg-9 was never sent, and the line must not be
    // taken for a session event either.
    QTest::newRow("a reply's type") << QByteArray(R"({"type":"echo","id":"msg-9"})");
    QTest::newRow("no session id") << QByteArray(R"({"type":"session:title","title":"x"})");
    QTest::newRow("unknown status")
        << QByteArray(R"({"type":"session:status","sessionId":"s1","status":"sleeping"})");
    // The content would switch an existing session to plan mode. That second effect of a message
    // must also fail quietly when there is no session to switch.
    QTest::newRow("message from nobody") << QByteArray(
        R"({"type":"session:message","sessionId":"nobody","role":"assistant","content":[{"type":"tool_use","toolUseId":"t","toolName":"EnterPlanMode","toolInput":{}}],"uuid":"a"})");
    QTest::newRow("final message from nobody") << QByteArray(
        R"({"type":"session:message","sessionId":"nobody","role":"assistant","content":[],"uuid":"a","streamingUuid":"st"})");
    // The likeliest source of a late change, since streamed text is flushed from the event loop
    // and not when the delta arrives.
    QTest::newRow("text from nobody") << QByteArray(
        R"({"type":"session:text_delta","sessionId":"nobody","uuid":"st9","delta":"x"})");
    QTest::newRow("status of nobody") << QByteArray(
        R"({"type":"session:status","sessionId":"nobody","status":"idle","result":{"costUsd":1}})");
    // Without a session there is no mode to look up, so even a tool like Read gets no approval. An
    // answer would show up in the sent lines.
    QTest::newRow("request from nobody, not approved") << QByteArray(
        R"({"type":"session:permission_request","sessionId":"nobody","requestId":"r","toolName":"Read","toolInput":{}})");
    QTest::newRow("thinking of nobody")
        << QByteArray(R"({"type":"session:thinking","sessionId":"nobody","active":true})");
    QTest::newRow("title of nobody")
        << QByteArray(R"({"type":"session:title","sessionId":"nobody","title":"x"})");
    QTest::newRow("suggestion of nobody")
        << QByteArray(R"({"type":"session:suggestion","sessionId":"nobody","suggestion":"x"})");
    QTest::newRow("plan summary of nobody")
        << QByteArray(R"({"type":"session:plan_summary","sessionId":"nobody","summary":"x"})");
    QTest::newRow("error of nobody")
        << QByteArray(R"({"type":"session:error","sessionId":"nobody","error":"x"})");
    QTest::newRow("conversation of nobody") << QByteArray(
        R"({"type":"session:claude_session","sessionId":"nobody","claudeSessionId":"c"})");
    QTest::newRow("retry of nobody") << QByteArray(
        R"({"type":"session:retry","sessionId":"nobody","attempt":1,"maxRetries":2,"delayMs":5,"error":"x"})");
    QTest::newRow("debug of nobody") << QByteArray(
        R"({"type":"session:debug","sessionId":"nobody","direction":"send","timestamp":1,"data":{}})");
}

void TestSessionCommands::eventsThatChangeNothing()
{
    QFETCH(QByteArray, event);

    Rig rig;
    QVERIFY(rig.start());
    // Auto-accept is the strictest setting for these rows: if an event for "nobody" were wrongly
    // tied to s1, the request would be approved and a line sent.
    rig.store.addSession(QStringLiteral("s1"), QStringLiteral("/p"),
                         inMode(QStringLiteral("auto-accept")));
    // The state and the recorder are both taken after the session has been added, so that this
    // change is not counted.
    const StatePtr before = rig.store.getState();
    Fixtures::Recorder recorder(rig.store);

    rig.event(event);

    QCOMPARE(recorder.calls, 0);
    // Waiting for the mark also gives timers and queued calls a chance to run, which is why the
    // recorder is checked both before and after it.
    QCOMPARE(rig.sent(), Lines{});
    QCOMPARE(recorder.calls, 0); // a late streaming flush changes nothing either
    // Compares the pointers, not the contents: an untouched store still hands out the very same
    // state object.
    QVERIFY(rig.store.getState() == before);
}

// The Rig has wired the events once already, so the two calls here make it three. A handler added
// with each call would leave three notes instead of one.
void TestSessionCommands::wiringTwiceHandlesEachEventOnce()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.store.addSession(QStringLiteral("s1"), QStringLiteral("/p"));
    rig.commands->wireSessionEvents();
    rig.commands->wireSessionEvents();

    rig.event(R"({"type":"session:error","sessionId":"s1","error":"once"})");
    QCOMPARE(rig.session(QStringLiteral("s1"))->messages.size(), 1);

    // Gone commands hear nothing more.
    rig.commands.reset();
    // The client outlives the commands and still takes the line. A handler left behind in it would
    // work with a destroyed object, so it must have been removed along with the commands.
    rig.event(R"({"type":"session:error","sessionId":"s1","error":"twice"})");
    QCOMPARE(rig.session(QStringLiteral("s1"))->messages.size(), 1);
}

// --- Creating ------------------------------------------------------------------------------------

void TestSessionCommands::createSession_data()
{
    // Empty strings and "-" stand for an absent value, since they keep the columns simple text;
    // the test turns an empty model into nullopt and leaves the reply to git:info out of the
    // script when it is empty.
    QTest::addColumn<QString>("cwd");
    QTest::addColumn<QString>("model");       // empty: none given
    QTest::addColumn<QByteArray>("gitReply"); // empty: no reply at all
    QTest::addColumn<QString>("expectedModel");
    QTest::addColumn<QString>("projectPath");
    QTest::addColumn<QString>("gitBranch");  // "-": none
    QTest::addColumn<QString>("isWorktree"); // "-": none

    // The reply only says that the folder is no repository. The session is then filed under its
    // own folder, and the branch and the worktree flag stay unset instead of becoming "" and
    // false.
    QTest::newRow("not a repository, default model")
        << "/tmp/notes"
        << "" << QByteArray(R"({"type":"git:info","isRepo":false})") << DefaultModel << "/tmp/notes"
        << "-"
        << "-";
    QTest::newRow("repository root")
        << "/r"
        << "claude-opus-4-1"
        << QByteArray(
               R"({"isRepo":true,"currentBranch":"main","defaultBranch":"main","branches":["main"],"worktrees":[{"path":"/r","branch":"main","isMain":true}],"toplevel":"/r"})")
        << "claude-opus-4-1"
        << "/r"
        << "main"
        << "false";
    // The folder itself is no worktree path. It is the toplevel "/r" that matches the main entry,
    // which gives the project path "/r" and the flag false.
    QTest::newRow("subfolder goes under the repository's root")
        << "/r/src/ui"
        << ""
        << QByteArray(
               R"({"isRepo":true,"currentBranch":"main","worktrees":[{"path":"/r","branch":"main","isMain":true}],"toplevel":"/r"})")
        << DefaultModel << "/r"
        << "main"
        << "false";
    // The toplevel "/wt/feature" matches the entry with isMain false, hence the flag true. The
    // project path comes from the other entry, the main one, so sessions of all worktrees gather
    // under "/r".
    QTest::newRow("linked worktree goes under the main worktree")
        << "/wt/feature"
        << ""
        << QByteArray(
               R"({"isRepo":true,"currentBranch":"feature","worktrees":[{"path":"/r","branch":"main","isMain":true},{"path":"/wt/feature","branch":"feature","isMain":false}],"toplevel":"/wt/feature"})")
        << DefaultModel << "/r"
        << "feature"
        << "true";
    // An empty currentBranch is stored as no branch at all, which the row states as "-". The
    // worktree is still recognised by its path.
    QTest::newRow("detached head: no branch")
        << "/r"
        << ""
        << QByteArray(
               R"({"isRepo":true,"currentBranch":"","worktrees":[{"path":"/r","branch":"","isMain":true}],"toplevel":"/r"})")
        << DefaultModel << "/r"
        << "-"
        << "false";
    // The toplevel is known to be "/r", yet without a main worktree in the list it is not used:
    // the project path falls back to the cwd "/r/sub". The branch does not depend on the list and
    // is kept.
    QTest::newRow("no main worktree: own folder, no worktree flag")
        << "/r/sub"
        << ""
        << QByteArray(R"({"isRepo":true,"currentBranch":"dev","worktrees":[],"toplevel":"/r"})")
        << DefaultModel << "/r/sub"
        << "dev"
        << "-";
    // Waits out the five-second limit of "git:info".
    QTest::newRow("git:info unanswered is ignored") << "/r"
                                                    << "" << QByteArray() << DefaultModel << "/r"
                                                    << "-"
                                                    << "-";
}

// Creates a session from start to end: ask git, ask the sidecar, then add the record to the store.
// The fake's script has to mirror this order, as it plays one step after another.
void TestSessionCommands::createSession()
{
    QFETCH(QString, cwd);
    QFETCH(QString, model);
    QFETCH(QByteArray, gitReply);
    QFETCH(QString, expectedModel);
    QFETCH(QString, projectPath);
    QFETCH(QString, gitBranch);
    QFETCH(QString, isWorktree);

    // "read" takes one line from the app and "reply" answers it. With an empty gitReply the first
    // read is followed directly by the second, so git:info stays unanswered while the create
    // request still gets its reply.
    QByteArray script = "read\n";
    if (!gitReply.isEmpty())
        script += "reply " + gitReply + "\n";
    script += "read\nreply {\"type\":\"session:created\",\"sessionId\":\"new-1\"}\n";
    Rig rig(script);
    QVERIFY(rig.start());

    Outcome<QString> created;
    rig.commands->createSession(cwd, model.isEmpty() ? std::nullopt : std::optional(model),
                                created.callback());
    // The callback must not come from inside the call, even if the outcome is known early. Callers
    // can rely on their own code after the call having run first.
    QCOMPARE(created.calls, 0);
    QTRY_VERIFY_WITH_TIMEOUT(created.done(), WaitMs);
    QVERIFY2(created.result->ok(), qPrintable(created.error()));
    QCOMPARE(created.result->value(), QStringLiteral("new-1"));

    const QByteArray c = cwd.toUtf8();
    // Git is asked first as msg-2 and the create request follows as msg-3. A new session sends no
    // permissionMode, unlike the reopening of a restored one.
    QCOMPARE(rig.sent(), (Lines{R"({"type":"git:info","id":"msg-2","cwd":")" + c + R"("})",
                                R"({"type":"session:create","id":"msg-3","cwd":")" + c +
                                    R"(","model":")" + expectedModel.toUtf8() + R"("})"}));

    // The sidecar's id becomes the id of the session in the store as well as its sidecarSessionId,
    // so no translation is needed for sessions created this way.
    const StatePtr state = rig.store.getState();
    const SessionPtr s = state->sessions.all.value(QStringLiteral("new-1"));
    QVERIFY(s);
    QCOMPARE(state->sessions.all.size(), 1);
    QCOMPARE(state->sessions.activeId, std::optional<QString>(QStringLiteral("new-1")));
    QCOMPARE(s->cwd, cwd);
    QCOMPARE(s->projectPath, projectPath);
    QCOMPARE(orNone(s->gitBranch), gitBranch);
    // The flag has three states: true, false and unknown. Reading it as a plain bool would make
    // the last two look alike.
    QCOMPARE(s->isWorktree ? QString(*s->isWorktree ? "true" : "false") : QStringLiteral("-"),
             isWorktree);
    QCOMPARE(s->model, std::optional<QString>(expectedModel));
    QCOMPARE(s->status, SessionStatus::Idle);
    QCOMPARE(PermissionModes::name(s->permissionMode), QStringLiteral("default"));
    QCOMPARE(s->sidecarSessionId, std::optional<QString>(QStringLiteral("new-1")));
    QCOMPARE(s->lastInteractionActiveMs, qint64(3000));
    // The order of folders lists the project path, not the cwd; for "/r/src/ui" that is "/r".
    QCOMPARE(state->sessions.directoryOrder.value(0), projectPath);
}

void TestSessionCommands::failedCreateAddsNothing_data()
{
    // When `running` is false the sidecar is never started and the script plays no part. The error
    // column holds the full text the callback must deliver.
    QTest::addColumn<bool>("running");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("error");

    // Git has answered normally here, so the failure comes from the second step. A reply without
    // an id gives nothing to address the session by and is treated as an error, not as a session
    // without a name.
    QTest::newRow("reply without a session id")
        << true
        << QByteArray(
               "read\nreply {\"isRepo\":false}\nread\nreply {\"type\":\"session:created\"}\n")
        << "The sidecar's reply to session:create has no sessionId";
    QTest::newRow("reply with an empty session id")
        << true << QByteArray("read\nreply {\"isRepo\":false}\nread\nreply {\"sessionId\":\"\"}\n")
        << "The sidecar's reply to session:create has no sessionId";
    // Waits out the five-second limit of "session:create".
    QTest::newRow("no reply") << true << QByteArray("read\nreply {\"isRepo\":false}\nread\n")
                              << "Request msg-3 timed out";
    QTest::newRow("no sidecar") << false << QByteArray() << "Sidecar not started";
}

// Whatever goes wrong, the store must not be touched before the sidecar has confirmed the session;
// otherwise a session nobody can talk to would appear in the list.
void TestSessionCommands::failedCreateAddsNothing()
{
    QFETCH(bool, running);
    QFETCH(QByteArray, script);
    QFETCH(QString, error);

    Rig rig(script);
    if (running)
        QVERIFY(rig.start());
    Fixtures::Recorder recorder(rig.store);

    Outcome<QString> created;
    rig.commands->createSession(QStringLiteral("/p"), std::nullopt, created.callback());
    QCOMPARE(created.calls, 0);
    QTRY_VERIFY_WITH_TIMEOUT(created.done(), WaitMs);
    QCOMPARE(created.error(), error);
    // Stronger than looking at the final state: it also rules out a session that was added first
    // and taken back afterwards.
    QCOMPARE(recorder.calls, 0);
    QVERIFY(rig.store.getState()->sessions.all.isEmpty());
    // The folder order is a list of its own, so it is checked too; a leftover entry would show a
    // project folder without sessions.
    QVERIFY(rig.store.getState()->sessions.directoryOrder.isEmpty());
}

// --- Sending -------------------------------------------------------------------------------------

void TestSessionCommands::sendMessage_data()
{
    // The model handed to the call, the one line expected, and the model the session holds
    // afterwards. The session starts with "m-first" so that keeping and replacing can be told
    // apart.
    QTest::addColumn<std::optional<QString>>("model");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("storedModel");

    QTest::newRow("without a model")
        << std::optional<QString>()
        << QByteArray(
               R"({"type":"session:send_message","id":"msg-2","sessionId":"s1","message":"Fix \"it\"\nplease"})")
        << "m-first";
    // An empty string behaves like nullopt: the "model" member is missing from the line and the
    // stored "m-first" survives.
    QTest::newRow("an empty model counts as none")
        << std::optional<QString>(QString())
        << QByteArray(
               R"({"type":"session:send_message","id":"msg-2","sessionId":"s1","message":"Fix \"it\"\nplease"})")
        << "m-first";
    // A given model has two effects that belong together: it goes out with the message and is
    // stored, so the session shows what it is really using.
    QTest::newRow("with a model")
        << std::optional<QString>(QStringLiteral("claude-opus-4-1"))
        << QByteArray(
               R"({"type":"session:send_message","id":"msg-2","sessionId":"s1","message":"Fix \"it\"\nplease","model":"claude-opus-4-1"})")
        << "claude-opus-4-1";
}

void TestSessionCommands::sendMessage()
{
    QFETCH(std::optional<QString>, model);
    QFETCH(QByteArray, line);
    QFETCH(QString, storedModel);

    Rig rig;
    QVERIFY(rig.start());
    // The function is defined and called on the spot, because NewSession has its model set by
    // assignment and the store wants finished options.
    rig.store.addSession(QStringLiteral("s1"), QStringLiteral("/p"), [] {
        AppStore::NewSession options;
        options.model = QStringLiteral("m-first");
        return options;
    }());

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    Outcome<void> sent;
    rig.commands->sendSessionMessage(QStringLiteral("s1"), QStringLiteral("Fix \"it\"\nplease"),
                                     model, sent.callback());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(sent.calls, 0);
    // The script holds no reply to this message. The call counts as done once the line has been
    // written, and what Claude makes of it arrives later as events.
    QTRY_VERIFY_WITH_TIMEOUT(sent.done(), WaitMs);
    QVERIFY2(sent.result->ok(), qPrintable(sent.error()));
    QCOMPARE(rig.sent(), Lines{line});

    const SessionPtr s = rig.session(QStringLiteral("s1"));
    // The app adds the user's message to the store itself, without a uuid. The quotes and the line
    // break come back unchanged, with the escapes belonging only to the JSON notation.
    QCOMPARE(describe(*s), R"(user uuid=- [{"type":"text","text":"Fix \"it\"\nplease"}])");
    QVERIFY(s->messages.at(0)->timestamp >= before && s->messages.at(0)->timestamp <= after);
    QCOMPARE(s->model, std::optional<QString>(storedModel));
    QCOMPARE(s->lastInteractionActiveMs, qint64(3000));
}

// A message to a session that is gone ends as a success without any effect: no line, no change in
// the store, not even the activity mark. The callback still comes, so that a caller waiting for it
// is released.
void TestSessionCommands::sendToUnknownSessionDoesNothing()
{
    Rig rig;
    QVERIFY(rig.start());
    Fixtures::Recorder recorder(rig.store);

    Outcome<void> sent;
    rig.commands->sendSessionMessage(QStringLiteral("nobody"), QStringLiteral("hi"),
                                     QStringLiteral("m"), sent.callback());
    QCOMPARE(sent.calls, 0);
    QTRY_VERIFY_WITH_TIMEOUT(sent.done(), WaitMs);
    QVERIFY(sent.result->ok());
    QCOMPARE(rig.sent(), Lines{});
    QCOMPARE(recorder.calls, 0);
}

// The message is stored before the attempt to send it. When the sidecar is not running the caller
// gets the error, while the text the user typed stays visible in the session.
void TestSessionCommands::failedSendKeepsTheMessage()
{
    Rig rig; // never started
    rig.store.addSession(QStringLiteral("s1"), QStringLiteral("/p"));

    Outcome<void> sent;
    rig.commands->sendSessionMessage(QStringLiteral("s1"), QStringLiteral("hi"), std::nullopt,
                                     sent.callback());
    QCOMPARE(sent.calls, 0);
    QTRY_VERIFY_WITH_TIMEOUT(sent.done(), WaitMs);
    QCOMPARE(sent.error(), QStringLiteral("Sidecar not started"));
    QCOMPARE(describe(*rig.session(QStringLiteral("s1"))),
             R"(user uuid=- [{"type":"text","text":"hi"}])");
}

// Pairs the session's own model and mode with the model handed to the call, and states both
// resulting lines: the create request that opens a sidecar session and the message that follows
// it.
void TestSessionCommands::firstMessageOfRestoredSession_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("sessionModel"); // empty: none
    QTest::addColumn<QString>("givenModel");   // empty: none
    QTest::addColumn<QByteArray>("create");
    QTest::addColumn<QByteArray>("send");

    // Auto-accept exists on the app's side only, where requests are answered automatically, so the
    // sidecar is told "default". The stored model goes into the create line, but the message has
    // no model because the caller named none.
    QTest::newRow("auto-accept goes as default, with the session's model")
        << "auto-accept"
        << "m-old"
        << ""
        << QByteArray(
               R"({"type":"session:create","id":"msg-2","cwd":"/p","model":"m-old","permissionMode":"default"})")
        << QByteArray(
               R"({"type":"session:send_message","id":"msg-3","sessionId":"side-1","message":"first"})");
    // The model given with the message wins over the stored "m-old" and stands in both lines.
    // Plan, unlike auto-accept, is a mode the sidecar knows and is passed on by its name.
    QTest::newRow("plan, with the model given")
        << "plan"
        << "m-old"
        << "m-new"
        << QByteArray(
               R"({"type":"session:create","id":"msg-2","cwd":"/p","model":"m-new","permissionMode":"plan"})")
        << QByteArray(
               R"({"type":"session:send_message","id":"msg-3","sessionId":"side-1","message":"first","model":"m-new"})");
    // The last link of the chain: model given, then the session's model, then the default.
    QTest::newRow("default, no model anywhere")
        << "default"
        << ""
        << ""
        << QByteArray(
               R"({"type":"session:create","id":"msg-2","cwd":"/p","model":"claude-sonnet-4-5-20250929","permissionMode":"default"})")
        << QByteArray(
               R"({"type":"session:send_message","id":"msg-3","sessionId":"side-1","message":"first"})");
    // With claudeSessionId in the create line the new sidecar session continues the earlier
    // conversation rather than starting an empty one.
    QTest::newRow("Claude's conversation is resumed")
        << "default"
        << "m-old"
        << ""
        << QByteArray(
               R"({"type":"session:create","id":"msg-2","cwd":"/p","model":"m-old","permissionMode":"default","claudeSessionId":"conv-9"})")
        << QByteArray(
               R"({"type":"session:send_message","id":"msg-3","sessionId":"side-1","message":"first"})");
}

void TestSessionCommands::firstMessageOfRestoredSession()
{
    QFETCH(QString, mode);
    QFETCH(QString, sessionModel);
    QFETCH(QString, givenModel);
    QFETCH(QByteArray, create);
    QFETCH(QByteArray, send);

    // One reply is enough: it answers session:create, and the message after it needs none.
    Rig rig("read\nreply {\"type\":\"session:created\",\"sessionId\":\"side-1\"}\n");
    QVERIFY(rig.start());
    // The expected line itself decides whether the session has a conversation, which spares a
    // column: if it mentions claudeSessionId, the session is restored with "conv-9".
    rig.restore(QStringLiteral("old"), mode,
                sessionModel.isEmpty() ? std::nullopt : std::optional(sessionModel),
                create.contains("claudeSessionId") ? std::optional<QString>("conv-9")
                                                   : std::nullopt);

    Outcome<void> sent;
    rig.commands->sendSessionMessage(
        QStringLiteral("old"), QStringLiteral("first"),
        givenModel.isEmpty() ? std::nullopt : std::optional(givenModel), sent.callback());
    QCOMPARE(sent.calls, 0);
    QTRY_VERIFY_WITH_TIMEOUT(sent.done(), WaitMs);
    QVERIFY2(sent.result->ok(), qPrintable(sent.error()));
    // The message must wait for the reply to the create request, because it carries the id
    // "side-1" that only this reply provides.
    QCOMPARE(rig.sent(), (Lines{create, send}));

    const SessionPtr s = rig.session(QStringLiteral("old"));
    QCOMPARE(s->sidecarSessionId, std::optional<QString>(QStringLiteral("side-1")));
    // The session keeps the mode the user chose. Writing back the "default" that was sent for
    // auto-accept would quietly turn the automatic approvals off.
    QCOMPARE(PermissionModes::name(s->permissionMode), mode);
    // The two translations have to agree: commands go from "old" to "side-1" and events come back
    // from "side-1" to "old".
    QCOMPARE(rig.commands->toSidecarSessionId(QStringLiteral("old")), QStringLiteral("side-1"));
    QCOMPARE(rig.commands->toUiSessionId(QStringLiteral("side-1")), QStringLiteral("old"));
    QCOMPARE(rig.store.getState()->sessions.all.size(), 1);
}

// Follows one restored session through every kind of command after its opening, with the ids
// translated in both directions. The numbers msg-4 to msg-9 also fix the order in which the lines
// leave.
void TestSessionCommands::restoredSessionSpeaksThroughItsSidecarId()
{
    Rig rig("read\nreply {\"type\":\"session:created\",\"sessionId\":\"side-1\"}\n");
    QVERIFY(rig.start());
    rig.restore(QStringLiteral("old"), QStringLiteral("auto-accept"), std::nullopt);
    rig.store.addSession(QStringLiteral("s2"), QStringLiteral("/q")); // untranslated neighbour

    Outcome<void> first;
    rig.commands->sendSessionMessage(QStringLiteral("old"), QStringLiteral("first"), std::nullopt,
                                     first.callback());
    QTRY_VERIFY_WITH_TIMEOUT(first.done(), WaitMs);
    QVERIFY2(first.result->ok(), qPrintable(first.error()));

    // Later messages go straight to the sidecar session; its events land on the restored one.
    Outcome<void> second;
    rig.commands->sendSessionMessage(QStringLiteral("old"), QStringLiteral("second"), std::nullopt,
                                     second.callback());
    // From here on events bear the sidecar's id. They must reach "old", or be lost, since the
    // store has no session called "side-1".
    rig.event(R"({"type":"session:title","sessionId":"side-1","title":"Restored"})");
    // The session is in auto-accept, so Edit is answered inside the event handler. That puts msg-5
    // between the second message and the user's own answer.
    rig.event(
        R"({"type":"session:permission_request","sessionId":"side-1","requestId":"r1","toolName":"Edit","toolInput":{}})");
    // Bash is not approved automatically; r2 waits in the queue until the call to
    // respondToPermission below sends msg-6.
    rig.event(
        R"({"type":"session:permission_request","sessionId":"side-1","requestId":"r2","toolName":"Bash","toolInput":{}})");
    // s2 has no translation, so its id must pass through unchanged even while another session has
    // one.
    rig.event(R"({"type":"session:title","sessionId":"s2","title":"Neighbour"})");
    Outcome<void> answered, moded, interrupted, stopped;
    rig.commands->respondToPermission(QStringLiteral("old"), QStringLiteral("r2"), {.allow = true},
                                      answered.callback());
    rig.commands->changePermissionMode(QStringLiteral("old"), modeNamed(QStringLiteral("plan")),
                                       moded.callback());
    rig.commands->interruptSession(QStringLiteral("old"), interrupted.callback());
    rig.commands->stopSession(QStringLiteral("old"), stopped.callback());
    // Only the last outcome is waited for. The check that follows needs the earlier ones to be
    // there by then, so outcomes have to come in the order of the calls.
    QTRY_VERIFY_WITH_TIMEOUT(stopped.done(), WaitMs);
    for (auto* o : {&second, &answered, &moded, &interrupted, &stopped})
        QVERIFY2(o->result && o->result->ok(), qPrintable(o->error()));

    QCOMPARE(
        rig.sent(),
        (Lines{
            R"({"type":"session:create","id":"msg-2","cwd":"/p","model":"claude-sonnet-4-5-20250929","permissionMode":"default"})",
            R"({"type":"session:send_message","id":"msg-3","sessionId":"side-1","message":"first"})",
            R"({"type":"session:send_message","id":"msg-4","sessionId":"side-1","message":"second"})",
            permissionLine("msg-5", "side-1", "r1", R"("allow":true)"),
            permissionLine("msg-6", "side-1", "r2", R"("allow":true)"),
            R"({"type":"session:set_permission_mode","id":"msg-7","sessionId":"side-1","permissionMode":"plan"})",
            R"({"type":"session:interrupt","id":"msg-8","sessionId":"side-1"})",
            R"({"type":"session:stop","id":"msg-9","sessionId":"side-1"})",
        }));
    const SessionPtr s = rig.session(QStringLiteral("old"));
    QCOMPARE(s->title, std::optional<QString>(QStringLiteral("Restored")));
    QVERIFY(s->permissionRequests.isEmpty());
    QCOMPARE(rig.session(QStringLiteral("s2"))->title,
             std::optional<QString>(QStringLiteral("Neighbour")));
    // The events for "side-1" were translated and not used to make a second session under that id.
    QVERIFY(!rig.store.getState()->sessions.all.contains(QStringLiteral("side-1")));
}

// An opening that fails must leave the session as unbound as before, so that the next message
// starts over with a fresh create request.
void TestSessionCommands::failedOpeningIsTriedAgainByTheNextMessage()
{
    // The first reply lacks the id and fails the opening; the second answers the new attempt with
    // "side-2".
    Rig rig("read\nreply {\"type\":\"session:created\"}\n"
            "read\nreply {\"type\":\"session:created\",\"sessionId\":\"side-2\"}\n");
    QVERIFY(rig.start());
    rig.restore(QStringLiteral("old"), QStringLiteral("default"), QStringLiteral("m"));

    Outcome<void> first;
    rig.commands->sendSessionMessage(QStringLiteral("old"), QStringLiteral("first"), std::nullopt,
                                     first.callback());
    QTRY_VERIFY_WITH_TIMEOUT(first.done(), WaitMs);
    QCOMPARE(first.error(),
             QStringLiteral("The sidecar's reply to session:create has no sessionId"));
    QCOMPARE(rig.session(QStringLiteral("old"))->sidecarSessionId, std::nullopt);
    // Without a binding the translation gives back the id it was asked for. That result alone
    // therefore does not prove that a sidecar session exists; sidecarSessionId does.
    QCOMPARE(rig.commands->toSidecarSessionId(QStringLiteral("old")), QStringLiteral("old"));

    Outcome<void> again;
    rig.commands->sendSessionMessage(QStringLiteral("old"), QStringLiteral("again"), std::nullopt,
                                     again.callback());
    QTRY_VERIFY_WITH_TIMEOUT(again.done(), WaitMs);
    QVERIFY2(again.result->ok(), qPrintable(again.error()));

    // The text "first" is in the store but not among the lines: the new attempt sends only the
    // message that caused it. Each attempt takes a message id, so the second create is msg-3 and
    // the message msg-4.
    QCOMPARE(
        rig.sent(),
        (Lines{
            R"({"type":"session:create","id":"msg-2","cwd":"/p","model":"m","permissionMode":"default"})",
            R"({"type":"session:create","id":"msg-3","cwd":"/p","model":"m","permissionMode":"default"})",
            R"({"type":"session:send_message","id":"msg-4","sessionId":"side-2","message":"again"})",
        }));
    const SessionPtr s = rig.session(QStringLiteral("old"));
    QCOMPARE(describe(*s), "user uuid=- [{\"type\":\"text\",\"text\":\"first\"}]\n"
                           "user uuid=- [{\"type\":\"text\",\"text\":\"again\"}]");
    QCOMPARE(s->sidecarSessionId, std::optional<QString>(QStringLiteral("side-2")));
}

// The second message is given while the create request is still unanswered. It must join the
// opening under way: a second create would split the conversation over two sidecar sessions, and
// the script would have no reply for it.
void TestSessionCommands::messagesWhileOpeningShareOneSidecarSession()
{
    Rig rig("read\nreply {\"type\":\"session:created\",\"sessionId\":\"side-1\"}\n");
    QVERIFY(rig.start());
    rig.restore(QStringLiteral("old"), QStringLiteral("default"), QStringLiteral("m"));

    Outcome<void> one, two;
    rig.commands->sendSessionMessage(QStringLiteral("old"), QStringLiteral("one"), std::nullopt,
                                     one.callback());
    rig.commands->sendSessionMessage(QStringLiteral("old"), QStringLiteral("two"), std::nullopt,
                                     two.callback());
    QTRY_VERIFY_WITH_TIMEOUT(one.done() && two.done(), WaitMs);
    QVERIFY2(one.result->ok() && two.result->ok(), qPrintable(one.error() + two.error()));
    // Both messages are held back until the id is known and then go out in the order in which they
    // were given.
    QCOMPARE(
        rig.sent(),
        (Lines{
            R"({"type":"session:create","id":"msg-2","cwd":"/p","model":"m","permissionMode":"default"})",
            R"({"type":"session:send_message","id":"msg-3","sessionId":"side-1","message":"one"})",
            R"({"type":"session:send_message","id":"msg-4","sessionId":"side-1","message":"two"})",
        }));
}

// --- Permission answers --------------------------------------------------------------------------

void TestSessionCommands::respondToPermission_data()
{
    // These columns describe the session, the user's answer, the fields that must appear on the
    // line, and the mode afterwards. For the two number columns 0 means false and 1 means true,
    // which leaves -1 for a field that was not given.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("withPlan");
    QTest::addColumn<bool>("allow");
    QTest::addColumn<QString>("deny");         // empty: none
    QTest::addColumn<QString>("feedback");     // empty: none
    QTest::addColumn<int>("autoApproveEdits"); // -1: none
    QTest::addColumn<int>("clearContext");     // -1: none
    QTest::addColumn<QByteArray>("answers");   // empty: none
    QTest::addColumn<QByteArray>("fields");    // after "allow" on the line
    QTest::addColumn<QString>("modeAfter");

    const QString def = QStringLiteral("default");
    const QString plan = QStringLiteral("plan");
    const QString autoAccept = QStringLiteral("auto-accept");
    // The plan as it stands inside a JSON line, with the line break escaped. It matches the text
    // written by the planFileCall in the test below.
    const QByteArray planText = R"("planContent":"# Plan\n1. Cache it")";

    // The session does contain a plan, but it has no business with a question, so no planContent
    // goes out. Of the answer's fields only the denial appears.
    QTest::newRow("skipped question: no approval fields")
        << def << "AskUserQuestion" << true << false << "Skipped by user"
        << "" << -1 << -1 << QByteArray()
        << QByteArray(R"("allow":false,"denyMessage":"Skipped by user")") << def;
    // The answers travel as one object from question to answer, where several choices are already
    // joined into one string such as "SQLite, Redis".
    QTest::newRow("answered question")
        << def << "AskUserQuestion" << false << true << ""
        << "" << -1 << -1 << QByteArray(R"({"Which store?":"SQLite, Redis","Why?":"Speed"})")
        << QByteArray(R"("allow":true,"answers":{"Which store?":"SQLite, Redis","Why?":"Speed"})")
        << def;
    // autoApproveEdits is passed on to the sidecar but changes the session's mode only together
    // with ExitPlanMode; for an Edit it stays "default".
    QTest::newRow("edit approved with words, later edits too: no mode change")
        << def << "Edit" << true << true << ""
        << "Keep the comments" << 1 << -1 << QByteArray()
        << QByteArray(R"("allow":true,"feedback":"Keep the comments","autoApproveEdits":true)")
        << def;
    QTest::newRow("edit refused in the user's words")
        << def << "Write" << false << false << "Not that file"
        << "" << -1 << -1 << QByteArray()
        << QByteArray(R"("allow":false,"denyMessage":"Not that file")") << def;
    QTest::newRow("EnterPlanMode approved switches to plan")
        << def << "EnterPlanMode" << false << true << ""
        << "" << -1 << -1 << QByteArray() << QByteArray(R"("allow":true)") << plan;
    QTest::newRow("EnterPlanMode approved in auto-accept switches to plan")
        << autoAccept << "EnterPlanMode" << false << true << ""
        << "" << -1 << -1 << QByteArray() << QByteArray(R"("allow":true)") << plan;
    QTest::newRow("EnterPlanMode refused keeps the mode")
        << def << "EnterPlanMode" << false << false << "Denied by user"
        << "" << -1 << -1 << QByteArray()
        << QByteArray(R"("allow":false,"denyMessage":"Denied by user")") << def;
    // Approval ends plan mode, and the wish to accept later edits decides where it leads: to
    // auto-accept here, to default without it. The plan text goes last on the line.
    QTest::newRow("ExitPlanMode approved with later edits: auto-accept and the plan")
        << plan << "ExitPlanMode" << true << true << ""
        << "" << 1 << -1 << QByteArray()
        << QByteArray(R"("allow":true,"autoApproveEdits":true,)" + planText) << autoAccept;
    QTest::newRow("ExitPlanMode approved: default and the plan")
        << plan << "ExitPlanMode" << true << true << ""
        << "" << -1 << -1 << QByteArray() << QByteArray(R"("allow":true,)" + planText) << def;
    // A given false is sent as false. It is not the same as a field that was not given, which
    // would be missing from the line, as in the row before.
    QTest::newRow("ExitPlanMode approved, later edits declined, context cleared")
        << plan << "ExitPlanMode" << true << true << ""
        << "" << 0 << 1 << QByteArray()
        << QByteArray(R"("allow":true,"autoApproveEdits":false,"clearContext":true,)" + planText)
        << def;
    // Leaving by way of ExitPlanMode also counts from auto-accept. As the user did not ask for
    // later edits, the mode falls back to default.
    QTest::newRow("ExitPlanMode approved in auto-accept: default and the plan")
        << autoAccept << "ExitPlanMode" << true << true << ""
        << "" << -1 << -1 << QByteArray() << QByteArray(R"("allow":true,)" + planText) << def;
    // The session is not in a mode that ExitPlanMode could end, so neither the mode changes nor is
    // the plan attached, although a plan exists and autoApproveEdits is set.
    QTest::newRow("ExitPlanMode approved in default: no mode change, no plan")
        << def << "ExitPlanMode" << true << true << ""
        << "" << 1 << -1 << QByteArray() << QByteArray(R"("allow":true,"autoApproveEdits":true)")
        << def;
    // On a refusal the mode stays and the plan is not sent. The message and the feedback are
    // separate members of the line even when they hold the same words.
    QTest::newRow("ExitPlanMode refused with feedback stays in plan")
        << plan << "ExitPlanMode" << true << false << "Smaller steps"
        << "Smaller steps" << -1 << -1 << QByteArray()
        << QByteArray(R"("allow":false,"denyMessage":"Smaller steps","feedback":"Smaller steps")")
        << plan;
    // The member is left out rather than sent empty, and the missing text does not hold up the
    // change to default.
    QTest::newRow("ExitPlanMode approved without any plan text: none sent")
        << plan << "ExitPlanMode" << false << true << ""
        << "" << -1 << -1 << QByteArray() << QByteArray(R"("allow":true)") << def;
}

void TestSessionCommands::respondToPermission()
{
    QFETCH(QString, mode);
    QFETCH(QString, tool);
    QFETCH(bool, withPlan);
    QFETCH(bool, allow);
    QFETCH(QString, deny);
    QFETCH(QString, feedback);
    QFETCH(int, autoApproveEdits);
    QFETCH(int, clearContext);
    QFETCH(QByteArray, answers);
    QFETCH(QByteArray, fields);
    QFETCH(QString, modeAfter);

    Rig rig;
    QVERIFY(rig.start());
    const QString id = QStringLiteral("s1");
    rig.store.addSession(id, QStringLiteral("/p"), inMode(mode));
    // Puts the plan where it is looked for: in a Write call of an assistant message to a file
    // below .claude/plans/.
    if (withPlan) {
        Message m;
        m.role = MessageRole::Assistant;
        m.content = SessionRecords::contentFromJson(
            Json::array({planFileCall("/p/.claude/plans/cache.md", "# Plan\n1. Cache it")}));
        rig.store.addMessage(id, m);
    }
    // r0 stands ahead of the request being answered, so removing simply the first in the queue
    // would take the wrong one.
    rig.store.pushPermissionRequest(id, {QStringLiteral("r0"), QStringLiteral("Bash"), {}});
    rig.store.pushPermissionRequest(id, {QStringLiteral("r1"), tool, {}});

    // Only what the row states is set. The other members stay empty and must then be missing from
    // the line.
    SessionCommands::PermissionAnswer answer{.allow = allow};
    if (!deny.isEmpty())
        answer.denyMessage = deny;
    if (!feedback.isEmpty())
        answer.feedback = feedback;
    if (autoApproveEdits >= 0)
        answer.autoApproveEdits = autoApproveEdits == 1;
    if (clearContext >= 0)
        answer.clearContext = clearContext == 1;
    if (!answers.isEmpty())
        answer.answers = Json::parse(answers.toStdString());

    Outcome<void> answered;
    rig.commands->respondToPermission(id, QStringLiteral("r1"), answer, answered.callback());
    QCOMPARE(answered.calls, 0);
    // The request leaves the queue with the write, the other stays.
    const SessionPtr s = rig.session(id);
    // Checked before the event loop runs again: queue, mode and activity mark have to be right as
    // soon as the call returns, or the interface would briefly offer a request that has been
    // answered.
    QCOMPARE(s->permissionRequests.size(), 1);
    QCOMPARE(s->permissionRequests.at(0).requestId, QStringLiteral("r0"));
    QCOMPARE(PermissionModes::name(s->permissionMode), modeAfter);
    QCOMPARE(s->lastInteractionActiveMs, qint64(3000));
    QTRY_VERIFY_WITH_TIMEOUT(answered.done(), WaitMs);
    QVERIFY2(answered.result->ok(), qPrintable(answered.error()));
    QCOMPARE(rig.sent(), Lines{permissionLine("msg-2", "s1", "r1", fields)});
}

// Covers an answer that comes too late, for instance after the turn has ended and the queue was
// emptied. It succeeds without sending a line.
void TestSessionCommands::answerToARequestNoLongerQueuedSendsNothing()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.store.addSession(QStringLiteral("s1"), QStringLiteral("/p"),
                         inMode(QStringLiteral("plan")));
    // An ExitPlanMode request in plan mode is chosen because a mistaken match would be easy to
    // see: the mode would change and the queue would shrink.
    rig.store.pushPermissionRequest(QStringLiteral("s1"),
                                    {QStringLiteral("r1"), QStringLiteral("ExitPlanMode"), {}});
    Fixtures::Recorder recorder(rig.store);

    Outcome<void> gone, nobody;
    rig.commands->respondToPermission(QStringLiteral("s1"), QStringLiteral("r9"), {.allow = true},
                                      gone.callback());
    // r1 does exist, but in s1. The request has to be looked up in the session that was named, not
    // across all of them.
    rig.commands->respondToPermission(QStringLiteral("nobody"), QStringLiteral("r1"),
                                      {.allow = true}, nobody.callback());
    QTRY_VERIFY_WITH_TIMEOUT(gone.done() && nobody.done(), WaitMs);
    QVERIFY(gone.result->ok() && nobody.result->ok());
    QCOMPARE(rig.sent(), Lines{});
    // Only the activity mark touched the store; the mode and the queue are as they were.
    const SessionPtr s = rig.session(QStringLiteral("s1"));
    QCOMPARE(PermissionModes::name(s->permissionMode), QStringLiteral("plan"));
    QCOMPARE(s->permissionRequests.size(), 1);
}

// Shows that an answer counts only once it has been written. If it were taken from the queue first
// and lost, the user would have no way to give it again.
void TestSessionCommands::failedAnswerStaysQueuedAndCanBeGivenAgain()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.store.addSession(QStringLiteral("s1"), QStringLiteral("/p"));
    rig.store.pushPermissionRequest(QStringLiteral("s1"),
                                    {QStringLiteral("r1"), QStringLiteral("Edit"), {}});
    rig.store.pushPermissionRequest(QStringLiteral("s1"),
                                    {QStringLiteral("r2"), QStringLiteral("Bash"), {}});
    rig.fake.client().kill();

    Outcome<void> failed;
    rig.commands->respondToPermission(QStringLiteral("s1"), QStringLiteral("r1"), {.allow = true},
                                      failed.callback());
    QTRY_VERIFY_WITH_TIMEOUT(failed.done(), WaitMs);
    QCOMPARE(failed.error(), QStringLiteral("Sidecar not started"));
    // Both requests are there and r1 is still at the head, so the failed attempt has not moved it
    // behind r2 either.
    QCOMPARE(rig.session(QStringLiteral("s1"))->permissionRequests.size(), 2);
    QCOMPARE(rig.session(QStringLiteral("s1"))->permissionRequests.at(0).requestId,
             QStringLiteral("r1"));

    QVERIFY(rig.start()); // a new fake plays the same script
    Outcome<void> again;
    rig.commands->respondToPermission(QStringLiteral("s1"), QStringLiteral("r1"), {.allow = true},
                                      again.callback());
    QTRY_VERIFY_WITH_TIMEOUT(again.done(), WaitMs);
    QVERIFY2(again.result->ok(), qPrintable(again.error()));
    QCOMPARE(rig.session(QStringLiteral("s1"))->permissionRequests.size(), 1);
    // msg-2 went to the failed write, msg-3 to the second handshake.
    QCOMPARE(rig.sent(), Lines{permissionLine("msg-4", "s1", "r1", R"("allow":true)")});
}

// --- Stop, interrupt, mode -----------------------------------------------------------------------

// The sidecar died: what was at work stops with a line saying so, nothing else changes, and each
// session binds to the new sidecar on its next message, resuming Claude's conversation there.
void TestSessionCommands::lostSidecarStopsWorkAndRebindsOnTheNextMessage()
{
    // sidecarLost is called directly and the fake keeps running, so the same process stands in for
    // the new sidecar. Its one reply serves the session:create of the next message.
    Rig rig("read\nreply {\"type\":\"session:created\",\"sessionId\":\"side-9\"}\n");
    QVERIFY(rig.start());
    rig.store.addSession(QStringLiteral("busy"), QStringLiteral("/p"));
    rig.store.addSession(QStringLiteral("calm"), QStringLiteral("/p"));
    // Gives "busy" everything that a loss has to deal with: a conversation to resume, a waiting
    // status, a queued request, a thinking mark and a half-streamed reply. "calm" has none of
    // these.
    rig.store.setClaudeSessionId(QStringLiteral("busy"), QStringLiteral("conv-1"));
    rig.store.setSessionStatus(QStringLiteral("busy"), SessionStatus::WaitingPermission);
    rig.store.pushPermissionRequest(QStringLiteral("busy"), {"r1", "Bash", Json::object()});
    rig.store.setThinking(QStringLiteral("busy"), true);
    rig.store.appendTextDelta(QStringLiteral("busy"), QStringLiteral("st"), QStringLiteral("half"));

    rig.commands->sidecarLost(QStringLiteral("killed by signal 9"));

    const SessionPtr busy = rig.session(QStringLiteral("busy"));
    QCOMPARE(busy->status, SessionStatus::Stopped);
    QVERIFY(busy->permissionRequests.isEmpty() && !busy->thinkingStartedAt);
    // The binding has to go, because the old sidecar session no longer exists; with it in place
    // the next message would be sent to an id that the new process does not know.
    QVERIFY(!busy->sidecarSessionId);
    QCOMPARE(busy->messages.last()->role, MessageRole::System);
    QCOMPARE(busy->messages.last()->content[0].text(),
             QString("Orvan's companion program stopped (killed by signal 9). Your next message "
                     "continues the conversation."));
    QVERIFY(!busy->messages.first()->streaming); // the half reply stays, as shown
    // A session that was not at work gets no note and keeps its status, but loses its binding just
    // the same.
    const SessionPtr calm = rig.session(QStringLiteral("calm"));
    QCOMPARE(calm->status, SessionStatus::Idle);
    QVERIFY(calm->messages.isEmpty() && !calm->sidecarSessionId);

    Outcome<void> sent;
    rig.commands->sendSessionMessage(QStringLiteral("busy"), QStringLiteral("go on"), std::nullopt,
                                     sent.callback());
    QTRY_VERIFY_WITH_TIMEOUT(sent.done(), WaitMs);
    QVERIFY2(sent.result->ok(), qPrintable(sent.error()));
    // The second line uses "side-9", not "busy": from now on the session is translated like a
    // restored one, although it began under its own id.
    QCOMPARE(
        rig.sent(),
        (Lines{
            R"({"type":"session:create","id":"msg-2","cwd":"/p","model":"claude-sonnet-4-5-20250929","permissionMode":"default","claudeSessionId":"conv-1"})",
            R"({"type":"session:send_message","id":"msg-3","sessionId":"side-9","message":"go on"})"}));
    QCOMPARE(rig.commands->toUiSessionId(QStringLiteral("side-9")), QStringLiteral("busy"));
}

void TestSessionCommands::stopAndInterrupt()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.store.addSession(QStringLiteral("s1"), QStringLiteral("/p"));

    Outcome<void> interrupted, stopped;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    rig.commands->interruptSession(QStringLiteral("s1"), interrupted.callback());
    rig.commands->stopSession(QStringLiteral("s1"), stopped.callback());
    // A sum of two counts, so a single early callback is enough to fail it.
    QCOMPARE(interrupted.calls + stopped.calls, 0);
    QTRY_VERIFY_WITH_TIMEOUT(interrupted.done() && stopped.done(), WaitMs);
    QVERIFY(interrupted.result->ok() && stopped.result->ok());

    QCOMPARE(rig.sent(), (Lines{R"({"type":"session:interrupt","id":"msg-2","sessionId":"s1"})",
                                R"({"type":"session:stop","id":"msg-3","sessionId":"s1"})"}));
    const SessionPtr s = rig.session(QStringLiteral("s1"));
    // Both commands have succeeded, yet there is one note: interrupting leaves it, stopping does
    // not.
    QCOMPARE(describe(*s),
             R"(system uuid=- [{"type":"text","text":"Session interrupted by user"}])");
    QVERIFY(s->messages.at(0)->timestamp >= before);
    QCOMPARE(s->status, SessionStatus::Idle); // the sidecar reports the status
}

// Without a sidecar both calls fail, and the note about an interruption must not claim something
// that did not happen. The recorder starts after addSession, so zero calls means that the store
// was not touched at all.
void TestSessionCommands::failedInterruptAddsNoNote()
{
    Rig rig; // never started
    rig.store.addSession(QStringLiteral("s1"), QStringLiteral("/p"));
    Fixtures::Recorder recorder(rig.store);

    Outcome<void> interrupted, stopped;
    rig.commands->interruptSession(QStringLiteral("s1"), interrupted.callback());
    rig.commands->stopSession(QStringLiteral("s1"), stopped.callback());
    QTRY_VERIFY_WITH_TIMEOUT(interrupted.done() && stopped.done(), WaitMs);
    QCOMPARE(interrupted.error(), QStringLiteral("Sidecar not started"));
    QCOMPARE(stopped.error(), QStringLiteral("Sidecar not started"));
    QCOMPARE(recorder.calls, 0);
}

// A restored session without a binding has nothing on the sidecar's side to change or stop. Both
// calls succeed at once as far as the caller can tell, and the mode is changed in the store only.
void TestSessionCommands::unboundRestoredSessionTellsTheSidecarNothing()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.restore(QStringLiteral("old"), QStringLiteral("default"), std::nullopt);

    Outcome<void> moded, stopped;
    rig.commands->changePermissionMode(QStringLiteral("old"),
                                       modeNamed(QStringLiteral("auto-accept")), moded.callback());
    rig.commands->stopSession(QStringLiteral("old"), stopped.callback());
    QTRY_VERIFY_WITH_TIMEOUT(moded.done() && stopped.done(), WaitMs);
    QVERIFY(moded.result->ok() && stopped.result->ok());
    // The mode travels with the first message instead; its old id means nothing to this sidecar.
    QCOMPARE(rig.sent(), Lines{});
    QCOMPARE(PermissionModes::name(rig.session(QStringLiteral("old"))->permissionMode),
             QStringLiteral("auto-accept"));
}

void TestSessionCommands::changePermissionMode_data()
{
    // An empty line belongs to the row without a sidecar, where the lines are not compared at all;
    // an empty error means success.
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("line"); // empty: nothing reaches the sidecar
    QTest::addColumn<QString>("error");

    QTest::newRow("plan")
        << true << "plan"
        << QByteArray(
               R"({"type":"session:set_permission_mode","id":"msg-2","sessionId":"s1","permissionMode":"plan"})")
        << "";
    // The line differs from the mode that was chosen: the sidecar hears "default", while the store
    // must hold "auto-accept".
    QTest::newRow("auto-accept goes as default")
        << true << "auto-accept"
        << QByteArray(
               R"({"type":"session:set_permission_mode","id":"msg-2","sessionId":"s1","permissionMode":"default"})")
        << "";
    QTest::newRow("default")
        << true << "default"
        << QByteArray(
               R"({"type":"session:set_permission_mode","id":"msg-2","sessionId":"s1","permissionMode":"default"})")
        << "";
    // The error is reported, but the choice is not taken back. It is the app that keeps the mode,
    // and the sidecar is merely told about it.
    QTest::newRow("no sidecar: the mode is still the user's")
        << false << "plan" << QByteArray() << "Sidecar not started";
}

void TestSessionCommands::changePermissionMode()
{
    QFETCH(bool, running);
    QFETCH(QString, mode);
    QFETCH(QByteArray, line);
    QFETCH(QString, error);

    Rig rig;
    if (running)
        QVERIFY(rig.start());
    rig.store.addSession(QStringLiteral("s1"), QStringLiteral("/p"));

    Outcome<void> changed;
    rig.commands->changePermissionMode(QStringLiteral("s1"), modeNamed(mode), changed.callback());
    QCOMPARE(changed.calls, 0);
    // The mode is already set when the call returns, before it is known whether the line could be
    // written.
    QCOMPARE(PermissionModes::name(rig.session(QStringLiteral("s1"))->permissionMode), mode);
    QTRY_VERIFY_WITH_TIMEOUT(changed.done(), WaitMs);
    QCOMPARE(changed.error(), error);
    // Asked only with a sidecar running; otherwise sent() could not place its mark and would
    // return its placeholder text.
    if (running)
        QCOMPARE(rig.sent(), Lines{line});
}

// --- Plan text -----------------------------------------------------------------------------------

void TestSessionCommands::extractPlanText_data()
{
    QTest::addColumn<QByteArray>("messages");
    QTest::addColumn<QString>("expected");

    // 200 and 201 characters lie on either side of the limit for a text that may pass as a plan.
    // The different letters show in the result which of the texts was picked.
    const QString long201 = QString(201, QLatin1Char('a'));
    const QString exactly200 = QString(200, QLatin1Char('b'));
    const QString otherLong = QString(300, QLatin1Char('c'));
    const std::string planPath = "/p/.claude/plans/cache.md";
    // Packs the messages into one JSON array and hands it on as text, which a data column can hold
    // without further registration. The test parses it back with messagesFrom.
    auto rows = [](const std::vector<Json>& list) {
        Json out = Json::array();
        for (const Json& m : list)
            out.push_back(m);
        return QByteArray::fromStdString(out.dump());
    };

    QTest::newRow("no messages") << rows({}) << "";
    QTest::newRow("plan file") << rows({message("assistant", {planFileCall(planPath, "# Plan")})})
                               << "# Plan";
    // The search for a plan file covers all messages before any text is considered, so a file
    // written earlier beats even a newer text of 201 characters.
    QTest::newRow("plan file beats a newer long text")
        << rows({message("assistant", {planFileCall(planPath, "# Plan")}),
                 message("assistant", {textBlock(long201)})})
        << "# Plan";
    QTest::newRow("newest plan file wins")
        << rows({message("assistant", {planFileCall(planPath, "old")}),
                 message("assistant", {planFileCall(planPath, "new")})})
        << "new";
    // Blocks are searched from the end too, not only messages, so the later of two writes in one
    // message is the current plan.
    QTest::newRow("last block of a message first")
        << rows({message("assistant",
                         {planFileCall(planPath, "first"), planFileCall(planPath, "second")})})
        << "second";
    QTest::newRow("write outside .claude/plans/ is no plan")
        << rows({message("assistant", {planFileCall("/p/notes/plan.md", "not a plan")})}) << "";
    // "/p/.claude/plan.md" lies in .claude but not in its plans folder, so it does not count, and
    // the older long text is used instead.
    QTest::newRow("write outside .claude/plans/ falls back to long text")
        << rows({message("assistant", {textBlock(long201)}),
                 message("assistant", {planFileCall("/p/.claude/plan.md", "not a plan")})})
        << long201;
    QTest::newRow("Edit of a plan file is no plan")
        << rows({message("assistant",
                         {Json{{"type", "tool_use"},
                               {"toolName", "Edit"},
                               {"toolInput", {{"file_path", planPath}, {"content", "edit"}}}}})})
        << "";
    // The newest write has an array as its content. It is passed over and the search goes on to
    // the older one, rather than ending with an empty plan.
    QTest::newRow("plan file without string content is skipped")
        << rows({message("assistant", {planFileCall(planPath, "real")}),
                 message("assistant", {planFileCall(planPath, Json::array({"x"}))})})
        << "real";
    QTest::newRow("plan file written by a sub-agent counts")
        << rows({message("assistant", {planFileCall(planPath, "# Sub plan")}, "task-1"),
                 message("assistant", {textBlock(otherLong)})})
        << "# Sub plan";
    QTest::newRow("plan file in a user message does not count")
        << rows({message("user", {planFileCall(planPath, "# Plan")})}) << "";
    // The limit is exclusive: 200 characters give nothing, 201 in the next row give the text.
    QTest::newRow("text of exactly 200 characters is too short")
        << rows({message("assistant", {textBlock(exactly200)})}) << "";
    QTest::newRow("text of 201 characters")
        << rows({message("assistant", {textBlock(long201)})}) << long201;
    // Going backwards, "Done." is too short and is skipped, then the 201 a's are taken. The 300
    // c's are longer but older: length only qualifies a text, and age decides.
    QTest::newRow("newest long text wins, short ones are passed over")
        << rows({message("assistant", {textBlock(otherLong)}),
                 message("assistant", {textBlock(long201), textBlock(QStringLiteral("Done."))})})
        << long201;
    QTest::newRow("long text of a sub-agent counts")
        << rows({message("assistant", {textBlock(otherLong)}),
                 message("assistant", {textBlock(long201)}, "task-1")})
        << long201;
    QTest::newRow("long text from the user does not count")
        << rows({message("user", {textBlock(long201)})}) << "";
    // The text is long enough and the message is the assistant's, but the block is a tool result.
    // Only blocks of type text are considered.
    QTest::newRow("long tool output does not count")
        << rows({message("assistant", {Json{{"type", "tool_result"},
                                            {"toolUseId", "t"},
                                            {"text", long201.toStdString()}}})})
        << "";
}

void TestSessionCommands::extractPlanText()
{
    QFETCH(QByteArray, messages);
    QFETCH(QString, expected);
    // The leading :: is needed because this slot has the same name as the function under test and
    // would hide it inside the class.
    QCOMPARE(::extractPlanText(messagesFrom(Json::parse(messages.toStdString()))), expected);
}

// Runs without a graphical interface but with an application object, which the event loop behind
// the waits and the sidecar's process depend on. The moc include must follow because the class
// with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestSessionCommands)
#include "tst_sessioncommands.moc"
