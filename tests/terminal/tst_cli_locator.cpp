// Finding claude and codex from a bare PATH, and the environment their children get.
#include "agent_cli/claude_cli.h"
#include "agent_cli/cli_locator.h"
#include "agent_cli/codex_cli.h"
#include "agent_cli/login_shell.h"
#include "terminal/shell_env.h"
#include "tests/support/test_main.h"
#include "tests/support/test_paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <array>
#include <atomic>
#include <csignal>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace hd;

namespace {

// Checks how the program finds the claude and codex executables: in its own PATH, by asking the
// user's login shell, then in known install folders. It also checks the shell choice and default
// model that go with this. Most tests build a Sandbox, set SHELL and PATH in it, call the public
// functions and compare the results. Scripts standing in for the shell write a line to a log on
// each run, so a test can count how often the shell was really asked. Both locators outlive a
// single test and remember their answers, so they are reset around each one.
const QString NODE_BIN = hd::test::node_bin();
const QByteArray BARE_PATH = "/usr/bin:/bin";

// The script is started directly as SHELL, so it needs both the #! line and the execute bits. A
// failed QVERIFY returns from this helper only, not from the test that called it.
void write_script(const QString& path, const QByteArray& body) {
    QVERIFY(test::write_text(path, "#!/bin/sh\n" + body));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup);
}

