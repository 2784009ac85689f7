// The icon set: every name draws a real glyph from the right font, at every size and colour.
#include "base/json_io.h"
#include "base/line_icons.h"
#include "tests/support/test_main.h"
#include "tests/support/test_paths.h"

#include <QImage>
#include <QSet>
#include <QTest>

using namespace hd;

namespace {

// The names callers pass and the Font Awesome glyph each must show.
const QList<QPair<QString, QString>> EXPECTED = {
    {"android", "android"},
    {"ios", "apple"},
    {"macos", "apple"},
    {"windows", "windows"},
    {"linux", "linux"},
    {"ubuntu", "ubuntu"},
    {"web", "globe"},
    {"chrome", "chrome"},
    {"firefox", "firefox"},
    {"safari", "safari"},
    {"edge", "edge"},
    {"desktop", "desktop"},
    {"mobile", "mobile-screen"},
    {"link", "link"},
    {"refresh", "arrows-rotate"},
    {"terminal", "terminal"},
    {"commands", "list-check"},
    {"folder", "folder"},
    {"folder-open", "folder-open"},
    {"file", "file"},
    {"file-code", "file-code"},
    {"git", "code-branch"},
    {"server", "server"},
    {"nav-back", "chevron-left"},
    {"nav-home", "circle"},
    {"nav-recents", "square"},
    {"nav-power", "power-off"},
    {"nav-wifi", "wifi"},
    {"nav-vol-up", "volume-high"},
    {"nav-vol-down", "volume-low"},
    {"nav-rotate", "rotate-right"},
    {"nav-clip-get", "download"},
    {"nav-clip-set", "upload"},
    {"nav-tools", "sliders"},
    {"nav-forward", "chevron-right"},
    {"nav-stop", "xmark"},
    {"console", "code"},
    {"agents", "diagram-project"},
    {"chat", "comment-dots"},
    {"history", "clock-rotate-left"},
    {"send", "paper-plane"},
    {"attach", "paperclip"},
    {"copy", "copy"},
    {"camera", "camera"},
    {"settings", "gear"},
    {"profiler", "magnifying-glass-chart"},
    {"shield", "shield-halved"},
    {"image", "image"},
    {"flutter", "flutter"},
    {"dart", "dart-lang"},
    {"python", "python"},
    {"node", "node-js"},
    {"electron", "js"},
    {"php", "php"},
    {"laravel", "laravel"},
    {"rust", "rust"},
    {"tauri", "rust"},
    {"swift", "swift"},
    {"package", "box"},
};

// Counts the pixels that are not fully transparent, whatever their colour, so a faint smoothed
// edge counts as much as a solid pixel.
int inked(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0) ++n;
    return n;
}

