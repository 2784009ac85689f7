/*
 * Passes wheel events and sideways movement unchanged to the shared wheel helpers, keeping no
 * state here.
 */
#include "terminal/native_terminal_input.h"

#include "base/wheel_bubble.h"

namespace hd {

QPoint terminal_wheel_deltas(const QWheelEvent* event) {
    return wheel_deltas(event);
}

void terminal_bubble_horizontal(QWidget* widget, int dx) {
    bubble_horizontal(widget, dx);
}

} // namespace hd
