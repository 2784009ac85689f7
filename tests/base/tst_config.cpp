// Where the program keeps its files and the switches it reads from the environment.
#include "base/config.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFileInfo>

using hd::test::Sandbox;

// Prepares environment variables or files in a Sandbox, lets the config code read them and
// compares the paths, values and switches that come out. The settings are shared by the whole
// process, so a test of the environment keeps to one order: make the Sandbox, set the variables,
// call load_config, then check. Functions that work without loading, such as parse_context_window
// and sound_for, are called directly. Where a test has a partner ending in _data, Qt Test runs it
// once for each row.
class ConfigTest : public QObject {
    Q_OBJECT
  private slots:
    void folders_follow_xdg_variables() {
        Sandbox box;
        // Config and cache get different roots, so a path built on the wrong one shows up. The
        // runtime folder, session file and lock file all lie under the config folder.
        box.set_env("XDG_CONFIG_HOME", box.path("cfg").toLocal8Bit());
        box.set_env("XDG_CACHE_HOME", box.path("cch").toLocal8Bit());
        hd::load_config();
        QCOMPARE(hd::config_dir(), box.path("cfg/harrowdeck"));
        QCOMPARE(hd::runtime_dir(), box.path("cfg/harrowdeck/runtime"));
        QCOMPARE(hd::cache_dir(), box.path("cch/harrowdeck"));
        QCOMPARE(hd::session_file(), box.path("cfg/harrowdeck/session.json"));
        QCOMPARE(hd::lock_file(), box.path("cfg/harrowdeck/instance.lock"));
    }

    void empty_xdg_variables_count_as_unset_data() {
        QTest::addColumn<bool>("set_empty");
        QTest::newRow("unset") << false;
        QTest::newRow("set but empty") << true;
    }
    void empty_xdg_variables_count_as_unset() {
        QFETCH(bool, set_empty);
        Sandbox box;
        // An empty optional leaves the variable unset, while an optional holding an empty array
        // sets it to nothing. Both must lead to the defaults under the home folder.
        const auto value = set_empty ? std::optional<QByteArray>(QByteArray()) : std::nullopt;
        box.set_env("XDG_CONFIG_HOME", value);
        box.set_env("XDG_CACHE_HOME", value);
        hd::load_config();
        QCOMPARE(hd::config_dir(), box.home() + "/.config/harrowdeck");
        QCOMPARE(hd::cache_dir(), box.home() + "/.cache/harrowdeck");
    }

    void ensure_dirs_creates_config_and_runtime() {
        Sandbox box;
        // Makes sure the folder is absent at the start; otherwise the check after ensure_dirs
        // could pass without it having done anything.
        QVERIFY(!QFileInfo::exists(hd::config_dir()));
        QVERIFY(hd::ensure_dirs());
        // The runtime folder lies inside the config folder, so this one check covers both.
        QVERIFY(QFileInfo(hd::runtime_dir()).isDir());
        QVERIFY(hd::ensure_dirs()); // existing folders are fine
    }

    void legacy_folder_is_copied_once() {
        Sandbox box;
        QVERIFY(hd::test::write_text(box.config_home() + "/veltro/settings.json", R"({"theme": "Nord"})"));
        // A file two folders down shows that the copy takes the whole tree and not just the files
        // at the top.
        QVERIFY(hd::test::write_text(box.config_home() + "/veltro/runtime/abc/zshrc", "echo hi\n"));
        hd::load_config();
        QCOMPARE(hd::test::read_bytes(hd::config_dir() + "/settings.json"),
                 QByteArray(R"({"theme": "Nord"})"));
        QVERIFY(QFileInfo::exists(hd::config_dir() + "/runtime/abc/zshrc"));
        QVERIFY(QFileInfo::exists(box.config_home() + "/veltro/settings.json")); // the old one stays

        // Later starts copy nothing, even when the old folder changes.
        QVERIFY(hd::test::write_text(box.config_home() + "/veltro/settings.json", R"({"theme": "Dracula"})"));
        // Together with the changed theme this covers both kinds of later change: a file already
        // copied is not overwritten, and a new one is not added.
        QVERIFY(hd::test::write_text(box.config_home() + "/veltro/new.json", "{}"));
        hd::load_config();
        QCOMPARE(hd::test::read_bytes(hd::config_dir() + "/settings.json"),
                 QByteArray(R"({"theme": "Nord"})"));
        QVERIFY(!QFileInfo::exists(hd::config_dir() + "/new.json"));
    }

    void no_legacy_folder_means_no_config_folder_yet() {
        Sandbox box;
        hd::load_config();
        // With no old folder to copy from, loading creates nothing; making the folders is left to
        // ensure_dirs.
        QVERIFY(!QFileInfo::exists(hd::config_dir()));
    }

