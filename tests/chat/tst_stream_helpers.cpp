// The pure stream helpers and the line reader every agent CLI run uses.
#include "chat/claude_events.h"
#include "chat/stream_helpers.h"
#include "chat/stream_reader.h"
#include "tests/support/test_main.h"
#include "tests/support/test_paths.h"

#include <QElapsedTimer>

using hd::Json;

namespace {

// Numbered from 1 and with no line feed at the end, so lines(24) is exactly the start of lines(30)
// and can serve as the expected result of a cut.
QString lines(int n, const QString& word = QStringLiteral("line")) {
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out << QStringLiteral("%1 %2").arg(word).arg(i);
    return out.join(QLatin1Char('\n'));
}

// Passes the chunks through one reader, as separate reads of one stream, and collects a copy of
// each event in order.
QList<Json> read_all(const QList<QByteArray>& chunks) {
    hd::LineReader reader;
    QList<Json> events;
    for (const QByteArray& c : chunks)
        reader.feed(c, [&](Json& e) { events << e; });
    // Without this, a last line with no line feed would stay in the reader and be missing from the
    // result.
    reader.finish([&](Json& e) { events << e; });
    return events;
}

} // namespace

// A slot ending in `_data` fills the table for the slot of the same name, which then runs once per
// row. The other tests stand alone, and those of the line reader mostly go through read_all().
class TestStreamHelpers : public QObject {
    Q_OBJECT

