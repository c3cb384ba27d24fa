#include "ui/state/AppStore.h"

#include "common/JsonRead.h"
#include "ui/state/ModelCatalogue.h"
#include "ui/state/SessionDatabase.h"
#include "ui/storage/KeyValueStore.h"

#include <QDateTime>
#include <QTimerEvent>
#include <utility>

namespace {

constexpr int StreamFlushMs = 32;

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString latin(const char* text)
{
    return QString::fromLatin1(text);
}

std::optional<Json> parseStored(KeyValueStore* store, const char* key)
{
    if (!store)
        return std::nullopt;
    const auto text = store->value(latin(key));
    if (!text)
        return std::nullopt;
    const QByteArray bytes = text->toUtf8();
    try {
        return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// Takes the item at `from` out and puts it at `to` of the shortened list. An index outside the
// list moves nothing; a target past either end goes to that end.
bool moveItem(QStringList& list, int from, int to)
{
    if (from < 0 || from >= list.size())
        return false;
    const QString item = list.takeAt(from);
    list.insert(std::clamp(to, 0, int(list.size())), item);
    return true;
}

template <typename T> bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

template <typename Set> bool setMember(Set& set, const QString& key, bool present)
{
    if (set.contains(key) == present)
        return false;
    if (present)
        set.insert(key);
    else
        set.remove(key);
    return true;
}

} // namespace

// SessionMap

SessionPtr SessionMap::value(const QString& id) const
{
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? SessionPtr() : m_list.at(*it);
}

QStringList SessionMap::ids() const
{
    QStringList ids;
    ids.reserve(m_list.size());
    for (const SessionPtr& s : m_list)
        ids.append(s->id);
    return ids;
}

void SessionMap::put(SessionPtr session)
{
    const auto it = m_index.constFind(session->id);
    if (it != m_index.constEnd()) {
        m_list[*it] = std::move(session);
        return;
    }
    m_index.insert(session->id, m_list.size());
    m_list.append(std::move(session));
}

bool SessionMap::remove(const QString& id)
{
    const auto it = m_index.constFind(id);
    if (it == m_index.constEnd())
        return false;
    m_list.removeAt(*it);
    m_index.clear();
    for (qsizetype i = 0; i < m_list.size(); ++i)
        m_index.insert(m_list.at(i)->id, i);
    return true;
}

// SessionOrder

void SessionOrder::set(const QString& path, const QStringList& ids)
{
    if (!lists.contains(path))
        paths.append(path);
    lists.insert(path, ids);
}

void SessionOrder::remove(const QString& path)
{
    if (lists.remove(path))
        paths.removeOne(path);
}

bool SessionOrder::operator==(const SessionOrder& other) const
{
    return paths == other.paths && lists == other.lists;
}

// AppStore

AppStore::AppStore(KeyValueStore* keyValues, QObject* parent)
    : QObject(parent)
    , m_keyValues(keyValues)
{
    auto state = std::make_shared<AppState>();
    state->defaultModel = ModelCatalogue::defaultModelId();
    if (const auto order = parseStored(keyValues, SidebarOrderKey); order && order->is_object()) {
        if (const auto it = order->find("directoryOrder"); it != order->end() && it->is_array()) {
            for (const Json& path : *it) {
                if (path.is_string())
                    state->directoryOrder.append(SessionRecords::toQString(path));
            }
        }
        if (const auto it = order->find("sessionOrder"); it != order->end() && it->is_object()) {
            for (auto entry = it->begin(); entry != it->end(); ++entry) {
                QStringList ids;
                if (entry->is_array()) {
                    for (const Json& id : *entry) {
                        if (id.is_string())
                            ids.append(SessionRecords::toQString(id));
                    }
                }
                state->sessionOrder.set(QString::fromStdString(entry.key()), ids);
            }
        }
    }
    if (keyValues)
        state->gitPanelOpen = keyValues->value(latin(GitPanelKey)) == QStringLiteral("true");
    m_state = state;
    readSettingsFromStore();
    if (keyValues) {
        connect(keyValues, &KeyValueStore::changed, this, [this](const QString& key) {
            if (key == latin(SettingsKey))
                readSettingsFromStore();
        });
    }
}

AppStore::~AppStore() = default;

void AppStore::setState(StatePtr next)
{
    if (!next || next == m_state)
        return;
    commit(std::make_shared<AppState>(*next));
}

std::function<void()> AppStore::subscribe(Listener listener)
{
    const int id = m_nextListenerId++;
    m_listeners.emplace_back(id, std::move(listener));
    QPointer<AppStore> self(this);
    return [self, id] {
        if (!self)
            return;
        auto& list = self->m_listeners;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [id](const auto& entry) { return entry.first == id; }),
                   list.end());
    };
}

