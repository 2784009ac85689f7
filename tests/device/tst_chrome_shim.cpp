// The Chrome shim as a build tool runs it: its answers to probes, the open request it hands to
// the control port, the DevTools line, the relay to the embedded browser's DevTools port, and
// its refusals (nobody listening, another user's listener or caller, a busy port).
#include "base/config.h"
#include "device/control_server.h"
#include "device/web_device.h"
#include "tests/device/control_port_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/test_main.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <memory>
#include <unistd.h>

using hd::ControlServer;
using hd::test::HttpServer;
namespace wd = hd::web_device;

namespace {

// The longest wait for one step of a shim's run, 20 seconds; the nested run as another user gets
// six times that.
constexpr int RUN_MS = 20000;

// One run of the shim script, started by the constructor and ended by the destructor, so a check
// that fails halfway leaves no process behind. The handler holds this object's address, so a Shim
// has to stay where it was made; the unique_ptr and the declared destructor already rule out
// copying and moving.
struct Shim {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray err;
    explicit Shim(const QStringList& args) {
        // Connected before the start so no early output is missed. The handler empties the
        // process's error channel, so the tests must look in err and not ask the process for it.
        QObject::connect(process.get(), &QProcess::readyReadStandardError, process.get(),
                         [this] { err += process->readAllStandardError(); });
        process->start(wd::shim_path(), args);
    }
    ~Shim() {
        // The process is ended here, while err still exists. Members go in reverse order, err
        // before process, and output arriving after that would be added to a dead string.
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    bool finished() { return process->state() == QProcess::NotRunning; }
    // The listening line's port once it is out, else 0.
    int listening_port() const {
        // The line counts only once its newline is in, so a half-arrived line still gives 0. The
        // multiline option lets "^" match after an earlier message, such as the one about a busy
        // port. The id must have the 8-4-4-4-12 form of a UUID in lower case.
        static const QRegularExpression line(
            QStringLiteral("^DevTools listening on ws://127\\.0\\.0\\.1:(\\d+)/devtools/browser/"
                           "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\n"),
            QRegularExpression::MultilineOption);
        const auto m = line.match(QString::fromUtf8(err));
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }
    // The browser id the listening line names.
    QString browser_id() const {
        // Looser than the pattern above, as it only takes out the id; the newline at the end again
        // keeps a cut-off id from being returned.
        static const QRegularExpression id(QStringLiteral("/devtools/browser/([0-9a-f-]+)\\n"));
        const auto m = id.match(QString::fromUtf8(err));
        return m.hasMatch() ? m.captured(1) : QString();
    }
};

// The embedded browser's id, as its DevTools server tells it.
constexpr const char* BROWSER_ID = "6c1f3a2e-90b4-4d7e-8a15-2f0c9e7b4d31";

// A stand-in for the program's control port that keeps what callers sent.
struct RawListener {
    // Accepts and records but does not answer or hang up. All connections add to the same received
    // buffer, so comparing it with one exact line also shows that nothing else was sent.
    QTcpServer server;
    QByteArray received;
    int accepted = 0;
    bool listen(quint16 port) {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // One newConnection signal can stand for several waiting connections, hence the loop.
            // The sockets belong to the server and go away with it.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++accepted;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { received += s->readAll(); });
            }
        });
        return server.listen(QHostAddress::LocalHost, port);
    }
};

// Returns the raw answer, status line and headers included, so callers look for a piece of the
// body. The waits run no event loop of this thread, so whatever answers must not depend on one. A
// failed connection gives a text that no caller's search matches.
QByteArray http_get(quint16 port, const QByteArray& path) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return "no connection";
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    // Bytes that came in together with the close are still in the buffer when the loop ends; this
    // last read picks them up.
    return answer + socket.readAll();
}