  private slots:
    void trim_cuts_lines_and_characters_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("note");
        // 24 lines are kept, so the note counts 30 - 24 = 6.
        QTest::newRow("30 short lines") << lines(30) << lines(24) << QString::fromUtf8("… 6 more lines");
        // A single line is far from the line limit, so here the limit of 2600 characters does the
        // cutting.
        const QString long_line(3000, QLatin1Char('x'));
        QTest::newRow("one line of 3000")
            << long_line << long_line.left(2600) << QString::fromUtf8("… truncated");
        // Both limits are passed: the first 24 lines alone come to 3686 characters with their
        // breaks. The text is cut to 2600, but the note still counts lines instead of saying
        // "truncated".
        const QString wide = lines(30, QString(150, QLatin1Char('w')));
        QTest::newRow("30 wide lines keep the line note")
            << wide << lines(24, QString(150, QLatin1Char('w'))).left(2600)
            << QString::fromUtf8("… 6 more lines");
        QTest::newRow("colour and CR LF")
            << QStringLiteral("\x1b[31mred\x1b[0m\r\n") << QStringLiteral("red") << QString();
        // A lone CR is just removed. It does not overwrite what came before, as it would on a
        // terminal, so both figures stay.
        QTest::newRow("progress with a lone CR")
            << QStringLiteral("50%\r100%") << QStringLiteral("50%100%") << QString();
        // The literal is split after \x07 because a hex escape takes in every hex digit that
        // follows, and the "d" of "done" is one.
        QTest::newRow("OSC title ended by BEL") << QStringLiteral("\x1b]0;title\x07"
                                                                  "done")
                                                << QStringLiteral("done") << QString();
        // Ended this way, the sequence must go together with its backslash, leaving just the
        // letters on both sides.
        QTest::newRow("OSC ended by ESC backslash")
            << QStringLiteral("a\x1b]8;;http://x\x1b\\b") << QStringLiteral("ab") << QString();
        // An escape that is neither a colour nor an OSC, here ESC ( B, passes through unchanged.
        QTest::newRow("other escapes stay")
            << QStringLiteral("a\x1b(Bb") << QStringLiteral("a\x1b(Bb") << QString();
        // A line with nothing but spaces counts as blank at the end of the text.
        QTest::newRow("trailing blank lines go")
            << QStringLiteral("ok\n\n  \n") << QStringLiteral("ok") << QString();
        // The limit itself is allowed: no cut and no note.
        QTest::newRow("exactly 24 lines") << lines(24) << lines(24) << QString();
        // One line over is already cut, and the note keeps the plural for one.
        QTest::newRow("25 lines") << lines(25) << lines(24) << QString::fromUtf8("… 1 more lines");
        // The CRs are gone from the expected text too, so the kept lines end in a plain line feed.
        QTest::newRow("CR LF lines counted once")
            << lines(30).replace(QLatin1Char('\n'), QStringLiteral("\r\n")) << lines(24)
            << QString::fromUtf8("… 6 more lines");
        // Escapes must go before the lines are counted. The raw text has 26 lines, two of them
        // from the title, so counting first would cut text that fits.
        QTest::newRow("line breaks inside an OSC are not lines")
            << QStringLiteral("\x1b]0;a\nb\nc\x07") + lines(24) << lines(24) << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
    }
    void trim_cuts_lines_and_characters() {
        QFETCH(QString, input);
        QFETCH(QString, text);
        QFETCH(QString, note);
        const hd::Trimmed t = hd::trim(input);
        QCOMPARE(t.text, text);
        QCOMPARE(t.note, note);
    }

    void trim_counts_code_points_not_utf16_units() {
        // 2,600 emoji are 5,200 UTF-16 units: nothing to cut, and a pair is never split.
        QString emoji;
        // One more than the limit, so 2601 code points, or 5202 UTF-16 units, come down to 2600
        // and 5200.
        for (int i = 0; i < 2601; ++i)
            emoji += QString::fromUtf8("😀");
        const hd::Trimmed t = hd::trim(emoji);
        QCOMPARE(t.text.size(), 5200);
        QCOMPARE(t.note, QString::fromUtf8("… truncated"));
        // The text ends on the second half of a pair, so the last emoji is whole.
        QVERIFY(t.text.back().isLowSurrogate());
    }

    void result_text_reads_every_shape_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("string") << R"("plain")"
                                << "plain";
        // Null gives no text at all, where the number and `true` below come out as written in the
        // JSON.
        QTest::newRow("null") << "null"
                              << "";
        QTest::newRow("number") << "42"
                                << "42";
        // An empty block adds no line, so the result is not "a", a blank line and "c".
        QTest::newRow("three blocks, middle empty")
            << R"([{"type":"text","text":"a"},{"type":"text","text":""},{"type":"text","text":"c"}])"
            << "a\nc";
        // The last block is of the right type, but its text is a number, so it is skipped like the
        // rest.
        QTest::newRow("images and junk skipped")
            << R"([{"type":"image","source":{}},"x",7,{"type":"text","text":"t"},{"type":"text","text":5}])"
            << "t";
        QTest::newRow("object as its JSON") << R"({"a":1})"
                                            << R"({"a":1})";
        QTest::newRow("true") << "true"
                              << "true";
    }
    void result_text_reads_every_shape() {
        QFETCH(QString, content);
        QFETCH(QString, expected);
        QCOMPARE(hd::result_text(hd::parse_json(content.toStdString())), expected);
    }

    void result_images_keeps_base64_images_in_order() {
        // (moc cannot read a raw string spread over lines: one literal a line.)
        const Json content = hd::parse_json(
            R"([{"type":"image","source":{"type":"base64","media_type":"image/png","data":"Zmlyc3Q="}},)"
            R"({"type":"image","source":{"type":"url","url":"http://x/y.png"}},)"
            R"({"type":"text","text":"between"},)"
            R"({"type":"image","source":{"type":"base64","data":"not base64 !!"}},)"
            R"({"type":"image","source":{"type":"base64","data":"c2Vjb25k"}},)"
            R"({"type":"image","source":"base64"}])");
        // Two of the six entries come through. A URL source, a text block, data that does not
        // decode and a source that is no object are passed over without stopping those after them.
        const QList<QByteArray> images = hd::result_images(content);
        // The second one had no media type, so that field is not needed for an image to be kept.
        QCOMPARE(images, (QList<QByteArray>{"first", "second"}));
        // A result that is plain text, or null, has no blocks to look through and gives an empty
        // list.
        QVERIFY(hd::result_images(hd::parse_json(R"("text")")).isEmpty());
        QVERIFY(hd::result_images(Json()).isEmpty());
    }

    void usage_total_sums_four_fields_data() {
        QTest::addColumn<QString>("usage");
        QTest::addColumn<qlonglong>("total");
        // 1 + 2 + 3 + 4 = 10; the 100 under a name that is not one of the four stays out.
        QTest::newRow("all four") << R"({"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":3,)"
                                     R"("cache_read_input_tokens":4,"other":100})"
                                  << 10LL;
        QTest::newRow("null field counts 0") << R"({"input_tokens":5,"output_tokens":null})" << 5LL;
        // The string "5" is not turned into a number, so just the 2 counts.
        QTest::newRow("wrong type counts 0") << R"({"input_tokens":"5","output_tokens":2})" << 2LL;
        QTest::newRow("not an object") << "[1,2]" << 0LL;
        QTest::newRow("null") << "null" << 0LL;
        // Impossible figures are capped (at 2^50) instead of overflowing or turning negative.
        QTest::newRow("float past the 64-bit range") << R"({"input_tokens":1e300,"output_tokens":2})" << 2LL;
        // Each field is capped before adding, so the sum is 4 × 2^50 = 2^52, well within 64 bits;
        // adding first would overflow.
        QTest::newRow("four at the 64-bit limit")
            << R"({"input_tokens":9223372036854775807,"output_tokens":9223372036854775807,)"
               R"("cache_creation_input_tokens":9223372036854775807,"cache_read_input_tokens":9223372036854775807})"
            << 4 * (1LL << 50);
        // This is 2^64 - 2, which would read as -2 if taken for a signed number.
        QTest::newRow("huge unsigned stays positive")
            << R"({"input_tokens":18446744073709551614})" << (1LL << 50);
    }
    void usage_total_sums_four_fields() {
        QFETCH(QString, usage);
        QFETCH(qlonglong, total);
        QCOMPARE(hd::usage_total(hd::parse_json(usage.toStdString())), total);
    }

    void message_usage_caps_impossible_counts() {
        const auto u = hd::message_usage(hd::parse_json(
            R"({"usage":{"input_tokens":1e300,"cache_read_input_tokens":18446744073709551615,)"
            R"("cache_creation_input_tokens":-9223372036854775808,"output_tokens":9223372036854775807}})"));
        QVERIFY(u);
        // The same rules, field by field: the float past the range and the negative count become
        // 0, the two large integers the cap.
        QCOMPARE(u->fresh, 0LL);
        QCOMPARE(u->cache_read, 1LL << 50);
        QCOMPARE(u->cache_write, 0LL);
        QCOMPARE(u->output, 1LL << 50);
    }

    void tool_summary_names_the_first_telling_argument_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("summary");
        QTest::newRow("bash echo") << "Bash"
                                   << R"({"command":"echo hi"})" << QString::fromUtf8("Bash — echo hi");
        // The blank first line is skipped and the spaces around the command go; what follows the
        // first line with text is left out.
        QTest::newRow("first line only")
            << "Bash"
            << R"({"command":"  \n ls -la\nrm x"})" << QString::fromUtf8("Bash — ls -la");
        // A command of nothing but spaces does not count as given, so the next key is tried.
        QTest::newRow("blank command falls to path")
            << "Read"
            << R"({"command":"  ","file_path":"/a/b.txt"})" << QString::fromUtf8("Read — /a/b.txt");
        QTest::newRow("no key") << "Task"
                                << R"({"other":"x"})"
                                << "Task";
        QTest::newRow("not an object") << "Grep"
                                       << R"("pattern")"
                                       << "Grep";
        // The order is the function's own, not that of the input: the pattern wins although the
        // description is written first.
        QTest::newRow("order of keys")
            << "Grep"
            << R"({"description":"d","pattern":"p"})" << QString::fromUtf8("Grep — p");
        // A value that is not a string is passed over like a missing one.
        QTest::newRow("number ignored")
            << "X"
            << R"({"command":5,"url":"http://u"})" << QString::fromUtf8("X — http://u");
        // The 120 characters are for the argument alone, without the name and the dash, and no
        // mark shows the cut.
        QTest::newRow("200 chars cut to 120")
            << "Bash" << QStringLiteral(R"({"command":"%1"})").arg(QString(200, 'a'))
            << QString::fromUtf8("Bash — ") + QString(120, 'a');
    }
    void tool_summary_names_the_first_telling_argument() {
        QFETCH(QString, name);
        QFETCH(QString, input);
        QFETCH(QString, summary);
        QCOMPARE(hd::tool_summary(name, hd::parse_json(input.toStdString())), summary);
    }

    void usage_is_counted_once_per_message_in_a_real_stream() {
        // Recorded from the real claude against the mock: one message sent as two frames (text,
        // then tool_use), both repeating its usage (100 + 1 + 10 + 50), then a second message (13).
        QFile f(hd::test::fixtures_dir() + QStringLiteral("/claude_stream_tool.jsonl"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<Json> events = read_all({f.readAll()});
        hd::UsageCounter counter;
        long long sum = 0;
        int frames = 0;
        for (const Json& e : events) {
            // value() needs an object, which holds here because the reader passes on nothing else.
            if (e.value("type", "") != "assistant") continue;
            ++frames;
            sum += counter.add(e["message"]);
        }
        // Three frames for two messages; without the repeated frame the sum below would prove
        // nothing.
        QCOMPARE(frames, 3);
        // 100 + 1 + 10 + 50 = 161 counts once, plus 13. Counting each frame would give 161 + 161 +
        // 13 = 335.
        QCOMPARE(sum, 161LL + 13LL);
    }

    void usage_counter_adds_growth_of_a_message_only() {
        hd::UsageCounter counter;
        // A message's first frame counts in full: 10 + 1 = 11. The same frame again adds 0, and a
        // rise in output from 1 to 5 adds the 4.
        QCOMPARE(counter.add(hd::parse_json(R"({"id":"m1","usage":{"input_tokens":10,"output_tokens":1}})")),
                 11LL);
        QCOMPARE(counter.add(hd::parse_json(R"({"id":"m1","usage":{"input_tokens":10,"output_tokens":1}})")),
                 0LL);
        QCOMPARE(counter.add(hd::parse_json(R"({"id":"m1","usage":{"input_tokens":10,"output_tokens":5}})")),
                 4LL);
        // A new id starts from nothing, whatever the message before it had reached.
        QCOMPARE(counter.add(hd::parse_json(R"({"id":"m2","usage":{"input_tokens":3}})")), 3LL);
        // Without an id every frame counts, as before.
        QCOMPARE(counter.add(hd::parse_json(R"({"usage":{"input_tokens":3}})")), 3LL);
        // The same frame again, and it counts again: with no id, nothing ties it to the one
        // before.
        QCOMPARE(counter.add(hd::parse_json(R"({"usage":{"input_tokens":3}})")), 3LL);
    }

    void reader_skips_what_is_not_an_object() {
        // Nine lines, three of them objects. The array and the string are valid JSON but no
        // objects, and the broken line must not take the next one with it.
        const QByteArray stream = "\n"
                                  "   \n"
                                  "not json at all\n"
                                  "[1,2,3]\n"
                                  "\"a string\"\n"
                                  "{\"type\":\"one\"}\n"
                                  "{broken json\n"
                                  "  {\"type\":\"two\"}  \r\n"
                                  "{\"type\":\"unknown.kind\",\"x\":[]}\n";
        const QList<Json> events = read_all({stream});
        QCOMPARE(events.size(), 3);
        QCOMPARE(events[0].value("type", ""), std::string("one"));
        QCOMPARE(events[1].value("type", ""), std::string("two"));
        // A type nobody knows is still passed on; choosing by type is left to the caller.
        QCOMPARE(events[2].value("type", ""), std::string("unknown.kind"));
    }

    void reader_joins_lines_and_utf8_split_across_reads() {
        // The "é" is two bytes and the emoji four, so some of the cuts below fall inside a
        // character.
        const QByteArray line = QString::fromUtf8("{\"text\":\"héllo 😀\"}\n").toUtf8();
        // Every split point, including inside the multi-byte sequences.
        for (int cut = 1; cut < line.size(); ++cut) {
            // The two parts make up the line again, and the loop's bounds keep both from being
            // empty.
            const QList<Json> events = read_all({line.left(cut), line.mid(cut)});
            QCOMPARE(events.size(), 1);
            QCOMPARE(hd::json_string(events[0], "text"), QString::fromUtf8("héllo 😀"));
        }
        // One byte at a time.
        QList<QByteArray> bytes;
        for (char c : line)
            bytes << QByteArray(1, c);
        QCOMPARE(read_all(bytes).size(), 1);
    }

    void reader_replaces_invalid_utf8() {
        // \xff and \xfe cannot occur in UTF-8, and \xc3 begins a pair that the quote after it does
        // not complete.
        const QByteArray line = "{\"text\":\"bad \xff\xfe byte \xc3\"}\n{\"text\":\"next\"}\n";
        const QList<Json> events = read_all({line});
        QCOMPARE(events.size(), 2);
        // Each bad byte becomes one replacement character, and the quote after \xc3 is kept; were
        // it swallowed, the line would no longer be JSON.
        QCOMPARE(hd::json_string(events[0], "text"),
                 QString::fromUtf8("bad \xEF\xBF\xBD\xEF\xBF\xBD byte \xEF\xBF\xBD"));
        QCOMPARE(hd::json_string(events[1], "text"), QStringLiteral("next"));
    }

    void reader_handles_a_last_line_without_line_feed_at_the_end() {
        hd::LineReader reader;
        QList<Json> events;
        reader.feed("{\"a\":1}\n{\"b\":2}", [&](Json& e) { events << e; });
        QCOMPARE(events.size(), 1); // the unfinished line waits
        QVERIFY(reader.pending() > 0);
        // The end of the stream stands in for the missing line feed, and the waiting line is read
        // as usual.
        reader.finish([&](Json& e) { events << e; });
        QCOMPARE(events.size(), 2);
    }

    void reader_drops_a_huge_line_and_goes_on() {
        hd::LineReader reader;
        QList<Json> events;
        auto on = [&](Json& e) { events << e; };
        // The second line is left open, so the chunks below all add to that same line.
        reader.feed("{\"type\":\"before\"}\n{\"big\":\"", on);
        const QByteArray chunk(4 * 1024 * 1024, 'x');
        QElapsedTimer timer;
        timer.start();
        // With `<=` the loop sends one chunk past the limit even when the limit is a multiple of
        // the chunk size.
        for (qsizetype sent = 0; sent <= hd::LineReader::MAX_LINE_BYTES; sent += chunk.size())
            reader.feed(chunk, on);
        QVERIFY(reader.pending() == 0); // nothing of the runaway line is held
        // The rest of the dropped line is skipped up to its line feed, and reading goes on from
        // there.
        reader.feed("\"}\n{\"type\":\"after\"}\n", on);
        // Counted as one line, though it came in many pieces.
        QCOMPARE(reader.dropped_lines(), qsizetype(1));
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[1].value("type", ""), std::string("after"));
    }

    void reader_takes_a_large_line_below_the_limit() {
        const QByteArray big(8 * 1024 * 1024, 'y');
        const QList<Json> events = read_all({"{\"big\":\"", big, "\"}\n"});
        QCOMPARE(events.size(), 1);
        // The text is plain ASCII, so its length in characters can be compared with the length in
        // bytes.
        QCOMPARE(hd::json_string(events[0], "big").size(), big.size());
    }

    void stderr_tail_gives_the_last_line() {
        hd::StderrTail tail;
        QCOMPARE(tail.last_line(), QString());
        // Ends in the middle of a line; the next append has to join on to it, and the blank lines
        // that follow must not count as the last line.
        tail.append("first line\nsecond");
        tail.append(" line\n\n  \n");
        QCOMPARE(tail.last_line(), QStringLiteral("second line"));
        // A flood of standard error keeps only a bounded tail, and still the last line.
        for (int i = 0; i < 10000; ++i)
            tail.append(QByteArray(100, 'z') + "\n");
        // Follows 10000 lines of 101 bytes, about a megabyte, so the start has to be let go
        // without losing the end.
        tail.append("the end\n");
        QCOMPARE(tail.last_line(), QStringLiteral("the end"));
        // A line still without its line feed already counts as the last one, and its bad byte is
        // replaced as in the reader.
        tail.append("bad \xff byte");
        QCOMPARE(tail.last_line(), QString::fromUtf8("bad \xEF\xBF\xBD byte"));
    }
};

HD_TEST_MAIN(TestStreamHelpers)
#include "tst_stream_helpers.moc"