StoreSubscription::StoreSubscription(AppStore* store, AppStore::Listener listener)
    : m_store(store)
{
    if (store)
        m_end = store->subscribe(std::move(listener));
}

StoreSubscription::StoreSubscription(StoreSubscription&& other) noexcept
    : m_store(std::move(other.m_store))
    , m_end(std::exchange(other.m_end, {}))
{
}

StoreSubscription& StoreSubscription::operator=(StoreSubscription&& other) noexcept
{
    if (this != &other) {
        reset();
        m_store = std::move(other.m_store);
        m_end = std::exchange(other.m_end, {});
    }
    return *this;
}

void StoreSubscription::reset()
{
    if (m_end)
        std::exchange(m_end, {})();
    m_store.clear();
}

void AppStore::commit(std::shared_ptr<AppState> next)
{
    StatePtr previous = std::move(m_state);
    m_state = std::move(next);
    // A listener may subscribe or unsubscribe while being told.
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners) {
        const bool stillThere = std::any_of(m_listeners.begin(), m_listeners.end(),
                                            [id = id](const auto& e) { return e.first == id; });
        if (stillThere)
            listener(m_state, previous);
    }
    Q_EMIT stateChanged();
}

void AppStore::update(const Change& change)
{
    auto next = std::make_shared<AppState>(*m_state);
    if (change(*next))
        commit(std::move(next));
}

void AppStore::updateSession(const QString& id, const std::function<bool(Session&)>& change)
{
    const SessionPtr current = m_state->sessions.value(id);
    if (!current)
        return;
    Session edited = *current;
    if (!change(edited))
        return;
    auto next = std::make_shared<AppState>(*m_state);
    next->sessions.put(std::make_shared<const Session>(std::move(edited)));
    commit(std::move(next));
}

void AppStore::scheduleSave(const QString& id)
{
    if (m_hooks.scheduleSessionSave)
        m_hooks.scheduleSessionSave(id);
}

qint64 AppStore::activeClock() const
{
    return m_hooks.getActiveClock ? m_hooks.getActiveClock() : 0;
}

void AppStore::writeOrder(const AppState& state)
{
    if (!m_keyValues)
        return;
    Json sessionOrder = Json::object();
    for (const QString& path : state.sessionOrder.paths) {
        Json ids = Json::array();
        for (const QString& id : state.sessionOrder.lists.value(path))
            ids.push_back(id.toStdString());
        sessionOrder[path.toStdString()] = std::move(ids);
    }
    Json directoryOrder = Json::array();
    for (const QString& path : state.directoryOrder)
        directoryOrder.push_back(path.toStdString());
    const Json record{{"directoryOrder", std::move(directoryOrder)},
                      {"sessionOrder", std::move(sessionOrder)}};
    m_keyValues->setValue(latin(SidebarOrderKey),
                          QString::fromUtf8(JsonLines::encode(record)).trimmed());
}

// Projects and order

void AppStore::addProject(const QString& path)
{
    if (m_state->directoryOrder.contains(path))
        return;
    update([&](AppState& s) {
        s.directoryOrder.prepend(path);
        s.sessionOrder.set(path, {});
        return true;
    });
    writeOrder(*m_state);
}

void AppStore::removeProject(const QString& path)
{
    const AppState& current = *m_state;
    if (!current.directoryOrder.contains(path) && !current.sessionOrder.contains(path)) {
        bool holdsSessions = false;
        for (const SessionPtr& s : current.sessions.list())
            holdsSessions = holdsSessions || s->projectPath == path;
        if (!holdsSessions)
            return;
    }
    update([&](AppState& s) {
        const QStringList listed = s.sessionOrder.value(path);
        s.directoryOrder.removeAll(path);
        s.sessionOrder.remove(path);
        SessionMap kept;
        for (const SessionPtr& session : s.sessions.list()) {
            if (session->projectPath == path) {
                if (s.activeSessionId == session->id)
                    s.activeSessionId.reset();
            } else {
                kept.put(session);
            }
        }
        if (kept.size() != s.sessions.size())
            s.sessions = kept;
        if (s.activeSessionId && listed.contains(*s.activeSessionId))
            s.activeSessionId.reset();
        return true;
    });
    writeOrder(*m_state);
}

