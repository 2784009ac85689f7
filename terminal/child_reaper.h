#pragma once
// Collects ended children by pid, never with waitpid(-1) (that would take QProcess's children).
#include <sys/types.h>

namespace hd {

// Opens a pidfd for `pid` (-1 when the system has none).
int open_pidfd(pid_t pid);
// Collects `pid` whenever it ends, on the UI thread's event loop; takes ownership of `pidfd`
// (may be -1: the child is then polled).
void reap_later(pid_t pid, int pidfd);
// Decodes a wait status: the exit code, or 128 + the signal number.
int status_code(int wait_status);

} // namespace hd
