#pragma once

#include "common/JsonLines.h"
#include "sidecar/sessions/SessionMapping.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class SidecarServer;

// One Claude session of the app: a `claude` process in the session's folder, spoken to over
// stream-json with the control protocol, and everything it reports translated into session
// events. The process is started on the first message, ended after the session has been idle for
// a while, and started again with the CLI's own session id (resumed) on the next message.
class ClaudeSession : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString cwd;
        std::string model;
        std::string permissionMode = "default";
        // How long an idle session keeps its process.
        int parkAfterMs = 5 * 60 * 1000;
        // How long a closing process may take before it is terminated.
        int exitGraceMs = 2000;
        // How long an interrupted turn may take to end before its process is ended.
        int interruptGraceMs = 5000;
        // The CLI conversation to continue (from an earlier run of the app); empty for a new one.
        std::string claudeSessionId;
        // Keeps a process the session let go until it has ended (the application when empty).
        QObject* processKeeper = nullptr;
    };
    // Events go out through `server`, which must outlive the session.
    ClaudeSession(std::string id, Options options, SidecarServer& server,
                  QObject* parent = nullptr);
    ~ClaudeSession() override;

    const std::string& id() const { return m_id; }
    bool hasProcess() const { return m_process != nullptr; }
    qint64 processId() const;
    const std::string& cliSessionId() const { return m_cliSessionId; }

    void sendMessage(const std::string& text, const std::string& model);
    void respondToPermission(const Json& response);
    void interrupt();
    void stop();
    void setPermissionMode(const std::string& mode);
    // The program ends: a busy process is interrupted, every process has its input closed and is
    // terminated after `terminateAfterMs` and killed after `killAfterMs`. Nothing more is said to
    // the app, which has gone.
    void shutDown(int terminateAfterMs, int killAfterMs);

Q_SIGNALS:
    // The session was stopped and its process is gone; it may be deleted.
    void ended();

private:
    struct PendingPermission {
        std::string toolName;
        Json input;
        std::string toolUseId;
    };
    using ControlCallback = std::function<void(const Json& response, bool ok)>;

    bool startProcess();
    // Lets the current process go: nothing it says reaches the app any more. Its input is closed
    // (after an interrupt when asked), then it is terminated and at last killed.
    void retireProcess(bool interruptFirst, int terminateAfterMs, int killAfterMs);
    void retireProcess(bool interruptFirst);
    void interruptIgnored();
    void writeLine(const Json& line);
    void writeUserMessage(const std::string& text);
    void sendControl(Json request, ControlCallback callback = {});
    void answerControl(const std::string& requestId, Json response);
    void answerControlError(const std::string& requestId, const std::string& error);

    void readOutput();
    // One line of the CLI's output.
    void readLine(QByteArrayView line);
    void handleLine(const Json& line);
    void onControlRequest(const Json& line);
    void onToolPermission(const std::string& requestId, const Json& request);
    void onHookCallback(const std::string& requestId, const Json& request);
    void onStreamEvent(const SessionMapping::StreamEvent& event);
    void onAssistant(const Json& line);
    void onUser(const Json& line);
    void onResult(const Json& line);
    void resumeFailed(const Json& line);
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onProcessError(QProcess::ProcessError error);

    void setStatus(const std::string& status, const Json& result = Json());
    void setThinking(bool active);
    void emitError(const std::string& text);
    // A line of the conversation that comes from neither side: one text block, role "system".
    void emitSystemMessage(const std::string& text);
    void sendEvent(const Json& event);
    void emitDebug(const char* direction, qint64 timestamp, std::string_view raw);
    void endTurnState();
    void failTurn(const std::string& text);
    void park();
    void scheduleParking();

    std::string m_id;
    Options m_options;
    SidecarServer& m_server;
    QProcess* m_process = nullptr;
    LineBuffer m_output;
    // Reused for every streamed piece, so that its strings keep their room.
    SessionMapping::StreamEvent m_scanned;
    QByteArray m_stderrTail;
    QTimer m_parkTimer;
    // Runs from an interrupt to the turn's end; the process must answer before it fires.
    QTimer m_interruptTimer;

    std::string m_cliSessionId;
    std::string m_model;
    std::string m_mode;
    std::string m_status;
    bool m_stopped = false;
    bool m_autoApproveEdits = false;
    bool m_thinking = false;
    std::string m_thinkingParent;
    long long m_thinkingIndex = -1;
    int m_turnsPending = 0;
    bool m_errorReported = false;
    int m_controlCounter = 0;
    std::map<std::string, ControlCallback> m_controlCallbacks;
    std::map<std::string, PendingPermission> m_permissions;
    // The streaming id of the text block being written, per sub-agent ("" for the main thread).
    std::map<std::string, std::string> m_streaming;
    // Words the user gave with an approved edit, delivered to Claude after the tool has run.
    std::map<std::string, std::string> m_feedback;
    // A plan approved with a cleared context: carried out in a fresh conversation once the
    // current turn has ended.
    std::string m_freshPlan;
    // The ExitPlanMode call of that plan: the CLI reports it refused, the app is told approved.
    std::string m_freshPlanToolUseId;
    std::string m_firstPrompt;
    bool m_titleSent = false;
    bool m_ownIdUsed = false;
    // Started with --resume and not yet confirmed by the CLI's init line.
    bool m_resuming = false;
    // The conversation id the app was last told of.
    std::string m_announcedCliSessionId;
    // The texts of the turns sent to the current process that have no result yet.
    std::deque<std::string> m_unanswered;
    // The newest main-thread API call's tokens: the context the conversation fills.
    std::optional<SessionMapping::CallUsage> m_latestCall;
    double m_costBase = 0;
    double m_processCost = 0;
};
