// The readers the stack detectors share: value forms of XML, JSON and YAML files, patterns
// anchored on parsed values, the TOML reader, PNG headers, the bounded folder census, the icon
// picker and byte sizes.
#include "base/number_text.h"
#include "project_tools/project_info_read.h"
#include "project_tools/toml_read.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using hd::Json;
using hd::test::write_text;
namespace stack = hd::stack;

namespace {

// Builds the first 29 bytes of a PNG: signature, chunk length, chunk name, width, height and five
// more header bytes. There is no checksum and no picture data, so only a reader that stops at the
// header accepts it.
QByteArray png_header(quint32 w, quint32 h) {
    QByteArray b("\x89PNG\r\n\x1a\n", 8);
    // The explicit length is needed because the text begins with zero bytes, where a plain C
    // string would end. The 13 counts the header's data: 4 for the width, 4 for the height and 5
    // for the rest.
    b += QByteArray("\0\0\0\x0d", 4) + "IHDR";
    // PNG stores numbers with the highest byte first, so 640 becomes 00 00 02 80.
    for (quint32 v : {w, h})
        for (int shift : {24, 16, 8, 0})
            b += char((v >> shift) & 0xff);
    b += QByteArray(5, '\0');
    return b;
}

// What Python's own TOML reader makes of a document, as compact JSON ("" when it refuses it).
QByteArray python_toml(const QByteArray& doc) {
    QProcess p;
    // The script exits with 3 when the document is refused, which the caller can tell from other
    // failures. Dates have no JSON form and go through isoformat; the tight separators and
    // unescaped letters match the way the tests dump their own result.
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, json, tomllib, datetime\n"
                            "try:\n"
                            "    d = tomllib.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                            "except Exception:\n"
                            "    sys.exit(3)\n"
                            "print(json.dumps(d, default=lambda v: v.isoformat(), separators=(',', ':'),"
                            " ensure_ascii=False))\n")});
    if (!p.waitForStarted(30000)) return "python3 did not start";
    p.write(doc);
    // The script reads its input to the end, so without closing the channel it would wait for more
    // and never answer.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    if (p.exitCode() == 3) return "";
    return p.readAllStandardOutput().trimmed();
}

} // namespace

