/*
 * Holds one conversation with the Claude CLI, run as a child process that takes and gives one JSON
 * object per line, and turns what it says into events for the app. Output goes from readOutput
 * through readLine to onStreamEvent or handleLine, and on to sendEvent; commands and answers go
 * out through writeLine. The process may come and go (parking, a crash, a fresh start for a plan)
 * while m_cliSessionId keeps the conversation, so the next message can resume it. m_turnsPending,
 * m_unanswered and m_permissions together tell whether a turn is open, and have to be kept in step
 * whenever a process or turn ends.
 */
#include "sidecar/sessions/ClaudeSession.h"

#include "common/ClaudeLocator.h"
#include "common/JsonRead.h"
#include "common/wire/Session.h"
#include "sidecar/ChildProcess.h"
#include "sidecar/SidecarServer.h"
#include "sidecar/sessions/SessionEvents.h"
#include "sidecar/sessions/SessionMapping.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <cstdio>

namespace {

namespace f = wire::field;
namespace ws = wire::session;

// The CLI's permission modes (its own protocol, not the app's wire; the values happen to agree).
namespace cli {
constexpr char modeDefault[] = "default";
constexpr char modePlan[] = "plan";
} // namespace cli

// A missing key or a value of another type gives a shared empty object, so callers can chain
// lookups without checks. The result refers into `object`, which must outlive it.
const Json& objectField(const Json& object, const char* key)
{
    static const Json empty = Json::object();
    if (!object.is_object())
        return empty;
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : empty;
}

// No braces, because the same form is handed to the CLI as --session-id as well as used for ids in
// events.
std::string newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// The same four names stand in the hook matcher in startProcess. A tool added here alone would be
// approved automatically, but the user's words on it would not reach Claude.
bool isEditTool(const std::string& tool)
{
    return tool == "Edit" || tool == "Write" || tool == "MultiEdit" || tool == "NotebookEdit";
}

// Registered with the `initialize` request and compared again in onHookCallback; both must use the
// same text.
constexpr const char* FeedbackHookId = "orvan-edit-feedback";
// Bytes of standard error kept for the message shown when the process dies in the middle of a
// turn.
constexpr qsizetype StderrTailLimit = 4096;

} // namespace

// Starts no process: the first sendMessage does. The model and mode are read from m_options
// because the `options` parameter has been moved from by then.
ClaudeSession::ClaudeSession(std::string id, Options options, SidecarServer& server,
                             QObject* parent)
    : QObject(parent)
    , m_id(std::move(id))
    , m_options(std::move(options))
    , m_server(server)
    , m_model(m_options.model)
    , m_mode(m_options.permissionMode.empty() ? cli::modeDefault : m_options.permissionMode)
{
    if (!m_options.claudeSessionId.empty()) {
        // A session restored by the app: its first process resumes the conversation, and it
        // has its title already.
        m_cliSessionId = m_options.claudeSessionId;
        // Counts as announced, so the `init` line of the resumed process sends the app an id just
        // when it differs from the one the app gave us.
        m_announcedCliSessionId = m_cliSessionId;
        m_titleSent = true;
    }
    m_parkTimer.setSingleShot(true);
    connect(&m_parkTimer, &QTimer::timeout, this, &ClaudeSession::park);
    m_interruptTimer.setSingleShot(true);
    connect(&m_interruptTimer, &QTimer::timeout, this, &ClaudeSession::interruptIgnored);
}

ClaudeSession::~ClaudeSession()
{
    // Hands a live process over instead of letting it be destroyed as a child of this object,
    // which would kill it at once rather than let it finish by itself.
    if (m_process)
        retireProcess(false);
}

qint64 ClaudeSession::processId() const
{
    // 0 while no process runs, for example before the first message or after parking.
    return m_process ? m_process->processId() : 0;
}

// --- the app's commands ---------------------------------------------------------------------

void ClaudeSession::sendMessage(const std::string& text, const std::string& model)
{
    if (m_stopped) {
        emitError("This session has been stopped.");
        return;
    }
    // The countdown starts again in onResult, once the last queued turn has ended.
    m_parkTimer.stop();
    if (!model.empty() && model != m_model) {
        // Kept even without a process, since startProcess passes it as --model. A running CLI gets
        // set_model first, ahead of the message that is meant for the new model.
        m_model = model;
        if (m_process)
            sendControl(Json{{"subtype", "set_model"}, {"model", model}});
    }
    // startProcess has already reported the failure and set the status, and no turn has been
    // counted yet, so there is nothing to undo.
    if (!m_process && !startProcess())
        return;
    if (m_firstPrompt.empty())
        m_firstPrompt = text;
    writeUserMessage(text);
    // Kept until its result arrives, so that resumeFailed can send it again. Messages may be sent
    // while a turn runs: two in a row make m_turnsPending 2, and the session turns idle after the
    // second result.
    m_unanswered.push_back(text);
    ++m_turnsPending;
    setStatus(ws::statusRunning);
}

