// Git state read from real repositories, the background poller, and the git menu's commands
// run through a real shell.
#include "terminal/git_poller.h"
#include "terminal/git_status.h"
#include "terminal/git_status_commands.h"
#include "tests/support/event_drain.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <sys/types.h>

using namespace hd;

namespace {

// A code of -1 means there is no exit code to report: the program crashed or did not finish in
// time. The output holds error messages as well, for use in failure texts.
struct Result {
    int code = -1;
    QString out;
};

// Blocks without running the event loop, so timers and queued signals of this thread stand still
// meanwhile. git_pumping() is the variant for tests that need them to go on.
Result run(const QString& cwd, const QString& program, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(cwd);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A child that asks for input gets end of file at once instead of waiting until the time
    // limit.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    // waitForFinished() also returns false for a program that could not be started, so that case
    // is reported as timed out too. After kill() the second wait collects the child before the
    // QProcess is destroyed.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("timed out")};
    }
    // An exit code means something only after a normal exit; a crash becomes -1 so it can't pass
    // for success.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

Result git(const QString& cwd, const QStringList& args) {
    return run(cwd, QStringLiteral("git"), args);
}

// The same as git(), keeping the event loop turning meanwhile, as a user's own git would.
Result git_pumping(const QString& cwd, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(cwd);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("git"), args);
    QElapsedTimer clock;
    clock.start();
    // The event loop may see the end first, after which waitForFinished() reports false.
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(5)) {
        QCoreApplication::processEvents();
        // Each wait lasts only 5 ms, so the overall limit has to be kept by a separate clock.
        if (clock.elapsed() > 60000) {
            p.kill();
            p.waitForFinished();
            return {-1, QStringLiteral("timed out")};
        }
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// A macro because QVERIFY2 returns from the function it stands in: within a helper it would leave
// only the helper and the test would run on. It therefore fits only functions returning void. The
// variadic part takes in the commas of a braced argument list, which the preprocessor would
// otherwise split.
#define GIT(cwd, ...)                                                                                        \
    do {                                                                                                     \
        const Result r_ = git(cwd, __VA_ARGS__);                                                             \
        QVERIFY2(r_.code == 0, qPrintable(r_.out));                                                          \
    } while (0)

bool write_file(const QString& path, const QByteArray& text) {
    return hd::test::write_text(path, text);
}

// Sets an environment variable for one scope.
class EnvGuard {
  public:
    // The old state is read in the initializers, before the body overwrites it. had_ is kept apart
    // because qgetenv() gives an empty array both for an unset variable and for one set to
    // nothing.
    EnvGuard(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    // Restores what this guard found, so guards on the same variable must end in reverse order, as
    // nested scopes do.
    ~EnvGuard() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must live as long as the guard; the callers pass
    // string literals.
    const char* name_;
    bool had_;
    QByteArray old_;
};

// A `git` on PATH that runs `script_body` (sh) before handing over to the real git.
class GitWrapper {
  public:
    // The order matters: the real git is looked up while PATH is still the old one. Looked up
    // later, it would be this wrapper, and the exec at its end would start itself again without
    // end.
    explicit GitWrapper(const QByteArray& script_body) {
        real_ = QStandardPaths::findExecutable(QStringLiteral("git"));
        // The arg() call belongs to the last literal only, so a %1 in the body is left alone and
        // callers fill in their own beforehand. "$@" hands the arguments on unchanged. A body that
        // calls exec itself never gets to the real git.
        const QString script = QStringLiteral("#!/bin/sh\n") + QString::fromUtf8(script_body) +
                               QStringLiteral("\nexec '%1' \"$@\"\n").arg(real_);
        write_file(path(QStringLiteral("git")), script.toUtf8());
        // Without the execute permission the search through PATH would pass over the script and
        // find the real git.
        QFile::setPermissions(path(QStringLiteral("git")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The folder goes in front of the old PATH: this git is found first, while sh, sleep and
        // the other tools are still found behind it.
        path_env_ = std::make_unique<EnvGuard>("PATH", (dir_.path() + QLatin1Char(':')).toLocal8Bit() +
                                                           qgetenv("PATH"));
    }
    QString path(const QString& name) const { return dir_.filePath(name); }

  private:
    QTemporaryDir dir_;
    QString real_;
    // Declared last and so destroyed first: PATH is put back before the folder with the script is
    // removed.
    std::unique_ptr<EnvGuard> path_env_;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot ending in _data
// supplies the rows for the one it is named after. The tests work in separately named folders
// below root_, so they don't depend on each other's repositories.
class TestGitStatus : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();

    void no_repository_gives_none_data();
    void no_repository_gives_none();
    void git_missing_from_path_gives_none();
    void new_repository_without_commits();
    void detached_head();
    void tracking_upstream();
    void staged_rename_changed_again_and_untracked();
    void clean_tree_and_last_commit();
    void porcelain_counts_data();
    void porcelain_counts();
    void tooltip_lines_data();
    void tooltip_lines();
    void background_git_never_locks_prompts_or_pages();

    void menu_rows();
    void commit_message_reaches_git_unchanged_data();
    void commit_message_reaches_git_unchanged();
    void commit_dialog_data();
    void commit_dialog();

    void poller_reads_new_project_at_once();
    void poller_refresh_and_untrack();
    void poller_uses_at_most_three_threads();
    void poller_ticks_on_its_interval();
    void poller_rests_longer_while_nothing_changes();
    void poller_reads_when_git_changes_the_repository_data();
    void poller_reads_when_git_changes_the_repository();
    void poller_reads_a_nudged_project_soon();
    void poller_rests_on_a_timer_only_for_the_shown_project();
    void poller_shutdown_emits_nothing_and_kills_git();
    void users_commits_beside_the_poller_never_meet_index_lock();

  private:
    // A fresh repository in a temporary folder that lives as long as the test object.
    QString new_repo(const QString& name, const QStringList& init_args = {});
    // Stages everything in the repository, not just the given file, then commits and returns the
    // short id of HEAD.
    QString commit_file(const QString& repo, const QString& file, const QByteArray& text,
                        const QString& message);
    // The folder and all repositories in it are removed when the test object is destroyed.
    QTemporaryDir root_;
};

// Qt Test calls this before the first test; if a check fails here, the tests are not run. The
// default branch written below is what later comparisons with "main" rest on.
void TestGitStatus::initTestCase() {
    QVERIFY(root_.isValid());
    // The sandboxed home has no identity; give the repositories made here one.
    QVERIFY(write_file(QDir::homePath() + QStringLiteral("/.gitconfig"),
                       "[user]\n\tname = Test User\n\temail = test@example.invalid\n"
                       "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n"));
    // Keeps the machine's system-wide git settings out. It is set without a guard because it has
    // to hold for the whole run.
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
}

QString TestGitStatus::new_repo(const QString& name, const QStringList& init_args) {
    const QString dir = root_.filePath(name);
    QDir().mkpath(dir);
    const Result r = git(dir, QStringList{QStringLiteral("init"), QStringLiteral("-q")} + init_args);
    // GIT can't be used in a function that returns a value, so a failure is only logged here and
    // the test stops at its own checks later.
    if (r.code != 0) qWarning() << r.out;
    return dir;
}

QString TestGitStatus::commit_file(const QString& repo, const QString& file, const QByteArray& text,
                                   const QString& message) {
    write_file(repo + QLatin1Char('/') + file, text);
    git(repo, {QStringLiteral("add"), QStringLiteral("-A")});
    const Result r =
        git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
    if (r.code != 0) qWarning() << r.out;
    // The same short form appears in the detached label and in the last-commit line, so tests can
    // compare against it directly. trimmed() takes off git's line end.
    return git(repo, {QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD")})
        .out.trimmed();
}

// The kinds range from no .git at all to a .git that git itself rejects. In each case the answer
// must be no information, not an error or half-filled values.
void TestGitStatus::no_repository_gives_none_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain folder") << "plain";
    QTest::newRow("missing folder") << "missing";
    QTest::newRow(".git folder with a broken HEAD") << "broken-head";
    QTest::newRow(".git file pointing nowhere") << "dangling-gitfile";
    QTest::newRow("empty .git folder") << "empty-dotgit";
    QTest::newRow("repository with a malformed config") << "bad-config";
}

void TestGitStatus::no_repository_gives_none() {
    QFETCH(QString, kind);
    // The kind is part of the name, so no row finds what an earlier one left behind.
    const QString dir = root_.filePath(QStringLiteral("none-") + kind);
    if (kind != QLatin1String("missing")) QDir().mkpath(dir);
    if (kind == QLatin1String("broken-head")) {
        // Written before the .git folder is made, so this relies on the helper creating missing
        // folders.
        QVERIFY(write_file(dir + QStringLiteral("/.git/HEAD"), "this is not a ref\n"));
        // Git takes a folder for a repository only if it has objects, refs and a valid HEAD. With
        // both folders there, the meaningless HEAD alone decides the outcome.
        QDir().mkpath(dir + QStringLiteral("/.git/objects"));
        QDir().mkpath(dir + QStringLiteral("/.git/refs"));
    } else if (kind == QLatin1String("dangling-gitfile")) {
        // A .git file with a gitdir line is what linked work trees and submodules use; this one
        // leads to a folder that doesn't exist.
        QVERIFY(write_file(dir + QStringLiteral("/.git"), "gitdir: /nonexistent/repo/.git\n"));
    } else if (kind == QLatin1String("bad-config")) {
        // A proper init comes first, so the config written afterwards is the only thing wrong with
        // the repository.
        GIT(dir, {QStringLiteral("init"), QStringLiteral("-q")});
        QVERIFY(write_file(dir + QStringLiteral("/.git/config"), "[core\n\tbare = maybe = no\n"));
    } else if (kind == QLatin1String("empty-dotgit")) {
        QDir().mkpath(dir + QStringLiteral("/.git"));
    }
    // Git also searches the parent folders, so the plain folder gives nothing only as long as the
    // temporary folder lies outside any repository.
    const std::optional<GitInfo> info = read_git_info(dir);
    QVERIFY2(!info, qPrintable(info ? info->branch : QString()));
}

void TestGitStatus::git_missing_from_path_gives_none() {
    const QString repo = new_repo(QStringLiteral("no-git-on-path"));
    commit_file(repo, QStringLiteral("a.txt"), "a\n", QStringLiteral("first"));
    // The read has to succeed once first; otherwise the failure below could have some cause other
    // than PATH.
    QVERIFY(read_git_info(repo));
    QTemporaryDir empty;
    // PATH is replaced here, not extended, so no git can be found through it. The guard puts it
    // back when the test ends.
    EnvGuard path("PATH", empty.path().toLocal8Bit());
    QVERIFY(!read_git_info(repo));
}

void TestGitStatus::new_repository_without_commits() {
    const QString repo = new_repo(QStringLiteral("fresh"));
    QVERIFY(write_file(repo + QStringLiteral("/one.txt"), "1\n"));
    QVERIFY(write_file(repo + QStringLiteral("/two.txt"), "2\n"));
    const std::optional<GitInfo> info = read_git_info(repo);
    QVERIFY(info);
    // HEAD already names its branch before the first commit exists, so there is a branch but no
    // last commit.
    QCOMPARE(info->branch, QStringLiteral("main"));
    QCOMPARE(info->label(), QStringLiteral("main"));
    QCOMPARE(info->dirty, 2);
    QCOMPARE(info->untracked, 2);
    QCOMPARE(info->staged, 0);
    QCOMPARE(info->upstream, QString());
    QCOMPARE(info->last_commit, QString());
    // With no commit the tooltip ends after the changes, and change kinds that count zero are left
    // out.
    QCOMPARE(info->tooltip(),
             QStringLiteral("Branch: main\nTracking: no upstream set\nChanges: 2 untracked"));
}

void TestGitStatus::detached_head() {
    const QString repo = new_repo(QStringLiteral("detached"));
    commit_file(repo, QStringLiteral("a.txt"), "a\n", QStringLiteral("first"));
    // The second commit moves HEAD, so the id to look for is this one and not that of the first.
    const QString id = commit_file(repo, QStringLiteral("a.txt"), "b\n", QStringLiteral("second"));
    GIT(repo, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach"),
               QStringLiteral("HEAD")});
    const std::optional<GitInfo> info = read_git_info(repo);
    QVERIFY(info);
    // With an empty id the comparison below would ask for a label without any commit in it.
    QVERIFY(!id.isEmpty());
    QCOMPARE(info->label(), QStringLiteral("detached@") + id);
    QCOMPARE(info->upstream, QString());
    QVERIFY(info->tooltip().contains(QStringLiteral("Tracking: no upstream set")));
}

void TestGitStatus::tracking_upstream() {
    // A bare repository on disk plays the server, so clone, push and fetch need no network.
    const QString bare = root_.filePath(QStringLiteral("upstream.git"));
    QDir().mkpath(bare);
    GIT(bare, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare")});
    const QString work = root_.filePath(QStringLiteral("work"));
    GIT(root_.path(), {QStringLiteral("clone"), QStringLiteral("-q"), bare, work});
    commit_file(work, QStringLiteral("a.txt"), "a\n", QStringLiteral("base"));
    // The -u option records origin/main as the upstream of main; the Tracking line depends on that
    // record.
    GIT(work, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"),
               QStringLiteral("main")});

    std::optional<GitInfo> info = read_git_info(work);
    QVERIFY(info);
    QCOMPARE(info->upstream, QStringLiteral("origin/main"));
    QCOMPARE(info->tooltip().split(QLatin1Char('\n')).at(1), QStringLiteral("Tracking: origin/main"));

    // Two commits that are not pushed: the local main moves on while origin/main stays at the base
    // commit.
    commit_file(work, QStringLiteral("a.txt"), "b\n", QStringLiteral("one"));
    commit_file(work, QStringLiteral("a.txt"), "c\n", QStringLiteral("two"));
    info = read_git_info(work);
    QVERIFY(info);
    QCOMPARE(info->ahead, 2);
    QCOMPARE(info->behind, 0);
    QCOMPARE(info->tooltip().split(QLatin1Char('\n')).at(1),
             QStringLiteral("Tracking: origin/main — 2 ahead"));

    // Another clone pushes one commit; after a fetch this one is also one behind.
    const QString other = root_.filePath(QStringLiteral("other"));
    // This clone has tracked origin/main from the start, so a bare push is enough. It goes through
    // because the two commits in the first clone were never pushed.
    GIT(root_.path(), {QStringLiteral("clone"), QStringLiteral("-q"), bare, other});
    commit_file(other, QStringLiteral("b.txt"), "x\n", QStringLiteral("theirs"));
    GIT(other, {QStringLiteral("push"), QStringLiteral("-q")});
    // Ahead and behind are counted against the local copy of origin/main, so the other clone's
    // commit counts only once it has been fetched.
    GIT(work, {QStringLiteral("fetch"), QStringLiteral("-q")});
    info = read_git_info(work);
    QVERIFY(info);
    QCOMPARE(info->ahead, 2);
    QCOMPARE(info->behind, 1);
    QCOMPARE(info->tooltip().split(QLatin1Char('\n')).at(1),
             QStringLiteral("Tracking: origin/main — 2 ahead, 1 behind"));
}

void TestGitStatus::staged_rename_changed_again_and_untracked() {
    const QString repo = new_repo(QStringLiteral("renames"));
    commit_file(repo, QStringLiteral("old.txt"), "line one\nline two\nline three\n", QStringLiteral("first"));
    // git mv stages the rename. Writing new.txt afterwards changes the work tree only, so a single
    // status line carries both an R and an M.
    GIT(repo, {QStringLiteral("mv"), QStringLiteral("old.txt"), QStringLiteral("new.txt")});
    QVERIFY(write_file(repo + QStringLiteral("/new.txt"), "line one\nline two\nline three\nline four\n"));
    QVERIFY(write_file(repo + QStringLiteral("/loose.txt"), "?\n"));
    const std::optional<GitInfo> info = read_git_info(repo);
    QVERIFY(info);
    // Files are counted here, not changes: new.txt is both staged and modified but adds one, and
    // loose.txt adds the other. The three kinds below add up to 3.
    QCOMPARE(info->dirty, 2);
    QCOMPARE(info->staged, 1);
    QCOMPARE(info->modified, 1);
    QCOMPARE(info->untracked, 1);
    QCOMPARE(info->tooltip().split(QLatin1Char('\n')).at(2),
             QStringLiteral("Changes: 1 staged, 1 modified, 1 untracked"));
}

void TestGitStatus::clean_tree_and_last_commit() {
    const QString repo = new_repo(QStringLiteral("clean"));
    const QString id =
        commit_file(repo, QStringLiteral("a.txt"), "a\n", QStringLiteral("Add the first file"));
    const std::optional<GitInfo> info = read_git_info(repo);
    QVERIFY(info);
    QCOMPARE(info->dirty, 0);
    const QStringList lines = info->tooltip().split(QLatin1Char('\n'));
    // Branch, tracking, changes and last commit; the fourth line is there because the repository
    // has a commit.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(2), QStringLiteral("Changes: working tree clean"));
    // The id is hexadecimal and can go into the pattern without escaping. The age depends on how
    // long the test takes, so any text before "ago" will do.
    const QRegularExpression last(
        QStringLiteral("^Last commit: %1 Add the first file \\(.+ ago\\)$").arg(id));
    QVERIFY2(last.match(lines.at(3)).hasMatch(), qPrintable(lines.at(3)));
}

void TestGitStatus::porcelain_counts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("dirty");
    QTest::addColumn<int>("staged");
    QTest::addColumn<int>("modified");
    QTest::addColumn<int>("untracked");
    QTest::newRow("empty") << "" << 0 << 0 << 0 << 0;
    // Lines of nothing but white space must not count as changed files.
    QTest::newRow("blank lines only") << "\n  \n\n" << 0 << 0 << 0 << 0;
    QTest::newRow("untracked only") << "?? a\n?? b\n" << 2 << 0 << 0 << 2;
    // One file, so dirty is 1, yet it counts as both staged and modified.
    QTest::newRow("staged and modified on one line") << "RM a -> b\n" << 1 << 1 << 1 << 0;
    // The leading blank carries meaning: if the text were trimmed, " M a" would turn into "M a"
    // and look staged.
    QTest::newRow("work tree only") << " M a\n D b\n" << 2 << 0 << 2 << 0;
    QTest::newRow("index only") << "A  a\nM  b\nD  c\n" << 3 << 3 << 0 << 0;
    // A conflict has a U in both columns and needs no rule of its own: dirty 1, staged 1, modified
    // 1.
    QTest::newRow("conflict counts both") << "UU a\n" << 1 << 1 << 1 << 0;
}

void TestGitStatus::porcelain_counts() {
    QFETCH(QString, text);
    QFETCH(int, dirty);
    QFETCH(int, staged);
    QFETCH(int, modified);
    QFETCH(int, untracked);
    const GitChanges c = parse_porcelain_status(text);
    QCOMPARE(c.dirty, dirty);
    QCOMPARE(c.staged, staged);
    QCOMPARE(c.modified, modified);
    QCOMPARE(c.untracked, untracked);
}

void TestGitStatus::tooltip_lines_data() {
    QTest::addColumn<int>("ahead");
    QTest::addColumn<int>("behind");
    QTest::addColumn<int>("staged");
    QTest::addColumn<int>("modified");
    QTest::addColumn<int>("untracked");
    QTest::addColumn<QString>("tooltip");
    // Parts that are zero are left out along with their comma: ahead 0 and behind 3 give just "3
    // behind".
    QTest::newRow("behind only, modified only") << 0 << 3 << 0 << 4 << 0
                                                << "Branch: dev\nTracking: origin/dev — 3 behind\nChanges: 4 "
                                                   "modified\nLast commit: abc1234 Fix (2 days ago)";
    QTest::newRow("staged and untracked") << 1 << 0 << 2 << 0 << 5
                                          << "Branch: dev\nTracking: origin/dev — 1 ahead\nChanges: 2 "
                                             "staged, 5 untracked\nLast commit: abc1234 Fix (2 days ago)";
}

void TestGitStatus::tooltip_lines() {
    QFETCH(int, ahead);
    QFETCH(int, behind);
    QFETCH(int, staged);
    QFETCH(int, modified);
    QFETCH(int, untracked);
    QFETCH(QString, tooltip);
    GitInfo info;
    info.branch = QStringLiteral("dev");
    info.upstream = QStringLiteral("origin/dev");
    info.ahead = ahead;
    info.behind = behind;
    info.staged = staged;
    info.modified = modified;
    info.untracked = untracked;
    // The sum fits rows where each change is in a file of its own; a real file both staged and
    // modified counts once in dirty.
    info.dirty = staged + modified + untracked;
    info.last_commit = QStringLiteral("abc1234 Fix (2 days ago)");
    QCOMPARE(info.tooltip(), tooltip);
    QCOMPARE(info.label(), QStringLiteral("dev"));
}

void TestGitStatus::background_git_never_locks_prompts_or_pages() {
    const QString repo = new_repo(QStringLiteral("env-check"));
    commit_file(repo, QStringLiteral("a.txt"), "a\n", QStringLiteral("first"));
    // A repository named by the program's own environment must not stand in for the project.
    const QString elsewhere =
        new_repo(QStringLiteral("env-elsewhere"), {QStringLiteral("-b"), QStringLiteral("elsewhere")});
    // Set only after both repositories are ready, because the git() helper inherits this variable
    // and would otherwise commit to the wrong one. If the reader let it through as well, the
    // branch would come back as "elsewhere".
    EnvGuard git_dir("GIT_DIR", (elsewhere + QStringLiteral("/.git")).toLocal8Bit());

    QTemporaryDir logdir;
    const QString log = logdir.filePath(QStringLiteral("calls.log"));
    // Logs one line for each call: the first argument, three variables and what standard input is
    // connected to. Inside the $( ) the $$ still means the script's own process, so the link is
    // that of the script's input. Reading it this way needs /proc, as on Linux.
    GitWrapper wrapper(
        QStringLiteral("printf '%s|%s|%s|%s|%s\\n' \"$1\" \"$GIT_OPTIONAL_LOCKS\" \"$GIT_TERMINAL_PROMPT\" "
                       "\"$GIT_PAGER\" \"$(readlink /proc/$$/fd/0)\" >> '%1'")
            .arg(log)
            .toUtf8());
    const std::optional<GitInfo> info = read_git_info(repo);
    QVERIFY(info);
    QCOMPARE(info->branch, QStringLiteral("main"));

    const QStringList calls =
        QString::fromUtf8(hd::test::read_bytes(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With an empty log the loop below would pass without having checked anything.
    QVERIFY(!calls.isEmpty());
    // Puts a ceiling on the processes one read may start, since the poller repeats this for its
    // projects.
    QVERIFY(calls.size() <= 7);
    for (const QString& call : calls) {
        const QStringList f = call.split(QLatin1Char('|'));
        // Guards the indexing below: a line with fewer fields stops the test here instead of being
        // read past its end.
        QCOMPARE(f.size(), 5);
        QCOMPARE(f[1], QStringLiteral("0"));         // no optional locks
        QCOMPARE(f[2], QStringLiteral("0"));         // no prompts
        QCOMPARE(f[3], QStringLiteral("cat"));       // no pager
        QCOMPARE(f[4], QStringLiteral("/dev/null")); // nothing to read from
    }
}

void TestGitStatus::menu_rows() {
    // Twelve commands and three separators. A new menu row has to be added to the label list below
    // as well.
    QCOMPARE(GIT_COMMANDS.size(), size_t(15));
    QStringList labels, commands;
    for (const GitMenuRow& row : GIT_COMMANDS) {
        labels << (row.is_separator() ? QStringLiteral("-") : QString::fromUtf8(row.label));
        commands << (row.is_separator() ? QStringLiteral("-") : QString::fromUtf8(row.command));
    }
    QCOMPARE(labels, (QStringList{"Status", "Diff", "Diff staged", "Log (graph)", "-", "Stage all", "Commit…",
                                  "Amend last commit", "-", "Pull (rebase)", "Push", "Fetch all", "-",
                                  "Stash", "Stash pop"}));
    // Index 6 is the "Commit…" row. Its command is a marker, not shell text: resolve_git_command()
    // swaps it for a real command once it has a message.
    QCOMPARE(commands.at(6), QStringLiteral("@commit"));
    // Every entry but the commit prompt types its command as it stands, without asking.
    for (const GitMenuRow& row : GIT_COMMANDS) {
        if (row.is_separator() || QString::fromUtf8(row.command) == QLatin1String(COMMIT_PROMPT)) continue;
        bool asked = false;
        // This overload takes the question as a callback, so no dialog is needed. The callback
        // notes that it was called, which for a fixed command must not happen.
        const QString typed = resolve_git_command(QString::fromUtf8(row.command), [&] {
            asked = true;
            return std::optional<QString>(QStringLiteral("x"));
        });
        QCOMPARE(typed, QString::fromUtf8(row.command));
        QVERIFY(!asked);
    }
}

// What counts is that a shell and git give back the typed message. Rows with an expected command
// also pin the quoting; the others leave its form open.
void TestGitStatus::commit_message_reaches_git_unchanged_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("command"); // expected text, or "" to check only the round trip
    QTest::newRow("plain word is bare") << "fix"
                                        << "git commit -m fix";
    QTest::newRow("safe punctuation is bare") << "v1.2/ok=+_@,%:-"
                                              << "git commit -m v1.2/ok=+_@,%:-";
    QTest::newRow("space is quoted") << "fix the bug"
                                     << "git commit -m 'fix the bug'";
    QTest::newRow("single quote in five characters") << "it's done"
                                                     << "git commit -m 'it'\"'\"'s done'";
    QTest::newRow("surrounding blanks trimmed") << "   spaced out   "
                                                << "git commit -m 'spaced out'";
    // The two touch commands leave files behind if the shell ever runs them; the test looks for
    // those files.
    QTest::newRow("dollar and command substitution") << "costs $HOME $(touch pwned) `touch pwned2` ${PATH}"
                                                     << "";
    QTest::newRow("double quotes and backslash") << "say \"hi\" \\n \\\\ done"
                                                 << "";
    QTest::newRow("glob and history characters") << "* ? [a] !! !$ ~ & | ; < > #tag"
                                                 << "";
    QTest::newRow("only quotes") << "'''"
                                 << "";
    // Git takes the word after -m as the message even if it starts with a dash, so neither of
    // these may act as an option.
    QTest::newRow("leading dash") << "-n --amend"
                                  << "";
    QTest::newRow("non-ASCII") << "Füße — naïve ✓"
                               << "";
}

void TestGitStatus::commit_message_reaches_git_unchanged() {
    QFETCH(QString, typed);
    QFETCH(QString, command);
    const QString typed_text =
        resolve_git_command(QString::fromUtf8(COMMIT_PROMPT), [&] { return std::optional<QString>(typed); });
    // An empty expectation skips this comparison; the round trip through bash below still runs.
    if (!command.isEmpty()) QCOMPARE(typed_text, command);
    QVERIFY(typed_text.startsWith(QStringLiteral("git commit -m ")));

    // The function runs once for each row. The counter gives each run a new repository, because
    // f.txt has the same content every time and a second commit of it would have nothing to
    // record.
    static int n = 0;
    const QString repo = new_repo(QStringLiteral("commit-%1").arg(++n));
    QVERIFY(write_file(repo + QStringLiteral("/f.txt"), "content\n"));
    GIT(repo, {QStringLiteral("add"), QStringLiteral("-A")});
    // Exactly what the git terminal would type, run by a real shell.
    const Result r = run(repo, QStringLiteral("bash"), {QStringLiteral("-c"), typed_text});
    QVERIFY2(r.code == 0, qPrintable(r.out));
    // %B prints the raw message, subject and body, without the indentation of the usual log.
    const Result msg =
        git(repo, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%B")});
    // Both sides are trimmed: git adds a line end, and the blanks around the typed text are
    // dropped on the way in.
    QCOMPARE(msg.out.trimmed(), typed.trimmed());
    // Bash ran in the repository, so a substitution that took effect would have left its file
    // here.
    QVERIFY(!QFile::exists(repo + QStringLiteral("/pwned")));
    QVERIFY(!QFile::exists(repo + QStringLiteral("/pwned2")));
}

// Cancelling and entering only blanks both give an empty result, so there is nothing to type into
// the terminal.
void TestGitStatus::commit_dialog_data() {
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::newRow("cancelled") << false << "never used"
                               << "";
    QTest::newRow("only spaces") << true << "    "
                                 << "";
    QTest::newRow("message") << true << " first draft "
                             << "git commit -m 'first draft'";
}

void TestGitStatus::commit_dialog() {
    QFETCH(bool, accept);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    QString title, label;
    int width = 0;
    bool seen = false;
    // Answer the modal dialog once it is up.
    QTimer answer;
    // The call under test blocks inside the dialog's own event loop, so the answer has to come
    // from a timer that was started before it.
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        // A tick can come before the dialog is up; the timer is still running then and tries again
        // 20 ms later.
        if (!dialog) return;
        // Stopped before answering, so no later tick handles the dialog a second time.
        answer.stop();
        seen = true;
        // The values are copied out while the dialog is open and compared after the call has
        // returned.
        title = dialog->windowTitle();
        label = dialog->labelText();
        width = dialog->width();
        dialog->setTextValue(typed);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    answer.start();
    QWidget parent;
    // Returns only once the timer has accepted or rejected the dialog.
    QCOMPARE(resolve_git_command(&parent, QString::fromUtf8(COMMIT_PROMPT)), result);
    // Shows that a dialog really appeared; without one the texts below would still hold their
    // initial empty values.
    QVERIFY(seen);
    QCOMPARE(title, QStringLiteral("Commit"));
    QCOMPARE(label, QStringLiteral("Commit message:"));
    QVERIFY2(width >= COMMIT_DIALOG_WIDTH, qPrintable(QString::number(width))); // room for a summary line
    // Any other command never shows a dialog.
    QCOMPARE(resolve_git_command(&parent, QStringLiteral("git status")), QStringLiteral("git status"));
}

void TestGitStatus::poller_reads_new_project_at_once() {
    const QString repo = new_repo(QStringLiteral("poll-once"));
    commit_file(repo, QStringLiteral("a.txt"), "a\n", QStringLiteral("first"));
    const QString plain = root_.filePath(QStringLiteral("poll-plain"));
    QDir().mkpath(plain);

    GitPoller poller(3600 * 1000); // no tick during the test
    // A missing key means no report yet, while a key with an empty optional means the folder was
    // read and is no repository. That is why the wait uses count() and not the value.
    std::map<QString, std::optional<GitInfo>> seen;
    connect(&poller, &GitPoller::updated, this, [&](const QString& id, const std::optional<GitInfo>& info) {
        // The reads run on pool threads, but the signal must arrive on the main thread, where
        // receivers may touch widgets.
        QCOMPARE(QThread::currentThread(), qApp->thread());
        seen[id] = info;
    });
    poller.track(QStringLiteral("p1"), repo);
    // A folder without a repository is reported too, so a listener can tell "nothing there" from
    // "not read yet".
    poller.track(QStringLiteral("p2"), plain);
    QTRY_VERIFY_WITH_TIMEOUT(seen.count(QStringLiteral("p1")) && seen.count(QStringLiteral("p2")), 30000);
    QVERIFY(seen[QStringLiteral("p1")]);
    QCOMPARE(seen[QStringLiteral("p1")]->branch, QStringLiteral("main"));
    QVERIFY(!seen[QStringLiteral("p2")]);
}

void TestGitStatus::poller_refresh_and_untrack() {
    const QString a = new_repo(QStringLiteral("poll-a"));
    const QString b = new_repo(QStringLiteral("poll-b"), {QStringLiteral("-b"), QStringLiteral("bee")});
    GitPoller poller(3600 * 1000);
    QSignalSpy spy(&poller, &GitPoller::updated);
    poller.track(QStringLiteral("a"), a);
    poller.track(QStringLiteral("b"), b);
    // Both first reads have to be in before the spy is cleared, or a late one would be taken for
    // the result of the refresh.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 30000);

    // A branch switch shows with the next refresh.
    GIT(b, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("wasp")});
    // With a dropped, a refresh may report b alone; the exact count of 1 below depends on this.
    poller.untrack(QStringLiteral("a"));
    // Untracking an id that was never tracked must have no effect.
    poller.untrack(QStringLiteral("never-tracked"));
    spy.clear();
    poller.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 30000);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("b"));
    // The spy stores arguments as QVariant, so the optional has to be unpacked with its exact
    // type.
    const auto info = spy.at(0).at(1).value<std::optional<GitInfo>>();
    QVERIFY(info);
    QCOMPARE(info->branch, QStringLiteral("wasp"));
    QCOMPARE(poller.tracked().size(), size_t(1));
}

void TestGitStatus::poller_ticks_on_its_interval() {
    const QString repo = new_repo(QStringLiteral("poll-tick"));
    GitPoller poller(100);
    QSignalSpy spy(&poller, &GitPoller::updated);
    poller.track(QStringLiteral("t"), repo);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 30000);
    // A change between ticks shows without anyone asking.
    QVERIFY(write_file(repo + QStringLiteral("/new.txt"), "n\n"));
    // The first report may predate the new file, so this looks at the latest one until the file is
    // counted.
    QTRY_VERIFY_WITH_TIMEOUT(spy.last().at(1).value<std::optional<GitInfo>>()->untracked == 1, 30000);
    // At least two: ticks go on during the wait, so the exact number isn't fixed.
    QVERIFY(spy.count() >= 2);
}

void TestGitStatus::poller_rests_longer_while_nothing_changes() {
    const QString repo = new_repo(QStringLiteral("poll-rest"));
    commit_file(repo, QStringLiteral("a.txt"), "a\n", QStringLiteral("first"));
    GitPoller poller(100);
    QSignalSpy spy(&poller, &GitPoller::updated);
    poller.track(QStringLiteral("r"), repo);
    // A project just opened rests long after its first read, and reads that find the same
    // state rest twice as long each time.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 30000);
    // Four times the base of 100 ms, so a project at rest can't simply be on the base interval.
    QTRY_VERIFY_WITH_TIMEOUT(poller.rest_ms(QStringLiteral("r")) > 400, 30000);
    // The long rest has to end in another read by itself, since nothing has changed yet.
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 2, 30000);
    // Sixteen times the base: the rest has to keep growing, not stop after a first step.
    QTRY_VERIFY_WITH_TIMEOUT(poller.rest_ms(QStringLiteral("r")) > 1600, 30000);
    // A change brings the base interval back, and shows.
    QVERIFY(write_file(repo + QStringLiteral("/b.txt"), "b\n"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.last().at(1).value<std::optional<GitInfo>>()->untracked == 1, 30000);
    // A value of -1 means that no rest is running, so the lower bound keeps it from passing as a
    // short one. Both bounds are retried because the rest begins only after the read is done.
    QTRY_VERIFY_WITH_TIMEOUT(
        poller.rest_ms(QStringLiteral("r")) >= 0 && poller.rest_ms(QStringLiteral("r")) <= 100, 30000);
}

// One command moves HEAD and the other writes the index: two different places inside .git that the
// poller has to notice.
void TestGitStatus::poller_reads_when_git_changes_the_repository_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<int>("staged");
    QTest::newRow("a new branch") << QStringList{QStringLiteral("checkout"), QStringLiteral("-q"),
                                                 QStringLiteral("-b"), QStringLiteral("moth")}
                                  << "moth" << 0;
    QTest::newRow("a staged file") << QStringList{QStringLiteral("add"), QStringLiteral("a.txt")} << "main"
                                   << 1;
}
void TestGitStatus::poller_reads_when_git_changes_the_repository() {
    QFETCH(QStringList, command);
    QFETCH(QString, branch);
    QFETCH(int, staged);
    // The row name has blanks in it, which become dashes to give a simple folder name.
    const QString repo =
        new_repo(QStringLiteral("poll-watch-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    commit_file(repo, QStringLiteral("a.txt"), "a\n", QStringLiteral("first"));
    GitPoller poller(3600 * 1000); // no resting poll during the test: only the kernel's notice
    QSignalSpy spy(&poller, &GitPoller::updated);
    poller.track(QStringLiteral("w"), repo);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 30000);
    // Gives "git add" something to stage. In the branch row the edit stays unstaged, which is why
    // that row expects 0.
    QVERIFY(write_file(repo + QStringLiteral("/a.txt"), "changed\n"));
    GIT(repo, command);
    // At least two, as one git command can touch several files in .git and lead to more than one
    // read.
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 2, 30000);
    const auto info = spy.last().at(1).value<std::optional<GitInfo>>();
    QVERIFY(info);
    QCOMPARE(info->branch, branch);
    QCOMPARE(info->staged, staged);
}

