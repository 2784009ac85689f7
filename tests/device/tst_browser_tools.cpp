// The browser page view's tools against real pages on loopback: the developer tools under the
// page, links that want a new window, the source view's way back, stopping a load, silent
// downloads that never replace a file, data addresses, and the settings menu with its restart
// box.
#include "base/config.h"
#include "device/browser_address.h"
#include "device/browser_settings.h"
#include "device/web_device.h"
#include "tests/support/http_server.h"
#include "tests/support/modal_answer.h"
#include "tests/support/test_main.h"
#include "tests/support/web_sandbox.h"
#include "web_engine/web_browser_view.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

using BrowserView = hd::WebBrowserView;
using hd::test::HttpServer;

namespace {

constexpr int LOAD_MS = 60000; // a first page starts the web engine's processes

// A shown, active window holding one view.
struct Shown {
    // Declared before view because the constructor passes its address to the new view. The window
    // is the view's parent and deletes it, so the plain pointer must not be deleted or used after
    // the Shown is gone.
    QWidget window;
    BrowserView* view;
    explicit Shown(const QString& url) : view(new BrowserView(url, &window)) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(900, 700);
        window.show();
        // Activation is only a request to the window system. A case that needs real keyboard focus
        // has to wait for qWaitForWindowActive itself.
        window.activateWindow();
    }
};

// Written as a plain yes or no so the QTRY macros can ask again until the page is in. The test
// pages have different titles, so a new title tells that a new page has arrived.
bool titled(BrowserView* view, const QString& title) {
    return view->page_view()->title() == title;
}

} // namespace

// The cases share one server for the plain pages and build a Shown of their own, so no history or
// open tools carry over from one to the next. Cases that need odd answers or their own counts
// start a second server. Page loads are asynchronous, so a load or a click is followed by a wait
// on title, address or button state before anything is compared.
class BrowserToolsTest : public QObject {
    Q_OBJECT
    HttpServer server_;

  private slots:
    void initTestCase() {
        QVERIFY(server_.ok());
        server_.set_titled("/a", "A");
        server_.set_titled("/b", "B");
        // One page with both ways of asking for a new window, a blank target and window.open. The
        // ids let the test click them by script instead of by position.
        server_.set_page("/links", "<html><head><title>Links</title></head><body>"
                                   "<a id='blank' href='/b' target='_blank'>b</a>"
                                   "<button id='script' onclick=\"window.open('/b')\">open</button>"
                                   "</body></html>");
    }

