/*
 * Reduces a wheel event to one delta and passes sideways movement up the parent chain to the
 * nearest scroll area.
 */
#include "base/wheel_bubble.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace hd {

QPoint wheel_deltas(const QWheelEvent* event) {
    if (!event) return {};
    const QPoint pixel = event->pixelDelta();
    return pixel.isNull() ? event->angleDelta() : pixel;
}

bool bubble_horizontal(QWidget* widget, int dx) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            QScrollBar* bar = area->horizontalScrollBar();
            // setValue clamps to the bar's range, so true comes back even at either end.
            bar->setValue(bar->value() - dx);
            return true;
        }
    }
    return false;
}

} // namespace hd
