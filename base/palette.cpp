/*
 * Holds the shared colour tables and fills the terminal table with dark defaults. The accessor
 * functions each return a reference to one static object, built on the first call, so what a theme
 * switch writes through it is what later reads get. TERMINAL_THEME is a plain global instead,
 * built during static initialisation.
 */
#include "base/palette.h"

namespace hd {

Colors& colors() {
    static Colors c;
    return c;
}

const std::array<const char*, 16>& TerminalTheme::ansi_keys() {
    static const std::array<const char*, 16> keys = {
        "black",      "red",           "green",       "yellow",     "blue",        "magenta",
        "cyan",       "white",         "brightBlack", "brightRed",  "brightGreen", "brightYellow",
        "brightBlue", "brightMagenta", "brightCyan",  "brightWhite"};
    return keys;
}

TerminalTheme::TerminalTheme() {
    const char* defaults[][2] = {
        {"background", "#141416"},
        {"foreground", "#d4d4d8"},
        {"cursor", "#d4d4d8"},
        {"cursorAccent", "#141416"},
        {"selectionBackground", "#3f3f46"},
        {"black", "#18181b"},
        {"brightBlack", "#52525b"},
        {"red", "#f87171"},
        {"brightRed", "#fca5a5"},
        {"green", "#4ade80"},
        {"brightGreen", "#86efac"},
        {"yellow", "#fbbf24"},
        {"brightYellow", "#fcd34d"},
        {"blue", "#60a5fa"},
        {"brightBlue", "#93c5fd"},
        {"magenta", "#c084fc"},
        {"brightMagenta", "#d8b4fe"},
        {"cyan", "#2dd4bf"},
        {"brightCyan", "#5eead4"},
        {"white", "#d4d4d8"},
        {"brightWhite", "#fafafa"},
    };
    // The table is empty here, so entries() lists the keys in the order written above.
    for (auto& kv : defaults)
        set(QLatin1String(kv[0]), QLatin1String(kv[1]));
}

// An unknown key gives a null string, which color() turns into an invalid QColor.
QString TerminalTheme::value(const QString& key) const {
    for (const auto& [k, v] : entries_)
        if (k == key) return v;
    return {};
}

void TerminalTheme::set(const QString& key, const QString& value) {
    for (auto& [k, v] : entries_) {
        if (k == key) {
            v = value;
            return;
        }
    }
    // A known key was replaced in place and kept its position; a new one goes to the end.
    entries_.emplace_back(key, value);
}

TerminalTheme TERMINAL_THEME;

CodeColors& editor_colors() {
    static CodeColors c;
    return c;
}

CodeColors& workbench_code_colors() {
    static CodeColors c;
    return c;
}

ThemeEvents& theme_events() {
    static ThemeEvents events;
    return events;
}

} // namespace hd
