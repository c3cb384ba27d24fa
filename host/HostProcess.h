#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

// What a child that was waited for gave: whether it started and exited normally with status 0,
// and its standard output.
struct ProcessOutput {
    bool succeeded = false;
    QByteArray out;
};

// Child processes of the host commands. They inherit the host's environment and working folder
// and get their arguments as a list, never through a shell.
namespace HostProcess {

// Starts `program` (a name looked up on the search path, or a path) without waiting for it.
// `finished` is called once the child has ended or could not start, on `context`'s thread, and
// not at all when `context` is destroyed first (which ends the child). Standard input is empty;
// standard error is dropped.
void run(QObject* context, const QString& program, const QStringList& args,
         std::function<void(ProcessOutput)> finished);

// Starts `program` on its own; it is not waited for and outlives the host. The failure text is
// osErrorText() of why it could not start.
Result<void> startDetached(const QString& program, const QStringList& args);

// `path` made absolute against the working folder, so that no program it is handed to can take
// it for an option.
QString absolutePath(const QString& path);

// The system's description of error number `code` followed by the number, as
// "No such file or directory (os error 2)".
QString osErrorText(int code);

// Why `program` cannot be started: ENOENT when no such program is found, EACCES when what is
// found is not an executable file, 0 when it can be, with its path in `found`.
int locate(const QString& program, QString* found);

} // namespace HostProcess
