// The scan that reads a transcript line's usage figures gives exactly what a whole parse of the
// line gives, on lines shaped like the CLI's and on the awkward ones.
#include "agent_cli/claude_status_transcripts.h"
#include "agent_cli/claude_usage_line.h"
#include "tests/support/test_main.h"

#include <QFile>
#include <QTemporaryDir>

using namespace hd;

// Declared before the rows: moc loses its way in raw string literals.
class TestClaudeUsageLine : public QObject {
    Q_OBJECT
  private slots:
    void scan_matches_whole_parse_data();
    void scan_matches_whole_parse();
    void reading_together_matches_one_by_one();
    void lone_surrogate_keeps_the_message_counted();
};

namespace {

// Opens the outer object and the message object and closes neither; line() adds both braces.
const char* const HEAD = R"({"parentUuid":"6f1e","isSidechain":false,"type":"assistant","message":{)";

// The members follow an open brace, so they must not begin with a comma. `after` lands between the
// two closing braces, among the outer object's members, and so must begin with one.
QByteArray line(const QByteArray& message_members, const QByteArray& after = {}) {
    return QByteArray(HEAD) + message_members + "}" + after + "}";
}

// Has no comma at either end, so rows that put members before it supply their own.
const QByteArray USAGE =
    R"("usage":{"input_tokens":4,"cache_creation_input_tokens":1200,"cache_read_input_tokens":20000,"output_tokens":310,"service_tier":"standard"})";

// Turns a reading into text so that a failed comparison shows which figure differs. has_model is
// printed apart from the model, since an empty name and a missing one would otherwise look alike.
QString describe(const std::optional<UsageLine>& u) {
    if (!u) return QStringLiteral("none");
    return QStringLiteral("in %1 cr %2 cw %3 out %4 id [%5] model %6[%7] at [%8]")
        .arg(u->input)
        .arg(u->cache_read)
        .arg(u->cache_write)
        .arg(u->output)
        .arg(QString::fromStdString(u->id))
        .arg(u->has_model ? "yes" : "no")
        .arg(QString::fromStdString(u->model))
        .arg(QString::fromStdString(u->timestamp));
}

} // namespace

