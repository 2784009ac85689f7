// Browser panels in the workspace: where new ones go, reusing a group's browser for an address,
// the dev-server offer that a browser of the same group already showing the server suppresses,
// and the saves a page's changes cause.
#include "base/config.h"
#include "base/docking.h"
#include "base/live_session.h"
#include "device/browser_address.h"
#include "device/browser_view.h"
#include "shell/panel_kinds/browser.h"
#include "shell/project_workspace.h"
#include "terminal/dev_server.h"
#include "terminal/dev_server_offer.h"
#include "terminal/terminal.h"
#include "terminal/terminal_panel.h"
#include "tests/support/dock_panel_parts.h"
#include "tests/support/http_server.h"
#include "tests/support/test_main.h"
#include "tests/support/web_sandbox.h"
#include "tests/terminal/terminal_panel_parts.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using hd::BrowserPanel;
using hd::ProjectWorkspace;
using hd::test::Sandbox;

namespace {

// Loopback address, so a page asked for here never leaves the machine. The cases that use it
// compare addresses only and need nothing to load.
const QString NO_SERVICE = QStringLiteral("http://127.0.0.1:9");

// Member order matters: the sandbox is declared first and so destroyed last, which keeps the
// project folder in place until the workspace is gone.
struct Fixture {
    Sandbox box;
    std::unique_ptr<ProjectWorkspace> ws;
    Fixture() {
        // Saved before the workspace is made, so a browser opened in it finds the loopback address
        // as its search service.
        hd::save_setting(hd::browser::SEARCH_SERVICE_SETTING, hd::to_json(NO_SERVICE));
        const QString path = box.path("proj");
        QDir().mkpath(path);
        ws = std::make_unique<ProjectWorkspace>(hd::Project::make(path, "Demo", 0, "dddddddddddd"));
    }
    // The destructor body runs before any member is destroyed, so shutdown works on a whole
    // workspace with its folder still there.
    ~Fixture() { ws->shutdown(); }
};

} // namespace

// Each case builds its own workspace. Most emit the page's or terminal's signals by hand, so only
// the workspace's reaction is tested; the header button's dev-server case uses a real server and
// shell.
class WorkspaceBrowsersTest : public QObject {
    Q_OBJECT
  private slots:
    // The browser's one profile lives as long as the process and writes into its folder until
    // the very end: made now (with a first view), it sits in the process's own sandbox, which outlives it,
    // rather than in the first case's, which is removed while the profile still writes into it.
    void initTestCase() { delete hd::make_browser_view(); }
    void header_button_opens_a_browser_in_a_new_column() {
        Fixture f;
        f.ws->resize(1200, 700);
        f.ws->show();
        // Fills the first column, so the browser's column can be told apart: two columns are
        // expected afterwards, with the browser in the last.
        f.ws->terminals().new_terminal(false);
        QPushButton* button = nullptr;
        // The button is found by its label. If the label changes, the pointer stays null and the
        // check below stops the case before the click.
        for (QPushButton* b : f.ws->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("+ Browser")) button = b;
        QVERIFY(button);
        // Attached after the terminal is made, so only saves caused by the click are counted.
        QSignalSpy saves(f.ws.get(), &ProjectWorkspace::saveRequested);
        button->click();
        const std::vector<BrowserPanel*> browsers = f.ws->panels<hd::BrowserPanel>(f.ws->dock());
        QCOMPARE(int(browsers.size()), 1);
        QCOMPARE(f.ws->dock()->columns().size(), 2);
        QCOMPARE(f.ws->dock()->column_of(browsers[0]), f.ws->dock()->columns().last());
        // Asks the workspace for its own focus widget, which does not depend on the window being
        // the active one on the desktop.
        QCOMPARE(f.ws->focusWidget(), static_cast<QWidget*>(browsers[0]->web()->address_bar()));
        QVERIFY(saves.count() >= 1);
        // Only terminals become the active panel.
        QVERIFY(f.ws->active_panel() != browsers[0]);
    }