void AppStore::reorderDirectories(int from, int to)
{
    update([&](AppState& s) { return moveItem(s.directoryOrder, from, to); });
    writeOrder(*m_state);
}

void AppStore::reorderSessions(const QString& path, int from, int to)
{
    update([&](AppState& s) {
        QStringList ids = s.sessionOrder.value(path);
        if (!moveItem(ids, from, to))
            return false;
        s.sessionOrder.set(path, ids);
        return true;
    });
    writeOrder(*m_state);
}

// Sessions

void AppStore::addSession(const QString& id, const QString& cwd, const NewSession& options)
{
    auto session = std::make_shared<Session>();
    session->id = id;
    session->cwd = cwd;
    session->projectPath = options.projectPath.value_or(cwd);
    session->gitBranch = options.gitBranch;
    session->isWorktree = options.isWorktree;
    session->model = options.model;
    session->permissionMode = options.permissionMode.value_or(QStringLiteral("default"));
    session->createdAt = now();
    session->sidecarSessionId = id;
    session->lastInteractionActiveMs = activeClock();
    const QString project = session->projectPath;
    update([&](AppState& s) {
        s.sessions.put(session);
        s.activeSessionId = id;
        if (s.sessionOrder.contains(project)) {
            QStringList ids = s.sessionOrder.value(project);
            ids.removeAll(id); // a replaced record is listed once, first
            ids.prepend(id);
            s.sessionOrder.set(project, ids);
        } else {
            s.sessionOrder.set(project, {id});
            if (!s.directoryOrder.contains(project))
                s.directoryOrder.prepend(project);
        }
        return true;
    });
    writeOrder(*m_state);
}

void AppStore::setSessionModel(const QString& id, const QString& model)
{
    // Saved at once: a choice made just before quitting is not lost.
    scheduleSave(id);
    updateSession(id, [&](Session& s) { return assign(s.model, std::optional<QString>(model)); });
}

void AppStore::setActiveSession(const std::optional<QString>& id)
{
    update([&](AppState& s) {
        bool changed = assign(s.activeSessionId, id);
        if (s.viewingArchivedSession) {
            s.viewingArchivedSession.reset();
            changed = true;
        }
        return changed;
    });
}

void AppStore::addMessage(const QString& id, Message message)
{
    scheduleSave(id);
    auto shared = std::make_shared<const Message>(std::move(message));
    updateSession(id, [&](Session& s) {
        s.messages.append(shared);
        return true;
    });
}

void AppStore::setSessionStatus(const QString& id, const QString& status, const Json& result)
{
    scheduleSave(id);
    const bool endsTurn = status != QLatin1String(SessionStatus::Running) &&
                          status != QLatin1String(SessionStatus::WaitingPermission);
    if (endsTurn && m_state->sessions.contains(id))
        dropStreamingBuffersOf(id);
    updateSession(id, [&](Session& s) {
        bool changed = false;
        if (endsTurn) {
            for (qsizetype i = 0; i < s.messages.size(); ++i) {
                if (!s.messages.at(i)->streaming)
                    continue;
                auto settled = std::make_shared<Message>(*s.messages.at(i));
                settled->streaming = false;
                s.messages[i] = std::move(settled);
                changed = true;
            }
        }
        changed |= assign(s.status, status);
        if (!result.is_null())
            changed |= assign(s.result, result);
        if (status == QLatin1String(SessionStatus::Running) && s.suggestion) {
            s.suggestion.reset();
            changed = true;
        }
        return changed;
    });
}

void AppStore::pushPermissionRequest(const QString& id, PermissionRequest request)
{
    updateSession(id, [&](Session& s) {
        s.permissionRequests.append(std::move(request));
        return true;
    });
}

void AppStore::shiftPermissionRequest(const QString& id, const QString& requestId)
{
    updateSession(id, [&](Session& s) {
        return s.permissionRequests.removeIf(
                   [&](const PermissionRequest& r) { return r.requestId == requestId; }) > 0;
    });
}

void AppStore::setSessionTitle(const QString& id, const QString& title)
{
    scheduleSave(id);
    updateSession(id, [&](Session& s) { return assign(s.title, std::optional<QString>(title)); });
}

