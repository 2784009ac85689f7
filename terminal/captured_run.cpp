/*
 * Starts a program with its output on a pipe, reads until the pipe closes, then collects the exit
 * status. Both loops watch the same clock and the cancel flag, and either of these kills the
 * program. The result fills in as the run goes on: `started` after the spawn, `output` while
 * reading, `finished` and the exit code last, so an early return leaves the later fields at their
 * defaults.
 */
#include "terminal/captured_run.h"

#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace hd {
namespace {

std::vector<QByteArray> local(const QStringList& items) {
    std::vector<QByteArray> out;
    out.reserve(std::size_t(items.size()));
    for (const QString& s : items)
        out.push_back(s.toLocal8Bit());
    return out;
}

// The pointers lead into the byte arrays, so `items` must stay alive and unchanged until the spawn
// is done. The closing null marks the end of the list for exec.
std::vector<char*> pointers(std::vector<QByteArray>& items) {
    std::vector<char*> out;
    for (QByteArray& b : items)
        out.push_back(b.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

CapturedRun run_captured(const QString& program, const QStringList& args, const QString& cwd,
                         const QStringList& env, int timeout_ms, const std::atomic_bool* cancel) {
    CapturedRun run;
    int out[2];
    // Close-on-exec keeps the pipe out of programs that other threads start meanwhile; a copy of
    // the write end held there would delay the end of file.
    if (::pipe2(out, O_CLOEXEC) != 0) return run;

    std::vector<QByteArray> argv_bytes = local(QStringList{program} + args);
    std::vector<QByteArray> env_bytes = local(env);
    std::vector<char*> argv = pointers(argv_bytes);
    std::vector<char*> envp = pointers(env_bytes);
    const QByteArray path = QFile::encodeName(program);
    const QByteArray dir = QFile::encodeName(cwd);

    // The actions run in the child in the order added. The dup2 has to come before the closefrom,
    // which closes the pipe's own descriptors, and the copy on standard output does not inherit
    // close-on-exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!dir.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals carry over through exec, so the child gets an empty mask and
    // default handling whatever the calling thread had set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.constData(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return run;
    }
    run.started = true;

    // Read in short steps so that a cancel ends a slow program at once, not after its time-out.
    QElapsedTimer clock;
    clock.start();
    bool open = true;
    bool killed = false;
    char buf[65536];
    while (open) {
        if (clock.elapsed() >= timeout_ms || (cancel && cancel->load())) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // Waits at most 50 ms, so a cancel is noticed about that soon even when the program prints
        // nothing.
        const int ready = ::poll(&p, 1, 50);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        // A read of 0 means that no write end is left open, which is why the parent closed its own
        // copy right after the spawn.
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n > 0) {
            run.output.append(buf, qsizetype(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            open = false;
        }
    }
    ::close(out[0]);
    // Collected by its own pid (never waitpid(-1), which would take others' children); a program
    // that closed its output but runs on is still bound by the time.
    int status = 0;
    for (;;) {
        // After SIGKILL the end is near, so the wait may block; otherwise it returns at once and
        // the loop can check time and cancel.
        const pid_t r = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return run;
        if (r == 0) {
            if (clock.elapsed() >= timeout_ms || (cancel && cancel->load())) {
                ::kill(pid, SIGKILL);
                killed = true;
                continue;
            }
            ::usleep(2000);
        }
    }
    // Output read before the kill stays in the result, with `finished` false.
    if (killed) return run;
    run.finished = true;
    // Exit code 3 gives 3; an end by a signal not sent here gives -1 with `finished` still true.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace hd