    void devtools_under_the_page() {
        Shown shown(server_.url("/a"));
        BrowserView* view = shown.view;
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        QTRY_VERIFY_WITH_TIMEOUT(titled(view, "A"), LOAD_MS);
        // Nothing made until first wanted: it costs a renderer of its own.
        QVERIFY(!view->devtools_page());
        QVERIFY(!view->devtools_shown());

        // Without an argument the call flips the state; the call with true near the end of this
        // case asks for the shown state outright.
        view->toggle_devtools();
        QVERIFY(view->devtools_shown());
        QVERIFY(view->devtools_button()->isChecked());
        QWebEnginePage* tools = view->devtools_page();
        QVERIFY(tools);
        // Checks the link from the page's own side as well: a tools page that exists but is not
        // attached would inspect nothing.
        QCOMPARE(view->page_view()->page()->devToolsPage(), tools);
        const QList<int> sizes = view->splitter()->sizes();
        QCOMPARE(sizes.size(), 2);
        const int total = sizes[0] + sizes[1];
        // The page gets six tenths of the height, give or take two pixels for rounding. With a
        // total of 600 the target is 360, and 358 to 362 passes.
        QVERIFY2(qAbs(sizes[0] - total * 6 / 10) <= 2,
                 qPrintable(QStringLiteral("%1/%2").arg(sizes[0]).arg(sizes[1])));
        // Dragging the handle cannot squeeze the page or the tools down to nothing.
        QVERIFY(!view->splitter()->childrenCollapsible());
        // The tools really are the page's inspector.
        QTRY_COMPARE_WITH_TIMEOUT(tools->url().scheme(), QStringLiteral("devtools"), LOAD_MS);

        // Hidden and shown again with the keys: the same page comes back.
        view->address_bar()->setFocus();
        QTest::keyClick(view->address_bar(), Qt::Key_F12);
        QVERIFY(!view->devtools_shown());
        QVERIFY(!view->devtools_button()->isChecked());
        QTest::keyClick(view->address_bar(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(view->devtools_shown());
        // Comparing the pointers shows that hiding keeps the tools page alive; a new one would
        // have lost what the user had open in it.
        QCOMPARE(view->devtools_page(), tools);
        // The button is a toggle too.
        view->devtools_button()->click();
        QVERIFY(!view->devtools_shown());
        view->devtools_button()->click();
        QVERIFY(view->devtools_shown());

        // The keys work from inside the page as well.
        view->page_view()->setFocus();
        // The web view passes focus on to an inner widget of the engine, so the test waits until
        // some widget inside the view other than the address bar has it, and sends the key there.
        QTRY_VERIFY(QApplication::focusWidget() && view->isAncestorOf(QApplication::focusWidget()) &&
                    QApplication::focusWidget() != view->address_bar());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
        QVERIFY(!view->devtools_shown());

        // Stopping detaches the tools from the page, but the tools page itself lives on: the same
        // pointer is attached again below.
        view->stop();
        QVERIFY(!view->page_view()->page()->devToolsPage());
        // Shown again after a stop, they inspect the page again.
        view->toggle_devtools(true);
        QCOMPARE(view->page_view()->page()->devToolsPage(), tools);
    }

    void new_window_links_stay_in_the_panel_data() {
        QTest::addColumn<QString>("script");
        QTest::newRow("link with a blank target") << "document.getElementById('blank').click()";
        QTest::newRow("script opening a window") << "document.getElementById('script').click()";
    }
    void new_window_links_stay_in_the_panel() {
        QFETCH(QString, script);
        Shown shown(server_.url("/links"));
        BrowserView* view = shown.view;
        QTRY_VERIFY_WITH_TIMEOUT(titled(view, "Links"), LOAD_MS);
        // The script runs in the page's own process and the call returns at once, so the result is
        // seen only through the title wait that follows.
        view->page_view()->page()->runJavaScript(script);
        QTRY_VERIFY_WITH_TIMEOUT(titled(view, "B"), LOAD_MS);
        QCOMPARE(view->url(), server_.url("/b"));
        // An enabled Back button shows that /b was opened in this view's own history, after the
        // page with the links.
        QTRY_VERIFY(view->back_button()->isEnabled());
    }

    void source_view_and_back() {
        Shown shown(server_.url("/a"));
        BrowserView* view = shown.view;
        QTRY_VERIFY_WITH_TIMEOUT(titled(view, "A"), LOAD_MS);
        view->load(server_.url("/b"));
        QTRY_VERIFY_WITH_TIMEOUT(titled(view, "B"), LOAD_MS);
        // Made after both loads, so the addresses it collects come from the source view and what
        // follows.
        QSignalSpy urls(view, &BrowserView::urlChanged);

        view->page_view()->pageAction(QWebEnginePage::ViewSource)->trigger();
        const QString source = QStringLiteral("view-source:") + server_.url("/b");
        QTRY_COMPARE_WITH_TIMEOUT(view->url(), source, LOAD_MS);
        QCOMPARE(urls.last()[0].toString(), source);
        // While the source is shown the button has another job, which its tooltip tells: it leaves
        // the source view instead of going one step back in the history.
        QVERIFY(view->back_button()->isEnabled());
        QCOMPARE(view->back_button()->toolTip(), QStringLiteral("Back to the page"));

        // Back shows the page again, not the page before it.
        view->back_button()->click();
        QTRY_COMPARE_WITH_TIMEOUT(view->url(), server_.url("/b"), LOAD_MS);
        QCOMPARE(view->back_button()->toolTip(), QStringLiteral("Back"));
        // And the ordinary history still leads back to the first page.
        QTRY_VERIFY(view->back_button()->isEnabled());
        view->back_button()->click();
        // The full path is /a, /b, source of /b, then back to /b and back to /a. The source view
        // must not cost the user a history step.
        QTRY_COMPARE_WITH_TIMEOUT(view->url(), server_.url("/a"), LOAD_MS);
    }

    void a_hanging_load_can_be_stopped() {
        // Declared before the Shown below, so it is destroyed after the view and outlives the load
        // that hangs on it.
        HttpServer slow;
        slow.set_titled("/ok", "OK");
        HttpServer::Answer hang;
        hang.hang = true;
        slow.set_answer("/hang", hang);
        Shown shown(slow.url("/ok"));
        BrowserView* view = shown.view;
        QTRY_VERIFY_WITH_TIMEOUT(titled(view, "OK"), LOAD_MS);
        // A title can arrive before the load is finished. Without this wait the "Stop" seen below
        // could still belong to the first page, and the click would stop the wrong load.
        QTRY_COMPARE_WITH_TIMEOUT(view->reload_button()->toolTip(), QStringLiteral("Reload"), LOAD_MS);
        view->load(slow.url("/hang"));
        QTRY_COMPARE_WITH_TIMEOUT(view->reload_button()->toolTip(), QStringLiteral("Stop"), LOAD_MS);
        // One button does both jobs, so the click has to come after "Stop" is seen; earlier it
        // would reload the page.
        view->reload_button()->click();
        QTRY_COMPARE_WITH_TIMEOUT(view->reload_button()->toolTip(), QStringLiteral("Reload"), LOAD_MS);
        // The icon's name is kept in a dynamic property, which lets the test check that picture
        // and tooltip changed together.
        QCOMPARE(view->reload_button()->property("hd_icon").toString(), QStringLiteral("refresh"));
    }

    void downloads_never_replace_a_file() {
        const QString downloads = hd::config().home + QStringLiteral("/Downloads");
        QVERIFY(QDir().mkpath(downloads));
        // A file of the same name as the served one is put there first, with other content, so
        // that a download written over it would show.
        QVERIFY(hd::test::write_text(downloads + QStringLiteral("/notes.txt"), "the user's own notes"));
        HttpServer files;
        // The engine does not display application/octet-stream, so following the link turns into a
        // download instead of a new page.
        files.set_answer("/notes.txt", {200, "served notes", {}, false, "application/octet-stream"});
        files.set_page("/page", "<html><head><title>Files</title></head><body>"
                                "<a id='get' href='/notes.txt'>get</a></body></html>");
        Shown shown(files.url("/page"));
        BrowserView* view = shown.view;
        QTRY_VERIFY_WITH_TIMEOUT(titled(view, "Files"), LOAD_MS);
        view->page_view()->page()->runJavaScript(QStringLiteral("document.getElementById('get').click()"));
        // Saved without a question, under a name of its own, named on the line under the page.
        QTRY_VERIFY_WITH_TIMEOUT(view->download_line()->isVisible(), LOAD_MS);
        QCOMPARE(hd::test::read_bytes(downloads + QStringLiteral("/notes.txt")),
                 QByteArray("the user's own notes"));
        const QStringList names = QDir(downloads).entryList(QDir::Files);
        // Exactly two files: the user's own and the new one. A partial file left behind would be
        // counted too.
        QCOMPARE(names.size(), 2);
        // The new name may sort on either side of notes.txt, so the test takes whichever entry is
        // not the old file. Were it "notes (1).txt", it would come first, as a space sorts before
        // a dot.
        const QString saved = names[0] == QLatin1String("notes.txt") ? names[1] : names[0];
        QVERIFY2(saved.startsWith(QLatin1String("notes")) && saved.endsWith(QLatin1String(".txt")),
                 qPrintable(saved));
        QCOMPARE(hd::test::read_bytes(downloads + QLatin1Char('/') + saved), QByteArray("served notes"));
        QVERIFY(view->download_line()->text().contains(saved));
        // A file from the web must not arrive ready to run, so none of the three execute bits may
        // be set.
        const auto perms = QFileInfo(downloads + QLatin1Char('/') + saved).permissions();
        QVERIFY(!(perms & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));
        // The page stays where it was.
        QCOMPARE(view->url(), files.url("/page"));
    }

    void data_addresses_open_without_a_search() {
        // Stands in as the search service and acts as a witness: had the text been taken for a
        // search, a connection would have reached it.
        HttpServer search;
        search.set_titled("/", "Search home");
        QVERIFY(hd::save_setting(hd::browser::SEARCH_SERVICE_SETTING, hd::to_json(search.url(""))));
        Shown shown(server_.url("/a"));
        BrowserView* view = shown.view;
        QTRY_VERIFY_WITH_TIMEOUT(titled(view, "A"), LOAD_MS);
        // Setting the text does not open anything by itself; the Return key sent to the bar does.
        view->address_bar()->setText(QStringLiteral("data:text/html,<title>Inline page</title>"));
        view->address_bar()->setFocus();
        QTest::keyClick(view->address_bar(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(titled(view, "Inline page"), LOAD_MS);
        // Read after the inline page's title is in, when the choice between opening and searching
        // has long been made.
        QCOMPARE(search.accepts(), 0);
        // The server named in the setting ends with this function, so its address is overwritten
        // before later cases run.
        QVERIFY(hd::save_setting(hd::browser::SEARCH_SERVICE_SETTING, hd::Json()));
    }

    void settings_menu_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("informative_start");
        // The last column holds just the start of the longer text, since the check uses
        // startsWith; what comes after it may change without breaking the row.
        QTest::newRow("cross-origin on")
            << "crossOrigin" << true << "Cross-origin requests will be allowed."
            << "Quit and reopen Harrowdeck for this to take effect.\n\nIt applies "
               "to every browser panel, not just this one";
        QTest::newRow("cross-origin off")
            << "crossOrigin" << false << "Cross-origin requests will be blocked again."
            << "Quit and reopen Harrowdeck for this to take effect.";
        QTest::newRow("web device on")
            << "webDevice" << true << "Harrowdeck will stand in for Chrome."
            << "Quit and reopen Harrowdeck, then run your build tool from a terminal in "
               "this window — terminals only pick up the change when they start.\n\n"
               "Web apps launched that way open in a browser panel";
        QTest::newRow("web device off")
            << "webDevice" << false << "Harrowdeck will no longer stand in for Chrome."
            << "Quit and reopen Harrowdeck for this to take effect.";
    }
    void settings_menu() {
        QFETCH(QString, entry);
        QFETCH(bool, on);
        QFETCH(QString, text);
        QFETCH(QString, informative_start);
        hd::test::Sandbox box;
        // The row names the menu action, while the setting is stored under a key of its own, so
        // the two are matched here.
        const char* key = entry == QLatin1String("crossOrigin") ? hd::ALLOW_CROSS_ORIGIN : hd::WEB_DEVICE;
        // Starts from the opposite value, so that triggering the action once ends at the row's
        // value. For a row with on = true, false is stored and the entry starts unticked.
        QVERIFY(hd::save_setting(key, hd::Json(!on)));
        Shown shown(server_.url("/a"));
        BrowserView* view = shown.view;
        QCOMPARE(view->settings_button()->toolTip(), QStringLiteral("Browser settings"));
        QMenu* menu = view->settings_menu();
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), QStringLiteral("Allow cross-origin requests (CORS)"));
        QCOMPARE(actions[1]->text(), QStringLiteral("Use as the browser for `flutter run` etc."));
        QVERIFY(
            actions[0]->toolTip().startsWith(QLatin1String("Let a page here call an API on another host")));
        QVERIFY(actions[1]->toolTip().startsWith(QLatin1String("Point CHROME_EXECUTABLE at Harrowdeck")));
        // findChild goes by object name, so the row's entry text has to equal the name the view
        // gives the action.
        QAction* action = menu->findChild<QAction*>(entry);
        QVERIFY(action);
        QCOMPARE(action->isChecked(), !on); // ticked as the setting is

        hd::test::ModalAnswer answer;
        // Set up before the trigger: a modal box can hold the test inside trigger(), and by then
        // nothing else could answer it.
        hd::test::answer_next_box(&answer, QMessageBox::AcceptRole);
        action->trigger();
        QTRY_COMPARE(answer.seen, 1);
        QCOMPARE(answer.title, QStringLiteral("Restart to apply"));
        QCOMPARE(answer.icon, QMessageBox::Information);
        QCOMPARE(answer.text, text);
        QVERIFY2(answer.informative.startsWith(informative_start), qPrintable(answer.informative));
        // The fallback is the old value, so a setting that was not saved fails here instead of
        // passing by its default.
        QCOMPARE(hd::load_setting_bool(key, !on), on);
        // The menu is asked for afresh instead of reusing the earlier action pointer, which might
        // not survive a rebuilt menu.
        QCOMPARE(view->settings_menu()->findChild<QAction*>(entry)->isChecked(), on);
        if (entry == QLatin1String("webDevice")) {
            // On: the shim is written at once, for the shells started from now on.
            QCOMPARE(QFileInfo(hd::web_device::shim_path()).isExecutable(), on);
            // New shells get one extra variable while the setting is on and none while it is off.
            QCOMPARE(hd::web_device::env_for_shell().size(), size_t(on ? 1 : 0));
        } else {
            // The cross-origin entry shares the menu and the restart box but must not write the
            // shim as a side effect.
            QVERIFY(!QFileInfo::exists(hd::web_device::shim_path()));
        }
    }
};

HD_TEST_MAIN(BrowserToolsTest)
#include "tst_browser_tools.moc"
