// Dev-server addresses picked out of terminal output, probed against real local HTTP servers,
// and the offer that follows.
#include "base/config.h"
#include "terminal/dev_server.h"
#include "terminal/dev_server_offer_state.h"
#include "terminal/dev_server_watcher.h"
#include "tests/support/http_server.h"
#include "tests/support/test_main.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>
#include <thread>

using namespace hd;
using hd::test::HttpServer;

namespace {

// A loopback port that nothing listens on (free a moment ago).
int free_port() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QString with_port(QString text, int port) {
    return text.replace(QStringLiteral("PORT"), QString::number(port));
}

} // namespace

class TestDevServer : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();

    void printed_address_is_probed_and_offered_data();
    void printed_address_is_probed_and_offered();
    void real_http_server_output();
    void ipv6_loopback_is_dialled_on_ipv6();
    void address_split_between_chunks_data();
    void address_split_between_chunks();
    void one_probe_per_cool_down();
    void cool_down_ends();
    void nothing_listening_gives_no_offer();
    void server_that_starts_late_is_found_on_retry();
    void never_probed_data();
    void never_probed();
    void setting_off_silences_every_terminal();
    void output_tap_reports_from_another_thread();
    void output_tap_outlives_its_watcher();

    void dial_targets_data();
    void dial_targets();
    void same_server_table_data();
    void same_server_table();
    void offer_shown_unless_a_browser_shows_it();
    void offer_state_answers();

  private:
    std::unique_ptr<HttpServer> server_;
};

void TestDevServer::initTestCase() {
    server_ = std::make_unique<HttpServer>();
    QVERIFY2(server_->ok(), "the test server did not start");
}

void TestDevServer::init() {
    QVERIFY(set_dev_server_offers_enabled(true));
}

void TestDevServer::printed_address_is_probed_and_offered_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("label");
    QTest::newRow("trailing slash") << "  VITE v5  ready\r\n  ➜  Local:   http://localhost:PORT/\r\n"
                                    << "http://localhost:PORT/"
                                    << "Dev server on localhost:PORT";
    QTest::newRow("full stop after it") << "Server running at http://127.0.0.1:PORT.\n"
                                        << "http://127.0.0.1:PORT"
                                        << "Dev server on 127.0.0.1:PORT";
    QTest::newRow("listen-all host") << "Listening on http://0.0.0.0:PORT (press CTRL+C to quit)\n"
                                     << "http://0.0.0.0:PORT"
                                     << "Dev server on 0.0.0.0:PORT";
    QTest::newRow("colour escapes around and inside")
        << "\x1b[32m➜\x1b[39m  \x1b[1mLocal\x1b[22m: \x1b[36mhttp://localhost:\x1b[1mPORT\x1b[22m/\x1b[39m\n"
        << "http://localhost:PORT/"
        << "Dev server on localhost:PORT";
    QTest::newRow("hyperlink escape")
        << "\x1b]8;;http://localhost:PORT/\x1b\\http://localhost:PORT/app\x1b]8;;\x07\n"
        << "http://localhost:PORT/app"
        << "Dev server on localhost:PORT";
    QTest::newRow("brackets and quotes stripped") << "ready: [\"http://localhost:PORT/docs\"]).\n"
                                                  << "http://localhost:PORT/docs"
                                                  << "Dev server on localhost:PORT";
    QTest::newRow("upper case") << "HTTP://LOCALHOST:PORT/Admin\n"
                                << "HTTP://LOCALHOST:PORT/Admin"
                                << "Dev server on localhost:PORT";
    QTest::newRow("secure scheme") << "https://localhost:PORT/?q=1\n"
                                   << "https://localhost:PORT/?q=1"
                                   << "Dev server on localhost:PORT";
}

void TestDevServer::printed_address_is_probed_and_offered() {
    QFETCH(QString, output);
    QFETCH(QString, url);
    QFETCH(QString, label);
    const int port = server_->port();
    DevServerWatcher watcher;
    DevServerOfferState offer;
    QSignalSpy found(&watcher, &DevServerWatcher::found);
    QSignalSpy accepted(&offer, &DevServerOfferState::accepted);
    connect(&watcher, &DevServerWatcher::found, &offer, &DevServerOfferState::offer);

    watcher.feed(with_port(output, port));
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 20000);
    QCOMPARE(found.at(0).at(0).toString(), with_port(url, port));
    QVERIFY(offer.is_visible());
    QCOMPARE(offer.label(), with_port(label, port));
    QCOMPARE(offer.tooltip(), with_port(url, port));
    offer.accept();
    QVERIFY(!offer.is_visible());
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(accepted.at(0).at(0).toString(), with_port(url, port)); // the full printed address
}

