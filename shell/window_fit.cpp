/*
 * Fits a window's inner rectangle into a screen's free area, allowing for its frame.
 */
#include "shell/window_fit.h"

#include <algorithm>
#include <cmath>

namespace hd {

QMargins assumed_frame(qreal device_pixel_ratio) {
    const qreal ratio = device_pixel_ratio > 0 ? device_pixel_ratio : 1.0;
    // Rounded up so the frame is not underestimated: at a ratio of 1.5, 32 / 1.5 = 21.3 gives 22.
    return QMargins(0, int(std::ceil(32 / ratio)), 0, 0);
}

QRect fit_window(const QRect& geometry, const QRect& available, const QMargins& frame, bool keep_position) {
    const QRect room = available.marginsRemoved(frame);
    const QSize size(std::clamp(geometry.width(), 1, std::max(1, room.width())),
                     std::clamp(geometry.height(), 1, std::max(1, room.height())));
    if (!keep_position) return QRect(room.topLeft(), size);
    // The inside's top-left corner, kept where it was as far as the room allows.
    const int x = std::clamp(geometry.x(), room.left(),
                             std::max(room.left(), room.left() + room.width() - size.width()));
    // The inner max() keeps the upper bound from falling below the lower one when the room is
    // empty, which std::clamp requires.
    const int y = std::clamp(geometry.y(), room.top(),
                             std::max(room.top(), room.top() + room.height() - size.height()));
    return QRect(QPoint(x, y), size);
}

} // namespace hd
