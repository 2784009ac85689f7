// Starting the real program: single instance, the lock, the ssh hand-off, the browser and graphics
// switches, and quitting on a signal.
#include "base/config.h"
#include "shell/startup.h"
#include "terminal/shell_env.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_main.h"
#include "tests/support/xvfb_server.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLockFile>
#include <csignal>

using hd::test::ProgramRun;
using hd::test::Sandbox;

namespace {

// Every file under a folder with its bytes, to prove a second start changed nothing.
QMap<QString, QByteArray> snapshot(const QString& dir) {
    QMap<QString, QByteArray> files;
    // Qt leaves dotfiles out of a listing unless Hidden is asked for, so without it a change to a
    // hidden file would go unnoticed.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The lock file is left out by its name ending, so two snapshots can match whatever
        // happens to the lock between them.
        if (path.endsWith("instance.lock")) continue;
        files[path] = hd::test::read_bytes(path);
    }
    return files;
}

// Finds out by trying to take the lock without waiting. A stale time of 0 turns off expiry by age,
// so an old lock whose process still runs counts as held, while one naming a dead process on this
// machine can be taken and counts as free. A tryLock that fails for another reason, such as a
// missing permission, also counts as held. A successful probe lets go at once, so the check leaves
// no lock behind.
bool lock_is_held() {
    QLockFile probe(hd::lock_file());
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return true;
}

// A running first copy: the lock file names its process.
bool first_copy_running(const ProgramRun& run) {
    // getLockInfo only reads the file and takes no lock, so polling with it never competes with
    // the program. It returns false while the file is missing or incomplete. Comparing the process
    // id matters because a file left by an earlier copy is readable too; host and app are filled
    // in only because the call wants them.
    qint64 pid = 0;
    QString host, app;
    QLockFile probe(hd::lock_file());
    return probe.getLockInfo(&pid, &host, &app) && pid == run.pid();
}

} // namespace

// Each private slot is a test run by Qt Test, and a slot ending in _data supplies the rows for the
// slot of the same name without the ending. Tests that start the program create the Sandbox first,
// so it is destroyed last, after the process objects. Waiting until the lock file carries the
// child's process id is the usual sign that the program has got going.
class StartupTest : public QObject {
    Q_OBJECT
  private slots:
    void second_copy_hands_its_folders_to_the_running_one() {
        Sandbox box;
        ProgramRun first({});
        // Holding the lock comes before being able to receive folders, so the test waits for the
        // lock and then for the socket. A second copy started between the two could find nobody
        // answering.
        QVERIFY(first.wait_until([&] { return first_copy_running(first); }, 30000));
        QVERIFY(
            first.wait_until([] { return QFileInfo::exists(hd::runtime_dir() + "/instance.sock"); }, 30000));
        const QString folder = box.make_folder("handed over");

        // The second copy has to end by itself with code 0, since handing its folders over is a
        // success. When nobody answers, the same start ends with code 1, as a later test checks.
        const hd::test::ProgramResult second =
            hd::test::run_program({folder}, hd::test::program_environment(), 30000);
        QVERIFY2(second.finished, second.err.constData());
        QCOMPARE(second.exit_code, 0);
        // The first copy must outlive the handover. Its saved list is then polled, because it may
        // be written only after the second copy has ended.
        QVERIFY(first.running());
        // The running copy opened it: it is in that copy's saved project list.
        QVERIFY2(
            first.wait_until(
                [&] { return hd::test::read_bytes(hd::session_file()).contains(folder.toUtf8()); }, 30000),
            hd::test::read_bytes(hd::session_file()).constData());
        first.signal(SIGTERM);
        QCOMPARE(first.wait_for_exit(20000).exit_code, 0);
        // The socket goes with the copy that made it.
        QVERIFY(!QFileInfo::exists(hd::runtime_dir() + "/instance.sock"));
    }

