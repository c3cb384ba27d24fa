/*
 * Counts the time the app is in use and archives sessions left idle for long enough on that count.
 * Each tick adds to m_value only while the last interaction is recent, so time away from the app
 * ages no session. Sessions are stamped with m_value, and their idle time is the difference from
 * it. startActivityClock() restores the saved value and must run before ticks come;
 * stopActivityClock() saves it.
 */
#include "ui/state/ActivityClock.h"

#include "ui/state/AppStore.h"
#include "ui/storage/KeyValueStore.h"

#include <QDateTime>

ActivityClock::ActivityClock(AppStore* store, KeyValueStore* keyValues, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_keyValues(keyValues)
    , m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_timer.setInterval(TickMs);
    connect(&m_timer, &QTimer::timeout, this, &ActivityClock::tick);
}

ActivityClock::~ActivityClock() = default;

void ActivityClock::startActivityClock()
{
    m_value = 0;
    if (m_keyValues) {
        bool ok = false;
        const qint64 stored = m_keyValues->value(QString::fromLatin1(ActivityClockKey), QString())
                                  .trimmed()
                                  .toLongLong(&ok);
        if (ok)
            m_value = stored;
    }
    // Starting counts as an interaction, so the clock runs at once without waiting for a session
    // to be used.
    m_lastInteraction = m_now();
    m_ticks = 0;
    if (!m_timer.isActive())
        m_timer.start();
}

void ActivityClock::stopActivityClock()
{
    m_timer.stop();
    save();
}

void ActivityClock::save()
{
    if (m_keyValues)
        m_keyValues->setValue(QString::fromLatin1(ActivityClockKey), QString::number(m_value));
}

void ActivityClock::markSessionActivity(const QString& id)
{
    // Two time scales: the wall clock decides whether ticks count, the active count is what the
    // session is stamped with.
    m_lastInteraction = m_now();
    if (m_store)
        m_store->updateSessionActivity(id, m_value);
}

std::function<void()> ActivityClock::holdAutoArchive(const QString& id)
{
    m_held.insert(id);
    // The returned function may outlive the clock, and then does nothing.
    QPointer<ActivityClock> self(this);
    return [self, id] {
        if (self)
            self->m_held.remove(id);
    };
}

double ActivityClock::autoArchiveMinutes() const
{
    return m_store ? m_store->getState()->settings.autoArchiveMinutes : 0;
}

void ActivityClock::tick()
{
    if (m_now() - m_lastInteraction >= ActivityWindowMs)
        return;
    // Adds a fixed step, not the time measured, so a late tick never ages sessions by more than
    // TickMs. Every tenth counted tick saves.
    m_value += TickMs;
    if (++m_ticks % 10 == 0)
        save();
    autoArchive();
}

void ActivityClock::autoArchive()
{
    const double minutes = autoArchiveMinutes();
    if (minutes == 0 || !m_store)
        return;
    // With a setting of 30 minutes a session is due at GracePeriodMs + 1,800,000 ms idle, the
    // point where getArchiveCountdown() reaches 0.
    const double limit = double(GracePeriodMs) + minutes * 60000.0;
    const StatePtr state = m_store->getState();
    // The archive lives in the same file as the saved sessions: while saving fails, archiving
    // would take sessions out of the store and lose them.
    if (state->notices.saveProblem)
        return;
    bool reading = m_store->isReadingAnyMessages();
    for (const SessionPtr& session : state->sessions.all.list()) {
        if (session->isBusy() || m_held.contains(session->id))
            continue;
        if (double(m_value - session->lastInteractionActiveMs) < limit)
            continue;
        // An unread conversation is read to be archived. One at a time: archiving a thousand
        // old sessions must never hold all their conversations at once.
        if (!session->messagesLoaded) {
            // Skips only this unread session; later ones already loaded are still archived in the
            // same pass.
            if (reading)
                continue;
            reading = true;
        }
        m_store->archiveSession(session->id);
    }
}

ArchiveCountdown ActivityClock::getArchiveCountdown(const Session& session) const
{
    const double minutes = autoArchiveMinutes();
    if (minutes == 0 || session.isBusy())
        return {QStringLiteral("active"), 0};
    const qint64 idle = m_value - session.lastInteractionActiveMs;
    if (idle < GracePeriodMs)
        return {QStringLiteral("grace"), GracePeriodMs - idle};
    // Idle for the grace period plus 600,000 ms at 30 minutes leaves 1,200,000. Holds are not
    // considered, so a held session can stay at 0.
    const qint64 remaining = qint64(minutes * 60000.0) - (idle - GracePeriodMs);
    return {QStringLiteral("countdown"), std::max<qint64>(0, remaining)};
}