void TestGitStatus::poller_reads_a_nudged_project_soon() {
    const QString repo = new_repo(QStringLiteral("poll-nudge"));
    commit_file(repo, QStringLiteral("a.txt"), "a\n", QStringLiteral("first"));
    GitPoller poller(3600 * 1000);
    QSignalSpy spy(&poller, &GitPoller::updated);
    // The first read has to be in before the edit, or it could already include it and the count
    // would say nothing about the nudge.
    poller.track(QStringLiteral("n"), repo);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 30000);
    // An edit inside a file changes no folder, so no notice tells of it: the nudge does.
    QVERIFY(write_file(repo + QStringLiteral("/a.txt"), "edited\n"));
    poller.nudge(QStringLiteral("n"));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 30000);
    // The file was committed before, so the edit counts as modified and not as untracked.
    QCOMPARE(spy.last().at(1).value<std::optional<GitInfo>>()->modified, 1);
    poller.nudge(QStringLiteral("not tracked")); // nothing, no crash
}

void TestGitStatus::poller_rests_on_a_timer_only_for_the_shown_project() {
    const QString a = new_repo(QStringLiteral("shown-a"));
    const QString b = new_repo(QStringLiteral("shown-b"));
    GitPoller poller(100);
    // Indexing creates a missing entry as 0, so the waits below can ask about a project before its
    // first report.
    std::map<QString, int> reads;
    connect(&poller, &GitPoller::updated, this, [&](const QString& id) { ++reads[id]; });
    poller.track(QStringLiteral("a"), a);
    poller.track(QStringLiteral("b"), b);
    // From here only a gets a running timer. Both are still tracked, so b keeps its last state and
    // can be woken.
    poller.set_shown(QStringLiteral("a"));
    // Three reads of a mean that its timer has run repeatedly, giving b the same time in which to
    // be read wrongly.
    QTRY_VERIFY_WITH_TIMEOUT(reads[QStringLiteral("a")] >= 3, 30000);
    // The project in the background was read once, when tracked, and waits for a reason.
    QCOMPARE(reads[QStringLiteral("b")], 1);
    // The value for a project that has no timed read ahead of it.
    QCOMPARE(poller.rest_ms(QStringLiteral("b")), qint64(-1));
    poller.nudge(QStringLiteral("b"));
    // The nudge brings one further read and does not put b back on a timer.
    QTRY_COMPARE_WITH_TIMEOUT(reads[QStringLiteral("b")], 2, 30000);
    // Shown in its turn, it is polled.
    poller.set_shown(QStringLiteral("b"));
    // A third read can't come from the nudge, which was already counted, so it is due to b being
    // shown.
    QTRY_VERIFY_WITH_TIMEOUT(reads[QStringLiteral("b")] >= 3, 30000);
}

