#include "sidecar/sessions/SessionService.h"

#include "common/JsonRead.h"
#include "common/wire/Session.h"
#include "sidecar/SidecarServer.h"
#include "sidecar/sessions/SessionEvents.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

namespace f = wire::field;
namespace ws = wire::session;

// The CLI's conversation id in its own spelling (a lower-case UUID), or empty when `text` is none.
std::string cliSessionId(const std::string& text)
{
    const QUuid uuid = QUuid::fromString(QString::fromStdString(text));
    const std::string canonical = uuid.toString(QUuid::WithoutBraces).toStdString();
    if (uuid.isNull() || QString::fromStdString(text).toLower().toStdString() != canonical)
        return std::string();
    return canonical;
}

// The server looks at errno after its handlers have run to tell a drained input from a closed
// one; starting a process changes errno, so the handlers leave it as they found it.
SidecarServer::Handler keepingErrno(SidecarServer::Handler handler)
{
    return [handler = std::move(handler)](const Json& message) {
        const int saved = errno;
        handler(message);
        errno = saved;
    };
}

} // namespace

SessionService::SessionService(SidecarServer& server, QObject* parent)
    : QObject(parent)
    , m_server(server)
{
    const auto setting = [](const char* name, int fallback) {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue(name, &ok);
        return ok && value >= 0 ? value : fallback;
    };
    m_parkAfterMs = setting("ORVAN_SESSION_PARK_MS", 5 * 60 * 1000);
    m_interruptGraceMs = setting("ORVAN_INTERRUPT_GRACE_MS", 5000);
}

void SessionService::registerHandlers()
{
    m_server.onStop([this](std::function<void()> done) { shutDown(std::move(done)); });
    // What one command gives the app (a debug copy, a status) goes out in one write.
    const auto wrapped = [this](SidecarServer::Handler handler) {
        return keepingErrno([this, handler = std::move(handler)](const Json& m) {
            const SidecarServer::Batch batch(m_server);
            handler(m);
        });
    };
    const auto on = [this, wrapped](const char* type, SidecarServer::Handler handler) {
        m_server.on(type, wrapped(std::move(handler)));
    };
    m_server.onRequest(ws::create, wrapped([this](const Json& m) { create(m); }));
    on(ws::sendMessage, [this](const Json& m) {
        if (ClaudeSession* s = target(m))
            s->sendMessage(JsonRead::string(m, f::message), JsonRead::string(m, f::model));
    });
    on(ws::permissionResponse, [this](const Json& m) {
        if (ClaudeSession* s = target(m))
            s->respondToPermission(m);
    });
    on(ws::interrupt, [this](const Json& m) {
        if (ClaudeSession* s = target(m))
            s->interrupt();
    });
    on(ws::stop, [this](const Json& m) {
        if (ClaudeSession* s = target(m))
            s->stop();
    });
    on(ws::setPermissionMode, [this](const Json& m) {
        if (ClaudeSession* s = target(m))
            s->setPermissionMode(JsonRead::string(m, f::permissionMode));
    });
}

ClaudeSession* SessionService::session(const std::string& id) const
{
    const auto it = m_sessions.find(id);
    return it != m_sessions.end() ? it->second : nullptr;
}

void SessionService::create(const Json& request)
{
    const std::string cwd = JsonRead::string(request, f::cwd);
    const QFileInfo folder(QString::fromStdString(cwd));
    if (cwd.empty() || !folder.isAbsolute()) {
        m_server.reply(request, SessionEvents::refusal("session:create needs an absolute cwd"));
        return;
    }
    // Said now rather than by the first message's failure; a folder that goes later still
    // fails its turn.
    if (!folder.isDir()) {
        m_server.reply(request, SessionEvents::refusal(folder.exists() ? cwd + " is not a folder."
                                                                       : "The folder " + cwd +
                                                                             " does not exist."));
        return;
    }
    ClaudeSession::Options options;
    const auto conversation = request.find(f::claudeSessionId);
    // Absent, null and empty all mean a new conversation.
    if (conversation != request.end() && !conversation->is_null() &&
        !(conversation->is_string() && conversation->get<std::string>().empty())) {
        // It becomes an argument of the CLI: only an id of the CLI's own shape gets that far.
        if (conversation->is_string())
            options.claudeSessionId = cliSessionId(conversation->get<std::string>());
        if (options.claudeSessionId.empty()) {
            m_server.reply(request, SessionEvents::refusal(
                                        "session:create needs claudeSessionId to be the id of a "
                                        "Claude Code conversation, not " +
                                        conversation->dump()));
            return;
        }
    }
    options.cwd = QString::fromStdString(cwd);
    options.model = JsonRead::string(request, f::model);
    const std::string mode = JsonRead::string(request, f::permissionMode);
    options.permissionMode = mode == ws::modePlan ? ws::modePlan : ws::modeDefault;
    options.parkAfterMs = m_parkAfterMs;
    options.interruptGraceMs = m_interruptGraceMs;
    options.processKeeper = this;
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    auto* session = new ClaudeSession(id, std::move(options), m_server, this);
    connect(session, &ClaudeSession::ended, this, [this, session] {
        m_sessions.erase(session->id());
        session->deleteLater();
    });
    m_sessions.emplace(id, session);
    m_server.reply(request, SessionEvents::created(id));
}

void SessionService::shutDown(std::function<void()> done, int terminateAfterMs, int killAfterMs)
{
    std::vector<ClaudeSession*> sessions;
    for (const auto& [id, session] : m_sessions)
        sessions.push_back(session);
    // Each session hands its process to this service, where the ones let go earlier wait too.
    for (ClaudeSession* session : sessions)
        session->shutDown(terminateAfterMs, killAfterMs);
    std::vector<QProcess*> running;
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
        if (process->state() != QProcess::NotRunning)
            running.push_back(process);
    if (running.empty()) {
        done();
        return;
    }
    auto left = std::make_shared<size_t>(running.size());
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    for (QProcess* process : running) {
        // Earlier ones may have later deadlines of their own; these come first.
        QTimer::singleShot(terminateAfterMs, process, [process] { process->terminate(); });
        QTimer::singleShot(killAfterMs, process, [process] { process->kill(); });
        connect(process, &QProcess::finished, this, [left, finish] {
            if (--*left > 0)
                return;
            const std::function<void()> call = std::move(*finish);
            call();
        });
    }
}

ClaudeSession* SessionService::target(const Json& notice)
{
    const std::string id = JsonRead::string(notice, f::sessionId);
    if (ClaudeSession* s = session(id))
        return s;
    std::fprintf(stderr, "[sessions] %s for an unknown session \"%s\"\n",
                 JsonRead::string(notice, f::type).c_str(), id.c_str());
    if (!id.empty())
        m_server.send(
            SessionEvents::error(id, "This session is not open in the sidecar any more."));
    return nullptr;
}

void registerSessionService(SidecarServer& server)
{
    auto* service = new SessionService(server, &server);
    service->registerHandlers();
}