// A process that has exited stays in /proc as a zombie until its parent collects it, so both cases
// count as ended. In "123 (sh) Z 1" the last ")" is at 7 and the state letter two further, at 9.
// The last bracket is taken because a program's name may contain one itself.
bool gone_or_zombie(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

// Arguments for runuser. The "--" ends its own options, so that a "-c" in the command reaches
// python3 and not runuser.
QStringList as_nobody(const QStringList& command) {
    return QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")} + command;
}

} // namespace

// Runs the real script as a separate process, with listeners in this test at both of its ends: the
// control port it reports to and the DevTools server it relays to. Both ports come from settings,
// and init() writes the script anew after setting the control port. RawListener serves where only
// the sent bytes matter, ControlServer where the real receiver has to take part.
class ChromeShimTest : public QObject {
    Q_OBJECT
    HttpServer devtools_; // stands in for the embedded browser's DevTools server
    // Set by init() before a case runs. Cases that start a ControlServer replace it with that
    // server's port and must then write the shim again.
    quint16 control_port_ = 0;

  private slots:
    void initTestCase() {
        QVERIFY(devtools_.ok());
        // The address in this answer has an id but no port, so the port in the shim's line has to
        // come from somewhere else, while the id can be compared with BROWSER_ID.
        devtools_.set_answer("/json/version",
                             {200,
                              QByteArray("{\"Browser\": \"stand-in\", \"webSocketDebuggerUrl\": "
                                         "\"ws://127.0.0.1/devtools/browser/") +
                                  BROWSER_ID + "\"}",
                              {},
                              false,
                              "application/json"});
        QVERIFY(hd::save_setting(hd::DEBUG_PORT, hd::Json(int(devtools_.port()))));
    }

    void init() {
        // A fresh control port per case, written into a fresh shim.
        control_port_ = hd::test::free_port();
        // Saved before the shim is written, because the script carries the port in it; the other
        // way round it would call the port of the case before.
        QVERIFY(hd::save_setting(hd::CONTROL_PORT, hd::Json(int(control_port_))));
        QString error;
        QCOMPARE(wd::write_shim(&error), wd::shim_path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void probes_never_touch_the_program_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("version") << QStringList{"--version"} << QByteArray("Chromium 140.0.0.0\n");
        // The probe for a version is answered by the script alone. The next row shows that it wins
        // even when an address is given as well.
        QTest::newRow("version with an address")
            << QStringList{"--headless", "--version", "http://a.test/"} << QByteArray("Chromium 140.0.0.0\n");
        QTest::newRow("no arguments") << QStringList{} << QByteArray();
        QTest::newRow("no address") << QStringList{"--remote-debugging-port=0", "about:blank", "chrome://x"}
                                    << QByteArray();
    }
    void probes_never_touch_the_program() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, out);
        RawListener program;
        // Somebody has to be listening, or a connection the shim should not make would merely be
        // refused and go unnoticed.
        QVERIFY(program.listen(control_port_));
        Shim shim(args);
        QVERIFY(shim.process->waitForFinished(RUN_MS));
        QCOMPARE(shim.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(shim.process->exitCode(), 0);
        QCOMPARE(shim.process->readAllStandardOutput(), out);
        QCOMPARE(shim.err, QByteArray());
        // A connection is counted only when this thread handles its events. Without this call the
        // 0 below would hold even if the shim had called.
        QCoreApplication::processEvents();
        QCOMPARE(program.accepted, 0);
    }

    void without_the_program_it_fails() {
        // Nothing listens here: init() only picked a free port. The message must give the port and
        // the system's own reason, since the build tool's user sees little else.
        Shim shim({QStringLiteral("http://127.0.0.1:8000/")});
        QVERIFY(shim.process->waitForFinished(RUN_MS));
        QCOMPARE(shim.process->exitCode(), 1);
        QCOMPARE(shim.err, QStringLiteral("harrowdeck-chrome: could not reach Harrowdeck on port %1 "
                                          "(Connection refused)\n")
                               .arg(control_port_)
                               .toUtf8());
    }

