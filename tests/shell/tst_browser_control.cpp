// The window's side of the browser control port: an address sent to the port opens in a browser
// panel of the shown project's active group (reusing one there), one from a caller whose user
// could not be told waits for the user's word, the window goes on without the
// port when another program holds it, and the Chrome shim is written afresh at start while the
// web-device switch is on.
#include "base/config.h"
#include "device/browser_address.h"
#include "device/browser_view.h"
#include "device/control_server.h"
#include "device/web_device.h"
#include "shell/main_window.h"
#include "shell/page_request_prompt.h"
#include "shell/panel_kinds/browser.h"
#include "shell/project_workspace.h"
#include "tests/shell/window_options.h"
#include "tests/support/http_server.h"
#include "tests/support/test_main.h"
#include "tests/support/web_sandbox.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>

using namespace hd;
using hd::test::HttpServer;

namespace {

constexpr int LOAD_MS = 60000;

quint16 free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Sends one request line the way agents do: through `nc`.
bool send_with_nc(quint16 port, const QByteArray& line) {
    QProcess nc;
    nc.start(QStringLiteral("nc"), {QStringLiteral("127.0.0.1"), QString::number(port)});
    if (!nc.waitForStarted()) return false;
    nc.write(line);
    nc.closeWriteChannel();
    // The window answers on this thread: let it run while nc waits for the hang-up.
    QElapsedTimer clock;
    clock.start();
    while (nc.state() != QProcess::NotRunning && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        nc.waitForFinished(20);
    }
    return nc.state() == QProcess::NotRunning && nc.exitCode() == 0;
}

// A window whose control server listens on a free port.
struct Window {
    std::unique_ptr<MainWindow> w;
    quint16 port = 0;
    Window() {
        for (int attempt = 0; attempt < 20 && !port; ++attempt) {
            const quint16 candidate = free_port();
            save_setting(CONTROL_PORT, Json(int(candidate)));
            w = std::make_unique<MainWindow>(test::quiet_window_options());
            if (w->control_server()) port = candidate;
        }
    }
};

} // namespace

class BrowserControlTest : public QObject {
    Q_OBJECT
  private slots:
    // The browser's one profile lives as long as the process and writes into its folder until
    // the very end: made now (with a first view), it sits in the process's own sandbox, which outlives it,
    // rather than in the first case's, which is removed while the profile still writes into it.
    void initTestCase() { delete hd::make_browser_view(); }
    void init() {
        save_setting(browser::SEARCH_SERVICE_SETTING, to_json(QStringLiteral("http://127.0.0.1:9")));
    }

    void opens_in_the_active_group() {
        test::Sandbox box;
        init();
        HttpServer site;
        site.set_titled("/one", "One");
        site.set_titled("/two", "Two");
        Window win;
        QVERIFY(win.port);
        QCOMPARE(win.w->control_server()->port(), win.port);
        win.w->resize(1200, 800);
        win.w->show();
        win.w->add_project(box.make_folder("proj with 'quotes' $(x)"), std::nullopt, true);
        ProjectWorkspace* ws = win.w->workspace(*win.w->shown_project_id());
        QVERIFY(ws);
        DockArea* first = ws->dock();
        DockArea* second = ws->add_group(QStringLiteral("second"), true);
        QCOMPARE(ws->dock(), second);

        QVERIFY(send_with_nc(win.port, "open " + site.url("/one").toUtf8() + "\n"));
        QTRY_COMPARE(int(ws->panels<hd::BrowserPanel>(second).size()), 1);
        QCOMPARE(int(ws->panels<hd::BrowserPanel>(first).size()), 0);
        BrowserPanel* panel = ws->panels<hd::BrowserPanel>(second).front();
        QTRY_COMPARE_WITH_TIMEOUT(panel->web()->url(), site.url("/one"), LOAD_MS);

        // The next address reuses the group's browser.
        QVERIFY(send_with_nc(win.port, "open " + site.url("/two").toUtf8() + "\n"));
        QTRY_COMPARE_WITH_TIMEOUT(panel->web()->url(), site.url("/two"), LOAD_MS);
        QCOMPARE(int(ws->panels<hd::BrowserPanel>(second).size()), 1);

        // What may not open changes nothing.
        QVERIFY(send_with_nc(win.port, "open file:///etc/passwd\n"));
        QVERIFY(send_with_nc(win.port, "open data:text/html,x\n"));
        QCoreApplication::processEvents();
        QCOMPARE(panel->web()->url(), site.url("/two"));
        QCOMPARE(int(ws->panels<hd::BrowserPanel>(second).size()), 1);
        QCOMPARE(int(ws->panels<hd::BrowserPanel>(first).size()), 0);
    }

