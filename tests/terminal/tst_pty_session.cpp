// A program on a real pseudo-terminal: output, input, size, hang-up, ending and failures.
#include "terminal/pty_session.h"
#include "tests/support/event_drain.h"
#include "tests/support/test_main.h"
#include "tests/terminal/pty_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

using namespace hd;
using test::PtyHarness;

namespace {

// Runs real child programs through a PtyHarness and checks what the session reports about them. A
// test builds a harness from an argument list, a folder and an environment, lets the event loop
// turn inside a QTRY wait until the harness has counted an exit or gathered some text, and then
// compares output, status and exit count. Output, exit and the collecting of the status come at
// different moments, so they are waited for separately, for at most WAIT milliseconds (20
// seconds). Methods whose names end in _data supply the rows for the method of the same name.
constexpr int WAIT = 20000;

// Starts from the environment of the test run and pins what changes a program's output. LC_ALL has
// to go because it overrides LANG, and the tests rely on a UTF-8 locale.
EnvMap base_env() {
    EnvMap env = current_env();
    env[QStringLiteral("TERM")] = QStringLiteral("xterm-256color");
    env[QStringLiteral("LANG")] = QStringLiteral("C.UTF-8");
    env.erase(QStringLiteral("LC_ALL"));
    return env;
}

// The script travels as one argument, so it needs no extra quoting, and the absolute path keeps
// the shell independent of PATH.
QStringList sh(const QString& script) {
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script};
}

// Signal 0 delivers nothing and just asks whether the process exists. A zombie still answers it,
// so the state in /proc is read as well, and a dead process that has not been collected counts as
// gone.
bool process_gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    const QByteArray stat = test::read_bytes(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state letter follows the closing bracket of the program name, so a line such as "4321
    // (sleep) Z 1" matches.
    return stat.contains(") Z ");
}

} // namespace

// Each test slot makes its own harness and the class has no fields, so no test depends on what
// another one left behind.
class TestPtySession : public QObject {
    Q_OBJECT

  private slots:
    void runs_in_folder_with_environment() {
        test::Sandbox sb;
        // The space in the folder name and the non-ASCII value below would show a path that gets
        // split or text that is encoded wrongly on its way to the child.
        const QString dir = sb.path("project with space");
        QVERIFY(QDir().mkpath(dir));
        EnvMap env = base_env();
        env[QStringLiteral("HD_PROBE")] = QStringLiteral("välue");
        // tty prints a device name when standard input is a terminal, which is how the /dev/pts/
        // check below proves that the child has a real one.
        PtyHarness h(sh(QStringLiteral("echo \"cwd=$(pwd)\"; echo \"probe=$HD_PROBE\"; tty")), dir, env);
        QVERIFY(h.session->alive());
        QVERIFY(h.session->pid() > 0);
        QCOMPARE(h.session->working_dir(), dir);
        QTRY_COMPARE_WITH_TIMEOUT(h.exits, 1, WAIT);
        QVERIFY2(h.plain().contains(QStringLiteral("cwd=") + dir), qPrintable(h.output));
        QVERIFY(h.plain().contains(QStringLiteral("probe=välue")));
        QVERIFY(h.plain().contains(QStringLiteral("/dev/pts/")));
        QVERIFY(h.session->start_error().isEmpty());
        QVERIFY(!h.session->alive());
        // The end can be reported before the child's status has been collected, so exit_status is
        // read after this second wait. The fallback of -1 tells a missing status from a real 0.
        QTRY_VERIFY_WITH_TIMEOUT(h.session->reaped(), WAIT);
        QCOMPARE(h.session->exit_status().value_or(-1), 0);
        // Counted again after the status came in: collecting it must not report a second end.
        QCOMPARE(h.exits, 1);
    }

