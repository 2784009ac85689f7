// The floating git terminal with a real shell in a real repository: commands typed only while
// the shell itself reads the keyboard, a fresh shell after the old one ended, the commit dialog,
// the menu and showing and hiding.
#include "base/models.h"
#include "terminal/git_status_commands.h"
#include "terminal/git_terminal.h"
#include "terminal/native_terminal.h"
#include "tests/support/test_main.h"
#include "tests/terminal/panel_fixture.h"
#include "tests/terminal/terminal_panel_parts.h"

#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace hd;
using namespace hd::test;
using hd::test::InputAnswers;
using hd::test::screen_of;

namespace {

// Upper bound in milliseconds for waits on real processes. The waits return as soon as their
// condition holds, so a large value costs time only when a check is failing.
constexpr int WAIT_MS = 20000;

// Runs git directly, not through the panel's shell, so tests can set up and inspect the repository
// independently of the code under test. Arguments go as a list and need no shell quoting. Exit
// code and error output are dropped: a failed command just gives back whatever it printed, often
// nothing.
QString git(const QString& dir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("git"), args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Each test, and each data row, gets its own repository, workspace and panel from init(), so no
// shell or screen text carries over. Tests drive the panel through run() and then poll the
// terminal's screen, because the shell works in another process and answers at its own pace.
class TestGitTerminal : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> repo_;
    // The panel is built on this widget and is not deleted here; resetting the widget in cleanup()
    // is what takes the panel down, so panel_ must not be used afterwards.
    std::unique_ptr<QWidget> workspace_;
    GitTerminal* panel_ = nullptr;

    // Asks the panel for its terminal on every poll, so it also works after the shell was
    // replaced. The screen shows typed commands too, so the text waited for should not occur in
    // the command: "echo AGAIN_$((1+1))" prints AGAIN_2, which the typed line does not contain.
    bool wait_screen(const QString& text) {
        return QTest::qWaitFor([&] { return screen_of(*panel_->terminal()).contains(text); }, WAIT_MS);
    }

  private slots:
    // Child processes inherit this environment, so it must be set before init() starts the first
    // git or shell. The identity variables let commits succeed on a machine with no git
    // configuration.
    void initTestCase() {
        qputenv("SHELL", "/bin/bash");
        qputenv("GIT_AUTHOR_NAME", "Test");
        qputenv("GIT_AUTHOR_EMAIL", "test@example.com");
        qputenv("GIT_COMMITTER_NAME", "Test");
        qputenv("GIT_COMMITTER_EMAIL", "test@example.com");
        qunsetenv("GIT_PAGER");
        qunsetenv("PAGER");
        qunsetenv("LESS"); // git then pages with "FRX": a log longer than the screen stays in less
    }

    void init() {
        repo_ = std::make_unique<QTemporaryDir>();
        const QString dir = repo_->path();
        git(dir,
            {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        // Default log output takes about six lines per commit, so 60 commits give some 360 lines,
        // far more than the panel can show. With the F flag less would quit at once if everything
        // fitted, and the pager test needs it to stay. The commits are empty because only their
        // number matters.
        for (int i = 0; i < 60; ++i)
            git(dir, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                      QStringLiteral("-m"), QStringLiteral("change %1").arg(i)});
        workspace_ = std::make_unique<QWidget>();
        workspace_->resize(1200, 800);
        panel_ = new GitTerminal(Project::make(dir, QStringLiteral("demo"), 1), 13, workspace_.get());
        panel_->park(QStringLiteral("center"));
        workspace_->show();
        // A child widget counts as visible only while its ancestors are, so the isVisible() checks
        // need the workspace on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(workspace_.get()));
    }
    void cleanup() {
        // The shell is ended while its panel still exists, and the repository it works in is
        // removed last. The pointer is null when init() did not get as far as creating the panel.
        if (panel_) panel_->shutdown();
        workspace_.reset();
        panel_ = nullptr;
        repo_.reset();
    }

    void first_command_opens_centred_and_runs() {
        QVERIFY(!panel_->isVisible());
        QCOMPARE(panel_->size(), QSize(720, 420));
        // In a 1200 x 800 workspace the 720 x 420 panel belongs at (240, 190).
        QCOMPARE(panel_->pos(), QPoint((1200 - 720) / 2, (800 - 420) / 2));
        QCOMPARE(git_title(*panel_)->text(), QStringLiteral("git — demo"));
        panel_->run(QStringLiteral("git status"));
        QVERIFY(panel_->isVisible());
        QCOMPARE(git_command(*panel_)->text(), QStringLiteral("git status"));
        QVERIFY(wait_screen(QStringLiteral("On branch main")));
        // Typed once the prompt was up, not echoed ahead of it.
        QCOMPARE(screen_of(*panel_->terminal()).count(QStringLiteral("git status")), 1);
        // Closed with ✕ it only hides; the next command comes back to the same shell.
        const std::optional<qint64> pid = panel_->terminal()->shell_pid();
        QTest::mouseClick(git_close_button(*panel_), Qt::LeftButton);
        QVERIFY(!panel_->isVisible());
        panel_->run(QStringLiteral("echo AGAIN_$((1+1))"));
        QVERIFY(panel_->isVisible());
        QVERIFY(wait_screen(QStringLiteral("AGAIN_2")));
        // The same process id, with the earlier status output still on screen, shows that closing
        // kept the shell running instead of starting another.
        QCOMPARE(panel_->terminal()->shell_pid(), pid);
        QVERIFY(screen_of(*panel_->terminal()).contains(QStringLiteral("On branch main")));
    }

    // The two rows differ in who owns the foreground: git starting its own pager, and less started
    // by the shell. The 500 lines of the second also overflow the screen.
    void not_typed_into_a_pager_data() {
        QTest::addColumn<QString>("open"); // what holds the keyboard
        QTest::newRow("git log in less") << QStringLiteral("git log");
        QTest::newRow("less on a file") << QStringLiteral("seq 1 500 > lines.txt && less lines.txt");
    }
    void not_typed_into_a_pager() {
        QFETCH(QString, open);
        // The first command proves the shell is up, and the wait after it that the prompt is back.
        // Without them the check for a pager below could succeed merely because the shell was
        // still starting.
        panel_->run(QStringLiteral("echo UP_$((2+3))"));
        QVERIFY(wait_screen(QStringLiteral("UP_5")));
        QVERIFY(QTest::qWaitFor([&] { return panel_->shell_in_foreground(); }, WAIT_MS));
        panel_->run(open);
        // The pager must own the keyboard before the next run(); otherwise "git status" could
        // rightly go straight to the shell and nothing would be left waiting.
        QVERIFY(QTest::qWaitFor([&] { return !panel_->shell_in_foreground(); }, WAIT_MS));

        panel_->run(QStringLiteral("git status"));
        QCOMPARE(panel_->waiting_command(), std::optional<QString>(QStringLiteral("git status")));
        // The notice shows after several looks at the foreground, each of which found the pager
        // still there and delivered nothing (a delivery ends the wait and its notice).
        // git leads the pager's process group; less on its own leads its own.
        QTRY_VERIFY2_WITH_TIMEOUT(
            QRegularExpression(QStringLiteral("^git status — waiting for (git|less) to end"))
                .match(git_command(*panel_)->text())
                .hasMatch(),
            qPrintable(git_command(*panel_)->text()), WAIT_MS);
        QCOMPARE(panel_->waiting_command(), std::optional<QString>(QStringLiteral("git status")));
        // If the text reached less, its "s" key would ask for a file to save piped input to, and
        // the rest, "tatus", would become the file name. Such a file is the trace of a command
        // typed into the pager.
        QVERIFY(!QFile::exists(repo_->filePath(QStringLiteral("tatus"))));
        QVERIFY(!screen_of(*panel_->terminal()).contains(QStringLiteral("On branch main")));
        // Quitting the pager hands the keyboard back; then the command runs.
        panel_->terminal()->write(QStringLiteral("q"));
        QVERIFY(wait_screen(QStringLiteral("On branch main")));
        QVERIFY(!panel_->waiting_command());
        QCOMPARE(git_command(*panel_)->text(), QStringLiteral("git status"));
        QVERIFY(!QFile::exists(repo_->filePath(QStringLiteral("tatus"))));
    }

    void ended_shell_is_replaced() {
        panel_->run(QStringLiteral("echo FIRST_$((3*3))"));
        QVERIFY(wait_screen(QStringLiteral("FIRST_9")));
        Terminal* old = panel_->terminal();
        // The spy has to be attached before "exit" is sent, or a quick end of the shell could be
        // missed.
        QSignalSpy exited(old, &Terminal::exited);
        old->send_command(QStringLiteral("exit"));
        // wait() sees only signals emitted while it runs, so the count covers one that arrived
        // earlier.
        QVERIFY(exited.wait(WAIT_MS) || exited.count() > 0);
        panel_->run(QStringLiteral("git rev-parse --show-toplevel && echo TOP_$((4*4))"));
        QVERIFY(panel_->terminal() != old);
        // The marker is printed after the path because of "&&", so once TOP_16 shows, the path is
        // on screen too.
        QVERIFY(wait_screen(QStringLiteral("TOP_16")));
        // git prints the resolved path, while the temporary folder may be reached through a
        // symbolic link, so the canonical form is compared.
        QVERIFY(screen_of(*panel_->terminal()).contains(QFileInfo(repo_->path()).canonicalFilePath()));
        QCOMPARE(git_command(*panel_)->text(),
                 QStringLiteral("git rev-parse --show-toplevel && echo TOP_$((4*4))"));
    }

    void menu_lists_the_git_commands() {
        std::unique_ptr<QMenu> menu(panel_->build_menu());
        const QList<QAction*> actions = menu->actions();
        // Separators are actions as well, so menu and table line up index by index.
        QCOMPARE(actions.size(), int(GIT_COMMANDS.size()));
        for (std::size_t i = 0; i < GIT_COMMANDS.size(); ++i) {
            const GitMenuRow& row = GIT_COMMANDS[i];
            QCOMPARE(actions[int(i)]->isSeparator(), row.is_separator());
            if (row.is_separator()) continue;
            QCOMPARE(actions[int(i)]->text(), QString::fromUtf8(row.label));
            QCOMPARE(actions[int(i)]->toolTip(), QString::fromUtf8(row.command));
        }
        QCOMPARE(git_commands_button(*panel_)->toolTip(),
                 QStringLiteral("Git commands — run another one here"));
    }

    void commit_message_arrives_unchanged() {
        const QString dir = repo_->path();
        QFile f(repo_->filePath(QStringLiteral("a.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello\n");
        f.close();
        git(dir, {QStringLiteral("add"), QStringLiteral("a.txt")});
        // Quotes, an apostrophe, a variable, two forms of command substitution, a backslash
        // followed by n, and non-ASCII letters: characters a shell could expand or an encoding
        // step could damage. In the C++ source "\\n" is two characters, not a line break.
        const QString message = QStringLiteral("Fix \"quoted\" it's $HOME `id` $(echo no) \\n ünï");
        std::unique_ptr<QMenu> menu(panel_->build_menu());
        QAction* commit = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Commit…")) commit = a;
        QVERIFY(commit);
        {
            // Cancelled: nothing typed, the panel stays hidden.
            InputAnswers cancel({std::nullopt});
            // The answer is supplied beforehand, so by the time trigger() returns the dialog has
            // been asked and dismissed, and the checks can follow directly.
            commit->trigger();
            QCOMPARE(cancel.titles, QStringList{QStringLiteral("Commit")});
            QVERIFY(!panel_->isVisible());
        }
        InputAnswers answers({QStringLiteral("  ") + message + QStringLiteral(" ")});
        commit->trigger();
        QVERIFY(git_command(*panel_)->text().startsWith(QStringLiteral("git commit -m '")));
        // Until the new commit lands, the latest message is "change 59", so the poll cannot match
        // early. Trimming removes the newline that git puts after the message; blanks at the ends
        // therefore do not count in the comparison.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return git(dir, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%B")})
                           .trimmed() == message;
            },
            WAIT_MS));
    }

    void font_size_reaches_the_terminal() {
        // No command has run yet, so this also requires the terminal to exist before the panel is
        // first opened.
        panel_->set_font_size(17);
        QCOMPARE(panel_->terminal()->font_size(), 17);
        panel_->apply_theme();
    }
};

HD_TEST_MAIN(TestGitTerminal)
#include "tst_git_terminal.moc"
