/*
 * Finds processes that an agent CLI started outside the shell's session, and ends them.
 * agent_strays walks the process tree under the shell and compares sessions; end_strays signals
 * what it found. The start time links the two: a pid may be reused during the grace period, so the
 * later kill goes ahead only if the start time still matches.
 */
#include "terminal/agent_strays.h"

#include "agent_cli/agent_clis.h"
#include "agent_cli/claude_processes.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <optional>

namespace hd {
namespace {

struct Stat {
    pid_t session = 0;
    unsigned long long start = 0;
};

// /proc/<pid>/stat: after the name, field 3 on is state, ppid, pgrp, session, … starttime (22).
std::optional<Stat> read_stat(const QString& proc_root, pid_t pid) {
    QFile f(proc_root + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/stat"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray line = f.readAll();
    // The name may itself hold spaces and brackets, so the last ")" is the one that ends it.
    const int close = line.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    // Skipping ") " makes fields[0] field 3, so field n sits at n - 3: the session (6) at 3 and
    // the start time (22) at 19, hence at least 20 fields.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 20) return std::nullopt;
    return Stat{pid_t(fields[3].toInt()), fields[19].toULongLong()};
}

// An agent CLI whose helpers leave the pane's session.
bool leaves_strays(const QString& comm) {
    const AgentCli* cli = agent_cli_of_process(comm);
    return cli && cli->leaves_strays;
}

} // namespace

std::vector<StrayProcess> agent_strays(pid_t shell, const QString& proc_root) {
    std::vector<StrayProcess> out;
    const std::optional<Stat> own = read_stat(proc_root, shell);
    if (!own) return out;
    const ProcessTree tree = process_tree_from_proc(proc_root);
    std::vector<Pid> seen;
    walk_descendants(shell, tree, [&](Pid p) {
        const auto it = tree.comm.find(p);
        if (it == tree.comm.end() || !leaves_strays(it->second)) return true;
        for (Pid child : descendants(p, tree)) {
            // With one such CLI running below another, the inner one's children turn up in both
            // walks; this keeps them from being listed twice.
            if (std::find(seen.begin(), seen.end(), child) != seen.end()) continue;
            seen.push_back(child);
            const std::optional<Stat> st = read_stat(proc_root, pid_t(child));
            // A process that ended since the tree was read has no stat any more and is left out.
            if (st && st->session != own->session) out.push_back({pid_t(child), st->start});
        }
        return true;
    });
    return out;
}

void end_strays(const std::vector<StrayProcess>& strays, int grace_ms) {
    if (strays.empty()) return;
    // SIGCONT follows because a stopped process does not act on SIGTERM until it runs again.
    for (const StrayProcess& s : strays) {
        ::kill(s.pid, SIGTERM);
        ::kill(s.pid, SIGCONT);
    }
    // Some ignore SIGTERM (Codex's app server does): what is still the same process goes for good.
    QTimer::singleShot(grace_ms, QCoreApplication::instance(), [strays] {
        for (const StrayProcess& s : strays) {
            const std::optional<Stat> st = read_stat(QStringLiteral("/proc"), s.pid);
            if (st && st->start == s.start) ::kill(s.pid, SIGKILL);
        }
    });
}

} // namespace hd
