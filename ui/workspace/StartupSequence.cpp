/*
 * Runs the handed-in start-up steps as a chain of callbacks. run() passes the sidecar step a
 * continuation that starts restoring, and the continuation of restoring starts the clock and sets
 * ready. A sidecar failure ends the chain in fail(). The steps are read as the chain reaches them,
 * so setSteps() must come before run(), which works only once.
 */
#include "ui/workspace/StartupSequence.h"

#include <QtDebug>

namespace {

struct StepRow {
    const char* label;
    int progress;
};

// The row index is the step number given to setStep(), so the order matters and the lookups' upper
// bound of 3 must follow the table's size.
constexpr StepRow steps[] = {
    {"Starting sidecar process...", 25},
    {"Connecting to Claude SDK...", 50},
    {"Restoring sessions...", 75},
    {"Ready", 100},
};

} // namespace

StartupSequence::StartupSequence(QObject* parent)
    : QObject(parent)
{
}

StartupSequence::~StartupSequence()
{
    *m_alive = false;
}

void StartupSequence::setSteps(Steps steps)
{
    m_steps = std::move(steps);
}

QString StartupSequence::stepLabel(int step)
{
    if (step < 0 || step > 3)
        step = 0; // an unknown step shows the first
    return QString::fromLatin1(steps[step].label);
}

int StartupSequence::stepProgress(int step)
{
    if (step < 0 || step > 3)
        step = 0;
    return steps[step].progress;
}

// m_step starts at 0, so the setStep(0) in run() emits nothing on a fresh object.
void StartupSequence::setStep(int step)
{
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT changed();
}

void StartupSequence::fail(const QString& message)
{
    if (m_tornDown)
        return;
    qCritical().noquote() << "Startup failed:" << message;
    m_error = message;
    m_failed = true; // also when the message is empty
    Q_EMIT changed();
}

void StartupSequence::run()
{
    if (m_started)
        return;
    m_started = true;
    if (m_steps.wireSessionEvents)
        m_steps.wireSessionEvents();
    setStep(0);

    // Holding a copy keeps the flag readable after the object is gone; it must be tested before
    // m_tornDown, which is a member.
    const auto alive = m_alive;
    auto afterSidecar = [this, alive](Result<void> started) {
        if (!*alive || m_tornDown)
            return;
        if (!started) {
            fail(started.error());
            return;
        }
        // Nothing happens between "connecting" and "restoring": the bar goes from 25 % to 75 %.
        setStep(1);
        setStep(2);
        auto afterRestore = [this, alive] {
            if (!*alive || m_tornDown)
                return;
            setStep(3);
            if (m_steps.startActivityClock)
                m_steps.startActivityClock();
            m_ready = true;
            // setStep(3) has already signalled, but before m_ready was set, so readiness needs its
            // own signal.
            Q_EMIT changed();
        };
        if (m_steps.restoreSessions)
            m_steps.restoreSessions(afterRestore);
        else
            afterRestore();
    };
    if (m_steps.startSidecar)
        m_steps.startSidecar(afterSidecar);
    else
        afterSidecar({});
}

void StartupSequence::tearDown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    if (m_steps.stopActivityClock)
        m_steps.stopActivityClock();
}
