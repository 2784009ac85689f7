#include "terminal/pty_spawn.h"

#include "terminal/child_reaper.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hd {
namespace {

std::vector<char*> pointers(const std::vector<QByteArray>& items) {
    std::vector<char*> out;
    out.reserve(items.size() + 1);
    for (const QByteArray& item : items)
        out.push_back(const_cast<char*>(item.constData()));
    out.push_back(nullptr);
    return out;
}

bool is_dir(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One attempt in one folder: errno of the failure, or 0 with *pid set.
int spawn_in(const SpawnPlan& plan, const QByteArray& dir, char** argv, char** env, pid_t* pid) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Every signal back to its default and none blocked: the window's own handlers (the quit
    // signals') and the mask of the thread that asked must not reach the shell.
    sigset_t all, none;
    sigfillset(&all);
#ifdef __GLIBC__
    // glibc's sigfillset leaves out the two signals it keeps for its threads (32 and 33), and its
    // spawn child then sets them to be ignored, which the shell and every program it runs would
    // inherit. Named here, they go back to their default like every other signal.
    for (int sig : {32, 33})
        all.__val[(sig - 1) / (8 * sizeof(unsigned long))] |= 1UL
                                                              << ((sig - 1) % (8 * sizeof(unsigned long)));
#endif
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!dir.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    // Opened after setsid and without O_NOCTTY: the terminal becomes the controlling one.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, plan.slave_path.constData(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    const int rc = ::posix_spawn(pid, plan.program.constData(), &actions, &attr, argv, env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc;
}

} // namespace

SpawnOutcome spawn_on_pty(const SpawnPlan& plan) {
    SpawnOutcome out;
    std::vector<char*> argv = pointers(plan.argv);
    std::vector<char*> env = pointers(plan.env);
    const std::size_t tries = plan.dirs.empty() ? 1 : plan.dirs.size();
    for (std::size_t i = 0; i < tries; ++i) {
        const QByteArray dir = plan.dirs.empty() ? QByteArray() : plan.dirs[i];
        pid_t pid = -1;
        const int rc = spawn_in(plan, dir, argv.data(), env.data(), &pid);
        if (rc == 0) {
            out.pid = pid;
            out.pidfd = open_pidfd(pid);
            out.dir_index = int(i);
            out.error = 0;
            return out;
        }
        out.error = rc;
        // Only a folder that went away since it was chosen is worth another try.
        if (dir.isEmpty() || is_dir(dir)) break;
    }
    return out;
}

const char* spawn_error_words(int error) {
    switch (error) {
    case ENOENT:
        return "no such file or directory";
    case EACCES:
        return "permission denied";
    case ENOEXEC:
        return "not an executable program";
    case ENOTDIR:
        return "a part of its path is not a folder";
    case ELOOP:
        return "too many symbolic links";
    case E2BIG:
        return "the argument list is too long";
    case ENOMEM:
        return "out of memory";
    case ETXTBSY:
        return "the file is being written";
    case EISDIR:
        return "it is a folder";
    case EAGAIN:
        return "the system has no room for another process";
    default:
        return "the system refused to run it";
    }
}

} // namespace hd