// Empty parts are skipped so that the final line feed adds no entry: "-lic\n-lc\n" gives two
// lines, not three.
QStringList log_lines(const QString& path) {
    return QString::fromUtf8(test::read_bytes(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void reset_locators() {
    claude_cli::locator().set_probe(nullptr);
    codex_cli::locator().set_probe(nullptr);
    claude_cli::locator().reset();
    codex_cli::locator().reset();
}

// waitForFinished() also returns false when the program could not be started, so "<timed out>"
// stands for that case too. Either way the caller's comparison fails and shows the text.
QString run_version(const QString& program, const QProcessEnvironment& env) {
    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.start(program, {QStringLiteral("--version")});
    if (!proc.waitForFinished(60000)) return QStringLiteral("<timed out>");
    // stdout only: codex warns on stderr about its home under /tmp.
    return QString::fromUtf8(proc.readAllStandardOutput()).trimmed();
}

} // namespace

namespace {

// Whether thread `tid` of this process is asleep (blocked on a lock, or waiting).
bool thread_asleep(pid_t tid) {
    // The line reads "id (name) state ...", and the name may itself hold spaces or brackets.
    // Searching for the last ')' is therefore what finds the state, two characters further on: for
    // "12 (a) b) S 1" it gives 'S'. A thread that has ended has no such file and counts as not
    // asleep.
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) == 'S';
}

} // namespace

// QtTest runs each private slot as a test, once per row when a slot of the same name ending in
// _data supplies rows. It calls init() and cleanup() around every run.
class TestCliLocator : public QObject {
    Q_OBJECT

  private slots:
    void init() { reset_locators(); }
    // Runs also when a failed check made the test return early, so nothing is left over for the
    // next one.
    void cleanup() { reset_locators(); }

    void found_on_own_path_never_probes() {
        test::Sandbox sb;
        const QString log = sb.path("probe.log");
        write_script(sb.path("fakeshell"), "echo \"$1\" >> '" + log.toUtf8() + "'\n");
        sb.set_env("SHELL", sb.path("fakeshell").toUtf8());
        const QByteArray own = NODE_BIN.toUtf8() + ":" + BARE_PATH;
        sb.set_env("PATH", own);

        QCOMPARE(claude_cli::cli(), NODE_BIN + QStringLiteral("/claude"));
        // When the CLI is on the program's own PATH, the search path stays exactly that PATH, with
        // nothing appended.
        QCOMPARE(claude_cli::search_path(), QString::fromUtf8(own));
        QCOMPARE(codex_cli::cli(), NODE_BIN + QStringLiteral("/codex"));
        QCOMPARE(claude_cli::env().at(QStringLiteral("PATH")), QString::fromUtf8(own));
        QCOMPARE(claude_cli::locator().probe_count(), 0);
        // Only the script creates the log, so its absence shows that no shell was started,
        // independently of the locator's own count.
        QVERIFY(!QFile::exists(log));
    }

    // A real login shell whose start file adds the CLIs' folder, as a user's start files do (zsh:
    // in .zshrc, which only the interactive attempt reads).
    void found_through_real_login_shell_once_per_cli_data() {
        QTest::addColumn<QByteArray>("shell");
        QTest::addColumn<QString>("start_file");
        QTest::newRow("bash .bash_profile") << QByteArray("/bin/bash") << ".bash_profile";
        QTest::newRow("zsh .zshrc") << QByteArray("/bin/zsh") << ".zshrc";
    }
    void found_through_real_login_shell_once_per_cli() {
        QFETCH(QByteArray, shell);
        QFETCH(QString, start_file);
        test::Sandbox sb;
        const QString log = sb.path("profile.log");
        // The start file logs each run, puts the CLIs' folder first and prints a greeting without
        // a line feed. The greeting would share a line with the shell's answer unless the answer
        // starts a new line itself.
        QVERIFY(test::write_text(sb.home() + QLatin1Char('/') + start_file,
                                 "echo run >> '" + log.toUtf8() + "'\nexport PATH=\"" + NODE_BIN.toUtf8() +
                                     ":$PATH\"\nprintf 'Welcome back' \n"));
        sb.set_env("SHELL", shell);
        sb.set_env("PATH", BARE_PATH);
        // Set in the parent on purpose: the checks further down that such variables are missing
        // from the child's environment would prove nothing if they had never been there.
        sb.set_env("QT_PLUGIN_PATH", "/opt/qt/plugins");
        sb.set_env("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-pinch");

        QCOMPARE(claude_cli::cli(), NODE_BIN + QStringLiteral("/claude"));
        QCOMPARE(claude_cli::cli(), NODE_BIN + QStringLiteral("/claude"));
        // Two calls but one logged run: the second call used the remembered answer, and the first
        // attempt at asking the shell was enough.
        QCOMPARE(log_lines(log).size(), 1);

        const QString widened = claude_cli::search_path();
        // The program's own entries keep their place at the front and the shell's folders come
        // after them, although the start file put NODE_BIN first.
        QVERIFY2(widened.startsWith(QString::fromUtf8(BARE_PATH) + QLatin1Char(':')), qPrintable(widened));
        QVERIFY(widened.split(QLatin1Char(':')).contains(NODE_BIN));

        const EnvMap env = claude_cli::env();
        QCOMPARE(env.at(QStringLiteral("PATH")), widened);
        for (const char* poisoned : POISONED_VARS)
            QVERIFY(!env.count(QString::fromLatin1(poisoned)));
        // Dropping variables must not cost the child its HOME, where the CLIs look for their
        // settings.
        QCOMPARE(env.at(QStringLiteral("HOME")), sb.home());
        const QProcessEnvironment qenv = claude_cli::qt_env();
        QCOMPARE(qenv.value(QStringLiteral("PATH")), widened);
        QVERIFY(!qenv.contains(QStringLiteral("QT_PLUGIN_PATH")));

        // The real CLIs run with what the locators hand out.
        QCOMPARE(run_version(claude_cli::cli(), claude_cli::qt_env()),
                 QStringLiteral("2.1.347 (Claude Code)"));

        // codex asks the login shell itself, once.
        QCOMPARE(codex_cli::cli(), NODE_BIN + QStringLiteral("/codex"));
        QCOMPARE(codex_cli::cli(), NODE_BIN + QStringLiteral("/codex"));
        // One run for claude and one for codex. The locators share no answer, so each has a probe
        // count of 1 below.
        QCOMPARE(log_lines(log).size(), 2);
        QCOMPARE(run_version(codex_cli::cli(), codex_cli::qt_env()), QStringLiteral("codex-cli 0.177.3"));
        QCOMPARE(claude_cli::locator().probe_count(), 1);
        QCOMPARE(codex_cli::locator().probe_count(), 1);
    }

    void found_in_install_folder_when_shell_says_nothing() {
        test::Sandbox sb;
        const QString log = sb.path("probe.log");
        // This shell runs normally but prints only "hello", with no marker line, so neither
        // attempt yields a PATH and the install folders have to be tried.
        write_script(sb.path("quietshell"), "echo \"$1\" >> '" + log.toUtf8() + "'\necho hello\n");
        sb.set_env("SHELL", sb.path("quietshell").toUtf8());
        sb.set_env("PATH", BARE_PATH);
        QVERIFY(QDir().mkpath(sb.home() + QStringLiteral("/.local/bin")));
        QVERIFY(QFile::link(NODE_BIN + QStringLiteral("/claude"),
                            sb.home() + QStringLiteral("/.local/bin/claude")));
        QVERIFY(QDir().mkpath(sb.home() + QStringLiteral("/.claude/local")));
        // codex is placed in a folder that belongs to claude's search alone, so the later empty
        // result shows that the two folder lists differ.
        QVERIFY(QFile::link(NODE_BIN + QStringLiteral("/codex"),
                            sb.home() + QStringLiteral("/.claude/local/codex")));

        QCOMPARE(claude_cli::cli(), sb.home() + QStringLiteral("/.local/bin/claude"));
        // Both attempts ran, and only once.
        QCOMPARE(log_lines(log), (QStringList{QStringLiteral("-lic"), QStringLiteral("-lc")}));
        QCOMPARE(claude_cli::cli(), sb.home() + QStringLiteral("/.local/bin/claude"));
        // Has to come before codex is looked up, because codex's own probe runs the same script
        // and adds lines to this log.
        QCOMPARE(log_lines(log).size(), 2);
        QCOMPARE(run_version(claude_cli::cli(), claude_cli::qt_env()),
                 QStringLiteral("2.1.347 (Claude Code)"));
        // ~/.claude/local is searched for claude only.
        QCOMPARE(codex_cli::cli(), QString());
        QVERIFY(!codex_cli::search_path().contains(QStringLiteral("/.claude/local")));
        QVERIFY(claude_cli::search_path().contains(sb.home() + QStringLiteral("/.claude/local")));
    }

    void not_found_anywhere_is_empty_and_never_probes_again() {
        test::Sandbox sb;
        const QString log = sb.path("probe.log");
        // The shell fails without printing anything. "Not found" must be remembered just like a
        // found path, or every later call would start the shell again.
        write_script(sb.path("quietshell"), "echo \"$1\" >> '" + log.toUtf8() + "'\nexit 3\n");
        sb.set_env("SHELL", sb.path("quietshell").toUtf8());
        sb.set_env("PATH", BARE_PATH);
        QCOMPARE(claude_cli::cli(), QString());
        QCOMPARE(claude_cli::cli(), QString());
        QVERIFY(claude_cli::search_path().startsWith(QString::fromUtf8(BARE_PATH)));
        QCOMPARE(log_lines(log).size(), 2);
        // One probe covers both attempts, -lic and then -lc, which is why two log lines go with a
        // count of 1.
        QCOMPARE(claude_cli::locator().probe_count(), 1);
    }

    // The interactive attempt hangs (a start file waiting on something): it is ended after 10 s,
    // with what it started, and the login-only attempt answers.
    void interactive_attempt_times_out_then_login_only_answers() {
        test::Sandbox sb;
        const QString log = sb.path("probe.log");
        const QString pidfile = sb.path("sleeper.pid");
        const QString tools = sb.path("tools");
        QVERIFY(QDir().mkpath(tools));
        QVERIFY(QFile::link(NODE_BIN + QStringLiteral("/claude"), tools + QStringLiteral("/claude")));
        // With -lic the script starts a background sleep, notes its process id and waits, so
        // ending the shell alone would leave the sleep running. With -lc it skips that, sets a
        // PATH holding the tools folder and evaluates the command it was handed, which reports
        // that PATH.
        write_script(sb.path("slowshell"), "echo \"$1\" >> '" + log.toUtf8() +
                                               "'\n"
                                               "if [ \"$1\" = -lic ]; then sleep 120 & echo $! > '" +
                                               pidfile.toUtf8() +
                                               "'; wait; fi\n"
                                               "PATH='" +
                                               tools.toUtf8() +
                                               ":/usr/bin:/bin'; export PATH\n"
                                               "eval \"$2\"\n");
        sb.set_env("SHELL", sb.path("slowshell").toUtf8());
        sb.set_env("PATH", BARE_PATH);

        QCOMPARE(claude_cli::cli(), tools + QStringLiteral("/claude"));
        QCOMPARE(log_lines(log), (QStringList{QStringLiteral("-lic"), QStringLiteral("-lc")}));
        const pid_t sleeper = pid_t(test::read_bytes(pidfile).trimmed().toInt());
        // toInt() gives 0 for an empty or unreadable file, and kill() with process id 0 would
        // address the test's own process group, so this check must come first.
        QVERIFY(sleeper > 0);
        // Signal 0 sends nothing and only asks whether the process exists. An ended process that
        // nobody has collected yet still exists as a zombie, so state Z in its stat line counts as
        // ended too.
        QTRY_VERIFY_WITH_TIMEOUT(
            ::kill(sleeper, 0) != 0 ||
                [&] {
                    const QByteArray stat = test::read_bytes(QStringLiteral("/proc/%1/stat").arg(sleeper));
                    return stat.contains(") Z ");
                }(),
            10000);
    }

    // The rows fix how the shell's output is read: the first line that begins with the marker
    // counts, blanks and a carriage return around the value are cut off, and other output is
    // ignored.
    void marker_value_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("expected"); // "<none>" for no marker line
        QTest::newRow("plain") << QByteArray("\nHARROWDECK_PATH=/a:/b\n") << "/a:/b";
        QTest::newRow("greeting with newline") << QByteArray("Hello!\n\nHARROWDECK_PATH=/a\n") << "/a";
        QTest::newRow("greeting without newline")
            << QByteArray("motd: hi\nHARROWDECK_PATH= /a:/b \n") << "/a:/b";
        QTest::newRow("second marker ignored")
            << QByteArray("\nHARROWDECK_PATH=/first\nHARROWDECK_PATH=/second\n") << "/first";
        QTest::newRow("carriage return") << QByteArray("\r\nHARROWDECK_PATH=/a\r\n") << "/a";
        // A byte that is not valid UTF-8 becomes U+FFFD in the value instead of making the whole
        // answer unusable.
        QTest::newRow("bad bytes around")
            << QByteArray("\xff\xfe junk\nHARROWDECK_PATH=/a\xff\n") << "/a\uFFFD";
        QTest::newRow("marker mid-line is no answer") << QByteArray("say HARROWDECK_PATH=/a\n") << "<none>";
        // A marker with nothing after it is an answer that happens to be empty, which is different
        // from no marker at all.
        QTest::newRow("empty answer") << QByteArray("\nHARROWDECK_PATH=\n") << "";
        QTest::newRow("nothing") << QByteArray() << "<none>";
    }
    void marker_value() {
        QFETCH(QByteArray, output);
        QFETCH(QString, expected);
        const auto got = login_shell::marker_value(output);
        QCOMPARE(got ? *got : QStringLiteral("<none>"), expected);
    }

    void extra_path_order_and_repeats() {
        test::Sandbox sb;
        const QString a = sb.path("a"), b = sb.path("b");
        QVERIFY(QDir().mkpath(a) && QDir().mkpath(b) &&
                QDir().mkpath(sb.home() + QStringLiteral("/.bun/bin")));
        // From this answer, b is kept, the empty entry and the missing folder are dropped, then a
        // and .bun/bin are kept and the second b is dropped. An empty PATH entry would mean the
        // current folder.
        const QString answer = b + QStringLiteral("::") + sb.path("missing") + QLatin1Char(':') + a +
                               QLatin1Char(':') + sb.home() + QStringLiteral("/.bun/bin:") + b;
        // The install folders follow the shell's answer. ~/.local/bin is not made here and is left
        // out, ~/.bun/bin is already present, and a bare ~ becomes the home folder, so the result
        // is b, a, .bun/bin, home.
        const QString got = build_extra_path(answer, {"~/.local/bin", "~/.bun/bin", "~"}, sb.home());
        QCOMPARE(
            got,
            QStringList({b, a, sb.home() + QStringLiteral("/.bun/bin"), sb.home()}).join(QLatin1Char(':')));
    }

    // Callers on other threads wait for the first caller's probe instead of starting their own.
    void concurrent_callers_share_one_probe() {
        test::Sandbox sb;
        // Without the CLIs on the PATH every caller needs a probe, or its result.
        sb.set_env("PATH", BARE_PATH);
        std::atomic<int> runs{0};
        // Zero means that the thread has not announced itself yet. The probe does not count such a
        // thread as waiting.
        std::array<std::atomic<pid_t>, 6> callers{};
        claude_cli::locator().set_probe([&] {
            ++runs;
            // The probe lasts until every other caller waits for it (asleep on the locator's
            // lock), so none of them can be answered from what a finished probe left.
            const pid_t self = pid_t(::syscall(SYS_gettid));
            const auto others_wait = [&] {
                int asleep = 0;
                for (const auto& caller : callers)
                    if (const pid_t tid = caller.load(); tid > 0 && tid != self && thread_asleep(tid))
                        ++asleep;
                // With six callers, the one running the probe is left out and the other five must
                // be asleep.
                return asleep == int(callers.size()) - 1;
            };
            // Ends the wait after 30 s if the others never block, so the test goes on to its
            // checks instead of hanging.
            QDeadlineTimer deadline(30'000);
            while (!others_wait() && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return NODE_BIN;
        });
        std::vector<std::thread> threads;
        // Sized before any thread starts: each thread writes its own element and the vector never
        // reallocates, so no lock is needed.
        std::vector<QString> results(6);
        for (int i = 0; i < 6; ++i)
            threads.emplace_back([&, i] {
                // Must be stored before cli() is called. A thread that blocks there could no
                // longer announce itself, and the probe would wait until its deadline.
                callers[size_t(i)] = pid_t(::syscall(SYS_gettid));
                results[i] = claude_cli::cli();
            });
        // Results may be read only after the joins, which also keep the locals used by the probe
        // alive until every caller is done.
        for (auto& t : threads)
            t.join();
        QCOMPARE(runs.load(), 1);
        for (const QString& r : results)
            QCOMPARE(r, NODE_BIN + QStringLiteral("/claude"));
    }

    // A notice is due when the wanted shell could not be had: a SHELL that does not run, or with
    // SHELL unset, a missing first fallback. So "/nonexistent/fish" gives /bin/zsh with a notice,
    // while an unset SHELL gives /bin/zsh without one.
    void choose_shell_data() {
        QTest::addColumn<QString>("shell_var");
        QTest::addColumn<QStringList>("fallbacks");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("has_notice");
        const QStringList usual{QStringLiteral("/bin/zsh"), QStringLiteral("/bin/bash"),
                                QStringLiteral("/bin/sh")};
        const QStringList no_zsh{QStringLiteral("/nonexistent/zsh"), QStringLiteral("/bin/bash"),
                                 QStringLiteral("/bin/sh")};
        QTest::newRow("SHELL used") << "/bin/sh" << usual << "/bin/sh" << false;
        QTest::newRow("unset takes zsh") << "" << usual << "/bin/zsh" << false;
        QTest::newRow("blank counts as unset") << "  " << usual << "/bin/zsh" << false;
        QTest::newRow("unset without zsh") << "" << no_zsh << "/bin/bash" << true;
        QTest::newRow("SHELL missing") << "/nonexistent/fish" << usual << "/bin/zsh" << true;
        // A folder normally has execute permission too, so permission alone must not make it pass
        // for a shell.
        QTest::newRow("SHELL is a folder") << "/bin" << no_zsh << "/bin/bash" << true;
        // When no fallback runs either, the value of SHELL comes back unchanged and without a
        // notice.
        QTest::newRow("nothing runs")
            << "/nonexistent/fish" << QStringList{QStringLiteral("/nonexistent/zsh")} << "/nonexistent/fish"
            << false;
    }
    void choose_shell() {
        QFETCH(QString, shell_var);
        QFETCH(QStringList, fallbacks);
        QFETCH(QString, path);
        QFETCH(bool, has_notice);
        // The hd:: is needed: inside the class the bare name means this test slot.
        const ShellChoice choice = hd::choose_shell(shell_var, fallbacks);
        QCOMPARE(choice.path, path);
        QCOMPARE(!choice.notice.isEmpty(), has_notice);
        if (has_notice) QVERIFY(choice.notice.contains(path));
    }

    // The sources are in order of precedence: ANTHROPIC_MODEL, CLAUDE_MODEL, then the project's
    // local, the project's shared and the user's settings. The first usable, non-blank value wins,
    // trimmed.
    void default_model_data() {
        QTest::addColumn<QByteArray>("anthropic_model"); // "-" for unset
        QTest::addColumn<QByteArray>("claude_model");
        QTest::addColumn<QByteArray>("project_local"); // file contents, "" for no file
        QTest::addColumn<QByteArray>("project_shared");
        QTest::addColumn<QByteArray>("user_settings");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << QByteArray("-") << QByteArray("-") << QByteArray() << QByteArray()
                                 << QByteArray() << "";
        QTest::newRow("ANTHROPIC_MODEL wins")
            << QByteArray(" claude-opus-4-1 ") << QByteArray("haiku") << QByteArray(R"({"model":"sonnet"})")
            << QByteArray() << QByteArray() << "claude-opus-4-1";
        QTest::newRow("blank ANTHROPIC_MODEL, CLAUDE_MODEL")
            << QByteArray("   ") << QByteArray("opus") << QByteArray() << QByteArray() << QByteArray()
            << "opus";
        // The empty CLAUDE_MODEL and the number 4 are both passed over, so the shared file's "
        // sonnet " is used, trimmed, ahead of the user's haiku.
        QTest::newRow("local number, shared trimmed")
            << QByteArray("-") << QByteArray("") << QByteArray(R"({"model": 4})")
            << QByteArray(R"({"model": "  sonnet "})") << QByteArray(R"({"model":"haiku"})") << "sonnet";
        QTest::newRow("local beats shared")
            << QByteArray("-") << QByteArray("-") << QByteArray(R"({"model":"opus"})")
            << QByteArray(R"({"model":"sonnet"})") << QByteArray() << "opus";
        // Covers text that is not JSON as well as valid JSON that is not an object. Neither may
        // stop the search before the user's file.
        QTest::newRow("broken files passed over")
            << QByteArray("-") << QByteArray("-") << QByteArray("{not json") << QByteArray(R"(["model"])")
            << QByteArray(R"({"model":"haiku","x":1})") << "haiku";
        QTest::newRow("blank model passed over")
            << QByteArray("-") << QByteArray("-") << QByteArray(R"({"model":" "})") << QByteArray()
            << QByteArray() << "";
    }
    void default_model() {
        QFETCH(QByteArray, anthropic_model);
        QFETCH(QByteArray, claude_model);
        QFETCH(QByteArray, project_local);
        QFETCH(QByteArray, project_shared);
        QFETCH(QByteArray, user_settings);
        QFETCH(QString, expected);
        test::Sandbox sb;
        // "-" removes the variable, while an empty value leaves it set but empty, so the rows can
        // tell the two cases apart.
        auto set = [&](const char* name, const QByteArray& v) {
            sb.set_env(name, v == "-" ? std::nullopt : std::optional<QByteArray>(v));
        };
        set("ANTHROPIC_MODEL", anthropic_model);
        set("CLAUDE_MODEL", claude_model);
        const QString project = sb.path("project");
        QVERIFY(QDir().mkpath(project));
        // No file is written for an empty column, so those rows also cover settings files that do
        // not exist.
        if (!project_local.isEmpty())
            QVERIFY(
                test::write_text(project + QStringLiteral("/.claude/settings.local.json"), project_local));
        if (!project_shared.isEmpty())
            QVERIFY(test::write_text(project + QStringLiteral("/.claude/settings.json"), project_shared));
        if (!user_settings.isEmpty())
            QVERIFY(test::write_text(sb.home() + QStringLiteral("/.claude/settings.json"), user_settings));
        QCOMPARE(claude_cli::default_model(project), expected);
    }

    void default_model_without_project_reads_user_settings_only() {
        test::Sandbox sb;
        // Both variables outrank the settings files, so a value from the environment the test is
        // run in would hide the one under test.
        sb.set_env("ANTHROPIC_MODEL", std::nullopt);
        sb.set_env("CLAUDE_MODEL", std::nullopt);
        QVERIFY(
            test::write_text(sb.home() + QStringLiteral("/.claude/settings.json"), R"({"model":"haiku"})"));
        QCOMPARE(claude_cli::default_model(), QStringLiteral("haiku"));
    }
};

// The .moc include after this must stay: the Q_OBJECT class is declared in a .cpp file, so its
// generated code has to be compiled in here.
HD_TEST_MAIN(TestCliLocator)
#include "tst_cli_locator.moc"
