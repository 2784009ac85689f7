// The house JSON format and the two kinds of whole-file write.
#include "base/atomic_file.h"
#include "base/json_io.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <sys/stat.h>
#include <unistd.h>

using hd::Json;
using hd::test::Sandbox;

namespace {
// The 07777 mask drops the file type bits and keeps the permission bits with setuid, setgid and
// sticky, so the result compares directly with an octal literal such as 0600. stat follows links,
// so a link gives the mode of its target.
mode_t mode_of(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}
} // namespace

// Each test that touches the disk makes its own Sandbox, so none relies on files left by another.
// Failures are provoked by putting a folder where the temporary file should go or by naming a
// folder that does not exist, rather than by taking permissions away, which would not stop a run
// as root.
class JsonFilesTest : public QObject {
    Q_OBJECT
  private slots:
    void writer_format() {
        // "zeta" goes in before "alpha" on purpose: the output must keep the order of insertion,
        // and a sorting object type would swap them.
        Json v = Json::object();
        v["zeta"] = 1;
        v["alpha"] = Json::array({"é", "😀", true, nullptr});
        v["empty"] = Json::object();
        QCOMPARE(QByteArray::fromStdString(hd::dump_json(v)),
                 QByteArray("{\n  \"zeta\": 1,\n  \"alpha\": [\n    \"\\u00e9\",\n    \"\\ud83d\\ude00\",\n"
                            "    true,\n    null\n  ],\n  \"empty\": {}\n}"));
        // The second argument adds the final newline that the plain call above leaves out.
        QVERIFY(hd::dump_json(v, true).back() == '\n');
    }

    void writer_never_throws_on_bad_utf8() {
        // The byte 0xff never occurs in UTF-8. It must come out as the replacement character
        // U+FFFD, in escaped form, while the call still returns a text.
        Json v = {{"name", std::string("bad \xff byte")}};
        const std::string text = hd::dump_json(v);
        QVERIFY(text.find("\\ufffd") != std::string::npos);
    }