void TestDevServer::real_http_server_output() {
    // python3's own server prints its address in parentheses; feed its real output.
    QTemporaryDir dir;
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    server.setProcessEnvironment(env);
    server.setWorkingDirectory(dir.path());
    server.setProcessChannelMode(QProcess::MergedChannels);
    DevServerWatcher watcher;
    QSignalSpy found(&watcher, &DevServerWatcher::found);
    QString printed;
    connect(&server, &QProcess::readyRead, this, [&] {
        const QString chunk = QString::fromUtf8(server.readAll());
        printed += chunk;
        watcher.feed(chunk);
    });
    server.start(QStringLiteral("python3"),
                 {QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("0"),
                  QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 30000);
    const QString url = found.at(0).at(0).toString();
    QVERIFY2(printed.contains(QStringLiteral("(") + url + QStringLiteral(")")), qPrintable(printed));
    QVERIFY(url.startsWith(QStringLiteral("http://127.0.0.1:")));
    QVERIFY(url.endsWith(QLatin1Char('/')));
    server.kill();
    server.waitForFinished(5000);
}

void TestDevServer::ipv6_loopback_is_dialled_on_ipv6() {
    HttpServer v6(QStringLiteral("::1"));
    if (v6.port() <= 0) QSKIP("no IPv6 loopback here");
    // Nothing listens on the same port over IPv4, so only a dial on ::1 can answer.
    DevServerWatcher watcher;
    QSignalSpy found(&watcher, &DevServerWatcher::found);
    watcher.feed(with_port(QStringLiteral("Local: http://[::1]:PORT/\n"), v6.port()));
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 20000);
    QCOMPARE(found.at(0).at(0).toString(), with_port(QStringLiteral("http://[::1]:PORT/"), v6.port()));
    QCOMPARE(offer_label(found.at(0).at(0).toString()),
             with_port(QStringLiteral("Dev server on [::1]:PORT"), v6.port()));
}

void TestDevServer::address_split_between_chunks_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("inside the host") << "  Local:   http://loc"
                                     << "alhost:PORT/\n  Network: use --host\n";
    QTest::newRow("inside a colour escape") << "  Local:   \x1b[36mhttp://localhost:\x1b["
                                            << "1mPORT\x1b[22m/\x1b[39m\n";
    QString busy;
    for (int i = 0; i < 200; ++i)
        busy += QStringLiteral("\x1b[01;34mdir%1\x1b[0m  ").arg(i);
    QTest::newRow("after much coloured output, before the slashes") << busy + "\r\nready at \x1b[1mhttp:"
                                                                    << "//localhost:PORT/\x1b[0m\r\n";
}

void TestDevServer::address_split_between_chunks() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    DevServerWatcher watcher;
    QSignalSpy found(&watcher, &DevServerWatcher::found);
    watcher.feed(first);
    QVERIFY(watcher.probing().isEmpty());
    watcher.feed(with_port(second, server_->port()));
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 20000);
    QCOMPARE(found.at(0).at(0).toString(),
             with_port(QStringLiteral("http://localhost:PORT/"), server_->port()));
    // The address stays in the tail; later output does not find it again.
    watcher.feed(QStringLiteral("GET / 200\n"));
    QVERIFY(watcher.probing().isEmpty());
    QCOMPARE(found.count(), 1);
}

void TestDevServer::one_probe_per_cool_down() {
    HttpServer counted;
    QVERIFY(counted.port() > 0);
    DevServerWatcher watcher;
    QSignalSpy found(&watcher, &DevServerWatcher::found);
    const QString line = with_port(QStringLiteral("ready on http://localhost:PORT/\n"), counted.port());
    // Twice in one chunk while the probe is under way: still one probe.
    watcher.feed(line + line);
    QCOMPARE(watcher.probing().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(counted.accepts(), 1, 20000);
    // Printed again within the cool-down (another path, same origin): no probe at all.
    for (int i = 0; i < 5; ++i) {
        watcher.feed(
            QStringLiteral("restarting…\n") +
            with_port(QStringLiteral("ready on http://LOCALHOST:PORT/page%1\n"), counted.port()).arg(i));
        QVERIFY(watcher.probing().isEmpty());
    }
    // A different origin is probed on its own.
    watcher.feed(with_port(QStringLiteral("also http://127.0.0.1:PORT\n"), counted.port()));
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(counted.accepts(), 2, 20000);
    QCOMPARE(found.count(), 2);
}

void TestDevServer::cool_down_ends() {
    DevServerTimings timings;
    timings.cool_down_ms = 200;
    DevServerWatcher watcher(nullptr, timings);
    QSignalSpy found(&watcher, &DevServerWatcher::found);
    const QString line = with_port(QStringLiteral("http://localhost:PORT/\n"), server_->port());
    watcher.feed(line);
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 20000);
    QElapsedTimer since;
    since.start();
    QTRY_VERIFY_WITH_TIMEOUT(since.elapsed() > 400, 5000);
    watcher.feed(line);
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 2, 20000);
}

