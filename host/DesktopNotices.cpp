/*
 * Works out which desktop notices a store state calls for and keeps the desktop in step with that
 * list. A function without side effects computes the list; the keeper runs it on each state it
 * receives, compares the result with what it has shown, and shows, replaces or withdraws through
 * the sink. Handles arrive later by callback, so the map of shown notices, keyed by session id, is
 * the record that state changes, late callbacks, clicks and the destructor share.
 */
#include "host/DesktopNotices.h"

#include "ui/state/Attention.h"
#include "ui/workspace/SidebarRules.h"

namespace DesktopNotices {

namespace {

// The session's name as the sidebar shows it.
QString titleOf(const AppState& state, const Session& session)
{
    // Counts the sessions of the same project listed before this one, starting at 1: with projects
    // A, B, A the third session gets number 2.
    int number = 1;
    for (const SessionPtr& other : state.sessions.all.list()) {
        if (other->id == session.id)
            break;
        if (other->projectPath == session.projectPath)
            ++number;
    }
    return SidebarRules::displayName(session, number);
}

} // namespace

QList<DesktopNotice> wanted(const AppState& state)
{
    QList<DesktopNotice> out;
    if (!state.settings.notifyWhenNeeded)
        return out;
    const AttentionSlice& attention = state.attention;
    for (const Attention::Entry& entry : Attention::queue(attention)) {
        if (attention.windowActive && state.sessions.activeId == entry.sessionId)
            continue;
        const SessionPtr session = state.sessions.all.value(entry.sessionId);
        if (!session)
            continue;
        out.append(DesktopNotice{session->id, titleOf(state, *session),
                                 Attention::what(*session, entry.need)});
    }
    return out;
}

} // namespace DesktopNotices

NoticeKeeper::NoticeKeeper(AppStore* store, NoticeSink* sink, std::function<void()> raise,
                           QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_sink(sink)
    , m_raise(std::move(raise))
{
    if (m_sink)
        connect(m_sink, &NoticeSink::activated, this, &NoticeKeeper::onActivated);
    m_subscription =
        StoreSubscription(store, [this](const StatePtr& next, const StatePtr&) { onState(next); });
    // Handles the state that already stands, so that notices due at the start do not wait for a
    // change.
    if (store)
        onState(store->getState());
}

NoticeKeeper::~NoticeKeeper()
{
    if (!m_sink)
        return;
    // A notice still on its way has no handle yet to withdraw it by.
    m_sink->settle();
    for (const Shown& shown : std::as_const(m_shown)) {
        if (shown.handle)
            m_sink->withdraw(shown.handle);
    }
    m_sink->setCount(0);
}

void NoticeKeeper::onState(const StatePtr& state)
{
    if (!m_sink || !state)
        return;
    const int count = int(Attention::queue(state->attention).size());
    // m_count starts at -1, so the first state sends its count even when that is 0. The count is
    // taken from the whole queue: it includes the session being looked at and does not depend on
    // the notice setting.
    if (count != m_count) {
        m_count = count;
        m_sink->setCount(count);
    }
    QList<DesktopNotice> wanted = DesktopNotices::wanted(*state);
    if (wanted == m_wanted)
        return;
    m_wanted = wanted;
    QSet<QString> kept;
    for (const DesktopNotice& notice : wanted) {
        kept.insert(notice.sessionId);
        auto it = m_shown.find(notice.sessionId);
        if (it != m_shown.end() && it->notice == notice)
            continue;
        // The entry goes in before show(), because the callback looks it up. It carries the old
        // handle until the new one arrives, so a click or a withdrawal in between still finds the
        // notice on screen.
        const uint replaces = it != m_shown.end() ? it->handle : 0;
        m_shown.insert(notice.sessionId, Shown{notice, replaces});
        QPointer<NoticeKeeper> self(this);
        QPointer<NoticeSink> sink(m_sink);
        m_sink->show(notice, replaces, [self, sink, notice](uint handle) {
            if (!self) {
                // Shown after the keeper went: nothing would ever withdraw it.
                if (handle && sink)
                    sink->withdraw(handle);
                return;
            }
            // If the need changed from A to B while A was on its way, the entry now holds B and
            // A's handle is withdrawn, unless the entry holds that same handle, which B is about
            // to replace.
            auto shown = self->m_shown.find(notice.sessionId);
            if (shown != self->m_shown.end() && shown->notice == notice)
                shown->handle = handle;
            // Answered or changed again while it was on its way: it must not stay.
            else if (handle && (shown == self->m_shown.end() || shown->handle != handle))
                self->m_sink->withdraw(handle);
        });
    }
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        // With handle 0 there is nothing to withdraw yet; the callback does it on arrival, when it
        // finds the entry gone.
        if (it->handle)
            m_sink->withdraw(it->handle);
        it = m_shown.erase(it);
    }
}

void NoticeKeeper::onActivated(uint handle)
{
    for (auto it = m_shown.begin(); it != m_shown.end(); ++it) {
        if (it->handle != handle || !handle)
            continue;
        // Copied because raising the window can change the state and erase this entry, which would
        // leave the iterator invalid. For the same reason the loop ends here.
        const QString id = it.key();
        if (m_raise)
            m_raise();
        if (m_store)
            m_store->setActiveSession(id);
        return;
    }
}
