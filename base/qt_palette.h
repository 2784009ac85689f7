#pragma once
// The active theme as a Qt palette, so what Qt draws by itself (message box buttons, the folder
// dialog, input dialogs, scroll bars) follows the theme instead of staying light over a dark one.
#include "base/palette.h"

#include <QPalette>

namespace hd {

QPalette qt_palette(const Colors& colors);
// Sets it as the application's palette (UI thread).
void apply_qt_palette();

} // namespace hd
