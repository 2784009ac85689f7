#pragma once
// Which processes run under which shell, which of them are Claude Code, and which session each
// running `claude` writes. Linux reads /proc; `ps` is the fallback elsewhere or when /proc is
// not there. Plain functions: everything but claude_pid runs on the status poller's thread.
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace hd {

using Pid = long long;

struct ProcessTree {
    std::unordered_map<Pid, std::vector<Pid>> children; // parent → children, in listing order
    std::unordered_map<Pid, QString> comm;              // pid → command name
    // pid → the script a `node` process was given (its path as given), for the CLIs written for
    // node: they run under node's name until they name themselves or hand over to a native
    // program. Filled from /proc only.
    std::unordered_map<Pid, QString> script;
};

// A snapshot of every process; empty when neither /proc nor `ps` can be read.
ProcessTree process_tree();
// The same from /proc only (empty when it is not there), and from `ps` only.
ProcessTree process_tree_from_proc(const QString& proc_root = QStringLiteral("/proc"));
ProcessTree process_tree_from_ps();
// Runs `ps` with `args` in the C locale; none when it cannot start, fails or runs past the
// time-out (the child is then ended).
std::optional<QByteArray> run_ps(const QStringList& args, int timeout_ms = 5000);
// Parses the output of `ps -eo pid=,ppid=,comm=`.
ProcessTree parse_ps_tree(const QByteArray& output);

// The processes below `pid`: depth first, each before its own descendants, the last-listed
// sibling first. `visit` returning false stops the walk.
void walk_descendants(Pid pid, const ProcessTree& tree, const std::function<bool(Pid)>& visit);
std::vector<Pid> descendants(Pid pid, const ProcessTree& tree);

// "claude" or a path ending in "/claude".
bool is_claude(const QString& comm);
// The outermost `claude` under a shell, first in walk order.
std::optional<Pid> claude_pid(Pid shell_pid, const ProcessTree& tree);
// Whether Claude Code or Codex runs anywhere under the shell.
bool runs_agent_cli(Pid shell_pid, const ProcessTree& tree);
// The name of the first agent CLI (AGENT_CLIS) under the shell in walk order, by its command or
// by the script its node process runs (so it counts from the moment it is started, not only once
// its launcher has handed over); "" for none.
QString agent_cli_under(Pid shell_pid, const ProcessTree& tree);

struct SessionRef {
    QString session_id;
    QString cwd;
};

// ~/.claude/sessions
QString session_registry();
// The session a running `claude` keeps in its registry file; none when the file is missing,
// names another pid, or holds an id that is not a UUID.
std::optional<SessionRef> session_for_pid(Pid pid);

// The CLAUDE_CODE_SESSION_ID in a process's environment (Claude Code sets it in the children
// it starts for tool calls). Reads only that one variable and never keeps the rest.
std::optional<QString> env_session_id(Pid pid);
// The first "CLAUDE_CODE_SESSION_ID=<36 of hex or '-'>" in some text (of `ps eww`).
std::optional<QString> find_session_env(const QByteArray& text);

// Live `claude` pid → session id. `cache` (the caller's, kept across polls) remembers ids learned
// by an environment sniff until the process ends; a registry file always wins.
std::unordered_map<Pid, QString> session_ids(const ProcessTree& tree,
                                             std::unordered_map<Pid, QString>& cache);

// Session id → start (seconds since the epoch) of the project's `limit` newest transcripts:
// the first timestamped record, else the file's birth (or status-change) time.
std::map<QString, double> session_starts(const QString& project_path, int limit = 8);
// A transcript's first "timestamp", in seconds since the epoch; 0 when there is none.
double first_timestamp(const QString& file);

// Pid → start time in seconds since the epoch.
std::unordered_map<Pid, double> process_starts(const std::vector<Pid>& pids);
// Parses the output of `ps -o pid=,lstart= -p …` (local time, C locale).
std::unordered_map<Pid, double> parse_ps_starts(const QByteArray& output);

} // namespace hd