// Each row gives a line and whether the whole parse should find figures in it. The figures
// themselves are not listed: the test compares the two readers with each other.
void TestClaudeUsageLine::scan_matches_whole_parse_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("counted"); // whether the line carries figures at all

    QTest::newRow("cli-shaped")
        << line(
               R"("id":"msg_01A","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text","text":"Done."}],"stop_reason":null,)" +
                   USAGE,
               R"(,"requestId":"req_1","timestamp":"2026-12-15T10:00:00.000Z")")
        << true;
    // Here the timestamp comes before the message, so the scan cannot rely on the order of
    // members.
    QTest::newRow("timestamp-first")
        << QByteArray(R"({"timestamp":"2026-12-15T09:00:00.000Z","message":{"id":"m",)" + USAGE + "}}")
        << true;
    QTest::newRow("timestamp-not-a-string") << line(USAGE, R"(,"timestamp":17)") << true;
    QTest::newRow("timestamp-only-nested")
        << line(R"("content":[{"timestamp":"2020-01-01"}],)" + USAGE, R"(,"toolUseResult":{"timestamp":"x"})")
        << true;
    // The escaped quotes leave the word usage and a count of 999 in the raw bytes. A plain search
    // for the key would take them; a scan has to know it is inside a string.
    QTest::newRow("usage-in-text")
        << line(
               R"("id":"m1","content":[{"type":"text","text":"the \"usage\":{\"input_tokens\":999} key"}],)" +
               USAGE)
        << true;
    QTest::newRow("usage-in-text-only")
        << line(R"("id":"m1","content":[{"type":"text","text":"\"usage\":{\"input_tokens\":999}"}])")
        << false;
    QTest::newRow("usage-outside-message")
        << QByteArray(R"({"usage":{"input_tokens":5},"message":{"id":"m"}})") << false;
    // Whether a quote ends a string depends on the backslashes before it. Three or five leave the
    // quote escaped, while the id ends in two, an escaped backslash, so the next quote does close
    // it.
    QTest::newRow("escaped-quotes-and-backslashes")
        << line(R"("content":[{"type":"text","text":"a \\\" b \\\\\" c"}],"id":"m\"2\\",)" + USAGE) << true;
    // The escapes spell m, é and an emoji written as a surrogate pair, which must become one
    // character; the model decodes to claude.
    QTest::newRow("unicode-escapes")
        << line(R"("id":"\u006d\u00e9\ud83d\ude00","model":"\u0063laude","content":"\u00fc\u65e5",)" + USAGE)
        << true;
    // Keys may be escaped too: these decode to id, usage and output_tokens, so names have to be
    // compared after decoding. The text closes the message itself, which makes line() add one
    // brace too many; chopped(1) takes it off, here and in the rows below built the same way.
    QTest::newRow("escaped-key-names")
        << line(R"("\u0069d":"m3","\u0075sage":{"\u006futput_tokens":7}})").chopped(1) << true;
    QTest::newRow("raw-utf8") << line(R"("id":"m-ü-日本","content":"résumé 😀",)" + USAGE) << true;
    QTest::newRow("repeated-usage-last-wins")
        << line(R"("usage":{"input_tokens":1,"output_tokens":2},"id":"m4",)" + USAGE) << true;
    QTest::newRow("repeated-message-last-wins")
        << QByteArray(R"({"message":{"id":"a",)") + USAGE +
               R"(},"message":{"id":"b","usage":{"output_tokens":3}}})"
        << true;
    // The later message replaces the earlier one even though it is a string, so figures already
    // found under id a must be dropped. A scan cannot return at the first usage it meets.
    QTest::newRow("later-message-not-object")
        << QByteArray(R"({"message":{"id":"a",)") + USAGE + R"(},"message":"gone"})" << false;
    QTest::newRow("repeated-count-last-wins")
        << line(R"("usage":{"output_tokens":9,"output_tokens":4}})").chopped(1) << true;
    QTest::newRow("id-not-string") << line(R"("id":12,)" + USAGE) << true;
    QTest::newRow("model-not-string") << line(R"("id":"m","model":null,)" + USAGE) << true;
    QTest::newRow("no-model") << line(R"("id":"m",)" + USAGE) << true;
    // An empty usage object counts as no figures, while one holding just service_tier, two rows
    // below, does count.
    QTest::newRow("empty-usage") << line(R"("id":"m","usage":{})") << false;
    QTest::newRow("usage-not-object") << line(R"("id":"m","usage":[1,2])") << false;
    QTest::newRow("usage-without-counts")
        << line(R"("usage":{"service_tier":"standard"}})").chopped(1) << true;
    // Counts may be written as fractions or with exponents: 3e2 is 300 and 1.5E+3 is 1500. The
    // scan must turn them into integers exactly as the parse does.
    QTest::newRow("floats-and-exponents")
        << line(
               R"("usage":{"input_tokens":12.9,"output_tokens":3e2,"cache_read_input_tokens":1.5E+3,"cache_creation_input_tokens":-0.0}})")
               .chopped(1)
        << true;
    // 18446744073709551615 is the largest unsigned 64-bit value and does not fit a signed one; the
    // 23-digit count fits neither. Both readers must settle on the same result for them.
    QTest::newRow("negative-and-huge")
        << line(
               R"("usage":{"input_tokens":-5,"output_tokens":18446744073709551615,"cache_read_input_tokens":99999999999999999999999,"cache_creation_input_tokens":1000000000001}})")
               .chopped(1)
        << true;
    // A count of the wrong type does not reject the line; the two readers must agree on what it is
    // worth.
    QTest::newRow("counts-of-other-types")
        << line(
               R"("usage":{"input_tokens":"12","output_tokens":true,"cache_read_input_tokens":null,"cache_creation_input_tokens":{"n":1}}})")
               .chopped(1)
        << true;
    QTest::newRow("byte-order-mark") << QByteArray("\xef\xbb\xbf") + line(R"("id":"m",)" + USAGE) << true;
    // The mark is accepted as the very first bytes only; one space before it makes the line
    // invalid.
    QTest::newRow("byte-order-mark-after-space")
        << QByteArray(" \xef\xbb\xbf") + line(R"("id":"m",)" + USAGE) << false;
    QTest::newRow("whitespace-everywhere")
        << QByteArray(
               " \t{ \"message\" :\r\n { \"id\" : \"m\" , \"usage\" : { \"output_tokens\" : 8 } } }  \r")
        << true;
    // A usage object also sits inside the tool input, with 1000 output tokens. Only the one
    // directly in the message counts, so depth matters as well as the name.
    QTest::newRow("nested-content")
        << line(
               R"("content":[{"type":"tool_use","input":{"usage":{"output_tokens":1000},"list":[[],{},[1,-2.5e-3,true,false,null]]}}],)" +
               USAGE)
        << true;
    // 1e999 is too large for a double, which fails the whole parse. The scan therefore has to
    // check numbers it skips over, not just the counts.
    QTest::newRow("overflowing-float-elsewhere") << line(R"("content":[1e999],)" + USAGE) << false;
    // Cuts off the closing braces of usage, message and line, as in a line still being written.
    QTest::newRow("truncated") << line(R"("id":"m",)" + USAGE).chopped(3) << false;
    QTest::newRow("trailing-garbage") << line(R"("id":"m",)" + USAGE) + "x" << false;
    QTest::newRow("two-objects") << line(R"("id":"m",)" + USAGE) + line(R"("id":"n",)" + USAGE) << false;
    QTest::newRow("top-level-array") << QByteArray("[") + line(R"("id":"m",)" + USAGE) + "]" << false;
    QTest::newRow("bad-escape") << line(R"("content":"\q",)" + USAGE) << false;
    // A lone surrogate escape (Node writes one for a string cut inside an emoji) is U+FFFD: the
    // line still counts.
    QTest::newRow("lone-low-surrogate") << line(R"("content":"\udc00",)" + USAGE) << true;
    QTest::newRow("high-surrogate-alone") << line(R"("content":"\ud83d x",)" + USAGE) << true;
    QTest::newRow("high-surrogate-at-string-end")
        << line(R"("content":[{"text":"cut \ud83d"}],)" + USAGE) << true;
    QTest::newRow("high-surrogate-before-another-escape")
        << line(R"("content":"\ud83d\n\ud83d\ud83d\ude00",)" + USAGE) << true;
    QTest::newRow("lone-surrogates-in-read-members")
        << line(R"("id":"m\ud83d","model":"\udc00x",)" + USAGE, R"(,"timestamp":"t\udbff")") << true;
    // Bad hex digits are a syntax error, not a lone surrogate, so this line is refused.
    QTest::newRow("surrogate-with-bad-digits") << line(R"("content":"\ud83d\udcz0",)" + USAGE) << false;
    QTest::newRow("short-unicode-escape") << line(R"("content":"\u12",)" + USAGE) << false;
    // These rows use ordinary literals so that the escapes become real bytes. JSON does not allow
    // a bare tab inside a string.
    QTest::newRow("raw-control-character") << line("\"content\":\"a\tb\"," + USAGE) << false;
    // 0xC3 opens a two-byte sequence, and the bracket after it is not a continuation byte.
    QTest::newRow("invalid-utf8") << line("\"content\":\"a\xc3(b\"," + USAGE) << false;
    QTest::newRow("overlong-utf8") << line("\"content\":\"\xc0\xaf\"," + USAGE) << false;
    QTest::newRow("utf8-surrogate") << line("\"content\":\"\xed\xa0\x80\"," + USAGE) << false;
    QTest::newRow("leading-zero") << line(R"("usage":{"output_tokens":012}})").chopped(1) << false;
    QTest::newRow("bare-dot") << line(R"("usage":{"output_tokens":1.}})").chopped(1) << false;
    QTest::newRow("plus-sign") << line(R"("usage":{"output_tokens":+1}})").chopped(1) << false;
    QTest::newRow("bad-literal") << line(R"("stop":nul,)" + USAGE) << false;
    QTest::newRow("trailing-comma") << line(R"("id":"m",)" + USAGE + ",") << false;
    QTest::newRow("single-quotes") << line(R"('id':"m",)" + USAGE) << false;
    // The brackets balance, so depth alone is the reason for refusal. The scan needs a nesting
    // limit that agrees with the parse.
    QTest::newRow("too-deep") << line(R"("content":)" + QByteArray(600, '[') + QByteArray(600, ']') + "," +
                                      USAGE)
                              << false;
}