void ClaudeSession::respondToPermission(const Json& response)
{
    const std::string requestId = JsonRead::string(response, f::requestId);
    const auto pending = m_permissions.find(requestId);
    if (pending == m_permissions.end()) {
        // Withdrawn by the CLI (an interrupt) or answered already: nothing waits for it.
        std::fprintf(stderr, "[sessions] no permission request %s waits in session %s\n",
                     requestId.c_str(), m_id.c_str());
        return;
    }
    // A copy, because the erase below destroys the entry while its input and ids are still needed.
    // Erasing before answering also makes a second reply to the same request end in the branch
    // above.
    const PendingPermission request = pending->second;
    m_permissions.erase(pending);

    // A missing flag or one that is not a boolean counts as false, so a malformed response is a
    // denial and not an approval.
    const auto flag = [&](const char* key) {
        const auto it = response.find(key);
        return it != response.end() && it->is_boolean() && it->get<bool>();
    };
    const std::string feedback = JsonRead::string(response, f::feedback);
    if (flag(f::allow)) {
        // Starts from what the CLI asked for; answers or an edited plan replace single fields, and
        // the whole goes back as updatedInput.
        Json input = request.input;
        const auto answers = response.find(f::answers);
        if (request.toolName == "AskUserQuestion" && answers != response.end() &&
            answers->is_object())
            input["answers"] = *answers;
        const std::string planContent = JsonRead::string(response, f::planContent);
        if (request.toolName == "ExitPlanMode" && !planContent.empty())
            input["plan"] = planContent;
        // Holds for requests that arrive later, in onToolPermission. Requests already waiting in
        // m_permissions still need their own answer.
        if (flag(f::autoApproveEdits))
            m_autoApproveEdits = true;
        // Waits under the tool's id until the PostToolUse hook for that edit fires and
        // onHookCallback passes it on.
        if (!feedback.empty() && !request.toolUseId.empty())
            m_feedback[request.toolUseId] = feedback;
        // Nothing is started here. The denial with `interrupt` ends the planning turn, and
        // onResult then finds m_freshPlan and opens the new conversation.
        if (request.toolName == "ExitPlanMode" && flag(f::clearContext)) {
            // The approved plan starts a new conversation; this turn ends quietly first.
            m_freshPlan = JsonRead::string(input, "plan");
            if (m_freshPlan.empty())
                m_freshPlan = JsonRead::string(request.input, "plan");
            // Lets onUser recognise the tool result that our denial produces, and reword it for
            // the app.
            m_freshPlanToolUseId = request.toolUseId;
            answerControl(requestId,
                          Json{{"behavior", "deny"},
                               {"message", "The user approved the plan and will carry it out in "
                                           "a new conversation."},
                               {"interrupt", true}});
        } else {
            answerControl(requestId, Json{{"behavior", "allow"}, {"updatedInput", input}});
        }
    } else {
        // A plain deny (no interrupt) lets Claude read the user's reason and go on.
        std::string message = JsonRead::string(response, f::denyMessage);
        // With no deny message and the feedback "use tabs", Claude reads "Denied by user", an
        // empty line and "User feedback: use tabs".
        if (message.empty())
            message = "Denied by user";
        // The app may send the user's words as both; Claude should read them once.
        if (!feedback.empty() && feedback != message)
            message += "\n\nUser feedback: " + feedback;
        answerControl(requestId, Json{{"behavior", "deny"}, {"message", message}});
    }
    // Several requests can wait at once; the session goes back to running after the last of them
    // is answered.
    if (m_permissions.empty() && m_turnsPending > 0)
        setStatus(ws::statusRunning);
}

void ClaudeSession::interrupt()
{
    // An approved plan still waiting for the turn to end is dropped. Otherwise the result of the
    // interrupted turn would make onResult carry it out.
    m_freshPlan.clear();
    m_freshPlanToolUseId.clear();
    if (m_process && (m_turnsPending > 0 || !m_permissions.empty())) {
        // The turn's `result` follows and reports the session idle; if it does not, the process
        // is ended. A second interrupt does not put that off.
        sendControl(Json{{"subtype", "interrupt"}});
        if (!m_interruptTimer.isActive())
            m_interruptTimer.start(m_options.interruptGraceMs);
        return;
    }
    // Nothing to interrupt, but the status is sent all the same. A leftover "running" or an unset
    // status becomes idle; others, such as stopped or errored, stay as they are.
    setStatus(m_status.empty() || m_status == ws::statusRunning ? ws::statusIdle : m_status);
}

void ClaudeSession::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_parkTimer.stop();
    // Read before endTurnState empties m_permissions. It decides whether the CLI is told to
    // interrupt its work before its input is closed.
    const bool busy = m_turnsPending > 0 || !m_permissions.empty();
    if (m_process)
        retireProcess(busy);
    endTurnState();
    m_turnsPending = 0;
    m_unanswered.clear();
    setStatus(ws::statusStopped);
    Q_EMIT ended();
}

void ClaudeSession::shutDown(int terminateAfterMs, int killAfterMs)
{
    // Unlike stop(), this sends no status and does not emit ended(). The caller sets both time
    // limits, and a second call finds no process and does nothing.
    m_stopped = true;
    m_parkTimer.stop();
    if (m_process)
        retireProcess(m_turnsPending > 0 || !m_permissions.empty(), terminateAfterMs, killAfterMs);
}