void AppStore::renameSession(const QString& id, const QString& title)
{
    scheduleSave(id);
    updateSession(id, [&](Session& s) {
        const bool changed = assign(s.title, std::optional<QString>(title));
        return assign(s.userRenamed, true) || changed;
    });
}

void AppStore::setSessionSuggestion(const QString& id, const std::optional<QString>& text)
{
    updateSession(id, [&](Session& s) { return assign(s.suggestion, text); });
}

void AppStore::setPermissionMode(const QString& id, const QString& mode)
{
    scheduleSave(id);
    updateSession(id, [&](Session& s) { return assign(s.permissionMode, mode); });
}

void AppStore::setSessionPlanSummary(const QString& id, const QString& summary)
{
    scheduleSave(id);
    updateSession(
        id, [&](Session& s) { return assign(s.planSummary, std::optional<QString>(summary)); });
}

void AppStore::setThinking(const QString& id, bool active)
{
    updateSession(id, [&](Session& s) {
        if (!active)
            return assign(s.thinkingStartedAt, std::optional<qint64>());
        s.thinkingStartedAt = now();
        return true;
    });
}

void AppStore::addDebugMessage(const QString& id, DebugEntry entry)
{
    auto shared = std::make_shared<const DebugEntry>(std::move(entry));
    updateSession(id, [&](Session& s) {
        s.debugMessages.append(shared);
        return true;
    });
}

void AppStore::setSidecarSessionId(const QString& id, const QString& sidecarSessionId)
{
    updateSession(id, [&](Session& s) {
        return assign(s.sidecarSessionId, std::optional<QString>(sidecarSessionId));
    });
}

void AppStore::setClaudeSessionId(const QString& id, const QString& claudeSessionId)
{
    scheduleSave(id);
    updateSession(id, [&](Session& s) {
        return assign(s.claudeSessionId, std::optional<QString>(claudeSessionId));
    });
}

void AppStore::setApiRetry(const QString& id, const std::optional<ApiRetry>& retry)
{
    updateSession(id, [&](Session& s) { return assign(s.apiRetry, retry); });
}

void AppStore::setActionError(const QString& id, const std::optional<QString>& error)
{
    updateSession(id, [&](Session& s) { return assign(s.actionError, error); });
}

void AppStore::updateSessionActivity(const QString& id, qint64 clock)
{
    scheduleSave(id);
    updateSession(id, [&](Session& s) { return assign(s.lastInteractionActiveMs, clock); });
}

void AppStore::setArchivedSessionCount(qint64 count)
{
    update([&](AppState& s) { return assign(s.archivedSessionCount, std::max<qint64>(0, count)); });
}

void AppStore::setSaveProblem(const std::optional<QString>& problem)
{
    update([&](AppState& s) { return assign(s.saveProblem, problem); });
}

void AppStore::setSidecarProblem(const std::optional<QString>& problem)
{
    update([&](AppState& s) { return assign(s.sidecarProblem, problem); });
}

void AppStore::setSettingsProblem(const std::optional<QString>& problem)
{
    update([&](AppState& s) { return assign(s.settingsProblem, problem); });
}

void AppStore::addSetAsideNotice(const QString& notice)
{
    update([&](AppState& s) {
        if (s.setAsideNotices.contains(notice))
            return false;
        s.setAsideNotices.append(notice);
        return true;
    });
}

void AppStore::dismissSetAsideNotices()
{
    update([&](AppState& s) { return assign(s.setAsideNotices, QStringList()); });
}

void AppStore::forgetSidecarSessions()
{
    update([&](AppState& s) {
        bool changed = false;
        for (const SessionPtr& session : s.sessions.list()) {
            if (!session->sidecarSessionId)
                continue;
            Session edited = *session;
            edited.sidecarSessionId.reset();
            s.sessions.put(std::make_shared<const Session>(std::move(edited)));
            changed = true;
        }
        return changed;
    });
}

// Streaming

void AppStore::appendTextDelta(const QString& id, const QString& streamingId, const QString& piece,
                               const std::optional<QString>& parentToolUseId)
{
    auto it = m_buffers.find(streamingId);
    if (it == m_buffers.end()) {
        it = m_buffers.emplace(streamingId, StreamBuffer{id, streamingId, {}, false, 0}).first;
        Message placeholder;
        placeholder.role = QStringLiteral("assistant");
        placeholder.content = SessionRecords::textContent(QString());
        placeholder.uuid = streamingId;
        placeholder.parentToolUseId = parentToolUseId;
        placeholder.timestamp = now();
        placeholder.streaming = true;
        auto shared = std::make_shared<const Message>(std::move(placeholder));
        updateSession(id, [&](Session& s) {
            s.messages.append(shared);
            return true;
        });
    }
    StreamBuffer& buffer = it->second;
    buffer.text += piece;
    buffer.dirty = true;
    if (!buffer.flushTimer) {
        buffer.flushTimer = startTimer(StreamFlushMs);
        m_timerStreams.insert(buffer.flushTimer, streamingId);
    }
}

