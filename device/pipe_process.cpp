/*
 * Spawns a child with its output on a pipe, and lets one thread read that pipe while another may
 * kill the child. lock_ guards pid_ and killed_, so a kill lands either before the spawn, which is
 * then refused, or after it, on a known id. finish() does the reaping and runs from the destructor
 * as well; a second call finds nothing left to do.
 */
#include "device/pipe_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace hd {

PipeProcess::~PipeProcess() {
    finish();
}

bool PipeProcess::start(const QList<QByteArray>& args, QString* error) {
    QList<QByteArray> copy = args;
    std::vector<char*> argv;
    for (QByteArray& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    // Close-on-exec keeps both ends out of other children; the dup2 below gives this child its
    // copy as descriptor 1. The reader sees an end only once every write end is closed, the
    // parent's too.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    // Blocked and ignored signals would survive the exec, so the child gets an empty mask and
    // default SIGPIPE and SIGCHLD.
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int rc;
    {
        QMutexLocker hold(&lock_);
        pid_t pid = 0;
        rc = killed_ || argv.empty() || !argv[0]
                 ? ECANCELED
                 : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
        if (rc == 0) {
            pid_ = pid;
            fd_ = fds[0];
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        // A refused start leaves the text empty; a failed spawn gives the system's reason.
        if (error) *error = rc == ECANCELED ? QString() : QString::fromLocal8Bit(std::strerror(rc));
        return false;
    }
    return true;
}

void PipeProcess::kill() {
    QMutexLocker hold(&lock_);
    killed_ = true;
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void PipeProcess::finish() {
    pid_t pid = 0;
    {
        QMutexLocker hold(&lock_);
        pid = pid_;
        pid_ = 0; // cleared before reaping, so kill() never signals a reused id
        if (pid > 0) ::kill(pid, SIGKILL);
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (pid > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

} // namespace hd
