#include "sidecar/ChildProcess.h"

#include <QProcess>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace ChildProcess {

void prepare(QProcess& process, Group group)
{
    const bool ownGroup = group == Group::Own;
#ifdef Q_OS_LINUX
    // Taken before the fork: the child compares its parent with it once the signal is asked for.
    const pid_t sidecar = ::getpid();
    // Runs in the child between fork and exec: async-signal-safe calls only.
    process.setChildProcessModifier([sidecar, ownGroup] {
        if (ownGroup)
            ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The sidecar died before the request took hold, so no signal will come: go now.
        if (::getppid() != sidecar)
            ::_exit(127);
    });
#else
    // macOS has no parent-death signal. The equivalent would be a kqueue watch on the sidecar's
    // pid (EVFILT_PROC, NOTE_EXIT) in the child; the app ends what it can instead.
    if (ownGroup)
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
}

} // namespace ChildProcess
