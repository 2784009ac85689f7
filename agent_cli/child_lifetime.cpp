#include "agent_cli/child_lifetime.h"

#include <sys/prctl.h>
#include <unistd.h>

namespace hd {

void tie_to_program(QProcess& process) {
    const pid_t program = ::getpid();
    // Runs in the child between fork and exec: async-signal-safe calls only.
    process.setChildProcessModifier([program] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The program may have died before the line above took effect.
        if (::getppid() != program) ::_exit(127);
    });
}

void signal_process_group(const QProcess& process, int signal) {
    const qint64 pid = process.processId();
    if (pid <= 0 || process.state() == QProcess::NotRunning) return;
    if (::getpgid(pid_t(pid)) == pid_t(pid))
        ::kill(-pid_t(pid), signal);
    else
        ::kill(pid_t(pid), signal);
}

} // namespace hd