void TestDevServer::nothing_listening_gives_no_offer() {
    const int port = free_port();
    QVERIFY(port > 0);
    DevServerWatcher watcher;
    DevServerOfferState offer;
    connect(&watcher, &DevServerWatcher::found, &offer, &DevServerOfferState::offer);
    QSignalSpy found(&watcher, &DevServerWatcher::found);
    QSignalSpy finished(&watcher, &DevServerWatcher::probeFinished);
    QElapsedTimer clock;
    clock.start();
    // As the shell echoes a command being typed.
    watcher.feed(with_port(QStringLiteral("$ curl http://localhost:PORT/health"), port));
    QCOMPARE(watcher.probing().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(finished.at(0).at(1).toBool(), false);
    // Three attempts: two retry delays passed before giving up.
    QVERIFY2(clock.elapsed() >= 2 * dev_server::RETRY_DELAY_MS, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(found.count(), 0);
    QVERIFY(!offer.is_visible());
    QVERIFY(watcher.probing().isEmpty());
    // Nothing was recorded, so the next mention is probed afresh.
    watcher.feed(with_port(QStringLiteral("\nhttp://localhost:PORT/\n"), port));
    QCOMPARE(watcher.probing().size(), 1);
}

void TestDevServer::server_that_starts_late_is_found_on_retry() {
    const int port = free_port();
    DevServerWatcher watcher;
    QSignalSpy found(&watcher, &DevServerWatcher::found);
    QSignalSpy finished(&watcher, &DevServerWatcher::probeFinished);
    watcher.feed(with_port(QStringLiteral("will listen on http://localhost:PORT soon\n"), port));
    HttpServer late(QStringLiteral("127.0.0.1"), port);
    if (late.port() != port) QSKIP("the free port was taken meanwhile");
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 20000);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toBool(), true);
}

void TestDevServer::never_probed_data() {
    QTest::addColumn<QString>("output");
    QTest::newRow("other host") << "http://example.com:PORT/\n";
    QTest::newRow("private address") << "http://192.168.1.5:PORT/\n";
    QTest::newRow("host that only starts like localhost") << "http://localhost.example.com:PORT/\n";
    QTest::newRow("no port") << "http://localhost/\n";
    QTest::newRow("one-digit port") << "http://localhost:8/\n";
    QTest::newRow("other scheme") << "ftp://localhost:PORT/\n";
    QTest::newRow("user part names another host") << "http://127.0.0.1:PORT@example.com/\n";
    QTest::newRow("query straight after the port") << "http://localhost:PORT?x=1\n";
    QTest::newRow("port out of range") << "http://localhost:99999/\n";
    QTest::newRow("ipv6 other than loopback") << "http://[::2]:PORT/\n";
}

