/*
 * Starts programs in two ways: as a QProcess owned by the caller's context, whose standard output
 * comes back through a callback, or detached, where only the outcome of the start is returned. The
 * detached way resolves the program with locate first, so that a missing or non-executable file
 * gives an error number before any start is tried. Nothing is kept between calls.
 */
#include "host/HostProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

namespace HostProcess {

namespace {

// Qt reports a failed start as text only ("execv: Exec format error"); the number comes back by
// finding the error with that description.
int errorNumberOf(const QString& qtText)
{
    // Text without ": " is compared whole. "execv: Exec format error" leaves "Exec format error",
    // which on Linux matches at code 8.
    const QString description = qtText.section(QStringLiteral(": "), -1);
    for (int code = 1; code < 256; ++code) {
        if (description == QString::fromLocal8Bit(std::strerror(code)))
            return code;
    }
    return 0;
}

} // namespace

void run(QObject* context, const QString& program, const QStringList& args,
         std::function<void(ProcessOutput)> finished)
{
    auto* process = new QProcess(context);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, context,
                     [process, finished](int code, QProcess::ExitStatus status) {
                         // Deletion is deferred because this runs inside the process's own signal,
                         // and its output is still read below.
                         process->deleteLater();
                         finished(ProcessOutput{status == QProcess::NormalExit && code == 0,
                                                process->readAllStandardOutput()});
                     });
    // Only a failed start has no finished() after it.
    QObject::connect(process, &QProcess::errorOccurred, context,
                     [process, finished](QProcess::ProcessError error) {
                         // After other errors, such as a crash, finished() still comes; answering
                         // here too would call the callback twice.
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         finished(ProcessOutput{});
                     });
    process->start(program, args);
}

Result<void> startDetached(const QString& program, const QStringList& args)
{
    QString found;
    if (const int error = locate(program, &found))
        return Failure{osErrorText(error)};
    QProcess process;
    process.setProgram(found);
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached())
        return {};
    const int error = errorNumberOf(process.errorString());
    return Failure{error ? osErrorText(error) : process.errorString()};
}

QString absolutePath(const QString& path)
{
    // An empty path stays empty instead of becoming the working folder. With "/home/me" as that
    // folder, "-n" becomes "/home/me/-n".
    return path.isEmpty() || QDir::isAbsolutePath(path) ? path : QDir::current().filePath(path);
}

QString osErrorText(int code)
{
    return QStringLiteral("%1 (os error %2)")
        .arg(QString::fromLocal8Bit(std::strerror(code)))
        .arg(code);
}

int locate(const QString& program, QString* found)
{
    if (!program.contains(QLatin1Char('/'))) {
        *found = QStandardPaths::findExecutable(program);
        return found->isEmpty() ? ENOENT : 0;
    }
    const QFileInfo info(program);
    if (!info.exists())
        return ENOENT;
    // A folder can carry the execute bit too, hence the isFile() test.
    if (!info.isFile() || !info.isExecutable())
        return EACCES;
    *found = info.absoluteFilePath();
    return 0;
}

} // namespace HostProcess