void ClaudeSession::setPermissionMode(const std::string& mode)
{
    // The app's own auto-accept mode reaches us as "default"; take it so if it slips through.
    std::string cliMode;
    if (mode == ws::modeDefault || mode == ws::modeAutoAccept)
        cliMode = cli::modeDefault;
    else if (mode == ws::modePlan)
        cliMode = cli::modePlan;
    if (cliMode.empty()) {
        emitError("Unknown permission mode \"" + mode + "\".");
    } else {
        // Kept for the next startProcess as well, so a mode chosen while no process runs is not
        // lost.
        m_mode = cliMode;
        // A mode the user picks replaces an earlier "approve all edits".
        m_autoApproveEdits = false;
        if (m_process)
            sendControl(Json{{"subtype", "set_permission_mode"}, {"mode", cliMode}});
    }
    // Sent after an unknown mode too: the status is repeated unchanged, and an unset one becomes
    // idle.
    setStatus(m_status.empty() ? ws::statusIdle : m_status);
}

// --- the process ----------------------------------------------------------------------------

bool ClaudeSession::startProcess()
{
    const Result<QString> program = ClaudeLocator::find();
    if (!program) {
        failTurn(program.error().toStdString());
        return false;
    }
    // Checked before the start so that the user is told about the folder, not just that the
    // program could not be started.
    if (!QFileInfo(m_options.cwd).isDir()) {
        failTurn("The session's folder " + m_options.cwd.toStdString() + " does not exist.");
        return false;
    }
    // Stream-json in both directions keeps one process open for many turns. The stdio permission
    // tool makes the CLI ask through can_use_tool requests, which onToolPermission handles, and
    // partial messages bring the stream events behind live text.
    QStringList arguments = {
        QStringLiteral("--output-format"),
        QStringLiteral("stream-json"),
        QStringLiteral("--verbose"),
        QStringLiteral("--input-format"),
        QStringLiteral("stream-json"),
        QStringLiteral("--permission-prompt-tool"),
        QStringLiteral("stdio"),
        QStringLiteral("--include-partial-messages"),
        QStringLiteral("--permission-mode"),
        QString::fromStdString(m_mode),
    };
    if (!m_model.empty())
        arguments << QStringLiteral("--model") << QString::fromStdString(m_model);
    // Stays true until the CLI's `init` line. In that window onResult takes an error result with
    // zero turns as a failed resume.
    m_resuming = !m_cliSessionId.empty();
    if (m_resuming) {
        arguments << QStringLiteral("--resume") << QString::fromStdString(m_cliSessionId);
    } else {
        // Our own id names the first conversation, so that it can be resumed after parking.
        m_cliSessionId = m_ownIdUsed ? newUuid() : m_id;
        // From now on a cleared m_cliSessionId, after an approved plan or a failed resume, gets a
        // new uuid, because m_id already names an earlier conversation.
        m_ownIdUsed = true;
        arguments << QStringLiteral("--session-id") << QString::fromStdString(m_cliSessionId);
    }

    m_process = new QProcess(this);
    m_process->setProgram(program.value());
    m_process->setArguments(arguments);
    m_process->setWorkingDirectory(m_options.cwd);
    ChildProcess::prepare(*m_process);
    // A new stream: what the last process left unfinished is not this one's.
    m_output.clear();
    m_stderrTail.clear();
    // Holds the running total of this process alone; m_costBase carries the sum of the processes
    // before it.
    m_processCost = 0;
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ClaudeSession::readOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray chunk = m_process->readAllStandardError();
        std::fprintf(stderr, "[claude %s] %s", m_id.c_str(), chunk.constData());
        // After 5000 bytes, the first 904 are gone and the last 4096 remain for onProcessFinished
        // to show.
        m_stderrTail = (m_stderrTail + chunk).right(StderrTailLimit);
    });
    connect(m_process, &QProcess::finished, this, &ClaudeSession::onProcessFinished);
    connect(m_process, &QProcess::errorOccurred, this, &ClaudeSession::onProcessError);
    // Does not wait for the CLI. QProcess holds what is written in the meantime, so `initialize`
    // and then the first message can follow right away, in that order.
    m_process->start();

    // No system prompt: the session gets Claude Code's own. The hook hands the user's words on an
    // approved edit to Claude right after the edit.
    sendControl(Json{{"subtype", "initialize"},
                     {"promptSuggestions", true},
                     {"hooks",
                      {{"PostToolUse",
                        Json::array({Json{{"matcher", "Edit|Write|MultiEdit|NotebookEdit"},
                                          {"hookCallbackIds", Json::array({FeedbackHookId})}}})}}}},
                [this](const Json& response, bool ok) {
                    if (!ok)
                        std::fprintf(stderr, "[sessions] initialize failed in session %s: %s\n",
                                     m_id.c_str(), response.dump().c_str());
                });
    // Means that the start was requested. A program that turns out not to run is reported later by
    // onProcessError, which fails the turn.
    return true;
}

