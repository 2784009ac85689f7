/*
 * Collects ended child processes without blocking, so that they do not stay behind as zombies.
 * reap_later tries at once and otherwise leaves a watcher on the application object: a notifier
 * when there is a pidfd, a repeating timer when there is none. It takes over the pidfd and closes
 * it.
 */
#include "terminal/child_reaper.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hd {

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : int(fd);
#else
    return -1;
#endif
}

int status_code(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    // An end by signal 9 gives 137, as shells report it.
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

namespace {

// True when `pid` is collected (or is no longer ours to collect).
bool try_collect(pid_t pid) {
    int st = 0;
    const pid_t r = ::waitpid(pid, &st, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
}

} // namespace

void reap_later(pid_t pid, int pidfd) {
    if (pid <= 0) return;
    if (try_collect(pid)) {
        if (pidfd >= 0) ::close(pidfd);
        return;
    }
    QObject* owner = QCoreApplication::instance();
    if (!owner) {
        if (pidfd >= 0) ::close(pidfd);
        return;
    }
    if (pidfd >= 0) {
        auto* notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, owner);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, pid, pidfd] {
            // A pidfd turns readable when its process ends.
            if (!try_collect(pid)) return;
            // Disabled before the close, so the notifier does not watch a number that may soon
            // belong to another file.
            notifier->setEnabled(false);
            ::close(pidfd);
            notifier->deleteLater();
        });
        return;
    }
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, pid] {
        if (try_collect(pid)) timer->deleteLater();
    });
    timer->start(250);
}

} // namespace hd
