// The built-in themes, in the order of the Theme menu.
#include "theme_table.h"

namespace hd::themes {

namespace {
// The accent colours both Solarized variants share (only the base tones differ).
ColorList solarized_accents() {
    return {
        {QStringLiteral("red"), QStringLiteral("#dc322f")},
        {QStringLiteral("brightRed"), QStringLiteral("#cb4b16")},
        {QStringLiteral("green"), QStringLiteral("#859900")},
        {QStringLiteral("brightGreen"), QStringLiteral("#586e75")},
        {QStringLiteral("yellow"), QStringLiteral("#b58900")},
        {QStringLiteral("brightYellow"), QStringLiteral("#657b83")},
        {QStringLiteral("blue"), QStringLiteral("#268bd2")},
        {QStringLiteral("brightBlue"), QStringLiteral("#839496")},
        {QStringLiteral("magenta"), QStringLiteral("#d33682")},
        {QStringLiteral("brightMagenta"), QStringLiteral("#6c71c4")},
        {QStringLiteral("cyan"), QStringLiteral("#2aa198")},
        {QStringLiteral("brightCyan"), QStringLiteral("#93a1a1")},
        {QStringLiteral("white"), QStringLiteral("#eee8d5")},
        {QStringLiteral("brightWhite"), QStringLiteral("#fdf6e3")},
    };
}
} // namespace

const std::vector<Theme>& all_themes() {
    static const std::vector<Theme> themes = [] {
        std::vector<Theme> list;
        {
            Theme t;
            t.name = QStringLiteral("One Dark");
            t.syntax_style = QStringLiteral("one-dark");
            t.bg = QStringLiteral("#1e1e21");
            t.chrome = QStringLiteral("#1a1a1d");
            t.fg = QStringLiteral("#abb2bf");
            t.border = QStringLiteral("#2a2a2e");
            t.muted = QStringLiteral("#71717a");
            t.curline = QStringLiteral("#27272b");
            t.selection = QStringLiteral("#33333a");
            t.dark = true;
            t.terminal = {
                {QStringLiteral("background"), QStringLiteral("#1e1e21")},
                {QStringLiteral("foreground"), QStringLiteral("#d4d4d8")},
                {QStringLiteral("cursor"), QStringLiteral("#d4d4d8")},
                {QStringLiteral("cursorAccent"), QStringLiteral("#1e1e21")},
                {QStringLiteral("selectionBackground"), QStringLiteral("#3f3f46")},
                {QStringLiteral("black"), QStringLiteral("#18181b")},
                {QStringLiteral("brightBlack"), QStringLiteral("#52525b")},
                {QStringLiteral("red"), QStringLiteral("#f87171")},
                {QStringLiteral("brightRed"), QStringLiteral("#fca5a5")},
                {QStringLiteral("green"), QStringLiteral("#4ade80")},
                {QStringLiteral("brightGreen"), QStringLiteral("#86efac")},
                {QStringLiteral("yellow"), QStringLiteral("#fbbf24")},
                {QStringLiteral("brightYellow"), QStringLiteral("#fcd34d")},
                {QStringLiteral("blue"), QStringLiteral("#60a5fa")},
                {QStringLiteral("brightBlue"), QStringLiteral("#93c5fd")},
                {QStringLiteral("magenta"), QStringLiteral("#c084fc")},
                {QStringLiteral("brightMagenta"), QStringLiteral("#d8b4fe")},
                {QStringLiteral("cyan"), QStringLiteral("#2dd4bf")},
                {QStringLiteral("brightCyan"), QStringLiteral("#5eead4")},
                {QStringLiteral("white"), QStringLiteral("#d4d4d8")},
                {QStringLiteral("brightWhite"), QStringLiteral("#fafafa")},
            };
            list.push_back(t);
        }
        {
            Theme t;
            t.name = QStringLiteral("Dracula");
            t.syntax_style = QStringLiteral("dracula");
            t.bg = QStringLiteral("#282a36");
            t.chrome = QStringLiteral("#21222c");
            t.fg = QStringLiteral("#f8f8f2");
            t.border = QStringLiteral("#3a3c4e");
            t.muted = QStringLiteral("#6272a4");
            t.curline = QStringLiteral("#343746");
            t.selection = QStringLiteral("#44475a");
            t.dark = true;
            t.terminal = {
                {QStringLiteral("background"), QStringLiteral("#282a36")},
                {QStringLiteral("foreground"), QStringLiteral("#f8f8f2")},
                {QStringLiteral("cursor"), QStringLiteral("#f8f8f2")},
                {QStringLiteral("cursorAccent"), QStringLiteral("#282a36")},
                {QStringLiteral("selectionBackground"), QStringLiteral("#44475a")},
                {QStringLiteral("black"), QStringLiteral("#21222c")},
                {QStringLiteral("brightBlack"), QStringLiteral("#6272a4")},
                {QStringLiteral("red"), QStringLiteral("#ff5555")},
                {QStringLiteral("brightRed"), QStringLiteral("#ff6e6e")},
                {QStringLiteral("green"), QStringLiteral("#50fa7b")},
                {QStringLiteral("brightGreen"), QStringLiteral("#69ff94")},
                {QStringLiteral("yellow"), QStringLiteral("#f1fa8c")},
                {QStringLiteral("brightYellow"), QStringLiteral("#ffffa5")},
                {QStringLiteral("blue"), QStringLiteral("#bd93f9")},
                {QStringLiteral("brightBlue"), QStringLiteral("#d6acff")},
                {QStringLiteral("magenta"), QStringLiteral("#ff79c6")},
                {QStringLiteral("brightMagenta"), QStringLiteral("#ff92df")},
                {QStringLiteral("cyan"), QStringLiteral("#8be9fd")},
                {QStringLiteral("brightCyan"), QStringLiteral("#a4ffff")},
                {QStringLiteral("white"), QStringLiteral("#f8f8f2")},
                {QStringLiteral("brightWhite"), QStringLiteral("#ffffff")},
            };
            list.push_back(t);
        }
        {
            Theme t;
            t.name = QStringLiteral("Nord");
            t.syntax_style = QStringLiteral("nord");
            t.bg = QStringLiteral("#2e3440");
            t.chrome = QStringLiteral("#292e39");
            t.fg = QStringLiteral("#d8dee9");
            t.border = QStringLiteral("#3b4252");
            t.muted = QStringLiteral("#616e88");
            t.curline = QStringLiteral("#3b4252");
            t.selection = QStringLiteral("#434c5e");
            t.dark = true;
            t.terminal = {
                {QStringLiteral("background"), QStringLiteral("#2e3440")},
                {QStringLiteral("foreground"), QStringLiteral("#d8dee9")},
                {QStringLiteral("cursor"), QStringLiteral("#d8dee9")},
                {QStringLiteral("cursorAccent"), QStringLiteral("#2e3440")},
                {QStringLiteral("selectionBackground"), QStringLiteral("#434c5e")},
                {QStringLiteral("black"), QStringLiteral("#3b4252")},
                {QStringLiteral("brightBlack"), QStringLiteral("#4c566a")},
                {QStringLiteral("red"), QStringLiteral("#bf616a")},
                {QStringLiteral("brightRed"), QStringLiteral("#bf616a")},
                {QStringLiteral("green"), QStringLiteral("#a3be8c")},
                {QStringLiteral("brightGreen"), QStringLiteral("#a3be8c")},
                {QStringLiteral("yellow"), QStringLiteral("#ebcb8b")},
                {QStringLiteral("brightYellow"), QStringLiteral("#ebcb8b")},
                {QStringLiteral("blue"), QStringLiteral("#81a1c1")},
                {QStringLiteral("brightBlue"), QStringLiteral("#81a1c1")},
                {QStringLiteral("magenta"), QStringLiteral("#b48ead")},
                {QStringLiteral("brightMagenta"), QStringLiteral("#b48ead")},
                {QStringLiteral("cyan"), QStringLiteral("#88c0d0")},
                {QStringLiteral("brightCyan"), QStringLiteral("#8fbcbb")},
                {QStringLiteral("white"), QStringLiteral("#e5e9f0")},
                {QStringLiteral("brightWhite"), QStringLiteral("#eceff4")},
            };
            list.push_back(t);
        }
        {
            Theme t;
            t.name = QStringLiteral("Tokyo Night");
            t.syntax_style = QStringLiteral("one-dark");
            t.bg = QStringLiteral("#1a1b26");
            t.chrome = QStringLiteral("#16161e");
            t.fg = QStringLiteral("#a9b1d6");
            t.border = QStringLiteral("#2a2e3f");
            t.muted = QStringLiteral("#565f89");
            t.curline = QStringLiteral("#24283b");
            t.selection = QStringLiteral("#33467c");
            t.dark = true;
            t.terminal = {
                {QStringLiteral("background"), QStringLiteral("#1a1b26")},
                {QStringLiteral("foreground"), QStringLiteral("#a9b1d6")},
                {QStringLiteral("cursor"), QStringLiteral("#c0caf5")},
                {QStringLiteral("cursorAccent"), QStringLiteral("#1a1b26")},
                {QStringLiteral("selectionBackground"), QStringLiteral("#33467c")},
                {QStringLiteral("black"), QStringLiteral("#15161e")},
                {QStringLiteral("brightBlack"), QStringLiteral("#414868")},
                {QStringLiteral("red"), QStringLiteral("#f7768e")},
                {QStringLiteral("brightRed"), QStringLiteral("#ff7a93")},
                {QStringLiteral("green"), QStringLiteral("#9ece6a")},
                {QStringLiteral("brightGreen"), QStringLiteral("#b9f27c")},
                {QStringLiteral("yellow"), QStringLiteral("#e0af68")},
                {QStringLiteral("brightYellow"), QStringLiteral("#ff9e64")},
                {QStringLiteral("blue"), QStringLiteral("#7aa2f7")},
                {QStringLiteral("brightBlue"), QStringLiteral("#7da6ff")},
                {QStringLiteral("magenta"), QStringLiteral("#bb9af7")},
                {QStringLiteral("brightMagenta"), QStringLiteral("#bb9af7")},
                {QStringLiteral("cyan"), QStringLiteral("#7dcfff")},
                {QStringLiteral("brightCyan"), QStringLiteral("#0db9d7")},
                {QStringLiteral("white"), QStringLiteral("#a9b1d6")},
                {QStringLiteral("brightWhite"), QStringLiteral("#c0caf5")},
            };
            list.push_back(t);
        }
        {
            Theme t;
            t.name = QStringLiteral("Gruvbox Dark");
            t.syntax_style = QStringLiteral("gruvbox-dark");
            t.bg = QStringLiteral("#282828");
            t.chrome = QStringLiteral("#1d2021");
            t.fg = QStringLiteral("#ebdbb2");
            t.border = QStringLiteral("#3c3836");
            t.muted = QStringLiteral("#928374");
            t.curline = QStringLiteral("#32302f");
            t.selection = QStringLiteral("#504945");
            t.dark = true;
            t.terminal = {
                {QStringLiteral("background"), QStringLiteral("#282828")},
                {QStringLiteral("foreground"), QStringLiteral("#ebdbb2")},
                {QStringLiteral("cursor"), QStringLiteral("#ebdbb2")},
                {QStringLiteral("cursorAccent"), QStringLiteral("#282828")},
                {QStringLiteral("selectionBackground"), QStringLiteral("#504945")},
                {QStringLiteral("black"), QStringLiteral("#282828")},
                {QStringLiteral("brightBlack"), QStringLiteral("#928374")},
                {QStringLiteral("red"), QStringLiteral("#cc241d")},
                {QStringLiteral("brightRed"), QStringLiteral("#fb4934")},
                {QStringLiteral("green"), QStringLiteral("#98971a")},
                {QStringLiteral("brightGreen"), QStringLiteral("#b8bb26")},
                {QStringLiteral("yellow"), QStringLiteral("#d79921")},
                {QStringLiteral("brightYellow"), QStringLiteral("#fabd2f")},
                {QStringLiteral("blue"), QStringLiteral("#458588")},
                {QStringLiteral("brightBlue"), QStringLiteral("#83a598")},
                {QStringLiteral("magenta"), QStringLiteral("#b16286")},
                {QStringLiteral("brightMagenta"), QStringLiteral("#d3869b")},
                {QStringLiteral("cyan"), QStringLiteral("#689d6a")},
                {QStringLiteral("brightCyan"), QStringLiteral("#8ec07c")},
                {QStringLiteral("white"), QStringLiteral("#a89984")},
                {QStringLiteral("brightWhite"), QStringLiteral("#ebdbb2")},
            };
            list.push_back(t);
        }
        {
            Theme t;
            t.name = QStringLiteral("Monokai");
            t.syntax_style = QStringLiteral("monokai");
            t.bg = QStringLiteral("#272822");
            t.chrome = QStringLiteral("#1e1f1c");
            t.fg = QStringLiteral("#f8f8f2");
            t.border = QStringLiteral("#3b3c35");
            t.muted = QStringLiteral("#75715e");
            t.curline = QStringLiteral("#3e3d32");
            t.selection = QStringLiteral("#49483e");
            t.dark = true;
            t.terminal = {
                {QStringLiteral("background"), QStringLiteral("#272822")},
                {QStringLiteral("foreground"), QStringLiteral("#f8f8f2")},
                {QStringLiteral("cursor"), QStringLiteral("#f8f8f2")},
                {QStringLiteral("cursorAccent"), QStringLiteral("#272822")},
                {QStringLiteral("selectionBackground"), QStringLiteral("#49483e")},
                {QStringLiteral("black"), QStringLiteral("#272822")},
                {QStringLiteral("brightBlack"), QStringLiteral("#75715e")},
                {QStringLiteral("red"), QStringLiteral("#f92672")},
                {QStringLiteral("brightRed"), QStringLiteral("#f92672")},
                {QStringLiteral("green"), QStringLiteral("#a6e22e")},
                {QStringLiteral("brightGreen"), QStringLiteral("#a6e22e")},
                {QStringLiteral("yellow"), QStringLiteral("#f4bf75")},
                {QStringLiteral("brightYellow"), QStringLiteral("#f4bf75")},
                {QStringLiteral("blue"), QStringLiteral("#66d9ef")},
                {QStringLiteral("brightBlue"), QStringLiteral("#66d9ef")},
                {QStringLiteral("magenta"), QStringLiteral("#ae81ff")},
                {QStringLiteral("brightMagenta"), QStringLiteral("#ae81ff")},
                {QStringLiteral("cyan"), QStringLiteral("#a1efe4")},
                {QStringLiteral("brightCyan"), QStringLiteral("#a1efe4")},
                {QStringLiteral("white"), QStringLiteral("#f8f8f2")},
                {QStringLiteral("brightWhite"), QStringLiteral("#f9f8f5")},
            };
            list.push_back(t);
        }
        {
            Theme t;
            t.name = QStringLiteral("Solarized Dark");
            t.syntax_style = QStringLiteral("solarized-dark");
            t.bg = QStringLiteral("#002b36");
            t.chrome = QStringLiteral("#00252e");
            t.fg = QStringLiteral("#93a1a1");
            t.border = QStringLiteral("#073642");
            t.muted = QStringLiteral("#586e75");
            t.curline = QStringLiteral("#073642");
            t.selection = QStringLiteral("#0b4a58");
            t.dark = true;
            t.terminal = {
                {QStringLiteral("background"), QStringLiteral("#002b36")},
                {QStringLiteral("foreground"), QStringLiteral("#93a1a1")},
                {QStringLiteral("cursor"), QStringLiteral("#93a1a1")},
                {QStringLiteral("cursorAccent"), QStringLiteral("#002b36")},
                {QStringLiteral("selectionBackground"), QStringLiteral("#0b4a58")},
                {QStringLiteral("black"), QStringLiteral("#073642")},
                {QStringLiteral("brightBlack"), QStringLiteral("#586e75")},
            };
            for (auto& accent : solarized_accents())
                t.terminal.push_back(std::move(accent));
            list.push_back(t);
        }
        {
            Theme t;
            t.name = QStringLiteral("Catppuccin Mocha");
            t.syntax_style = QStringLiteral("one-dark");
            t.bg = QStringLiteral("#1e1e2e");
            t.chrome = QStringLiteral("#181825");
            t.fg = QStringLiteral("#cdd6f4");
            t.border = QStringLiteral("#313244");
            t.muted = QStringLiteral("#6c7086");
            t.curline = QStringLiteral("#292c3c");
            t.selection = QStringLiteral("#414458");
            t.dark = true;
            t.terminal = {
                {QStringLiteral("background"), QStringLiteral("#1e1e2e")},
                {QStringLiteral("foreground"), QStringLiteral("#cdd6f4")},
                {QStringLiteral("cursor"), QStringLiteral("#f5e0dc")},
                {QStringLiteral("cursorAccent"), QStringLiteral("#1e1e2e")},
                {QStringLiteral("selectionBackground"), QStringLiteral("#414458")},
                {QStringLiteral("black"), QStringLiteral("#45475a")},
                {QStringLiteral("brightBlack"), QStringLiteral("#585b70")},
                {QStringLiteral("red"), QStringLiteral("#f38ba8")},
                {QStringLiteral("brightRed"), QStringLiteral("#f38ba8")},
                {QStringLiteral("green"), QStringLiteral("#a6e3a1")},
                {QStringLiteral("brightGreen"), QStringLiteral("#a6e3a1")},
                {QStringLiteral("yellow"), QStringLiteral("#f9e2af")},
                {QStringLiteral("brightYellow"), QStringLiteral("#f9e2af")},
                {QStringLiteral("blue"), QStringLiteral("#89b4fa")},
                {QStringLiteral("brightBlue"), QStringLiteral("#89b4fa")},
                {QStringLiteral("magenta"), QStringLiteral("#f5c2e7")},
                {QStringLiteral("brightMagenta"), QStringLiteral("#f5c2e7")},
                {QStringLiteral("cyan"), QStringLiteral("#94e2d5")},
                {QStringLiteral("brightCyan"), QStringLiteral("#94e2d5")},
                {QStringLiteral("white"), QStringLiteral("#bac2de")},
                {QStringLiteral("brightWhite"), QStringLiteral("#a6adc8")},
            };
            list.push_back(t);
        }
        {
            Theme t;
            t.name = QStringLiteral("GitHub Dark");
            t.syntax_style = QStringLiteral("github-dark");
            t.bg = QStringLiteral("#0d1117");
            t.chrome = QStringLiteral("#010409");
            t.fg = QStringLiteral("#c9d1d9");
            t.border = QStringLiteral("#30363d");
            t.muted = QStringLiteral("#6e7681");
            t.curline = QStringLiteral("#161b22");
            t.selection = QStringLiteral("#264f78");
            t.dark = true;
            t.terminal = {
                {QStringLiteral("background"), QStringLiteral("#0d1117")},
                {QStringLiteral("foreground"), QStringLiteral("#c9d1d9")},
                {QStringLiteral("cursor"), QStringLiteral("#c9d1d9")},
                {QStringLiteral("cursorAccent"), QStringLiteral("#0d1117")},
                {QStringLiteral("selectionBackground"), QStringLiteral("#264f78")},
                {QStringLiteral("black"), QStringLiteral("#484f58")},
                {QStringLiteral("brightBlack"), QStringLiteral("#6e7681")},
                {QStringLiteral("red"), QStringLiteral("#ff7b72")},
                {QStringLiteral("brightRed"), QStringLiteral("#ffa198")},
                {QStringLiteral("green"), QStringLiteral("#3fb950")},
                {QStringLiteral("brightGreen"), QStringLiteral("#56d364")},
                {QStringLiteral("yellow"), QStringLiteral("#d29922")},
                {QStringLiteral("brightYellow"), QStringLiteral("#e3b341")},
                {QStringLiteral("blue"), QStringLiteral("#58a6ff")},
                {QStringLiteral("brightBlue"), QStringLiteral("#79c0ff")},
                {QStringLiteral("magenta"), QStringLiteral("#bc8cff")},
                {QStringLiteral("brightMagenta"), QStringLiteral("#d2a8ff")},
                {QStringLiteral("cyan"), QStringLiteral("#39c5cf")},
                {QStringLiteral("brightCyan"), QStringLiteral("#56d4dd")},
                {QStringLiteral("white"), QStringLiteral("#b1bac4")},
                {QStringLiteral("brightWhite"), QStringLiteral("#f0f6fc")},
            };
            list.push_back(t);
        }
        {
            Theme t;
            t.name = QStringLiteral("Solarized Light");
            t.syntax_style = QStringLiteral("solarized-light");
            t.bg = QStringLiteral("#fdf6e3");
            t.chrome = QStringLiteral("#eee8d5");
            t.fg = QStringLiteral("#586e75");
            t.border = QStringLiteral("#d9d2c0");
            t.muted = QStringLiteral("#93a1a1");
            t.curline = QStringLiteral("#eee8d5");
            t.selection = QStringLiteral("#d6d0be");
            t.dark = false;
            t.terminal = {
                {QStringLiteral("background"), QStringLiteral("#fdf6e3")},
                {QStringLiteral("foreground"), QStringLiteral("#586e75")},
                {QStringLiteral("cursor"), QStringLiteral("#586e75")},
                {QStringLiteral("cursorAccent"), QStringLiteral("#fdf6e3")},
                {QStringLiteral("selectionBackground"), QStringLiteral("#d6d0be")},
                {QStringLiteral("black"), QStringLiteral("#073642")},
                {QStringLiteral("brightBlack"), QStringLiteral("#002b36")},
            };
            for (auto& accent : solarized_accents())
                t.terminal.push_back(std::move(accent));
            list.push_back(t);
        }
        return list;
    }();
    return themes;
}

} // namespace hd::themes
