#pragma once
// A window that fits the screen showing it: a size saved on a larger screen, or at another
// scale, comes back inside the screen's free area (panels and docks left out), frame included.
#include <QMargins>
#include <QRect>

namespace hd {

// The window's frame (title bar and borders) while the window manager has not said yet: a title
// bar of 32 device pixels, shown here in the screen's own units.
QMargins assumed_frame(qreal device_pixel_ratio);

// Where a window of `geometry` (its inside, without the frame) goes on a screen whose free area
// is `available`: no larger than the area less the frame, and moved, as little as may be, so
// that the frame lies wholly inside. With `keep_position` off only the size is fitted and the
// place is left to the window manager (the position is then the area's top-left corner).
QRect fit_window(const QRect& geometry, const QRect& available, const QMargins& frame, bool keep_position);

} // namespace hd