void AppStore::timerEvent(QTimerEvent* event)
{
    const int timerId = event->timerId();
    const auto it = m_timerStreams.find(timerId);
    if (it == m_timerStreams.end())
        return QObject::timerEvent(event);
    killTimer(timerId);
    const QString streamingId = *it;
    m_timerStreams.erase(it);
    if (auto buffer = m_buffers.find(streamingId); buffer != m_buffers.end())
        buffer->second.flushTimer = 0;
    flushStreamingBuffer(streamingId);
}

void AppStore::flushStreamingBuffer(const QString& streamingId)
{
    const auto it = m_buffers.find(streamingId);
    if (it == m_buffers.end() || !it->second.dirty)
        return;
    it->second.dirty = false;
    const QString sessionId = it->second.sessionId;
    const Json content = SessionRecords::textContent(it->second.text);
    // What the user saw joins the save batch: a crash keeps all but the last moments of a long
    // reply (the batch writes each session once, however many pieces came).
    scheduleSave(sessionId);
    updateSession(sessionId, [&](Session& s) {
        // The streaming message is nearly always the newest one.
        for (qsizetype i = s.messages.size() - 1; i >= 0; --i) {
            if (s.messages.at(i)->uuid != streamingId)
                continue;
            auto filled = std::make_shared<Message>(*s.messages.at(i));
            filled->content = content;
            s.messages[i] = std::move(filled);
            return true;
        }
        return false;
    });
}

void AppStore::dropStreamingBuffersOf(const QString& sessionId)
{
    for (auto it = m_buffers.begin(); it != m_buffers.end();) {
        if (it->second.sessionId != sessionId) {
            ++it;
            continue;
        }
        if (it->second.flushTimer) {
            killTimer(it->second.flushTimer);
            m_timerStreams.remove(it->second.flushTimer);
        }
        it = m_buffers.erase(it);
    }
}

void AppStore::finalizeStreamingMessage(const QString& id, const QString& streamingId,
                                        Message message)
{
    scheduleSave(id);
    if (const auto it = m_buffers.find(streamingId); it != m_buffers.end()) {
        if (it->second.flushTimer) {
            killTimer(it->second.flushTimer);
            m_timerStreams.remove(it->second.flushTimer);
        }
        m_buffers.erase(it);
    }
    auto shared = std::make_shared<const Message>(std::move(message));
    updateSession(id, [&](Session& s) {
        for (qsizetype i = 0; i < s.messages.size(); ++i) {
            if (s.messages.at(i)->uuid == streamingId) {
                s.messages[i] = shared;
                return true;
            }
        }
        s.messages.append(shared);
        return true;
    });
}

bool AppStore::hasStreamingBuffer(const QString& streamingId) const
{
    return m_buffers.find(streamingId) != m_buffers.end();
}

// Restoring and the archive

void AppStore::restoreSessions(const QList<SessionPtr>& sessions)
{
    if (sessions.isEmpty())
        return;
    update([&](AppState& s) {
        for (SessionPtr session : sessions) {
            if (session->projectPath.isEmpty()) {
                auto withProject = std::make_shared<Session>(*session);
                withProject->projectPath = withProject->cwd;
                session = std::move(withProject);
            }
            const QString project = session->projectPath;
            const QString id = session->id;
            s.sessions.put(std::move(session));
            if (s.sessionOrder.contains(project)) {
                QStringList ids = s.sessionOrder.value(project);
                if (!ids.contains(id)) {
                    ids.append(id);
                    s.sessionOrder.set(project, ids);
                }
            } else {
                s.sessionOrder.set(project, {id});
                if (!s.directoryOrder.contains(project))
                    s.directoryOrder.append(project);
            }
        }
        return true;
    });
    writeOrder(*m_state);
}

