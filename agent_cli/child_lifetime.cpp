#include "agent_cli/child_lifetime.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace hd {

namespace {

// The read end of a pipe whose write end only this process keeps open (both ends close on exec):
// when the program goes, however it goes, the kernel closes the write end and a reader of the
// other end sees the end of the file. -1 when the pipe could not be made.
int program_end_reader() {
    static const int reader = [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
        return fds[0]; // the write end, fds[1], stays open for the life of the program
    }();
    return reader;
}

void close_all_above(int keep) {
    // Every descriptor from 3 up but `keep` (which is 3 or more).
    const bool below = keep == 3 || ::close_range(3, unsigned(keep) - 1, 0) == 0;
    if (below && ::close_range(unsigned(keep) + 1, ~0U, 0) == 0) return;
    for (int fd = 3; fd < 65536; ++fd)
        if (fd != keep) ::close(fd);
}

// Runs in the CLI's child between fork and exec, with the CLI leading its own group: forks a
// watcher that ends that whole group with SIGKILL once the program is gone, so the tools the CLI
// started go too, and that leaves as soon as the group has ended on its own. Async-signal-safe
// calls only, in the watcher for the whole of its life.
void start_group_watcher(int program_end) {
    const pid_t group = ::getpid();
    if (program_end < 0 || ::_Fork() != 0) return; // the CLI goes on (without a watcher if fork failed)
    ::setpgid(0, 0); // out of the CLI's group: the group ends without it and its signals miss it
    ::prctl(PR_SET_NAME, "hd-group-watch");
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
        ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // No standard streams and no other descriptor: the CLI's output pipes and the start-up pipe
    // of the program's process launcher must close when the CLI ends, not when the watcher does.
    int end = ::fcntl(program_end, F_DUPFD, 3);
    if (end < 0) ::_exit(0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd <= 2; ++fd)
        null >= 0 ? ::dup2(null, fd) : ::close(fd);
    close_all_above(end);
    for (;;) {
        pollfd p{end, POLLIN, 0};
        const int ready = ::poll(&p, 1, 1000);
        if (ready > 0) {
            ::kill(-group, SIGKILL); // the program is gone
            ::_exit(0);
        }
        if (ready < 0 && errno != EINTR) ::_exit(0);
        if (::kill(-group, 0) != 0 && errno == ESRCH) ::_exit(0); // the run's group has ended
    }
}

} // namespace

void tie_to_program(QProcess& process) {
    const pid_t program = ::getpid();
    const int program_end = program_end_reader();
    // Runs in the child between fork and exec: async-signal-safe calls only.
    process.setChildProcessModifier([program, program_end] {
        ::setpgid(0, 0);
        // SIGKILL: a CLI that catches SIGTERM (claude does) would otherwise finish its turn alone.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have died before the line above took effect.
        if (::getppid() != program) ::_exit(127);
        start_group_watcher(program_end);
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
