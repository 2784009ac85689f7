// The real program's browser across a restart: a page opened through the control port sets a
// cookie (one the site marks as temporary), the program quits, and the next start's page still
// has it, from the one persistent profile.
#include "base/config.h"
#include "device/browser_address.h"
#include "tests/support/http_server.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_main.h"
#include "tests/support/web_sandbox.h"

#include <QTcpServer>
#include <QTcpSocket>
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
QByteArray story(HttpServer& site, ProgramRun& run) {
    QByteArray text;
    for (const char* page : {"/c", "/set", "/stored", "/seen"})
        text += QByteArray(page) + " " + QByteArray::number(site.hits(page)) + "  ";
    return text + "\n" + run.peek_stderr();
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
};

HD_TEST_MAIN(BrowserProgramTest)
#include "tst_browser_program.moc"
