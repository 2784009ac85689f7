// (No raw strings here: moc misreads them.)
// The Codex event reader picks out the same fields a JSON tree of the line holds, and takes or
// refuses a line exactly as the tree parser does: on tricky lines, on recorded real streams and
// on mangled copies of them.
#include "agent_cli/claude_status_io.h"
#include "chat/codex_event.h"
#include "chat/stream_reader.h"
#include "tests/support/test_main.h"
#include "tests/support/test_paths.h"

#include <QFile>
#include <QRandomGenerator>

using hd::Json;

namespace {

// Any value that is not a string reads as empty, so a field of the wrong type and an empty field
// look alike in the comparison.
std::string text_of(const Json& obj, const char* key) {
    const Json& v = hd::json_at(obj, key);
    return v.is_string() ? v.get<std::string>() : std::string();
}

// What the reader should give, read from the tree; "refused" when the tree parser refuses too.
std::string from_tree(QByteArrayView line) {
    // A line that is valid JSON but not an object, such as `[{"type":"a"}]`, counts as refused as
    // well.
    const Json e = hd::parse_event_line(line);
    if (!e.is_object()) return "refused";
    // This text must match the one from_reader builds character for character, because the tests
    // compare whole strings. A field added to one function has to be added to the other at the
    // same place.
    std::string out = "type=" + text_of(e, "type") + "|thread=" + text_of(e, "thread_id") +
                      "|message=" + text_of(e, "message");
    const Json& item = hd::json_at(e, "item");
    // An item that is not an object adds nothing here, which corresponds to `item.present` being
    // false on the reader's side.
    if (item.is_object()) {
        out += "|item:" + text_of(item, "type") + "/" + text_of(item, "text") + "/" +
               text_of(item, "aggregated_output") + "/" + text_of(item, "status");
        std::string command;
        const Json& c = hd::json_at(item, "command");
        if (c.is_string()) command = c.get<std::string>();
        if (c.is_array()) {
            // Tracks whether a word has been written, not the index, so skipped entries leave no
            // extra space: `["ls",1,{"a":[]},"-la",null]` gives `ls -la`.
            bool first = true;
            for (const Json& w : c)
                if (w.is_string()) {
                    if (!first) command += ' ';
                    command += w.get<std::string>();
                    first = false;
                }
        }
        out += "|command=" + command;
        const Json& code = hd::json_at(item, "exit_code");
        // Comparing as a double makes -0 and 0.0e5 count as zero, while a 30-digit integer is
        // still nonzero. A quoted "1" is no number and gives `exit=none`.
        out += code.is_number() ? (code.get<double>() != 0 ? "|exit=nonzero" : "|exit=zero") : "|exit=none";
        const Json& changes = hd::json_at(item, "changes");
        std::string kind, path;
        // Only the very first entry supplies kind and path. For
        // `[5,{"path":"b","kind":"add"},{"path":""}]` both stay empty, and the list of paths below
        // is still `b,`. The empty() test has to come before the index.
        if (changes.is_array() && !changes.empty() && changes[0].is_object()) {
            kind = text_of(changes[0], "kind");
            path = text_of(changes[0], "path");
        }
        out += "|first=" + kind + ":" + path + "|paths=";
        if (changes.is_array())
            for (const Json& change : changes)
                if (change.is_object() && !text_of(change, "path").empty())
                    out += text_of(change, "path") + ",";
    }
    const Json& usage = hd::json_at(e, "usage");
    // Written for every accepted line, with or without an item, so a value the reader took from
    // the wrong level shows up here.
    out += "|usage=" + std::to_string(hd::json_whole(usage, "input_tokens")) + "+" +
           std::to_string(hd::json_whole(usage, "output_tokens"));
    out += "|error=" + text_of(hd::json_at(e, "error"), "message");
    return out;
}

std::string from_reader(QByteArrayView line) {
    hd::CodexEvent e;
    // The same word as in from_tree, so one string comparison covers both whether a line is taken
    // and what was read from it.
    if (!hd::read_codex_event(line, e)) return "refused";
    std::string out = "type=" + e.type + "|thread=" + e.thread_id + "|message=" + e.message;
    if (e.item.present) {
        const hd::CodexItem& item = e.item;
        out += "|item:" + item.type + "/" + item.text + "/" + item.aggregated_output + "/" + item.status;
        out += "|command=" + item.command;
        out += !item.exit_code_number   ? "|exit=none"
               : item.exit_code_nonzero ? "|exit=nonzero"
                                        : "|exit=zero";
        out += "|first=" + item.first_kind + ":" + item.first_path + "|paths=";
        // Nothing is filtered here, unlike in from_tree, so the reader itself must already have
        // left out empty paths.
        for (const std::string& path : item.change_paths)
            out += path + ",";
    }
    out += "|usage=" + std::to_string(e.input_tokens) + "+" + std::to_string(e.output_tokens);
    out += "|error=" + e.error_message;
    return out;
}

// A recorded real stream, and the shapes it lacks (changed files, word lists, an error).
QList<QByteArray> recorded_lines() {
    QList<QByteArray> lines;
    QFile f(hd::test::fixtures_dir() + QStringLiteral("/codex_stream_tool.jsonl"));
    // An unreadable recording returns an empty list, which the caller's isEmpty check turns into a
    // failure; the handwritten lines below are not used alone.
    if (!f.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty()) lines << line;
    lines << "{\"type\":\"item.completed\",\"item\":{\"id\":\"item_4\",\"type\":\"file_change\",\"changes\":"
             "[{\"path\":\"/p/a.txt\",\"kind\":\"add\"},{\"path\":\"/p/b.txt\",\"kind\":\"update\"}],"
             "\"status\":\"completed\"}}"
          << "{\"type\":\"item.started\",\"item\":{\"id\":\"item_5\",\"type\":\"command_execution\","
             "\"command\":[\"bash\",\"-lc\",\"ls\"],\"aggregated_output\":\"\",\"exit_code\":null}}"
          << "{\"type\":\"turn.failed\",\"error\":{\"message\":\"quota exhausted\"}}"
          << "{\"type\":\"error\",\"message\":\"stream disconnected: \\u00e9\"}";
    return lines;
}

} // namespace

