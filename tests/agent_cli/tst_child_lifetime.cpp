// Agent CLI children end with the program: the group signal reaches the CLI's own children, and
// a program killed with SIGKILL takes its tied child with it.
#include "agent_cli/child_lifetime.h"
#include "tests/support/running_processes.h"
#include "tests/support/sandbox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <unistd.h>

using namespace hd;

namespace {

// Gone, or a zombie nobody has reaped yet (it is not running either way).
bool process_gone(qint64 pid) {
    if (::kill(pid_t(pid), 0) != 0) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

bool wait_gone(qint64 pid, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (process_gone(pid)) return true;
        QTest::qWait(20);
    }
    return process_gone(pid);
}

// The stand-in program: ties a shell running `script` to itself, passes on the first line the
// shell prints (the pids to watch), then dies the hard way.
int stand_in_program(const char* script) {
    QProcess child;
    tie_to_program(child);
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(script)});
    if (!child.waitForStarted(10000)) return 3;
    if (!QTest::qWaitFor([&] { return child.canReadLine() || child.waitForReadyRead(50); }, 30000)) return 5;
    std::printf("%s", child.readLine().constData());
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
    return 4;
}

} // namespace

class TestChildLifetime : public QObject {
    Q_OBJECT

  private slots:
    void group_signal_ends_the_clis_own_children() {
        QProcess cli;
        tie_to_program(cli);
        // The "CLI" starts a tool process of its own and reports its pid.
        cli.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("sleep 300 & echo $!; wait")});
        QVERIFY(cli.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return cli.canReadLine() || cli.waitForReadyRead(50); }, 30000));
        const qint64 tool = cli.readLine().trimmed().toLongLong();
        QVERIFY(tool > 0);
        QCOMPARE(::getpgid(pid_t(tool)), pid_t(cli.processId()));
        signal_process_group(cli);
        QVERIFY(cli.waitForFinished(30000));
        QVERIFY2(wait_gone(tool), "the CLI's own child outlived the group signal");
    }

    void signal_to_a_process_that_is_not_running_does_nothing() {
        QProcess never;
        signal_process_group(never); // no pid: must not signal group 0 (this test's own group)
        QVERIFY(true);
    }

    // Killed with SIGKILL, the program takes its tied child with it, and the child's own
    // children: also a child that ignores SIGTERM, as claude catches it to finish its turn.
    void child_ends_when_the_program_is_killed_data() {
        QTest::addColumn<QString>("script"); // prints the pids that must end
        QTest::newRow("a plain child") << "echo $$; exec sleep 300";
        QTest::newRow("a child that ignores SIGTERM") << "trap '' TERM; echo $$; sleep 300; sleep 300";
        QTest::newRow("its tool, ignoring SIGTERM too")
            << "trap '' TERM; (trap '' TERM; sleep 300; sleep 300) & "
               "echo $$ $!; wait; wait";
    }
    void child_ends_when_the_program_is_killed() {
        QFETCH(QString, script);
        QProcess program;
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--stand-in-program"), script});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        const QList<QByteArray> pids = program.readAllStandardOutput().trimmed().split(' ');
        QVERIFY(!pids.isEmpty());
        for (const QByteArray& pid : pids) {
            QVERIFY(pid.toLongLong() > 0);
            QVERIFY2(wait_gone(pid.toLongLong()), "a tied process went on as an orphan: " + pid);
        }
    }

    // The watcher of a run leaves by itself once the run has ended, holding none of its pipes.
    void watcher_leaves_with_the_run() {
        QProcess cli;
        tie_to_program(cli);
        cli.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("echo up; read line; echo bye")});
        QVERIFY(cli.waitForStarted(10000));
        qint64 watcher = 0;
        QVERIFY(QTest::qWaitFor(
            [&] { return (watcher = hd::test::child_named(cli.processId(), "hd-group-watch")) > 0; }, 30000));
        QVERIFY(::getpgid(pid_t(watcher)) != pid_t(cli.processId()));
        cli.write("go\n");
        cli.closeWriteChannel();
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        QVERIFY(cli.readAllStandardOutput().contains("bye"));
        QVERIFY2(wait_gone(watcher), "the watcher outlived its run");
    }
};

int main(int argc, char** argv) {
    if (argc > 2 && qstrcmp(argv[1], "--stand-in-program") == 0) {
        QCoreApplication app(argc, argv);
        return stand_in_program(argv[2]);
    }
    hd::test::Sandbox sandbox;
    QCoreApplication app(argc, argv);
    TestChildLifetime tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_child_lifetime.moc"
