// The ten themes: applying one rewrites the shared palette and terminal table in place.
#include "base/config.h"
#include "base/json_io.h"
#include "base/palette.h"
#include "base/themes.h"
#include "tests/support/test_main.h"
#include "tests/support/test_paths.h"

#include <QSignalSpy>

using hd::test::Sandbox;
namespace themes = hd::themes;

// Checks the built-in themes as plain data and then what applying one does. theme_names() and
// get() hand out the themes; apply() makes one current, rewrites the shared frame, editor,
// workbench and terminal colours, signals listeners, and stores the name when its flag is true.
// Those colours belong to the whole process, so a test that applies a theme would affect the next
// one without cleanup(). Tests that read or write the saved name open a Sandbox first.
class ThemesTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs the slot of this name after each test function and each data row. The Sandbox
    // of a test is a local and is gone by then, so the flag must stay false or the name would be
    // saved outside it.
    void cleanup() { themes::apply("One Dark", false); }

    void names_in_menu_order() {
        QCOMPARE(themes::theme_names(),
                 QStringList({"One Dark", "Dracula", "Nord", "Tokyo Night", "Gruvbox Dark", "Monokai",
                              "Solarized Dark", "Catppuccin Mocha", "GitHub Dark", "Solarized Light"}));
    }

    // Every value of every built-in theme, terminal colours in their order, against a snapshot.
    void built_in_values_data() {
        QTest::addColumn<int>("index");
        const hd::Json snapshot = hd::read_json_file(hd::test::fixtures_dir() + "/themes/built_in.json");
        // The row number is used later to index both the snapshot and the name list, so the two
        // must have equal length before rows are made.
        QCOMPARE(int(snapshot.size()), themes::theme_names().size());
        for (int i = 0; i < int(snapshot.size()); ++i)
            QTest::newRow(snapshot[size_t(i)]["name"].get<std::string>().c_str()) << i;
    }
    void built_in_values() {
        QFETCH(int, index);
        // The element is copied into want, because the parsed file is a temporary that ends with
        // this statement; a reference into it would dangle.
        const hd::Json want =
            hd::read_json_file(hd::test::fixtures_dir() + "/themes/built_in.json")[size_t(index)];
        const themes::Theme& t = themes::get(themes::theme_names().at(index));
        // Theme and snapshot entry were paired by position only, so this also catches a theme that
        // moved in the menu.
        QCOMPARE(t.name, hd::json_string(want, "name"));
        QCOMPARE(t.syntax_style, hd::json_string(want, "syntax_style"));
        const std::pair<const char*, QString> fields[] = {{"bg", t.bg},
                                                          {"chrome", t.chrome},
                                                          {"fg", t.fg},
                                                          {"border", t.border},
                                                          {"muted", t.muted},
                                                          {"curline", t.curline},
                                                          {"selection", t.selection}};
        for (const auto& [key, value] : fields)
            QCOMPARE(value, hd::json_string(want, key));
        // The fallback is the opposite of the theme's own value, so a snapshot entry that lacks
        // the key fails the check instead of passing by default.
        QCOMPARE(t.dark, hd::json_bool(want, "dark", !t.dark));
        // Joining each pair into a string and comparing lists checks the order as well as the
        // values. That works because the Json type keeps keys in the order of the file.
        QStringList got, expected;
        for (const auto& [key, value] : t.terminal)
            got << key + "=" + value;
        for (const auto& [key, value] : want["terminal"].items())
            expected << QString::fromStdString(key) + "=" + hd::to_qstring(value);
        QCOMPARE(got, expected);
    }

    void every_theme_applies_data() {
        QTest::addColumn<QString>("name");
        for (const QString& n : themes::theme_names())
            QTest::newRow(qPrintable(n)) << n;
    }
    void every_theme_applies() {
        QFETCH(QString, name);
        const themes::Theme& t = themes::apply(name, false);
        QCOMPARE(t.name, name);
        QCOMPARE(themes::current_name(), name);
        const hd::Colors& c = hd::colors();
        QCOMPARE(c.SURFACE_TERM, t.bg); // every built-in terminal background is its bg
        QCOMPARE(c.SURFACE_CHROME, t.chrome);
        QCOMPARE(c.SURFACE_SIDEBAR, t.chrome);
        QCOMPARE(c.SURFACE_HOVER, t.selection);
        QCOMPARE(c.BORDER, t.border);
        // The main text colour does not come from the theme's fg, which goes to TEXT_DIM. It is
        // one of two fixed values, chosen by the dark flag.
        QCOMPARE(c.TEXT, t.dark ? QString("#e4e4e7") : QString("#073642"));
        QCOMPARE(c.TEXT_DIM, t.fg);
        QCOMPARE(c.TEXT_MUTED, t.muted);
        QCOMPARE(c.SURFACE_CANVAS_TOP, t.chrome);
        QCOMPARE(c.SURFACE_CANVAS_BOTTOM, t.bg);
        QCOMPARE(hd::editor_colors().style, t.syntax_style);
        QCOMPARE(hd::editor_colors().CURLINE, t.curline);
        QCOMPARE(hd::workbench_code_colors().BG, t.bg);
        // One table is reused for theme after theme, so a count that stays at 21 also shows that
        // applying overwrites entries and does not add more.
        QCOMPARE(int(hd::TERMINAL_THEME.entries().size()), 21);
        QCOMPARE(hd::TERMINAL_THEME.value("cursorAccent"), t.bg);
        QCOMPARE(hd::TERMINAL_THEME.value("background"), t.bg);
        for (const char* key : hd::TerminalTheme::ansi_keys())
            QVERIFY(!hd::TERMINAL_THEME.value(key).isEmpty());
    }

    void web_palette_matches_table_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("surface");
        QTest::addColumn<QString>("raised");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("doing");
        // Values stand in the order of the columns above. On dark themes raised is lighter than
        // surface, as with #343437 and #29292c in One Dark; on Solarized Light it is darker,
        // #eee7d5 against #fefbf4.
        const char* rows[][6] = {
            {"One Dark", "#29292c", "#343437", "#86efac", "#fca5a5", "#fcd34d"},
            {"Dracula", "#333540", "#3e3f4a", "#69ff94", "#ff6e6e", "#ffffa5"},
            {"Nord", "#383e4a", "#434853", "#a3be8c", "#bf616a", "#ebcb8b"},
            {"Tokyo Night", "#252631", "#31323c", "#b9f27c", "#ff7a93", "#ff9e64"},
            {"Gruvbox Dark", "#333333", "#3e3e3e", "#b8bb26", "#fb4934", "#fabd2f"},
            {"Monokai", "#32332d", "#3d3e38", "#a6e22e", "#f92672", "#f4bf75"},
            {"Solarized Dark", "#0d3640", "#1a404a", "#859900", "#cb4b16", "#b58900"},
            {"Catppuccin Mocha", "#292938", "#343443", "#a6e3a1", "#f38ba8", "#f9e2af"},
            {"GitHub Dark", "#191d23", "#25292e", "#56d364", "#ffa198", "#e3b341"},
            {"Solarized Light", "#fefbf4", "#eee7d5", "#859900", "#dc322f", "#b58900"},
        };
        for (auto& r : rows)
            QTest::newRow(r[0]) << r[0] << r[1] << r[2] << r[3] << r[4] << r[5];
    }
    void web_palette_matches_table() {
        QFETCH(QString, name);
        QFETCH(QString, surface);
        QFETCH(QString, raised);
        QFETCH(QString, ok);
        QFETCH(QString, bad);
        QFETCH(QString, doing);
        const themes::Theme& t = themes::get(name);
        // The palette is computed from the theme that get() returns, so no theme has to be applied
        // for this test.
        const themes::ColorList web = t.web_palette();
        QStringList keys;
        for (const auto& [k, v] : web)
            keys << k;
        // The list is compared in order, so adding, dropping or moving a variable in the palette
        // means changing this list too.
        QCOMPARE(keys, QStringList({"--bg", "--surface", "--raised", "--sunken", "--text", "--dim", "--muted",
                                    "--line", "--ok", "--done", "--bad", "--doing", "--wash", "--wash-2",
                                    "--shadow", "--shadow-lg"}));
        // The palette is a list of pairs and is searched from the front. An unknown key gives an
        // empty string, which cannot equal a colour, so a misspelt key fails its check.
        auto value = [&web](const char* key) {
            for (const auto& [k, v] : web)
                if (k == QLatin1String(key)) return v;
            return QString();
        };
        QCOMPARE(value("--bg"), t.bg);
        QCOMPARE(value("--surface"), surface);
        QCOMPARE(value("--raised"), raised);
        QCOMPARE(value("--sunken"), t.chrome);
        QCOMPARE(value("--ok"), ok);
        QCOMPARE(value("--done"), ok);
        QCOMPARE(value("--bad"), bad);
        QCOMPARE(value("--doing"), doing);
        // The last two digits are the alpha, as CSS writes it: 0a is 10 of 255, about 4 percent
        // white, and 08 about 3 percent black. QColor reads eight digits with alpha first, so
        // these strings are not for it.
        QCOMPARE(value("--wash"), t.dark ? QString("#ffffff0a") : QString("#00000008"));
    }

    void solarized_light_frame_colours() {
        // Uses literal colours where the general test compares with the theme's own fields, so a
        // wrong value in the theme itself shows up here.
        themes::apply("Solarized Light", false);
        QCOMPARE(hd::colors().TEXT, QString("#073642"));
        QCOMPARE(hd::colors().SURFACE_TERM, QString("#fdf6e3"));
        QCOMPARE(hd::colors().SURFACE_HOVER, QString("#d6d0be"));
    }

    void mix_rounds_halves_to_even() {
        // Red is 0x1e, or 30: 30 + 225 × 0.1 = 52.5, and the even neighbour 52 is 0x34. Rounding
        // halves up would give 53 and #35. Blue, 33 + 222 × 0.1 = 55.2, becomes 55, or 0x37.
        QCOMPARE(themes::mix("#1e1e21", "#ffffff", 0.1), QString("#343437")); // 52.5 → 52
        QCOMPARE(themes::mix("#000", "#fff", 0.5), QString("#808080"));       // 127.5 → 128, short form
        // The leading # is optional on input but always present in the result, and a weight of 0
        // returns the first colour unchanged.
        QCOMPARE(themes::mix("000000", "#ffffff", 0.0), QString("#000000"));
        // Chroma is the largest channel minus the smallest: 0x99 - 0x00 here, and 0x75 - 0x58 = 29
        // in the next line, where the middle channel 0x6e plays no part.
        QCOMPARE(themes::chroma("#859900"), 0x99);
        QCOMPARE(themes::chroma("#586e75"), 0x75 - 0x58);
    }

    void unknown_name_means_one_dark() {
        Sandbox box;
        const themes::Theme& t = themes::apply("Neon Pink", true);
        QCOMPARE(t.name, QString("One Dark"));
        // The name that was really applied is saved, not the one asked for, so the settings file
        // does not keep an unknown name.
        QCOMPARE(hd::load_setting_string("theme"), QString("One Dark"));
    }

    void save_flag_controls_the_setting() {
        Sandbox box;
        themes::apply("Nord", false);
        // load_setting is given no default here, so null means that the key was not written.
        QVERIFY(hd::load_setting("theme").is_null());
        // Nord is already current at this point. Applying it again must still save the name, so a
        // shortcut for an unchanged theme would have to keep that step.
        themes::apply("Nord", true);
        QCOMPARE(hd::load_setting_string("theme"), QString("Nord"));
    }

    void saved_name_falls_back_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::newRow("saved") << QByteArray(R"({"theme": "Dracula"})") << "Dracula";
        // The bad rows fail at different steps: this one parses but names no theme, the next holds
        // a number, then comes text that is not JSON, and last a list with no keys.
        QTest::newRow("unknown") << QByteArray(R"({"theme": "Vaporwave"})") << "One Dark";
        QTest::newRow("wrong type") << QByteArray(R"({"theme": 3})") << "One Dark";
        QTest::newRow("not json") << QByteArray("theme=Nord") << "One Dark";
        QTest::newRow("list") << QByteArray(R"(["Nord"])") << "One Dark";
    }
    void saved_name_falls_back() {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        Sandbox box;
        QVERIFY(hd::test::write_text(hd::config_dir() + "/settings.json", file));
        QCOMPARE(themes::load_saved_name(), name);
    }

    void terminal_table_is_the_same_object_and_listeners_hear() {
        // Code may hold a pointer or reference to the table, so applying a theme must change its
        // contents and leave the object where it is.
        const hd::TerminalTheme* before = &hd::TERMINAL_THEME;
        // The spy has to be connected before apply(), since it records only signals sent after
        // that. Below, at(0).at(0) is the first argument of the first signal, the theme's name.
        QSignalSpy spy(&hd::theme_events(), &hd::ThemeEvents::applied);
        themes::apply("Dracula", false);
        QCOMPARE(&hd::TERMINAL_THEME, before);
        QCOMPARE(hd::TERMINAL_THEME.value("red"), QString("#ff5555"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString("Dracula"));
    }
};

HD_TEST_MAIN(ThemesTest)
#include "tst_themes.moc"