// No expected values are written down for the lines. Each one goes through from_tree and
// from_reader, and the two texts must be equal, so the tree parser decides what is right.
class TestCodexEvent : public QObject {
    Q_OBJECT

  private slots:
    void reads_what_the_tree_holds_data() {
        QTest::addColumn<QByteArray>("line");
        // QByteArray(const char*) stops at the first zero byte, so a row added this way cannot
        // contain one.
        const auto row = [](const char* name, const char* line) { QTest::newRow(name) << QByteArray(line); };
        row("thread", "{\"type\":\"thread.started\",\"thread_id\":\"01a278bc-e063-7633-a807-5bb25ecd4b06\"}");
        // Spaces before and a carriage return after the object surround an escaped letter, a
        // surrogate pair, a high surrogate with no partner and escaped quotes.
        row("message", "  {\"type\":\"item.completed\",\"item\":{\"id\":\"i\",\"type\":\"agent_message\","
                       "\"text\":\"caf\\u00e9 \\ud83d\\ude00 \\ud800 \\\"q\\\"\"}}\r");
        row("command list, words that are not strings skipped",
            "{\"type\":\"item.started\",\"item\":{\"type\":\"command_execution\",\"command\":[\"ls\",1,"
            "{\"a\":[]},\"-la\",null]}}");
        row("command of another type", "{\"item\":{\"type\":\"command_execution\",\"command\":{\"x\":1}}}");
        row("exit codes: negative zero", "{\"item\":{\"exit_code\":-0}}");
        row("exit codes: float zero", "{\"item\":{\"exit_code\":0.0e5}}");
        row("exit codes: underflow", "{\"item\":{\"exit_code\":1e-400}}");
        row("exit codes: huge", "{\"item\":{\"exit_code\":123456789012345678901234567890}}");
        row("exit codes: a string", "{\"item\":{\"exit_code\":\"1\"}}");
        row("changes, first not an object", "{\"item\":{\"type\":\"file_change\",\"changes\":[5,{\"path\":"
                                            "\"b\",\"kind\":\"add\"},{\"path\":\"\"}]}}");
        // The last value of a repeated key counts even when its type is wrong: path becomes `z`,
        // and the 7 wipes out the kind `add`.
        row("changes, repeated keys",
            "{\"item\":{\"changes\":[{\"path\":\"a\",\"path\":\"z\",\"kind\":\"add\","
            "\"kind\":7}]}}");
        row("changes not an array", "{\"item\":{\"changes\":{\"path\":\"a\"}}}");
        // The reader has already taken fields from the first item when the 5 arrives, and must
        // drop them all again.
        row("repeated item: the last counts",
            "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"a\"},\"item\":5}");
        row("repeated type", "{\"type\":\"error\",\"message\":\"x\",\"type\":\"turn.completed\"}");
        // 18446744073709551615 is 2^64-1 and does not fit a signed 64-bit integer; the other count
        // is negative with a fraction. The cached count is not compared, but still has to parse.
        row("usage capped", "{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":18446744073709551615,"
                            "\"output_tokens\":-5.9,\"cached_input_tokens\":1e300}}");
        row("usage floats past the range",
            "{\"usage\":{\"input_tokens\":5e18,\"output_tokens\":-99999999999999999999}}");
        row("usage not an object", "{\"usage\":[1,2]}");
        row("error message",
            "{\"type\":\"turn.failed\",\"error\":{\"message\":\"quota\\nexhausted\",\"code\":[{}]}}");
        row("fields nested elsewhere are not the event's",
            "{\"payload\":{\"type\":\"thread.started\",\"thread_id\":\"x\"},\"type\":\"t\"}");
        // 0xff never occurs in UTF-8, and 0xc3 opens a two-byte sequence that `(` cannot continue,
        // so both sides must put their replacements in the same places.
        row("bad UTF-8 is replaced", "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\","
                                     "\"text\":\"a\xff\xc3(b\"}}");
        // The escapes spell t, e and an underscore, so the keys are type, item, text and
        // input_tokens.
        row("escaped keys are the same keys",
            "{\"\\u0074ype\":\"item.completed\",\"it\\u0065m\":{\"t\\u0065xt\":\"a\",\"type\":"
            "\"agent_message\"},\"usage\":{\"input\\u005ftokens\":3}}");
        row("keys close to the read ones are not them",
            "{\"typ\":\"a\",\"types\":\"b\",\"Type\":\"c\",\"type \":\"d\",\"item\":{\"text_\":\"e\","
            "\"tex\":\"f\",\"exit_codes\":1},\"usage\":{\"input_token\":4}}");
        row("an escaped key between plain ones",
            "{\"type\":\"error\",\"\\\"\":1,\"message\":\"m\",\"x\\ny\":{\"type\":\"no\"}}");
        // The first run is 15 bytes long, so the backslash is the sixteenth byte of the value and
        // its `n` the seventeenth; scanning in blocks of 16 would cut that escape in two.
        row("long values with escapes at block edges",
            "{\"type\":\"item.completed\",\"item\":{\"type\":\"command_execution\",\"aggregated_output\":"
            "\"0123456789abcde\\n0123456\\t0123456789abcdef\\\"\\u00e9\",\"exit_code\":2}}");
        row("empty object", "{}");
        // The line ends in a closing brace, so checking just its first and last characters would
        // not reveal the leftover text.
        row("refused: trailing text", "{\"type\":\"a\"} x}");
        row("refused: two objects", "{\"type\":\"a\"}{\"type\":\"b\"}");
        // In this row and the next five the fault sits in `id`, which is never reported, so the
        // reader has to validate even the values it skips.
        row("refused: bad escape in a skipped string", "{\"id\":\"\\x\",\"type\":\"a\"}");
        row("refused: raw control character in a skipped string", "{\"id\":\"a\tb\",\"type\":\"a\"}");
        row("refused: short unicode escape", "{\"id\":\"\\u12\",\"type\":\"a\"}");
        row("refused: number too large in a skipped field", "{\"id\":1e400,\"type\":\"a\"}");
        row("refused: bad number", "{\"id\":01,\"type\":\"a\"}");
        row("refused: bad literal", "{\"id\":tru,\"type\":\"a\"}");
        row("refused: missing colon", "{\"type\" \"a\"}");
        row("refused: trailing comma", "{\"type\":\"a\",}");
        row("refused: unclosed", "{\"type\":\"a\"");
        row("refused: not an object", "[{\"type\":\"a\"}]");
        row("refused: a bare key", "{type:\"a\"}");
    }
    void reads_what_the_tree_holds() {
        QFETCH(QByteArray, line);
        QCOMPARE(QString::fromStdString(from_reader(line)), QString::fromStdString(from_tree(line)));
    }