    // An address from a caller whose user could not be told (it hung up first) opens only when
    // the user says so, one question at a time.
    void unverified_requests_wait_for_the_user() {
        test::Sandbox box;
        init();
        HttpServer site;
        site.set_titled("/one", "One");
        site.set_titled("/two", "Two");
        Window win;
        QVERIFY(win.port);
        win.w->resize(1200, 800);
        win.w->show();
        win.w->add_project(box.make_folder("proj"), std::nullopt, true);
        ProjectWorkspace* ws = win.w->workspace(*win.w->shown_project_id());
        QVERIFY(ws);
        PageRequestPrompt* prompt = win.w->page_request_prompt();
        QVERIFY(prompt);
        ControlServer* server = win.w->control_server();
        // What the server hands on for such a caller.
        emit server->openAsked(site.url("/one"));
        emit server->openAsked(site.url("/two"));
        emit server->openAsked(site.url("/one")); // asked once
        QTRY_VERIFY(prompt->question() && prompt->question()->isVisible());
        QCOMPARE(prompt->waiting(), QStringList({site.url("/one"), site.url("/two")}));
        QMessageBox* question = prompt->question();
        QCOMPARE(question->text(), "A program asked to open " + site.url("/one") + " in a browser panel.");
        QStringList buttons;
        for (QAbstractButton* button : question->buttons())
            buttons << button->text();
        buttons.sort();
        QCOMPARE(buttons, QStringList({"Ignore", "Open"}));
        QCOMPARE(question->defaultButton()->text(), QString("Ignore"));
        QVERIFY(ws->panels<hd::BrowserPanel>(ws->dock()).empty()); // nothing before the answer

        // Ignore: nothing opens, and the next question follows.
        auto click = [](QMessageBox* box, const QString& text) {
            for (QAbstractButton* button : box->buttons())
                if (button->text() == text) button->click();
        };
        click(question, "Ignore");
        QTRY_VERIFY(prompt->question() && prompt->question() != question);
        QCOMPARE(prompt->waiting(), QStringList({site.url("/two")}));
        QVERIFY(ws->panels<hd::BrowserPanel>(ws->dock()).empty());

        // Open: shown the way a request of this user is.
        click(prompt->question(), "Open");
        QTRY_COMPARE(int(ws->panels<hd::BrowserPanel>(ws->dock()).size()), 1);
        BrowserPanel* panel = ws->panels<hd::BrowserPanel>(ws->dock()).front();
        QTRY_COMPARE_WITH_TIMEOUT(panel->web()->url(), site.url("/two"), LOAD_MS);
        QVERIFY(!prompt->question());
        QCOMPARE(site.hits("/one"), 0);
    }

    void without_a_project_nothing_opens() {
        Window win;
        QVERIFY(win.port);
        win.w->show();
        QVERIFY(!win.w->shown_project_id());
        QVERIFY(send_with_nc(win.port, "open http://127.0.0.1:9/x\n"));
        QCoreApplication::processEvents();
        QVERIFY(win.w->findChildren<BrowserPanel*>().isEmpty());
    }

    void a_taken_port_leaves_the_window_without_it() {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        save_setting(CONTROL_PORT, Json(int(holder.serverPort())));
        MainWindow w(test::quiet_window_options());
        QVERIFY(!w.control_server());
        w.show();
        QVERIFY(w.isVisible());
    }

    void the_shim_is_written_at_start_data() {
        QTest::addColumn<bool>("web_device");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void the_shim_is_written_at_start() {
        QFETCH(bool, web_device);
        test::Sandbox box;
        init();
        save_setting(WEB_DEVICE, Json(web_device));
        Window win;
        QVERIFY(win.port);
        QCOMPARE(QFileInfo(web_device::shim_path()).isExecutable(), web_device);
        if (web_device)
            QVERIFY(test::read_bytes(web_device::shim_path())
                        .contains("CONTROL_PORT = " + QByteArray::number(win.port)));
    }
};

HD_TEST_MAIN(BrowserControlTest)
#include "tst_browser_control.moc"
