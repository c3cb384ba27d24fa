/*
 * Restarts the companion program after it stops, using one single-shot timer. A stop signal
 * reaches onStopped, which picks a pause and arms the timer; the timeout runs restart, whose
 * callback either clears the problem line in the store or arms the timer again. Stops are ignored
 * until watch() has been called. While a start is under way, m_restarting leaves the next step to
 * that start's callback, so one failure is not counted and scheduled twice.
 */
#include "ui/state/SidecarSupervisor.h"

#include "ui/sidecar/SidecarClient.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"

#include <algorithm>

SidecarSupervisor::SidecarSupervisor(SidecarClient* client, SessionCommands* commands,
                                     AppStore* store, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_commands(commands)
    , m_store(store)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SidecarSupervisor::restart);
    if (m_client)
        connect(m_client, &SidecarClient::stopped, this, &SidecarSupervisor::onStopped);
}

void SidecarSupervisor::watch()
{
    m_watching = true;
    m_sinceStart.start();
}

int SidecarSupervisor::pauseBefore(int quickStops)
{
    if (quickStops <= 1)
        return 0;
    // The cap of 15 keeps the shift within an int. Four quick stops give 2 doublings, so 1000 << 2
    // = 4000 ms; seven give 32000, cut to 30000.
    const int doublings = std::min(quickStops - 2, 15);
    return std::min(FirstPauseMs << doublings, LongestPauseMs);
}

QString SidecarSupervisor::downText(const QString& why, int pauseMs)
{
    QString text = QStringLiteral("Orvan's companion program stopped (%1). ").arg(why);
    if (pauseMs <= 0)
        return text + QStringLiteral("Starting it again...");
    // Rounds up to whole seconds: 1000 ms reads as 1 s, 1001 ms as 2 s.
    return text + QStringLiteral("Starting it again in %1 s...").arg((pauseMs + 999) / 1000);
}

void SidecarSupervisor::onStopped(const QString& why)
{
    if (!m_watching)
        return;
    if (m_commands)
        m_commands->sidecarLost(why);
    if (m_restarting)
        return;
    m_why = why;
    const bool quick = m_sinceStart.isValid() && m_sinceStart.elapsed() < QuickStopMs;
    // A stop after a long enough run begins the count again at 1, which means no pause.
    m_quickStops = quick ? m_quickStops + 1 : 1;
    const int pause = pauseBefore(m_quickStops);
    if (m_store)
        m_store->setSidecarProblem(downText(why, pause));
    m_timer.start(pause);
}

void SidecarSupervisor::restart()
{
    if (!m_client)
        return;
    m_sinceStart.start();
    m_restarting = true;
    QPointer<SidecarSupervisor> self(this);
    m_client->start(
        [self](Result<void> started) {
            if (!self)
                return;
            self->m_restarting = false;
            if (started && self->m_client && self->m_client->isRunning()) {
                if (self->m_store)
                    self->m_store->setSidecarProblem(std::nullopt);
                return;
            }
            // It did not come up: try again after a longer pause.
            const QString why = started ? self->m_why : started.error().section('\n', 0, 0);
            ++self->m_quickStops;
            const int pause = std::max(pauseBefore(self->m_quickStops), FirstPauseMs);
            if (self->m_store)
                self->m_store->setSidecarProblem(downText(why, pause));
            self->m_timer.start(pause);
        },
        this);
}