void ClaudeSession::retireProcess(bool interruptFirst)
{
    // With a grace of 2000 ms the CLI is asked to terminate after 2000 ms and killed after 5000
    // ms, unless its closed input has ended it sooner.
    retireProcess(interruptFirst, m_options.exitGraceMs, m_options.exitGraceMs + 3000);
}

void ClaudeSession::retireProcess(bool interruptFirst, int terminateAfterMs, int killAfterMs)
{
    QProcess* process = m_process;
    // Cleared first, so a new process can start while the old one is still ending, and so
    // readOutput drops the rest of the old one's lines. Permissions and turn counts are not
    // touched here; callers settle those.
    m_process = nullptr;
    m_interruptTimer.stop();
    // Without this, the old process's late output and its end would still reach slots that now act
    // on a different process or on none.
    disconnect(process, nullptr, this, nullptr);
    // Written directly, since writeLine drops everything once m_process is null. It has to come
    // before the write channel is closed below.
    if (interruptFirst && process->state() != QProcess::NotRunning)
        process->write(JsonLines::encode(Json{{"type", "control_request"},
                                              {"request_id", "orvan-stop"},
                                              {"request", {{"subtype", "interrupt"}}}}));
    // The new parent must outlive this session: a QProcess destroyed with it would kill the CLI
    // before the grace time is over.
    QObject* keeper =
        m_options.processKeeper ? m_options.processKeeper : QCoreApplication::instance();
    if (!keeper) {
        delete process; // kills it
    } else if (process->state() == QProcess::NotRunning) {
        // It has ended already, so no `finished` signal will come to delete it; that has to be
        // asked for here.
        process->setParent(keeper);
        process->deleteLater();
    } else {
        process->setParent(keeper);
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        // The end of input is the CLI's cue to finish; QProcess still delivers what was written
        // before it closes the channel. The two timers below have the process as context, so they
        // lapse when it is deleted after an earlier exit.
        process->closeWriteChannel();
        QTimer::singleShot(terminateAfterMs, process, [process] { process->terminate(); });
        QTimer::singleShot(killAfterMs, process, [process] { process->kill(); });
    }
    m_controlCallbacks.clear();
    m_streaming.clear();
    // If earlier processes cost 0.10 and this one 0.40, the base becomes 0.50. Resetting the
    // process part keeps it from being counted twice.
    m_costBase += m_processCost;
    m_processCost = 0;
}

void ClaudeSession::park()
{
    // The session may have become busy since the timer started. Parking keeps m_cliSessionId, so
    // the next message resumes the conversation, and no status is sent.
    if (!m_process || m_turnsPending > 0 || !m_permissions.empty())
        return;
    retireProcess(false);
}

void ClaudeSession::scheduleParking()
{
    // A negative value turns parking off; 0 parks as soon as the event loop gets to the timer.
    if (m_options.parkAfterMs >= 0)
        m_parkTimer.start(m_options.parkAfterMs);
}

void ClaudeSession::writeLine(const Json& line)
{
    // Without a process the line is dropped silently, so callers that need it delivered must have
    // started one. The dump below stays on one line, as JSON escapes line breaks, and replaces
    // invalid UTF-8, where the default would throw.
    if (!m_process)
        return;
    // Encoded once: the same text goes to the CLI and, as it stands, into the debug copy.
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    text.push_back('\n');
    m_process->write(text.data(), static_cast<qint64>(text.size()));
    emitDebug(ws::directionSend, QDateTime::currentMSecsSinceEpoch(),
              std::string_view(text.data(), text.size() - 1));
}

void ClaudeSession::writeUserMessage(const std::string& text)
{
    // Does no bookkeeping: each caller then adds the text to m_unanswered and raises
    // m_turnsPending, which the matching result takes back.
    writeLine(Json{
        {"type", "user"},
        {"session_id", ""},
        {"parent_tool_use_id", nullptr},
        {"message",
         {{"role", "user"}, {"content", Json::array({Json{{"type", "text"}, {"text", text}}})}}}});
}

void ClaudeSession::sendControl(Json request, ControlCallback callback)
{
    // Gives "orvan-1", "orvan-2" and so on. The counter runs on across processes, so an id is not
    // used again within a session. A callback may also never run: it is discarded when its process
    // goes.
    const std::string requestId = "orvan-" + std::to_string(++m_controlCounter);
    if (callback)
        m_controlCallbacks[requestId] = std::move(callback);
    writeLine(Json{
        {"type", "control_request"}, {"request_id", requestId}, {"request", std::move(request)}});
}

void ClaudeSession::answerControl(const std::string& requestId, Json response)
{
    // "success" says that the request was handled, not that it was allowed; a denial travels
    // inside `response` in the same way.
    writeLine(Json{
        {"type", "control_response"},
        {"response",
         {{"subtype", "success"}, {"request_id", requestId}, {"response", std::move(response)}}}});
}

void ClaudeSession::answerControlError(const std::string& requestId, const std::string& error)
{
    writeLine(
        Json{{"type", "control_response"},
             {"response", {{"subtype", "error"}, {"request_id", requestId}, {"error", error}}}});
}

