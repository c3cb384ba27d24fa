#include "ui/sidecar/SidecarClient.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <algorithm>

namespace {

constexpr char kNotStarted[] = "Sidecar not started";
constexpr char kKilled[] = "Sidecar killed";
constexpr int kStartPollMs = 100;

} // namespace

SidecarClient::SidecarClient(QObject* parent)
    : SidecarClient(defaultProgram(), {}, parent)
{
}

SidecarClient::SidecarClient(QString program, QStringList arguments, QObject* parent)
    : QObject(parent)
    , m_program(std::move(program))
    , m_arguments(std::move(arguments))
{
}

SidecarClient::~SidecarClient()
{
    shutdown();
}

void SidecarClient::shutdown(int graceMs)
{
    // Waiting callbacks are dropped: nothing may run against a client that is going away.
    for (auto& [key, pending] : m_pendingRequests)
        delete pending.timer;
    m_pendingRequests.clear();
    m_startDone = nullptr;
    m_child = nullptr;
    m_spawning = nullptr;
    m_ready = false;
    const auto processes = findChildren<QProcess*>(Qt::FindDirectChildrenOnly);
    for (QProcess* process : processes) {
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning)
            continue;
        // Its end of input tells the sidecar to stop its sessions in order (a CLI killed with it
        // could leave a running tool behind); it gets a moment for that.
        process->closeWriteChannel();
        if (!process->waitForFinished(graceMs)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
}

QString SidecarClient::defaultProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/orvan-sidecar");
}

void SidecarClient::deliverLater(std::function<void()> fn, QPointer<QObject> context,
                                 bool hasContext)
{
    QTimer::singleShot(0, this, [fn = std::move(fn), context, hasContext] {
        if (hasContext && !context)
            return;
        fn();
    });
}

// --- Start ---------------------------------------------------------------------------------------

void SidecarClient::start(Callback<void> done, QObject* context)
{
    const QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    if (m_child || m_ready) {
        deliverLater([done = std::move(done)] { done(Result<void>()); }, guard, hasContext);
        return;
    }
    if (m_starting) {
        waitForOtherStart(std::move(done), guard, hasContext);
        return;
    }
    beginStart(std::move(done), guard, hasContext);
}

void SidecarClient::waitForOtherStart(Callback<void> done, QPointer<QObject> context,
                                      bool hasContext)
{
    auto* poll = new QTimer(this);
    poll->setInterval(kStartPollMs);
    connect(poll, &QTimer::timeout, this,
            [this, poll, done = std::move(done), context, hasContext] {
                if (m_ready) {
                    poll->deleteLater();
                    poll->stop();
                    if (!hasContext || context)
                        done(Result<void>());
                    return;
                }
                if (m_starting)
                    return;
                // That attempt has ended without a ready sidecar: try again from the top, which
                // returns at once when it left a running process behind.
                poll->stop();
                poll->deleteLater();
                if (hasContext && !context)
                    return;
                start(done, context.data());
            });
    poll->start();
}

void SidecarClient::beginStart(Callback<void> done, QPointer<QObject> context, bool hasContext)
{
    m_starting = true;
    m_stderrLog.clear();
    m_startDone = std::move(done);
    m_startContext = context;
    m_startHasContext = hasContext;
    // A new process starts a new stream; a piece of a line left by an earlier one is dropped.
    m_reader.clear();

    auto* process = new QProcess(this);
    m_spawning = process;
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        const QByteArray chunk = process->readAllStandardOutput();
        if (process == m_child || process == m_spawning)
            handleStdout(chunk);
    });
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { onStderr(process); });
    connect(process, &QProcess::errorOccurred, this,
            [this, process](QProcess::ProcessError error) { onProcessError(process, error); });
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus status) {
                onFinished(process, exitCode, status);
            });
    connect(process, &QProcess::started, this, [this, process] { onStarted(process); });
    process->start(m_program, m_arguments);
}

void SidecarClient::onStarted(QProcess* process)
{
    if (process != m_spawning)
        return;
    m_spawning = nullptr;
    m_child = process;
    const Json ping = {{wire::field::type, wire::ping}, {wire::field::id, nextId()}};
    request(
        ping,
        [this](Result<Json> reply) {
            if (!reply) {
                finishStart(Failure{reply.error()});
                return;
            }
            const auto type = reply->find(wire::field::type);
            // Any other answer leaves the sidecar running but not ready; the start still succeeds.
            if (type != reply->end() && type->is_string() &&
                type->get_ref<const std::string&>() == wire::pong)
                m_ready = true;
            finishStart(Result<void>());
        },
        wire::handshakeTimeoutMs, this);
}

