// The update check: versions, the feed's shape, fetching from a local feed server, the checker's
// timing and outcomes, and the boxes the window shows.
#include "base/app_info.h"
#include "base/config.h"
#include "shell/feed_fetch.h"
#include "shell/update_checker.h"
#include "shell/update_prompt.h"
#include "shell/updates.h"
#include "tests/support/event_drain.h"
#include "tests/support/http_server.h"
#include "tests/support/modal_answer.h"
#include "tests/support/test_main.h"

#include <QAbstractButton>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <future>
#include <map>

using hd::Json;
using hd::Release;

// QSignalSpy keeps signal arguments as QVariant, which can hold an optional release only once it
// is a known metatype. The macro specialises a Qt template, so it has to stand at global scope,
// before the namespace below opens.
Q_DECLARE_METATYPE(std::optional<hd::Release>)

namespace {

using hd::test::HttpServer;

// A feed answer: JSON, or a redirect to `location`, or (with `hang`) no answer at all.
HttpServer::Answer feed_answer(int status, const QByteArray& body, const QByteArray& location = {},
                               bool hang = false) {
    // Filled by position, so the order here has to follow the fields of HttpServer::Answer.
    return {status, body, location, hang, "application/json"};
}

// The build is filed under this machine's own arch(), otherwise read_feed would find no release in
// it. `extra` is raw JSON spliced in after the url, so a non-empty one has to begin with a comma.
// The default gives 85 MB and an empty date, which is where the "85 MB" in the expected box texts
// comes from.
QByteArray feed_with(const QByteArray& version, const QByteArray& url = "https://example.com/h.tar.gz",
                     const QByteArray& extra = ", \"size_mb\": 85, \"published\": \"\"") {
    return "{\"builds\": {\"" + hd::arch().toUtf8() + "\": {\"version\": \"" + version + "\", \"url\": \"" +
           url + "\"" + extra + "}}}";
}

// fetch_feed blocks its thread; run it on a worker while this thread serves the feed.
hd::FeedFetch fetch_async(const QString& url, int timeout_s = 8) {
    // std::promise can be moved but not copied, and a lambda holding one by value could not be
    // copied either. The shared pointer makes the task copyable and keeps the promise alive until
    // the worker has set its value.
    auto promise = std::make_shared<std::promise<hd::FeedFetch>>();
    std::future<hd::FeedFetch> future = promise->get_future();
    QThreadPool::globalInstance()->start(
        [promise, url, timeout_s] { promise->set_value(hd::fetch_feed(url, timeout_s)); });
    // Polls with a zero wait, so that qWait can run the event loop in between. Blocking in
    // future.get() straight away would stop this thread from answering, and the fetch would end in
    // its time-out instead of a feed.
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(10);
    return future.get();
}

// Lets a checker made just now with `interval_ms` between timed checks come round a few times,
// then asks once by hand as a marker: its fetches run one after another on one thread, so any
// timed check that did ask reached `server` before the marker's answer came back. True when the
// marker's was the only request since the call.
bool only_the_marker_asked(hd::UpdateChecker& checker, const HttpServer& server, int interval_ms) {
    // Counted from here, so requests made by earlier checkers on the same server do not matter.
    const qsizetype before = server.requests().size();
    // The checker's timer is its own; a timer with the same period started after it shows the
    // rounds have gone by (there is no state to wait on while nothing is supposed to happen).
    QTimer rounds;
    rounds.setInterval(interval_ms);
    int ticks = 0;
    QObject::connect(&rounds, &QTimer::timeout, [&ticks] { ++ticks; });
    rounds.start();
    // Three periods, e.g. 150 ms for an interval of 50. If the ticks do not come within a minute
    // the result is false, so the caller's QVERIFY fails rather than passing without having
    // waited.
    if (!QTest::qWaitFor([&] { return ticks >= 3; }, 60'000)) return false;
    QSignalSpy checked(&checker, &hd::UpdateChecker::checked);
    checker.check(true);
    if (!checked.wait(60'000)) return false;
    // Strict equality works both ways: a timed check that asked makes the count too high, and a
    // marker that never reached the server leaves it at `before`.
    return server.requests().size() == before + 1;
}

} // namespace

class UpdatesTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs before every test function and again before every data row. The cases make no sandbox
    // of their own, so the environment variable and the saved settings would otherwise carry over:
    // the 0.3.0 skipped in download_and_skip would still be skipped in the cases after it.
    void init() {
        qunsetenv("HARROWDECK_UPDATE_URL");
        hd::save_setting(hd::SKIPPED_SETTING, Json(""));
        hd::save_setting(hd::AUTO_SETTING, Json(true));
    }

    void version_order_data() {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        // Pieces are compared as numbers, 10 against 9. Compared as text, "0.1.10" would sort
        // before "0.1.9".
        QTest::newRow("0.1.10 > 0.1.9") << "0.1.10"
                                        << "0.1.9" << true;
        // Decided at the second piece, 3 against 2; having fewer pieces does not make a version
        // older.
        QTest::newRow("0.3 > 0.2.1") << "0.3"
                                     << "0.2.1" << true;
        // Missing pieces are not filled up with zeros: {0, 2, 1, 0} has the same start as {0, 2,
        // 1} and is longer, so it counts as newer.
        QTest::newRow("0.2.1.0 > 0.2.1") << "0.2.1.0"
                                         << "0.2.1" << true;
        QTest::newRow("same") << "0.2.1"
                              << "0.2.1" << false;
        QTest::newRow("older") << "0.2.0"
                               << "0.2.1" << false;
        // A piece counts for its leading digits and the rest is dropped, so "1rc2" becomes {1},
        // equal to "1" and therefore not newer.
        QTest::newRow("1rc2 counts as 1") << "1rc2"
                                          << "1" << false;
        // The pieces are {1, 1} against {1}: the same start, and the longer one wins.
        QTest::newRow("1rc2.1 > 1") << "1rc2.1"
                                    << "1" << true;
        QTest::newRow("blanks trimmed") << " 0.2.10 "
                                        << "0.2.9" << true;
        // "x" has no leading digit and becomes 0, which leaves {0, 5} against {0, 4}.
        QTest::newRow("letters count as 0") << "x.5"
                                            << "0.4" << true;
        QTest::newRow("empty vs 0") << ""
                                    << "0" << false;
        // More digits than a long long can hold. The piece still has to come out above 1; a
        // conversion that gave 0 on overflow would make this version look older.
        QTest::newRow("huge piece") << "99999999999999999999999"
                                    << "1" << true;
    }
    void version_order() {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(hd::is_newer(candidate, current), newer);
    }

    void version_parsing() {
        QCOMPARE(hd::parse_version(""), QVector<long long>{0});
        // The outer parentheses keep the commas inside the braces from being read as separate
        // macro arguments. The line above has no comma and does without them.
        QCOMPARE(hd::parse_version("1.2.3"), (QVector<long long>{1, 2, 3}));
        // The empty piece between the two dots is 0, and so is "b7": the digits have to come first
        // in a piece to count.
        QCOMPARE(hd::parse_version("2..b7"), (QVector<long long>{2, 0, 0}));
        // Called with the candidate alone, it measures against the running version. Equal is not
        // newer, so a feed listing the build already in use offers nothing.
        QVERIFY(!hd::is_newer(QString::fromLatin1(hd::APP_VERSION)));
    }

    // Feeds file their builds under this name, so a different spelling would leave the machine
    // without updates. The trim removes the newline that uname prints.
    void arch_is_the_machine_name() {
        QProcess uname;
        uname.start(QStringLiteral("uname"), {QStringLiteral("-m")});
        QVERIFY(uname.waitForFinished(30000));
        QCOMPARE(hd::arch(), QString::fromLocal8Bit(uname.readAllStandardOutput()).trimmed());
    }

    void feed_entries_data() {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<QString>("version"); // "" means no release
        QTest::addColumn<long long>("size");
        QTest::addColumn<QString>("published");
        const QByteArray a = hd::arch().toUtf8();
        // Wraps the given fields in a feed for this machine, so a row shows just the part of the
        // entry it is about.
        auto entry = [&](const QByteArray& fields) {
            return "{\"builds\": {\"" + a + "\": {" + fields + "}}}";
        };
        // The fraction of the size is cut off, not rounded: 85.9 gives 85.
        QTest::newRow("full")
            << entry("\"version\": \"1.0\", \"url\": \"https://x.test/a\", \"size_mb\": 85.9, "
                     "\"published\": \"2026-01-02\"")
            << "1.0" << 85LL << "2026-01-02";
        // Version and url decide whether there is a release at all. The size and the date are
        // extras: without them the release stands, with 0 and an empty text.
        QTest::newRow("size missing")
            << entry("\"version\": \"1.0\", \"url\": \"https://x.test/a\"") << "1.0" << 0LL << "";
        QTest::newRow("size null")
            << entry("\"version\": \"1.0\", \"url\": \"https://x.test/a\", \"size_mb\": null") << "1.0" << 0LL
            << "";
        // A number written as text is not converted. It counts as no size, and the release is
        // kept.
        QTest::newRow("size text")
            << entry("\"version\": \"1.0\", \"url\": \"https://x.test/a\", \"size_mb\": \"9\"") << "1.0"
            << 0LL << "";
        // The download address has to be https. Any other scheme drops the whole entry, even
        // though its version is fine.
        QTest::newRow("http url") << entry("\"version\": \"1.0\", \"url\": \"http://x.test/a\"") << "" << 0LL
                                  << "";
        QTest::newRow("javascript url")
            << entry("\"version\": \"1.0\", \"url\": \"javascript:alert(1)\"") << "" << 0LL << "";
        QTest::newRow("empty version")
            << entry("\"version\": \"\", \"url\": \"https://x.test/a\"") << "" << 0LL << "";
        // 1.0 without quotes is a JSON number, and a version has to be a text, so there is no
        // release.
        QTest::newRow("numeric version")
            << entry("\"version\": 1.0, \"url\": \"https://x.test/a\"") << "" << 0LL << "";
        QTest::newRow("other arch only")
            << QByteArray("{\"builds\": {\"sparc\": {\"version\": \"9\", \"url\": \"https://x.test/a\"}}}")
            << "" << 0LL << "";
        // This row and the next put a wrong type where an object belongs, one level apart. Both
        // have to end in "no release", not in an error from the JSON look-up.
        QTest::newRow("builds a list") << QByteArray("{\"builds\": []}") << "" << 0LL << "";
        QTest::newRow("entry a string") << "{\"builds\": {\"" + a + "\": \"1.0\"}}"
                                        << "" << 0LL << "";
    }
    void feed_entries() {
        QFETCH(QByteArray, feed);
        QFETCH(QString, version);
        QFETCH(long long, size);
        QFETCH(QString, published);
        const auto r = hd::read_feed(hd::parse_json(feed.toStdString()));
        QCOMPARE(r.has_value(), !version.isEmpty());
        // Rows that expect no release end here; reading through an empty optional below would be
        // undefined.
        if (!r) return;
        QCOMPARE(r->version, version);
        QCOMPARE(r->size_mb, size);
        QCOMPARE(r->published, published);
    }

    // Two rules run through these rows. From https a redirect may go to https alone, on whatever
    // host. From plain http on loopback it may go to https or stay on loopback.
    void redirect_policy_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https to https") << "https://a.test/f"
                                        << "https://cdn.test/f" << true;
        QTest::newRow("https to http") << "https://a.test/f"
                                       << "http://a.test/f" << false;
        // Loopback http is accepted as a step from loopback http, not as a way down from https.
        QTest::newRow("https to http loopback") << "https://a.test/f"
                                                << "http://127.0.0.1/f" << false;
        QTest::newRow("https to file") << "https://a.test/f"
                                       << "file:///etc/passwd" << false;
        QTest::newRow("loopback http to https") << "http://127.0.0.1:5/f"
                                                << "https://a.test/f" << true;
        QTest::newRow("loopback http to loopback") << "http://127.0.0.1:5/f"
                                                   << "http://localhost:6/g" << true;
        QTest::newRow("loopback http to remote http") << "http://127.0.0.1:5/f"
                                                      << "http://a.test/f" << false;
        QTest::newRow("ipv6 loopback") << "http://[::1]:5/f"
                                       << "http://[::1]:5/g" << true;
    }
    void redirect_policy() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, allowed);
        QCOMPARE(hd::redirect_allowed(QUrl(from), QUrl(to)), allowed);
    }

