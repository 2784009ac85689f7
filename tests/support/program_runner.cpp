#include "tests/support/program_runner.h"

#include "tests/support/control_request.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>

namespace hd::test {

namespace {

// A folder with an `adb` that knows no devices: a restored device panel would otherwise start the
// machine's real adb server, which outlives the test.
QString no_device_adb_folder() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/hd-test-adb-XXXXXX"));
    static const bool written = [] {
        QFile adb(dir.filePath(QStringLiteral("adb")));
        if (!adb.open(QIODevice::WriteOnly)) return false;
        adb.write("#!/bin/sh\n[ \"$1\" = devices ] && printf 'List of devices attached\\n\\n'\nexit 0\n");
        adb.close();
        return adb.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }();
    return written ? dir.path() : QString();
}

} // namespace

QProcessEnvironment program_environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString adb_folder = no_device_adb_folder();
    if (!adb_folder.isEmpty())
        env.insert(QStringLiteral("PATH"), adb_folder + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A restored browser panel starts the web engine, which will not run as root without this.
    if (!env.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")))
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return env;
}

ProgramRun::ProgramRun(const QStringList& args, const QProcessEnvironment& env)
    : process_(std::make_unique<QProcess>()) {
    process_->setProcessEnvironment(env);
    process_->setProgram(program_path());
    process_->setArguments(args);
    process_->start();
    process_->waitForStarted(10000);
}

ProgramRun::~ProgramRun() {
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

qint64 ProgramRun::pid() const {
    return process_->processId();
}
bool ProgramRun::running() const {
    return process_->state() == QProcess::Running;
}

bool ProgramRun::wait_until(const std::function<bool()>& condition, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout_ms) {
        if (condition()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return condition();
}

ProgramResult ProgramRun::wait_for_exit(int timeout_ms) {
    ProgramResult result;
    result.finished = process_->waitForFinished(timeout_ms);
    if (!result.finished) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    result.exit_code = process_->exitCode();
    result.crashed = process_->exitStatus() == QProcess::CrashExit;
    result.out = process_->readAllStandardOutput();
    result.err = err_so_far_ + process_->readAllStandardError();
    return result;
}

QByteArray ProgramRun::peek_stderr() {
    // What the program wrote before a file the caller just saw is in the pipe already, but the
    // event loop may not have read it yet: take it now, or a line would seem missing.
    while (process_->state() == QProcess::Running && process_->waitForReadyRead(0)) {
    }
    err_so_far_ += process_->readAllStandardError();
    return err_so_far_;
}

void ProgramRun::signal(int sig) {
    if (pid() > 0) ::kill(pid_t(pid()), sig);
}

ProgramResult run_program(const QStringList& args, const QProcessEnvironment& env, int timeout_ms) {
    ProgramRun run(args, env);
    return run.wait_for_exit(timeout_ms);
}

namespace {

// Whether the process still runs: it has a /proc entry and is no zombie. An orphan's zombie waits
// for PID 1 to reap it, which in a container may be late or never; it runs no more all the same.
bool process_runs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    // "pid (name) state ...": the name may hold blanks and brackets.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

} // namespace

bool wait_processes_gone(const QList<qint64>& pids, int timeout_ms) {
    const bool gone = QTest::qWaitFor(
        [&] {
            for (qint64 pid : pids)
                if (process_runs(pid)) return false;
            return true;
        },
        timeout_ms);
    if (!gone) {
        // Which are left, for the failure's log.
        for (qint64 pid : pids) {
            if (!process_runs(pid)) continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (stat.open(QIODevice::ReadOnly))
                qWarning("still running: %s", stat.readAll().left(120).trimmed().constData());
        }
    }
    return gone;
}

bool open_in_program(ProgramRun& run, quint16 port, const QString& address, int timeout_ms) {
    // Sent again until the program takes it: the port may not listen yet, and a busy start may
    // keep the hang-up longer than one wait.
    return run.wait_until(
        [&] { return send_control_request(port, "open " + address.toUtf8() + "\n") == ControlReply::Taken; },
        timeout_ms);
}

} // namespace hd::test
