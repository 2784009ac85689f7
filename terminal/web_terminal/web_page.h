#pragma once
// The web terminal's page: the template and scripts are built into the program's resources under
// ":/web", and each new terminal fills the template with the theme current at that moment. The page
// is handed to the web view as text with the resource folder as its base address, so the scripts
// resolve by relative address and nothing is written beside the program (a read-only install
// still has terminals).
#include "base/palette.h"

#include <QString>
#include <QUrl>

namespace hd {

// The font list the page asks for.
inline constexpr const char* TERMINAL_PAGE_FONT =
    "'DejaVu Sans Mono', Menlo, Monaco, 'Courier New', monospace";

// The template as built into the program ("" when missing).
QString terminal_page_template();
// Where the filled page counts as loaded from, so that "xterm.js" and the rest resolve.
QUrl terminal_page_base();

// The terminal colours as a JSON object under xterm.js theme keys, in table order. "<" is
// written as an escape, so no value can end the script it stands in.
QString terminal_theme_json(const TerminalTheme& theme);
// The background colour for the page: the theme's "background" when it is a colour, else
// `fallback` (the terminal surface), else black.
QString terminal_background(const TerminalTheme& theme, const QString& fallback);

// The template with every "__THEME__", "__BG__", "__FONT__" and "__FONT_SIZE__" replaced: the
// theme's JSON, its background, the font list as a JSON string, and "13" (the widget sets its own
// size once the page is ready).
QString fill_terminal_page(const QString& template_text, const TerminalTheme& theme,
                           const QString& fallback_bg);

} // namespace hd
