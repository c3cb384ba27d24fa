#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

// What one child process did. `started` is false when the program could not be run at all.
struct ProcessOutcome {
    bool started = false;
    bool timedOut = false;
    bool crashed = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString startError;

    bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
};

struct ProcessJob {
    QString program;
    QStringList args;
    QString workingDir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Written to standard input, which is then closed; nothing ever waits on a terminal.
    QByteArray input;
    // 0 runs without a limit; otherwise the process and everything it started are killed when
    // the limit passes.
    int timeoutMs = 0;
};

// Runs `job` without blocking and calls `done` exactly once from the event loop. The process is
// owned by `context`: when that goes away first, the process is killed and `done` is not called.
void runProcess(QObject* context, ProcessJob job, std::function<void(ProcessOutcome)> done);
