// (No raw strings here: moc misreads them.)
// The event-line JSON parser gives what nlohmann's parser gives, on tricky input, on recorded
// real streams and on random documents, and refuses what is not JSON.
#include "chat/fast_json.h"
#include "tests/support/test_main.h"
#include "tests/support/test_paths.h"

#include <QFile>
#include <QRandomGenerator>

using hd::Json;

namespace {

// Exceptions are switched off, so text nlohmann refuses comes back as a discarded value, which is
// turned into null here. A refusal and the text "null" therefore look alike, and callers use this
// only once fast_ok() has accepted the text.
Json reference(const std::string& text) {
    Json j = Json::parse(text, nullptr, false);
    return j.is_discarded() ? Json() : j;
}

// The verdict comes from the parser's ok flag, not from the value. The out value is written on
// refusal too, so read it only after a true result.
bool fast_ok(const std::string& text, Json* out = nullptr) {
    bool ok = false;
    Json j = hd::fast_parse_json(text.data(), text.data() + text.size(), &ok);
    if (out) *out = j;
    return ok;
}

// Kinds 0 to 4 are scalars, 5 is an array and 6 an object. Beyond depth 4 the draw is limited to 0
// to 4, which is what ends the recursion: counting the root as depth 0, containers stop at depth 4
// and their values at depth 5.
Json random_value(QRandomGenerator& rng, int depth) {
    const int kind = int(rng.bounded(depth > 4 ? 5 : 7));
    switch (kind) {
    case 0:
        return Json(nullptr);
    case 1:
        return Json(rng.bounded(2) == 1);
    case 2:
        // The shift of 0 to 59 places varies the size of the number: unshifted it can use the
        // whole signed 64-bit range, shifted by 59 it lies between -16 and 15.
        return Json(qint64(rng.generate64()) >> int(rng.bounded(60)));
    case 3:
        // Gives both signs and powers of ten from -20 to 19, always finite, since JSON has no way
        // to write infinity.
        return Json((rng.generateDouble() - 0.5) * std::pow(10.0, int(rng.bounded(40)) - 20));
    case 4: {
        std::string s;
        const int n = int(rng.bounded(20));
        for (int i = 0; i < n; ++i) {
            // Six draws in ten give printable ASCII, 0x20 to 0x7E. Sequences beyond ASCII are
            // appended whole, because dump() throws on a string that is not valid UTF-8.
            const quint32 pick = rng.bounded(10);
            if (pick < 6)
                s += char(' ' + rng.bounded(95));
            else if (pick == 6)
                s += char(rng.bounded(32)); // control characters, escaped on output
            else if (pick == 7)
                s += "\xC3\xA9";
            else if (pick == 8)
                s += "\xF0\x9F\x98\x80";
            else
                s += "\\\"/";
        }
        return Json(s);
    }
    case 5: {
        Json a = Json::array();
        const int n = int(rng.bounded(5));
        for (int i = 0; i < n; ++i)
            a.push_back(random_value(rng, depth + 1));
        return a;
    }
    default: {
        Json o = Json::object();
        const int n = int(rng.bounded(5));
        // Only k0 to k7 can be drawn, so a key may come up twice; the later value replaces the
        // earlier and the object has fewer than n members.
        for (int i = 0; i < n; ++i)
            o["k" + std::to_string(rng.bounded(8))] = random_value(rng, depth + 1);
        return o;
    }
    }
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row; the column names must match those given to QFETCH.
class TestFastJson : public QObject {
    Q_OBJECT

  private slots:
    void same_values_as_nlohmann_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("spaces") << QByteArray(" \t{ \"a\" : [ 1 , 2 ] , \"b\" : { } }\r\n");
        QTest::newRow("escapes") << QByteArray("{\"s\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"}");
        QTest::newRow("unicode escapes") << QByteArray("{\"s\":\"\\u00e9\\u4e2d\\ud83d\\ude00\"}");
        QTest::newRow("raw utf8") << QByteArray("{\"s\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}");
        QTest::newRow("numbers") << QByteArray("[0,-0,1,-1,12345678901234,1.5,-2.25e-3,1E10,6.02e+23]");
        // This is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one.
        QTest::newRow("big unsigned") << QByteArray("[18446744073709551615]");
        // One past each end of the 64-bit integers, 2^64 and -2^63 - 1; nlohmann falls back to a
        // double for these.
        QTest::newRow("too big for 64 bits") << QByteArray("[18446744073709551616,-9223372036854775809]");
        // The magnitude 2^63 does not fit a signed 64-bit integer, so reading the digits as signed
        // and then negating would overflow.
        QTest::newRow("min int") << QByteArray("[-9223372036854775808]");
        // Both are below the smallest double, so they become zero, the second keeping its minus
        // sign. Too small is accepted, while too large (1e400, among the refused rows) is not.
        QTest::newRow("underflow") << QByteArray("[1e-400,-2.5e-330]");
        QTest::newRow("literals") << QByteArray("[true,false,null]");
        QTest::newRow("repeated key, last wins") << QByteArray("{\"a\":1,\"b\":2,\"a\":3}");
        QTest::newRow("key order kept") << QByteArray("{\"z\":1,\"a\":2,\"m\":3}");
        QTest::newRow("deep but allowed") << QByteArray(200, '[') + QByteArray(200, ']');
        QTest::newRow("string") << QByteArray("\"just a string\"");
        QTest::newRow("long plain string") << "{\"s\":\"" + QByteArray(100, 'x') + "\"}";
        // The repeated unit is five bytes, which shares no factor with 8 or 16, so its sequences
        // straddle block edges at varying places.
        QTest::newRow("long text beyond ASCII")
            << "[\"" + QByteArray("\xC3\xA9\xE4\xB8\xAD").repeated(20) + "\"]";
        // The quote, a backslash or an escape at every place of a 16- and an eight-byte block,
        // with the bytes either side of the stops (0x1F is one, space, DEL and UTF-8 are not);
        // and strings ending just before the end of the text, read a byte at a time.
        for (int at = 0; at < 40; ++at) {
            // With at = 16, for example, the quote or escape is the first byte after one full
            // 16-byte block of the string.
            const QByteArray head(at, 'a');
            QTest::newRow(qPrintable(QStringLiteral("quote after %1").arg(at))) << "[\"" + head + "\",1]";
            QTest::newRow(qPrintable(QStringLiteral("escape after %1").arg(at)))
                << "[\"" + head + "\\n" + QByteArray(20, 'b') + "\"]";
            // Space (0x20) sits just above the control characters and ! (0x21) just below the
            // quote (0x22). DEL and the UTF-8 bytes catch a comparison that is off by one or
            // treats bytes as signed.
            QTest::newRow(qPrintable(QStringLiteral("near stops after %1").arg(at)))
                << "[\"" + head + " \x7F!\xC3\xA9\x21" + QByteArray(20, 'b') + "\"]";
            QTest::newRow(qPrintable(QStringLiteral("string at the end, %1 long").arg(at)))
                << "\"" + head + "\"";
        }
        // The two backslashes form one escape, so the quote after them does close the string.
        // Looking only at the byte before a quote would get this wrong.
        QTest::newRow("escaped backslash before the end") << QByteArray("{\"s\":\"ab\\\\\"}");
        QTest::newRow("escaped quotes in a row") << QByteArray("{\"s\":\"\\\"\\\"\\\\\\\"\"}");
        // A backslash and an n follow each number, so the plain stretches between escapes are just
        // one to four bytes long.
        QByteArray lines;
        for (int i = 1; i <= 3000; ++i)
            lines += QByteArray::number(i) + "\\n";
        QTest::newRow("tool output: an escape every few bytes") << "{\"content\":\"" + lines + "\"}";
        QByteArray many = "{";
        for (int i = 0; i < 40; ++i)
            many += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
        many += "\"k3\":99,\"k35\":100,\"k40\":[]}";
        QTest::newRow("repeated keys among many: first place, last value") << many;
        QTest::newRow("nested containers") << QByteArray("{\"a\":[{\"b\":[1,{\"c\":2}]},{\"d\":[]}],"
                                                         "\"e\":{\"f\":{\"g\":[3,4]}},\"h\":[[],[[5]]]}");
    }
    void same_values_as_nlohmann() {
        QFETCH(QByteArray, text);
        const std::string s = text.toStdString();
        Json fast;
        QVERIFY(fast_ok(s, &fast));
        const Json ref = reference(s);
        // Comparing the dumped text is stricter than ==, which ignores the difference between 1
        // and 1.0. The type check below adds what the text can't show for the outermost value,
        // such as signed against unsigned.
        QCOMPARE(QString::fromStdString(fast.dump()), QString::fromStdString(ref.dump()));
        QCOMPARE(fast.type(), ref.type());
    }

    void refuses_what_is_not_json_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("blank") << QByteArray("   ");
        QTest::newRow("trailing comma") << QByteArray("{\"a\":1,}");
        QTest::newRow("unquoted key") << QByteArray("{a:1}");
        QTest::newRow("single quotes") << QByteArray("{'a':1}");
        QTest::newRow("unterminated string") << QByteArray("{\"a\":\"b");
        QTest::newRow("raw newline in string") << QByteArray("{\"a\":\"b\nc\"}");
        QTest::newRow("raw tab in a long string") << "{\"a\":\"" + QByteArray(20, 'x') + "\t\"}";
        QTest::newRow("raw control character after an escape") << QByteArray("{\"a\":\"x\\ny\x01z\"}");
        QTest::newRow("unterminated after an escape") << QByteArray("{\"a\":\"x\\n");
        // The last quote is escaped, so the brace belongs to the string and the text ends inside
        // it.
        QTest::newRow("only an escaped quote to close") << QByteArray("{\"a\":\"x\\\"}");
        QTest::newRow("bad escape") << QByteArray("{\"a\":\"\\x41\"}");
        QTest::newRow("short unicode escape") << QByteArray("{\"a\":\"\\u12\"}");
        QTest::newRow("leading zero") << QByteArray("[01]");
        QTest::newRow("bare minus") << QByteArray("[-]");
        QTest::newRow("dot without digits") << QByteArray("[1.]");
        QTest::newRow("exponent without digits") << QByteArray("[1e]");
        QTest::newRow("two values") << QByteArray("{} {}");
        QTest::newRow("truncated") << QByteArray("{\"a\":[1,2");
        QTest::newRow("word") << QByteArray("nul");
        QTest::newRow("overflow") << QByteArray("[1e400]");
        // Every bracket is closed, so depth is the only ground for refusal. The row of 200 levels
        // above must still be accepted.
        QTest::newRow("too deep") << QByteArray(100000, '[') + QByteArray(100000, ']');
        // A raw control character at every place of a 16- and an eight-byte block.
        for (int at = 0; at < 40; ++at) {
            const QByteArray head(at, 'a');
            // The character is appended as a char, so the zero byte stays in the array instead of
            // ending it, and toStdString() carries it on to the parser.
            for (const char c : {'\x01', '\x1F', '\n', '\0'})
                QTest::newRow(qPrintable(QStringLiteral("control %1 after %2").arg(int(c)).arg(at)))
                    << "[\"" + head + c + QByteArray(20, 'b') + "\"]";
            QTest::newRow(qPrintable(QStringLiteral("unterminated after %1").arg(at))) << "[\"" + head;
        }
    }
    void refuses_what_is_not_json() {
        QFETCH(QByteArray, text);
        QVERIFY(!fast_ok(text.toStdString()));
    }