void ClaudeSession::readOutput()
{
    QProcess* source = m_process;
    if (!source)
        return;
    // Everything these lines give the app goes out in one write.
    const SidecarServer::Batch batch(m_server);
    const QByteArray chunk = source->readAllStandardOutput();
    m_output.feed(chunk, [this, source](QByteArrayView line) {
        // A line may end this process (a fresh start for an approved plan, which also empties the
        // reader); the rest was its.
        if (m_process != source)
            return;
        readLine(line);
    });
}

void ClaudeSession::readLine(QByteArrayView line)
{
    const QByteArrayView trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    // Points into the bytes of this line and is not null-terminated, hence the length given with
    // each print. It must not be kept beyond this call.
    const std::string_view raw(trimmed.data(), static_cast<size_t>(trimmed.size()));
    // Streamed pieces, nearly every line of a reply, are read without building a document.
    const SessionMapping::LineKind kind = SessionMapping::scanStreamEvent(raw, m_scanned);
    if (kind == SessionMapping::LineKind::NotAnObject) {
        std::fprintf(stderr, "[sessions] claude wrote a line that is not JSON: %.*s\n",
                     static_cast<int>(std::min<qsizetype>(trimmed.size(), 200)), trimmed.data());
        return;
    }
    const qint64 receivedAt = QDateTime::currentMSecsSinceEpoch();
    if (kind == SessionMapping::LineKind::StreamEvent) {
        onStreamEvent(m_scanned);
    } else if (const auto parsed = JsonLines::parseObject(raw)) {
        handleLine(*parsed);
    } else {
        return;
    }
    // The raw copy follows the line's own events; its time is the line's arrival.
    emitDebug(ws::directionReceive, receivedAt, raw);
}

void ClaudeSession::onProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    // The pipe may still hold the turn's `result`. Read first, it can end the turn properly, so
    // that `busy` below does not report a finished turn as a crash.
    readOutput();
    QProcess* process = qobject_cast<QProcess*>(sender());
    // Reading those last lines may have retired this process and started another, for an approved
    // plan or a failed resume. The end of the old one must not touch the new one.
    if (!process || process != m_process)
        return;
    m_process = nullptr;
    m_interruptTimer.stop();
    process->deleteLater();
    m_controlCallbacks.clear();
    m_streaming.clear();
    m_costBase += m_processCost;
    m_processCost = 0;
    const bool busy = m_turnsPending > 0 || !m_permissions.empty();
    if (!busy) {
        // Gone while idle: the next message resumes the conversation in a new process.
        std::fprintf(stderr, "[sessions] claude of session %s ended while idle (exit %d)\n",
                     m_id.c_str(), exitCode);
        return;
    }
    std::string text =
        status == QProcess::CrashExit
            ? "Claude Code stopped unexpectedly: the process was killed."
            : "Claude Code stopped unexpectedly (exit status " + std::to_string(exitCode) + ").";
    const QByteArray tail = m_stderrTail.trimmed();
    if (!tail.isEmpty())
        text += "\n" + tail.toStdString();
    failTurn(text);
}

void ClaudeSession::onProcessError(QProcess::ProcessError error)
{
    // After a crash or another error in a running process, `finished` follows and
    // onProcessFinished deals with it. A failed start brings no such signal, so it is settled
    // here.
    if (error != QProcess::FailedToStart || !m_process)
        return;
    const std::string text =
        "Claude Code could not be started: " + m_process->errorString().toStdString();
    QProcess* process = m_process;
    m_process = nullptr;
    m_interruptTimer.stop();
    disconnect(process, nullptr, this, nullptr);
    process->deleteLater();
    m_controlCallbacks.clear();
    failTurn(text);
}

// --- what the CLI says ----------------------------------------------------------------------

void ClaudeSession::handleLine(const Json& line)
{
    const std::string type = JsonRead::string(line, "type");
    if (type == "stream_event") {
        // Reached when the quick scan in readLine did not claim the line; both routes end in the
        // same handler.
        onStreamEvent(SessionMapping::streamEvent(line));
    } else if (type == "assistant") {
        onAssistant(line);
    } else if (type == "user") {
        onUser(line);
    } else if (type == "control_request") {
        onControlRequest(line);
    } else if (type == "control_response") {
        const Json& response = objectField(line, "response");
        const auto callback = m_controlCallbacks.find(JsonRead::string(response, "request_id"));
        if (callback == m_controlCallbacks.end())
            return;
        // Taken out of the map before the call, so the callback may send further control requests,
        // which change the map.
        const ControlCallback call = std::move(callback->second);
        m_controlCallbacks.erase(callback);
        const bool ok = JsonRead::string(response, "subtype") == "success";
        // On success the callback gets the inner answer; on failure it gets the whole response,
        // which carries the error text.
        call(ok ? objectField(response, "response") : response, ok);
    } else if (type == "control_cancel_request") {
        // The CLI withdrew a question (an interrupt): no answer is awaited any more.
        if (m_permissions.erase(JsonRead::string(line, "request_id")) > 0 &&
            m_permissions.empty() && m_turnsPending > 0)
            setStatus(ws::statusRunning);
    } else if (type == "result") {
        onResult(line);
    } else if (type == "prompt_suggestion") {
        const std::string suggestion = JsonRead::string(line, "suggestion");
        if (!suggestion.empty())
            sendEvent(SessionEvents::suggestion(m_id, suggestion));
    } else if (type == "system") {
        const std::string subtype = JsonRead::string(line, "subtype");
        if (subtype == "api_retry")
            sendEvent(SessionEvents::retry(m_id, line));
        if (subtype == "init") {
            // The conversation is open, so an error result from now on is an ordinary one and no
            // longer a failed resume.
            m_resuming = false;
            const std::string sessionId = JsonRead::string(line, "session_id");
            if (!sessionId.empty())
                m_cliSessionId = sessionId;
            // The app keeps the conversation with the session, to resume it after a restart.
            if (!sessionId.empty() && sessionId != m_announcedCliSessionId) {
                m_announcedCliSessionId = sessionId;
                sendEvent(SessionEvents::claudeSession(m_id, sessionId));
            }
        }
        // The CLI can report a change of mode itself. Following it makes a later process start in
        // the same mode; values other than these two are ignored.
        const std::string mode = JsonRead::string(line, "permissionMode");
        if (mode == cli::modeDefault || mode == cli::modePlan)
            m_mode = mode;
    }
}

