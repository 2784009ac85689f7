#pragma once
// What an agent CLI leaves behind in a pane: Codex runs its helpers (the app server, the tool
// commands it keeps running in the background) in sessions of their own, where the pane's hang-up
// never reaches them, so they would outlive the pane. Linux only (/proc); elsewhere nothing is found.
#include <sys/types.h>
#include <vector>

#include <QString>

namespace hd {

struct StrayProcess {
    pid_t pid = 0;
    unsigned long long start = 0; // start time in clock ticks: tells a reused pid apart
};

// The processes below an agent CLI that leaves strays (Codex) under `shell` that left the shell's
// session, read from `proc_root`.
std::vector<StrayProcess> agent_strays(pid_t shell, const QString& proc_root = QStringLiteral("/proc"));
// Ends them: SIGTERM (and SIGCONT) now, SIGKILL after `grace_ms` for any still there. The
// kill is scheduled on the calling thread's event loop.
void end_strays(const std::vector<StrayProcess>& strays, int grace_ms = 2000);

} // namespace hd
