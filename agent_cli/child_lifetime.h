#pragma once
// Agent CLI runs that cannot outlive the program. Each child leads a process group of its own
// and is sent SIGTERM by the kernel when the program dies, however it dies (a kill -9 included),
// so no `claude -p` or `codex exec` goes on as an orphan. Ending a run ends its whole group: the
// tool processes the CLI started go with it.
#include <QProcess>
#include <csignal>

namespace hd {

// Call before start(). Replaces any child-process modifier set before.
void tie_to_program(QProcess& process);

// Sends `signal` to the group of a started process (to the process alone when it has no group of
// its own); nothing when it is not running.
void signal_process_group(const QProcess& process, int signal = SIGKILL);

} // namespace hd
