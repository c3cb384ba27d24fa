/*
 * Tracks which record of the store belongs to one session id and tells the subclass when it
 * changes. A store change and a new id both end in refresh, which looks the record up through
 * session() and compares it with m_seen. Services must be handed over first: until then state()
 * and session() give null.
 */
#include "ui/conversation/SessionFollower.h"

#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"

SessionFollower::SessionFollower(QObject* parent)
    : QObject(parent)
{
}

SessionFollower::~SessionFollower() = default;

void SessionFollower::takeServices(AppServices* services)
{
    m_services = services;
    m_subscription = StoreSubscription(services ? services->store() : nullptr,
                                       [this](const StatePtr& next, const StatePtr&) {
                                           refresh(false);
                                           stateChanged(next);
                                       });
}

SessionCommands* SessionFollower::commands() const
{
    return m_services ? m_services->commands() : nullptr;
}

void SessionFollower::setSessionId(const QString& id)
{
    if (id == m_sessionId)
        return;
    m_sessionId = id;
    // Forced, because the old and new id may both have no record, and null equals null would skip
    // the call.
    refresh(true);
    Q_EMIT sessionIdChanged();
}

StatePtr SessionFollower::state() const
{
    return store() ? store()->getState() : StatePtr();
}

SessionPtr SessionFollower::session() const
{
    const StatePtr s = state();
    if (!s || m_sessionId.isEmpty())
        return {};
    if (SessionPtr live = s->sessions.all.value(m_sessionId))
        return live;
    if (m_includeArchived && s->sessions.viewingArchived &&
        s->sessions.viewingArchived->id == m_sessionId)
        return s->sessions.viewingArchived;
    return {};
}

void SessionFollower::refresh(bool force)
{
    SessionPtr next = session();
    if (!force && next == m_seen)
        return;
    // Stored before the call, so a nested refresh(false) compares with the new record.
    m_seen = next;
    sessionChanged(next);
}
