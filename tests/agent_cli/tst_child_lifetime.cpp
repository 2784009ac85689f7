// Agent CLI children end with the program: the group signal reaches the CLI's own children, and
// a program killed with SIGKILL takes its tied child with it.
#include "agent_cli/child_lifetime.h"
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

// The stand-in program: ties a sleeping shell to itself, prints the shell's pid, then dies the
// hard way.
int stand_in_program() {
    QProcess child;
    tie_to_program(child);
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 300")});
    if (!child.waitForStarted(10000)) return 3;
    std::printf("%lld\n", child.processId());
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

    void child_ends_when_the_program_is_killed() {
        QProcess program;
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--stand-in-program")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        const qint64 child = program.readAllStandardOutput().trimmed().toLongLong();
        QVERIFY(child > 0);
        QVERIFY2(wait_gone(child), "the tied child went on as an orphan");
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--stand-in-program") == 0) {
        QCoreApplication app(argc, argv);
        return stand_in_program();
    }
    hd::test::Sandbox sandbox;
    QCoreApplication app(argc, argv);
    TestChildLifetime tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_child_lifetime.moc"
