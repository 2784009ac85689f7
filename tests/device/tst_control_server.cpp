// The loopback control port: what a request line asks for, requests in pieces, the silence of
// the answer, the limits on time and size, callers of another user, and callers that hang up
// before they could be looked up.
#include "device/control_server.h"
#include "device/socket_owner.h"
#include "tests/device/control_port_fixture.h"
#include "tests/support/control_request.h"
#include "tests/support/test_main.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using hd::ControlServer;

namespace {

// A caller that connects, writes `pieces` one after another (each on the wire before the
// next), and then waits for the server to hang up. What the server wrote back, if anything.
struct Caller {
    QTcpSocket socket;
    bool connect_to(quint16 port) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    void send(const QByteArray& piece) {
        socket.write(piece);
        socket.flush();
        socket.waitForBytesWritten(5000);
    }
};

QProcess* run_nc(const QStringList& prefix, quint16 port, const QByteArray& input, QObject* parent) {
    auto* nc = new QProcess(parent);
    QStringList args = prefix;
    args << QStringLiteral("nc") << QStringLiteral("127.0.0.1") << QString::number(port);
    nc->start(args.takeFirst(), args);
    nc->waitForStarted();
    nc->write(input);
    nc->closeWriteChannel();
    return nc;
}

// Eight callers one after another, each writing its line: with `hasty`, closing at once (the
// way a shell's `echo … > /dev/tcp/…` does), else ending its writing and waiting for the hang-up
// (the way nc and the shim do). Run to their end while this thread does nothing else, as a busy
// window's would. What each saw: "closed" (heard), "reset" (turned away: the reset may come back
// before the line is written, as a broken pipe), "sent" (hasty).
QStringList run_callers(quint16 port, bool hasty, const QStringList& prefix = {}) {
    QProcess callers;
    QStringList args = prefix;
    args << QStringLiteral("python3") << QStringLiteral("-c")
         << QStringLiteral("import errno, socket\n"
                           "for i in range(1, 9):\n"
                           "    s = socket.create_connection(('127.0.0.1', %1))\n"
                           "    try:\n"
                           "        s.sendall(b'open http://a.test/%d\\n' % i)\n"
                           "        if %2:\n"
                           "            print('sent', flush=True)\n"
                           "            continue\n"
                           "        s.shutdown(socket.SHUT_WR)\n"
                           "        print('closed' if s.recv(1) == b'' else 'answered', flush=True)\n"
                           // A reset that lands between the send and the shutdown
                           // shows as "not connected".
                           "    except OSError as e:\n"
                           "        if e.errno not in (errno.ECONNRESET, errno.EPIPE, errno.ENOTCONN):\n"
                           "            raise\n"
                           "        print('reset', flush=True)\n"
                           "    finally:\n"
                           "        s.close()\n")
                .arg(port)
                .arg(hasty ? QStringLiteral("True") : QStringLiteral("False"));
    callers.start(args.takeFirst(), args);
    if (!callers.waitForFinished(60000)) return {QStringLiteral("no end")};
    return QString::fromUtf8(callers.readAllStandardOutput() + callers.readAllStandardError())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList eight(const char* word) {
    return QStringList(8, QString::fromLatin1(word));
}

// Every address that reached either signal, in order of arrival.
QStringList addresses(const QSignalSpy& spy) {
    QStringList out;
    for (const QList<QVariant>& call : spy)
        out << call[0].toString();
    return out;
}

// The caller's user looked up only once it has hung up, as happens when a caller writes its line
// and closes before the listener's thread gets to it: the real look-up, at its unluckiest moment.
std::optional<unsigned> owner_once_hung_up(int fd) {
    pollfd end{fd, POLLRDHUP, 0};
    ::poll(&end, 1, 10000);
    return hd::peer_owner(fd);
}

QStringList as_nobody() {
    return {QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")};
}

} // namespace

class ControlServerTest : public QObject {
    Q_OBJECT
  private slots:
    void request_lines_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("opens");
        QTest::newRow("plain") << QByteArray("open http://127.0.0.1:8000/\n") << "http://127.0.0.1:8000/";
        QTest::newRow("white space trimmed")
            << QByteArray("  open   https://example.test/a?b=c  \r\n") << "https://example.test/a?b=c";
        QTest::newRow("no line feed") << QByteArray("open http://localhost:3000") << "http://localhost:3000";
        QTest::newRow("first line only")
            << QByteArray("open http://a.test/\nopen http://b.test/\n") << "http://a.test/";
        QTest::newRow("utf-8 address")
            << QByteArray("open http://a.test/caf\xc3\xa9\n") << "http://a.test/café";
        QTest::newRow("nothing after open") << QByteArray("open \n") << "";
        QTest::newRow("open alone") << QByteArray("open\n") << "";
        QTest::newRow("other word") << QByteArray("show http://a.test/\n") << "";
        QTest::newRow("upper case") << QByteArray("OPEN http://a.test/\n") << "";
        QTest::newRow("local file") << QByteArray("open file:///etc/passwd\n") << "";
        QTest::newRow("data address") << QByteArray("open data:text/html,<script>1</script>\n") << "";
        QTest::newRow("script address") << QByteArray("open javascript:alert(1)\n") << "";
        QTest::newRow("browser page") << QByteArray("open chrome://settings\n") << "";
        QTest::newRow("typed text") << QByteArray("open localhost:3000\n") << "";
        QTest::newRow("search words") << QByteArray("open some words\n") << "";
        QTest::newRow("no host") << QByteArray("open http://\n") << "";
        QTest::newRow("empty") << QByteArray("") << "";
    }
    void request_lines() {
        QFETCH(QByteArray, request);
        QFETCH(QString, opens);
        QCOMPARE(ControlServer::requested_address(request), opens);

        // And the same through a live server.
        ControlServer server;
        const quint16 port = hd::test::start_on_free_port(server);
        QVERIFY(port);
        QSignalSpy opened(&server, &ControlServer::openRequested);
        Caller caller;
        QVERIFY(caller.connect_to(port));
        caller.send(request);
        // The caller's end of writing, as `nc` gives it: a line without a line feed is whole then.
        ::shutdown(int(caller.socket.socketDescriptor()), SHUT_WR);
        QTRY_COMPARE_WITH_TIMEOUT(caller.socket.state(), QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(caller.socket.readAll(), QByteArray());
        // The request was handed on before the hang-up: what it asked for is waiting to be sent.
        QCoreApplication::sendPostedEvents();
        if (opens.isEmpty())
            QCOMPARE(opened.size(), 0);
        else
            QTRY_COMPARE(opened, QList<QList<QVariant>>({{opens}}));
    }

    void request_in_pieces_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::newRow("split in the word") << QList<QByteArray>{"op", "en http://a.test/x\n"};
        QTest::newRow("split in the address") << QList<QByteArray>{"open http://a.te", "st/x", "\n"};
        QTest::newRow("byte by byte") << [] {
            QList<QByteArray> bytes;
            for (char c : QByteArray("open http://a.test/x\n"))
                bytes << QByteArray(1, c);
            return bytes;
        }();
    }
    void request_in_pieces() {
        QFETCH(QList<QByteArray>, pieces);
        ControlServer server;
        const quint16 port = hd::test::start_on_free_port(server);
        QVERIFY(port);
        QSignalSpy opened(&server, &ControlServer::openRequested);
        Caller caller;
        QVERIFY(caller.connect_to(port));
        for (const QByteArray& piece : pieces) {
            caller.send(piece);
            // Each piece arrives on its own before the next is written.
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE_WITH_TIMEOUT(caller.socket.state(), QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(caller.socket.readAll(), QByteArray()); // never an answer
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened[0][0].toString(), QStringLiteral("http://a.test/x"));
    }

    void later_data_is_ignored_and_nothing_answered() {
        ControlServer server;
        const quint16 port = hd::test::start_on_free_port(server);
        QVERIFY(port);
        QSignalSpy opened(&server, &ControlServer::openRequested);
        Caller caller;
        QVERIFY(caller.connect_to(port));
        caller.send("open http://a.test/1\n");
        QTRY_COMPARE_WITH_TIMEOUT(caller.socket.state(), QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(caller.socket.readAll(), QByteArray());
        QTRY_COMPARE(opened.size(), 1);
        // A second request needs a connection of its own.
        Caller second;
        QVERIFY(second.connect_to(port));
        second.send("open http://a.test/2\n");
        QTRY_COMPARE(opened.size(), 2);
        QCOMPARE(opened[1][0].toString(), QStringLiteral("http://a.test/2"));
    }

    void silent_and_oversized_callers_are_dropped() {
        ControlServer server;
        const quint16 port = hd::test::start_on_free_port(server);
        QVERIFY(port);
        QSignalSpy opened(&server, &ControlServer::openRequested);
        // Silent: hung up once the time for a request is over.
        Caller silent;
        QVERIFY(silent.connect_to(port));
        QTRY_COMPARE_WITH_TIMEOUT(silent.socket.state(), QAbstractSocket::UnconnectedState,
                                  ControlServer::REQUEST_MS * 5);
        // A line too long to be a request, cut at the limit: not opened as a shorter address.
        Caller big;
        QVERIFY(big.connect_to(port));
        big.send("open http://a.test/" + QByteArray(ControlServer::MAX_REQUEST, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(big.socket.state(), QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(opened.size(), 0);
    }

    void netcat_opens_a_page() {
        ControlServer server;
        const quint16 port = hd::test::start_on_free_port(server);
        QVERIFY(port);
        QSignalSpy opened(&server, &ControlServer::openRequested);
        QProcess* nc = run_nc({}, port, "open http://127.0.0.1:8000/\n", this);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 10000);
        QCOMPARE(opened[0][0].toString(), QStringLiteral("http://127.0.0.1:8000/"));
        // The hang-up ends the caller: it does not sit waiting for an answer.
        QTRY_COMPARE_WITH_TIMEOUT(nc->state(), QProcess::NotRunning, 10000);
        QCOMPARE(nc->readAllStandardOutput(), QByteArray());
    }

    void callers_of_another_user_are_refused() {
        if (::geteuid() != 0) QSKIP("running a caller as another user needs root");
        ControlServer server;
        const quint16 port = hd::test::start_on_free_port(server);
        QVERIFY(port);
        QSignalSpy opened(&server, &ControlServer::openRequested);
        QSignalSpy asked(&server, &ControlServer::openAsked);
        QProcess* stranger = run_nc(
            {QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")},
            port, "open http://127.0.0.1:8000/stranger\n", this);
        QTRY_COMPARE_WITH_TIMEOUT(stranger->state(), QProcess::NotRunning, 10000);
        // Turned away with a reset, also while the window's thread is stuck; and a caller that
        // hangs up at once is never taken for root's (the program runs as root here) once its
        // socket has gone: at most it is asked about.
        QCOMPARE(run_callers(port, false, as_nobody()), eight("reset"));
        QCoreApplication::processEvents();
        QCOMPARE(asked.size(), 0);
        run_callers(port, true, as_nobody());
        // The same line from this user afterwards opens: the refusal was about the caller.
        QProcess* own = run_nc({}, port, "open http://127.0.0.1:8000/own\n", this);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(own->state(), QProcess::NotRunning, 10000);
        QCOMPARE(opened[0][0].toString(), QStringLiteral("http://127.0.0.1:8000/own"));
    }

    void callers_are_heard_while_the_window_is_busy() {
        ControlServer server;
        const quint16 port = hd::test::start_on_free_port(server);
        QVERIFY(port);
        QSignalSpy opened(&server, &ControlServer::openRequested);
        // Each is hung up on in order while this thread is stuck, and none is lost.
        QCOMPARE(run_callers(port, false), eight("closed"));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 8, 60000);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(opened[i][0].toString(), QStringLiteral("http://a.test/%1").arg(i + 1));
        // The caller's side of the same, from the test support's caller.
        QCOMPARE(hd::test::send_control_request(port, "open http://a.test/9\n"),
                 hd::test::ControlReply::Taken);
        QTRY_COMPARE(opened.size(), 9);
    }

    // A caller that writes its line and hangs up at once has no owner left to look up: its
    // request is neither dropped nor opened, but handed on to be asked about.
    void a_caller_gone_before_it_was_looked_up_is_asked_about_data() {
        QTest::addColumn<QStringList>("caller");
        QTest::newRow("bash's /dev/tcp")
            << QStringList{"bash", "-c", "echo 'open http://a.test/hasty' > /dev/tcp/127.0.0.1/$0"};
        QTest::newRow("send and close")
            << QStringList{"python3", "-c",
                           "import socket, sys\n"
                           "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                           "s.send(b'open http://a.test/hasty\\n')\n"
                           "s.close()\n"};
    }
    void a_caller_gone_before_it_was_looked_up_is_asked_about() {
        QFETCH(QStringList, caller);
        ControlServer server(nullptr, &owner_once_hung_up);
        const quint16 port = hd::test::start_on_free_port(server);
        QVERIFY(port);
        QSignalSpy opened(&server, &ControlServer::openRequested);
        QSignalSpy asked(&server, &ControlServer::openAsked);
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(caller.takeFirst(), caller << QString::number(port));
        QVERIFY(run.waitForFinished(20000));
        QVERIFY2(run.exitCode() == 0, run.readAll().constData());
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 20000);
        QCOMPARE(asked[0][0].toString(), QStringLiteral("http://a.test/hasty"));
        QCOMPARE(opened.size(), 0);
    }

    // Callers that hang up at once, one after another while this thread does nothing else: each
    // request is opened (looked up in time) or asked about (too late), and none is lost.
    void hasty_callers_are_opened_or_asked_about() {
        ControlServer server;
        const quint16 port = hd::test::start_on_free_port(server);
        QVERIFY(port);
        QSignalSpy opened(&server, &ControlServer::openRequested);
        QSignalSpy asked(&server, &ControlServer::openAsked);
        QCOMPARE(run_callers(port, true), eight("sent"));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size() + asked.size(), 8, 60000);
        QStringList all = addresses(opened) + addresses(asked);
        all.sort();
        QStringList want;
        for (int i = 1; i <= 8; ++i)
            want << QStringLiteral("http://a.test/%1").arg(i);
        QCOMPARE(all, want);
    }

    void owner_rows_data() {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<int>("owner"); // -1: none
        const QByteArray head =
            "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
            "timeout inode\n";
        QTest::newRow("a live caller")
            << head + "   0: 0100007F:C350 0100007F:2476 01 00000000:00000000 00:00000000 00000000  1000 "
                      "       0 48211 1 0000000000000000 20 4 30 10 -1\n"
            << 1000;
        QTest::newRow("a caller of root")
            << head + "   0: 0100007F:C350 0100007F:2476 01 00000000:00000000 "
                      "00:00000000 00000000     0        0 48211 1 0000000000000000\n"
            << 0;
        // Closed and waiting out its last packets: listed as root's, and no process's.
        QTest::newRow("a caller gone") << head + "   3: 0100007F:C350 0100007F:2476 06 00000000:00000000 "
                                                 "03:00001770 00000000     0        0 0 3 0000000000000000\n"
                                       << -1;
        QTest::newRow("another connection")
            << head + "   0: 0100007F:C351 0100007F:2476 01 00000000:00000000 "
                      "00:00000000 00000000  1000        0 48211 1 0\n"
            << -1;
        QTest::newRow("the server's own end")
            << head + "   0: 0100007F:2476 0100007F:C350 01 00000000:00000000 "
                      "00:00000000 00000000  1000        0 48212 1 0\n"
            << -1;
    }
    void owner_rows() {
        QFETCH(QByteArray, row);
        QFETCH(int, owner);
        const auto found =
            hd::tcp_socket_owner(row, QHostAddress::LocalHost, 0xC350, QHostAddress::LocalHost, 0x2476);
        QCOMPARE(found ? int(*found) : -1, owner);
    }

    void as_an_ordinary_user() {
        // Root owns every connection, so the check of whose connection it is shows only for
        // another user: the cases above run again as one.
        if (::geteuid() != 0) QSKIP("already an ordinary user");
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.setWorkingDirectory(QStringLiteral("/"));
        run.start(QStringLiteral("runuser"),
                  {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                   QCoreApplication::applicationFilePath(), QStringLiteral("request_lines"),
                   QStringLiteral("request_in_pieces"),
                   QStringLiteral("later_data_is_ignored_and_nothing_answered"),
                   QStringLiteral("netcat_opens_a_page"),
                   QStringLiteral("callers_are_heard_while_the_window_is_busy"),
                   QStringLiteral("a_caller_gone_before_it_was_looked_up_is_asked_about"),
                   QStringLiteral("hasty_callers_are_opened_or_asked_about")});
        QVERIFY(run.waitForFinished(120000));
        const QByteArray out = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, out.constData());
        QVERIFY2(out.contains(" 0 failed, 0 skipped"), out.constData());
    }

    void listening() {
        ControlServer server;
        const quint16 port = hd::test::start_on_free_port(server);
        QVERIFY(port);
        QVERIFY(server.start()); // already listening
        QCOMPARE(server.port(), port);
        // Loopback only: the machine's other addresses do not reach it.
        for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback()) continue;
            QTcpSocket outside;
            outside.connectToHost(address, port);
            QVERIFY2(!outside.waitForConnected(3000), qPrintable(address.toString()));
        }
        // A second server on the same port cannot take it.
        ControlServer other;
        QVERIFY(!other.start());
        QVERIFY(!other.is_listening());
        server.stop();
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!late.waitForConnected(5000));
        QVERIFY(other.start()); // the port is free again
    }
};

HD_TEST_MAIN(ControlServerTest)
#include "tst_control_server.moc"
