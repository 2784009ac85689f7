// The real program's control port against quick callers, on a real X server: a caller of this
// user that waits for the hang-up opens its page at once; one that writes its line and hangs up
// before the program could look it up (bash's /dev/tcp while the program is held) is neither
// dropped nor opened, but asked about in the window; a caller of another user is turned away.
#include "tests/support/http_server.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_state.h"
#include "tests/support/test_main.h"
#include "tests/support/xvfb_server.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <csignal>
#include <unistd.h>

using hd::Json;
using namespace hd::test;

namespace {

constexpr int WAIT_MS = 120000; // a start of the program and its web engine on a loaded machine

quint16 free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The process's state letter from /proc ("T" once it is stopped).
QByteArray process_state(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end < 0 ? QByteArray() : text.mid(end + 2, 1);
}

// What became of a caller of another user that waits for the hang-up: "closed" or "reset".
QString stranger_call(quint16 port, const QString& address) {
    QProcess caller;
    caller.start(QStringLiteral("runuser"),
                 {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                  QStringLiteral("python3"), QStringLiteral("-c"),
                  QStringLiteral("import socket, sys\n"
                                 "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                                 "try:\n"
                                 "    s.sendall(sys.argv[2].encode() + b'\\n')\n"
                                 "    s.shutdown(socket.SHUT_WR)\n"
                                 "    print('closed' if s.recv(1) == b'' else 'answered')\n"
                                 "except OSError:\n"
                                 "    print('reset')\n"),
                  QString::number(port), QStringLiteral("open ") + address});
    if (!caller.waitForFinished(30000)) return QStringLiteral("no end");
    return QString::fromUtf8(caller.readAllStandardOutput()).trimmed();
}

} // namespace

class ControlPortProgramTest : public QObject {
    Q_OBJECT
  private slots:
    void a_caller_gone_before_it_was_looked_up_is_asked_about() {
        XvfbServer x;
        if (!x.ok()) QSKIP("Xvfb is not available");
        ProgramHome home;
        const QString project = home.make_project("proj");
        HttpServer site;
        QVERIFY(site.ok());
        for (const char* page : {"/own", "/asked", "/stranger", "/later"})
            site.set_titled(page, page);
        const quint16 port = free_port();
        QVERIFY(write_text(
            home.config_home() + "/harrowdeck/settings.json",
            QByteArray::fromStdString(hd::dump_json(Json{
                {"browser_control_port", port}, {"browser_search_service", site.url("/").toStdString()}}))));
        QProcessEnvironment env = home.environment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", x.display());
        ProgramRun run({project}, env);
        auto story = [&] { return run.peek_stderr(); };

        // A caller that waits for the hang-up is looked up in time: its page opens.
        QVERIFY2(open_in_program(run, port, site.url("/own"), WAIT_MS), story().constData());
        QVERIFY2(run.wait_until([&] { return site.hits("/own") > 0; }, WAIT_MS), story().constData());

        // Held while the caller connects, writes and hangs up: its socket is gone by the time
        // the program accepts it.
        run.signal(SIGSTOP);
        QVERIFY(run.wait_until([&] { return process_state(run.pid()) == "T"; }, 10000));
        QProcess hasty;
        hasty.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"), QStringLiteral("echo \"open $1\" > /dev/tcp/127.0.0.1/$0"),
                     QString::number(port), site.url("/asked")});
        const bool sent = hasty.waitForFinished(20000) && hasty.exitCode() == 0;
        run.signal(SIGCONT);
        QVERIFY2(sent, hasty.readAllStandardError().constData());
        QString question;
        QVERIFY2(run.wait_until(
                     [&] {
                         question = run_tool(x.display(), "xdotool",
                                             {"search", "--onlyvisible", "--name", "Open a page"});
                         return !question.isEmpty();
                     },
                     WAIT_MS),
                 story().constData());
        QCOMPARE(site.hits("/asked"), 0); // not before the user says so

        // Another user's caller is reset, and its page neither opens nor is asked about.
        if (::geteuid() == 0) QCOMPARE(stranger_call(port, site.url("/stranger")), QStringLiteral("reset"));

        // Ignored (Escape): nothing opens, and the question goes. The key goes to the question
        // while it is up (a key pressed before it takes input is lost, so it is pressed again).
        const QString window = question.section('\n', 0, 0);
        QVERIFY2(run.wait_until(
                     [&] {
                         if (run_tool(x.display(), "xdotool", {"search", "--name", "Open a page"}).isEmpty())
                             return true;
                         run_tool(x.display(), "xdotool", {"windowfocus", "--sync", window});
                         run_tool(x.display(), "xdotool", {"key", "Escape"});
                         return false;
                     },
                     WAIT_MS),
                 story().constData());
        // Requests reach the window in order: once a later one has opened, a question for the
        // stranger's page would be showing by now.
        QVERIFY2(open_in_program(run, port, site.url("/later"), WAIT_MS), story().constData());
        QVERIFY2(run.wait_until([&] { return site.hits("/later") > 0; }, WAIT_MS), story().constData());
        QVERIFY(run_tool(x.display(), "xdotool", {"search", "--name", "Open a page"}).isEmpty());
        QCOMPARE(site.hits("/asked"), 0);
        QCOMPARE(site.hits("/stranger"), 0);
        run.signal(SIGTERM);
        const ProgramResult result = run.wait_for_exit(WAIT_MS);
        QVERIFY(result.finished);
        QCOMPARE(result.exit_code, 0);
    }
};

HD_TEST_MAIN(ControlPortProgramTest)
#include "tst_control_port_program.moc"
