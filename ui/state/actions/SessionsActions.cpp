// The sessions slice: projects, the sidebar's order, each session's record.

#include "common/JsonRead.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionDatabase.h"
#include "ui/state/StoreEdits.h"
#include "ui/storage/KeyValueStore.h"

using namespace StoreEdits;

// Reads the record that writeOrder saves. The two parts are read independently and entries of the
// wrong type are skipped, so a partly damaged record still gives the rest. Folders are appended,
// so the slice should come in with an empty directoryOrder.
void AppStore::readOrderFromStore(SessionsSlice& sessions) const
{
    const auto order = parseStored(m_keyValues, SidebarOrderKey);
    if (!order || !order->is_object())
        return;
    if (const auto it = order->find("directoryOrder"); it != order->end() && it->is_array()) {
        for (const Json& path : *it) {
            if (path.is_string())
                sessions.directoryOrder.append(JsonRead::text(path));
        }
    }
    if (const auto it = order->find("sessionOrder"); it != order->end() && it->is_object()) {
        for (auto entry = it->begin(); entry != it->end(); ++entry) {
            QStringList ids;
            if (entry->is_array()) {
                for (const Json& id : *entry) {
                    if (id.is_string())
                        ids.append(JsonRead::text(id));
                }
            }
            // A project whose value is not an array is still listed, with no sessions.
            sessions.order.set(QString::fromStdString(entry.key()), ids);
        }
    }
}

// Saves the whole order from the given state, not a difference. Callers pass *m_state after their
// update, because a call before it would save the old order.
void AppStore::writeOrder(const AppState& state)
{
    if (!m_keyValues)
        return;
    Json sessionOrder = Json::object();
    for (const QString& path : state.sessions.order.paths) {
        Json ids = Json::array();
        for (const QString& id : state.sessions.order.lists.value(path))
            ids.push_back(id.toStdString());
        sessionOrder[path.toStdString()] = std::move(ids);
    }
    Json directoryOrder = Json::array();
    for (const QString& path : state.sessions.directoryOrder)
        directoryOrder.push_back(path.toStdString());
    const Json record{{"directoryOrder", std::move(directoryOrder)},
                      {"sessionOrder", std::move(sessionOrder)}};
    m_keyValues->setValue(latin(SidebarOrderKey),
                          QString::fromUtf8(JsonLines::encode(record)).trimmed());
}

// A new project goes to the top with an empty session list. One that is already listed keeps its
// place, and nothing is written.
void AppStore::addProject(const QString& path)
{
    if (m_state->sessions.directoryOrder.contains(path))
        return;
    updateSlice(&AppState::sessions, [&](SessionsSlice& s) {
        s.directoryOrder.prepend(path);
        s.order.set(path, {});
        return true;
    });
    writeOrder(*m_state);
}

void AppStore::removeProject(const QString& path)
{
    const AppState& current = *m_state;
    // A project can be known through its sessions alone, so they are searched too before the call
    // is dismissed as having nothing to remove.
    if (!current.sessions.directoryOrder.contains(path) && !current.sessions.order.contains(path)) {
        bool holdsSessions = false;
        for (const SessionPtr& s : current.sessions.all.list())
            holdsSessions = holdsSessions || s->projectPath == path;
        if (!holdsSessions)
            return;
    }
    updateSlice(&AppState::sessions, [&](SessionsSlice& s) {
        // Copied before the entry is removed, because the check on the active session below still
        // needs it.
        const QStringList listed = s.order.value(path);
        s.directoryOrder.removeAll(path);
        s.order.remove(path);
        // The sessions of the project leave the store altogether, not just the sidebar; the others
        // are gathered in a new map that replaces the old one only if something was left out.
        SessionMap kept;
        for (const SessionPtr& session : s.all.list()) {
            if (session->projectPath == path) {
                if (s.activeId == session->id)
                    s.activeId.reset();
            } else {
                kept.put(session);
            }
        }
        if (kept.size() != s.all.size())
            s.all = kept;
        // A session may be listed under this path while its own projectPath differs. It stays in
        // the store, but it is no longer active once its list has gone.
        if (s.activeId && listed.contains(*s.activeId))
            s.activeId.reset();
        return true;
    });
    writeOrder(*m_state);
}

// The target counts in the list without the moved item: with A, B, C, moving 0 to 2 leaves B, C
// and then puts A at 2, giving B, C, A.
void AppStore::reorderDirectories(int from, int to)
{
    updateSlice(&AppState::sessions,
                [&](SessionsSlice& s) { return moveItem(s.directoryOrder, from, to); });
    writeOrder(*m_state);
}