    // The expected strings are spelled out because nlohmann refuses a lone surrogate. Each becomes
    // U+FFFD (EF BF BD), and the y after the first must survive.
    void lone_surrogates_are_replaced() {
        Json j;
        QVERIFY(fast_ok("{\"a\":\"x\\ud800y\",\"b\":\"\\udc00\"}", &j));
        QCOMPARE(j["a"].get<std::string>(), std::string("x\xEF\xBF\xBDy"));
        QCOMPARE(j["b"].get<std::string>(), std::string("\xEF\xBF\xBD"));
    }

    void recorded_streams_read_the_same() {
        for (const char* name :
             {"claude_stream_session.jsonl", "claude_stream_tool.jsonl", "codex_stream_tool.jsonl"}) {
            QFile f((hd::test::fixtures_dir() + QStringLiteral("/")) + QLatin1String(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            int lines = 0;
            for (const QByteArray& line : f.readAll().split('\n')) {
                if (line.trimmed().isEmpty()) continue;
                ++lines;
                Json fast;
                QVERIFY(fast_ok(line.toStdString(), &fast));
                QVERIFY(fast == reference(line.toStdString()));
            }
            // Keeps an almost empty fixture from passing without having compared anything.
            QVERIFY(lines > 3);
        }
    }

    void random_documents_and_their_mutations_agree() {
        // The fixed seed gives the same documents on each run, so a failure can be repeated.
        QRandomGenerator rng(12345);
        for (int round = 0; round < 20000; ++round) {
            const Json value = random_value(rng, 0);
            // -1 writes the document on one line, 1 indents it over several, so white space
            // between tokens is covered too.
            std::string text = value.dump(rng.bounded(2) ? -1 : 1);
            Json fast;
            QVERIFY2(fast_ok(text, &fast), text.c_str());
            QVERIFY2(fast == reference(text), text.c_str());
            // A random byte changed, dropped or doubled: both accept, or both refuse.
            if (text.empty()) continue;
            std::string broken = text;
            const size_t at = rng.bounded(quint32(broken.size()));
            switch (rng.bounded(3)) {
            case 0:
                // Fifteen characters, matching the bound: the \\0 is a backslash and then the
                // digit zero, and the literal's closing zero byte is never picked.
                broken[at] = "{}[],:\"\\0a-.e \x01"[rng.bounded(15)];
                break;
            case 1:
                broken.erase(at, 1);
                break;
            default:
                broken.insert(at, 1, broken[at]);
                break;
            }
            // Changing or dropping one byte of a longer sequence leaves a broken one, so agreement
            // is asked only on valid UTF-8.
            if (!hd::utf8_valid(broken.data(), broken.data() + broken.size())) continue;
            if (broken.find("\\u") != std::string::npos) continue; // surrogate handling differs on purpose
            // Parsed directly, not through reference(), because a refusal must stay distinct from
            // null here.
            const Json ref = Json::parse(broken, nullptr, false);
            Json mine;
            const bool ok = fast_ok(broken, &mine);
            QVERIFY2(ok == !ref.is_discarded(), broken.c_str());
            if (ok) QVERIFY2(mine == ref, broken.c_str());
        }
    }

    void utf8_validation_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ascii") << QByteArray("plain text, long enough for words") << true;
        QTest::newRow("two, three, four bytes") << QByteArray("\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80") << true;
        QTest::newRow("stray continuation") << QByteArray("a\x80") << false;
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
        QTest::newRow("overlong three") << QByteArray("\xE0\x80\xAF") << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("cut short at the end") << QByteArray("abc\xE4\xB8") << false;
        // The bad byte comes right after eight ASCII bytes, where a check stepping by eight has
        // just moved on.
        QTest::newRow("ff byte") << QByteArray("12345678\xFF") << false;
    }
    void utf8_validation() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(hd::utf8_valid(bytes.constData(), bytes.constData() + bytes.size()), valid);
        // Qt replaces bad bytes when decoding, so only valid text survives the round trip. This
        // checks the row's own expectation independently.
        QCOMPARE(QString::fromUtf8(bytes).toUtf8() == bytes, valid);
    }

