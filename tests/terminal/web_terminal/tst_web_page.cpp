// The web terminal's page without a browser: the template and scripts come from the program's
// resources, and the filled page depends on nothing but the template and the theme.
#include "base/palette.h"
#include "base/themes.h"
#include "terminal/web_terminal/web_page.h"
#include "terminal/web_terminal/web_scene.h"
#include "tests/support/test_main.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using namespace hd;

namespace {

// Clearing first leaves just the given entries. Their order matters, because the expected JSON in
// the placeholder test lists the keys in the order they were set.
TerminalTheme theme_of(const std::vector<std::pair<QString, QString>>& entries) {
    TerminalTheme t;
    t.clear();
    for (const auto& [k, v] : entries)
        t.set(k, v);
    return t;
}

} // namespace

class TestWebPage : public QObject {
    Q_OBJECT

  private slots:
    void resources_hold_the_page_and_its_scripts_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("marker");
        // Each marker is text the real file must contain, so an empty or mixed-up resource fails
        // even though it opens.
        QTest::newRow("template") << ":/web/terminal.html"
                                  << "__THEME__";
        QTest::newRow("page script") << ":/web/terminal.js"
                                     << "bridge.pageReady()";
        QTest::newRow("xterm.js") << ":/web/xterm.js"
                                  << "Terminal";
        QTest::newRow("xterm.css") << ":/web/xterm.css"
                                   << ".xterm";
        QTest::newRow("fit add-on") << ":/web/addon-fit.js"
                                    << "FitAddon";
    }
    void resources_hold_the_page_and_its_scripts() {
        QFETCH(QString, path);
        QFETCH(QString, marker);
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        QVERIFY(f.readAll().contains(marker.toUtf8()));
    }

    // Every script the template loads by relative address is in the same resource folder.
    void template_loads_only_what_the_resources_hold() {
        const QString page = terminal_page_template();
        QVERIFY(!page.isEmpty());
        // The outer group does not capture, so captured(1) is the address itself. Only
        // double-quoted attributes match.
        static const QRegularExpression src(QStringLiteral("(?:src|href)=\"([^\"]+)\""));
        // Counting guards against an empty pass: if the pattern matched nothing, the loop would
        // check nothing and still succeed.
        int relative = 0;
        for (auto it = src.globalMatch(page); it.hasNext();) {
            const QString address = it.next().captured(1);
            if (address.startsWith(QLatin1String("qrc:///qtwebchannel/"))) continue; // Qt's own
            // A colon means a scheme such as https:. The web channel script has to be skipped
            // before this check, since its own qrc: address holds one.
            QVERIFY2(!address.contains(QLatin1Char(':')), qPrintable(address));      // nothing from elsewhere
            // Resolved against the page's base as a browser would do it. A leading colon then
            // turns the URL path into a resource path: /web/xterm.js becomes :/web/xterm.js.
            const QUrl resolved = terminal_page_base().resolved(QUrl(address));
            QVERIFY2(QFile::exists(QLatin1Char(':') + resolved.path()), qPrintable(resolved.toString()));
            ++relative;
        }
        QCOMPARE(relative, 4); // the style sheet, xterm.js, its fit add-on and the page script
    }

    void placeholders_replaced_everywhere_data() {
        QTest::addColumn<QString>("tmpl");
        QTest::addColumn<QString>("expected");
        // Compact JSON with no spaces, compared character for character, with the keys in the
        // order theme_of() gets them.
        const QString theme = R"({"background":"#101010","foreground":"#eeeeee","red":"#ff0000"})";
        QTest::newRow("each once") << "a __BG__ b __FONT_SIZE__ c __FONT__ d __THEME__ e"
                                   << "a #101010 b 13 c \"'DejaVu Sans Mono', Menlo, Monaco, 'Courier New', "
                                      "monospace\" d " +
                                          theme + " e";
        // Of the four underscores in the middle, two belong to each placeholder, so both are
        // replaced and give 1313.
        QTest::newRow("repeated") << "__BG__|__BG__|__FONT_SIZE____FONT_SIZE__"
                                  << "#101010|#101010|1313";
        QTest::newRow("no placeholders") << "plain <b>text</b>"
                                         << "plain <b>text</b>";
        // A placeholder counts only with both pairs of underscores and in capitals.
        QTest::newRow("near misses stay") << "__BG_ __THEME _FONT__ __font__"
                                          << "__BG_ __THEME _FONT__ __font__";
    }
    void placeholders_replaced_everywhere() {
        QFETCH(QString, tmpl);
        QFETCH(QString, expected);
        const TerminalTheme t =
            theme_of({{"background", "#101010"}, {"foreground", "#eeeeee"}, {"red", "#ff0000"}});
        // The last argument is the fallback background. The theme has a usable one, so #222222
        // must not turn up in the result.
        QCOMPARE(fill_terminal_page(tmpl, t, QStringLiteral("#222222")), expected);
    }

    // The same template and theme always give the same page; another theme another page; the
    // widget's font size never enters it.
    void filled_page_depends_on_template_and_theme_only() {
        const QString tmpl = terminal_page_template();
        // Applying a theme changes the shared TERMINAL_THEME and colors(), which the calls below
        // read afresh each time.
        themes::apply(QStringLiteral("One Dark"), false);
        const QString one = fill_terminal_page(tmpl, TERMINAL_THEME, colors().SURFACE_TERM);
        QCOMPARE(fill_terminal_page(tmpl, TERMINAL_THEME, colors().SURFACE_TERM), one);
        // A placeholder left over here would reach the browser as literal text inside the style
        // sheet or a script.
        QVERIFY(!one.contains(QRegularExpression(QStringLiteral("__(THEME|BG|FONT|FONT_SIZE)__"))));
        QVERIFY(one.contains(QLatin1String("window.HD_FONT_SIZE = 13;")));
        themes::apply(QStringLiteral("Solarized Light"), false);
        const QString light = fill_terminal_page(tmpl, TERMINAL_THEME, colors().SURFACE_TERM);
        QVERIFY(light != one);
        QVERIFY(light.contains(TERMINAL_THEME.value(QStringLiteral("background"))));
        // Going back must give the first page again, so nothing of the light theme may linger. It
        // also leaves One Dark in place for the tests that follow.
        themes::apply(QStringLiteral("One Dark"), false);
        QCOMPARE(fill_terminal_page(tmpl, TERMINAL_THEME, colors().SURFACE_TERM), one);
    }

    // The theme goes in as a JSON object under the xterm.js keys, in table order.
    void theme_json_keeps_keys_and_order() {
        themes::apply(QStringLiteral("Dracula"), false);
        const QString json = terminal_theme_json(TERMINAL_THEME);
        const QJsonObject parsed = QJsonDocument::fromJson(json.toUtf8()).object();
        // A parsed object holds each key once, so a key written twice or left out of the text
        // makes the sizes differ.
        QCOMPARE(parsed.size(), int(TERMINAL_THEME.entries().size()));
        // Starts at -1 so that a key found at any position passes, while a missing key, for which
        // indexOf() also gives -1, fails the strict comparison.
        qsizetype last = -1;
        for (const auto& [key, value] : TERMINAL_THEME.entries()) {
            QCOMPARE(parsed.value(key).toString(), value);
            // Order is checked in the raw text because QJsonObject sorts its keys. The quotes and
            // colon keep a short key from matching inside a longer one, such as "red" in
            // "brightRed".
            const qsizetype at = json.indexOf(QLatin1Char('"') + key + QLatin1String("\":"));
            QVERIFY2(at > last, qPrintable(key));
            last = at;
        }
        // The loop above shows only that table and JSON agree. This shows that the ANSI colours
        // are in there at all.
        for (const char* key : TerminalTheme::ansi_keys())
            QVERIFY2(parsed.contains(QLatin1String(key)), key);
        themes::apply(QStringLiteral("One Dark"), false);
    }

    // No value in the table can end the script it stands in, or put markup into the style sheet.
    void values_cannot_break_out_of_the_page_data() {
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("bg");
        QTest::newRow("colour") << "#123456"
                                << "#222222"
                                << "#123456";
        // The short form is written out in full by doubling each digit: a, b, c become aa, bb, cc.
        QTest::newRow("short colour") << "#abc"
                                      << "#222222"
                                      << "#aabbcc";
        // An empty background here means the test sets no such entry, so the fallback is used.
        QTest::newRow("missing") << ""
                                 << "#222222"
                                 << "#222222";
        // Text that is no colour is not escaped or trimmed for the style sheet; the fallback
        // replaces it whole.
        QTest::newRow("markup") << "red;}</style><script>alert(1)</script>"
                                << "#222222"
                                << "#222222";
        // With neither the theme's value nor the fallback readable as a colour, black is the last
        // resort.
        QTest::newRow("nothing usable") << "nonsense"
                                        << "also nonsense"
                                        << "#000000";
    }
    void values_cannot_break_out_of_the_page() {
        QFETCH(QString, background);
        QFETCH(QString, fallback);
        QFETCH(QString, bg);
        // The foreground reaches the page only through the JSON, so this entry tests the script
        // part while the background tests the style sheet.
        TerminalTheme t = theme_of({{"foreground", "</script><script>alert(2)</script>"}});
        if (!background.isEmpty()) t.set(QStringLiteral("background"), background);
        const QString page = fill_terminal_page(QStringLiteral("<style>body{background:__BG__}</style>"
                                                               "<script>var t = __THEME__;</script>"),
                                                t, fallback);
        QVERIFY(page.startsWith(QStringLiteral("<style>body{background:%1}</style>").arg(bg)));
        // The one closing tag is the template's own. An HTML parser ends a script at the first
        // such tag, even inside a string, so a raw value would cut the script short and raise this
        // count.
        QCOMPARE(page.count(QLatin1String("</script>")), 1);
        QCOMPARE(page.count(QLatin1String("<script>")), 1);
        // Still the same values once the page's script reads them.
        const QString json = page.mid(page.indexOf(QLatin1String("var t = ")) + 8);
        // The JSON lies between "var t = ", which is 8 characters long, and the ";" before the
        // closing tag.
        const QJsonObject parsed =
            QJsonDocument::fromJson(json.left(json.indexOf(QLatin1String(";</script>"))).toUtf8()).object();
        // The value must be escaped rather than dropped or altered: parsing gives back the
        // original text, tags included.
        QCOMPARE(parsed.value(QStringLiteral("foreground")).toString(),
                 QStringLiteral("</script><script>alert(2)</script>"));
    }

    // OpenGL drawn by the processor makes the web views use the scene graph's software renderer.
    void software_gl_is_recognised_data() {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("softpipe") << "softpipe" << true;
        QTest::newRow("swiftshader") << "Google SwiftShader" << true;
        QTest::newRow("intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
        // This hardware driver names LLVM just as the llvmpipe row does, so a match on "LLVM"
        // alone would wrongly count it as software.
        QTest::newRow("amd") << "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)" << false;
        QTest::newRow("nvidia") << "NVIDIA GeForce RTX 3060/PCIe/SSE2" << false;
    }
    void software_gl_is_recognised() {
        QFETCH(QString, renderer);
        QFETCH(bool, software);
        QCOMPARE(is_software_gl(renderer), software);
    }
};

HD_TEST_MAIN(TestWebPage)
#include "tst_web_page.moc"
