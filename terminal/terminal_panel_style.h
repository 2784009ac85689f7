#pragma once
// Style sheets of the terminal panel, its offer bar and the git terminal, built from the current
// palette each time they are asked for (a theme switch rewrites the palette in place).
#include <QString>

namespace hd {

// The chrome-coloured popup menu of the saved commands and the git commands; the offer bar's
// menu has no separators to style.
QString terminal_menu_qss();
// The status pill in the title strip.
QString pill_qss();
// The saved-commands button in the title strip.
QString strip_button_qss();
// The floating start button, in the colour of the agent it starts.
QString start_button_qss(const QString& agent_accent);
// The offer bar in the panel's accent.
QString offer_bar_qss(const QString& accent);

} // namespace hd
