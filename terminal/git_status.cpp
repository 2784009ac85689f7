/*
 * Works out a repository's state from a series of git runs, one after another, and words it for
 * the tooltip. read_git_info() sends each run through run_git(), which turns a missing git, a
 * time-out, a cancel and a non-zero exit into the same failed GitRun. Failure of the first run
 * means no result at all; after that, a failed run costs only the fields that depend on it.
 */
#include "terminal/git_status.h"

#include "terminal/captured_run.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

namespace hd {

namespace {

// The environment of every background git run.
QProcessEnvironment git_environment() {
    // Starting from the program's own environment keeps PATH, HOME and the user's git settings in
    // force.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Never take .git/index.lock just to refresh the index: a `git status` every few seconds
    // would otherwise make the user's own commits fail now and then.
    env.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    // Nobody is there to answer a prompt or page through output.
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_PAGER"), QStringLiteral("cat"));
    env.insert(QStringLiteral("PAGER"), QStringLiteral("cat"));
    // A repository named by the program's own environment would stand in for every project.
    env.remove(QStringLiteral("GIT_DIR"));
    env.remove(QStringLiteral("GIT_WORK_TREE"));
    env.remove(QStringLiteral("GIT_INDEX_FILE"));
    return env;
}

// A failed run and one that printed nothing both come out as "", so this suits only fields where
// empty means "none".
QString trimmed_output(const GitRun& run) {
    return run.ok ? run.output.trimmed() : QString();
}

} // namespace

QString GitInfo::tooltip() const {
    QStringList lines;
    lines << QStringLiteral("Branch: ") + branch;
    if (!upstream.isEmpty()) {
        QString line = QStringLiteral("Tracking: ") + upstream;
        QStringList parts;
        // A zero count is left out: 2 ahead and 0 behind of origin/main reads "Tracking:
        // origin/main — 2 ahead", and with both at zero the dash goes too.
        if (ahead) parts << QStringLiteral("%1 ahead").arg(ahead);
        if (behind) parts << QStringLiteral("%1 behind").arg(behind);
        if (!parts.isEmpty()) line += QStringLiteral(" — ") + parts.join(QStringLiteral(", "));
        lines << line;
    } else {
        lines << QStringLiteral("Tracking: no upstream set");
    }
    if (dirty) {
        QStringList parts;
        if (staged) parts << QStringLiteral("%1 staged").arg(staged);
        if (modified) parts << QStringLiteral("%1 modified").arg(modified);
        if (untracked) parts << QStringLiteral("%1 untracked").arg(untracked);
        lines << QStringLiteral("Changes: ") + parts.join(QStringLiteral(", "));
    } else {
        lines << QStringLiteral("Changes: working tree clean");
    }
    if (!last_commit.isEmpty()) lines << QStringLiteral("Last commit: ") + last_commit;
    return lines.join(QLatin1Char('\n'));
}

// In each line the first column is the state in the index and the second the state in the working
// tree, so the text must arrive with its leading blanks intact.
GitChanges parse_porcelain_status(const QString& text) {
    GitChanges changes;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // The newline that ends the output leaves an empty last piece, which must not count as a
        // change.
        if (line.trimmed().isEmpty()) continue;
        ++changes.dirty;
        const QChar index = line.size() > 0 ? line.at(0) : QLatin1Char(' ');
        const QChar tree = line.size() > 1 ? line.at(1) : QLatin1Char(' ');
        if (index == QLatin1Char('?') || tree == QLatin1Char('?')) {
            ++changes.untracked;
            continue;
        }
        // One path can count twice: "MM a.txt" adds 1 to dirty, 1 to staged and 1 to modified, so
        // the parts may exceed dirty.
        if (index != QLatin1Char(' ')) ++changes.staged;
        if (tree != QLatin1Char(' ')) ++changes.modified;
    }
    return changes;
}

GitRun run_git(const QString& cwd, const QStringList& args, int timeout_ms, const std::atomic_bool* cancel) {
    // Checked before git is even looked up, so once the flag is set the remaining runs of a read
    // fail at once.
    if (cancel && cancel->load()) return {};
    const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
    if (git.isEmpty()) return {};

    // Spawned, not forked: the poll runs git often, from a large process.
    const CapturedRun run =
        run_captured(git, args, cwd, git_environment().toStringList(), timeout_ms, cancel);
    if (!run.finished || run.exit_code != 0) return {};
    return {true, QString::fromUtf8(run.output)};
}

// A cancel halfway makes the later runs fail and can leave a partly filled result; GitPoller
// discards it, because its stop flag stays set.
std::optional<GitInfo> read_git_info(const QString& cwd, const std::atomic_bool* cancel) {
    // The 10 s limit holds for each run, not for the read as a whole.
    auto git = [&](const QStringList& args) { return run_git(cwd, args, 10000, cancel); };

    if (!git({QStringLiteral("rev-parse"), QStringLiteral("--git-dir")}).ok) return std::nullopt;

    GitInfo info;
    // This names the branch even before its first commit, when HEAD resolves to no commit yet. It
    // fails on a detached HEAD, which leads to the short id below, as in "detached@1a2b3c4".
    const GitRun symbolic = git({QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"),
                                 QStringLiteral("--short"), QStringLiteral("HEAD")});
    if (symbolic.ok) {
        info.branch = symbolic.output.trimmed();
    } else {
        const QString id = trimmed_output(
            git({QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD")}));
        info.branch = id.isEmpty() ? QStringLiteral("detached") : QStringLiteral("detached@") + id;
    }

    const GitRun status = git({QStringLiteral("status"), QStringLiteral("--porcelain")});
    // The raw output is passed on, not trimmed_output(): trimming would turn a first line " M
    // a.txt" into "M a.txt" and count it as staged instead of modified.
    const GitChanges changes = parse_porcelain_status(status.ok ? status.output : QString());
    info.dirty = changes.dirty;
    info.staged = changes.staged;
    info.modified = changes.modified;
    info.untracked = changes.untracked;

    // Git exits with an error when the branch has no upstream, which leaves this empty and skips
    // the counts.
    info.upstream =
        trimmed_output(git({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"),
                            QStringLiteral("--symbolic-full-name"), QStringLiteral("@{upstream}")}));
    if (!info.upstream.isEmpty()) {
        // The left side is the upstream, so its count comes first: "3 1" means 3 behind and 1
        // ahead.
        const QString counts =
            trimmed_output(git({QStringLiteral("rev-list"), QStringLiteral("--left-right"),
                                QStringLiteral("--count"), info.upstream + QStringLiteral("...HEAD")}));
        const QStringList parts =
            counts.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        bool ok_behind = false, ok_ahead = false;
        if (parts.size() == 2) {
            const int behind = parts[0].toInt(&ok_behind);
            const int ahead = parts[1].toInt(&ok_ahead);
            // Both numbers must parse, or both fields stay 0, so half a result is not shown.
            if (ok_behind && ok_ahead) {
                info.behind = behind;
                info.ahead = ahead;
            }
        }
    }

    // Without commits git log fails and this stays "". The relative date changes by itself, so
    // GitPoller strips it before comparing two states.
    info.last_commit = trimmed_output(
        git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%h %s (%cr)")}));
    return info;
}

} // namespace hd