    // The session files are written after the window is up; a folder named at start is in them
    // while the program runs, and also when it is told to quit as soon as it holds the lock.
    void folders_named_at_start_are_saved_data() {
        QTest::addColumn<bool>("quit_at_once");
        QTest::newRow("while running") << false;
        QTest::newRow("quit at once") << true;
    }
    void folders_named_at_start_are_saved() {
        QFETCH(bool, quit_at_once);
        Sandbox box;
        const QString folder = box.make_folder("named at start");
        ProgramRun run({folder});
        // Looks for the folder's UTF-8 bytes anywhere in the session file, without parsing it. The
        // path must therefore be stored there unescaped.
        auto saved = [&] { return hd::test::read_bytes(hd::session_file()).contains(folder.toUtf8()); };
        if (quit_at_once) {
            // The signal goes out as soon as the lock is held, which can be before the window is
            // up and before the session files are written.
            QVERIFY(run.wait_until([&] { return first_copy_running(run); }, 30000));
            run.signal(SIGTERM);
            QCOMPARE(run.wait_for_exit(20000).exit_code, 0);
            // Checked once without polling: the process has ended, so nothing more will be
            // written.
            QVERIFY2(saved(), hd::test::read_bytes(hd::session_file()).constData());
        } else {
            QVERIFY2(run.wait_until(saved, 30000), hd::test::read_bytes(hd::session_file()).constData());
            // Not polled, so this relies on the workspace file being in place by the time the
            // session file names the folder.
            QVERIFY(QFileInfo::exists(folder + "/.harrowdeck/workspace.json"));
            QVERIFY(run.running());
            run.signal(SIGTERM);
            QCOMPARE(run.wait_for_exit(20000).exit_code, 0);
        }
    }

