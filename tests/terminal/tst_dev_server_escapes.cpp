// Escape removal for the address search gives what the regular expression it replaced gave, and
// addresses are found in raw pty reads however the reads split them.
#include "terminal/dev_server.h"
#include "terminal/dev_server_watcher.h"
#include "tests/support/http_server.h"
#include "tests/support/test_main.h"

#include <QSignalSpy>

#include <QRegularExpression>
#include <random>

using namespace hd;

// Checks escape removal and address finding with Qt data-driven tests. One pair of slots feeds
// fixed strings to strip_escapes and to a regular expression, and a further slot does the same
// with random strings; the two results must be equal. The last pair passes byte chunks to a
// DevServerWatcher and waits for its found signal. Each _data slot fills the table that the slot
// of the same name fetches row by row.
class TestDevServerEscapes : public QObject {
    Q_OBJECT
  private slots:
    void stripping_matches_pattern_data();
    void stripping_matches_pattern();
    void random_text_matches_pattern();
    void raw_bytes_find_the_address_data();
    void raw_bytes_find_the_address();
};

namespace {

// The last alternative leaves out "[" but takes "]". An unfinished "\x1b[12;" therefore stays
// whole, while an unterminated "\x1b]0;title" loses two characters and leaves "0;title".
QString by_pattern(QString text) {
    static const QRegularExpression re(QStringLiteral("\\x1b\\][^\\x07\\x1b]*(?:\\x07|\\x1b\\\\)"
                                                      "|\\x1b\\[[0-9;?]*[ -/]*[@-~]"
                                                      "|\\x1b[@-Z\\\\-_]"));
    // One pass from left to right: text that closes up around a removed match is not searched
    // again.
    text.remove(re);
    return text;
}

} // namespace

void TestDevServerEscapes::stripping_matches_pattern_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("no escapes at all");
    QTest::newRow("colours") << QStringLiteral("\x1b[0m\x1b[01;34msrc\x1b[0m  http://localhost:3000\x1b[K");
    QTest::newRow("osc-bel") << QStringLiteral("a\x1b]0;title\x07b");
    QTest::newRow("osc-st") << QStringLiteral("a\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\b");
    QTest::newRow("osc-unterminated") << QStringLiteral("a\x1b]0;title");
    // The title may not contain an escape, so only "\x1b]" goes, then the colour: "a0;title" is
    // left.
    QTest::newRow("osc-broken-by-escape") << QStringLiteral("a\x1b]0;ti\x1b[31mtle");
    QTest::newRow("csi-private") << QStringLiteral("\x1b[?1049h\x1b[?25l x \x1b[2 q");
    QTest::newRow("csi-unfinished") << QStringLiteral("a\x1b[12;");
    QTest::newRow("csi-bad-final") << QStringLiteral("a\x1b[12\x01b");
    // Split literals keep the 7 from being read as another hex digit of \x1b. ESC 7 and ESC =
    // survive, being outside the two-character range.
    QTest::newRow("two-char") << QStringLiteral("\x1b"
                                                "7\x1b"
                                                "M\x1b\\\x1b_\x1b^x\x1b=");
    QTest::newRow("escape-then-bracket") << QStringLiteral("\x1b[\x1b[0m");
    QTest::newRow("lone-escape-at-end") << QStringLiteral("abc\x1b");
    QTest::newRow("double-escape") << QStringLiteral("\x1b\x1b[0mz");
    QTest::newRow("unicode") << QStringLiteral("h\u00e9 \x1b[1m\U0001F600\x1b[0m \u65e5");
}

void TestDevServerEscapes::stripping_matches_pattern() {
    QFETCH(QString, text);
    QCOMPARE(strip_escapes(text), by_pattern(text));
}

void TestDevServerEscapes::random_text_matches_pattern() {
    // Random runs of the characters that matter to the three forms.
    const QString alphabet = QStringLiteral("\x1b\x1b\x1b[]\\\x07;?0912 /@AZ^_`~mqa\u00e9");
    // The fixed seed gives the same strings on every run, so a mismatch can be repeated.
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // Lengths run from 0 to 39, so empty text is tried too.
        const int n = int(rng() % 40);
        for (int i = 0; i < n; ++i)
            text += alphabet.at(int(rng() % alphabet.size()));
        QCOMPARE(strip_escapes(text), by_pattern(text));
    }
}

void TestDevServerEscapes::raw_bytes_find_the_address_data() {
    // PORT is replaced in each read separately, so a row must never split that word.
    QTest::addColumn<QByteArrayList>("reads");
    QTest::newRow("whole") << QByteArrayList{"  Local:   http://localhost:PORT/\n"};
    QTest::newRow("inside the host") << QByteArrayList{"  Local:   http://loc", "alhost:PORT/\n"};
    QTest::newRow("between the slashes")
        << QByteArrayList{"ready at \x1b[1mhttp:/", "/127.0.0.1:PORT\x1b[0m\r\n"};
    QTest::newRow("before the slashes") << QByteArrayList{"ready at http:", "//localhost:PORT/\r\n"};
    QTest::newRow("inside a colour escape")
        << QByteArrayList{"  Local:   \x1b[36mhttp://localhost:\x1b[", "1mPORT\x1b[22m/\x1b[39m\n"};
    // A character split between reads, and much output before the address.
    QByteArray busy;
    // Comes to 7690 bytes, with a two-byte character in every round.
    for (int i = 0; i < 300; ++i)
        busy += "\x1b[01;34mdir" + QByteArray::number(i) + "\x1b[0m  caf\xc3\xa9 ";
    QTest::newRow("after a split character")
        << QByteArrayList{busy + "\xe6\x97", "\xa5 at http://localhost:PORT/\n"};
    // Cuts the three-byte character after its first byte; the row above cuts it after the second.
    QTest::newRow("split character then split address")
        << QByteArrayList{busy + "\xe6", "\x97\xa5 at http://local", "host:PORT/\n"};
}

void TestDevServerEscapes::raw_bytes_find_the_address() {
    QFETCH(QByteArrayList, reads);
    test::HttpServer server;
    QVERIFY(server.ok());
    QVERIFY(set_dev_server_offers_enabled(true));
    DevServerWatcher watcher;
    // The spy is connected before feeding, so a signal sent during feed_bytes is counted too.
    QSignalSpy found(&watcher, &DevServerWatcher::found);
    // Taken by value because replace edits the array in place.
    for (QByteArray read : reads)
        watcher.feed_bytes(read.replace("PORT", QByteArray::number(server.port())));
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 20000);
    // Only the port is compared, since rows name the host as localhost or 127.0.0.1.
    QVERIFY(found.at(0).at(0).toString().contains(QString::number(server.port())));
}

HD_TEST_MAIN(TestDevServerEscapes)
#include "tst_dev_server_escapes.moc"