    // A bad byte, a good sequence or one cut short at every place of the 32- and eight-byte
    // runs of ASCII the check steps over.
    void utf8_checked_at_every_place() {
        const auto check = [](const QByteArray& bytes, bool valid) {
            QCOMPARE(hd::utf8_valid(bytes.constData(), bytes.constData() + bytes.size()), valid);
            QCOMPARE(QString::fromUtf8(bytes).toUtf8() == bytes, valid);
        };
        // 72 is two runs of 32 and one of eight, so each kind of step meets the odd byte at all
        // its positions.
        for (int at = 0; at < 72; ++at) {
            QByteArray ascii(72, 'a');
            ascii[at] = '\xFF';
            check(ascii, false);
            check(QByteArray(at, 'a') + "\xC3\xA9" + QByteArray(40, 'b'), true);
            check(QByteArray(at, 'a') + "\xE4\xB8", false);
            // The stray byte follows a valid sequence and more ASCII, so the check must pick up
            // its stepping again after the sequence and still catch the end.
            check(QByteArray(at, 'a') + "\xF0\x9F\x98\x80" + QByteArray(at, 'b') + "\x80", false);
        }
    }
};

// The Q_OBJECT class is defined in a .cpp, so moc's output has to be included after it, as the
// next line does.
HD_TEST_MAIN(TestFastJson)
#include "tst_fast_json.moc"
