/*
 * Starts the current version as a child process and polls until it reports its start, ends, or the
 * wait runs out. The report is read from the install folder and the end from waitpid. A launch
 * that fails and a child that ends in failure take the same path: the folder goes back to another
 * version, which is started with the same arguments.
 */
#include "host/update/Relaunch.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace Relaunch {

namespace {

// A child of this process, so that how it ends is known; it lives on after this process ends.
pid_t spawn(const QString& program, const QStringList& arguments)
{
    // `argv` points into these arrays, so they have to outlive the posix_spawn call.
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        bytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The error comes back as the return value, not in errno. Some systems report a failed exec as
    // a child that exits with 127 instead; the watching loop then handles it.
    if (posix_spawn(&pid, argv.front(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

QString programOf(const InstallFolder& install, const QString& version)
{
    return install.versionFolder(version) + QStringLiteral("/bin/orvan");
}

Outcome fallBack(const InstallFolder& install, const QString& failed, const QString& why,
                 const QStringList& arguments)
{
    // The folder is switched first, since its answer names the version to start. That version is
    // not watched: having a process id counts as FellBack.
    const auto back = install.fallBack(failed);
    if (!back) {
        std::fprintf(stderr, "Orvan %s did not start (%s): %s\n", qPrintable(failed),
                     qPrintable(why), qPrintable(back.error()));
        return Outcome::Failed;
    }
    std::fprintf(stderr, "Orvan %s did not start (%s); going back to %s\n", qPrintable(failed),
                 qPrintable(why), qPrintable(back.value()));
    return spawn(programOf(install, back.value()), arguments) > 0 ? Outcome::FellBack
                                                                  : Outcome::Failed;
}

} // namespace

Outcome startAndWatch(const InstallFolder& install, const QStringList& arguments, int waitMs)
{
    const QString fresh = install.currentVersion();
    if (fresh.isEmpty())
        return Outcome::Failed;
    const pid_t pid = spawn(programOf(install, fresh), arguments);
    if (pid <= 0)
        return fallBack(install, fresh, QStringLiteral("it cannot be run"), arguments);

    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        // Comparing with `fresh` keeps a report left by another version from ending the wait.
        if (install.startedVersion() == fresh)
            return Outcome::Started;
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            // The child may have reported and ended between the check above and waitpid, so the
            // report is read once more before its end is judged.
            if (install.startedVersion() == fresh)
                return Outcome::Started;
            // A clean end before it said it started: it handed over to an instance started
            // meanwhile, which is the new version too.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return Outcome::StillStarting;
            const QString why = WIFSIGNALED(status)
                                    ? QStringLiteral("signal %1").arg(WTERMSIG(status))
                                    : QStringLiteral("status %1").arg(WEXITSTATUS(status));
            return fallBack(install, fresh, why, arguments);
        }
        // Without a way to learn how the child ended, for example when it was already reaped,
        // nothing is rolled back.
        if (ended < 0 && errno != EINTR)
            return Outcome::StillStarting;
        // Tested after the other checks, so even a wait of 0 looks once.
        if (deadline.hasExpired())
            return Outcome::StillStarting;
        QThread::msleep(50);
    }
}

} // namespace Relaunch
