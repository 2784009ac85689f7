#pragma once
// The ten built-in colour themes and the switch that makes one current.
#include "base/palette.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace hd::themes {

using ColorList = std::vector<std::pair<QString, QString>>;

struct Theme {
    QString name;
    QString syntax_style;
    QString bg, chrome, fg, border, muted, curline, selection;
    ColorList terminal; // the 21 xterm.js keys
    bool dark = true;

    QString chrome_text() const;
    QString terminal_background() const;
    QString terminal_color(const QString& key) const;
    // The palette constants this theme gives, as (constant name, colour).
    ColorList app_palette() const;
    // Ok, failed and running colours, taken from the theme's own greens, reds and yellows.
    QString status_green() const;
    QString status_red() const;
    QString status_yellow() const;
    // The phone's CSS custom properties, in their fixed order.
    ColorList web_palette() const;
};

QStringList theme_names();
// The theme of that name; any other name gives "One Dark".
const Theme& get(const QString& name);
const Theme& current();
QString current_name();
// The saved "theme" setting when it names a built-in theme, else "One Dark".
QString load_saved_name();
// Makes a theme current: rewrites the shared palette, the editor colours and TERMINAL_THEME in
// place, saves the choice when `save`, and tells listeners. Restyles no widget itself.
const Theme& apply(const QString& name, bool save = true);

// Colour arithmetic on "#rrggbb" (or "#rgb"; the "#" may be missing).
struct Rgb {
    int r = 0, g = 0, b = 0;
};
Rgb channels(const QString& color);
int chroma(const QString& color);
// Each channel moves `amount` of the way to `other`, rounding halves to even.
QString mix(const QString& base, const QString& other, double amount);

} // namespace hd::themes