    // The first two columns are the new and the old variable, the last two the expected outcome.
    // The renderer counts as pinned as soon as either variable is set, whatever it holds.
    void renderer_from_environment_data() {
        QTest::addColumn<std::optional<QByteArray>>("harrowdeck");
        QTest::addColumn<std::optional<QByteArray>>("veltro");
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("pinned");
        const std::optional<QByteArray> none;
        QTest::newRow("neither set") << none << none << "native" << false;
        QTest::newRow("xterm") << std::optional<QByteArray>("xterm") << none << "xterm" << true;
        // The old variable is looked at only when the new one is unset, so its xterm has no effect
        // here.
        QTest::newRow("native wins over old xterm")
            << std::optional<QByteArray>("native") << std::optional<QByteArray>("xterm") << "native" << true;
        // The word is compared exactly, capitals included, and anything other than "native" gives
        // xterm.
        QTest::newRow("capital N means xterm")
            << std::optional<QByteArray>("Native") << none << "xterm" << true;
        // Unlike the XDG folders above, an empty value counts as set here: it selects xterm and
        // pins it.
        QTest::newRow("empty means xterm") << std::optional<QByteArray>("") << none << "xterm" << true;
        QTest::newRow("old variable when new unset")
            << none << std::optional<QByteArray>("native") << "native" << true;
        QTest::newRow("old variable other word")
            << none << std::optional<QByteArray>("gpu") << "xterm" << true;
    }
    void renderer_from_environment() {
        QFETCH(std::optional<QByteArray>, harrowdeck);
        QFETCH(std::optional<QByteArray>, veltro);
        QFETCH(QString, renderer);
        QFETCH(bool, pinned);
        Sandbox box;
        // Both variables are set or removed for each row, so nothing from the surrounding
        // environment can decide the result.
        box.set_env("HARROWDECK_RENDERER", harrowdeck);
        box.set_env("VELTRO_RENDERER", veltro);
        hd::load_config();
        QCOMPARE(hd::get_renderer(), renderer);
        QCOMPARE(hd::config().renderer_pinned, pinned);
    }

    void set_renderer_normalises() {
        Sandbox box;
        hd::set_renderer("native");
        QCOMPARE(hd::get_renderer(), QString("native"));
        // An unknown name falls back to xterm, the same rule as for the variables.
        hd::set_renderer("metal");
        QCOMPARE(hd::get_renderer(), QString("xterm"));
    }

    void context_window_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<long long>("tokens"); // 0: none
        QTest::newRow("200k") << "200k" << 200000LL;
        // The suffix multiplies before the fraction is cut: 1.5 times 1,000,000 gives 1500000.
        // Without a suffix, 1234.9 becomes 1234.
        QTest::newRow("1.5M") << "1.5M" << 1500000LL;
        QTest::newRow("underscores") << "200_000" << 200000LL;
        QTest::newRow("commas") << "200,000" << 200000LL;
        QTest::newRow("blanks around") << "  300K " << 300000LL;
        QTest::newRow("blank before suffix") << "128 k" << 128000LL;
        QTest::newRow("exponent") << "1e6" << 1000000LL;
        QTest::newRow("fraction cut toward zero") << "1234.9" << 1234LL;
        QTest::newRow("zero") << "0" << 0LL;
        QTest::newRow("negative") << "-5" << 0LL;
        QTest::newRow("lone k") << "k" << 0LL;
        QTest::newRow("word") << "abc" << 0LL;
        QTest::newRow("empty") << "" << 0LL;
        // Common number parsers accept "inf" and "nan" as floating-point values, but neither can
        // be a token count, so both must give nothing.
        QTest::newRow("infinity") << "inf" << 0LL;
        QTest::newRow("nan") << "nan" << 0LL;
        QTest::newRow("hex is not decimal") << "0x10" << 0LL;
        // Cutting 0.4 toward zero leaves 0, and a window of 0 tokens counts as no value, just like
        // a plain "0".
        QTest::newRow("below one token") << "0.4" << 0LL;
    }
    void context_window() {
        QFETCH(QString, text);
        QFETCH(long long, tokens);
        const auto parsed = hd::parse_context_window(text);
        // Rows with 0 require that no value comes back at all; a parser that returned a real 0
        // would fail here. The -1 only stands for "none" in the output.
        if (tokens == 0)
            QVERIFY2(!parsed, qPrintable(QString::number(parsed.value_or(-1))));
        else
            QCOMPARE(parsed.value_or(-1), tokens);
    }

    void context_window_read_at_load() {
        Sandbox box;
        // The small m means million, as the capital does in the table above.
        box.set_env("HARROWDECK_CONTEXT_WINDOW", QByteArray("1m"));
        hd::load_config();
        QCOMPARE(hd::get_context_window().value_or(0), 1000000LL);
    }

    // The switches are on by default. Only 0, false, no and off turn them off, after blanks are
    // trimmed and capitals ignored; any other word, such as "disabled", and an empty value leave
    // them on.
    void teach_switches_data() {
        QTest::addColumn<std::optional<QByteArray>>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("unset") << std::optional<QByteArray>() << true;
        QTest::newRow("off in capitals with blanks") << std::optional<QByteArray>("  OFF ") << false;
        QTest::newRow("0") << std::optional<QByteArray>("0") << false;
        QTest::newRow("false") << std::optional<QByteArray>("False") << false;
        QTest::newRow("no") << std::optional<QByteArray>("no") << false;
        QTest::newRow("other word") << std::optional<QByteArray>("disabled") << true;
        QTest::newRow("empty") << std::optional<QByteArray>("") << true;
    }
    void teach_switches() {
        QFETCH(std::optional<QByteArray>, value);
        QFETCH(bool, on);
        Sandbox box;
        box.set_env("HARROWDECK_TEACH_CLAUDE", value);
        box.set_env("HARROWDECK_TEACH_CODEX", value);
        hd::load_config();
        QCOMPARE(hd::config().teach_claude, on);
        QCOMPARE(hd::config().teach_codex, on);
    }

    void sound_for_takes_first_existing() {
        Sandbox box;
        const QString dir = box.path("sounds");
        QVERIFY(hd::test::write_text(dir + "/dialog-warning.oga", "x"));
        QVERIFY(hd::test::write_text(dir + "/bell.oga", "x"));
        QCOMPARE(hd::sound_for("ask", dir).value_or(""), dir + "/dialog-warning.oga");
        // The folder does hold sound files, but none that belongs to "done", so the result is
        // empty and no other event's file is used in its place. An unknown event such as "chime"
        // gives nothing either.
        QVERIFY(!hd::sound_for("done", dir));
        QVERIFY(!hd::sound_for("chime", dir));
    }
};

HD_TEST_MAIN(ConfigTest)
#include "tst_config.moc"