void AppStore::archiveSession(const QString& id, std::function<void(Result<void>)> done)
{
    const SessionPtr session = m_state->sessions.value(id);
    if (!session) {
        if (done)
            done({});
        return;
    }
    // Out of the store and not in the archive would be lost for good.
    if (m_state->saveProblem || !m_hooks.database) {
        if (done)
            done(Failure{m_state->saveProblem.value_or(latin(DatabaseNotInitialized))});
        return;
    }
    auto archived = std::make_shared<Session>(*session);
    if (SessionStatus::isActive(archived->status))
        archived->status = latin(SessionStatus::Stopped);
    const QString project = session->projectPath.isEmpty() ? session->cwd : session->projectPath;
    dropStreamingBuffersOf(id);
    update([&](AppState& s) {
        s.sessions.remove(id);
        if (s.sessionOrder.contains(project)) {
            QStringList ids = s.sessionOrder.value(project);
            ids.removeAll(id);
            s.sessionOrder.set(project, ids);
        }
        if (s.activeSessionId == id)
            s.activeSessionId.reset();
        s.archivedSessionCount += 1;
        return true;
    });
    writeOrder(*m_state);
    // The saved live copy goes only once the archive holds the session, so a failed archive
    // write loses nothing: the session comes back at the next start.
    QPointer<AppStore> self(this);
    m_hooks.database->archiveSession(std::move(archived), [self, id, done](Result<void> result) {
        if (result && self && self->m_hooks.forgetSavedSession)
            self->m_hooks.forgetSavedSession(id);
        if (done)
            done(std::move(result));
    });
}

void AppStore::loadArchivedSession(const QString& id, std::function<void(Result<SessionPtr>)> done)
{
    if (!m_hooks.database) {
        if (done)
            done(Failure{latin(DatabaseNotInitialized)});
        return;
    }
    QPointer<AppStore> self(this);
    m_hooks.database->getArchivedSession(id, [self, done](Result<std::optional<Json>> record) {
        if (!record) {
            if (done)
                done(Failure{record.error()});
            return;
        }
        if (!self || !record.value()) {
            if (done)
                done(SessionPtr());
            return;
        }
        auto session =
            SessionRecords::sessionFromArchive(std::move(*record.value()), self->activeClock());
        if (!session) {
            if (done)
                done(SessionPtr());
            return;
        }
        SessionPtr shared = std::make_shared<const Session>(std::move(*session));
        self->update([&](AppState& s) {
            s.viewingArchivedSession = shared;
            s.activeSessionId.reset();
            return true;
        });
        if (done)
            done(shared);
    });
}

void AppStore::deleteArchivedSession(const QString& id, std::function<void(Result<void>)> done)
{
    if (!m_hooks.database) {
        if (done)
            done(Failure{latin(DatabaseNotInitialized)});
        return;
    }
    QPointer<AppStore> self(this);
    m_hooks.database->deleteArchivedSession(id, [self, done](Result<void> result) {
        if (result && self) {
            self->update([](AppState& s) {
                return assign(s.archivedSessionCount,
                              std::max<qint64>(0, s.archivedSessionCount - 1));
            });
        }
        if (done)
            done(std::move(result));
    });
}

// Settings

void AppStore::readSettingsFromStore()
{
    const auto record = parseStored(m_keyValues, SettingsKey);
    const Json settings = record && record->is_object() ? *record : Json::object();
    QString model = ModelCatalogue::defaultModelId();
    if (const auto stored = JsonRead::optionalText(settings, "defaultModel");
        stored && ModelCatalogue::contains(*stored))
        model = *stored;
    const bool legacy = settings.value("showLegacyModels", Json()) == Json(true);
    const bool debug = settings.value("debugMode", Json()) == Json(true);
    double minutes = 30;
    if (const auto it = settings.find("autoArchiveMinutes");
        it != settings.end() && it->is_number())
        minutes = it->get<double>();
    if (!m_state)
        return;
    update([&](AppState& s) {
        bool changed = assign(s.defaultModel, model);
        changed |= assign(s.showLegacyModels, legacy);
        changed |= assign(s.debugMode, debug);
        changed |= assign(s.autoArchiveMinutes, minutes);
        return changed;
    });
}

bool AppStore::writeSetting(const char* key, const Json& value)
{
    if (!m_keyValues)
        return false;
    Json record = Json::object();
    if (const auto text = m_keyValues->value(latin(SettingsKey))) {
        const auto parsed = JsonLines::parseObject(text->toStdString());
        if (!parsed)
            return false; // keep the user's text as it is; the change lives in memory only
        record = *parsed;
    }
    record[key] = value;
    m_keyValues->setValue(latin(SettingsKey),
                          QString::fromUtf8(JsonLines::encode(record)).trimmed());
    return true;
}

