#pragma once

#include "common/Result.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <functional>

// The main window's start-up: start the sidecar, restore the saved sessions, start the activity
// clock, then show the workspace. Its progress and failure are what the start-up screen shows.
// The steps are handed in, so that the sequence knows only their order and their guards.
class StartupSequence : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(int progress READ progress NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)

public:
    using Done = std::function<void(Result<void>)>;
    struct Steps {
        std::function<void()> wireSessionEvents;
        // Starts the sidecar and waits for its handshake; the failure's text is shown as is.
        std::function<void(Done)> startSidecar;
        // Restores the saved sessions; never fails start-up (it logs its own failures).
        std::function<void(std::function<void()>)> restoreSessions;
        std::function<void()> startActivityClock;
        std::function<void()> stopActivityClock;
    };

    explicit StartupSequence(QObject* parent = nullptr);
    ~StartupSequence() override;

    void setSteps(Steps steps);

    // The fixed table of steps.
    static QString stepLabel(int step);
    static int stepProgress(int step); // percent

    int step() const { return m_step; }
    QString label() const { return stepLabel(m_step); }
    int progress() const { return stepProgress(m_step); }
    QString error() const { return m_error; }
    bool failed() const { return !m_error.isEmpty() || m_failed; }
    bool ready() const { return m_ready; }
    bool tornDown() const { return m_tornDown; }

    // Runs the sequence once; later calls do nothing.
    Q_INVOKABLE void run();
    // The main view went away: later steps change nothing, and the clock is stopped and saved.
    Q_INVOKABLE void tearDown();

Q_SIGNALS:
    void changed();

private:
    void setStep(int step);
    void fail(const QString& message);

    Steps m_steps;
    int m_step = 0;
    QString m_error;
    bool m_failed = false;
    bool m_ready = false;
    bool m_started = false;
    bool m_tornDown = false;
    // Shared with the pending callbacks, so that a reply after this object is gone is ignored.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