void TestClaudeUsageLine::scan_matches_whole_parse() {
    QFETCH(QByteArray, text);
    QFETCH(bool, counted);
    // The view borrows the bytes of `text`, which has to outlive both calls.
    const std::string_view view(text.constData(), std::size_t(text.size()));
    const std::optional<UsageLine> parsed = usage_line_parsed(view);
    const std::optional<UsageLine> scanned = usage_line(view);
    QCOMPARE(parsed.has_value(), counted); // the row means what it says
    // The text form goes first for a readable failure; the equality check after it compares the
    // records themselves.
    QCOMPARE(describe(scanned), describe(parsed));
    QVERIFY(scanned == parsed);
}

namespace {

QString figures(const std::optional<Usage>& u) {
    if (!u) return QStringLiteral("none");
    return QStringLiteral("ctx %1 out %2 model %3 cr %4 cw %5 fresh %6 turns %7 peak %8")
        .arg(u->context)
        .arg(u->output)
        .arg(u->model)
        .arg(u->cache_read)
        .arg(u->cache_write)
        .arg(u->fresh)
        .arg(u->turns)
        .arg(u->peak);
}

// A failed check in here returns from this helper only, not from the test that called it. The file
// closes when `f` goes out of scope, so the bytes are written out before the next read.
void append(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

// Several files read at once, fresh and then grown (one rewritten), give what reading each in
// turn with an empty cache gives.
void TestClaudeUsageLine::reading_together_matches_one_by_one() {
    QTemporaryDir dir;
    QStringList files;
    for (int f = 0; f < 9; ++f) {
        const QString path = dir.filePath(QStringLiteral("s%1.jsonl").arg(f));
        QByteArray text;
        // File 0 gets 40 such lines and file 8 gets 96, so the files differ in length. Every two
        // lines share an id through n / 2.
        for (int n = 0; n < 40 + f * 7; ++n) {
            // two blocks per message; each session its own messages
            const QByteArray id = "m" + QByteArray::number(f) + "_" + QByteArray::number(n / 2);
            // The two lines of a message carry different counts, so the result depends on which of
            // them is used, and both ways of reading must choose alike.
            const QByteArray usage = R"("usage":{"input_tokens":)" + QByteArray::number(n % 7) +
                                     R"(,"cache_read_input_tokens":)" + QByteArray::number(n * 13) +
                                     R"(,"output_tokens":)" + QByteArray::number(n % 5 + f) + "}";
            text += line(R"("id":")" + id + R"(","model":"claude-)" + QByteArray::number(f) +
                         R"(","content":[{"type":"text","text":"\"usage\" \u00e9 é"}],)" + usage) +
                    "\n";
            if (n % 9 == 4)
                text += R"({"type":"user","message":{"content":"no figures"}})"
                        "\n";
        }
        // Ends the file as a writer caught halfway would: a complete object without its line feed.
        // It still counts as a turn.
        text += line(R"("id":"tail)" + QByteArray::number(f) + R"(","usage":{"output_tokens":3}})")
                    .chopped(1); // no line feed yet
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
        files << path;
    }
    // A path that does not exist must not disturb the others, and must read the same both ways.
    files << dir.filePath(QStringLiteral("missing.jsonl"));

    // Fills the shared cache for the whole list, then reads each file through it and through a
    // cache that began empty. Any difference comes from the shared reading or from what the cache
    // kept.
    auto compare = [&](UsageCache& together) {
        read_transcripts(files, together);
        UsageCache alone;
        for (const QString& f : files)
            QCOMPARE(figures(read_transcript(f, together)), figures(read_transcript(f, alone)));
    };
    UsageCache cache;
    compare(cache);
    QCOMPARE(read_transcript(files[0], cache)->turns, 21); // 20 messages and the unfinished line

    // The tails complete, some files grow, one is rewritten shorter.
    for (int f = 0; f < 9; f += 2)
        append(files[f], "\n" +
                             line(R"("id":"late)" + QByteArray::number(f) +
                                  R"(","usage":{"output_tokens":11,"input_tokens":2}})")
                                 .chopped(1) +
                             "\n");
    {
        // The new content is one short line, so whatever the cache holds for this file no longer
        // applies. The block closes the file before it is read again.
        QFile out(files[3]);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(line(R"("id":"only","usage":{"output_tokens":1}})").chopped(1) + "\n");
    }
    // Takes the same cache as the first pass on purpose; a new one would not test growth or
    // rewriting.
    compare(cache);
}

