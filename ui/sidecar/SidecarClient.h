#pragma once

#include "common/JsonLines.h"
#include "common/Result.h"
#include "common/wire/Channel.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class QTimer;

// The app's end of the link to the sidecar: starts the program, frames the JSON-lines traffic on
// its standard input and output, matches replies to requests by id, enforces time-outs and hands
// every other message to the registered handlers. Lives on the UI thread; nothing blocks.
//
// How results come back (used by everything built on the client):
// - Work that finishes at once returns a Result: send() returns Result<void>.
// - Work that waits (start, request) takes a callback that receives a Result<T>. The callback
//   runs exactly once, on the UI thread, and never before the call that registered it has
//   returned (a failure known at once is delivered from the event loop). Give a `context`
//   object to tie the callback to a receiver: when the context is destroyed first, the callback
//   is dropped. When the client itself is destroyed, callbacks still waiting are dropped.
// - Replies are whole objects (envelope and all fields); failures carry one message text:
//   "Sidecar not started", "Request msg-7 timed out", "Sidecar killed" or a start error.
class SidecarClient : public QObject {
    Q_OBJECT
public:
    template <typename T> using Callback = std::function<void(Result<T>)>;
    using Handler = std::function<void(const Json& message)>;
    using Remover = std::function<void()>;

    // Starts `program` with `arguments`; by default the `orvan-sidecar` next to the app.
    explicit SidecarClient(QObject* parent = nullptr);
    SidecarClient(QString program, QStringList arguments, QObject* parent = nullptr);
    ~SidecarClient() override;

    static QString defaultProgram();

    // Starts the sidecar and completes once it answered "ping". Returns at once when it already
    // runs; a second call while a start is under way waits for that start.
    void start(Callback<void> done, QObject* context = nullptr);

    // Writes one message as one line. Fails with "Sidecar not started" when no sidecar runs.
    Result<void> send(const Json& message);

    // Sends `message` (which carries an `id`) and completes with the reply of that id, or fails
    // on time-out, on a failed write or when the client is killed.
    void request(const Json& message, Callback<Json> done, int timeoutMs = wire::defaultTimeoutMs,
                 QObject* context = nullptr);

    // Adds a receiver of every message that completes no request; handlers run in the order they
    // were added. The returned function removes the handler again (calling it twice is harmless).
    Remover onMessage(Handler handler);

    // "msg-1", "msg-2", ...: a fresh id for every message built, requests and notices alike.
    std::string nextId();

    bool isReady() const { return m_ready; }
    // A sidecar process runs (whether or not it has answered the handshake).
    bool isRunning() const { return m_child != nullptr; }
    // The running sidecar's process id; 0 when none runs.
    qint64 processId() const { return m_child ? m_child->processId() : 0; }

    // Stops the sidecar and fails every waiting request with "Sidecar killed".
    void kill();

    // For the end of the run: closes the sidecar's input so that it ends its own children in
    // order, waits up to `graceMs` for it to exit, then kills it. Waiting requests are dropped.
    static constexpr int ShutdownGraceMs = 5000;
    void shutdown(int graceMs = ShutdownGraceMs);

    // Standard-error chunks and error notes collected while the latest start was under way.
    const QStringList& stderrLog() const { return m_stderrLog; }

    // Frames one chunk of the sidecar's standard output and routes each complete message.
    // Called for every chunk the process delivers; public so framing can be driven directly.
    void handleStdout(const QByteArray& chunk);

    // Bytes of an unfinished line waiting for the rest.
    qsizetype bufferedBytes() const { return m_reader.pendingSize(); }

    // What waiting requests fail with when the running sidecar ends on its own.
    static QString stoppedText();

Q_SIGNALS:
    // The running sidecar ended without being asked to (crashed, killed, exited); every request
    // that waited has failed with stoppedText() by then. `why` says how it ended.
    void stopped(const QString& why);

private:
    struct Pending {
        Callback<Json> done;
        QTimer* timer = nullptr;
        QPointer<QObject> context;
        bool hasContext = false;
    };
    struct HandlerEntry {
        std::uint64_t key = 0;
        Handler handler;
        bool removed = false; // removed during a dispatch; erased once it is over
    };

    void beginStart(Callback<void> done, QPointer<QObject> context, bool hasContext);
    void waitForOtherStart(Callback<void> done, QPointer<QObject> context, bool hasContext);
    void onStarted(QProcess* process);
    void finishStart(const Result<void>& outcome);
    void onStderr(QProcess* process);
    void onProcessError(QProcess* process, QProcess::ProcessError error);
    void onFinished(QProcess* process, int exitCode, QProcess::ExitStatus status);

    void handleMessage(Json&& message);
    void parseAndRoute(QByteArrayView line, bool logFailure);
    void completeRequest(const std::string& key, Result<Json> outcome);
    void removeHandler(std::uint64_t key);

    // Runs `fn` from the event loop unless the context has gone by then.
    void deliverLater(std::function<void()> fn, QPointer<QObject> context, bool hasContext);

    QString m_program;
    QStringList m_arguments;

    QProcess* m_child = nullptr;
    QProcess* m_spawning = nullptr; // the process of the start under way, before it runs
    std::deque<HandlerEntry> m_handlers;
    std::uint64_t m_nextHandlerKey = 0;
    int m_dispatchDepth = 0;
    bool m_handlersRemoved = false;
    std::unordered_map<std::string, Pending> m_pendingRequests;
    std::uint64_t m_messageIdCounter = 0;
    bool m_ready = false;
    // The framing of the sidecar's output (common/JsonLines.h), shared with the sidecar itself.
    LineBuffer m_reader;
    bool m_starting = false;
    QStringList m_stderrLog;

    // Callbacks of the start under way.
    Callback<void> m_startDone;
    QPointer<QObject> m_startContext;
    bool m_startHasContext = false;
};
