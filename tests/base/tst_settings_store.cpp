// settings.json: one key at a time, owner-only, never half-written, no key lost.
#include "base/config.h"
#include "tests/support/test_main.h"

#include <QFileInfo>
#include <sys/stat.h>
#include <thread>

using hd::Json;
using hd::test::Sandbox;

namespace {
// Checks the settings store from both sides: through the load and save calls, and by looking at
// the bytes and mode of the file they leave behind. Each test opens its Sandbox before asking for
// this path, and the path is worked out anew on each call, so nothing is carried from one test to
// the next. Several tests write the file directly first, to stand for damage, hand edits or
// leftovers, and then call the store.
QString settings_path() {
    return hd::config_dir() + "/settings.json";
}
// Keeps only the nine permission bits, so a regular file's 0100600 compares as 0600. The struct
// starts zeroed: if stat fails the result is 0, which matches none of the modes expected here.
mode_t file_mode(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}
} // namespace

class SettingsStoreTest : public QObject {
    Q_OBJECT
  private slots:
    void missing_file_gives_defaults() {
        Sandbox box;
        HD_COMPARE_JSON(hd::load_setting("theme", "One Dark"), Json("One Dark"));
        QVERIFY(hd::load_setting_bool(hd::AUTO_SETTING, true));
    }

    void bad_files_give_defaults_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray("{\"theme\": \"Nor");
        // The length is given because the data starts with a NUL byte; without the 5 the literal
        // would end at once and repeat the empty row.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01{", 5);
        // This row and the next are valid JSON but not objects, so there is no key to look up and
        // the default must be used.
        QTest::newRow("a list") << QByteArray(R"(["theme", "Nord"])");
        QTest::newRow("a number") << QByteArray("42");
    }
    void bad_files_give_defaults() {
        QFETCH(QByteArray, content);
        Sandbox box;
        QVERIFY(hd::test::write_text(settings_path(), content));
        HD_COMPARE_JSON(hd::load_setting("theme", "One Dark"), Json("One Dark"));
        // Saving replaces the unreadable content with a fresh object of just that key.
        QVERIFY(hd::save_setting("theme", "Nord"));
        // Comparing the whole file also fixes the layout: two-space indent and no newline at the
        // end.
        QCOMPARE(hd::test::read_bytes(settings_path()), QByteArray("{\n  \"theme\": \"Nord\"\n}"));
    }

    void wrong_types_count_as_missing() {
        Sandbox box;
        QVERIFY(hd::test::write_text(
            settings_path(), R"({"check_for_updates": "yes", "browser_debug_port": "x", "theme": 7})"));
        QVERIFY(hd::load_setting_bool(hd::AUTO_SETTING, true));
        // The text "x" is not turned into a number, and in the next check the number 7 is not
        // turned into the text "7"; both give the caller's default.
        QCOMPARE(hd::load_setting_int(hd::DEBUG_PORT, 9333), 9333LL);
        QCOMPARE(hd::load_setting_string("theme", "One Dark"), QString("One Dark"));
    }

    void stored_null_is_null() {
        Sandbox box;
        QVERIFY(hd::test::write_text(settings_path(), R"({"theme": null})"));
        // The default stands in for an absent key only. A stored null is a value, so callers of
        // load_setting can get null even when they pass a default.
        QVERIFY(hd::load_setting("theme", "One Dark").is_null());
    }

    void keys_keep_their_place_and_format() {
        Sandbox box;
        QVERIFY(hd::save_setting("theme", "Nord"));
        QVERIFY(hd::save_setting("remote_account", "zoë@example.com"));
        QVERIFY(hd::save_setting("theme", "Dracula")); // keeps its first place
        const QByteArray text = hd::test::read_bytes(settings_path());
        QCOMPARE(
            text,
            QByteArray("{\n  \"theme\": \"Dracula\",\n  \"remote_account\": \"zo\\u00eb@example.com\"\n}"));
        QCOMPARE(hd::load_setting_string("remote_account"), QString("zoë@example.com"));
    }

    void file_is_owner_only_from_creation() {
        Sandbox box;
        QVERIFY(hd::save_setting("theme", "Nord"));
        QCOMPARE(file_mode(settings_path()), mode_t(0600));
        QVERIFY(!QFileInfo::exists(settings_path() + ".tmp"));
        // A file others could read becomes owner-only at its next save.
        ::chmod(QFile::encodeName(settings_path()).constData(), 0644);
        QVERIFY(hd::save_setting("theme", "Monokai"));
        QCOMPARE(file_mode(settings_path()), mode_t(0600));
    }

    void stale_temp_file_does_not_leak_its_mode() {
        Sandbox box;
        QVERIFY(hd::ensure_dirs());
        QVERIFY(hd::test::write_text(settings_path() + ".tmp", "garbage"));
        ::chmod(QFile::encodeName(settings_path() + ".tmp").constData(), 0666);
        // The leftover has mode 0666. A save that wrote into it and then moved it into place would
        // hand that mode to settings.json.
        QVERIFY(hd::save_setting("theme", "Nord"));
        QCOMPARE(file_mode(settings_path()), mode_t(0600));
    }

    void failed_save_keeps_previous_file() {
        Sandbox box;
        QVERIFY(hd::save_setting("theme", "Nord"));
        const QByteArray before = hd::test::read_bytes(settings_path());
        // The temporary sibling cannot be created when a folder stands in its place.
        QVERIFY(QDir().mkpath(settings_path() + ".tmp"));
        QVERIFY(!hd::save_setting("theme", "Dracula"));
        QCOMPARE(hd::test::read_bytes(settings_path()), before);
    }

    void concurrent_saves_lose_no_key() {
        Sandbox box;
        // Each save has to read the file, add its key and write everything back. If two threads
        // overlapped in that cycle, the later write would drop the other's key. The prefixes keep
        // the keys apart, a0 to a39 and b0 to b39, so exactly 80 must remain. Save results are not
        // looked at inside the threads; a failed save shows up as a lower count.
        auto writer = [](const char* prefix) {
            for (int i = 0; i < 40; ++i) {
                const std::string key = std::string(prefix) + std::to_string(i);
                hd::save_setting(key.c_str(), i);
            }
        };
        std::thread a(writer, "a"), b(writer, "b");
        a.join();
        b.join();
        const Json store = hd::read_json_file(settings_path());
        QVERIFY(store.is_object());
        QCOMPARE(int(store.size()), 80);
    }

    void reads_see_edits_by_hand() {
        Sandbox box;
        QVERIFY(hd::save_setting("theme", "Nord"));
        // The file changes without the store being told. A value remembered from the save would
        // still read Nord.
        QVERIFY(hd::test::write_text(settings_path(), R"({"theme":"Monokai"})"));
        QCOMPARE(hd::load_setting_string("theme"), QString("Monokai"));
    }
};

HD_TEST_MAIN(SettingsStoreTest)
#include "tst_settings_store.moc"
