#pragma once
// Agent CLI runs that cannot outlive the program. Each child leads a process group of its own
// and is sent SIGKILL by the kernel when the program dies, however it dies (a kill -9 included),
// so no `claude -p` or `codex exec` goes on as an orphan (claude catches SIGTERM and would finish
// its turn). A small watcher process per run ("hd-group-watch", out of the run's group) then ends
// the rest of the group, the tools the CLI started, and leaves by itself once the group has
// ended. Ending a run ends its whole group the same way.
#include <QProcess>
#include <csignal>

namespace hd {

// Call before start(). Replaces any child-process modifier set before.
void tie_to_program(QProcess& process);

// Sends `signal` to the group of a started process (to the process alone when it has no group of
// its own); nothing when it is not running.
void signal_process_group(const QProcess& process, int signal = SIGKILL);

} // namespace hd