void SidecarClient::finishStart(const Result<void>& outcome)
{
    Result<void> result;
    if (!outcome) {
        QString message = outcome.error();
        if (!m_stderrLog.isEmpty())
            message +=
                QStringLiteral("\n\nSidecar stderr:\n") + m_stderrLog.join(QLatin1Char('\n'));
        result = Failure{message};
    }
    m_starting = false;
    Callback<void> done = std::move(m_startDone);
    m_startDone = nullptr;
    const QPointer<QObject> context = m_startContext;
    const bool hasContext = m_startHasContext;
    m_startContext = nullptr;
    m_startHasContext = false;
    // A spawn can fail inside QProcess::start(), that is inside start(): the callback still runs
    // from the event loop.
    if (done)
        deliverLater([done = std::move(done), result] { done(result); }, context, hasContext);
}

void SidecarClient::onStderr(QProcess* process)
{
    const QString chunk = QString::fromUtf8(process->readAllStandardError());
    if (chunk.isEmpty())
        return;
    qWarning().noquote() << "[sidecar stderr]" << chunk;
    // Kept only for the start error; a long-running sidecar's diagnostics must not pile up here.
    if (m_starting && (process == m_child || process == m_spawning))
        m_stderrLog.append(chunk);
}

void SidecarClient::onProcessError(QProcess* process, QProcess::ProcessError error)
{
    const QString text = process->errorString();
    qCritical().noquote() << "[sidecar error]" << text;
    if (error == QProcess::FailedToStart && process == m_spawning) {
        // The spawn itself failed: that is the start's failure, not a note about a running one.
        m_spawning = nullptr;
        process->deleteLater();
        finishStart(
            Failure{QStringLiteral("Failed to start the sidecar %1: %2").arg(m_program, text)});
        return;
    }
    if (m_starting && (process == m_child || process == m_spawning))
        m_stderrLog.append(QStringLiteral("error event: ") + text);
}

void SidecarClient::onFinished(QProcess* process, int exitCode, QProcess::ExitStatus status)
{
    // On a crash Qt reports the signal's number as the exit code.
    const Json payload = status == QProcess::CrashExit
                             ? Json{{"code", nullptr}, {"signal", exitCode}}
                             : Json{{"code", exitCode}, {"signal", nullptr}};
    qWarning().noquote() << "[sidecar closed]" << QString::fromStdString(payload.dump());
    process->deleteLater();
    if (process != m_child)
        return;
    m_child = nullptr;
    m_ready = false;
    // Nothing will answer what is waiting: it fails now, not by its time-out.
    std::vector<std::string> keys;
    keys.reserve(m_pendingRequests.size());
    for (const auto& entry : m_pendingRequests)
        keys.push_back(entry.first);
    for (const std::string& key : keys)
        completeRequest(key, Failure{stoppedText()});
    Q_EMIT stopped(status == QProcess::CrashExit
                       ? QStringLiteral("killed by signal %1").arg(exitCode)
                       : QStringLiteral("exit status %1").arg(exitCode));
}

QString SidecarClient::stoppedText()
{
    return QStringLiteral("Orvan's companion program stopped");
}

// --- Sending -------------------------------------------------------------------------------------

std::string SidecarClient::nextId()
{
    return wire::idPrefix + std::to_string(++m_messageIdCounter);
}

Result<void> SidecarClient::send(const Json& message)
{
    if (!m_child)
        return Failure{QString::fromLatin1(kNotStarted)};
    const QByteArray line = JsonLines::encode(message);
    if (m_child->write(line) != line.size())
        return Failure{m_child->errorString()};
    return {};
}

void SidecarClient::request(const Json& message, Callback<Json> done, int timeoutMs,
                            QObject* context)
{
    const QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    std::string key;
    const auto id = message.find(wire::field::id);
    if (id != message.end() && id->is_string())
        key = id->get<std::string>();

    if (m_pendingRequests.count(key)) {
        // Two waiters for one id could not be told apart; the second is refused.
        const QString text = QStringLiteral("Request %1 is already waiting for its reply")
                                 .arg(QString::fromStdString(key));
        deliverLater([done = std::move(done), text] { done(Failure{text}); }, guard, hasContext);
        return;
    }

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, key] {
        completeRequest(
            key, Failure{QStringLiteral("Request %1 timed out").arg(QString::fromStdString(key))});
    });
    Pending& pending = m_pendingRequests[key];
    pending.done = std::move(done);
    pending.timer = timer;
    pending.context = guard;
    pending.hasContext = hasContext;
    timer->start(timeoutMs);

    const Result<void> written = send(message);
    if (!written) {
        auto node = m_pendingRequests.extract(key);
        node.mapped().timer->stop();
        node.mapped().timer->deleteLater();
        deliverLater([done = std::move(node.mapped().done),
                      error = written.error()] { done(Failure{error}); },
                     guard, hasContext);
    }
}