void TestGitStatus::poller_uses_at_most_three_threads() {
    QTemporaryDir logdir;
    const QString log = logdir.filePath(QStringLiteral("status.log"));
    // Each status call writes s when it begins and e when it ends. The pause of 0.4 seconds makes
    // parallel calls overlap clearly. Other commands, such as the init of the repositories below,
    // pass through without a log line.
    GitWrapper wrapper(
        QStringLiteral("if [ \"$1\" = status ]; then echo s >> '%1'; sleep 0.4; echo e >> '%1'; fi")
            .arg(log)
            .toUtf8());
    // Declared after the wrapper and so destroyed before it: the script and the changed PATH stay
    // in place while the poller is alive.
    GitPoller poller(3600 * 1000);
    QSignalSpy spy(&poller, &GitPoller::updated);
    // Seven projects are more than two full rounds of three, so a missing limit would show up as a
    // higher overlap.
    for (int i = 0; i < 7; ++i)
        poller.track(QStringLiteral("p%1").arg(i), new_repo(QStringLiteral("pool-%1").arg(i)));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 7, 60000);
    int running = 0, most = 0;
    for (const QString& line :
         QString::fromUtf8(hd::test::read_bytes(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Replays the log as a running total: s s s e s gives 1, 2, 3, 2, 3, so the most at one
        // time is 3.
        running += line == QLatin1String("s") ? 1 : -1;
        most = std::max(most, running);
    }
    QVERIFY2(most <= 3, qPrintable(QString::number(most)));
    // Shows that the log had entries; an empty one would pass the upper limit without testing it.
    QVERIFY(most >= 1);
}

void TestGitStatus::poller_shutdown_emits_nothing_and_kills_git() {
    const QString repo = new_repo(QStringLiteral("poll-hang"));
    QTemporaryDir logdir;
    // The script writes the process id to a temporary name and then renames it, so once this file
    // exists its content is complete. The exec that follows keeps the same id for the sleep, which
    // is therefore the very process that must be killed.
    const QString pidfile = logdir.filePath(QStringLiteral("pid"));
    // `git status` hangs far beyond any wait of the test.
    GitWrapper wrapper(
        QStringLiteral(
            "if [ \"$1\" = status ]; then echo $$ > '%1.tmp'; mv '%1.tmp' '%1'; exec sleep 300; fi")
            .arg(pidfile)
            .toUtf8());
    // Held by pointer so the test can destroy the poller halfway and still check what happens
    // afterwards.
    auto poller = std::make_unique<GitPoller>(3600 * 1000);
    int updates = 0;
    connect(poller.get(), &GitPoller::updated, this, [&] { ++updates; });
    poller->track(QStringLiteral("hang"), repo);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidfile), 30000);
    const pid_t pid = hd::test::read_bytes(pidfile).trimmed().toInt();
    QVERIFY(pid > 0);
    // Signal 0 delivers nothing and only asks whether the process exists. A killed child still
    // counts as existing until its parent has collected it, so the later check needs both steps
    // done.
    QCOMPARE(::kill(pid, 0), 0);

    QElapsedTimer clock;
    clock.start();
    // Called while the read is stuck in the sleeping child, so waiting for that read to end by
    // itself would take 300 seconds.
    poller->shutdown();
    QVERIFY(poller->is_stopped());
    // The hung child was killed rather than left to run out its time-out.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, 10000);
    // A read that still started would run `git status`, which writes the pid file again.
    QVERIFY(QFile::remove(pidfile));
    // After the shutdown neither a refresh nor a newly tracked project may start a read.
    poller->refresh();
    poller->track(QStringLiteral("late"), repo);
    QVERIFY(hd::test::drain_events()); // a report already on its way is handed over now
    poller.reset();                    // waits for the poller's threads
    // The threads are gone by now, so after this second round nothing more can arrive and the
    // count of zero is final.
    QVERIFY(hd::test::drain_events());
    QCOMPARE(updates, 0);
    QVERIFY(!QFile::exists(pidfile));
}