    void sends_the_last_address_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("one") << QStringList{"--user-data-dir=/tmp/x", "http://127.0.0.1:8000/"}
                             << QByteArray("open http://127.0.0.1:8000/\n");
        // Options between the addresses are passed over, and the earlier address is dropped
        // without a word.
        QTest::newRow("last of several")
            << QStringList{"https://first.test/", "--new-window", "http://second.test/"}
            << QByteArray("open http://second.test/\n");
        // The é travels as its two UTF-8 bytes, C3 A9, and is not percent-encoded on the way.
        QTest::newRow("unicode") << QStringList{"http://a.test/café"}
                                 << QByteArray("open http://a.test/caf\xc3\xa9\n");
    }
    void sends_the_last_address() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, line);
        RawListener program;
        QVERIFY(program.listen(control_port_));
        Shim shim(args);
        // The whole buffer must equal one line, so a repeated request or any extra byte would fail
        // too.
        QTRY_COMPARE_WITH_TIMEOUT(program.received, line, RUN_MS);
        // No debugging port was asked for, so the shim names the embedded browser's own port.
        QTRY_VERIFY_WITH_TIMEOUT(shim.listening_port() == devtools_.port(), RUN_MS);
        // The id the browser's DevTools server answers to, not a made-up one.
        QCOMPARE(shim.browser_id(), QString::fromLatin1(BROWSER_ID));
        QVERIFY(!shim.finished()); // stays until the caller ends it
    }

    void addresses_the_port_would_refuse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("file") << QStringList{"file:///tmp/a b.html"}
                              << QByteArray(
                                     "harrowdeck-chrome: Harrowdeck opens only http and https addresses, "
                                     "not file: ones\n");
        // The last address decides here as well: the http one before it is not opened in its
        // place.
        QTest::newRow("data") << QStringList{"http://a.test/", "data:text/html,hi"}
                              << QByteArray(
                                     "harrowdeck-chrome: Harrowdeck opens only http and https addresses, "
                                     "not data: ones\n");
    }
    void addresses_the_port_would_refuse() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, err);
        RawListener program;
        QVERIFY(program.listen(control_port_));
        Shim shim(args);
        QVERIFY(shim.process->waitForFinished(RUN_MS));
        QCOMPARE(shim.process->exitCode(), 1);
        QCOMPARE(shim.err, err);
        QCoreApplication::processEvents();
        // The refusal comes from the shim itself, before it makes any connection to the control
        // port.
        QCOMPARE(program.accepted, 0);
    }

    void opens_and_relays() {
        ControlServer program;
        // Replaces the port init() chose, so the shim written there is out of date; the rewrite
        // two lines down has to come before the shim starts.
        control_port_ = hd::test::start_on_free_port(program);
        QVERIFY(control_port_);
        QVERIFY(!wd::write_shim().isEmpty());
        QSignalSpy opened(&program, &ControlServer::openRequested);
        // Differs from the DevTools server's port, which is what makes a relay necessary.
        const quint16 wanted = hd::test::free_port();
        Shim shim({QStringLiteral("--remote-debugging-port=%1").arg(wanted),
                   QStringLiteral("http://127.0.0.1:5000/")});
        QTRY_VERIFY_WITH_TIMEOUT(shim.listening_port() != 0, RUN_MS);
        QCOMPARE(shim.listening_port(), int(wanted));
        // One line in all: a port that could not be bound would have added a message of its own.
        QCOMPARE(shim.err.count('\n'), 1);
        // The signal arrives through this thread's event loop, which the waiting macro keeps
        // running.
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened[0][0].toString(), QStringLiteral("http://127.0.0.1:5000/"));

        // The relay already listens when the line is out, and carries any number of
        // connections at once.
        std::vector<std::unique_ptr<QTcpSocket>> open;
        // All six are connected before the first request is written, so a relay that served one
        // caller to the end before taking the next would be stuck on a silent one.
        for (int i = 0; i < 6; ++i) {
            open.push_back(std::make_unique<QTcpSocket>());
            open.back()->connectToHost(QHostAddress::LocalHost, wanted);
            QVERIFY(open.back()->waitForConnected(5000));
        }
        for (auto& socket : open)
            socket->write("GET /json/version HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        for (auto& socket : open) {
            QByteArray answer;
            // The condition itself collects the answer: each try adds what has come in since the
            // last. It also ends when the socket closes, so a refused connection fails at once
            // instead of using up the whole wait.
            QTRY_VERIFY_WITH_TIMEOUT((answer += socket->readAll()).contains("stand-in") ||
                                         socket->state() == QAbstractSocket::UnconnectedState,
                                     RUN_MS);
            answer += socket->readAll();
            QVERIFY2(answer.contains("{\"Browser\": \"stand-in\""), answer.constData());
        }
        // One more connection after the six have been answered shows that the relay goes on
        // accepting.
        QCOMPARE(http_get(wanted, "/json/version").contains("stand-in"), true);
        QVERIFY(!shim.finished());
    }

    void a_busy_program_still_hears_the_shim() {
        // The program's thread is busy the whole time the shim hands its address over: the shim
        // is still heard, hung up on, and goes on to its listening line.
        ControlServer program;
        control_port_ = hd::test::start_on_free_port(program);
        QVERIFY(control_port_);
        QVERIFY(!wd::write_shim().isEmpty());
        QSignalSpy opened(&program, &ControlServer::openRequested);
        Shim shim({QStringLiteral("http://127.0.0.1:5000/busy")});
        // A plain timer is used because the QTRY macros would run the event loop and so end the
        // very business this case is about.
        QElapsedTimer clock;
        clock.start();
        // Only the shim's output is read meanwhile: no other event of this thread is handled.
        while (shim.listening_port() == 0 && !shim.finished() && clock.elapsed() < RUN_MS)
            shim.process->waitForReadyRead(100);
        QVERIFY2(shim.listening_port() != 0, shim.err.constData());
        // The shim has finished its hand-over while this thread has yet to hear of it, so hearing
        // the shim does not hang on this thread's events.
        QCOMPARE(opened.size(), 0);
        // Now the event loop runs again and the request that was held back comes through, once.
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, RUN_MS);
        QCOMPARE(opened[0][0].toString(), QStringLiteral("http://127.0.0.1:5000/busy"));
    }

    void as_an_ordinary_user() {
        // The checks of whose connection it is hold for any user; root owns everything, so
        // the cases above run again as another user.
        if (::geteuid() != 0) QSKIP("already an ordinary user");
        // Starts this same test program again as nobody, naming the functions to run. This
        // function is not among them, so the run does not start itself again.
        QProcess run;
        // Both channels go into one text, which is shown in full if the inner run fails.
        run.setProcessChannelMode(QProcess::MergedChannels);
        // The other user may have no right to enter the current directory; the root directory is
        // open to all.
        run.setWorkingDirectory(QStringLiteral("/"));
        run.start(QStringLiteral("runuser"),
                  as_nobody({QCoreApplication::applicationFilePath(), QStringLiteral("opens_and_relays"),
                             QStringLiteral("a_busy_program_still_hears_the_shim"),
                             QStringLiteral("sends_the_last_address"),
                             QStringLiteral("without_the_program_it_fails")}));
        QVERIFY(run.waitForFinished(RUN_MS * 6));
        const QByteArray out = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, out.constData());
        // A skipped case still gives exit code 0, so the totals line is read as well to be sure
        // the cases really ran.
        QVERIFY2(out.contains(" 0 failed, 0 skipped"), out.constData());
    }

    void own_port_needs_no_relay_data() {
        // Two ways to the same end: the port asked for is the embedded browser's own, or no port
        // is asked for at all.
        QTest::addColumn<bool>("named");
        QTest::newRow("asked for") << true;
        QTest::newRow("none asked") << false;
    }
    void own_port_needs_no_relay() {
        QFETCH(bool, named);
        RawListener program;
        QVERIFY(program.listen(control_port_));
        QStringList args{QStringLiteral("http://127.0.0.1:5000/")};
        if (named) args.prepend(QStringLiteral("--remote-debugging-port=%1").arg(devtools_.port()));
        Shim shim(args);
        QTRY_VERIFY_WITH_TIMEOUT(shim.listening_port() != 0, RUN_MS);
        QCOMPARE(shim.listening_port(), int(devtools_.port()));
        QCOMPARE(shim.err.count('\n'), 1); // no "busy" line: nothing tried to bind the port
    }

    void busy_port_still_opens() {
        RawListener program;
        QVERIFY(program.listen(control_port_));
        QTcpServer holder;
        // Port 0 lets the system choose, and the holder keeps the port taken for the whole case.
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        Shim shim({QStringLiteral("--remote-debugging-port=%1").arg(holder.serverPort()),
                   QStringLiteral("http://127.0.0.1:5000/")});
        QTRY_VERIFY_WITH_TIMEOUT(shim.listening_port() != 0, RUN_MS);
        // The message about the port comes first and the listening line after it, so the caller
        // still finds the line it waits for.
        QVERIFY2(
            shim.err.startsWith(QStringLiteral("harrowdeck-chrome: port %1 busy (Address already in use)\n")
                                    .arg(holder.serverPort())
                                    .toUtf8()),
            shim.err.constData());
        // The line names the port that was asked for even though the shim could not bind it, and
        // the page is opened all the same.
        QCOMPARE(shim.listening_port(), int(holder.serverPort()));
        QTRY_COMPARE(program.received, QByteArray("open http://127.0.0.1:5000/\n"));
    }

    void another_users_listener_gets_nothing() {
        if (::geteuid() != 0) QSKIP("a listener of another user needs root");
        QProcess stranger;
        // A small server run by nobody on the very port written into the shim. It prints "ready"
        // once it listens and then whatever it is sent, so anything the shim lets out would show
        // in its output.
        stranger.start(
            QStringLiteral("runuser"),
            as_nobody(
                {QStringLiteral("python3"), QStringLiteral("-c"),
                 QStringLiteral("import socket,sys\n"
                                "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                                "s.bind(('127.0.0.1', %1)); s.listen(8)\n"
                                "print('ready', flush=True)\n"
                                "while True:\n"
                                "    c,_=s.accept(); d=c.recv(4096)\n"
                                "    print('got', repr(d), flush=True); c.close()\n")
                     .arg(control_port_)}));
        QByteArray said;
        // Without this wait the shim could call before the port is taken and end with "Connection
        // refused", which is a different case.
        QTRY_VERIFY_WITH_TIMEOUT((said += stranger.readAllStandardOutput()) == "ready\n", RUN_MS);
        Shim shim({QStringLiteral("http://127.0.0.1:5000/")});
        QVERIFY(shim.process->waitForFinished(RUN_MS));
        QCOMPARE(shim.process->exitCode(), 1);
        // The same first words as when nobody listens, but the reason in brackets tells the two
        // apart.
        QCOMPARE(shim.err, QStringLiteral("harrowdeck-chrome: could not reach Harrowdeck on port %1 "
                                          "(the port belongs to another user's program)\n")
                               .arg(control_port_)
                               .toUtf8());
        // Whatever the stranger read, the address was not in it.
        stranger.waitForReadyRead(2000);
        QVERIFY(!(said + stranger.readAllStandardOutput()).contains("5000"));
        // The script accepts callers in an endless loop, so it has to be killed.
        stranger.kill();
        stranger.waitForFinished(5000);
    }

    void relay_refuses_another_user() {
        if (::geteuid() != 0) QSKIP("a caller of another user needs root");
        RawListener program;
        QVERIFY(program.listen(control_port_));
        const quint16 wanted = hd::test::free_port();
        Shim shim({QStringLiteral("--remote-debugging-port=%1").arg(wanted),
                   QStringLiteral("http://127.0.0.1:5000/")});
        QTRY_VERIFY_WITH_TIMEOUT(shim.listening_port() != 0, RUN_MS);
        // Taken after the listening line, because the shim may itself have asked for this path to
        // learn the browser's id. From here on the count must not rise through the stranger.
        const int hits = devtools_.hits(QStringLiteral("/json/version"));
        QProcess stranger;
        // Connects to the relay as nobody and prints what it gets: b'' when the connection is
        // closed without an answer, "reset" when it is cut off.
        stranger.start(
            QStringLiteral("runuser"),
            as_nobody({QStringLiteral("python3"), QStringLiteral("-c"),
                       QStringLiteral("import socket\n"
                                      "c=socket.create_connection(('127.0.0.1', %1), timeout=10)\n"
                                      "c.sendall(b'GET /json/version HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n')\n"
                                      "try:\n"
                                      "    print(repr(c.recv(4096)), flush=True)\n"
                                      "except ConnectionResetError:\n"
                                      "    print('reset', flush=True)\n")
                           .arg(wanted)}));
        QVERIFY(stranger.waitForFinished(RUN_MS));
        const QByteArray said = stranger.readAllStandardOutput();
        // Either ending is a refusal. Closing a socket that still holds unread bytes makes the
        // system send a reset, so which one the stranger sees depends on timing.
        QVERIFY2(said == "b''\n" || said == "reset\n", (said + stranger.readAllStandardError()).constData());
        // The stranger's request did not reach the DevTools server, so it was turned away before
        // anything was passed on.
        QCOMPARE(devtools_.hits(QStringLiteral("/json/version")), hits);
        // This user's own tool is still served.
        QVERIFY(http_get(wanted, "/json/version").contains("stand-in"));
    }

    void an_orphaned_shim_ends() {
        RawListener program;
        QVERIFY(program.listen(control_port_));
        // The shell that starts it goes away while it runs, as a build tool that dies without
        // ending it.
        QProcess parent;
        // With sh -c the first argument after the script is $0, here the shim's path, and "$@" is
        // the address. The shell starts the shim in the background, prints its process id and then
        // waits in read. The shim's output goes to /dev/null, so the id is all that comes through
        // the pipe.
        parent.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("\"$0\" \"$@\" >/dev/null 2>&1 & echo $!; read line"), wd::shim_path(),
                      QStringLiteral("http://127.0.0.1:5000/")});
        QVERIFY(parent.waitForReadyRead(RUN_MS));
        const qint64 pid = parent.readAllStandardOutput().trimmed().toLongLong();
        QVERIFY(pid > 0);
        // Receiving the address shows that the shim is up and has done its hand-over, so what
        // follows tests a running shim and not one still starting.
        QTRY_COMPARE_WITH_TIMEOUT(program.received, QByteArray("open http://127.0.0.1:5000/\n"), RUN_MS);
        // It must be alive before the shell goes, or its end would prove nothing.
        QVERIFY(!gone_or_zombie(pid));
        // Any line ends the shell's read, and with it the shell, while the shim is still running.
        parent.write("go\n");
        parent.closeWriteChannel();
        QVERIFY(parent.waitForFinished(RUN_MS));
        // The shim now has a new parent, which may be slow to collect it or not do so at all; this
        // is why a zombie counts as ended.
        QTRY_VERIFY_WITH_TIMEOUT(gone_or_zombie(pid), RUN_MS);
    }
};

HD_TEST_MAIN(ChromeShimTest)
#include "tst_chrome_shim.moc"
