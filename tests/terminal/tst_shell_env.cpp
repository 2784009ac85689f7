// The shell a pane runs: its environment, its start files, and the project badge on real shells.
#include "base/config.h"
#include "terminal/native_terminal.h"
#include "terminal/pty_session.h"
#include "terminal/shell_env.h"
#include "tests/support/test_main.h"
#include "tests/terminal/pty_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace hd;
using test::PtyHarness;

namespace {

// Milliseconds, so 20 s. The Qt waits poll and return as soon as their condition holds, so only a
// failing run takes this long.
constexpr int WAIT = 20000;
// One name that mixes quotes, both forms of command substitution, a parameter expansion, zsh and
// bash prompt escapes, backslashes, history marks and a non-ASCII letter. If a shell ever ran
// either substitution, a file PWNED1 or PWNED2 would appear in its current folder, and the badge
// test looks for those files.
const QString NASTY =
    QStringLiteral("it's \"q\" $(touch PWNED1) `touch PWNED2` ${HOME} %F{red}%n 50% \\e[31m \\\\ !! \u00e9");

// A missing variable reads as "<unset>", so the tests can tell it from one that is set to an empty
// string.
QString value(const EnvMap& env, const char* name) {
    auto it = env.find(QString::fromLatin1(name));
    return it == env.end() ? QStringLiteral("<unset>") : it->second;
}

// A user's own start files, each announcing itself and setting a prompt.
void write_user_files(const test::Sandbox& sb, const QString& zdot, const QByteArray& zsh_extra,
                      const QByteArray& bash_extra) {
    // zsh reads .zshenv before .zshrc. The echoed marker shows in the output that the user's own
    // copy was reached.
    test::write_text(zdot + QStringLiteral("/.zshenv"), "echo USER_ZSHENV_RAN\n");
    test::write_text(zdot + QStringLiteral("/.zshrc"),
                     "echo USER_ZSHRC_RAN\nPROMPT='USERPROMPT> '\n" + zsh_extra + "\n");
    // The bash file goes to the home folder even when zdot is elsewhere, as ZDOTDIR means nothing
    // to bash. The extra line comes after the prompt is set, so it can change how that prompt is
    // expanded.
    test::write_text(sb.home() + QStringLiteral("/.bashrc"),
                     "echo USER_BASHRC_RAN\nPS1='USERPROMPT> '\n" + bash_extra + "\n");
}

} // namespace

// Qt Test calls a slot named X_data before X and then runs X once per row, so each QFETCH must
// match a column's name and type. build_shell gets only the extra variables as an argument and
// takes SHELL, ZDOTDIR and the rest from the process environment. Tests therefore set these
// through the sandbox before they call it.
class TestShellEnv : public QObject {
    Q_OBJECT