    void show_url_reuses_the_groups_first_browser() {
        Fixture f;
        BrowserPanel* first = f.ws->show_url(NO_SERVICE + "/one");
        BrowserPanel* again = f.ws->show_url(NO_SERVICE + "/two");
        QCOMPARE(again, first);
        QCOMPARE(int(f.ws->panels<hd::BrowserPanel>(f.ws->dock()).size()), 1);
        QTRY_COMPARE(first->web()->url(), NO_SERVICE + "/two");
        // Another group gets its own.
        hd::DockArea* other = f.ws->add_group("API");
        // The group is passed explicitly, so the search for a browser to reuse covers that group;
        // the first group's browser must keep its address, /two.
        BrowserPanel* there = f.ws->show_url(NO_SERVICE + "/three", other);
        QVERIFY(there != first);
        QCOMPARE(there->dock_area(), other);
        QCOMPARE(first->web()->url(), NO_SERVICE + "/two");
    }

    void a_page_change_saves() {
        Fixture f;
        BrowserPanel* browser = f.ws->new_browser(NO_SERVICE + "/a");
        // Attached after the browser is made, so the counts are exact: the title change brings the
        // total to 1 and the address change to 2.
        QSignalSpy saves(f.ws.get(), &ProjectWorkspace::saveRequested);
        emit browser->web()->titleChanged(QStringLiteral("Docs"));
        QCOMPARE(saves.count(), 1);
        QCOMPARE(browser->base_title(), QStringLiteral("Docs"));
        emit browser->web()->urlChanged(NO_SERVICE + "/b");
        QCOMPARE(saves.count(), 2);
        // The live session file lists the group's browser by its address.
        const hd::Json groups = f.ws->session_groups();
        QCOMPARE(groups[0]["browsers"].size(), size_t(1));
        QVERIFY(groups[0]["browsers"][0].contains("url"));
        hd::test::panel_close(*browser)->click();
        QCOMPARE(int(f.ws->panels<hd::BrowserPanel>(f.ws->dock()).size()), 0);
    }

    void dev_server_offer_data() {
        QTest::addColumn<QString>("shown"); // what a browser shows, "" for no browser
        QTest::addColumn<bool>("same_group");
        QTest::addColumn<bool>("offered");
        const QString found = "http://localhost:5173/";
        QTest::newRow("no browser") << "" << true << true;
        QTest::newRow("same server, other path") << "http://localhost:5173/app/login?x=1" << true << false;
        QTest::newRow("same server in another group") << "http://localhost:5173/" << false << true;
        QTest::newRow("other port") << "http://localhost:5174/" << true << true;
        QTest::newRow("other scheme") << "https://localhost:5173/" << true << true;
        QTest::newRow("other host") << "http://127.0.0.1:5173/" << true << true;
    }
    void dev_server_offer() {
        QFETCH(QString, shown);
        QFETCH(bool, same_group);
        QFETCH(bool, offered);
        Fixture f;
        hd::DockArea* main = f.ws->dock();
        hd::DockArea* other = f.ws->add_group("Other", false);
        hd::TerminalPanel* terminal = f.ws->terminals().make_terminal({}, std::nullopt, true, main);
        // The browser has to exist before the signal below, because the offer is decided when the
        // server is announced.
        if (!shown.isEmpty()) f.ws->new_browser(shown, same_group ? main : other);
        emit terminal->devServerFound(terminal, QStringLiteral("http://localhost:5173/"));
        // The offer's address tells the outcome: it equals the announced one if the offer was
        // made, and differs if it was suppressed.
        QCOMPARE(hd::test::dev_offer(*terminal)->url() == QLatin1String("http://localhost:5173/"), offered);
    }

