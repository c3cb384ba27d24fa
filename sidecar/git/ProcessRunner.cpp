#include "sidecar/git/ProcessRunner.h"

#include "sidecar/ChildProcess.h"

#include <QProcess>
#include <QTimer>
#include <csignal>
#include <memory>
#include <unistd.h>

void runProcess(QObject* context, ProcessJob job, std::function<void(ProcessOutcome)> done)
{
    auto* process = new QProcess(context);
    process->setProgram(job.program);
    process->setArguments(job.args);
    if (!job.workingDir.isEmpty())
        process->setWorkingDirectory(job.workingDir);
    process->setProcessEnvironment(job.env);
    // Its own process group, so that running out of time ends what it started too (a hook, a
    // credential helper), which would otherwise go on and keep its output open.
    ChildProcess::prepare(*process, ChildProcess::Group::Own);

    struct State {
        ProcessOutcome outcome;
        bool finished = false;
        std::function<void(ProcessOutcome)> done;
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);

    auto finish = [state, process]() {
        if (state->finished)
            return;
        state->finished = true;
        state->outcome.out += process->readAllStandardOutput();
        state->outcome.err += process->readAllStandardError();
        process->deleteLater();
        auto callback = std::move(state->done);
        callback(std::move(state->outcome));
    };

    // A context that goes away takes its processes with it; their results have no one to go to.
    if (context)
        QObject::connect(context, &QObject::destroyed, process,
                         [state]() { state->finished = true; });
    QObject::connect(process, &QProcess::started, process, [process, state, input = job.input]() {
        state->outcome.started = true;
        if (!input.isEmpty())
            process->write(input);
        process->closeWriteChannel();
    });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, state, finish](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         state->outcome.startError = process->errorString();
                         finish();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [state, finish](int exitCode, QProcess::ExitStatus status) {
                         state->outcome.exitCode = exitCode;
                         state->outcome.crashed =
                             status == QProcess::CrashExit && !state->outcome.timedOut;
                         finish();
                     });
    if (job.timeoutMs > 0) {
        auto* timer = new QTimer(process);
        timer->setSingleShot(true);
        // A coarse timer may fire late by a twentieth of its time, past the caller's deadline.
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, process, [process, state]() {
            state->outcome.timedOut = true;
            if (const qint64 pid = process->processId(); pid > 0)
                ::kill(-static_cast<pid_t>(pid), SIGKILL);
            process->kill();
        });
        timer->start(job.timeoutMs);
    }
    process->start();
}
