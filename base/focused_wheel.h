#pragma once
// Combo boxes and spin boxes take the mouse wheel only while they have the keyboard focus: a
// user scrolling a form must never change a value by passing over it (a database choice set to
// "None", a user name cleared). Unfocused, the wheel goes on to what holds them, so the form
// scrolls; a click (or Tab) focuses them, and from then on the wheel steps their value as usual.
namespace hd {

// Installs the one filter for the whole application; calling it again does nothing.
void install_focused_wheel();

} // namespace hd
