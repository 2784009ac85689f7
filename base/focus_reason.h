#pragma once
// Why the keyboard last moved: the reason of the latest focus-in anywhere in the application.
// Widgets that follow the keyboard (a strip scrolling to the panel that took it) follow the user's
// moves (a click, Tab, a shortcut) and leave the program's own focus calls to the program.
#include <Qt>

namespace hd {

// The reason of the latest focus-in event; Qt::OtherFocusReason before the first one. Watching
// starts with the first call, so call it once early (the strip's constructor does).
Qt::FocusReason last_focus_reason();
// True for a move the user made: a mouse click, Tab or Shift+Tab, or a shortcut.
bool focus_moved_by_user();

} // namespace hd
