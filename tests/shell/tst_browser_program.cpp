// The real program's browser across a restart: a page opened through the control port sets a
// cookie (one the site marks as temporary), the program quits, and the next start's page still
// has it, from the one persistent profile.
#include "base/config.h"
#include "device/browser_address.h"
#include "tests/support/http_server.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_main.h"
#include "tests/support/web_sandbox.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <csignal>

using namespace hd;
using hd::test::HttpServer;
using hd::test::ProgramRun;

namespace {

constexpr int WAIT_MS = 90000; // a start of the program and its web engine on a loaded machine

bool open_in(ProgramRun& run, quint16 port, const QString& address) {
    return test::open_in_program(run, port, address, WAIT_MS);
}

// What the site saw, and what the program said: which step a failure stopped at (the request
// never reaching the page, or the cookie not kept).
// The pages of the cookie test, for its story.
constexpr std::initializer_list<const char*> COOKIE_PAGES = {"/sign-in", "/signed", "/kept",
                                                             "/look",    "/has",    "/none"};

QByteArray story(HttpServer& site, ProgramRun& run,
                 std::initializer_list<const char*> pages = {"/c", "/set", "/stored", "/seen"}) {
    QByteArray text;
    for (const char* page : pages)
        text += QByteArray(page) + " " + QByteArray::number(site.hits(page)) + "  ";
    return text + "\n" + run.peek_stderr();
}

// Whether the usual profile's cookie file on disk holds a cookie of that name (the store keeps
// names in the clear). The store writes a change out within half a minute or as it closes.
bool cookie_on_disk(const QByteArray& name) {
    QFile file(config_dir() + QStringLiteral("/browser/Cookies"));
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(name);
}

quint16 free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A plain GET on loopback: the body, or "" when nothing answered.
QByteArray http_get(quint16 port, const QByteArray& path) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return {};
    // The DevTools server builds its socket addresses from the host named here.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    answer += socket.readAll();
    const qsizetype body = answer.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : answer.mid(body + 4);
}

// One DevTools command on a target's socket and its reply ("" when none came).
QByteArray devtools_call(const QString& socket_url, const QByteArray& command) {
    QWebSocket socket;
    QByteArray reply;
    QObject::connect(&socket, &QWebSocket::connected, &socket, [&] { socket.sendTextMessage(command); });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                     [&](const QString& text) { reply = text.toUtf8(); });
    socket.open(QUrl(socket_url));
    QElapsedTimer clock;
    clock.start();
    while (reply.isEmpty() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return reply;
}

} // namespace

class BrowserProgramTest : public QObject {
    Q_OBJECT
  private slots:
    void a_cookie_survives_a_restart() {
        test::Sandbox box;
        const QString project = box.make_folder("proj");
        HttpServer site;
        QVERIFY(site.ok());
        site.set_page("/c", "<html><head><title>Cookie</title></head><body><script>"
                            "if (document.cookie.indexOf('kept=yes') >= 0) location.replace('/seen');"
                            "else { document.cookie = 'kept=yes; path=/'; location.replace('/set'); }"
                            "</script></body></html>");
        // Read back from the page that follows, so the cookie is in the store before the quit.
        site.set_page("/set", "<html><head><title>Set</title></head><body><script>"
                              "if (document.cookie.indexOf('kept=yes') >= 0) location.replace('/stored');"
                              "</script></body></html>");
        site.set_titled("/stored", "Stored");
        site.set_titled("/seen", "Seen");
        QVERIFY(save_setting(browser::SEARCH_SERVICE_SETTING, to_json(site.url(""))));
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        QVERIFY(save_setting(CONTROL_PORT, Json(int(port))));

        {
            ProgramRun run({project});
            QVERIFY2(open_in(run, port, site.url("/c")), story(site, run).constData());
            QVERIFY2(run.wait_until([&] { return site.hits("/stored") > 0; }, WAIT_MS),
                     story(site, run).constData());
            QCOMPARE(site.hits("/seen"), 0);
            run.signal(SIGTERM);
            const test::ProgramResult result = run.wait_for_exit(WAIT_MS);
            QVERIFY(result.finished);
            QCOMPARE(result.exit_code, 0);
        }
        {
            ProgramRun run({project});
            const int asked_before = site.hits("/c");
            QVERIFY2(open_in(run, port, site.url("/c")), story(site, run).constData());
            QVERIFY2(run.wait_until([&] { return site.hits("/c") > asked_before; }, WAIT_MS),
                     ("the request was taken but the page never asked: " + story(site, run)).constData());
            QVERIFY2(run.wait_until([&] { return site.hits("/seen") > 0; }, WAIT_MS),
                     ("the cookie was not kept: " + story(site, run)).constData());
            run.signal(SIGTERM);
            QVERIFY(run.wait_for_exit(WAIT_MS).finished);
        }
    }