void ClaudeSession::onControlRequest(const Json& line)
{
    // Answered at once, whatever we are waiting for ourselves.
    const std::string requestId = JsonRead::string(line, "request_id");
    const Json& request = objectField(line, "request");
    const std::string subtype = JsonRead::string(request, "subtype");
    if (subtype == "can_use_tool")
        onToolPermission(requestId, request);
    else if (subtype == "hook_callback")
        onHookCallback(requestId, request);
    else
        answerControlError(requestId, "Not supported by this host: " + subtype);
}

void ClaudeSession::onToolPermission(const std::string& requestId, const Json& request)
{
    const std::string tool = JsonRead::string(request, "tool_name");
    const Json& input = objectField(request, "input");
    // Answered without an event or a change of status, so the app is not asked about it.
    if (m_autoApproveEdits && isEditTool(tool)) {
        answerControl(requestId, Json{{"behavior", "allow"}, {"updatedInput", input}});
        return;
    }
    // Keeps the CLI's own tool name, which respondToPermission compares against, while the app is
    // sent the mapped one. Stored before the event goes out, so the reply finds its entry.
    m_permissions[requestId] =
        PendingPermission{tool, input, JsonRead::string(request, "tool_use_id")};
    if (tool == "ExitPlanMode") {
        const std::string summary = SessionMapping::planSummary(JsonRead::string(input, "plan"));
        if (!summary.empty())
            sendEvent(SessionEvents::planSummary(m_id, summary));
    }
    sendEvent(SessionEvents::permissionRequest(m_id, requestId, SessionMapping::appToolName(tool),
                                               input));
    setStatus(ws::statusWaitingPermission);
}

void ClaudeSession::onHookCallback(const std::string& requestId, const Json& request)
{
    std::string toolUseId = JsonRead::string(request, "tool_use_id");
    // The id may stand beside the input or inside it; both places are tried before the feedback is
    // looked up.
    if (toolUseId.empty())
        toolUseId = JsonRead::string(objectField(request, "input"), "tool_use_id");
    const auto feedback = m_feedback.find(toolUseId);
    if (JsonRead::string(request, "callback_id") != FeedbackHookId ||
        feedback == m_feedback.end()) {
        // The hook fires for every matching edit, with or without words from the user. An empty
        // answer adds nothing, but it has to be sent because the CLI waits for one.
        answerControl(requestId, Json::object());
        return;
    }
    const std::string text = "The user approved this change and said: " + feedback->second;
    // Used once. The text is put together before this because the erase destroys the stored
    // string.
    m_feedback.erase(feedback);
    answerControl(requestId,
                  Json{{"hookSpecificOutput",
                        {{"hookEventName", "PostToolUse"}, {"additionalContext", text}}}});
}

void ClaudeSession::onStreamEvent(const SessionMapping::StreamEvent& event)
{
    const std::string& parent = event.parent;
    // Comes before the early returns below, so usage is tracked from all events, including those
    // that show nothing in the app.
    SessionMapping::trackCallUsage(event, m_latestCall);
    if (event.eventType == "content_block_delta") {
        if (event.deltaType != "text_delta")
            return;
        // Streams are kept apart by parent, so text from a sub-agent does not land in the main
        // reply. A piece whose block start was not seen has no message to join and is dropped.
        const auto streaming = m_streaming.find(parent);
        if (streaming == m_streaming.end())
            return;
        sendEvent(SessionEvents::textDelta(m_id, streaming->second, event.deltaText, parent));
    } else if (event.eventType == "content_block_start") {
        if (event.blockType == "text") {
            // Each text block gets an id that its pieces carry. onAssistant later sends the same
            // id with the full message, so the app can match the two.
            m_streaming[parent] = newUuid();
        } else if (event.blockType == "thinking" || event.blockType == "redacted_thinking") {
            m_thinkingParent = parent;
            m_thinkingIndex = event.index.value_or(-1);
            setThinking(true);
        }
    } else if (event.eventType == "content_block_stop") {
        // Both parent and index must match. If thinking started at index 0, the end of block 1, or
        // of block 0 in another agent, leaves it on.
        if (m_thinking && parent == m_thinkingParent && event.index &&
            *event.index == m_thinkingIndex)
            setThinking(false);
    }
}