    void nesting_limit_is_the_tree_parsers() {
        // The outer object is a level too, so 511 arrays make 512 levels. The depths lie on both
        // sides of that, plus one far beyond.
        for (const int depth : {509, 510, 511, 512, 513, 600}) {
            const QByteArray line =
                "{\"id\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + ",\"type\":\"a\"}";
            QCOMPARE(QString::fromStdString(from_reader(line)), QString::fromStdString(from_tree(line)));
        }
        // Inside the item and its changes too.
        for (const int depth : {508, 509, 510, 511}) {
            const QByteArray line =
                "{\"item\":{\"changes\":[{\"x\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}]}}";
            QCOMPARE(QString::fromStdString(from_reader(line)), QString::fromStdString(from_tree(line)));
        }
    }

    void recorded_and_mangled_lines_read_as_the_tree() {
        const QList<QByteArray> lines = recorded_lines();
        QVERIFY(!lines.isEmpty());
        // A fixed seed repeats the same lines and edits on each run, so a difference can be
        // reproduced.
        QRandomGenerator rng(53);
        const QByteArray alphabet = "{}[]\":,\\u0e1-. \tnx\x80\xc3";
        // Counted because the two functions would also agree if nearly every mangled line were
        // simply refused.
        int refused = 0, taken = 0;
        for (int round = 0; round < 20000; ++round) {
            QByteArray line = lines[int(rng.bounded(lines.size()))];
            // The first rounds, as many as there are lines, use lines without edits. Picks are
            // random, so one line may come up twice and another not at all.
            if (round >= lines.size()) {
                const int edits = 1 + int(rng.bounded(3));
                // Removals can use up a short line, and picking a position needs at least one
                // byte.
                for (int i = 0; i < edits && !line.isEmpty(); ++i) {
                    const int at = int(rng.bounded(line.size()));
                    switch (rng.bounded(3)) {
                    case 0:
                        line[at] = alphabet[int(rng.bounded(alphabet.size()))];
                        break;
                    case 1:
                        line.remove(at, 1);
                        break;
                    default:
                        // Inserts before an existing byte, so nothing is ever appended after the
                        // last one.
                        line.insert(at, alphabet[int(rng.bounded(alphabet.size()))]);
                    }
                }
            }
            const std::string want = from_tree(line);
            if (want == "refused")
                ++refused;
            else
                ++taken;
            if (from_reader(line) != want)
                QFAIL(qPrintable(
                    QStringLiteral("differs on %1").arg(QString::fromUtf8(line.toPercentEncoding()))));
        }
        // Both kinds were tried.
        QVERIFY(refused > 100);
        QVERIFY(taken > 100);
    }
};

// The .moc include has to follow the class, since the code moc generates for a Q_OBJECT class in a
// .cpp file needs its definition.
HD_TEST_MAIN(TestCodexEvent)
#include "tst_codex_event.moc"