void AppStore::setDefaultModel(const QString& model)
{
    writeSetting("defaultModel", model.toStdString());
    update([&](AppState& s) { return assign(s.defaultModel, model); });
}

void AppStore::setShowLegacyModels(bool show)
{
    writeSetting("showLegacyModels", show);
    update([&](AppState& s) { return assign(s.showLegacyModels, show); });
}

void AppStore::setDebugMode(bool on)
{
    writeSetting("debugMode", on);
    update([&](AppState& s) { return assign(s.debugMode, on); });
}

void AppStore::setAutoArchiveMinutes(double minutes)
{
    // A whole number is stored as one, as the settings window offers only whole minutes.
    const Json value = minutes == double(qint64(minutes)) ? Json(qint64(minutes)) : Json(minutes);
    writeSetting("autoArchiveMinutes", value);
    update([&](AppState& s) { return assign(s.autoArchiveMinutes, minutes); });
}

// Git panel

void AppStore::setGitPanelOpen(bool open)
{
    if (m_keyValues)
        m_keyValues->setValue(latin(GitPanelKey),
                              open ? QStringLiteral("true") : QStringLiteral("false"));
    update([&](AppState& s) { return assign(s.gitPanelOpen, open); });
}

namespace {
QString pathOf(const Json& entry)
{
    return entry.is_object() ? SessionRecords::toQString(entry.value("path", Json())) : QString();
}
} // namespace

void AppStore::setGitFiles(const QList<Json>& files)
{
    update([&](AppState& s) {
        QSet<QString> previous;
        for (const Json& entry : std::as_const(s.gitFiles))
            previous.insert(pathOf(entry));
        QSet<QString> checked;
        for (const Json& entry : files) {
            const QString path = pathOf(entry);
            if (!previous.contains(path) || s.gitCheckedFiles.contains(path))
                checked.insert(path);
        }
        bool changed = assign(s.gitFiles, files);
        changed |= assign(s.gitCheckedFiles, checked);
        return changed;
    });
}

void AppStore::toggleGitFileCheck(const QString& path)
{
    update([&](AppState& s) {
        return setMember(s.gitCheckedFiles, path, !s.gitCheckedFiles.contains(path));
    });
}

void AppStore::setGitCheckAll(bool checked)
{
    update([&](AppState& s) {
        QSet<QString> paths;
        if (checked) {
            for (const Json& entry : std::as_const(s.gitFiles))
                paths.insert(pathOf(entry));
        }
        return assign(s.gitCheckedFiles, paths);
    });
}

void AppStore::setGitActiveDiff(const std::optional<QString>& path,
                                const std::optional<QString>& text)
{
    update([&](AppState& s) {
        const bool changed = assign(s.gitActiveDiffFile, path);
        return assign(s.gitDiffContent, text) || changed;
    });
}

void AppStore::setGitExpandedCommit(const std::optional<QString>& hash)
{
    update([&](AppState& s) {
        bool changed = assign(s.gitExpandedCommit, hash);
        changed |= assign(s.gitCommitFiles, QList<Json>());
        changed |= assign(s.gitCommitFilesLoading, false);
        return changed;
    });
}

void AppStore::setGitAheadBehind(int ahead, int behind)
{
    update([&](AppState& s) {
        const bool changed = assign(s.gitAhead, ahead);
        return assign(s.gitBehind, behind) || changed;
    });
}

void AppStore::switchGitSession(const std::optional<QString>& previous,
                                const std::optional<QString>& next)
{
    update([&](AppState& s) {
        if (previous) {
            GitSnapshot snap;
            snap.files = s.gitFiles;
            snap.checkedFiles = s.gitCheckedFiles;
            snap.activeDiffFile = s.gitActiveDiffFile;
            snap.diffContent = s.gitDiffContent;
            snap.commitMessage = s.gitCommitMessage;
            snap.tab = s.gitTab;
            snap.history = s.gitHistory;
            snap.expandedCommit = s.gitExpandedCommit;
            snap.commitFiles = s.gitCommitFiles;
            snap.ahead = s.gitAhead;
            snap.behind = s.gitBehind;
            s._gitSessionCache.insert(*previous, snap);
        }
        const GitSnapshot snap =
            next ? s._gitSessionCache.value(*next, GitSnapshot{}) : GitSnapshot{};
        s.gitFiles = snap.files;
        s.gitCheckedFiles = snap.checkedFiles;
        s.gitActiveDiffFile = snap.activeDiffFile;
        s.gitDiffContent = snap.diffContent;
        s.gitCommitMessage = snap.commitMessage;
        s.gitTab = snap.tab;
        s.gitHistory = snap.history;
        s.gitExpandedCommit = snap.expandedCommit;
        s.gitCommitFiles = snap.commitFiles;
        s.gitAhead = snap.ahead;
        s.gitBehind = snap.behind;
        s.gitLoading = s.gitCommitting = s.gitSyncing = false;
        s.gitHistoryLoading = s.gitCommitFilesLoading = s.gitGeneratingMessage = false;
        return true;
    });
}