void TestGitStatus::users_commits_beside_the_poller_never_meet_index_lock() {
    const QString repo = new_repo(QStringLiteral("busy"));
    // Forty files give each status and each add a real amount of work, which widens the time in
    // which they can overlap.
    for (int i = 0; i < 40; ++i)
        write_file(repo + QStringLiteral("/file%1.txt").arg(i), "x\n");
    commit_file(repo, QStringLiteral("seed.txt"), "seed\n", QStringLiteral("seed"));

    // Three projects on the same repository keep all three pool threads running git status.
    GitPoller poller(0);
    // Counts reports so that the end of the test can show the poller was really at work beside the
    // commits.
    int updates = 0;
    connect(&poller, &GitPoller::updated, this, [&] { ++updates; });
    for (int i = 0; i < 3; ++i)
        poller.track(QStringLiteral("busy%1").arg(i), repo);

    // The content is round * 100 + i, and i stays below 100, so no file gets the same text twice:
    // file 5 holds 5, then 105, then 205. Each add therefore has changes and each commit has
    // something to record.
    for (int round = 0; round < 40; ++round) {
        // Rewrite files so every status finds a stale index it would like to refresh.
        for (int i = 0; i < 40; ++i)
            write_file(repo + QStringLiteral("/file%1.txt").arg(i),
                       QByteArray::number(round * 100 + i) + '\n');
        // Adding needs index.lock. If a background status held that lock to refresh the index, git
        // would fail here with a non-zero code and its message would show in the output. The
        // pumping variant lets finished reads report and new ones start meanwhile.
        const Result add = git_pumping(repo, {QStringLiteral("add"), QStringLiteral("-A")});
        QVERIFY2(add.code == 0, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(add.out)));
        // The commit takes the same lock again, so each round gives two chances for a clash.
        const Result commit =
            git_pumping(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                               QStringLiteral("round %1").arg(round)});
        QVERIFY2(commit.code == 0, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(commit.out)));
        QCoreApplication::processEvents();
    }
    // Six reports are two for each of the three projects on average; without them, clean commits
    // would prove nothing about running side by side.
    QTRY_VERIFY_WITH_TIMEOUT(updates >= 6, 30000);
    // Ends the reads before the local counter that the connected lambda writes to goes out of
    // scope.
    poller.shutdown();
}

HD_TEST_MAIN(TestGitStatus)
#include "tst_git_status.moc"
