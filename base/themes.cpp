/*
 * Answers for the colours of a built-in theme and switches the program from one theme to another.
 * A name is looked up in the list from all_themes, and the theme found derives its app and web
 * palettes from its own fields, with the colour arithmetic here supplying blends and status
 * colours. The only state kept here is the current theme's name. apply copies the theme into
 * shared colour objects first and signals last, so code that holds those objects sees the new
 * values without fetching them again.
 */
#include "base/themes.h"

#include "base/config.h"
#include "theme_table.h"

#include <cmath>

namespace hd::themes {
namespace {

// Holds a name from the built-in list, since apply stores the name of the theme it found and not
// the one it was asked for.
QString g_current = QStringLiteral("One Dark");

// A character that is not a hex digit counts as 0, so a malformed colour still gives channels
// within 0 to 255.
int hex_value(QChar c) {
    const int u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return 0;
}

// The zero padding keeps a channel two digits wide: 5 becomes "05". Without it mix would build
// colours of fewer than six digits.
QString hex2(int v) {
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0'));
}

// Picks the status colour: the light theme takes the plain one, a dark theme the bright twin
// unless that twin is washed out (a grey standing in a colour slot).
QString status_color(const Theme& t, const QString& plain_key, const QString& bright_key) {
    const QString plain = t.terminal_color(plain_key);
    const QString bright = t.terminal_color(bright_key);
    // With one of the two colours missing the other is used, and with both missing the theme's
    // text colour, so the result is empty only if that is.
    if (plain.isEmpty() || bright.isEmpty()) {
        if (!plain.isEmpty()) return plain;
        if (!bright.isEmpty()) return bright;
        return t.fg;
    }
    if (!t.dark) return plain;
    // Solarized Dark's green #859900 has chroma 153 and its bright twin #586e75 only 29, below 0.6
    // * 153 = 91.8, so the plain one wins. One Dark's greens give 148 and 105, above 88.8, so the
    // bright one is taken.
    return chroma(bright) < 0.6 * chroma(plain) ? plain : bright;
}

} // namespace

Rgb channels(const QString& color) {
    QString s = color.startsWith(QLatin1Char('#')) ? color.mid(1) : color;
    // The short form doubles each digit, so "abc" becomes "aabbcc".
    if (s.size() == 3) s = QString(s[0]) + s[0] + s[1] + s[1] + s[2] + s[2];
    Rgb rgb;
    // Any other length below six reads as black; characters after the sixth are ignored.
    if (s.size() < 6) return rgb;
    rgb.r = hex_value(s[0]) * 16 + hex_value(s[1]);
    rgb.g = hex_value(s[2]) * 16 + hex_value(s[3]);
    rgb.b = hex_value(s[4]) * 16 + hex_value(s[5]);
    return rgb;
}

// The spread between the strongest and weakest channel: 0 for any grey, 255 at most.
int chroma(const QString& color) {
    const Rgb c = channels(color);
    return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
}

// An amount from 0 to 1 keeps each channel within two hex digits. "#1e1e21" moved 0.05 towards
// white gives 41.25, 41.25 and 44.1, hence "#29292c".
QString mix(const QString& base, const QString& other, double amount) {
    const Rgb a = channels(base), b = channels(other);
    // std::nearbyint rounds halves to even under the default rounding mode.
    auto step = [amount](int x, int y) { return int(std::nearbyint(x + (y - x) * amount)); };
    return QLatin1Char('#') + hex2(step(a.r, b.r)) + hex2(step(a.g, b.g)) + hex2(step(a.b, b.b));
}

QString Theme::chrome_text() const {
    return dark ? QStringLiteral("#e4e4e7") : QStringLiteral("#073642");
}

// An empty result means the key is absent; status_color and terminal_background both test for that
// to choose their fallback.
QString Theme::terminal_color(const QString& key) const {
    for (const auto& [k, v] : terminal)
        if (k == key) return v;
    return {};
}

QString Theme::terminal_background() const {
    const QString bg_color = terminal_color(QStringLiteral("background"));
    return bg_color.isEmpty() ? bg : bg_color;
}

// These keys must match the comparisons in apply, where a key without a branch is skipped
// silently.
ColorList Theme::app_palette() const {
    return {
        {QStringLiteral("SURFACE_TERM"), terminal_background()},
        {QStringLiteral("SURFACE_CHROME"), chrome},
        {QStringLiteral("SURFACE_SIDEBAR"), chrome},
        {QStringLiteral("SURFACE_HOVER"), selection},
        {QStringLiteral("BORDER"), border},
        {QStringLiteral("TEXT"), chrome_text()},
        {QStringLiteral("TEXT_DIM"), fg},
        {QStringLiteral("TEXT_MUTED"), muted},
        {QStringLiteral("SURFACE_CANVAS_TOP"), chrome},
        {QStringLiteral("SURFACE_CANVAS_BOTTOM"), bg},
    };
}

QString Theme::status_green() const {
    return status_color(*this, "green", "brightGreen");
}
QString Theme::status_red() const {
    return status_color(*this, "red", "brightRed");
}
QString Theme::status_yellow() const {
    return status_color(*this, "yellow", "brightYellow");
}

ColorList Theme::web_palette() const {
    const QString white = QStringLiteral("#ffffff"), black = QStringLiteral("#000000");
    auto S = [](const char* s) { return QString::fromLatin1(s); };
    // Surfaces move towards white on both kinds of theme, but raised ones darken on a light theme.
    // In the eight-digit colours the last two digits are the opacity: 0a is 10 of 255, about 4%.
    return {
        {S("--bg"), bg},
        {S("--surface"), dark ? mix(bg, white, 0.05) : mix(bg, white, 0.6)},
        {S("--raised"), dark ? mix(bg, white, 0.1) : mix(bg, black, 0.06)},
        {S("--sunken"), chrome},
        {S("--text"), chrome_text()},
        {S("--dim"), fg},
        {S("--muted"), muted},
        {S("--line"), border},
        {S("--ok"), status_green()},
        {S("--done"), status_green()},
        {S("--bad"), status_red()},
        {S("--doing"), status_yellow()},
        {S("--wash"), dark ? S("#ffffff0a") : S("#00000008")},
        {S("--wash-2"), dark ? S("#ffffff14") : S("#00000012")},
        {S("--shadow"), dark ? S("0 1px 2px #00000040, 0 8px 24px -12px #00000070")
                             : S("0 1px 2px #0000000a, 0 8px 24px -12px #00000024")},
        {S("--shadow-lg"), dark ? S("0 24px 64px -24px #000000a0") : S("0 24px 64px -24px #00000038")},
    };
}

QStringList theme_names() {
    QStringList names;
    for (const Theme& t : all_themes())
        names << t.name;
    return names;
}

// The match is exact, including case. The reference points into the static list, so it stays valid
// while the program runs.
const Theme& get(const QString& name) {
    for (const Theme& t : all_themes())
        if (t.name == name) return t;
    return all_themes().front();
}

const Theme& current() {
    return get(g_current);
}
QString current_name() {
    return g_current;
}

QString load_saved_name() {
    const QString saved = load_setting_string(THEME_SETTING);
    return theme_names().contains(saved) ? saved : QStringLiteral("One Dark");
}

const Theme& apply(const QString& name, bool save) {
    const Theme& theme = get(name);
    // Set before the signal below, so a listener that calls current() gets the new theme.
    g_current = theme.name;

    Colors& c = colors();
    for (const auto& [key, value] : theme.app_palette()) {
        if (key == QLatin1String("SURFACE_TERM"))
            c.SURFACE_TERM = value;
        else if (key == QLatin1String("SURFACE_CHROME"))
            c.SURFACE_CHROME = value;
        else if (key == QLatin1String("SURFACE_SIDEBAR"))
            c.SURFACE_SIDEBAR = value;
        else if (key == QLatin1String("SURFACE_HOVER"))
            c.SURFACE_HOVER = value;
        else if (key == QLatin1String("BORDER"))
            c.BORDER = value;
        else if (key == QLatin1String("TEXT"))
            c.TEXT = value;
        else if (key == QLatin1String("TEXT_DIM"))
            c.TEXT_DIM = value;
        else if (key == QLatin1String("TEXT_MUTED"))
            c.TEXT_MUTED = value;
        else if (key == QLatin1String("SURFACE_CANVAS_TOP"))
            c.SURFACE_CANVAS_TOP = value;
        else if (key == QLatin1String("SURFACE_CANVAS_BOTTOM"))
            c.SURFACE_CANVAS_BOTTOM = value;
    }

    for (CodeColors* code : {&editor_colors(), &workbench_code_colors()}) {
        code->BG = theme.bg;
        code->CHROME = theme.chrome;
        code->FG = theme.fg;
        code->BORDER = theme.border;
        code->MUTED = theme.muted;
        code->CURLINE = theme.curline;
        code->SELECTION = theme.selection;
        code->style = theme.syntax_style;
    }

    // Cleared first so that no key of the previous theme can linger.
    TERMINAL_THEME.clear();
    for (const auto& [key, value] : theme.terminal)
        TERMINAL_THEME.set(key, value);

    // Saves the name of the theme found, so an unknown name is stored as the default theme's.
    if (save) save_setting(THEME_SETTING, to_json(theme.name));
    // Comes after every colour is written, so a listener that runs at once reads the finished
    // palette.
    emit theme_events().applied(theme.name);
    return theme;
}

} // namespace hd::themes