  private slots:
    // An empty terminal id stands for a shell that is not a pane. That row also passes a caller's
    // variable, so both differences are covered by two rows.
    void environment_data() {
        QTest::addColumn<QString>("terminal_id");
        QTest::addColumn<bool>("web_device");
        QTest::newRow("pane, no variables from the caller") << "t-1" << false;
        QTest::newRow("git terminal, the web-device variable from the caller") << "" << true;
    }
    void environment() {
        QFETCH(QString, terminal_id);
        QFETCH(bool, web_device);
        test::Sandbox sb;
        // A shell without start files keeps the argument list down to two words and lets the last
        // check demand that no project folder was made.
        sb.set_env("SHELL", "/bin/sh");
        // Many programs believe LINES and COLUMNS over the size the terminal reports, so values
        // inherited from the caller would pin a new shell to the wrong size. They must be dropped.
        sb.set_env("LINES", "12");
        sb.set_env("COLUMNS", "34");
        sb.set_env("TERM", "dumb");
        // Each variable is given a value first, so finding it unset later proves that it was
        // removed, whatever the test runner's own environment holds.
        for (const char* v : POISONED_VARS)
            sb.set_env(v, "/somewhere");
        sb.set_env("KEEP_ME", "kept");
        EnvMap extra;
        if (web_device)
            extra[QStringLiteral("CHROME_EXECUTABLE")] =
                config_dir() + QStringLiteral("/bin/harrowdeck-chrome");

        // The colour goes in as a number and comes out as decimal text: 208 becomes "208".
        const ShellCommand cmd =
            build_shell(QStringLiteral("abc123"), QStringLiteral("My App"), 208, terminal_id, extra);
        QCOMPARE(cmd.argv, (QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-i")}));
        QCOMPARE(value(cmd.env, "VELTRO_PROJECT"), QStringLiteral("My App"));
        QCOMPARE(value(cmd.env, "VELTRO_PROJECT_COLOR"), QStringLiteral("208"));
        // The caller's "dumb" must be replaced, not inherited.
        QCOMPARE(value(cmd.env, "TERM"), QStringLiteral("xterm-256color"));
        QCOMPARE(value(cmd.env, "COLORTERM"), QStringLiteral("truecolor"));
        QCOMPARE(value(cmd.env, "KEEP_ME"), QStringLiteral("kept"));
        QCOMPARE(value(cmd.env, "LINES"), QStringLiteral("<unset>"));
        QCOMPARE(value(cmd.env, "COLUMNS"), QStringLiteral("<unset>"));
        for (const char* v : POISONED_VARS)
            QCOMPARE(value(cmd.env, v), QStringLiteral("<unset>"));
        // Without a terminal id both HARROWDECK variables stay out, the project one included,
        // although VELTRO_PROJECT is set in either case.
        if (terminal_id.isEmpty()) {
            QCOMPARE(value(cmd.env, "HARROWDECK_TERMINAL"), QStringLiteral("<unset>"));
            QCOMPARE(value(cmd.env, "HARROWDECK_PROJECT"), QStringLiteral("<unset>"));
        } else {
            QCOMPARE(value(cmd.env, "HARROWDECK_TERMINAL"), terminal_id);
            QCOMPARE(value(cmd.env, "HARROWDECK_PROJECT"), QStringLiteral("My App"));
        }
        QCOMPARE(value(cmd.env, "CHROME_EXECUTABLE"),
                 web_device ? config_dir() + QStringLiteral("/bin/harrowdeck-chrome")
                            : QStringLiteral("<unset>"));
        // Other shells get no start files.
        QVERIFY(!QFileInfo::exists(project_runtime_dir(QStringLiteral("abc123"))));
    }

    void program_folder_goes_last_on_path_once_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("after");
        QTest::newRow("appended") << "/usr/bin:/bin"
                                  << "/opt/hd"
                                  << "/usr/bin:/bin:/opt/hd";
        // A folder already listed keeps its place, even at the front. It is neither moved to the
        // end nor added twice.
        QTest::newRow("already there") << "/opt/hd:/usr/bin"
                                       << "/opt/hd"
                                       << "/opt/hd:/usr/bin";
        // No separator is written here: ":/opt/hd" would hold an empty entry, which a shell takes
        // as the current folder.
        QTest::newRow("empty path") << ""
                                    << "/opt/hd"
                                    << "/opt/hd";
        // An empty folder must leave PATH as it was, since a trailing colon would also mean the
        // current folder.
        QTest::newRow("no folder") << "/usr/bin"
                                   << ""
                                   << "/usr/bin";
        // Entries are compared whole. A plain text search would find "/opt/hd" inside "/opt/hd2"
        // and wrongly leave the folder out.
        QTest::newRow("a longer folder is another") << "/opt/hd2"
                                                    << "/opt/hd"
                                                    << "/opt/hd2:/opt/hd";
    }
    void program_folder_goes_last_on_path_once() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, after);
        hd::EnvMap env{{QStringLiteral("PATH"), path}};
        hd::add_program_folder_to_path(env, folder);
        QCOMPARE(env[QStringLiteral("PATH")], after);
    }

    // A pane's renderer asks the installed source at each shell start, so a variable the source
    // gives (or stops giving) reaches the next shell.
    void pane_shells_get_the_callers_variables() {
        test::Sandbox sb;
        sb.set_env("SHELL", "/bin/sh");
        // Shared with the source below, which reads it afresh on each call, so changing the text
        // changes what the next shell gets without setting the source again. Within this test the
        // name hides the helper function value().
        auto value = std::make_shared<QString>(QStringLiteral("first-41"));
        set_shell_env_source([value] { return EnvMap{{QStringLiteral("HD_FROM_CALLER"), *value}}; });
        // Runs one complete terminal per call, from window to shutdown, because a running shell
        // keeps the environment it started with. Returns false if the window is not shown or the
        // text does not appear in time.
        const auto shell_prints = [](const QString& expected) {
            QWidget window;
            auto* term = new NativeTerminal(QStringLiteral("p1"), QStringLiteral("demo"), QDir::tempPath(),
                                            33, 13, std::nullopt, &window, QStringLiteral("0badc0de"));
            term->resize(600, 200);
            window.resize(600, 200);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window)) return false;
            // The typed line is echoed on screen too, but with the variable's name between the
            // brackets. Only the command's output can hold "[first-41]", or "[]" once the variable
            // is gone.
            term->send_command(QStringLiteral("echo \"[$HD_FROM_CALLER]\""));
            const bool seen = QTest::qWaitFor(
                [&] {
                    QString text;
                    term->read_screen([&](const QString& t) { text = t; });
                    return text.contains(QLatin1Char('[') + expected + QLatin1Char(']'));
                },
                WAIT);
            term->shutdown();
            return seen;
        };
        QVERIFY(shell_prints(QStringLiteral("first-41")));
        *value = QStringLiteral("second-42");
        QVERIFY(shell_prints(QStringLiteral("second-42")));
        // An empty function removes the source. The next shell prints "[]", and the variable stays
        // out of shells that later tests start.
        set_shell_env_source({});
        QVERIFY(shell_prints(QString()));
    }

    void no_op_editors_are_removed_data() {
        QTest::addColumn<QByteArray>("editor");
        QTest::addColumn<bool>("removed");
        QTest::newRow("true") << QByteArray("true") << true;
        // Surrounding blanks do not count: "  :  " is treated as ":".
        QTest::newRow("colon with blanks") << QByteArray("  :  ") << true;
        QTest::newRow("/usr/bin/true") << QByteArray("/usr/bin/true") << true;
        QTest::newRow("/bin/true") << QByteArray("/bin/true") << true;
        QTest::newRow("vim") << QByteArray("vim") << false;
        // The whole value has to match, so a command that merely begins with "true" is kept.
        QTest::newRow("true with args") << QByteArray("true -x") << false;
    }
    void no_op_editors_are_removed() {
        QFETCH(QByteArray, editor);
        QFETCH(bool, removed);
        test::Sandbox sb;
        sb.set_env("SHELL", "/bin/sh");
        // The variables are tried one at a time, and each is unset again at the end of its round,
        // so no round depends on what another left behind.
        for (const char* v : {"GIT_EDITOR", "EDITOR", "VISUAL"}) {
            sb.set_env(v, editor);
            const ShellCommand cmd =
                build_shell(QStringLiteral("p"), QStringLiteral("p"), 1, QStringLiteral("t"));
            QCOMPARE(value(cmd.env, v) == QStringLiteral("<unset>"), removed);
            sb.set_env(v, std::nullopt);
        }
    }

    // "<dir>" stands for the project's runtime folder. The rows are built before the test has its
    // sandbox, so the real path is put in by the test itself.
    void argument_lists_data() {
        QTest::addColumn<QByteArray>("shell"); // "-" for unset
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("zsh") << QByteArray("/bin/zsh")
                             << QStringList{QStringLiteral("/bin/zsh"), QStringLiteral("-i")}
                             << QStringList{QStringLiteral(".zshenv"), QStringLiteral(".zshrc")};
        QTest::newRow("unset means zsh")
            << QByteArray("-") << QStringList{QStringLiteral("/bin/zsh"), QStringLiteral("-i")}
            << QStringList{QStringLiteral(".zshenv"), QStringLiteral(".zshrc")};
        // bash accepts long options only ahead of single-letter ones, so --rcfile and its path
        // have to come before -i.
        QTest::newRow("bash") << QByteArray("/bin/bash")
                              << QStringList{QStringLiteral("/bin/bash"), QStringLiteral("--rcfile"),
                                             QStringLiteral("<dir>/bashrc"), QStringLiteral("-i")}
                              << QStringList{QStringLiteral("bashrc")};
        QTest::newRow("dash") << QByteArray("/bin/dash")
                              << QStringList{QStringLiteral("/bin/dash"), QStringLiteral("-i")}
                              << QStringList{};
    }
    void argument_lists() {
        QFETCH(QByteArray, shell);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, files);
        test::Sandbox sb;
        sb.set_env("SHELL", shell == "-" ? std::nullopt : std::optional<QByteArray>(shell));
        // With no value from outside, a ZDOTDIR found in the result can only have been put there
        // by build_shell.
        sb.set_env("ZDOTDIR", std::nullopt);
        const QString dir = project_runtime_dir(QStringLiteral("0123456789ab"));
        const ShellCommand cmd = build_shell(QStringLiteral("0123456789ab"), QStringLiteral("x"), 3);
        expected.replaceInStrings(QStringLiteral("<dir>"), dir);
        QCOMPARE(cmd.argv, expected);
        // A notice reports a fallback or a missing badge. None of these rows should need one,
        // including the one where SHELL is unset.
        QVERIFY(cmd.notice.isEmpty());
        for (const QString& f : files)
            QVERIFY2(QFileInfo(dir + QLatin1Char('/') + f).isFile(), qPrintable(f));
        if (!files.isEmpty()) {
            // Keeps just the three bits under test and expects none of them: mode 0700 leaves an
            // empty set, while 0755 would leave all three. The dash row has no files and so skips
            // this.
            QCOMPARE(QFileInfo(dir).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther),
                     QFile::Permissions());
        }
        // zsh has no option like --rcfile, so it is led to the project's files through ZDOTDIR.
        // bash gets its file by argument and needs no variable.
        if (expected.first().endsWith(QLatin1String("zsh")))
            QCOMPARE(value(cmd.env, "ZDOTDIR"), dir);
        else
            QCOMPARE(value(cmd.env, "ZDOTDIR"), QStringLiteral("<unset>"));
    }

    void runtime_folder_per_project_id() {
        test::Sandbox sb;
        // The folder's name is a hash of the id, so equal ids share a folder between calls and no
        // character of an id, such as a slash, can end up in the path.
        const QString a = project_runtime_dir(QStringLiteral("aaaaaaaaaaaa"));
        QCOMPARE(a, project_runtime_dir(QStringLiteral("aaaaaaaaaaaa")));
        QVERIFY(a != project_runtime_dir(QStringLiteral("bbbbbbbbbbbb")));
        QVERIFY(a.startsWith(runtime_dir() + QLatin1Char('/')));
        // First 12 hex digits of SHA-1("aaaaaaaaaaaa").
        QCOMPARE(QFileInfo(a).fileName(), QStringLiteral("384fcd160ab3"));
    }

    // A shell that is still reading the old start file keeps reading a whole file.
    void start_files_are_replaced_not_rewritten() {
        test::Sandbox sb;
        sb.set_env("SHELL", "/bin/bash");
        build_shell(QStringLiteral("pid1"), QStringLiteral("Old name"), 3);
        const QString file = project_runtime_dir(QStringLiteral("pid1")) + QStringLiteral("/bashrc");
        const QByteArray old_text = test::read_bytes(file);
        QVERIFY(old_text.contains("Old name"));
        // Plays the part of a shell halfway through its start file. An open descriptor stays with
        // the file it was opened on, even after another file takes over the name.
        const int reader = ::open(QFile::encodeName(file).constData(), O_RDONLY);
        QVERIFY(reader >= 0);
        struct stat before {};
        QCOMPARE(::fstat(reader, &before), 0);

        build_shell(QStringLiteral("pid1"), QStringLiteral("Old name"), 3); // unchanged: left alone
        struct stat same {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &same), 0);
        // The same inode means that no new file was put in place when the text did not change.
        QCOMPARE(same.st_ino, before.st_ino);

        build_shell(QStringLiteral("pid1"), QStringLiteral("New name"), 3);
        QVERIFY(test::read_bytes(file).contains("New name"));
        // The 100 spare bytes let a longer text show up in the comparison instead of being cut to
        // the old length.
        QByteArray seen(old_text.size() + 100, '\0');
        const ssize_t n = ::read(reader, seen.data(), size_t(seen.size()));
        ::close(reader);
        QCOMPARE(seen.left(qsizetype(n)), old_text);
        // Files whose names begin with a dot are listed only with QDir::Hidden. With it, a
        // temporary file left over from the replacement would be caught as well.
        const QStringList leftovers =
            QDir(project_runtime_dir(QStringLiteral("pid1"))).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(leftovers, QStringList{QStringLiteral("bashrc")});
    }

    void unwritable_runtime_folder_still_gives_a_shell() {
        test::Sandbox sb;
        sb.set_env("SHELL", "/bin/bash");
        // The folders must exist first, so that the runtime folder can be swapped for a plain file
        // of the same name. Nothing can be created below a file, not even by root, whom permission
        // bits would not stop.
        QVERIFY(ensure_dirs());
        QDir(runtime_dir()).removeRecursively();
        QVERIFY(test::write_text(runtime_dir(), "not a folder"));
        const ShellCommand cmd = build_shell(QStringLiteral("p"), QStringLiteral("p"), 3);
        // --rcfile is gone along with the file it would have named, so bash starts with the user's
        // own files.
        QCOMPARE(cmd.argv, (QStringList{QStringLiteral("/bin/bash"), QStringLiteral("-i")}));
        QVERIFY(cmd.notice.contains(QStringLiteral("no project badge")));
    }

    // The pane still gets a shell, and says which one and why.
    void missing_shell_falls_back_with_a_notice() {
        test::Sandbox sb;
        sb.set_env("SHELL", "/nonexistent/fish");
        // The dot of the badge is outside ASCII, so the shell needs a UTF-8 locale to handle it as
        // one character.
        sb.set_env("LANG", "C.UTF-8");
        const ShellCommand cmd =
            build_shell(QStringLiteral("p"), QStringLiteral("Fallback"), 3, QStringLiteral("t"));
        QCOMPARE(cmd.argv.first(), QStringLiteral("/bin/zsh"));
        QVERIFY(cmd.notice.contains(QStringLiteral("/nonexistent/fish")));
        QVERIFY(cmd.notice.contains(QStringLiteral("/bin/zsh")));
        PtySession session(cmd, sb.root());
        QString out;
        connect(&session, &PtySession::dataReceived, this, [&](const QString& t) { out += t; });
        QTRY_VERIFY_WITH_TIMEOUT(out.contains(QStringLiteral("\u25cf Fallback")), WAIT);
        // indexOf gives -1 for missing text, which would also count as being before the dot, so
        // presence is checked first.
        QVERIFY(out.indexOf(cmd.notice) >= 0 &&
                out.indexOf(cmd.notice) < out.indexOf(QStringLiteral("\u25cf")));
        QCOMPARE(session.notice(), cmd.notice);
        session.terminate();
    }

    // Real zsh and bash on a real terminal: the user's files run first, the badge shows the name
    // literally whatever prompt options the user's files turned on, and nothing in it runs.
    void badge_on_real_shells_data() {
        QTest::addColumn<QByteArray>("shell");
        QTest::addColumn<QByteArray>("zsh_extra");
        QTest::addColumn<QByteArray>("bash_extra");
        QTest::addColumn<QString>("name");
        // A name with a line break and an escape sequence inside it. Printed raw, the first would
        // split the prompt and the second would be obeyed by the terminal.
        const QString controls = QStringLiteral("two\nlines \x1b]52;c;aGk=\x07end");
        QTest::newRow("zsh plain name") << QByteArray("/bin/zsh") << QByteArray() << QByteArray() << "My App";
        QTest::newRow("zsh control characters")
            << QByteArray("/bin/zsh") << QByteArray() << QByteArray() << controls;
        QTest::newRow("bash control characters")
            << QByteArray("/bin/bash") << QByteArray() << QByteArray() << controls;
        QTest::newRow("zsh nasty name") << QByteArray("/bin/zsh") << QByteArray() << QByteArray() << NASTY;
        // With prompt_subst zsh expands $(...), backticks and ${...} each time it draws the
        // prompt, so an unescaped name would run here. prompt_bang, added in the next row, makes
        // "!" special too.
        QTest::newRow("zsh nasty, prompt_subst")
            << QByteArray("/bin/zsh") << QByteArray("setopt prompt_subst") << QByteArray() << NASTY;
        QTest::newRow("zsh nasty, prompt_subst and bang")
            << QByteArray("/bin/zsh") << QByteArray("setopt prompt_subst prompt_bang") << QByteArray()
            << NASTY;
        QTest::newRow("bash plain name")
            << QByteArray("/bin/bash") << QByteArray() << QByteArray() << "My App";
        QTest::newRow("bash nasty name") << QByteArray("/bin/bash") << QByteArray() << QByteArray() << NASTY;
        // With promptvars off bash no longer expands variables in PS1. A badge that relied on such
        // an expansion would show the variable's name instead of the project's.
        QTest::newRow("bash nasty, promptvars off")
            << QByteArray("/bin/bash") << QByteArray() << QByteArray("shopt -u promptvars") << NASTY;
    }
    void badge_on_real_shells() {
        QFETCH(QByteArray, shell);
        QFETCH(QByteArray, zsh_extra);
        QFETCH(QByteArray, bash_extra);
        QFETCH(QString, name);
        test::Sandbox sb;
        sb.set_env("SHELL", shell);
        // Sends zsh to the home folder for the user's files, which is also the value the report
        // expects for ZDOTDIR later on.
        sb.set_env("ZDOTDIR", std::nullopt);
        sb.set_env("LANG", "C.UTF-8");
        // LC_ALL overrides LANG, so a value from the runner could undo the UTF-8 locale set above.
        sb.set_env("LC_ALL", std::nullopt);
        sb.set_env("QT_PLUGIN_PATH", "/poison");
        write_user_files(sb, sb.home(), zsh_extra, bash_extra);
        const QString project = sb.path("project");
        QVERIFY(QDir().mkpath(project));

        const ShellCommand cmd = build_shell(QStringLiteral("proj-1"), name, 208, QStringLiteral("term-9"));
        PtyHarness h(cmd.argv, project, cmd.env);
        // Wide enough for the longest name and the user's prompt on one row. Wrapping could break
        // up the text searched for below.
        h.session->set_size(200, 50);
        // Control characters would reach the terminal as commands of their own: they show as "?".
        QString shown = name;
        // Matches what the badge does: "two\nlines" is expected as "two?lines". Characters from
        // 0x20 up are left alone.
        for (QChar& c : shown)
            if (c.unicode() < 0x20) c = QLatin1Char('?');
        const QString badge = QStringLiteral("\u25cf ") + shown + QStringLiteral(" USERPROMPT> ");
        QTRY_VERIFY2_WITH_TIMEOUT(h.plain().contains(badge), qPrintable(h.plain()), WAIT);
        // The colour switch comes right before the dot.
        QVERIFY(h.output.contains(QStringLiteral("38;5;208m\u25cf ")));
        const QString user_file =
            shell.endsWith("zsh") ? QStringLiteral("USER_ZSHRC_RAN") : QStringLiteral("USER_BASHRC_RAN");
        QVERIFY(h.plain().indexOf(user_file) < h.plain().indexOf(badge));
        if (shell.endsWith("zsh")) QVERIFY(h.plain().contains(QStringLiteral("USER_ZSHENV_RAN")));

        // Sent only once the prompt is up. ${QT_PLUGIN_PATH-none} gives "none" just when the
        // variable is unset, so an empty value would not pass. The echo of this line holds names,
        // not values, and cannot match the report.
        h.session->write(
            QStringLiteral("echo \"R=<$PWD|$VELTRO_PROJECT_COLOR|$TERM|$COLORTERM|${QT_PLUGIN_PATH-none}|"
                           "$HARROWDECK_TERMINAL|$ZDOTDIR>\"\n"));
        // By the time zsh takes commands, ZDOTDIR must no longer point at the project's folder but
        // at the user's, so that a zsh started from this one reads the user's files. In bash it
        // was never set and prints as nothing.
        const QString expected_zdotdir = shell.endsWith("zsh") ? sb.home() : QString();
        const QString report = QStringLiteral("R=<%1|208|xterm-256color|truecolor|none|term-9|%2>")
                                   .arg(project, expected_zdotdir);
        QTRY_VERIFY2_WITH_TIMEOUT(h.plain().contains(report), qPrintable(h.plain()), WAIT);
        // The prompt is drawn again after the command (it can follow the report a moment later);
        // nothing of the name ever ran.
        QTRY_VERIFY2_WITH_TIMEOUT(h.plain().count(badge) >= 2, qPrintable(h.plain()), WAIT);
        // The variable carries the name unaltered, control characters included. Only the badge
        // swaps them for "?".
        QCOMPARE(value(cmd.env, "VELTRO_PROJECT"), name);
        // The shell runs in the project folder and the user's start files lie in the home folder,
        // so both are searched for traces of a substitution.
        for (const QString& dir : {project, sb.home()}) {
            QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/PWNED1")));
            QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/PWNED2")));
        }
        h.session->terminate();
    }

    void other_shells_start_plain() {
        test::Sandbox sb;
        sb.set_env("SHELL", "/bin/sh");
        const ShellCommand cmd =
            build_shell(QStringLiteral("proj-2"), QStringLiteral("Plain"), 33, QStringLiteral("t"));
        PtyHarness h(cmd.argv, sb.root(), cmd.env);
        h.session->write(QStringLiteral("echo \"R=<$VELTRO_PROJECT|$TERM>\"\n"));
        // Waiting for the report first means the shell has started and run a command, so the
        // missing dot below is not just a matter of looking too early.
        QTRY_VERIFY_WITH_TIMEOUT(h.plain().contains(QStringLiteral("R=<Plain|xterm-256color>")), WAIT);
        QVERIFY(!h.output.contains(QStringLiteral("\u25cf")));
        h.session->terminate();
    }

    // The user keeps their zsh files in a folder of their own.
    void zsh_with_users_zdotdir() {
        test::Sandbox sb;
        sb.set_env("SHELL", "/bin/zsh");
        sb.set_env("LANG", "C.UTF-8");
        const QString zdot = sb.path("zdot");
        QVERIFY(QDir().mkpath(zdot));
        // The user's zsh files exist only here and not in the home folder, so seeing their prompt
        // proves that this folder was followed.
        sb.set_env("ZDOTDIR", zdot.toUtf8());
        write_user_files(sb, zdot, QByteArray(), QByteArray());
        const ShellCommand cmd =
            build_shell(QStringLiteral("proj-3"), QStringLiteral("Z"), 10, QStringLiteral("t"));
        // ZDOTDIR can hold one folder at a time. It names the project's at the start, so the
        // user's travels in a second variable, and the report at the end shows it back in ZDOTDIR.
        QCOMPARE(value(cmd.env, "VELTRO_REAL_ZDOTDIR"), zdot);
        QCOMPARE(value(cmd.env, "ZDOTDIR"), project_runtime_dir(QStringLiteral("proj-3")));
        PtyHarness h(cmd.argv, sb.root(), cmd.env);
        QTRY_VERIFY_WITH_TIMEOUT(h.plain().contains(QStringLiteral("\u25cf Z USERPROMPT> ")), WAIT);
        QVERIFY(h.plain().contains(QStringLiteral("USER_ZSHENV_RAN")));
        h.session->write(QStringLiteral("echo \"R=<$ZDOTDIR>\"\n"));
        QTRY_VERIFY_WITH_TIMEOUT(h.plain().contains(QStringLiteral("R=<") + zdot + QLatin1Char('>')), WAIT);
        h.session->terminate();
    }
};

// The moc include has to follow because the Q_OBJECT class is defined in this source file and not
// in a header. The generated code needs the full class above it.
HD_TEST_MAIN(TestShellEnv)
#include "tst_shell_env.moc"