// Format_ARGB32 is not premultiplied, so a translucent pixel shows the colour asked for rather
// than one darkened by its alpha. One common format also lets whole images be compared. The
// default colour serves the tests where just the shape matters.
QImage image_of(const QString& name, int size, const QString& color = QStringLiteral("#e4e4e7")) {
    return line_icon(name, size, color).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// EXPECTED drives most of the tests: the first checks it against both the program's table and the
// font's own metadata, and the later ones use its names to draw. A new icon therefore needs a row
// in EXPECTED at the same position as in the program's table, and the counts written out below
// must change with it.
class TestLineIcons : public QObject {
    Q_OBJECT

  private slots:
    void table_matches_the_font_package() {
        // Reads the metadata from the source tree, so the npm packages have to be installed there
        // before this test can pass.
        const Json meta = read_json_file(hd::test::source_dir() +
                                         QStringLiteral("/node_modules/@fortawesome/"
                                                        "fontawesome-free/metadata/icon-families.json"));
        QVERIFY2(meta.is_object(), "icon metadata of the npm package is missing");
        const auto table = line_icon_table();
        // Both sizes are checked before the loop, which uses one index for the two lists and would
        // otherwise run past the end of the shorter one.
        QCOMPARE(int(table.size()), 59);
        QCOMPARE(int(EXPECTED.size()), 59);
        for (int i = 0; i < 59; ++i) {
            const LineGlyph& g = table[i];
            QCOMPARE(QString::fromLatin1(g.name), EXPECTED[i].first);
            const Json& entry = meta[EXPECTED[i].second.toStdString()];
            QVERIFY2(entry.is_object(), qPrintable(EXPECTED[i].second));
            // The metadata holds the code point as hexadecimal text without a prefix, hence base
            // 16: "f121" becomes 0xf121.
            const uint code = QString::fromStdString(entry["unicode"].get<std::string>()).toUInt(nullptr, 16);
            QCOMPARE(uint(g.code), code);
            bool in_set = false;
            // Having the right code point is not enough, since the glyph must also be in the font
            // file that the entry picks. The free styles have to list the classic family with
            // "brands" for a brand icon and "solid" for the others.
            for (const Json& fam : entry["familyStylesByLicense"]["free"]) {
                const std::string style = fam.value("style", "");
                if (fam.value("family", "") == "classic" &&
                    style == (g.set == IconSet::Brands ? "brands" : "solid"))
                    in_set = true;
            }
            QVERIFY2(in_set, g.name);
        }
    }

    void every_name_draws_data() {
        QTest::addColumn<QString>("name");
        for (const auto& [name, glyph] : EXPECTED)
            QTest::newRow(qPrintable(name)) << name;
    }
    void every_name_draws() {
        QFETCH(QString, name);
        // Starts at 8 pixels, where thin strokes could fade away, and goes up to 64, where a glyph
        // has room for fully covered pixels.
        for (int size : {8, 12, 15, 22, 64}) {
            for (const QString color : {"#e4e4e7", "#2dd4bf", "#d97757"}) {
                const QImage img = image_of(name, size, color);
                QCOMPARE(img.size(), QSize(size, size));
                QVERIFY2(inked(img) > 0, qPrintable(QStringLiteral("%1 at %2").arg(name).arg(size)));
                // The most opaque pixel carries the colour asked for.
                QRgb best = 0;
                // Keeps the first pixel with the highest alpha. It is the least mixed with the
                // transparent ground and so the best sample of the colour.
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x)
                        if (qAlpha(img.pixel(x, y)) > qAlpha(best)) best = img.pixel(x, y);
                // Smaller sizes are left out because a thin stroke there may not cover one whole
                // pixel.
                if (size == 64) QCOMPARE(qAlpha(best), 255);
                // Premultiplied storage rounds translucent edge pixels by a step or two.
                const QColor want(color);
                // Going back from premultiplied values magnifies rounding: half a step becomes
                // 127.5 / alpha, about 0.6 at alpha 200 but nearly 13 at alpha 10. Below this
                // limit a tolerance of 2 would fail correct icons.
                if (qAlpha(best) > 200) {
                    QVERIFY(std::abs(qRed(best) - want.red()) <= 2 &&
                            std::abs(qGreen(best) - want.green()) <= 2 &&
                            std::abs(qBlue(best) - want.blue()) <= 2);
                }
            }
        }
        // Transparent ground: the corners of a large icon stay clear for most glyphs; at least
        // the glyph does not fill the whole square.
        const QImage big = image_of(name, 64);
        QVERIFY(inked(big) < 64 * 64);
    }

    void same_glyph_same_picture_other_glyph_other_picture() {
        QMap<QString, QImage> by_glyph;
        QSet<QString> seen;
        for (const auto& [name, glyph] : EXPECTED) {
            const QImage img = image_of(name, 32);
            // A second name for a known glyph must give the identical picture, as "macos" does
            // after "ios". It then skips the loop below, which would find that same picture under
            // its own glyph and fail.
            if (by_glyph.contains(glyph)) {
                QCOMPARE(img, by_glyph[glyph]);
                continue;
            }
            // Compares with every distinct glyph so far, so each pair is checked once. Two names
            // wrongly mapped to one glyph show up here.
            for (auto it = by_glyph.cbegin(); it != by_glyph.cend(); ++it) {
                QVERIFY2(img != it.value(), qPrintable(name + " looks like " + it.key()));
            }
            by_glyph[glyph] = img;
        }
        QCOMPARE(by_glyph.size(), 57); // ios and macos, rust and tauri share theirs
    }

    void unknown_name_is_the_microchip() {
        const QImage chip = image_of(QStringLiteral("no-such-icon"), 32);
        // Makes sure the fallback is a visible picture. If it were blank, the comparisons below
        // would say little.
        QVERIFY(inked(chip) > 50);
        QCOMPARE(image_of(QStringLiteral(""), 32), chip);
        // The capital letter matters: names are matched exactly, so "Android" is unknown although
        // "android" is in the table.
        QCOMPARE(QString::fromLatin1(line_icon_glyph(QStringLiteral("Android")).name),
                 QStringLiteral("microchip"));
        // Catches a known name that silently falls back, since the fallback would still pass a
        // test that merely looks for ink.
        for (const auto& [name, glyph] : EXPECTED)
            QVERIFY(image_of(name, 32) != chip);
    }

    void tiny_sizes_are_four_pixels() {
        // 0, 2 and -5 are raised to the minimum and 4 is the minimum itself, so no size here gives
        // a null pixmap.
        for (int size : {0, 2, -5, 4}) {
            const QPixmap pm = line_icon(QStringLiteral("terminal"), size, QStringLiteral("#ffffff"));
            QCOMPARE(pm.size(), QSize(4, 4));
        }
    }

    void colours_do_not_leak_between_cached_icons() {
        const QImage teal = image_of(QStringLiteral("git"), 20, QStringLiteral("#2dd4bf"));
        const QImage rose = image_of(QStringLiteral("git"), 20, QStringLiteral("#fb7185"));
        QVERIFY(teal != rose);
        // Asks for teal again after rose. A cache that left the colour out of its key would hand
        // back the wrong picture here or in the check above.
        QCOMPARE(image_of(QStringLiteral("git"), 20, QStringLiteral("#2dd4bf")), teal);
        // A QColor with alpha draws translucent.
        const QImage half = line_icon(QStringLiteral("git"), 20, QColor(255, 0, 0, 128)).toImage();
        int max_alpha = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                max_alpha = std::max(max_alpha, qAlpha(half.pixel(x, y)));
        // The densest pixel should lie near the alpha asked for, 128. The bounds leave room for
        // smoothing at 20 pixels but exclude both an opaque icon, at 255, and alpha applied twice,
        // at about 64.
        QVERIFY(max_alpha > 100 && max_alpha < 140);
    }
};

HD_TEST_MAIN(TestLineIcons)
#include "tst_line_icons.moc"