    void second_copy_shows_notice_when_nobody_answers() {
        // A holder of the lock that takes no folders (a copy still starting, or a hung one).
        Sandbox box;
        // The test finds the notice by its window title, which takes a real X server. Without Xvfb
        // it is skipped, not failed.
        hd::test::XvfbServer x;
        if (!x.ok()) QSKIP("Xvfb is not available");
        // QLockFile does not create missing folders, so the folders must exist before the lock is
        // tried.
        QVERIFY(hd::ensure_dirs());
        // The test process itself is the holder and listens on no socket, so the second copy finds
        // the lock taken and gets no answer.
        QLockFile held(hd::lock_file());
        QVERIFY(held.tryLock(0));
        QVERIFY(hd::save_setting("theme", "Nord")); // a file the second copy must leave alone
        // Taken after the setting is saved, so that the settings file is part of what must stay
        // the same.
        const auto before = snapshot(hd::config_dir());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The xcb platform and this display put the notice on the private server, where xdotool
        // can find it.
        env.insert("DISPLAY", x.display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        ProgramRun second({}, env);
        QString window;
        const bool shown = second.wait_until(
            [&] {
                // The wait also ends when the program exits, so an early death fails at once and
                // not after 60 seconds. That is why the check below asks for a window id as well
                // as for the wait's success.
                window = hd::test::run_tool(x.display(), "xdotool",
                                            {"search", "--name", "^Harrowdeck is already open$"});
                return !window.isEmpty() || !second.running();
            },
            60000);
        QVERIFY2(shown && !window.isEmpty(), second.peek_stderr().constData());
        // The notice names the holder's process; close it as a user would.
        const QString first_line = window.split('\n').first();
        // The search prints one window id per line and the first is used. With --sync the tool
        // returns only once the window has the focus, so the key press that follows does not come
        // too early.
        hd::test::run_tool(x.display(), "xdotool", {"windowfocus", "--sync", first_line});
        hd::test::run_tool(x.display(), "xdotool", {"key", "--window", first_line, "Return"});
        auto result = second.wait_for_exit(20000);
        if (!result.finished) QFAIL("the notice did not close on Return");
        QCOMPARE(result.exit_code, 1);
        // The process id expected is the test's own, because the test holds the lock. With id 4321
        // the error output must contain "(process 4321)".
        QVERIFY2(
            result.err.contains(QString("(process %1)").arg(QCoreApplication::applicationPid()).toUtf8()),
            result.err.constData());
        // The maps hold paths as well as contents, so a file added or removed by the second copy
        // fails this just as a changed one does.
        QCOMPARE(snapshot(hd::config_dir()), before);
    }

    void lock_of_a_killed_copy_is_taken_over() {
        Sandbox box;
        {
            ProgramRun first({});
            QVERIFY(first.wait_until([&] { return first_copy_running(first); }, 30000));
            // SIGKILL cannot be caught, so the program has no chance to remove its lock file.
            first.signal(SIGKILL);
            // A killed child keeps its process id until its parent collects it. Starting the next
            // copy before that could make the old lock look as if its owner were alive.
            first.wait_for_exit(10000);
        }
        QVERIFY(QFileInfo::exists(hd::lock_file())); // left behind by the crash
        ProgramRun again({});
        // The file existed already, so only the new process id in it proves that the lock changed
        // hands.
        QVERIFY(again.wait_until([&] { return first_copy_running(again); }, 30000));
        again.signal(SIGTERM);
        QCOMPARE(again.wait_for_exit(20000).exit_code, 0);
    }

    // The killed copy's process id since given to another process of the same name (process ids
    // come round again on a busy machine): the lock is still taken over, nobody holding it.
    void lock_whose_process_id_went_to_a_namesake_is_taken_over() {
        Sandbox box;
        {
            ProgramRun first({});
            QVERIFY(first.wait_until([&] { return first_copy_running(first); }, 30000));
            first.signal(SIGKILL);
            first.wait_for_exit(10000);
        }
        QTemporaryDir bin;
        // QLockFile compares the program name in the lock file with the name of the process that
        // has the id. A copy of sleep under the program's own file name makes the two agree.
        const QString namesake = bin.filePath(QFileInfo(hd::test::program_path()).fileName());
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), namesake));
        QProcess other;
        // The 120 seconds outlast the 30 and 20 second waits below, so the process id stays in use
        // throughout the check.
        other.start(namesake, {QStringLiteral("120")});
        QVERIFY(other.waitForStarted(10000));
        QByteArray info = hd::test::read_bytes(hd::lock_file());
        // The first line of a lock file is the process id. Only that line is replaced and the rest
        // kept from the line break on: if the killed copy was 4100 and the helper is 5200, "4100"
        // becomes "5200" and the name and host below it stay as they were.
        info = QByteArray::number(other.processId()) + info.mid(info.indexOf('\n'));
        QVERIFY(hd::test::write_text(hd::lock_file(), info));
        // setFileTime works only on an open file.
        QFile lock(hd::lock_file());
        QVERIFY(lock.open(QIODevice::ReadWrite));
        // Rewriting the file has just made it look new. Setting it 60 seconds back takes it past
        // the 30 seconds after which QLockFile by default regards a lock as stale.
        QVERIFY(
            lock.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        lock.close();
        ProgramRun again({});
        // Stops waiting if the new copy gives up, and then requires it to be still running, so a
        // refusal shows its error output without using up the 30 seconds.
        QVERIFY2(again.wait_until([&] { return first_copy_running(again) || !again.running(); }, 30000) &&
                     again.running(),
                 again.peek_stderr().constData());
        again.signal(SIGTERM);
        QCOMPARE(again.wait_for_exit(20000).exit_code, 0);
        other.kill();
        other.waitForFinished(10000);
    }

    void quit_signals_end_cleanly_data() {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void quit_signals_end_cleanly() {
        QFETCH(int, sig);
        Sandbox box;
        ProgramRun run({});
        QVERIFY(run.wait_until([&] { return first_copy_running(run); }, 30000));
        run.signal(sig);
        const auto result = run.wait_for_exit(20000);
        QVERIFY(result.finished);
        // A signal left to its default action would kill the process and be reported as a crash.
        // Exit code 0 without a crash shows that the program handled it and shut down in order.
        QVERIFY(!result.crashed);
        QCOMPARE(result.exit_code, 0);
        QVERIFY(!lock_is_held());
    }

    void lock_that_cannot_be_created_says_so() {
        Sandbox box;
        QVERIFY(hd::ensure_dirs());
        // With a folder at that path the lock file cannot be created, although no other copy
        // exists. The program has to tell this failure apart from a lock held by someone else.
        QVERIFY(QDir().mkpath(hd::lock_file())); // a folder where the lock file should be
        hd::test::XvfbServer x;
        if (!x.ok()) QSKIP("Xvfb is not available");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x.display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        ProgramRun run({}, env);
        QString window;
        const bool shown = run.wait_until(
            [&] {
                window = hd::test::run_tool(x.display(), "xdotool",
                                            {"search", "--name", "^Harrowdeck cannot start$"});
                return !window.isEmpty() || !run.running();
            },
            60000);
        QVERIFY2(shown && !window.isEmpty(), run.peek_stderr().constData());
        hd::test::run_tool(x.display(), "xdotool", {"key", "--window", window.split('\n').first(), "Return"});
        const auto result = run.wait_for_exit(20000);
        QCOMPARE(result.exit_code, 1);
        QVERIFY2(result.err.contains("Cannot create"), result.err.constData());
        // Blaming another copy would send the user looking for a process that does not exist.
        QVERIFY(!result.err.contains("already running"));
    }

    void config_folder_that_cannot_be_made() {
        Sandbox box;
        QVERIFY(hd::test::write_text(box.path("not-a-folder"), "x"));
        QProcessEnvironment env = hd::test::program_environment();
        // The configuration root is an ordinary file here, so no folder can be made beneath it.
        env.insert("XDG_CONFIG_HOME", box.path("not-a-folder"));
        ProgramRun run({}, env);
        // The notice is up once its line is on standard error; a quit signal closes it.
        QVERIFY(run.wait_until([&] { return run.peek_stderr().contains("Cannot create"); }, 30000));
        run.signal(SIGTERM);
        const auto result = run.wait_for_exit(20000);
        QVERIFY(result.finished);
        // The code stays 1 although a quit signal closed the notice; the same signal sent to a
        // copy that started properly gives 0.
        QCOMPARE(result.exit_code, 1);
    }

    void ssh_runs_beside_a_running_copy_without_lock_or_window() {
        Sandbox box;
        ProgramRun first({});
        QVERIFY(first.wait_until([&] { return first_copy_running(first); }, 30000));
        // The first copy holds the lock all this time, so an ssh command that needed the lock
        // could not finish normally.
        const auto listed = hd::test::run_program({"ssh", "list"});
        QVERIFY(listed.finished);
        QCOMPARE(listed.exit_code, 0);
        // Only the start is compared, because the path of the connections file follows on the same
        // line.
        QVERIFY(listed.out.startsWith("No saved connections."));
        const auto usage = hd::test::run_program({"ssh"});
        QVERIFY(usage.finished);
        // A call without a subcommand is a usage error with code 2, distinct from the 1 of a
        // failed start.
        QCOMPARE(usage.exit_code, 2);
        QVERIFY(usage.err.contains("usage: harrowdeck ssh"));
        for (const auto& result : {listed, usage})
            QVERIFY(!result.err.contains("already running"));
        QVERIFY(first.running());
    }

    void ssh_needs_no_config_folder() {
        Sandbox box;
        // The program also takes folders as arguments, so in this working directory "ssh" could be
        // read as a relative path. It must still be taken as the command.
        QVERIFY(QDir().mkpath(box.path("work/ssh"))); // a folder named ssh changes nothing
        QProcess p;
        p.setWorkingDirectory(box.path("work"));
        p.setProcessEnvironment(hd::test::program_environment());
        p.start(hd::test::program_path(), {"ssh", "list"});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        // The whole output is compared, with the path turned into bytes by the file name encoding.
        // Nothing in this test creates the configuration folder beforehand.
        QCOMPARE(p.readAllStandardOutput(),
                 "No saved connections. File: " + QFile::encodeName(hd::config_dir()) + "/ssh.json\n");
    }

    // Mesa's shader cache maps an index from ~/.cache that a full disk turns into a SIGBUS: off
    // unless the user set it, and never handed on to the shells.
    void graphics_switches_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<std::optional<QByteArray>>("preset");
        QTest::addColumn<QByteArray>("seen");     // in the program's own environment
        QTest::addColumn<bool>("shells_inherit"); // whether a terminal's shell gets it
        const std::optional<QByteArray> none;
        QTest::newRow("user set it on") << QByteArray("MESA_SHADER_CACHE_DISABLE")
                                        << std::optional<QByteArray>("false") << QByteArray("false") << true;
        // Setting the old name counts as the user's choice: the new name is not added, so it reads
        // as empty here and a shell has nothing to inherit.
        QTest::newRow("user set the old name") << QByteArray("MESA_GLSL_CACHE_DISABLE")
                                               << std::optional<QByteArray>("0") << QByteArray() << false;
        // The only row where the program sets the variable itself: it sees "true", but the shell's
        // environment must not contain it.
        QTest::newRow("unset") << QByteArray("MESA_SHADER_CACHE_DISABLE") << none << QByteArray("true")
                               << false;
        QTest::newRow("user set it off") << QByteArray("MESA_SHADER_CACHE_DISABLE")
                                         << std::optional<QByteArray>("1") << QByteArray("1") << true;
    }
    void graphics_switches() {
        QFETCH(QByteArray, variable);
        QFETCH(std::optional<QByteArray>, preset);
        QFETCH(QByteArray, seen);
        QFETCH(bool, shells_inherit);
        Sandbox box;
        // Both names are cleared first, so a value from the machine running the tests cannot
        // decide a row. The row's own preset is applied after that.
        box.set_env("MESA_SHADER_CACHE_DISABLE", std::nullopt);
        box.set_env("MESA_GLSL_CACHE_DISABLE", std::nullopt);
        box.set_env(variable.constData(), preset);
        // Called inside the test process, without starting the program. It has to run before
        // build_shell, which must then tell a value set here from one the user had set.
        hd::set_graphics_switches();
        QCOMPARE(qgetenv("MESA_SHADER_CACHE_DISABLE"), seen);
        const hd::EnvMap shell = hd::build_shell("0123456789ab", "proj", 0).env;
        const auto it = shell.find("MESA_SHADER_CACHE_DISABLE");
        QCOMPARE(it != shell.end(), shells_inherit);
        if (shells_inherit) QCOMPARE(it->second, QString::fromLatin1(seen));
    }

    void browser_switches_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<std::optional<QByteArray>>("preset_flags");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<QByteArray>("debugging"); // empty: not set
        const std::optional<QByteArray> none;
        QTest::newRow("defaults") << QByteArray("{}") << none << QByteArray("--disable-pinch")
                                  << QByteArray();
        QTest::newRow("cross origin") << QByteArray(R"({"browser_allow_cross_origin": true})") << none
                                      << QByteArray("--disable-pinch --disable-web-security") << QByteArray();
        // Flags from the user replace the program's own entirely: cross origin is on in this row,
        // yet neither --disable-web-security nor --disable-pinch is added to "--mine".
        QTest::newRow("user flags kept")
            << QByteArray(R"({"browser_allow_cross_origin": true})") << std::optional<QByteArray>("--mine")
            << QByteArray("--mine") << QByteArray();
        QTest::newRow("web device default port")
            << QByteArray(R"({"browser_web_device": true})") << none << QByteArray("--disable-pinch")
            << QByteArray("127.0.0.1:9333");
        // Port 0 is not passed on; it gives the default 9333, as a missing port does.
        QTest::newRow("web device port 0")
            << QByteArray(R"({"browser_web_device": true, "browser_debug_port": 0})") << none
            << QByteArray("--disable-pinch") << QByteArray("127.0.0.1:9333");
        QTest::newRow("web device own port")
            << QByteArray(R"({"browser_web_device": true, "browser_debug_port": 9444})") << none
            << QByteArray("--disable-pinch") << QByteArray("127.0.0.1:9444");
        // 70000 is above 65535, the highest port number, so the default 9333 is used in its place.
        QTest::newRow("web device port out of range")
            << QByteArray(R"({"browser_web_device": true, "browser_debug_port": 70000})") << none
            << QByteArray("--disable-pinch") << QByteArray("127.0.0.1:9333");
        QTest::newRow("web device off ignores port")
            << QByteArray(R"({"browser_web_device": false, "browser_debug_port": 9444})") << none
            << QByteArray("--disable-pinch") << QByteArray();
    }
    void browser_switches() {
        QFETCH(QByteArray, settings);
        QFETCH(std::optional<QByteArray>, preset_flags);
        QFETCH(QByteArray, flags);
        QFETCH(QByteArray, debugging);
        Sandbox box;
        box.set_env("QTWEBENGINE_CHROMIUM_FLAGS", preset_flags);
        // The settings must be on disk before the call below, since the switches are worked out
        // from them.
        QVERIFY(hd::test::write_text(hd::config_dir() + "/settings.json", settings));
        hd::set_browser_switches();
        QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), flags);
        // qgetenv returns an empty value both for an unset variable and for one set to nothing, so
        // whether it is set at all is checked separately.
        QCOMPARE(qEnvironmentVariableIsSet("QTWEBENGINE_REMOTE_DEBUGGING"), !debugging.isEmpty());
        QCOMPARE(qgetenv("QTWEBENGINE_REMOTE_DEBUGGING"), debugging);
    }
};

HD_TEST_MAIN(StartupTest)
#include "tst_startup.moc"
