#pragma once
// The state of one git repository as the project header shows it, worked out by running `git`.
// Blocking: run it off the UI thread (GitPoller does).
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

namespace hd {

struct GitInfo {
    QString branch; // short branch name, "detached@<id>" or "detached"
    int dirty = 0;  // changed paths (non-blank lines of the short status)
    int staged = 0;
    int modified = 0;
    int untracked = 0;
    int ahead = 0;
    int behind = 0;
    QString upstream;    // "" when the branch tracks none
    QString last_commit; // "<id> <subject> (<relative date>)", "" without commits

    // The header label: the branch alone; the counts live in the tooltip.
    QString label() const { return branch; }
    QString tooltip() const;

    bool operator==(const GitInfo&) const = default;
};

// Counts of one `git status --porcelain` output.
struct GitChanges {
    int dirty = 0;
    int staged = 0;
    int modified = 0;
    int untracked = 0;
};
GitChanges parse_porcelain_status(const QString& text);

// The outcome of one git run: output only when git started, ended within its time-out and
// exited with 0.
struct GitRun {
    bool ok = false;
    QString output;
};

// Runs `git` from PATH in `cwd` with `args` (no shell), stdin from /dev/null, stderr dropped.
// It never takes optional locks (the user's own commits would meet `index.lock`), never prompts
// and never pages. A set `cancel` flag kills the run and makes it fail.
GitRun run_git(const QString& cwd, const QStringList& args, int timeout_ms = 10000,
               const std::atomic_bool* cancel = nullptr);

// The repository state of `cwd`, or none when it is not inside a repository or git cannot run.
std::optional<GitInfo> read_git_info(const QString& cwd, const std::atomic_bool* cancel = nullptr);

} // namespace hd

Q_DECLARE_METATYPE(hd::GitInfo)
Q_DECLARE_METATYPE(std::optional<hd::GitInfo>)