    void devtools_reach_no_cookie_of_the_panels() {
        test::Sandbox box;
        const QString project = box.make_folder("proj");
        HttpServer site;
        QVERIFY(site.ok());
        // A sign-in of the usual browsing: a cookie kept for a day.
        site.set_page("/sign-in", "<html><body><script>"
                                  "document.cookie = 'panel=secret; max-age=86400; path=/';"
                                  "location.replace('/signed');</script></body></html>");
        site.set_page("/signed",
                      "<html><body><script>"
                      "if (document.cookie.indexOf('panel=secret') >= 0) location.replace('/kept');"
                      "</script></body></html>");
        site.set_titled("/kept", "Kept");
        // Says whether the page's profile has it.
        site.set_page("/look",
                      "<html><body><script>"
                      "location.replace(document.cookie.indexOf('panel=secret') >= 0 ? '/has' : '/none');"
                      "</script></body></html>");
        site.set_titled("/has", "Has");
        site.set_titled("/none", "None");
        const quint16 port = free_port();
        QVERIFY(save_setting(CONTROL_PORT, Json(int(port))));
        {
            ProgramRun run({project});
            QVERIFY2(open_in(run, port, site.url("/sign-in")), story(site, run, COOKIE_PAGES).constData());
            QVERIFY2(run.wait_until([&] { return site.hits("/kept") > 0; }, WAIT_MS),
                     story(site, run, COOKIE_PAGES).constData());
            // What follows is about the other profile leaving this one alone, not about the quit
            // (the restart test covers that): the sign-in is on disk first.
            QVERIFY2(run.wait_until([] { return cookie_on_disk("panel"); }, WAIT_MS),
                     story(site, run, COOKIE_PAGES).constData());
            run.signal(SIGTERM);
            const test::ProgramResult result = run.wait_for_exit(WAIT_MS);
            QVERIFY(result.finished);
            QCOMPARE(result.exit_code, 0);
        }
        // Web-device mode: the DevTools port is open, to any program of any user of the machine.
        const quint16 debug = free_port();
        QVERIFY(save_setting(WEB_DEVICE, Json(true)));
        QVERIFY(save_setting(DEBUG_PORT, Json(int(debug))));
        {
            ProgramRun run({project});
            QVERIFY2(open_in(run, port, site.url("/look")), story(site, run, COOKIE_PAGES).constData());
            QVERIFY2(run.wait_until([&] { return site.hits("/none") + site.hits("/has") > 0; }, WAIT_MS),
                     story(site, run, COOKIE_PAGES).constData());
            QCOMPARE(site.hits("/has"), 0);
            // Through the debugger: every cookie of the page's profile, and none is the panels'.
            QString page_socket;
            QVERIFY(run.wait_until(
                [&] {
                    for (const QJsonValue& target :
                         QJsonDocument::fromJson(http_get(debug, "/json/list")).array())
                        if (target[QStringLiteral("url")].toString().startsWith(site.url("/none")))
                            page_socket = target[QStringLiteral("webSocketDebuggerUrl")].toString();
                    return !page_socket.isEmpty();
                },
                WAIT_MS));
            const QByteArray cookies =
                devtools_call(page_socket, R"({"id": 1, "method": "Network.getAllCookies"})");
            QVERIFY2(cookies.contains("\"cookies\""), cookies.constData());
            QVERIFY2(!cookies.contains("secret"), cookies.constData());
            run.signal(SIGTERM);
            const test::ProgramResult result = run.wait_for_exit(WAIT_MS);
            QVERIFY(result.finished);
            QCOMPARE(result.exit_code, 0);
        }
        QVERIFY2(cookie_on_disk("panel"),
                 "the run in the other profile took the usual profile's sign-in away");
        // Back to the usual profile: the sign-in is still there.
        QVERIFY(save_setting(WEB_DEVICE, Json(false)));
        {
            ProgramRun run({project});
            QVERIFY2(open_in(run, port, site.url("/look")), story(site, run, COOKIE_PAGES).constData());
            QVERIFY2(run.wait_until([&] { return site.hits("/has") > 0; }, WAIT_MS),
                     story(site, run, COOKIE_PAGES).constData());
            run.signal(SIGTERM);
            QVERIFY(run.wait_for_exit(WAIT_MS).finished);
        }
    }
};

HD_TEST_MAIN(BrowserProgramTest)
#include "tst_browser_program.moc"
