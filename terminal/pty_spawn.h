#pragma once
// Starts a program on the slave side of a pseudo-terminal with posix_spawn. The child is made
// with vfork semantics (it shares the parent's memory until it runs the program), so starting a
// shell costs the same in a large process as in a small one: fork would copy every page table of
// the window first. Everything the child needs is worked out beforehand; the child itself only
// becomes a session leader with the terminal as its controlling terminal, resets its signals,
// closes every descriptor above 2, changes folder and runs the program (glibc's spawn child makes
// async-signal-safe calls only).
#include <QByteArray>
#include <sys/types.h>
#include <vector>

namespace hd {

struct SpawnPlan {
    QByteArray program;           // the file to run, already looked up along PATH
    std::vector<QByteArray> argv; // argv[0] included
    std::vector<QByteArray> env;  // "NAME=value" lines, exactly what the child gets
    std::vector<QByteArray> dirs; // folders to start in, in order of preference
    QByteArray slave_path;        // the terminal's slave device (/dev/pts/N)
};

struct SpawnOutcome {
    pid_t pid = -1;     // the child, or -1 when it could not be started
    int pidfd = -1;     // a pidfd for the child (-1 when the system has none)
    int error = 0;      // errno of the failed start
    int dir_index = -1; // the entry of dirs the child started in
};

// Runs the plan: the child opens the slave side itself, after it has left the parent's session,
// so that the terminal becomes its controlling terminal. A folder that has vanished meanwhile
// gives way to the next one. Callable from any thread.
SpawnOutcome spawn_on_pty(const SpawnPlan& plan);

// A few words on why a program could not be run, for the pane ("no such file or directory").
const char* spawn_error_words(int error);

} // namespace hd