// Many checks here go round in a circle: a value is encoded for a file format, then read back by
// the matching decoder or by Python as an independent judge. The detectors search files for values
// in encoded form, so a form that does not read back as the same text would break both finding and
// saving.
class StackReadersTest : public QObject {
    Q_OBJECT
  private slots:
    void xml_values_read_and_write_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("in_file");
        QTest::newRow("plain") << "Harbor"
                               << "Harbor";
        QTest::newRow("ampersand and quotes") << "Tom & \"Jerry\""
                                              << "Tom &amp; &quot;Jerry&quot;";
        QTest::newRow("angle brackets") << "<b>"
                                        << "&lt;b&gt;";
        // Only double quotes need an entity, as the values are meant for attributes written
        // between double quotes.
        QTest::newRow("apostrophe stays") << "Bob's"
                                          << "Bob's";
        // The user means the five characters themselves, so the ampersand is escaped again and the
        // file holds &amp;amp;.
        QTest::newRow("an entity typed as text") << "&amp;"
                                                 << "&amp;amp;";
    }
    void xml_values_read_and_write() {
        QFETCH(QString, typed);
        QFETCH(QString, in_file);
        QCOMPARE(stack::encode_value(typed, "xml"), in_file);
        // Decoding must undo exactly one level. Turning &amp; into an ampersand before handling
        // the other entities would make < out of &amp;lt;, which stands for the text &lt;.
        QCOMPARE(stack::decode_xml(in_file), typed);
        // Saving what was read writes it back unchanged: nothing is escaped twice.
        QCOMPARE(stack::encode_value(stack::decode_xml(in_file), "xml"), in_file);
    }

    void xml_apostrophe_forms_read() {
        // The encoder leaves apostrophes alone, but files written by others may hold either
        // entity, so the decoder has to know both.
        QCOMPARE(stack::decode_xml("it&#39;s &apos;it&apos;"), QStringLiteral("it's 'it'"));
    }

    void json_form_escapes_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("body");
        QTest::newRow("quote and backslash") << "a \"b\" \\c"
                                             << "a \\\"b\\\" \\\\c";
        // Tab and line break have short escapes in JSON; the control character 01 has none and
        // takes the four-digit form.
        QTest::newRow("controls") << "a\tb\nc\x01"
                                  << "a\\tb\\nc\\u0001";
        QTest::newRow("accented") << "Café"
                                  << "Caf\\u00e9";
        // JSON escapes hold 16 bits, so U+1F680 needs two. Less 0x10000 it is 0xF680, whose upper
        // ten bits, 0x3D, give d83d and whose lower ten, 0x280, give de80.
        QTest::newRow("beyond the basic plane")
            << QString::fromUtf8("go \xF0\x9F\x9A\x80") << "go \\ud83d\\ude80";
        QTest::newRow("slash stays") << "a/b"
                                     << "a/b";
    }
    void json_form_escapes() {
        QFETCH(QString, value);
        QFETCH(QString, body);
        // json_form returns only the text between the quotes, which is why the quotes are added
        // below before parsing.
        QCOMPARE(stack::json_form(value), body);
        // What a JSON reader makes of it is the value again.
        const Json parsed = hd::parse_json(("\"" + body + "\"").toStdString());
        QCOMPARE(QString::fromStdString(parsed.get<std::string>()), value);
    }

    void toml_form_writes_one_escape_beyond_the_basic_plane() {
        const QString rocket = QString::fromUtf8("go \xF0\x9F\x9A\x80 \xC3\xA9 \"q\"");
        const QString body = stack::encode_value(rocket, "toml");
        // TOML does not allow escapes for halves of a surrogate pair, so the rocket must be one
        // eight-digit escape where JSON has two. Letters that fit in 16 bits keep the four-digit
        // form.
        QCOMPARE(body, QStringLiteral("go \\U0001f680 \\u00e9 \\\"q\\\""));
        const std::optional<Json> doc = hd::parse_toml(("v = \"" + body + "\"\n").toStdString());
        QVERIFY(doc.has_value());
        QCOMPARE(QString::fromStdString((*doc)["v"].get<std::string>()), rocket);
        // The anchored pattern finds the value again in that form.
        QVERIFY(QRegularExpression(stack::toml_key_pattern("v", rocket))
                    .match("v = \"" + body + "\"")
                    .hasMatch());
    }

    void yaml_quotes_only_what_plain_yaml_misreads_data() {
        QTest::addColumn<QString>("value");
        // True means that the encoder must add double quotes, false that the value has to be
        // written exactly as it is.
        QTest::addColumn<bool>("quoted");
        QTest::newRow("words") << "A notes app" << false;
        QTest::newRow("colon space") << "Notes: fast" << true;
        // A colon at the end makes the word a key without a value, just as a colon before a blank
        // starts a mapping.
        QTest::newRow("ends with colon") << "Notes:" << true;
        QTest::newRow("colon without space") << "a:b" << false;
        QTest::newRow("leading hash") << "#1 app" << true;
        // A # begins a comment only at the start or after a blank, so this value would be cut to
        // "fast", while C# in the next row is harmless.
        QTest::newRow("inner comment") << "fast # really" << true;
        QTest::newRow("hash inside a word") << "C#" << false;
        QTest::newRow("leading dash") << "- item" << true;
        // The quotes are part of the text here. Written bare, they would be read as YAML quoting
        // and disappear.
        QTest::newRow("leading quote") << "\"quoted\"" << true;
        QTest::newRow("leading blank") << " padded" << true;
        QTest::newRow("bracket") << "[draft]" << true;
        // Many YAML readers take yes for true; the two rows after the null word guard numbers in
        // the same way.
        QTest::newRow("boolean word") << "yes" << true;
        QTest::newRow("null word") << "Null" << true;
        QTest::newRow("number") << "1e3" << true;
        QTest::newRow("integer") << "42" << true;
        // Two dots keep this from being a number, so versions can stay bare.
        QTest::newRow("version is text") << "1.4.0" << false;
        QTest::newRow("accented words") << "Café notes" << false;
    }
    void yaml_quotes_only_what_plain_yaml_misreads() {
        QFETCH(QString, value);
        QFETCH(bool, quoted);
        const QString written = stack::encode_value(value, "yaml");
        // The last condition matters for a value that has quotes of its own: left unchanged, it
        // would also start and end with a quote and pass for encoded.
        QCOMPARE(written.startsWith('"') && written.endsWith('"') && written != value, quoted);
        if (!quoted) QCOMPARE(written, value);
        // Python's YAML reader, when it is there, reads the line back as the same text.
        QProcess p;
        // The script prints Python's repr, which shows the type as well: text comes in quotes,
        // while a boolean or a number would print as True or 42 and fail the check on the first
        // character.
        p.start("python3", {"-c", "import sys, yaml; print(repr(yaml.safe_load(sys.stdin.read())['d']))"});
        if (!p.waitForStarted(30000)) QSKIP("python3 did not start");
        p.write(("d: " + written + "\n").toUtf8());
        p.closeWriteChannel();
        p.waitForFinished(60000);
        if (p.exitCode() != 0) QSKIP("python3 has no yaml module here");
        const QString repr = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        QVERIFY2(repr.startsWith('\'') || repr.startsWith('"'), qPrintable(repr));
        // Takes off the outer quotes of the repr and undoes its escaped apostrophes, which leaves
        // the text to compare.
        QCOMPARE(repr.mid(1, repr.size() - 2).replace("\\'", "'"), value);
    }

    void anchors_match_the_file_form_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("matches");
        QTest::newRow("plain") << "Harbor"
                               << "\"name\": \"Harbor\"" << true;
        QTest::newRow("other value") << "Harbor"
                                     << "\"name\": \"Harbour\"" << false;
        QTest::newRow("regex characters are literal") << "a.b+c"
                                                      << "\"name\": \"axb+c\"" << false;
        // Unescaped, the parentheses would form a group and match no brackets in the line, so the
        // value would not be found.
        QTest::newRow("regex characters match themselves") << "a.b+c (x)"
                                                           << "\"name\": \"a.b+c (x)\"" << true;
        QTest::newRow("quote as backslash-quote") << "say \"hi\""
                                                  << "\"name\": \"say \\\"hi\\\"\"" << true;
        QTest::newRow("raw accent") << "Café"
                                    << "\"name\": \"Café\"" << true;
        QTest::newRow("escaped accent") << "Café"
                                        << "\"name\":\"Caf\\u00e9\"" << true;
        // Hex digits may be of either case, and blanks are allowed on both sides of the colon; the
        // row before has none.
        QTest::newRow("escaped accent upper hex") << "Café"
                                                  << "\"name\" : \"Caf\\u00E9\"" << true;
        QTest::newRow("pair escape") << QString::fromUtf8("\xF0\x9F\x9A\x80")
                                     << "\"name\": \"\\ud83d\\ude80\"" << true;
        QTest::newRow("single quotes are not matched") << "Harbor"
                                                       << "'name': 'Harbor'" << false;
    }
    void anchors_match_the_file_form() {
        QFETCH(QString, value);
        QFETCH(QString, line);
        QFETCH(bool, matches);
        const QRegularExpression re(stack::json_key_pattern("name", value));
        // An invalid expression matches nothing, so without this check the rows that expect no
        // match would pass for the wrong reason.
        QVERIFY(re.isValid());
        QCOMPARE(re.match(line).hasMatch(), matches);
    }

    void toml_key_pattern_starts_a_line() {
        // With the multiline option the line-start anchor also matches after each line break.
        // Indentation is allowed before the key, but a version inside an inline table is not at
        // the start of a line and must not match.
        const QRegularExpression re(stack::toml_key_pattern("version", "1.0.0"),
                                    QRegularExpression::MultilineOption);
        QVERIFY(re.match("[package]\n  version = \"1.0.0\"\n").hasMatch());
        QVERIFY(!re.match("dep = { version = \"1.0.0\" }\n").hasMatch());
        // A value in single quotes is not matched: there TOML reads backslashes literally, so an
        // escaped replacement would change its meaning.
        QVERIFY(!re.match("version = '1.0.0'\n").hasMatch());
    }

    void unquote_strips_one_matching_pair_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("double") << "\"a b\""
                                << "a b";
        QTest::newRow("single") << "'a'"
                                << "a";
        QTest::newRow("mixed stays") << "\"a'"
                                     << "\"a'";
        // One character cannot be a pair, although its first and last characters are equal.
        QTest::newRow("one quote stays") << "\""
                                         << "\"";
        QTest::newRow("empty pair") << "\"\""
                                    << "";
        QTest::newRow("only one pair") << "\"\"a\"\""
                                       << "\"a\"";
    }
    void unquote_strips_one_matching_pair() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(stack::unquote(in), out);
    }

    void toml_reads_like_pythons_reader_data() {
        QTest::addColumn<QByteArray>("doc");
        QTest::newRow("cargo") << QByteArray(
            "[package]\nname = \"demo\"\nversion = \"0.1.0\"\nedition = \"2021\"\n\n"
            "[dependencies]\nserde = { version = \"1\", features = [\"derive\"] }\n");
        // The result is compared as text, so the order of the keys counts: z stays before a, and m
        // before b. Both dotted keys must end up in the same table a.
        QTest::newRow("dotted keys and order")
            << QByteArray("z = 1\na.b.c = 2\na.d = \"x\"\n[t]\nm = 1\nb = 2\n");
        // Covers the details of long strings: a line break right after the opening quotes is
        // dropped, a backslash at the end of a line swallows the break and the indentation after
        // it, and of the four quotes closing e the first belongs to the value.
        QTest::newRow("strings") << QByteArray(
            "a = \"tab\\there \\\"q\\\" \\u00e9 \\U0001F680\"\nb = 'C:\\path'\n"
            "c = \"\"\"\nline one\nline two \\\n    joined\"\"\"\nd = '''\nraw \\n\n'''\ne = "
            "\"\"\"x\"\"\"\"\n");
        // All forms must come out as plain JSON numbers: 1_000 as 1000, 0xff as 255, 0o17 as 15
        // and 0b101 as 5. An exponent makes a float, so 1e3 becomes 1000.0.
        QTest::newRow("numbers") << QByteArray(
            "a = 1_000\nb = -17\nc = 0xff\nd = 0o17\ne = 0b101\nf = 3.25\ng = 1e3\n"
            "h = -0.5e-2\n");
        QTest::newRow("arrays") << QByteArray("a = [\n  1,\n  2, # two\n]\nb = [[1, 2], [\"x\"]]\nc = []\n");
        // A header below an array of tables belongs to its latest element, so extra goes into the
        // entry named b.
        QTest::newRow("tables of arrays")
            << QByteArray("[[bin]]\nname = \"a\"\n[[bin]]\nname = \"b\"\n[bin.extra]\nk = true\n");
        QTest::newRow("nested tables")
            << QByteArray("[tool.poetry]\nname = \"x\"\n[tool.poetry.dependencies]\n"
                          "python = \"^3.11\"\n[tool.\"quoted key\"]\nv = false\n");
        QTest::newRow("comments and blanks")
            << QByteArray("# top\n\n  key = \"v\"   # trailing\n\r\n[t] # c\n");
        QTest::newRow("dates kept") << QByteArray("d = 1979-05-27T07:32:00Z\ne = 1979-05-27\n");
        QTest::newRow("inline table") << QByteArray("p = { x = 1, y.z = \"2\" }\n");
        // Letters outside ASCII where the reader looks for white space: after a line-ending
        // backslash, and in the names of tables and keys (quoted).
        QTest::newRow("non-ASCII after a line-ending backslash")
            << QByteArray("s = \"\"\"\\\n\xC2\xA7 and \xC3\xA9\"\"\"\n");
        QTest::newRow("non-ASCII names") << QByteArray("[\"caf\xC3\xA9\"]\n\"\xC3\xBC\" = '\xEF\xAC\xB0'\n");
    }
    void toml_reads_like_pythons_reader() {
        QFETCH(QByteArray, doc);
        const std::optional<Json> mine = hd::parse_toml(doc.toStdString());
        QVERIFY(mine.has_value());
        const QByteArray theirs = python_toml(doc);
        if (theirs == "python3 did not start") QSKIP("python3 did not start");
        QVERIFY2(!theirs.isEmpty(), "Python refused the document");
        // Dates are kept as their text; Python gives the same ISO form except for a Z zone.
        QByteArray expected = theirs;
        // Python writes the zone of 07:32:00Z as +00:00, while the reader here keeps the Z. The
        // closing quote in the pattern limits the change to the end of a string.
        expected.replace("+00:00\"", "Z\"");
        // Without indentation and without escaping letters outside ASCII, the dump has the same
        // shape as the Python script's output.
        QCOMPARE(QByteArray::fromStdString(mine->dump(-1, ' ', false)), expected);
    }

    void toml_refuses_what_is_not_toml_data() {
        QTest::addColumn<QByteArray>("doc");
        QTest::newRow("no value") << QByteArray("a =\n");
        QTest::newRow("unclosed string") << QByteArray("a = \"x\n");
        QTest::newRow("duplicate key") << QByteArray("a = 1\na = 2\n");
        QTest::newRow("garbage after value") << QByteArray("a = 1 2\n");
        QTest::newRow("unclosed table") << QByteArray("[a\nb = 1\n");
        QTest::newRow("bad escape") << QByteArray("a = \"\\q\"\n");
        QTest::newRow("leading zero") << QByteArray("a = 012\n");
        // The byte C3 announces a second byte of a letter, but a bracket follows, so the input is
        // not valid UTF-8.
        QTest::newRow("broken utf-8") << QByteArray("a = \"\xC3(\"\n");
        QTest::newRow("key into a value") << QByteArray("a = 1\na.b = 2\n");
        // The brackets are balanced and the grammar sets no limit, so the refusal has to come from
        // a bound on depth in the reader.
        QTest::newRow("deep nesting")
            << QByteArray("a = ") + QByteArray(2000, '[') + QByteArray(2000, ']') + "\n";
        QTest::newRow("impossible date") << QByteArray("d = 2023-02-30\n");
        QTest::newRow("no leap day") << QByteArray("d = 2023-02-29T10:00:00Z\n");
        QTest::newRow("hour 24") << QByteArray("t = 24:00:00\n");
        QTest::newRow("table defined twice") << QByteArray("[a]\nx = 1\n[b]\n[a]\ny = 2\n");
        // The dotted key has already created table a, and TOML does not let a header open such a
        // table again.
        QTest::newRow("table over a dotted key") << QByteArray("a.b = 1\n[a]\nc = 2\n");
        QTest::newRow("control character in a string") << QByteArray("s = \"bell \x07 here\"\n");
        QTest::newRow("control character in a literal string") << QByteArray("s = 'del \x7f here'\n");
        QTest::newRow("array of tables over a table") << QByteArray("[t]\n[[t]]\n");
        // Keys without quotes may hold only ASCII letters, digits, underscores and dashes; the
        // same letters are accepted between quotes, as the reading test shows.
        QTest::newRow("a bare key outside ASCII") << QByteArray("caf\xC3\xA9 = 1\n");
        QTest::newRow("a bare key after a letter outside ASCII") << QByteArray("\xEF\xAC\xB0x = 1\n");
    }
    void toml_refuses_what_is_not_toml() {
        QFETCH(QByteArray, doc);
        QVERIFY(!hd::parse_toml(doc.toStdString()).has_value());
        // The deep nesting row, at 4005 bytes, is left out of the comparison because its refusal
        // is this reader's own limit and not a rule of TOML.
        if (doc.size() < 1000) QCOMPARE(python_toml(doc), QByteArray());
    }

    void toml_refusals_say_where_and_why_data() {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("why");
        // This row and the third stop before the column's number, so they do not depend on where
        // within the date or string the parser gives up; the row between them pins column 1. The
        // range ends at 28 because 2023 is not a leap year.
        QTest::newRow("impossible date")
            << QByteArray("[package]\nname = \"x\"\nreleased = 2023-02-30\n") << "line 3, column "
            << "error while parsing date: expected day between 1 and 28 (inclusive), "
               "saw 30";
        QTest::newRow("table defined twice")
            << QByteArray("[project]\nname = \"a\"\n[tool.x]\n[project]\nversion = \"1\"\n")
            << "line 4, column 1: "
            << "error while parsing table header: cannot redefine existing table 'project'";
        QTest::newRow("control character in a string")
            << QByteArray("[project]\nname = \"a\x07\"\n") << "line 2, column "
            << "error while parsing string: unescaped control characters other than TAB (U+0009) are "
               "explicitly prohibited";
    }
    void toml_refusals_say_where_and_why() {
        QFETCH(QByteArray, doc);
        QFETCH(QString, where);
        QFETCH(QString, why);
        const hd::TomlRead read = hd::read_toml_text(doc.toStdString());
        QVERIFY(!read.table);
        // Only the two ends of the message are checked: the place at the front and the parser's
        // reason after the last separator. What stands between them may vary.
        QVERIFY2(read.error.startsWith(where) && read.error.endsWith(QStringLiteral(": ") + why),
                 qPrintable(read.error));
    }

    void value_text_takes_strings_and_numbers_only_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("string") << QByteArray("{\"v\": \"1.2\"}") << "1.2";
        QTest::newRow("integer") << QByteArray("{\"v\": 7}") << "7";
        QTest::newRow("float") << QByteArray("{\"v\": 1.5}") << "1.5";
        QTest::newRow("empty string") << QByteArray("{\"v\": \"\"}") << "";
        QTest::newRow("boolean") << QByteArray("{\"v\": true}") << "";
        // Cargo manifests can have a table in place of a version when it is inherited from the
        // workspace. That is no text to show, so it reads as empty, like a missing key.
        QTest::newRow("table") << QByteArray("{\"v\": {\"workspace\": true}}") << "";
        QTest::newRow("list") << QByteArray("{\"v\": [\"1\"]}") << "";
        QTest::newRow("missing") << QByteArray("{}") << "";
    }
    void value_text_takes_strings_and_numbers_only() {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QCOMPARE(stack::value_text(hd::parse_json(json.toStdString()), "v"), text);
    }

    void json_and_toml_files_read_as_empty_on_failure_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("is_toml");
        // This is valid JSON but not an object. It still reads as an empty object, so callers can
        // look up keys without checking the kind first.
        QTest::newRow("json list") << QByteArray("[1]") << false;
        QTest::newRow("json broken") << QByteArray("{\"a\": ") << false;
        QTest::newRow("json bad utf-8") << QByteArray("{\"a\": \"\xff\"}") << false;
        QTest::newRow("toml broken") << QByteArray("[x\n") << true;
        QTest::newRow("empty") << QByteArray() << true;
    }
    void json_and_toml_files_read_as_empty_on_failure() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, is_toml);
        QTemporaryDir dir;
        const QString path = dir.filePath("f");
        write_text(path, bytes);
        // Neither reader reports an error; a file that is broken, empty or missing gives an empty
        // object in each case.
        const Json j = is_toml ? stack::read_toml(path) : stack::read_json(path);
        QVERIFY(j.is_object() && j.empty());
        QVERIFY(stack::read_json(dir.filePath("missing")).empty());
    }

    void png_size_reads_only_the_header_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("png") << png_header(640, 480) << 640 << 480;
        // 70000 is 0x11170 and does not fit in 16 bits, so this row fails if only the two lower
        // bytes are read.
        QTest::newRow("big png") << png_header(70000, 3) << 70000 << 3;
        QTest::newRow("ten bytes") << png_header(1, 1).left(10) << 0 << 0;
        // The 24 bytes reach exactly as far as the end of a PNG's height, so the refusal must come
        // from the signature and not from the length. The size is given because the data contains
        // zero bytes.
        QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\0\0\0\0",
                                            24)
                              << 0 << 0;
        QByteArray no_ihdr = png_header(5, 5);
        // The chunk name begins at byte 12, after 8 bytes of signature and 4 of length. Width and
        // height stay in place, so only the name can cause the refusal.
        no_ihdr.replace(12, 4, "IDAT");
        QTest::newRow("no IHDR") << no_ihdr << 0 << 0;
    }
    void png_size_reads_only_the_header() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, width);
        QFETCH(int, height);
        QTemporaryDir dir;
        const QString path = dir.filePath("i.png");
        write_text(path, bytes);
        const stack::PngSize s = stack::png_size(path);
        QCOMPARE(s.width, width);
        QCOMPARE(s.height, height);
    }

    void png_size_of_what_cannot_be_read() {
        QTemporaryDir dir;
        QCOMPARE(stack::png_size(dir.filePath("missing.png")).width, 0);
        QCOMPARE(stack::png_size(dir.path()).width, 0); // a folder
        // A real picture written by Qt reads the same.
        QImage img(33, 17, QImage::Format_RGB32);
        // A new QImage has undefined pixels until it is filled.
        img.fill(Qt::red);
        QVERIFY(img.save(dir.filePath("q.png")));
        QCOMPARE(stack::png_size(dir.filePath("q.png")).width, 33);
        QCOMPARE(stack::png_size(dir.filePath("q.png")).height, 17);
    }

    void census_stops_at_its_bounds() {
        QTemporaryDir dir;
        const QString root = dir.filePath("assets");
        for (int i = 0; i < 1000; ++i)
            write_text(QStringLiteral("%1/f%2.bin").arg(root).arg(i, 4, 10, QLatin1Char('0')), "12345");
        // The folder holds 1000 files, but the count stops at 400, which bounds the time spent on
        // a huge folder. With capped set, the totals are only what was seen up to that point: 400
        // files of 5 bytes.
        const stack::DirStats s = stack::dir_stats(root);
        QCOMPARE(s.files, 400);
        QCOMPARE(s.bytes, 400 * 5LL);
        QVERIFY(s.capped);
    }

    void census_skips_hidden_tools_and_depth() {
        QTemporaryDir dir;
        const QString root = dir.filePath("a");
        write_text(root + "/one.txt", "1");
        write_text(root + "/.hidden", "22");
        write_text(root + "/.git/objects/x", "333");
        write_text(root + "/node_modules/m/index.js", "4444");
        write_text(root + "/build/out.bin", "55555");
        // Files at depth 4 count; a folder at depth 5 is not entered.
        write_text(root + "/d1/d2/d3/d4/deep.txt", "666666");
        write_text(root + "/d1/d2/d3/d4/d5/deeper.txt", "7777777");
        // A link back up is never followed.
        QVERIFY(QFile::link(root, root + "/d1/loop"));
        const stack::DirStats s = stack::dir_stats(root);
        // Only one.txt with 1 byte and deep.txt with 6 are counted. Hidden entries, node_modules
        // and build are left out, even though build/out.bin is an ordinary file.
        QCOMPARE(s.files, 2);
        QCOMPARE(s.bytes, 7LL);
        // Skipping folders by name or depth is not the same as running into the bound, so capped
        // stays false.
        QVERIFY(!s.capped);
        QCOMPARE(stack::dir_stats(dir.filePath("missing")).files, 0);
    }

    void largest_png_by_pixels_then_size() {
        QTemporaryDir dir;
        // Writes the bytes under the given name and returns the full path, which is what
        // largest_png takes.
        const auto put = [&](const char* name, const QByteArray& bytes) {
            write_text(dir.filePath(name), bytes);
            return dir.filePath(name);
        };
        const QString small = put("a.png", png_header(48, 48));
        const QString big = put("b.png", png_header(192, 192));
        const QString big_heavier = put("c.png", png_header(192, 192) + QByteArray(100, 'x'));
        const QString ico = put("d.ico", QByteArray(5000, 'x'));
        // The .ico has 5000 bytes and is by far the heaviest, but it has no readable PNG size. Any
        // picture with known pixels goes before it, and 192 by 192 beats 48 by 48.
        QCOMPARE(*stack::largest_png({small, big, ico}), big);
        QCOMPARE(*stack::largest_png({small, big, big_heavier}), big_heavier);
        // Equal in both: the first given wins; no readable PNG: the heaviest file.
        const QString twin = put("e.png", png_header(192, 192));
        QCOMPARE(*stack::largest_png({twin, big}), twin);
        // With no pixels to compare, the weight on disk decides, and a missing file cannot win
        // over one that exists.
        QCOMPARE(*stack::largest_png({ico, dir.filePath("gone.png")}), ico);
        QVERIFY(!stack::largest_png({}).has_value());
    }

    void human_bytes_data() {
        QTest::addColumn<qlonglong>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0LL << "0 B";
        QTest::newRow("bytes") << 1023LL << "1023 B";
        QTest::newRow("one KB") << 1024LL << "1.0 KB";
        QTest::newRow("KB and a half") << 1536LL << "1.5 KB";
        // The unit is chosen before rounding: one byte short of a MB is still counted in KB, and
        // 1023.999 is then rounded to 1024.0.
        QTest::newRow("just under a MB") << 1048575LL << "1024.0 KB";
        QTest::newRow("one MB") << 1048576LL << "1.0 MB";
        // GB is the largest unit, so 5 × 1024 GB is written as 5120.0 GB.
        QTest::newRow("no unit past GB") << 5LL * 1024 * 1024 * 1024 * 1024 << "5120.0 GB";
    }
    void human_bytes() {
        QFETCH(qlonglong, bytes);
        QFETCH(QString, text);
        QCOMPARE(hd::human_size(bytes), text);
    }

    void icon_size_text_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("png") << "icon.png" << QString::fromUtf8("64×32");
        QTest::newRow("icns") << "icon.icns"
                              << "ICNS";
        QTest::newRow("svg") << "logo.svg"
                             << "SVG";
        QTest::newRow("no extension") << "icon"
                                      << "";
    }
    void icon_size_text() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QTemporaryDir dir;
        // Only the .png gets a readable header. The others hold a single byte, so their text can
        // come only from the extension in capitals, or stay empty when there is none.
        write_text(dir.filePath(name), name.endsWith(".png") ? png_header(64, 32) : QByteArray("x"));
        QCOMPARE(stack::make_icon(dir.filePath(name), "Icon", "").size_text(), text);
    }
};

HD_TEST_MAIN(StackReadersTest)
#include "tst_stack_readers.moc"

using namespace hd::props; // the project-properties records
