// The built-in themes, in the order of the Theme menu.
#include "base/theme_table.h"

#include <array>

namespace hd::themes {
namespace {

// One theme: its name and syntax style, the editor and frame colours, whether it is dark, then
// the terminal's foreground, cursor and selection and its sixteen colours, each beside its
// bright twin. A terminal's background (and its cursor's accent) is the theme's bg.
struct ThemeRow {
    const char *name, *syntax_style;
    const char *bg, *chrome, *fg, *border, *muted, *curline, *selection;
    bool dark;
    const char *foreground, *cursor, *selection_background;
    std::array<const char*, 16> ansi;
};

// Each row:
//   name, syntax style,
//   bg, chrome, fg, border, muted, curline, selection, dark,
//   terminal foreground, cursor, selectionBackground,
//   {black, brightBlack, red, brightRed, green, brightGreen, yellow, brightYellow,
//    blue, brightBlue, magenta, brightMagenta, cyan, brightCyan, white, brightWhite}
// clang-format off
constexpr ThemeRow THEME_ROWS[] = {
    {"One Dark", "one-dark",
     "#1e1e21", "#1a1a1d", "#abb2bf", "#2a2a2e", "#71717a", "#27272b", "#33333a", true,
     "#d4d4d8", "#d4d4d8", "#3f3f46",
     {"#18181b", "#52525b", "#f87171", "#fca5a5", "#4ade80", "#86efac", "#fbbf24", "#fcd34d",
      "#60a5fa", "#93c5fd", "#c084fc", "#d8b4fe", "#2dd4bf", "#5eead4", "#d4d4d8", "#fafafa"}},
    {"Dracula", "dracula",
     "#282a36", "#21222c", "#f8f8f2", "#3a3c4e", "#6272a4", "#343746", "#44475a", true,
     "#f8f8f2", "#f8f8f2", "#44475a",
     {"#21222c", "#6272a4", "#ff5555", "#ff6e6e", "#50fa7b", "#69ff94", "#f1fa8c", "#ffffa5",
      "#bd93f9", "#d6acff", "#ff79c6", "#ff92df", "#8be9fd", "#a4ffff", "#f8f8f2", "#ffffff"}},
    {"Nord", "nord",
     "#2e3440", "#292e39", "#d8dee9", "#3b4252", "#616e88", "#3b4252", "#434c5e", true,
     "#d8dee9", "#d8dee9", "#434c5e",
     {"#3b4252", "#4c566a", "#bf616a", "#bf616a", "#a3be8c", "#a3be8c", "#ebcb8b", "#ebcb8b",
      "#81a1c1", "#81a1c1", "#b48ead", "#b48ead", "#88c0d0", "#8fbcbb", "#e5e9f0", "#eceff4"}},
    {"Tokyo Night", "one-dark",
     "#1a1b26", "#16161e", "#a9b1d6", "#2a2e3f", "#565f89", "#24283b", "#33467c", true,
     "#a9b1d6", "#c0caf5", "#33467c",
     {"#15161e", "#414868", "#f7768e", "#ff7a93", "#9ece6a", "#b9f27c", "#e0af68", "#ff9e64",
      "#7aa2f7", "#7da6ff", "#bb9af7", "#bb9af7", "#7dcfff", "#0db9d7", "#a9b1d6", "#c0caf5"}},
    {"Gruvbox Dark", "gruvbox-dark",
     "#282828", "#1d2021", "#ebdbb2", "#3c3836", "#928374", "#32302f", "#504945", true,
     "#ebdbb2", "#ebdbb2", "#504945",
     {"#282828", "#928374", "#cc241d", "#fb4934", "#98971a", "#b8bb26", "#d79921", "#fabd2f",
      "#458588", "#83a598", "#b16286", "#d3869b", "#689d6a", "#8ec07c", "#a89984", "#ebdbb2"}},
    {"Monokai", "monokai",
     "#272822", "#1e1f1c", "#f8f8f2", "#3b3c35", "#75715e", "#3e3d32", "#49483e", true,
     "#f8f8f2", "#f8f8f2", "#49483e",
     {"#272822", "#75715e", "#f92672", "#f92672", "#a6e22e", "#a6e22e", "#f4bf75", "#f4bf75",
      "#66d9ef", "#66d9ef", "#ae81ff", "#ae81ff", "#a1efe4", "#a1efe4", "#f8f8f2", "#f9f8f5"}},
    {"Solarized Dark", "solarized-dark",
     "#002b36", "#00252e", "#93a1a1", "#073642", "#586e75", "#073642", "#0b4a58", true,
     "#93a1a1", "#93a1a1", "#0b4a58",
     {"#073642", "#586e75", "#dc322f", "#cb4b16", "#859900", "#586e75", "#b58900", "#657b83",
      "#268bd2", "#839496", "#d33682", "#6c71c4", "#2aa198", "#93a1a1", "#eee8d5", "#fdf6e3"}},
    {"Catppuccin Mocha", "one-dark",
     "#1e1e2e", "#181825", "#cdd6f4", "#313244", "#6c7086", "#292c3c", "#414458", true,
     "#cdd6f4", "#f5e0dc", "#414458",
     {"#45475a", "#585b70", "#f38ba8", "#f38ba8", "#a6e3a1", "#a6e3a1", "#f9e2af", "#f9e2af",
      "#89b4fa", "#89b4fa", "#f5c2e7", "#f5c2e7", "#94e2d5", "#94e2d5", "#bac2de", "#a6adc8"}},
    {"GitHub Dark", "github-dark",
     "#0d1117", "#010409", "#c9d1d9", "#30363d", "#6e7681", "#161b22", "#264f78", true,
     "#c9d1d9", "#c9d1d9", "#264f78",
     {"#484f58", "#6e7681", "#ff7b72", "#ffa198", "#3fb950", "#56d364", "#d29922", "#e3b341",
      "#58a6ff", "#79c0ff", "#bc8cff", "#d2a8ff", "#39c5cf", "#56d4dd", "#b1bac4", "#f0f6fc"}},
    {"Solarized Light", "solarized-light",
     "#fdf6e3", "#eee8d5", "#586e75", "#d9d2c0", "#93a1a1", "#eee8d5", "#d6d0be", false,
     "#586e75", "#586e75", "#d6d0be",
     {"#073642", "#002b36", "#dc322f", "#cb4b16", "#859900", "#586e75", "#b58900", "#657b83",
      "#268bd2", "#839496", "#d33682", "#6c71c4", "#2aa198", "#93a1a1", "#eee8d5", "#fdf6e3"}},
};
// clang-format on

// The terminal colour names, in the order of a row's sixteen colours.
constexpr std::array<const char*, 16> ANSI_KEYS = {
    "black", "brightBlack", "red",     "brightRed",     "green", "brightGreen", "yellow", "brightYellow",
    "blue",  "brightBlue",  "magenta", "brightMagenta", "cyan",  "brightCyan",  "white",  "brightWhite"};

Theme theme_of(const ThemeRow& row) {
    auto S = [](const char* s) { return QString::fromLatin1(s); };
    Theme t;
    t.name = S(row.name);
    t.syntax_style = S(row.syntax_style);
    t.bg = S(row.bg);
    t.chrome = S(row.chrome);
    t.fg = S(row.fg);
    t.border = S(row.border);
    t.muted = S(row.muted);
    t.curline = S(row.curline);
    t.selection = S(row.selection);
    t.dark = row.dark;
    t.terminal = {
        {S("background"), t.bg},
        {S("foreground"), S(row.foreground)},
        {S("cursor"), S(row.cursor)},
        {S("cursorAccent"), t.bg},
        {S("selectionBackground"), S(row.selection_background)},
    };
    for (size_t i = 0; i < ANSI_KEYS.size(); ++i)
        t.terminal.emplace_back(S(ANSI_KEYS[i]), S(row.ansi[i]));
    return t;
}

} // namespace

const std::vector<Theme>& all_themes() {
    static const std::vector<Theme> themes = [] {
        std::vector<Theme> list;
        for (const ThemeRow& row : THEME_ROWS)
            list.push_back(theme_of(row));
        return list;
    }();
    return themes;
}

} // namespace hd::themes