    // "+ Browser" opens the dev server a terminal of the project found (a real server, found in
    // a real shell's output), unless that terminal is gone or the group's browser shows it already.
    void header_browser_opens_the_found_dev_server_data() {
        // What happens between finding the server and pressing the button. The test body matches
        // these strings word for word; the empty one does nothing.
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("opens_server");
        QTest::newRow("found a minute before") << "" << true;
        QTest::newRow("its terminal closed since") << "close the terminal" << false;
        QTest::newRow("the group's browser shows it") << "show it in a browser" << false;
    }
    void header_browser_opens_the_found_dev_server() {
        QFETCH(QString, then);
        QFETCH(bool, opens_server);
        hd::test::HttpServer server;
        QVERIFY(server.ok());
        Fixture f;
        f.ws->resize(1400, 700);
        f.ws->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.ws.get()));
        hd::TerminalPanel* terminal = f.ws->terminals().make_terminal({}, std::nullopt, true, f.ws->dock());
        QSignalSpy found(terminal, &hd::TerminalPanel::devServerFound);
        terminal->terminal()->send_command(QStringLiteral("echo 'Local: %1'").arg(server.url()));
        // Waits for at least one signal, not exactly one, since the address can appear in the
        // typed command as well as in its output.
        QTRY_VERIFY_WITH_TIMEOUT(found.count() > 0, 30000);
        QCOMPARE(found[0][1].toString(), server.url());
        if (then == QLatin1String("close the terminal")) f.ws->close_panel(terminal);
        if (then == QLatin1String("show it in a browser")) {
            BrowserPanel* shown = f.ws->new_browser(server.url(QStringLiteral("/app")));
            // The browser must already show the server when the button is pressed, or the case
            // would not test what its row says.
            QTRY_COMPARE_WITH_TIMEOUT(shown->web()->url(), server.url(QStringLiteral("/app")), 30000);
        }
        // The button adds a panel in every row, even when a browser is already there: 0 becomes 1,
        // or 1 becomes 2 in the last row.
        const int before = int(f.ws->panels<hd::BrowserPanel>(f.ws->dock()).size());
        QPushButton* button = nullptr;
        for (QPushButton* b : f.ws->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("+ Browser")) button = b;
        QVERIFY(button);
        button->click();
        const std::vector<BrowserPanel*> browsers = f.ws->panels<hd::BrowserPanel>(f.ws->dock());
        QCOMPARE(int(browsers.size()), before + 1);
        BrowserPanel* opened = browsers.back();
        if (opens_server) {
            QTRY_COMPARE_WITH_TIMEOUT(opened->web()->url(), server.url(), 30000);
        } else {
            // Waits for some address first: an empty one would pass the next check before the
            // browser had gone anywhere.
            QTRY_VERIFY_WITH_TIMEOUT(!opened->web()->url().isEmpty(), 30000);
            QVERIFY2(!hd::same_server(opened->web()->url(), server.url()), qPrintable(opened->web()->url()));
        }
    }

    // The terminal's group and the shown group differ here, so a browser opened in whichever group
    // is in view would fail the case.
    void accepted_offer_opens_in_the_terminals_group() {
        Fixture f;
        hd::DockArea* main = f.ws->dock();
        hd::DockArea* other = f.ws->add_group("Other"); // shown now
        hd::TerminalPanel* terminal = f.ws->terminals().make_terminal({}, std::nullopt, true, main);
        emit terminal->webUrlRequested(NO_SERVICE + "/dev");
        QCOMPARE(int(f.ws->panels<hd::BrowserPanel>(main).size()), 1);
        QCOMPARE(int(f.ws->panels<hd::BrowserPanel>(other).size()), 0);
        QCOMPARE(f.ws->panels<hd::BrowserPanel>(main)[0]->web()->url(), NO_SERVICE + "/dev");
        // The same server announced again reuses that panel.
        emit terminal->webUrlRequested(NO_SERVICE + "/dev2");
        QCOMPARE(int(f.ws->panels<hd::BrowserPanel>(main).size()), 1);
        // Polled, as the reused browser may take a moment to move from /dev to /dev2.
        QTRY_COMPARE(f.ws->panels<hd::BrowserPanel>(main)[0]->web()->url(), NO_SERVICE + "/dev2");
    }
};

HD_TEST_MAIN(WorkspaceBrowsersTest)
#include "tst_workspace_browsers.moc"
