// The terminal parser alone: what it hands on for text, controls, escapes, control sequences and
// strings, whatever the reads cut, and the limits that keep every sequence small.
#include "terminal/vt_parser.h"
#include "tests/support/test_main.h"

#include <QtTest>
#include <string>

using namespace hd::term;

namespace {

// Writes down everything the parser hands on, one line per call.
class Recorder : public VtHandler {
  public:
    // One entry per call, in call order, except that adjacent text runs share one. A test passes
    // only if the whole list matches, so extra, missing or reordered calls all fail.
    QStringList events;
    void print_ascii(const char* text, std::size_t size) override {
        // Runs cut by reads are joined: only what was printed counts.
        const QString s = QString::fromLatin1(text, qsizetype(size));
        // Only the last entry can grow: "a" then "b" gives "text ab", while a control between them
        // leaves "text a", "exec 10", "text b".
        if (!events.isEmpty() && events.last().startsWith(QLatin1String("text ")))
            events.last() += s;
        else
            events << QStringLiteral("text ") + s;
    }
    void print(char32_t ch) override {
        // Four hex digits are a minimum, so U+00E9 is padded and U+1F600 keeps its five. toUpper()
        // applies to the number alone.
        events << QStringLiteral("char U+") +
                      QStringLiteral("%1").arg(uint(ch), 4, 16, QLatin1Char('0')).toUpper();
    }
    void execute(unsigned char control) override { events << QStringLiteral("exec %1").arg(int(control)); }
    void esc_dispatch(const VtSequence& seq) override { events << QStringLiteral("esc ") + describe(seq); }
    void csi_dispatch(const VtSequence& seq) override { events << QStringLiteral("csi ") + describe(seq); }
    // The two ways a string can end are kept apart: "osc/bel " when bel is set, plain "osc "
    // otherwise.
    void osc_dispatch(std::string_view body, bool bel) override {
        events << QStringLiteral("osc%1 ").arg(bel ? QStringLiteral("/bel") : QString()) +
                      QString::fromUtf8(body.data(), qsizetype(body.size()));
    }
    void dcs_dispatch(const VtSequence& header, std::string_view data) override {
        events << QStringLiteral("dcs ") + describe(header) + QLatin1Char(' ') +
                      QString::fromUtf8(data.data(), qsizetype(data.size()));
    }

    // Rebuilds a sequence as leader, parameters, intermediates, final byte. DCS headers go through
    // it too, so "$q" is intermediate "$" with final "q".
    static QString describe(const VtSequence& seq) {
        QString out;
        if (seq.leader) out += QLatin1Char(seq.leader);
        for (int k = 0; k < seq.count; ++k) {
            // is_sub(k) tells how parameter k is joined to the one before it, so the separator is
            // written ahead of k and the first parameter has none.
            if (k > 0) out += seq.is_sub(k) ? QLatin1Char(':') : QLatin1Char(';');
            // An omitted parameter reads as 0: ESC [ ; 5 H gives "0;5H". With count 0 the loop
            // never runs, so ESC [ m gives just "m".
            out += QString::number(seq.params[k]);
        }
        for (int i = 0; i < seq.intermediate_count; ++i)
            out += QLatin1Char(seq.intermediates[i]);
        out += QLatin1Char(seq.final);
        return out;
    }
};

// Each call has its own parser and recorder, so no state passes from one table row to the next.
// The bytes go in as a single read.
QStringList parse(const QByteArray& bytes) {
    Recorder r;
    VtParser p;
    p.feed(std::string_view(bytes.constData(), std::size_t(bytes.size())), r);
    return r.events;
}

} // namespace