// A message whose text was cut inside an emoji still has its tokens counted, and a lone
// surrogate in its id is read as U+FFFD.
void TestClaudeUsageLine::lone_surrogate_keeps_the_message_counted() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.jsonl"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(
        line(R"("id":"a","content":[{"type":"text","text":"ok"}],"usage":{"output_tokens":5}})").chopped(1) +
        "\n" +
        line(
            R"("id":"b\ud83d","content":[{"type":"text","text":"party \ud83d"}],"usage":{"output_tokens":7}})")
            .chopped(1) +
        "\n");
    // `out` stays in scope to the end of the test, so it is closed here to get its buffered bytes
    // onto disk before the read.
    out.close();
    UsageCache cache;
    const std::optional<Usage> usage = read_transcript(path, cache);
    QVERIFY(usage);
    // 5 from the first message and 7 from the cut one; a dropped line would leave 5 and one turn.
    QCOMPARE(usage->output, 12);
    QCOMPARE(usage->turns, 2);
    const QByteArray cut = line(R"("id":"b\ud83d","usage":{"output_tokens":7}})").chopped(1);
    const std::optional<UsageLine> read = usage_line(std::string_view(cut.constData(), size_t(cut.size())));
    QVERIFY(read);
    QCOMPARE(QString::fromStdString(read->id), QStringLiteral("b\uFFFD"));
}

HD_TEST_MAIN(TestClaudeUsageLine)
#include "tst_claude_usage_line.moc"
