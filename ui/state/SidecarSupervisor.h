#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class AppStore;
class SessionCommands;
class SidecarClient;

// Keeps the companion program running for the app. When it stops on its own, the sessions hear
// of it (they stop and bind again on their next message), a line in the store says it is down,
// and it is started again: at once the first time, then after a pause that doubles each time it
// stops again soon after starting, so that one that cannot run does not spin.
class SidecarSupervisor : public QObject {
    Q_OBJECT
public:
    // A sidecar that stops sooner than this after it started "keeps stopping".
    static constexpr int QuickStopMs = 10000;
    static constexpr int FirstPauseMs = 1000;
    static constexpr int LongestPauseMs = 30000;

    SidecarSupervisor(SidecarClient* client, SessionCommands* commands, AppStore* store,
                      QObject* parent = nullptr);

    // Watching starts once the first start has worked (a failing first start is the start-up
    // screen's to show).
    void watch();

    // The pause before the next start after `quickStops` stops in a row that came soon after a
    // start: none for the first, then 1 s, 2 s, 4 s … up to 30 s.
    static int pauseBefore(int quickStops);
    // The line shown while it is down: why it stopped and when it starts again.
    static QString downText(const QString& why, int pauseMs);

    bool restartPending() const { return m_timer.isActive(); }

private:
    void onStopped(const QString& why);
    void restart();

    QPointer<SidecarClient> m_client;
    QPointer<SessionCommands> m_commands;
    QPointer<AppStore> m_store;
    QTimer m_timer;
    QElapsedTimer m_sinceStart;
    int m_quickStops = 0;
    QString m_why;
    bool m_watching = false;
    bool m_restarting = false; // a start of ours is under way; its own outcome decides what next
};