void SidecarClient::completeRequest(const std::string& key, Result<Json> outcome)
{
    auto node = m_pendingRequests.extract(key);
    if (node.empty())
        return;
    Pending& pending = node.mapped();
    pending.timer->stop();
    pending.timer->deleteLater();
    if (pending.hasContext && !pending.context)
        return;
    pending.done(std::move(outcome));
}

void SidecarClient::kill()
{
    QProcess* process = m_child ? m_child : m_spawning;
    const bool wasSpawning = process && process == m_spawning;
    m_child = nullptr;
    m_spawning = nullptr;
    m_ready = false;
    if (process)
        process->kill(); // its end arrives later and is only logged
    if (wasSpawning && m_starting)
        finishStart(Failure{QString::fromLatin1(kKilled)});

    // Callbacks may send new requests; only the ones waiting now fail.
    std::vector<std::string> keys;
    keys.reserve(m_pendingRequests.size());
    for (const auto& entry : m_pendingRequests)
        keys.push_back(entry.first);
    for (const std::string& key : keys)
        completeRequest(key, Failure{QString::fromLatin1(kKilled)});
}

// --- Receiving -----------------------------------------------------------------------------------

SidecarClient::Remover SidecarClient::onMessage(Handler handler)
{
    const std::uint64_t key = ++m_nextHandlerKey;
    m_handlers.push_back({key, std::move(handler), false});
    return [guard = QPointer<SidecarClient>(this), key] {
        if (guard)
            guard->removeHandler(key);
    };
}

void SidecarClient::removeHandler(std::uint64_t key)
{
    const auto it = std::find_if(m_handlers.begin(), m_handlers.end(),
                                 [key](const HandlerEntry& e) { return e.key == key; });
    if (it == m_handlers.end())
        return;
    if (m_dispatchDepth > 0) {
        // The handler may be running right now; it is erased once the dispatch is over.
        it->removed = true;
        m_handlersRemoved = true;
        return;
    }
    m_handlers.erase(it);
}

void SidecarClient::handleStdout(const QByteArray& chunk)
{
    // Lines are read where they stand in the chunk; only an unfinished one is kept. The sidecar
    // ends every message with a line feed, but a whole object that arrives without one yet is
    // routed at once (its brackets are followed as its bytes come, so it is parsed only when it
    // can be whole).
    m_reader.feed(
        chunk, [this](QByteArrayView line) { parseAndRoute(line, true); },
        [this](QByteArrayView text) {
            Json parsed =
                Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
            if (parsed.is_discarded() || !parsed.is_object())
                return false;
            handleMessage(std::move(parsed));
            return true;
        });
}

void SidecarClient::parseAndRoute(QByteArrayView line, bool logFailure)
{
    const QByteArrayView text = line.trimmed();
    if (text.isEmpty())
        return;
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    // Only objects are messages; a bare number or list is as unusable as broken text.
    if (parsed.is_discarded() || !parsed.is_object()) {
        if (logFailure)
            qWarning().noquote() << "[sidecar] Failed to parse:" << QString::fromUtf8(text);
        return;
    }
    handleMessage(std::move(parsed));
}

void SidecarClient::handleMessage(Json&& message)
{
    const auto id = message.find(wire::field::id);
    if (id != message.end() && id->is_string()) {
        const auto& key = id->get_ref<const std::string&>();
        if (!key.empty() && m_pendingRequests.count(key)) {
            const std::string copy = key;
            completeRequest(copy, std::move(message));
            return;
        }
    }

    ++m_dispatchDepth;
    // Handlers added meanwhile see the next message; a deque keeps running handlers in place.
    const std::size_t count = m_handlers.size();
    for (std::size_t i = 0; i < count; ++i) {
        HandlerEntry& entry = m_handlers[i];
        if (!entry.removed)
            entry.handler(message);
    }
    if (--m_dispatchDepth == 0 && m_handlersRemoved) {
        m_handlersRemoved = false;
        std::erase_if(m_handlers, [](const HandlerEntry& e) { return e.removed; });
    }
}