    void reader_is_lenient_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("is_object");
        QTest::newRow("compact") << QByteArray(R"({"a":1})") << true;
        QTest::newRow("spaced") << QByteArray("{ \"a\" : 1 }\n") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("truncated") << QByteArray("{\"a\": [1, 2") << false;
        // The length is given because a QByteArray built from a plain C string stops at the first
        // NUL and would repeat the "empty" row.
        QTest::newRow("nul bytes") << QByteArray("\0\0\0", 3) << false;
        // 0xc3 opens a two-byte sequence, but 0x28 is a plain "(" and cannot continue it.
        QTest::newRow("bad utf8") << QByteArray("{\"a\": \"\xc3\x28\"}") << false;
        QTest::newRow("list") << QByteArray("[1]") << false;
        // Copying or writing such a value once recursed a level at a time until the stack ran out.
        QTest::newRow("100000 levels deep")
            << (QByteArray("{\"a\": ") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}") << false;
        // The outer object and 600 inner ones make 601 levels, closed by 601 braces. The text is
        // well formed, so its depth alone must turn it away, and objects must count as well as
        // arrays.
        QTest::newRow("deep objects")
            << (QByteArray("{\"a\": ") + QByteArray("{\"b\":").repeated(600) + "1" + QByteArray(601, '}'))
            << false;
        // The outer object plus 511 arrays is exactly 512 levels, the deepest nesting shown to be
        // accepted.
        QTest::newRow("512 levels still read")
            << (QByteArray("{\"a\": ") + QByteArray(511, '[') + QByteArray(511, ']') + "}") << true;
        // The string ends in an escaped quote followed by the real closing quote. Whatever counts
        // the levels has to follow both strings and backslashes, or the 5000 brackets would look
        // like nesting.
        QTest::newRow("brackets inside strings do not count")
            << (QByteArray("{\"a\": \"") + QByteArray(5000, '[') + "\\\"\"}") << true;
    }
    void reader_is_lenient() {
        QFETCH(QByteArray, text);
        QFETCH(bool, is_object);
        Sandbox box;
        const QString path = box.path("f.json");
        QVERIFY(hd::test::write_text(path, text));
        const Json obj = hd::read_json_object(path);
        // A file that cannot be used gives an empty object, not null or an array, so callers can
        // look up keys without checking first. That is why emptiness tells the two kinds of row
        // apart below.
        QVERIFY(obj.is_object());
        QCOMPARE(!obj.empty(), is_object);
    }

    void typed_lookups_treat_wrong_types_as_missing() {
        const Json o = hd::parse_json(R"({"s": 5, "i": "7", "f": 3.0, "b": 1, "big": 1e300, "ok": "yes"})");
        QCOMPARE(hd::json_string(o, "s", "d"), QString("d"));
        QCOMPARE(hd::json_string(o, "ok"), QString("yes"));
        // The text "7" is not converted to a number, so the fallback -1 comes back.
        QCOMPARE(hd::json_int(o, "i", -1), -1LL);
        // A float counts as an integer when it fits: 3.0 gives 3, while 1e300 on the next line is
        // far beyond long long and gives the fallback.
        QCOMPARE(hd::json_int(o, "f", -1), 3LL);
        QCOMPARE(hd::json_int(o, "big", -1), -1LL);
        QCOMPARE(hd::json_bool(o, "b", false), false);
        // Asking an array for a key must also give the fallback, so the lookups cannot assume they
        // were handed an object.
        QCOMPARE(hd::json_string(Json::array(), "s", "d"), QString("d"));
    }

    void state_file_replaces_whole() {
        Sandbox box;
        const QString path = box.path("state.json");
        QVERIFY(hd::write_state_file(path, "one").ok);
        // The file already exists with the default mode from the first write, so 0600 below shows
        // that the mode asked for applies to a replacement too.
        QVERIFY(hd::write_state_file(path, "two", hd::FileMode::OwnerOnly).ok);
        QCOMPARE(hd::test::read_bytes(path), QByteArray("two"));
        QCOMPARE(mode_of(path), mode_t(0600));
        QVERIFY(!QFileInfo::exists(path + ".tmp"));
    }

    void state_file_custom_temp_name() {
        Sandbox box;
        const QString path = box.path("session.json");
        QVERIFY(hd::write_state_file(path, "x", hd::FileMode::Default, box.path("session.json.123.tmp")).ok);
        QCOMPARE(hd::test::read_bytes(path), QByteArray("x"));
        QVERIFY(!QFileInfo::exists(box.path("session.json.123.tmp")));
    }

    void replace_hands_back_what_it_replaced() {
        Sandbox box;
        const QString path = box.path("workspace.json");
        // Starts with junk so that the check below proves the buffer is emptied, not just left
        // untouched, when there was no earlier file.
        QByteArray replaced = "junk";
        QVERIFY(hd::replace_state_file(path, "first", &replaced).ok);
        QCOMPARE(replaced, QByteArray()); // nothing was there
        QVERIFY(hd::test::write_text(path, "written by someone else"));
        QVERIFY(hd::replace_state_file(path, "second", &replaced).ok);
        // The bytes come from the file as it stood on disk just before the write, not from what
        // this process wrote last, which was "first".
        QCOMPARE(replaced, QByteArray("written by someone else"));
        QCOMPARE(hd::test::read_bytes(path), QByteArray("second"));
        // The process id is part of the temporary name, so two running copies saving the same file
        // do not write to the same temporary.
        const QString temp = path + QString(".%1.tmp").arg(::getpid());
        QVERIFY(!QFileInfo::exists(temp));
        QVERIFY(QDir().mkpath(temp)); // a temporary name that cannot be written
        QVERIFY(!hd::replace_state_file(path, "third", &replaced).ok);
        QCOMPARE(hd::test::read_bytes(path), QByteArray("second"));
    }

    // A copy killed in the middle of a save leaves its temporary file; the next start removes
    // it, and only it: files of copies still running, and files of other names, stay.
    void temporaries_of_gone_copies_are_removed() {
        Sandbox box;
        const QString path = box.path("workspace.json");
        QProcess gone;
        gone.start("true");
        QVERIFY(gone.waitForStarted());
        // Read while the process still counts as running, since QProcess gives 0 as the id once it
        // has finished.
        const qint64 gone_pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        QProcess running;
        running.start("sleep", {"30"});
        QVERIFY(running.waitForStarted());
        const QStringList removed{QString("workspace.json.%1.tmp").arg(gone_pid)};
        // In order: a temporary of this process, one of another live process, one without an id,
        // one whose id is not a number, the real file, and one with the dead id that belongs to a
        // different file.
        const QStringList kept{QString("workspace.json.%1.tmp").arg(::getpid()),
                               QString("workspace.json.%1.tmp").arg(running.processId()),
                               "workspace.json.tmp",
                               "workspace.json.x1.tmp",
                               "workspace.json",
                               QString("session.json.%1.tmp").arg(gone_pid)};
        for (const QString& name : removed + kept)
            QVERIFY(hd::test::write_text(box.path(name), "x"));
        hd::remove_stale_temp_files(path);
        for (const QString& name : removed)
            QVERIFY2(!QFileInfo::exists(box.path(name)), qPrintable(name));
        for (const QString& name : kept)
            QVERIFY2(QFileInfo::exists(box.path(name)), qPrintable(name));
        running.kill();
        running.waitForFinished();
    }

    void failed_state_write_reports_and_keeps_old() {
        Sandbox box;
        const QString path = box.path("state.json");
        QVERIFY(hd::write_state_file(path, "old").ok);
        // A folder under the default temporary name blocks the write before the real file is
        // touched, so the old content must survive.
        QVERIFY(QDir().mkpath(path + ".tmp"));
        const hd::WriteResult r = hd::write_state_file(path, "new");
        QVERIFY(!r.ok);
        QVERIFY(r.error.contains("state.json.tmp"));
        QCOMPARE(hd::test::read_bytes(path), QByteArray("old"));
        const hd::WriteResult missing = hd::write_state_file(box.path("no/such/dir/f.json"), "x");
        QVERIFY(!missing.ok);
        QVERIFY(!missing.error.isEmpty());
    }

    void user_file_keeps_mode_and_follows_links() {
        Sandbox box;
        const QString real = box.path("project/CLAUDE.md");
        QVERIFY(hd::test::write_text(real, "# Mine\n"));
        ::chmod(QFile::encodeName(real).constData(), 0640);
        const QString link = box.path("project/LINKED.md");
        QVERIFY(QFile::link(real, link));
        QVERIFY(hd::write_user_file(link, "# Mine, edited\n").ok);
        QVERIFY(QFileInfo(link).isSymLink()); // the link stays a link
        QCOMPARE(hd::test::read_bytes(real), QByteArray("# Mine, edited\n"));
        QCOMPARE(mode_of(real), mode_t(0640));
        // Counts the real file and the link. Hidden entries are included so that a leftover
        // temporary with a leading dot would raise the count above 2.
        QCOMPARE(QDir(box.path("project")).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    }

    // The expected mode is 0666 with the mask bits cleared: 0666 without 027 leaves 0640. A
    // private temporary file put in place unchanged would keep its tighter mode and fail the first
    // two rows.
    void user_file_created_with_default_mode_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("expected");
        QTest::newRow("022") << 022 << 0644;
        QTest::newRow("027") << 027 << 0640;
        QTest::newRow("077") << 077 << 0600;
    }

    void user_file_created_with_default_mode() {
        QFETCH(int, mask);
        QFETCH(int, expected);
        Sandbox box;
        const mode_t before = ::umask(mode_t(mask));
        const QString path = box.path("AGENTS.md");
        QVERIFY(hd::write_user_file(path, "hello").ok);
        // umask returns the mask it replaces, so this call both restores the old mask and tells
        // whether write_user_file left the process mask as it found it.
        const mode_t after = ::umask(before);
        QCOMPARE(mode_of(path), mode_t(expected));
        QCOMPARE(int(after), mask);
    }

    void user_file_failure_is_reported() {
        Sandbox box;
        const QString dir = box.path("ro");
        const QString path = dir + "/CLAUDE.md";
        QVERIFY(hd::test::write_text(path, "original"));
        // The temporary sibling goes in the same folder; a missing folder makes it fail cleanly.
        const hd::WriteResult r = hd::write_user_file(box.path("gone/CLAUDE.md"), "x");
        QVERIFY(!r.ok);
        QCOMPARE(hd::test::read_bytes(path), QByteArray("original"));
    }
};

HD_TEST_MAIN(JsonFilesTest)
#include "tst_json_files.moc"