#define ORVAN_SETTER(name, field, type)                                                            \
    void AppStore::name(type value)                                                                \
    {                                                                                              \
        update([&](AppState& s) { return assign(s.field, value); });                               \
    }

ORVAN_SETTER(setGitCommitMessage, gitCommitMessage, const QString&)
ORVAN_SETTER(setGitLoading, gitLoading, bool)
ORVAN_SETTER(setGitCommitting, gitCommitting, bool)
ORVAN_SETTER(setGitSyncing, gitSyncing, bool)
ORVAN_SETTER(setGitTab, gitTab, const QString&)
ORVAN_SETTER(setGitHistory, gitHistory, const QList<Json>&)
ORVAN_SETTER(setGitHistoryLoading, gitHistoryLoading, bool)
ORVAN_SETTER(setGitCommitFiles, gitCommitFiles, const QList<Json>&)
ORVAN_SETTER(setGitCommitFilesLoading, gitCommitFilesLoading, bool)
ORVAN_SETTER(setGitGeneratingMessage, gitGeneratingMessage, bool)
#undef ORVAN_SETTER

// Extension lists

// Sub-agent cards look agents up folder by folder in the order the lists came, so the agents
// slice keeps that order; the other slices need none.
static bool keepFolderOrder(AppState& s, const QHash<QString, QList<Json>>& byDirectory,
                            const QString& folder, bool loaded)
{
    if (&byDirectory != &s.agentsByDirectory)
        return false;
    if (!loaded)
        return s.agentDirectories.removeAll(folder) > 0;
    if (s.agentDirectories.contains(folder))
        return false;
    s.agentDirectories.append(folder);
    return true;
}

#define ORVAN_EXTENSION(Name, byDirectory, loading)                                                \
    void AppStore::set##Name(const QString& folder, const QList<Json>& list)                       \
    {                                                                                              \
        update([&](AppState& s) {                                                                  \
            bool changed = !s.byDirectory.contains(folder) || s.byDirectory.value(folder) != list; \
            if (changed)                                                                           \
                s.byDirectory.insert(folder, list);                                                \
            changed |= setMember(s.loading, folder, false);                                        \
            changed |= keepFolderOrder(s, s.byDirectory, folder, true);                            \
            return changed;                                                                        \
        });                                                                                        \
    }                                                                                              \
    void AppStore::set##Name##Loading(const QString& folder, bool on)                              \
    {                                                                                              \
        update([&](AppState& s) { return setMember(s.loading, folder, on); });                     \
    }                                                                                              \
    void AppStore::invalidate##Name(const QString& folder)                                         \
    {                                                                                              \
        update([&](AppState& s) {                                                                  \
            keepFolderOrder(s, s.byDirectory, folder, false);                                      \
            return s.byDirectory.remove(folder) > 0;                                               \
        });                                                                                        \
    }

ORVAN_EXTENSION(Agents, agentsByDirectory, agentsLoading)
ORVAN_EXTENSION(Commands, commandsByDirectory, commandsLoading)
ORVAN_EXTENSION(Skills, skillsByDirectory, skillsLoading)
ORVAN_EXTENSION(Mcps, mcpsByDirectory, mcpsLoading)
#undef ORVAN_EXTENSION

void AppStore::setMcpTools(const QString& serverKey, const McpToolsResult& result)
{
    update([&](AppState& s) {
        s.mcpToolsByServer.insert(serverKey, result);
        setMember(s.mcpToolsLoading, serverKey, false);
        return true;
    });
}

void AppStore::setMcpToolsLoading(const QString& serverKey, bool loading)
{
    update([&](AppState& s) { return setMember(s.mcpToolsLoading, serverKey, loading); });
}