void ClaudeSession::onAssistant(const Json& line)
{
    const std::string parent = JsonRead::string(line, "parent_tool_use_id");
    const Json& message = objectField(line, "message");
    const auto content = message.find("content");
    const auto error = line.find("error");
    if (error != line.end() && !error->is_null()) {
        // The CLI's own stand-in for a failed API call: an error, not a reply.
        std::string text;
        if (content != message.end())
            for (const Json& block : SessionMapping::contentBlocks(*content))
                if (block[f::type] == ws::blockText)
                    text += (text.empty() ? "" : "\n") + block[f::text].get<std::string>();
        // The turn's `result` usually repeats the failure; this keeps onResult from showing it a
        // second time.
        m_errorReported = true;
        m_streaming.erase(parent);
        emitError(text.empty() ? "The API request failed (" + error->dump() + ")." : text);
        return;
    }
    if (content == message.end())
        return;
    Json blocks = SessionMapping::contentBlocks(*content);
    if (blocks.empty())
        return;
    // A message without text, such as a tool call, must not take the streaming id, which belongs
    // to text still to come.
    const bool hasText = std::any_of(blocks.begin(), blocks.end(),
                                     [](const Json& b) { return b[f::type] == ws::blockText; });
    std::string streamingUuid;
    const auto streaming = m_streaming.find(parent);
    if (hasText && streaming != m_streaming.end()) {
        streamingUuid = streaming->second;
        m_streaming.erase(streaming);
    }
    sendEvent(SessionEvents::message(m_id, ws::roleAssistant, std::move(blocks),
                                     JsonRead::string(line, "uuid"), parent, streamingUuid));
}

void ClaudeSession::onUser(const Json& line)
{
    const auto replay = line.find("isReplay");
    if (replay != line.end() && replay->is_boolean() && replay->get<bool>())
        return;
    const std::string parent = JsonRead::string(line, "parent_tool_use_id");
    const Json& message = objectField(line, "message");
    const auto content = message.find("content");
    if (content == message.end())
        return;
    // Typed text and the CLI's interruption markers are the app's own; a sub-agent's prompt is not.
    Json blocks = SessionMapping::contentBlocks(*content, !parent.empty());
    if (blocks.empty())
        return;
    // Limited to the main conversation, where the refused plan request was made. The block is also
    // marked as no error below, or the app would show an approved plan as a failure.
    if (!m_freshPlanToolUseId.empty() && parent.empty()) {
        // The refusal that ends the planning turn is ours, not the user's: the plan was approved.
        for (Json& block : blocks) {
            if (block[f::type] == ws::blockToolResult &&
                block[f::toolUseId] == m_freshPlanToolUseId) {
                block[f::text] = "The user approved the plan. The context was cleared and the "
                                 "plan is carried out in a new conversation.";
                block[f::isError] = false;
            }
        }
    }
    sendEvent(SessionEvents::message(m_id, ws::roleUser, std::move(blocks),
                                     JsonRead::string(line, "uuid"), parent));
}

void ClaudeSession::onResult(const Json& line)
{
    const auto turns = line.find("num_turns");
    // Tested before any count changes, because resumeFailed needs m_unanswered complete to send
    // those messages again.
    if (m_resuming && m_process && line.value("is_error", false) && turns != line.end() &&
        turns->is_number() && turns->get<int>() == 0) {
        resumeFailed(line);
        return;
    }
    // The interrupted turn ended (a queued one may follow).
    m_interruptTimer.stop();
    // Results come in the order of the messages, so the oldest one is answered. The checks for
    // empty and zero cover a result that no message of ours is waiting for.
    if (!m_unanswered.empty())
        m_unanswered.pop_front();
    if (m_turnsPending > 0)
        --m_turnsPending;
    const auto cost = line.find("total_cost_usd");
    // Replaced and not added, since the CLI reports its total so far: 0.10 and then 0.25 make
    // 0.25, not 0.35.
    if (cost != line.end() && cost->is_number())
        m_processCost = cost->get<double>();
    const std::string error = SessionMapping::resultError(line);
    if (!error.empty() && !m_errorReported)
        emitError(error);
    // Covers one turn; an error in a queued turn after this must be reported again.
    m_errorReported = false;
    // With more messages queued the session stays running. The plan's fresh start, the idle
    // status, the title and parking wait for the last result.
    if (m_turnsPending > 0)
        return;

    if (!m_freshPlan.empty() && m_process) {
        const std::string plan = std::move(m_freshPlan);
        // A moved-from string need not be empty, and anything left in it would start the plan
        // again at the next result.
        m_freshPlan.clear();
        m_freshPlanToolUseId.clear();
        endTurnState();
        retireProcess(false);
        // Makes startProcess open a new conversation instead of resuming the planning one.
        m_cliSessionId.clear();
        // Otherwise the new process would start in plan mode and plan again instead of doing the
        // work.
        m_mode = cli::modeDefault;
        if (startProcess()) {
            emitSystemMessage(
                "Context cleared. Carrying out the approved plan in a new conversation.");
            const std::string text = "Implement the following plan:\n\n" + plan;
            writeUserMessage(text);
            m_unanswered.push_back(text);
            // Counted like a message from the user, so its own result later brings the idle
            // status, the usage and, if still due, the title.
            ++m_turnsPending;
        }
        return;
    }

    endTurnState();
    // The cost covers the whole session: 0.50 from earlier processes and 0.25 from this one are
    // reported as 0.75.
    setStatus(ws::statusIdle,
              SessionMapping::usageResult(line, m_model, m_costBase + m_processCost, m_latestCall));
    if (!m_titleSent) {
        m_titleSent = true;
        const std::string title = SessionMapping::titleFromPrompt(m_firstPrompt);
        if (!title.empty())
            sendEvent(SessionEvents::title(m_id, title));
    }
    scheduleParking();
}