void TestDevServer::never_probed() {
    QFETCH(QString, output);
    DevServerWatcher watcher;
    QSignalSpy found(&watcher, &DevServerWatcher::found);
    // The port is that of a live server, so a wrong probe would answer.
    watcher.feed(with_port(output, server_->port()));
    // feed() starts its probes at once, and only a probe finds: none started, none can find.
    QVERIFY(watcher.probing().isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(found.count(), 0);
}

void TestDevServer::setting_off_silences_every_terminal() {
    DevServerWatcher first, second;
    QSignalSpy found_first(&first, &DevServerWatcher::found);
    QSignalSpy found_second(&second, &DevServerWatcher::found);
    const QString line = with_port(QStringLiteral("http://localhost:PORT/\n"), server_->port());

    QVERIFY(set_dev_server_offers_enabled(false));
    first.feed(line);
    second.feed(line);
    QVERIFY(first.probing().isEmpty());
    QVERIFY(second.probing().isEmpty());

    // Turned on by any writer of the setting: the next chunk of every terminal sees it.
    QVERIFY(save_setting(OFFER_DEV_SERVER, true));
    first.feed(line);
    second.feed(line);
    QTRY_COMPARE_WITH_TIMEOUT(found_first.count(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(found_second.count(), 1, 20000);

    QVERIFY(save_setting(OFFER_DEV_SERVER, false));
    QVERIFY(!dev_server_offers_enabled());
}

void TestDevServer::output_tap_reports_from_another_thread() {
    DevServerWatcher watcher;
    QSignalSpy found(&watcher, &DevServerWatcher::found);
    auto tap = watcher.output_tap();
    const QByteArray second = with_port(QStringLiteral("ost:PORT/\n"), server_->port()).toUtf8();
    // A reader thread's output, the address split between two reads.
    std::thread reader([&] {
        tap("\x1b[32mready\x1b[0m at http://localh");
        tap(std::string_view(second.constData(), std::size_t(second.size())));
    });
    reader.join();
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 20000);
    QCOMPARE(found[0][0].toString(), with_port(QStringLiteral("http://localhost:PORT/"), server_->port()));
}

void TestDevServer::output_tap_outlives_its_watcher() {
    std::function<void(std::string_view)> tap;
    {
        DevServerWatcher watcher;
        tap = watcher.output_tap();
        // Found, but the watcher goes before its event is handled.
        tap(with_port(QStringLiteral("http://127.0.0.1:PORT/\n"), server_->port()).toStdString());
    }
    tap(with_port(QStringLiteral("again http://127.0.0.1:PORT/\n"), server_->port()).toStdString());
    QCoreApplication::processEvents(); // nothing is delivered to the watcher that is gone
}

void TestDevServer::dial_targets_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("dialable");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("localhost") << "http://localhost:5173/" << true << "127.0.0.1" << 5173;
    QTest::newRow("listen-all") << "http://0.0.0.0:8000" << true << "127.0.0.1" << 8000;
    QTest::newRow("ipv4 loopback") << "https://127.0.0.1:65535/x" << true << "127.0.0.1" << 65535;
    QTest::newRow("ipv6 loopback") << "http://[::1]:3000/" << true << "::1" << 3000;
    QTest::newRow("empty port means 80") << "http://localhost:/" << true << "127.0.0.1" << 80;
    QTest::newRow("hash after digits") << "http://localhost:3000#top" << false << "" << 0;
    QTest::newRow("above 65535") << "http://localhost:65536" << false << "" << 0;
}

void TestDevServer::dial_targets() {
    QFETCH(QString, url);
    QFETCH(bool, dialable);
    QFETCH(QString, host);
    QFETCH(int, port);
    const std::optional<DialTarget> target = dial_target(url);
    QCOMPARE(bool(target), dialable);
    if (!target) return;
    QCOMPARE(target->host, host);
    QCOMPARE(int(target->port), port);
}

void TestDevServer::same_server_table_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("path and query ignored") << "http://localhost:3000/"
                                            << "http://localhost:3000/docs?x=1" << true;
    QTest::newRow("case and trailing characters") << "HTTP://LocalHost:3000/)."
                                                  << "http://localhost:3000" << true;
    QTest::newRow("other scheme") << "http://localhost:3000"
                                  << "https://localhost:3000" << false;
    QTest::newRow("other port") << "http://localhost:3000"
                                << "http://localhost:3001" << false;
    QTest::newRow("other host text") << "http://localhost:3000"
                                     << "http://127.0.0.1:3000" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
    QTest::newRow("one empty") << "http://localhost:3000"
                               << "" << false;
}

void TestDevServer::same_server_table() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(same_server(a, b), same);
    QCOMPARE(same_server(b, a), same);
}

void TestDevServer::offer_shown_unless_a_browser_shows_it() {
    const QString url = QStringLiteral("http://localhost:5173/");
    QVERIFY(should_offer(url, {}));
    QVERIFY(should_offer(url, {QStringLiteral("about:blank"), QStringLiteral("http://localhost:3000/")}));
    QVERIFY(!should_offer(url, {QStringLiteral("https://docs.example.com"),
                                QStringLiteral("http://localhost:5173/src/App.tsx")}));
}

void TestDevServer::offer_state_answers() {
    DevServerOfferState offer(nullptr, 300);
    QSignalSpy accepted(&offer, &DevServerOfferState::accepted);
    QVERIFY(!offer.is_visible());
    offer.accept(); // nothing on offer yet
    QCOMPARE(accepted.count(), 0);

    offer.offer(QStringLiteral("http://localhost:3000/"));
    offer.offer(QStringLiteral("http://0.0.0.0:8080/app")); // replaces the first
    QVERIFY(offer.is_visible());
    QCOMPARE(offer.url(), QStringLiteral("http://0.0.0.0:8080/app"));
    QCOMPARE(offer.label(), QStringLiteral("Dev server on 0.0.0.0:8080"));
    offer.dismiss();
    QVERIFY(!offer.is_visible());
    QCOMPARE(accepted.count(), 0);

    // The offer goes away by itself when its life ends.
    offer.offer(QStringLiteral("http://localhost:3000/"));
    QTRY_VERIFY_WITH_TIMEOUT(!offer.is_visible(), 10000);
    QCOMPARE(accepted.count(), 0);

    // "Stop offering" turns the setting off for every terminal.
    offer.offer(QStringLiteral("http://localhost:3000/"));
    offer.stop_offering();
    QVERIFY(!offer.is_visible());
    QVERIFY(!load_setting_bool(OFFER_DEV_SERVER, true));
    QVERIFY(!dev_server_offers_enabled());
}

HD_TEST_MAIN(TestDevServer)
#include "tst_dev_server.moc"
