// A task card's resize grip: reports how far it was dragged, and when the drag ended.
#include "agents/card_grip.h"

#include "base/palette.h"

#include <QMouseEvent>
#include <QPainter>

namespace hd {

CardGrip::CardGrip(QWidget* parent) : QWidget(parent) {
    setFixedSize(GRIP_SIZE, GRIP_SIZE);
    setCursor(Qt::SizeFDiagCursor);
}

void CardGrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(QColor(colors().TEXT_MUTED), 1));
    const int w = width(), h = height();
    p.drawLine(w - 3, h - 2, w - 2, h - 3);
    p.drawLine(w - 7, h - 2, w - 2, h - 7);
}

void CardGrip::mousePressEvent(QMouseEvent* event) {
    last_ = event->globalPosition().toPoint();
}

void CardGrip::mouseMoveEvent(QMouseEvent* event) {
    const QPoint now = event->globalPosition().toPoint();
    const QPoint d = now - last_;
    last_ = now;
    emit resized(d.x(), d.y());
}

void CardGrip::mouseReleaseEvent(QMouseEvent*) {
    emit settled();
}

} // namespace hd