// The CLI could not find the conversation to resume (its transcript is gone): the waiting
// messages start a new one, and the user is told that the earlier context is lost.
void ClaudeSession::resumeFailed(const Json& line)
{
    std::fprintf(stderr, "[sessions] resuming %s failed: %s\n", m_cliSessionId.c_str(),
                 line.dump().c_str());
    retireProcess(false);
    m_cliSessionId.clear();
    // Taken out first, as the loop below fills m_unanswered again and could not walk the same
    // queue. If the new start fails, failTurn has already reported it and these texts are dropped.
    const std::deque<std::string> texts = std::move(m_unanswered);
    m_unanswered.clear();
    m_turnsPending = 0;
    emitError("The earlier conversation could not be resumed, so Claude starts a new one without "
              "its context.");
    if (!startProcess())
        return;
    for (const std::string& text : texts) {
        writeUserMessage(text);
        m_unanswered.push_back(text);
        ++m_turnsPending;
    }
}

// The CLI did not end the turn it was asked to stop. Its process goes, and with it the turn; the
// conversation stays, and the next message resumes it in a new process.
void ClaudeSession::interruptIgnored()
{
    if (!m_process)
        return;
    std::fprintf(stderr, "[sessions] claude of session %s did not answer an interrupt; ending it\n",
                 m_id.c_str());
    // It has ignored one request already, so it gets little time to go on its own.
    retireProcess(false, 500, 1500);
    // m_cliSessionId is left as it is, which is what lets the next message resume the
    // conversation.
    endTurnState();
    m_turnsPending = 0;
    m_unanswered.clear();
    m_errorReported = false;
    // A plan may have been approved after the interrupt was sent; left here, it would be carried
    // out when some later turn ends.
    m_freshPlan.clear();
    m_freshPlanToolUseId.clear();
    emitSystemMessage("Claude Code did not answer the interrupt, so its process was ended. Your "
                      "next message continues the conversation.");
    setStatus(ws::statusIdle);
}

// --- events to the app ----------------------------------------------------------------------

void ClaudeSession::emitSystemMessage(const std::string& text)
{
    sendEvent(SessionEvents::systemMessage(m_id, text, newUuid()));
}

void ClaudeSession::endTurnState()
{
    // Sends an event just when thinking was on. Turn counts and unanswered messages are left to
    // the callers, as some of them still need those.
    setThinking(false);
    m_permissions.clear();
    m_streaming.clear();
    m_feedback.clear();
}

void ClaudeSession::failTurn(const std::string& text)
{
    // Every queued turn is given up, not just the current one. The session stays usable: m_stopped
    // is not set, so the next message tries a new process.
    emitError(text);
    endTurnState();
    m_turnsPending = 0;
    m_unanswered.clear();
    m_freshPlan.clear();
    m_freshPlanToolUseId.clear();
    setStatus(ws::statusErrored);
}

void ClaudeSession::setStatus(const std::string& status, const Json& result)
{
    // Sends the event even if the status is unchanged; interrupt and setPermissionMode rely on
    // that to answer the app.
    m_status = status;
    sendEvent(SessionEvents::status(m_id, status, result));
}

void ClaudeSession::setThinking(bool active)
{
    // Sends changes alone, so endTurnState can call this at the end of any turn without extra
    // events.
    if (m_thinking == active)
        return;
    m_thinking = active;
    sendEvent(SessionEvents::thinking(m_id, active));
}

void ClaudeSession::emitError(const std::string& text)
{
    sendEvent(SessionEvents::error(m_id, text));
}

void ClaudeSession::sendEvent(const Json& event)
{
    m_server.send(event);
}

// The traffic itself is put into the event as the text that was parsed or written, not encoded
// again: a copy of every line would otherwise cost as much as all the other events together.
void ClaudeSession::emitDebug(const char* direction, qint64 timestamp, std::string_view raw)
{
    // The text goes in unchecked, so it must be one complete JSON value. Both callers see to that:
    // one cuts off the line break it wrote, the other passes a trimmed line that was recognised as
    // JSON.
    m_server.sendWithRawField(SessionEvents::debugHead(m_id, direction, timestamp), f::data, raw);
}
