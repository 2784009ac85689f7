// What a text typed into the browser's address bar opens.
#include "base/config.h"
#include "device/browser_address.h"
#include "tests/support/test_main.h"

namespace {
// Handed to address_for as an argument, so the rows below do not depend on the stored setting. It
// has no slash at its end; "/" or "/search?q=" follows it in the expected addresses.
const QString SERVICE = QStringLiteral("https://search.example");
}

// Qt Test runs each _data function first, then the function of the same name once per row, where
// QFETCH finds the columns by name and type.
class BrowserAddressTest : public QObject {
    Q_OBJECT
  private slots:
    void address_for_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address");
        QTest::newRow("empty is the home page") << ""
                                                << "https://search.example/";
        QTest::newRow("blanks only") << "   "
                                     << "https://search.example/";
        QTest::newRow("any scheme unchanged") << "ftp://files.example/x"
                                              << "ftp://files.example/x";
        QTest::newRow("trimmed first") << "  https://a.example/b  "
                                       << "https://a.example/b";
        // A colon alone does not make a scheme: "localhost:" is read as a host with a port, and
        // loopback hosts get plain http.
        QTest::newRow("localhost with a port") << "localhost:5173"
                                               << "http://localhost:5173";
        QTest::newRow("loopback with port and path") << "127.0.0.1:8000/api/x"
                                                     << "http://127.0.0.1:8000/api/x";
        QTest::newRow("all interfaces") << "0.0.0.0:3000"
                                        << "http://0.0.0.0:3000";
        QTest::newRow("bracketed ipv6 loopback") << "[::1]:8080/"
                                                 << "http://[::1]:8080/";
        QTest::newRow("localhost alone") << "localhost"
                                         << "http://localhost";
        QTest::newRow("dotted name") << "docs.python.org/3/"
                                     << "https://docs.python.org/3/";
        // The same shape as localhost:5173, but a dotted name outside loopback gets https.
        QTest::newRow("dotted name with port") << "example.com:8443"
                                               << "https://example.com:8443";
        QTest::newRow("single word") << "flutter"
                                     << "https://search.example/search?q=flutter";
        // The blanks decide before the dot does: "qt.io" alone would be a host, but the whole text
        // is searched for, each space turned into "+".
        QTest::newRow("words with a dot") << "what is qt.io"
                                          << "https://search.example/search?q=what+is+qt.io";
        QTest::newRow("about:blank is a search") << "about:blank"
                                                 << "https://search.example/search?q=about%3Ablank";
        // The space becomes "+", "&" becomes %26, and é is written as its two UTF-8 bytes, %C3%A9.
        // The four signs ~ _ . - stay as typed.
        QTest::newRow("form encoding") << "a&b=c/d é~_.-"
                                       << "https://search.example/search?q=a%26b%3Dc%2Fd+%C3%A9~_.-";
        QTest::newRow("data address opens as it is") << "data:text/html,<p>hi there</p>"
                                                     << "data:text/html,<p>hi there</p>";
        // The scheme is recognised in either case, and the text is handed on without being
        // lowered.
        QTest::newRow("data address in capitals") << "DATA:text/plain;base64,aGk="
                                                  << "DATA:text/plain;base64,aGk=";
        QTest::newRow("a word starting with data is a search") << "database"
                                                               << "https://search.example/search?q=database";
        // The dot has to be in the part before the first slash: "foo" has none, while
        // "docs.python.org/3/" has.
        QTest::newRow("a dot only after the slash") << "foo/bar.html"
                                                    << "https://search.example/search?q=foo%2Fbar.html";
    }
    void address_for() {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        QCOMPARE(hd::browser::address_for(typed, SERVICE), address);
    }

    void search_service_setting_data() {
        QTest::addColumn<QString>("stored"); // "-" for none
        QTest::addColumn<QString>("service");
        QTest::newRow("unset") << "-" << hd::browser::DEFAULT_SEARCH_SERVICE;
        // The slash at the end is dropped, so adding "/search?q=" later does not give a double
        // slash.
        QTest::newRow("own service") << "https://duckduckgo.com/"
                                     << "https://duckduckgo.com";
        QTest::newRow("local one") << "http://127.0.0.1:9"
                                   << "http://127.0.0.1:9";
        QTest::newRow("not a web address") << "file:///etc" << hd::browser::DEFAULT_SEARCH_SERVICE;
        QTest::newRow("blank") << "  " << hd::browser::DEFAULT_SEARCH_SERVICE;
    }
    void search_service_setting() {
        QFETCH(QString, stored);
        QFETCH(QString, service);
        hd::test::Sandbox box;
        // The "-" row skips the save, which tests a setting that was not written at all; the blank
        // row tests one that was written with nothing useful in it.
        if (stored != "-")
            QVERIFY(hd::save_setting(hd::browser::SEARCH_SERVICE_SETTING, hd::to_json(stored)));
        QCOMPARE(hd::browser::search_service(), service);
    }
};

HD_TEST_MAIN(BrowserAddressTest)
#include "tst_browser_address.moc"