    void feed_address_and_environment() {
        QCOMPARE(hd::feed_url(), QString::fromLatin1(hd::BUILT_IN_FEED_URL));
        QVERIFY(hd::feed_url().startsWith("https://") && hd::feed_url().endsWith(hd::FEED_PATH));
        // Blanks alone count as not set, so the built-in address stays in force.
        qputenv("HARROWDECK_UPDATE_URL", "  ");
        QCOMPARE(hd::feed_url(), QString::fromLatin1(hd::BUILT_IN_FEED_URL));
        qputenv("HARROWDECK_UPDATE_URL", "http://127.0.0.1:9/x.json");
        QCOMPARE(hd::feed_url(), QStringLiteral("http://127.0.0.1:9/x.json"));
        QVERIFY(!hd::feed_address_allowed(QUrl("http://updates.example.com/latest.json")));
        // The address is refused, so nothing has to be served meanwhile and the blocking call can
        // be made on this thread.
        QVERIFY(!hd::fetch_feed(QStringLiteral("http://updates.example.com/latest.json"), 1).feed);
    }

    // `reached` means that a JSON object came back with a good status. It says nothing about a
    // release in it: the last row has no "builds" at all and still counts as reached.
    void fetch_outcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reached");
        QTest::newRow("object") << 200 << feed_with("0.3.0") << true;
        QTest::newRow("malformed") << 200 << QByteArray("{\"builds\": ") << false;
        QTest::newRow("a list") << 200 << QByteArray("[1, 2]") << false;
        // The body is a good feed, so the status alone makes this one fail.
        QTest::newRow("server error") << 500 << feed_with("0.3.0") << false;
        QTest::newRow("not found") << 404 << QByteArray("{}") << false;
        QByteArray big = feed_with("0.3.0");
        // Blanks after the opening brace are allowed in JSON, so the document stays valid and its
        // size is all that can be held against it. The padding alone is already over the limit of
        // 64,000 bytes.
        big.insert(1, QByteArray(64'001, ' '));
        QTest::newRow("oversized valid json") << 200 << big << false;
        QByteArray limit = feed_with("0.3.0");
        // Fills the feed up to exactly 64,000 bytes: one of 120 bytes would get 63,880 blanks.
        // Together with the row above this pins the limit as inclusive.
        limit.insert(1, QByteArray(64'000 - limit.size(), ' '));
        QTest::newRow("exactly at the limit") << 200 << limit << true;
        QTest::newRow("invalid utf-8 replaced") << 200 << QByteArray("{\"x\": \"\xff\"}") << true;
    }
    void fetch_outcomes() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, reached);
        HttpServer server;
        server.set_answer("/latest.json", feed_answer(status, body));
        const hd::FeedFetch f = fetch_async(server.url("/latest.json"));
        QVERIFY2(f.feed.has_value() == reached, qPrintable(f.error));
        // value(0) gives an empty array when no request arrived, so the comparison fails with a
        // message where indexing would assert. The expected form is name/version (machine), and it
        // is checked for the failing answers too.
        QCOMPARE(server.user_agents().value(0),
                 QByteArray("Harrowdeck/") + hd::APP_VERSION + " (" + hd::arch().toUtf8() + ")");
    }

    void fetch_redirects() {
        HttpServer server;
        server.set_answer("/old.json", feed_answer(302, {}, server.url("/latest.json").toUtf8()));
        server.set_answer("/latest.json", feed_answer(200, feed_with("0.3.0")));
        // Plain http on a remote host, which the redirect rule turns down.
        server.set_answer("/away.json", feed_answer(302, {}, "http://updates.example.com/latest.json"));
        QVERIFY(fetch_async(server.url("/old.json")).feed);
        const hd::FeedFetch refused = fetch_async(server.url("/away.json"));
        QVERIFY(!refused.feed);
        // An unreachable host would leave the feed empty as well. The word in the error shows that
        // the rule stopped the fetch, not the network.
        QVERIFY2(refused.error.contains("redirect"), qPrintable(refused.error));
    }

    void fetch_times_out_and_unreachable() {
        HttpServer server;
        server.set_answer("/hang.json", feed_answer(200, {}, {}, true));
        QElapsedTimer t;
        t.start();
        const hd::FeedFetch hung = fetch_async(server.url("/hang.json"), 1);
        QVERIFY(!hung.feed);
        // A wide margin over the 1 s time-out, so that a slow machine does not fail the case. What
        // counts is that the fetch ends although the server never answers.
        QVERIFY2(t.elapsed() < 60'000, "the time-out bounds the request");

        // Taken before the close, while the server still has it. Afterwards nothing listens on
        // that port, and the connection is refused.
        const quint16 port = server.port();
        server.close();
        QVERIFY(!fetch_async(QStringLiteral("http://127.0.0.1:%1/latest.json").arg(port)).feed);
    }

    // A manual check through the window's prompt: the box and its words for each kind of feed.
    void manual_check_answers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString newest = QStringLiteral("Harrowdeck 0.2.1 is the newest build for %1.").arg(hd::arch());
        const QString unreachable =
            QStringLiteral("Could not reach the update server. Check your connection and try again.");
        QTest::newRow("newer") << 200 << feed_with("0.3.0") << "Update Available"
                               << "You have 0.2.1 · 85 MB";
        QTest::newRow("same") << 200 << feed_with("0.2.1") << "Check for Updates" << newest;
        QTest::newRow("older") << 200 << feed_with("0.2.0") << "Check for Updates" << newest;
        // The version is newer, but read_feed drops an entry whose download is not https. The user
        // is told that the build is current, not that the server failed.
        QTest::newRow("http download")
            << 200 << feed_with("0.3.0", "http://example.com/h.tar.gz") << "Check for Updates" << newest;
        QTest::newRow("malformed") << 200 << QByteArray("{nope") << "Check for Updates" << unreachable;
        QByteArray big = feed_with("0.3.0");
        big.insert(1, QByteArray(70'000, ' '));
        QTest::newRow("oversized") << 200 << big << "Check for Updates" << unreachable;
        // -1 is no HTTP status: it tells the test to close the server before the check.
        QTest::newRow("unreachable") << -1 << QByteArray() << "Check for Updates" << unreachable;
    }
    void manual_check_answers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, title);
        QFETCH(QString, text);
        HttpServer server;
        server.set_answer("/latest.json", feed_answer(status, body));
        // Read while the server is still open, since the address contains its port.
        QString url = server.url("/latest.json");
        if (status < 0) server.close();
        qputenv("HARROWDECK_UPDATE_URL", url.toUtf8());

        QWidget window;
        // The first two numbers are the delay before the first timed check and the time between
        // checks, in milliseconds; at ten minutes neither comes due during the case. The `false`
        // stands for a build that is not packaged.
        hd::UpdateChecker checker(hd::UpdateChecker::Options{600'000, 600'000, false, {}});
        hd::UpdatePrompt prompt(&checker, &window);
        QList<QUrl> opened;
        // Takes the place of the real opener, so the test records the address and no browser
        // starts.
        prompt.open_url = [&](const QUrl& u) {
            opened << u;
            return true;
        };
        QSignalSpy checked(&checker, &hd::UpdateChecker::checked);
        hd::test::ModalAnswer answer;
        // Set up before the check, because the box is modal and waits for an answer once it is
        // open.
        hd::test::answer_next_box(&answer, QMessageBox::RejectRole);
        prompt.check_for_updates();
        QTRY_COMPARE_WITH_TIMEOUT(answer.seen, 1, 60'000);
        QCOMPARE(answer.title, title);
        QVERIFY2(answer.text.contains(text), qPrintable(answer.text));
        QVERIFY(opened.isEmpty());
        if (title == QStringLiteral("Update Available")) {
            QVERIFY(answer.text.contains("Harrowdeck 0.3.0"));
            QVERIFY(!answer.text.contains("85 MB ·")); // nothing after the size when unpublished
            QVERIFY(!answer.informative.contains(".zip") && !answer.informative.contains("Applications"));
            QVERIFY(answer.informative.contains("they live outside the app"));
            // `window` is never shown, so isVisible() would be false whatever the prompt did.
            // isVisibleTo() tells whether the button would appear together with the window.
            QVERIFY(prompt.button()->isVisibleTo(&window));
            QCOMPARE(prompt.button()->text(), QStringLiteral("Update to 0.3.0"));
            QCOMPARE(prompt.button()->toolTip(),
                     QStringLiteral("Harrowdeck 0.3.0 is available (you have 0.2.1)"));
        } else {
            QVERIFY(!prompt.button()->isVisibleTo(&window));
        }
    }

    void download_and_skip() {
        HttpServer server;
        server.set_answer("/latest.json", feed_answer(200, feed_with("0.3.0")));
        qputenv("HARROWDECK_UPDATE_URL", server.url("/latest.json").toUtf8());
        QWidget window;
        hd::UpdateChecker checker(hd::UpdateChecker::Options{600'000, 600'000, false, {}});
        hd::UpdatePrompt prompt(&checker, &window);
        QList<QUrl> opened;
        prompt.open_url = [&](const QUrl& u) {
            opened << u;
            return true;
        };

        hd::test::ModalAnswer answer;
        // The accept role is the download button: taking it opens the url from the feed, exactly
        // once.
        hd::test::answer_next_box(&answer, QMessageBox::AcceptRole);
        prompt.check_for_updates();
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 60'000);
        QCOMPARE(opened[0], QUrl("https://example.com/h.tar.gz"));
        QVERIFY(prompt.button()->isVisibleTo(&window)); // the button stays after Download

        hd::test::ModalAnswer skip;
        hd::test::answer_next_box(&skip, QMessageBox::DestructiveRole);
        prompt.button()->click();
        // Compared without waiting: the release is already known, so the box opens and is answered
        // inside click().
        QCOMPARE(skip.seen, 1);
        QCOMPARE(hd::skipped_version(), QStringLiteral("0.3.0"));
        QVERIFY(!prompt.button()->isVisibleTo(&window));
        QVERIFY(!prompt.pending());
        // Skipping clears what the prompt has pending and hides its button, but the checker keeps
        // the release it found.
        QCOMPARE(checker.latest()->version, QStringLiteral("0.3.0")); // still offered on request
    }

    void timed_checks_follow_packaging_and_setting() {
        HttpServer server;
        server.set_answer("/latest.json", feed_answer(200, feed_with("0.3.0")));
        qputenv("HARROWDECK_UPDATE_URL", server.url("/latest.json").toUtf8());

        { // A development build never asks on its own.
            // First check after 10 ms, then one every 50 ms, so a build that did ask by itself
            // would do so well within the three rounds the helper waits.
            hd::UpdateChecker dev(hd::UpdateChecker::Options{10, 50, false, {}});
            QVERIFY(only_the_marker_asked(dev, server, 50));
        }
        { // Packaged with the setting off: the timer runs, its checks do nothing.
            hd::save_setting(hd::AUTO_SETTING, Json(false));
            hd::UpdateChecker off(hd::UpdateChecker::Options{10, 50, true, {}});
            QVERIFY(only_the_marker_asked(off, server, 50));
            // Switched on while running: the next tick checks.
            QSignalSpy available(&off, &hd::UpdateChecker::available);
            // The same checker picks this up, so the setting is read at each tick and not just
            // when the checker is made.
            hd::save_setting(hd::AUTO_SETTING, Json(true));
            QTRY_VERIFY_WITH_TIMEOUT(available.count() >= 1, 60'000);
            QCOMPARE(available[0][0].value<Release>().version, QStringLiteral("0.3.0"));
        }
        { // First check after the delay, and a skipped version shows nothing on timed checks.
            hd::skip_version(QStringLiteral("0.3.0"));
            HttpServer fresh; // the earlier checkers' last requests may still be arriving at `server`
            fresh.set_answer("/latest.json", feed_answer(200, feed_with("0.3.0")));
            qputenv("HARROWDECK_UPDATE_URL", fresh.url("/latest.json").toUtf8());
            // One check after 10 ms and the next ten minutes later, which is why exactly one
            // request can be expected below.
            hd::UpdateChecker packaged(hd::UpdateChecker::Options{10, 600'000, true, {}});
            QSignalSpy available(&packaged, &hd::UpdateChecker::available);
            // Waiting for latest() shows that the timed check has finished and found 0.3.0. Only
            // then does a count of 0 for `available` mean that the skip held it back, not that the
            // answer was still on its way.
            QTRY_VERIFY_WITH_TIMEOUT(packaged.latest().has_value(), 60'000);
            QCOMPARE(fresh.requests().size(), 1);
            QCOMPARE(available.count(), 0);
            // A manual check offers it all the same.
            QSignalSpy checked(&packaged, &hd::UpdateChecker::checked);
            packaged.check(true);
            QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 60'000);
            QCOMPARE(available.count(), 1);
            // The second argument of the signal is true for a check asked for by hand.
            QVERIFY(checked[0][1].toBool());
        }
    }

    void toolbar_button_shows_once_an_update_is_known() {
        // In a tool bar only the widget's action can show it: showing the widget did nothing.
        HttpServer server;
        server.set_answer("/latest.json", feed_answer(200, feed_with("0.3.0")));
        qputenv("HARROWDECK_UPDATE_URL", server.url("/latest.json").toUtf8());
        QMainWindow window;
        QToolBar* bar = window.addToolBar("Main");
        hd::UpdateChecker checker(hd::UpdateChecker::Options{600'000, 600'000, false, {}});
        hd::UpdatePrompt prompt(&checker, &window);
        // addWidget returns the action that controls the button inside the bar. The prompt needs
        // it to make the button appear.
        prompt.set_toolbar_action(bar->addWidget(prompt.button()));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!prompt.button()->isVisible());
        hd::test::ModalAnswer answer;
        hd::test::answer_next_box(&answer, QMessageBox::RejectRole); // "Later"
        prompt.check_for_updates();
        QTRY_COMPARE_WITH_TIMEOUT(answer.seen, 1, 60'000);
        QVERIFY(prompt.button_shown());
        // Retried, because the tool bar may show the widget a little after its action has become
        // visible.
        QTRY_VERIFY(prompt.button()->isVisible());
        QCOMPARE(prompt.button()->text(), QStringLiteral("Update to 0.3.0"));
    }

    void two_requests_one_answer() {
        HttpServer server;
        // The feed offers the running version, so the one box expected is the one saying that the
        // build is current.
        server.set_answer("/latest.json", feed_answer(200, feed_with("0.2.1")));
        qputenv("HARROWDECK_UPDATE_URL", server.url("/latest.json").toUtf8());
        QWidget window;
        hd::UpdateChecker checker(hd::UpdateChecker::Options{600'000, 600'000, false, {}});
        hd::UpdatePrompt prompt(&checker, &window);
        QSignalSpy checked(&checker, &hd::UpdateChecker::checked);
        hd::test::ModalAnswer answer;
        hd::test::answer_next_box(&answer, QMessageBox::AcceptRole);
        prompt.check_for_updates();
        // Asked again before the first answer can have been handled, as with a double click. Both
        // checks report through `checked`, but the user gets a single box.
        prompt.check_for_updates();
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 2, 60'000);
        QVERIFY(hd::test::drain_events()); // a box still queued would be up now
        QCOMPARE(answer.seen, 1);
    }

    // A real TLS feed on loopback with a throwaway certificate authority.
    void https_feed_and_downgrade() {
        QTemporaryDir dir;
        QProcess openssl;
        // The certificate is self-signed, so it can later be added as its own authority. The
        // subjectAltName entry is needed because the feed is addressed by IP, and -nodes leaves
        // the key without a passphrase so that QSslKey can read it.
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                       dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
        QVERIFY(openssl.waitForFinished(60'000));
        QCOMPARE(openssl.exitCode(), 0);
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(dir.filePath("cert.pem"));
        QCOMPARE(certs.size(), 1);
        QFile key_file(dir.filePath("key.pem"));
        QVERIFY(key_file.open(QIODevice::ReadOnly));
        const QSslKey key(&key_file, QSsl::Rsa);
        QVERIFY(!key.isNull());

        HttpServer plain;
        plain.set_answer("/latest.json", feed_answer(200, feed_with("0.3.0")));
        HttpServer tls(QStringLiteral("127.0.0.1"), 0, certs[0], key);
        tls.set_answer("/latest.json", feed_answer(200, feed_with("0.3.0")));
        // A relative location is resolved against the address just asked, so this redirect stays
        // on https and is allowed.
        tls.set_answer("/moved.json", feed_answer(301, {}, "/latest.json"));
        // The target would answer with a good feed, so this fetch can fail for no other reason
        // than the step down to plain http.
        tls.set_answer("/down.json", feed_answer(302, {}, plain.url("/latest.json").toUtf8()));
        QVERIFY(tls.url("/").startsWith("https://"));

        // Not trusted yet: a TLS failure is "not reached".
        QVERIFY(!fetch_async(tls.url("/latest.json")).feed);
        QCOMPARE(tls.requests().size(), 0); // refused in the handshake, before any request

        // The default configuration belongs to the whole process, and the fetches on the worker
        // threads pick it up from there.
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = saved;
        trusting.addCaCertificate(certs[0]);
        QSslConfiguration::setDefaultConfiguration(trusting);
        const hd::FeedFetch ok = fetch_async(tls.url("/latest.json"));
        const hd::FeedFetch moved = fetch_async(tls.url("/moved.json"));
        const hd::FeedFetch down = fetch_async(tls.url("/down.json"));
        // Put back before the checks: a failing QVERIFY returns from the function at once and
        // would leave the throwaway authority trusted in the cases that follow.
        QSslConfiguration::setDefaultConfiguration(saved);

        QVERIFY2(ok.feed, qPrintable(ok.error));
        QVERIFY2(moved.feed, qPrintable(moved.error));
        QVERIFY(!down.feed);
        QVERIFY2(down.error.contains("redirect"), qPrintable(down.error));
        QCOMPARE(plain.requests().size(), 0); // the plain-http address was never asked
    }

    void stop_drops_the_outcome() {
        HttpServer server;
        server.set_answer("/hang.json", feed_answer(200, {}, {}, true));
        qputenv("HARROWDECK_UPDATE_URL", server.url("/hang.json").toUtf8());
        QElapsedTimer t;
        {
            hd::UpdateChecker checker(hd::UpdateChecker::Options{600'000, 600'000, true, {}});
            QSignalSpy checked(&checker, &hd::UpdateChecker::checked);
            checker.check(true);
            // Stopping makes sense only with a fetch under way, so the case waits until the
            // request has reached the server, which will not answer it.
            QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 60'000);
            checker.stop();
            checker.check(true); // a stopped checker does nothing
            // Started last, so what is measured is the destruction at the end of the block,
            // without the wait for the request.
            t.start();
        } // the destructor cuts the fetch short rather than waiting out the time-out
        QVERIFY2(t.elapsed() < 5'000, "a stopped checker does not wait out the fetch");
    }

    void menu_actions() {
        // Saved before the prompt is made, because the action takes its first check mark from the
        // setting.
        hd::save_setting(hd::AUTO_SETTING, Json(false));
        QWidget window;
        hd::UpdateChecker checker(hd::UpdateChecker::Options{600'000, 600'000, false, {}});
        hd::UpdatePrompt prompt(&checker, &window);
        QVERIFY(prompt.auto_action()->isCheckable());
        QVERIFY(!prompt.auto_action()->isChecked());
        // Triggering a checkable action flips it, and the prompt saves the new state. The second
        // trigger below shows that it goes back the same way.
        prompt.auto_action()->trigger();
        QVERIFY(hd::auto_enabled());
        HD_COMPARE_JSON(hd::load_setting(hd::AUTO_SETTING), Json(true));
        prompt.auto_action()->trigger();
        HD_COMPARE_JSON(hd::load_setting(hd::AUTO_SETTING), Json(false));
        QCOMPARE(prompt.check_action()->text(), QStringLiteral("Check for Updates…"));
    }

    void size_label_and_detail_line() {
        // Filled in the order version, url, size in MB, date.
        Release r{"1.0", "https://x.test/a", 85, ""};
        QCOMPARE(r.human_size(), QStringLiteral("85 MB"));
        QCOMPARE(hd::update_detail_line(r), QStringLiteral("You have 0.2.1 · 85 MB"));
        // 0 is what read_feed gives for an unknown size. The label is then empty, and the detail
        // line drops its separator along with it, leaving no stray dot.
        r.size_mb = 0;
        QCOMPARE(r.human_size(), QString());
        QCOMPARE(hd::update_detail_line(r), QStringLiteral("You have 0.2.1"));
        // The date is shown as the feed wrote it, so free text such as this passes through
        // unchanged.
        r.published = "March 2027";
        r.size_mb = 3;
        QCOMPARE(hd::update_detail_line(r), QStringLiteral("You have 0.2.1 · 3 MB · March 2027"));
    }
};

HD_TEST_MAIN(UpdatesTest)
#include "tst_updates.moc"
