#pragma once

#include "ui/state/Records.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>

class AppStore;
class KeyValueStore;

inline constexpr const char* ActivityClockKey = "orvan:activity-clock";

struct ArchiveCountdown {
    QString state; // "active", "grace" or "countdown"
    qint64 remainingMs = 0;
};

// Milliseconds of active use: the clock only runs while someone has worked with a session in the
// last three minutes, so idle sessions are archived after so much use, not so much time.
class ActivityClock : public QObject {
    Q_OBJECT
public:
    static constexpr int TickMs = 1000;
    static constexpr qint64 ActivityWindowMs = 180000;
    static constexpr qint64 GracePeriodMs = 300000;

    ActivityClock(AppStore* store, KeyValueStore* keyValues, QObject* parent = nullptr);
    ~ActivityClock() override;

    void startActivityClock();
    void stopActivityClock();
    bool isRunning() const { return m_timer.isActive(); }

    void markSessionActivity(const QString& id);
    qint64 getActiveClock() const { return m_value; }
    // Exempts the session from automatic archiving until the returned function is called.
    std::function<void()> holdAutoArchive(const QString& id);
    ArchiveCountdown getArchiveCountdown(const Session& session) const;

    // One tick (what the timer does each second).
    void tick();

    // The wall clock the activity window is measured with; tests replace it.
    void setNowFunction(std::function<qint64()> now) { m_now = std::move(now); }

private:
    void save();
    void autoArchive();
    double autoArchiveMinutes() const;

    QPointer<AppStore> m_store;
    QPointer<KeyValueStore> m_keyValues;
    QTimer m_timer;
    std::function<qint64()> m_now;
    qint64 m_value = 0;
    qint64 m_lastInteraction = 0;
    qint64 m_ticks = 0;
    QSet<QString> m_held;
};