void AppStore::reorderSessions(const QString& path, int from, int to)
{
    updateSlice(&AppState::sessions, [&](SessionsSlice& s) {
        // An unknown path gives an empty list, in which no index is valid, so the move fails and
        // no empty entry is created.
        QStringList ids = s.order.value(path);
        if (!moveItem(ids, from, to))
            return false;
        s.order.set(path, ids);
        return true;
    });
    writeOrder(*m_state);
}

// Puts a new session in the store, makes it active and lists it first in its project. An existing
// record with the same id is replaced.
void AppStore::addSession(const QString& id, const QString& cwd, const NewSession& options)
{
    auto session = std::make_shared<Session>();
    session->id = id;
    session->cwd = cwd;
    session->projectPath = options.projectPath.value_or(cwd);
    session->gitBranch = options.gitBranch;
    session->isWorktree = options.isWorktree;
    session->model = options.model;
    session->permissionMode = options.permissionMode.value_or(PermissionMode::Default);
    session->createdAt = now();
    // The sidecar's id starts out equal to our own, until setSidecarSessionId gives another or
    // forgetSidecarSessions clears it.
    session->sidecarSessionId = id;
    session->claudeSessionId = options.claudeSessionId;
    session->title = options.title;
    session->messages = options.messages;
    session->lastInteractionActiveMs = activeClock();
    const QString project = session->projectPath;
    updateSlice(&AppState::sessions, [&](SessionsSlice& s) {
        s.all.put(session);
        s.activeId = id;
        if (s.order.contains(project)) {
            QStringList ids = s.order.value(project);
            ids.removeAll(id); // a replaced record is listed once, first
            ids.prepend(id);
            s.order.set(project, ids);
        } else {
            s.order.set(project, {id});
            // A project can be in directoryOrder without a session list; it keeps its place then,
            // and only an unknown one goes to the top.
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

// Choosing a live session also closes an archived one on show, which counts as a change even if
// the id stays the same. The messages of a restored session are read only now, when it is opened.
// An empty id leaves nothing active.
void AppStore::setActiveSession(const std::optional<QString>& id)
{
    updateSlice(&AppState::sessions, [&](SessionsSlice& s) {
        bool changed = assign(s.activeId, id);
        if (s.viewingArchived) {
            s.viewingArchived.reset();
            changed = true;
        }
        return changed;
    });
    if (id)
        ensureSessionMessages(*id);
}

namespace {

// With an empty reason this gives just the fixed beginning, by which ensureSessionMessages
// recognises its own error among others.
QString unreadMessagesText(const QString& reason)
{
    return QStringLiteral("Could not read this conversation: %1").arg(reason);
}

} // namespace

// Keeps to one database read per session at a time. Callers that come while it runs are queued in
// m_messageReads and get the same outcome when it ends. If the session is unknown or its messages
// are already loaded, `done` is called at once with success.
void AppStore::ensureSessionMessages(const QString& id, std::function<void(Result<void>)> done)
{
    const SessionPtr session = m_state->sessions.all.value(id);
    if (!session || session->messagesLoaded) {
        if (done)
            done({});
        return;
    }
    // Has to be asked before the next line, since operator[] creates the entry. The entry itself
    // marks a read as under way, even when no callback waits in it.
    const bool reading = m_messageReads.contains(id);
    QList<std::function<void(Result<void>)>>& waiting = m_messageReads[id];
    if (done)
        waiting.append(std::move(done));
    if (reading)
        return;
    const auto finish = [this, id](Result<MessageList> read) {
        // Taken out before the callbacks run, so that one which asks again after a failure starts
        // a new read instead of queueing on the finished one.
        const QList<std::function<void(Result<void>)>> waiting = m_messageReads.take(id);
        Result<void> outcome;
        if (read) {
            bool grew = false;
            updateSession(id, [&](Session& s) {
                // Messages that have been loaded by another route meanwhile are kept; adding the
                // stored ones again would double them.
                if (s.messagesLoaded)
                    return false;
                // Whatever reached the session while its messages were read comes after them.
                grew = !s.messages.isEmpty();
                s.messages = read.value() + s.messages;
                s.messagesLoaded = true;
                // Only an error from an earlier failed read is cleared; one left by another action
                // stays.
                if (s.actionError && s.actionError->startsWith(unreadMessagesText({})))
                    s.actionError.reset();
                return true;
            });
            // The joined list is longer than what was read from the database, so it has to be
            // saved again.
            if (grew)
                scheduleSave(id);
        } else {
            outcome = Failure{read.error()};
            setActionError(id, unreadMessagesText(read.error()));
        }
        for (const auto& then : waiting)
            then(outcome);
    };
    // A missing database goes through the same ending as a failed read, so the waiting callers are
    // answered and the session shows the error.
    if (!m_hooks.database)
        return finish(Failure{latin(DatabaseNotInitialized)});
    QPointer<AppStore> self(this);
    m_hooks.database->loadSessionMessages(id, [self, finish](Result<MessageList> read) {
        // `finish` holds a plain `this`, so it may run only while the store still exists.
        if (self)
            finish(std::move(read));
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

// Sets the status and, when the new one is not a working status, closes the turn: streaming
// buffers are dropped and messages still marked as streaming are settled. A null `result` leaves
// the earlier result in place.
void AppStore::setSessionStatus(const QString& id, SessionStatus status, const Json& result)
{
    scheduleSave(id);
    const bool endsTurn = !SessionStatuses::isWorking(status);
    if (endsTurn && m_state->sessions.all.contains(id))
        dropStreamingBuffersOf(id);
    updateSession(id, [&](Session& s) {
        bool changed = false;
        if (endsTurn) {
            for (qsizetype i = 0; i < s.messages.size(); ++i) {
                if (!s.messages.at(i)->streaming)
                    continue;
                // Messages are shared and const, so a settled copy takes the old one's place in
                // the list.
                auto settled = std::make_shared<Message>(*s.messages.at(i));
                settled->streaming = false;
                s.messages[i] = std::move(settled);
                changed = true;
            }
        }
        changed |= assign(s.status, status);
        if (!result.is_null())
            changed |= assign(s.result, result);
        // A suggestion is of no use once the session runs again, so it goes away with the change
        // to Running.
        if (status == SessionStatus::Running && s.suggestion) {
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

// Removes by requestId wherever the request stands in the queue, not simply the first one. An id
// that is not queued changes nothing.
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

// Unlike setSessionTitle, this also marks the title as the user's own. The mark is set even when
// the text is the same.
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

void AppStore::setPermissionMode(const QString& id, PermissionMode mode)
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

// Each call with true sets the start time afresh, even if thinking was already on; false clears
// it. No save is scheduled, as the time matters only while the session runs.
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

// Schedules no save, unlike setClaudeSessionId.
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

// Clears the sidecar's id on each session that has one, on a copy, because the stored records are
// const. If none has one, no change is reported.
void AppStore::forgetSidecarSessions()
{
    updateSlice(&AppState::sessions, [&](SessionsSlice& s) {
        bool changed = false;
        for (const SessionPtr& session : s.all.list()) {
            if (!session->sidecarSessionId)
                continue;
            Session edited = *session;
            edited.sidecarSessionId.reset();
            s.all.put(std::make_shared<const Session>(std::move(edited)));
            changed = true;
        }
        return changed;
    });
}

// Fits saved sessions into the order already in the slice. An id that is listed keeps its
// position; others go to the end, as do unknown projects, whereas addSession puts new ones first.
// With b, a listed, restoring a, b, c gives b, a, c. No session is made active.
void AppStore::restoreSessions(const QList<SessionPtr>& sessions)
{
    if (sessions.isEmpty())
        return;
    updateSlice(&AppState::sessions, [&](SessionsSlice& s) {
        for (SessionPtr session : sessions) {
            // A record without a project gets its working folder, on a copy, so that it is not
            // listed under an empty path.
            if (session->projectPath.isEmpty()) {
                auto withProject = std::make_shared<Session>(*session);
                withProject->projectPath = withProject->cwd;
                session = std::move(withProject);
            }
            // Both values are copied out first, because the session pointer is moved into the map
            // below and is null afterwards.
            const QString project = session->projectPath;
            const QString id = session->id;
            s.all.put(std::move(session));
            if (s.order.contains(project)) {
                QStringList ids = s.order.value(project);
                if (!ids.contains(id)) {
                    ids.append(id);
                    s.order.set(project, ids);
                }
            } else {
                s.order.set(project, {id});
                if (!s.directoryOrder.contains(project))
                    s.directoryOrder.append(project);
            }
        }
        return true;
    });
    writeOrder(*m_state);
}