    // The doubled backslashes leave octal escapes for the shell's printf, which turns them into
    // raw bytes. U+25CF is the three bytes 342 227 217, so the first row sends one byte and then
    // the other two.
    void split_characters_arrive_whole_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dot after 1 of 3") << "\\342"
                                          << "\\227\\217" << QStringLiteral("\u25cf");
        QTest::newRow("dot after 2 of 3") << "\\342\\227"
                                          << "\\217" << QStringLiteral("\u25cf");
        QTest::newRow("emoji after 1 of 4") << "\\360"
                                            << "\\237\\230\\200" << QStringLiteral("\U0001F600");
        QTest::newRow("emoji after 3 of 4") << "\\360\\237\\230"
                                            << "\\200" << QStringLiteral("\U0001F600");
        QTest::newRow("accent after 1 of 2") << "caf\\303"
                                             << "\\251" << QStringLiteral("caf\u00e9");
    }
    // The pause between the two printf calls makes the halves arrive in separate reads, so the
    // decoder has to hold an unfinished character until the rest comes.
    void split_characters_arrive_whole() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, expected);
        // For the accent row the script becomes printf '<caf\303'; sleep 0.4; printf '\251>'.
        PtyHarness h(sh(QStringLiteral("printf '<%1'; sleep 0.4; printf '%2>'").arg(first, second)),
                     QDir::tempPath(), base_env());
        QTRY_COMPARE_WITH_TIMEOUT(h.exits, 1, WAIT);
        // The brackets touch the character on both sides, so anything extra put in around it
        // breaks the match.
        QVERIFY2(h.output.contains(QLatin1Char('<') + expected + QLatin1Char('>')), qPrintable(h.output));
        for (const QString& chunk : h.chunks)
            QVERIFY(!chunk.contains(QChar(0xFFFD)));
    }

    // Neither 377 nor 300 (octal) can occur in valid UTF-8. Each becomes one replacement character
    // and the letters around them survive, so five bytes give five characters.
    void invalid_bytes_become_replacement_characters() {
        PtyHarness h(sh(QStringLiteral("printf 'a\\377b\\300c'")), QDir::tempPath(), base_env());
        QTRY_COMPARE_WITH_TIMEOUT(h.exits, 1, WAIT);
        QCOMPARE(h.output, QStringLiteral("a\uFFFDb\uFFFDc"));
        // The raw bytes are delivered unchanged beside the decoded text.
        QCOMPARE(h.bytes, QByteArray("a\377b\300c"));
    }

    // The shell runs a trap between commands, hence the loop of short sleeps: one long sleep would
    // hold the answer back until it ended.
    void window_size_reaches_the_program() {
        PtyHarness h(sh(QStringLiteral("trap 'echo \"winch $(stty size)\"' WINCH; echo ready; "
                                       "while :; do sleep 0.05; done")),
                     QDir::tempPath(), base_env());
        // This size may arrive before the trap is set, so the test expects no line for it.
        h.session->set_size(100, 40);
        QTRY_VERIFY_WITH_TIMEOUT(h.output.contains(QStringLiteral("ready")), WAIT);
        h.session->set_size(123, 45);
        // stty prints rows before columns while set_size takes columns first, so set_size(123, 45)
        // reads back as "45 123".
        QTRY_VERIFY_WITH_TIMEOUT(h.output.contains(QStringLiteral("winch 45 123")), WAIT);
        // Nonsense sizes change nothing.
        h.session->set_size(0, 10);
        h.session->set_size(10, -1);
        // A valid size after the two refused ones gives the test something to wait for before it
        // looks for traces of them.
        h.session->set_size(81, 24);
        QTRY_VERIFY_WITH_TIMEOUT(h.output.contains(QStringLiteral("winch 24 81")), WAIT);
        // Had set_size(0, 10) been applied, stty would have reported 10 rows and the line would
        // start with "winch 10".
        QVERIFY(!h.output.contains(QStringLiteral("winch 10")));
        h.session->terminate();
        QCOMPARE(h.exits, 1);
    }

    // Hang-up reaches every process of the shell's group, and the jobs of an interactive shell.
    void hang_up_ends_the_process_group_data() {
        // argv is the program to start and typed is what gets sent to its terminal afterwards. It
        // is empty where the script already stands in argv.
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<QByteArray>("typed");
        QTest::newRow("plain sh with background child")
            << sh(QStringLiteral("sleep 300 & echo $! > \"$PIDFILE\"; sleep 301")) << QByteArray();
        // An interactive bash puts each job in a process group of its own, so a signal to the
        // shell's group alone does not reach this sleep. The option --norc keeps the user's
        // start-up file out of the test.
        QTest::newRow("interactive bash with a job")
            << QStringList{QStringLiteral("/bin/bash"), QStringLiteral("--norc"), QStringLiteral("-i")}
            << QByteArray("sleep 300 & echo $! > \"$PIDFILE\"\nsleep 301\n");
        // Ignores the hang-up and stops again whenever it is continued: it would outlive the
        // pane, stopped, under the machine's first process.
        QTest::newRow("interactive bash with a job that keeps stopping")
            << QStringList{QStringLiteral("/bin/bash"), QStringLiteral("--norc"), QStringLiteral("-i")}
            << QByteArray(
                   "sh -c 'trap \"\" HUP; echo $$ > \"$PIDFILE\"; while :; do kill -STOP $$; done' &\n");
    }
    void hang_up_ends_the_process_group() {
        QFETCH(QStringList, argv);
        QFETCH(QByteArray, typed);
        test::Sandbox sb;
        EnvMap env = base_env();
        const QString pidfile = sb.path("job.pid");
        // The scripts read the path from the environment, so it needs no quoting inside them.
        env[QStringLiteral("PIDFILE")] = pidfile;
        PtyHarness h(argv, sb.root(), env);
        if (!typed.isEmpty()) h.session->write_bytes(typed);
        // The shell creates the file before echo fills it. Empty text converts to 0, so waiting
        // for a value above 0 waits for the number itself.
        QTRY_VERIFY_WITH_TIMEOUT(test::read_bytes(pidfile).trimmed().toInt() > 0, WAIT);
        const pid_t job = pid_t(test::read_bytes(pidfile).trimmed().toInt());
        const pid_t shell = h.session->pid();
        // Without this check a job that had never run would pass the wait for its end further
        // down.
        QVERIFY(!process_gone(job));
        h.session->terminate();
        QCOMPARE(h.exits, 1); // raised before terminate returns
        QVERIFY(!h.session->alive());
        // After the end, a second terminate, a write and a resize must all be harmless and must
        // not raise the exit count.
        h.session->terminate();
        h.session->write(QStringLiteral("echo too late\n"));
        h.session->set_size(80, 24);
        QCOMPARE(h.exits, 1);
        // The job in the last row ignores the hang-up, so that signal by itself is not enough to
        // make this wait succeed.
        QTRY_VERIFY_WITH_TIMEOUT(process_gone(job), WAIT);
        QTRY_VERIFY_WITH_TIMEOUT(h.session->reaped(), WAIT);
        // No wait is needed here: once the shell has been reaped its process entry is gone.
        QVERIFY(process_gone(shell));
        QCOMPARE(h.exits, 1);
    }

    void typed_exit_ends_once_and_leaves_no_zombie() {
        PtyHarness h({QStringLiteral("/bin/bash"), QStringLiteral("--norc"), QStringLiteral("-i")},
                     QDir::tempPath(), base_env());
        h.session->write(QStringLiteral("exit 7\n"));
        QTRY_COMPARE_WITH_TIMEOUT(h.exits, 1, WAIT);
        QTRY_VERIFY_WITH_TIMEOUT(h.session->reaped(), WAIT);
        // The unusual 7 can be told from both a default of 0 and a missing status.
        QCOMPARE(h.session->exit_status().value_or(-1), 7);
        int st = 0;
        // A result of 0 would mean a child still running, and the pid itself a zombie that this
        // very call had just collected.
        QCOMPARE(::waitpid(h.session->pid(), &st, WNOHANG), pid_t(-1)); // already collected
        QVERIFY(test::drain_events()); // what the end set going (the terminal's last read) is handled
        QCOMPARE(h.exits, 1);
    }

    // The shell exits while a background job still holds the terminal open.
    void shell_exit_ends_even_when_a_job_holds_the_terminal() {
        test::Sandbox sb;
        EnvMap env = base_env();
        const QString pidfile = sb.path("job.pid");
        // The background sleep inherits the terminal, so closing does not mark the end here. The
        // session has to notice that the shell itself has exited.
        PtyHarness h(sh(QStringLiteral("sleep 300 & echo $! > '%1'; echo bye").arg(pidfile)), sb.root(), env);
        QTRY_COMPARE_WITH_TIMEOUT(h.exits, 1, WAIT);
        QVERIFY(h.output.contains(QStringLiteral("bye")));
        const pid_t job = pid_t(test::read_bytes(pidfile).trimmed().toInt());
        // A missing or empty file converts to 0, and kill with pid 0 would hit the test's own
        // process group.
        if (job > 0) ::kill(job, SIGKILL);
    }

    // The words column is a piece of text that the session's error message must contain.
    void program_that_cannot_start_data() {
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<QString>("words");
        QTest::newRow("missing path")
            << QStringList{QStringLiteral("/nonexistent/zsh"), QStringLiteral("-i")} << "/nonexistent/zsh";
        QTest::newRow("not on PATH") << QStringList{QStringLiteral("no-such-shell-here")}
                                     << "no-such-shell-here";
        QTest::newRow("empty") << QStringList{} << "No program";
    }
    // The error and the dead state are there as soon as the harness is built, while the exit is
    // waited for. A caller can therefore treat a failed start like any other session that ends,
    // with one exit and a status.
    void program_that_cannot_start() {
        QFETCH(QStringList, argv);
        QFETCH(QString, words);
        PtyHarness h(argv, QDir::tempPath(), base_env());
        QVERIFY(!h.session->alive());
        QVERIFY(h.session->start_error().contains(words));
        QTRY_COMPARE_WITH_TIMEOUT(h.exits, 1, WAIT);
        // 127 is the status shells use for a command that was not found.
        QCOMPARE(h.last_status, 127);
        // The same message is also part of the output, so it shows where the program's text would
        // have been.
        QVERIFY2(h.plain().contains(h.session->start_error()), qPrintable(h.output));
        h.session->terminate();
        // Handles whatever is still queued, so that a second exit caused by terminate would be
        // counted below.
        QVERIFY(test::drain_events());
        QCOMPARE(h.exits, 1);
    }

    // Found but refused by the system: the child says why before it goes.
    void exec_failure_is_told_in_the_output() {
        test::Sandbox sb;
        const QString bogus = sb.path("bogus-shell");
        // The literal is split because E is a hexadecimal digit and would otherwise be read as
        // part of the \x7f escape.
        QVERIFY(test::write_text(bogus, QByteArray("\x7f"
                                                   "ELF garbage")));
        // The file must be executable, so that the failure comes from the system's attempt to run
        // it and not from the search for it.
        QFile::setPermissions(bogus, QFile::ReadOwner | QFile::ExeOwner);
        PtyHarness h({bogus}, sb.root(), base_env());
        QTRY_COMPARE_WITH_TIMEOUT(h.exits, 1, WAIT);
        // The reason after the colon is the system's own wording, so the comparison stops before
        // it.
        QVERIFY2(h.plain().contains(QStringLiteral("Could not start ") + bogus + QStringLiteral(": ")),
                 qPrintable(h.output));
        QTRY_VERIFY_WITH_TIMEOUT(h.session->reaped(), WAIT);
        // Here a child did exist, so 127 is also its real, collected exit status.
        QCOMPARE(h.session->exit_status().value_or(-1), 127);
    }

    void vanished_folder_falls_back_data() {
        QTest::addColumn<bool>("project_exists");
        QTest::newRow("to the project folder") << true;
        QTest::newRow("to home") << false;
    }
    void vanished_folder_falls_back() {
        QFETCH(bool, project_exists);
        test::Sandbox sb;
        const QString project = sb.path("project");
        if (project_exists) QVERIFY(QDir().mkpath(project));
        // The subfolder is not created in either row. What differs is whether its parent exists.
        const QString gone = sb.path("project/removed-subfolder");
        EnvMap env = base_env();
        // HOME points into the sandbox, so the last fallback is a known folder and not the real
        // home of whoever runs the test.
        env[QStringLiteral("HOME")] = sb.home();
        // The last argument lists the folders to try when the wanted one is missing.
        PtyHarness h(sh(QStringLiteral("echo \"in=$(pwd)\"")), gone, env, {project});
        const QString expected = project_exists ? project : sb.home();
        // working_dir gives the folder really used, not the one asked for.
        QCOMPARE(h.session->working_dir(), expected);
        QTRY_COMPARE_WITH_TIMEOUT(h.exits, 1, WAIT);
        QVERIFY2(h.plain().contains(QStringLiteral("in=") + expected), qPrintable(h.output));
        QVERIFY(h.session->notice().contains(gone));
        // The notice has to stand before the program's first output, so that it explains the
        // folder the program then names.
        QVERIFY(h.plain().indexOf(h.session->notice()) < h.plain().indexOf(QStringLiteral("in=")));
    }

    // A long paste while the program is not reading: nothing blocks, every byte arrives in order.
    void long_write_arrives_whole_while_program_is_busy() {
        test::Sandbox sb;
        const QString out = sb.path("received");
        QByteArray payload;
        // Counting numbers make any lost, repeated or swapped piece visible. The loop stops at the
        // first length of at least 524288 bytes, far more than a terminal holds unread.
        for (int i = 0; payload.size() < 512 * 1024; ++i)
            payload += QByteArray::number(i) + ',';
        // Raw mode passes the bytes on unchanged and does not wait for a line end, which the
        // payload lacks. The script prints "go" after stty, so nothing is sent before that mode is
        // on, and head stops after exactly the payload's length.
        PtyHarness h(sh(QStringLiteral("stty raw -echo; echo go; sleep 2; head -c %1 > '%2'; echo done")
                            .arg(payload.size())
                            .arg(out)),
                     sb.root(), base_env());
        QTRY_VERIFY_WITH_TIMEOUT(h.output.contains(QStringLiteral("go")), WAIT);
        h.session->write_bytes(payload);
        // Back before the program even started reading (its output file does not exist yet).
        QVERIFY(!QFileInfo::exists(out));
        // "done" is printed after head has finished, so the file is complete when it is compared.
        QTRY_VERIFY_WITH_TIMEOUT(h.output.contains(QStringLiteral("done")), WAIT);
        QCOMPARE(test::read_bytes(out), payload);
    }

    // Nothing of this process leaks into the shell: no descriptors, no ignored signals.
    void child_gets_no_descriptors_or_ignored_signals() {
        int pipe_fds[2];
        QCOMPARE(::pipe(pipe_fds), 0); // inheritable on purpose
        struct sigaction ign {
        }, old_hup{}, old_int{};
        // An ignored signal stays ignored across exec, so the child would inherit this unless the
        // session resets it.
        ign.sa_handler = SIG_IGN;
        ::sigaction(SIGHUP, &ign, &old_hup);
        ::sigaction(SIGINT, &ign, &old_int);
        // The harness must be built while both signals are ignored and both pipe ends are open.
        // The old handlers come back right after it, and the pipe is closed once the child has
        // ended.
        PtyHarness h(
            sh(QStringLiteral("for fd in %1 %2; do [ -e /proc/$$/fd/$fd ] && echo \"leak $fd\"; done; "
                              "ls /proc/$$/fd | tr '\\n' ' '; echo; grep SigIgn /proc/$$/status")
                   .arg(pipe_fds[0])
                   .arg(pipe_fds[1])),
            QDir::tempPath(), base_env());
        ::sigaction(SIGHUP, &old_hup, nullptr);
        ::sigaction(SIGINT, &old_int, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(h.exits, 1, WAIT);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        QVERIFY2(!h.output.contains(QStringLiteral("leak")), qPrintable(h.output));
        // The mask has one bit for each signal. With hang-up (1) and interrupt (2) still ignored
        // it would end in 3.
        QVERIFY2(h.plain().contains(QStringLiteral("SigIgn:\t0000000000000000")), qPrintable(h.output));
    }

    void foreground_group_follows_the_running_program() {
        PtyHarness h({QStringLiteral("/bin/bash"), QStringLiteral("--norc"), QStringLiteral("-i")},
                     QDir::tempPath(), base_env());
        // bash leads its own group, so the two numbers agree once it has taken the terminal, which
        // happens some time after the start.
        QTRY_COMPARE_WITH_TIMEOUT(h.session->foreground_pgid(), h.session->pid(), WAIT);
        h.session->write(QStringLiteral("sleep 30\n"));
        // Job control gives sleep its own group and puts it in the foreground. The test for above
        // 0 keeps an error value of -1 from passing as a different group.
        QTRY_VERIFY_WITH_TIMEOUT(
            h.session->foreground_pgid() != h.session->pid() && h.session->foreground_pgid() > 0, WAIT);
        h.session->terminate();
        QCOMPARE(h.session->foreground_pgid(), pid_t(-1));
    }

    // For a renderer that parses on a thread of its own: every byte in order on that thread,
    // nothing through the signals, and the end only after the last byte.
    void reading_on_a_thread_delivers_every_byte_then_the_end_data() {
        QTest::addColumn<int>("decline_after"); // bytes after which the sink declines until woken
        QTest::newRow("the sink takes everything") << 0;
        QTest::newRow("the sink declines now and then") << 64 * 1024;
    }
    // The sink is declared before the harness and so outlives it, which matters because the reader
    // thread calls into it until the session is gone.
    void reading_on_a_thread_delivers_every_byte_then_the_end() {
        QFETCH(int, decline_after);
        struct Sink : PtyOutputSink {
            std::mutex mutex;
            QByteArray bytes;
            qsizetype since_wake = 0;
            // 0 means no limit. It is set before the reader thread starts, and nothing changes it
            // afterwards.
            qsizetype limit = 0;
            bool declined = false;
            // Counts stretches of refusal and not calls: wants_output adds one on the first
            // refusal after a wake.
            int declines = 0;
            std::atomic<bool> on_ui_thread{false};
            void take_output(const char* data, qsizetype size, const std::atomic<bool>&) override {
                if (QThread::currentThread() == qApp->thread()) on_ui_thread = true;
                std::lock_guard<std::mutex> l(mutex);
                bytes.append(data, size);
                since_wake += size;
            }
            bool wants_output() override {
                std::lock_guard<std::mutex> l(mutex);
                // The limit is checked between deliveries, so one delivery can go past it. With
                // 65000 bytes taken and a limit of 65536 the next piece is still accepted whole.
                if (limit == 0 || since_wake < limit) return true;
                if (!declined) ++declines;
                declined = true;
                return false;
            }
        } sink;
        sink.limit = decline_after;
        PtyHarness h(sh(QStringLiteral("seq 1 200000; printf LAST")), QDir::tempPath(), base_env());
        QByteArray at_exit;
        // Copying the bytes inside the exit handler proves that they had all arrived before the
        // end was reported, and not just before the comparison.
        connect(h.session.get(), &PtySession::exited, this, [&] {
            std::lock_guard<std::mutex> l(sink.mutex);
            at_exit = sink.bytes;
        });
        h.session->read_on_thread(&sink);
        // What a renderer does once it has taken what the sink kept: wake the reader.
        QTimer waker;
        connect(&waker, &QTimer::timeout, this, [&] {
            {
                // The lock is released before wake_reader, so the reader can ask wants_output at
                // once. The counter is reset first, or that question would be refused again.
                std::lock_guard<std::mutex> l(sink.mutex);
                if (!sink.declined) return;
                sink.declined = false;
                sink.since_wake = 0;
            }
            h.session->wake_reader();
        });
        waker.start(5);
        QTRY_COMPARE_WITH_TIMEOUT(h.exits, 1, WAIT);
        QByteArray expected;
        // The terminal turns each line feed into a carriage return and a line feed.
        for (int i = 1; i <= 200000; ++i)
            expected += QByteArray::number(i) + "\r\n";
        expected += "LAST";
        // Comparing the sizes first reports a loss as two numbers. The whole text is 1488899 bytes
        // long.
        QCOMPARE(at_exit.size(), expected.size());
        QVERIFY(at_exit == expected);
        QVERIFY(h.bytes.isEmpty());
        QVERIFY(!sink.on_ui_thread);
        // Makes sure that the second row really went through refusals and wakes.
        if (decline_after > 0) QVERIFY(sink.declines > 0);
    }

    // The terminal can close before the program's status is known (it always does for an
    // instant while a shell exits): the end waits for the status rather than reporting none, which
    // a pane would take for a shell that failed to start.
    void reading_on_a_thread_ends_with_the_exit_status() {
        // The terminal closes a moment before the status can be collected. (A sleep between the
        // two would race the session's short grace for a program that keeps running on a loaded
        // machine.)
        struct Sink : PtyOutputSink {
            // The bytes are dropped because this test is about the status alone.
            void take_output(const char*, qsizetype, const std::atomic<bool>&) override {}
        } sink;
        // The shell closes its three terminal descriptors while it is still running and exits
        // after that, so the reader sees the end of the terminal before there is a status.
        PtyHarness h(sh(QStringLiteral("echo bye; exec 0<&- 1>&- 2>&-; exit 3")), QDir::tempPath(),
                     base_env());
        h.session->read_on_thread(&sink);
        QTRY_COMPARE_WITH_TIMEOUT(h.exits, 1, WAIT);
        QCOMPARE(h.last_status, 3);
    }

    void destroying_a_session_that_reads_on_a_thread_stops_the_reader() {
        struct Counter : PtyOutputSink {
            // Atomic because the reader thread adds to it while the test thread polls it.
            std::atomic<qsizetype> bytes{0};
            void take_output(const char*, qsizetype size, const std::atomic<bool>&) override {
                bytes += size;
            }
        } counter;
        pid_t pid = -1;
        {
            PtyHarness h(sh(QStringLiteral("yes flood")), QDir::tempPath(), base_env());
            pid = h.session->pid();
            h.session->read_on_thread(&counter);
            // Waits until the reader is busy, so that the session is destroyed in the middle of a
            // flood that would not end by itself.
            QTRY_VERIFY_WITH_TIMEOUT(counter.bytes.load() > 100000, WAIT);
        }
        // Gone with the session: no read after it, so the count stands still.
        const qsizetype after = counter.bytes.load();
        QTRY_VERIFY_WITH_TIMEOUT(process_gone(pid), WAIT);
        // The wait for the process above gave a reader that was still running time to change the
        // count.
        QCOMPARE(counter.bytes.load(), after);
    }

    // A renderer that is behind pauses reading: the output waits in the terminal, and a program
    // that ends meanwhile still delivers all of it once reading goes on.
    void paused_reading_keeps_the_output_of_an_ended_program() {
        // The output is about 1400 bytes, which the terminal can hold, so the program can end
        // without being read. The shell works out 42 itself, so LAST_42 cannot come from the text
        // of the script.
        PtyHarness h(sh(QStringLiteral("seq 1 300; echo LAST_$((6*7))")), QDir::tempPath(), base_env());
        // Set before the event loop first turns, so nothing has been read yet.
        h.session->set_reading_paused(true);
        QVERIFY(h.session->reading_paused());
        QTRY_VERIFY_WITH_TIMEOUT(h.session->reaped(), WAIT);
        // The program is gone, nothing of its output has been read, and the session waits for it.
        QVERIFY(h.session->alive());
        QCOMPARE(h.exits, 0);
        QVERIFY(h.bytes.isEmpty());
        // While it is paused the session must wait without polling, so none of the timers it owns
        // may be running.
        for (QTimer* t : h.session->findChildren<QTimer*>())
            QVERIFY(!t->isActive());
        h.session->set_reading_paused(false);
        QTRY_COMPARE_WITH_TIMEOUT(h.exits, 1, WAIT);
        QVERIFY2(h.plain().startsWith(QStringLiteral("1\n2\n")), qPrintable(h.output));
        QVERIFY2(h.plain().contains(QStringLiteral("\n300\nLAST_42")), qPrintable(h.output));
        QVERIFY(!h.session->reading_paused());
    }

    void destroying_a_running_session_hangs_it_up() {
        pid_t pid = -1;
        {
            PtyHarness h(sh(QStringLiteral("sleep 300")), QDir::tempPath(), base_env());
            pid = h.session->pid();
            QVERIFY(pid > 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(process_gone(pid), WAIT);
        int st = 0;
        // process_gone also accepts a zombie, so this second wait is what asks whether the child
        // was collected. Once it has been, waitpid has no such child and returns -1.
        QTRY_COMPARE_WITH_TIMEOUT(::waitpid(pid, &st, WNOHANG), pid_t(-1), WAIT); // collected by the reaper
    }
};

HD_TEST_MAIN(TestPtySession)
#include "tst_pty_session.moc"
