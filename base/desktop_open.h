#pragma once
// Opening a file or folder with the desktop's default application for it, in one place so
// tests can see what would be opened instead of starting an editor.
#include <QString>
#include <functional>

namespace hd {

using DesktopOpener = std::function<bool(const QString& path)>;

// True when the desktop took the path.
bool open_with_desktop(const QString& path);
// Replaces the opener (tests); an empty one restores the desktop's.
void set_desktop_opener(DesktopOpener opener);

} // namespace hd
