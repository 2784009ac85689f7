/*
 * Paints a fixed-size square resize grip, leaving the drag itself to DragHandle.
 */
#include "base/corner_grip.h"

#include "base/palette.h"

#include <QPainter>

namespace hd {

CornerGrip::CornerGrip(int size, QWidget* parent) : DragHandle(parent) {
    setFixedSize(size, size);
    setCursor(Qt::SizeFDiagCursor);
}

void CornerGrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(QColor(colors().TEXT_MUTED), 1));
    const int w = width(), h = height();
    // At size 16, offset 7 draws from (9, 14) to (14, 9).
    for (int offset : {3, 7})
        p.drawLine(w - offset, h - 2, w - 2, h - offset);
}

} // namespace hd
