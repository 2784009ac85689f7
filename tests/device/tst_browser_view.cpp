// The browser page view against a real page served on loopback: title, address, the home page,
// the address bar's rules, and typing that a page change never overwrites.
#include "base/config.h"
#include "base/palette.h"
#include "device/browser_address.h"
#include "tests/support/http_server.h"
#include "tests/support/test_main.h"
#include "tests/support/web_sandbox.h"
#include "web_engine/web_browser_view.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

using BrowserView = hd::WebBrowserView;
using hd::test::HttpServer;

namespace {
constexpr int LOAD_MS = 60000; // a first page starts the web engine's processes
}

class BrowserViewTest : public QObject {
    Q_OBJECT
  private slots:
    void page_title_and_address() {
        HttpServer server;
        QVERIFY(server.ok());
        server.set_titled("/a", "Hello page");
        BrowserView view(server.url("/a"));
        // The theme's ground until the first page is in; then white, so an unstyled page reads.
        QCOMPARE(view.page_view()->page()->backgroundColor(), QColor(hd::colors().SURFACE_TERM));
        QSignalSpy titles(&view, &BrowserView::titleChanged);
        QSignalSpy urls(&view, &BrowserView::urlChanged);
        view.resize(800, 600);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(!titles.isEmpty() && titles.last()[0].toString() == "Hello page", LOAD_MS);
        QCOMPARE(view.url(), server.url("/a"));
        QCOMPARE(view.address_bar()->text(), server.url("/a"));
        QTRY_COMPARE(view.page_view()->page()->backgroundColor(), QColor(Qt::white));
        view.restyle(); // a theme switch keeps it
        QCOMPARE(view.page_view()->page()->backgroundColor(), QColor(Qt::white));

        // Typed text goes through the address bar's rules: a loopback host over plain http.
        server.set_titled("/b", "Second");
        view.load(QStringLiteral("127.0.0.1:%1/b").arg(server.port()));
        QTRY_VERIFY_WITH_TIMEOUT(titles.last()[0].toString() == "Second", LOAD_MS);
        QCOMPARE(view.url(), server.url("/b"));
        QCOMPARE(urls.last()[0].toString(), server.url("/b"));
        QTRY_VERIFY(view.back_button()->isEnabled());
        QVERIFY(!view.forward_button()->isEnabled());

        view.focus_bar();
        QCOMPARE(view.address_bar()->selectedText(), server.url("/b"));

        // A blank page has no address to keep.
        view.page_view()->setUrl(QUrl(QStringLiteral("about:blank")));
        QTRY_VERIFY_WITH_TIMEOUT(view.url().isEmpty(), LOAD_MS);
        view.stop();
    }

    void empty_address_opens_the_home_page() {
        hd::test::Sandbox box;
        HttpServer server;
        server.set_titled("/", "Home of the search");
        QVERIFY(hd::save_setting(hd::browser::SEARCH_SERVICE_SETTING, hd::to_json(server.url(""))));
        BrowserView view;
        QSignalSpy titles(&view, &BrowserView::titleChanged);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(!titles.isEmpty() && titles.last()[0].toString() == "Home of the search",
                                 LOAD_MS);
        QCOMPARE(view.url(), server.url("/"));
        // A search goes to the same service.
        server.set_titled("/search?q=two+words", "Results");
        view.load(QStringLiteral("two words"));
        QTRY_VERIFY_WITH_TIMEOUT(titles.last()[0].toString() == "Results", LOAD_MS);
    }

    void typing_is_never_overwritten() {
        HttpServer server;
        server.set_titled("/a", "A");
        server.set_titled("/b", "B");
        QWidget window;
        auto* view = new BrowserView(server.url("/a"), &window);
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy titles(view, &BrowserView::titleChanged);
        QTRY_VERIFY_WITH_TIMEOUT(!titles.isEmpty() && titles.last()[0].toString() == "A", LOAD_MS);
        view->focus_bar();
        QVERIFY(view->address_bar()->hasFocus());
        QTest::keyClicks(view->address_bar(), "half typed");
        view->page_view()->setUrl(QUrl(server.url("/b"))); // a redirect, say
        QTRY_VERIFY_WITH_TIMEOUT(titles.last()[0].toString() == "B", LOAD_MS);
        QCOMPARE(view->url(), server.url("/b"));
        QCOMPARE(view->address_bar()->text(), QStringLiteral("half typed"));
        // Return goes where the text points, and the bar then shows the address itself.
        view->address_bar()->setText(QStringLiteral("localhost:%1/a").arg(server.port()));
        QTest::keyClick(view->address_bar(), Qt::Key_Return);
        const QString a = QStringLiteral("http://localhost:%1/a").arg(server.port());
        QTRY_COMPARE_WITH_TIMEOUT(view->url(), a, LOAD_MS);
        QTRY_COMPARE(view->address_bar()->text(), a);
        QVERIFY(!view->address_bar()->hasFocus());
    }
};

HD_TEST_MAIN(BrowserViewTest)
#include "tst_browser_view.moc"