class TestVtParser : public QObject {
    Q_OBJECT
  private slots:
    void hands_on_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("text and controls")
            << QByteArray("ab\r\ncd\x07")
            << QStringList{"text ab", "exec 13", "exec 10", "text cd", "exec 7"};
        QTest::newRow("utf-8") << QByteArray("a\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80")
                               << QStringList{"text a", "char U+00E9", "char U+6F22", "char U+1F600"};
        // A lead byte without its continuation costs one U+FFFD, and the "(" after it still
        // prints. ED A0 80 would encode a surrogate, so each of its three bytes becomes a U+FFFD
        // of its own.
        QTest::newRow("bytes that are not utf-8 become U+FFFD")
            << QByteArray("\xc3(\xff\xed\xa0\x80x")
            << QStringList{"char U+FFFD", "text (",      "char U+FFFD", "char U+FFFD",
                           "char U+FFFD", "char U+FFFD", "text x"};
        // The literal is split after \x1b because a C++ hex escape takes every hex digit that
        // follows, and the 7 would become part of it.
        QTest::newRow("escapes") << QByteArray("\x1b"
                                               "7\x1b(0\x1b#8")
                                 << QStringList{"esc 7", "esc (0", "esc #8"};
        // The last event has two spaces: one from the recorder's "csi " prefix, the other the
        // sequence's own intermediate byte.
        QTest::newRow("control sequence") << QByteArray("\x1b[1;31m\x1b[?1049h\x1b[>c\x1b[ q")
                                          << QStringList{"csi 1;31m", "csi ?1049h", "csi >c", "csi  q"};
        QTest::newRow("empty parameters") << QByteArray("\x1b[;5H\x1b[m") << QStringList{"csi 0;5H", "csi m"};
        QTest::newRow("sub-parameters")
            << QByteArray("\x1b[38:2::1:2:3;4:3m") << QStringList{"csi 38:2:0:1:2:3;4:3m"};
        // The parameter being read survives the line feed: 1 before it and 2 after it make 12.
        QTest::newRow("a control inside a sequence acts at once")
            << QByteArray("\x1b[1\n2H") << QStringList{"exec 10", "csi 12H"};
        // With ST, the ESC already ends the string, so the backslash arrives as an escape of its
        // own. A closing BEL is used up and gives no "exec 7".
        QTest::newRow("osc ends with BEL or ST")
            << QByteArray("\x1b]0;t\xc3\xa9\x07\x1b]2;x\x1b\\")
            << QStringList{QString::fromUtf8("osc/bel 0;t\u00e9"), "osc 2;x", "esc \\"};
        QTest::newRow("an escape ends a string and begins its own")
            << QByteArray("\x1b]2;a\x1b[1m") << QStringList{"osc 2;a", "csi 1m"};
        QTest::newRow("dcs") << QByteArray("\x1bP$qm\x1b\\") << QStringList{"dcs $q m", "esc \\"};
        QTest::newRow("CAN cancels a sequence") << QByteArray("\x1b[12\x18z") << QStringList{"text z"};
        QTest::newRow("SUB cancels a string") << QByteArray("\x1b]2;a\x1a"
                                                            "b")
                                              << QStringList{"text b"};
        // The unfinished sequence gives no event, and the "m" that would have ended it is plain
        // text by then.
        QTest::newRow("a byte above ASCII ends an escape and shows")
            << QByteArray("\x1b[1\xc3\xa9m") << QStringList{"char U+00E9", "text m"};
        // BEL does not end these strings as it does an OSC: the "y" after it is still swallowed,
        // and no "exec 7" appears.
        QTest::newRow("SOS, PM and APC are read to their end")
            << QByteArray("\x1b_payload\x1b\\x\x1b^pm\x07y\x1b\\z")
            << QStringList{"esc \\", "text x", "esc \\", "text z"};
        // The rest is skipped up to the final byte "h", so only "x" prints.
        QTest::newRow("a private marker after parameters drops the sequence")
            << QByteArray("\x1b[1?hx") << QStringList{"text x"};
    }
    void hands_on() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, events);
        QCOMPARE(parse(bytes), events);
    }

    // Reads cut a sequence, a string or a character anywhere: the same events come out.
    void reads_cut_anywhere() {
        const QByteArray bytes(
            "x\x1b[38;2;1;2;3;48;5;21m\xe6\xbc\xa2\x1b]2;title\x1b\\\x1bP$qr\x1b\\\x1b(0q\r\n");
        // The reference comes from the parser itself, so this test shows only that cuts make no
        // difference. Whether the events are right is for the tables to show.
        const QStringList whole = parse(bytes);
        // Both ends are included, so an empty first read and an empty second read are covered as
        // well.
        for (int cut = 0; cut <= bytes.size(); ++cut) {
            Recorder r;
            VtParser p;
            p.feed(std::string_view(bytes.constData(), std::size_t(cut)), r);
            p.feed(std::string_view(bytes.constData() + cut, std::size_t(bytes.size() - cut)), r);
            QCOMPARE(r.events, whole);
        }
        // Single bytes put a cut at every position at once, so the three-byte character is spread
        // over three reads.
        Recorder r;
        VtParser p;
        for (char c : bytes)
            p.feed(std::string_view(&c, 1), r);
        QCOMPARE(r.events, whole);
    }

    void limits_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("events");
        QByteArray many("\x1b[");
        for (int i = 1; i <= 40; ++i)
            many += QByteArray::number(i) + (i < 40 ? ";" : "m");
        // Built from MAX_PARAMS, so the expected text follows the constant. The final "m" must
        // still be acted on after the surplus numbers are dropped.
        QString kept;
        for (int i = 1; i <= VtSequence::MAX_PARAMS; ++i)
            kept += QString::number(i) + (i < VtSequence::MAX_PARAMS ? QStringLiteral(";") : QString());
        QTest::newRow("parameters past the limit are dropped") << many << QStringList{"csi " + kept + "m"};
        // The first number has twenty digits, more than 64 bits can hold, so the value has to be
        // capped while digits are read. 70000 is a plain overshoot.
        QTest::newRow("numbers stop at 65535")
            << QByteArray("\x1b[99999999999999999999;70000H") << QStringList{"csi 65535;65535H"};
        QTest::newRow("three intermediates drop the sequence")
            << QByteArray("\x1b[1!!!p\x1b(((Bx") << QStringList{"text x"};
        // No shortened string is handed on, and the surplus is still read up to the BEL, or the
        // "a"s would show as text before "ok".
        QTest::newRow("a string past the limit is dropped")
            << (QByteArray("\x1b]2;") + QByteArray(int(VtParser::MAX_STRING) + 10, 'a') + "\x07ok")
            << QStringList{"text ok"};
        // The "2;" counts towards the limit: 2 bytes and MAX_STRING - 2 letters make exactly
        // MAX_STRING.
        QTest::newRow("a string at the limit is kept")
            << (QByteArray("\x1b]2;") + QByteArray(int(VtParser::MAX_STRING) - 2, 'a') + "\x07")
            << QStringList{"osc/bel 2;" + QString(int(VtParser::MAX_STRING) - 2, QLatin1Char('a'))};
        // After 200,000 parameter bytes the parser must still be inside the sequence, so that "H"
        // ends it and only "ok" prints.
        QTest::newRow("a runaway sequence ends at its final byte")
            << (QByteArray("\x1b[") + QByteArray("1;").repeated(100000) + "Hok")
            << QStringList{"csi " + QStringLiteral("1;").repeated(VtSequence::MAX_PARAMS - 1) + "1H",
                           "text ok"};
    }
    void limits() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, events);
        QCOMPARE(parse(bytes), events);
    }
};

HD_TEST_MAIN(TestVtParser)
#include "tst_vt_parser.moc"
