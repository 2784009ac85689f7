// A task card's port: drawn as a ring, lit while a dragged link would end on it.
#include "agents/card_port.h"

#include "base/palette.h"

#include <QMouseEvent>
#include <QPainter>

namespace hd {

CardPort::CardPort(const QString& k, const QString& accent, QWidget* parent)
    : QWidget(parent), kind_(k), accent_(accent) {
    setFixedSize(PORT_SIZE, PORT_SIZE);
    setCursor(Qt::PointingHandCursor);
    setToolTip(kind_ == QLatin1String("out")
                   ? QStringLiteral("Drag to the next task — it will be told what this one found")
                   : QStringLiteral("What runs before this task connects here"));
}

void CardPort::set_hot(bool on) {
    // Repaints only on a change, so repeated calls with the same value are cheap.
    if (hot_ == on) return;
    hot_ = on;
    update();
}

void CardPort::set_accent(const QString& accent) {
    accent_ = accent;
    update();
}

void CardPort::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // With half the 1.4 pen the hot ring reaches 5.5 + 0.7 = 6.2 from the centre, inside the
    // widget's 7.
    const double r = hot_ ? 5.5 : 4.5;
    p.setPen(QPen(QColor(accent_), 1.4));
    p.setBrush(hot_ ? QColor(accent_) : QColor(colors().SURFACE_CHROME));
    p.drawEllipse(QPointF(PORT_SIZE / 2.0, PORT_SIZE / 2.0), r, r);
}

void CardPort::mousePressEvent(QMouseEvent* event) {
    // Only a left press on an "out" port starts a drag; an ignored press goes on to the parent
    // widget.
    if (kind_ != QLatin1String("out") || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragging_ = true;
    emit pressed(this);
}

void CardPort::mouseMoveEvent(QMouseEvent* event) {
    // Qt keeps sending moves to the pressed widget outside its bounds, so the position is global
    // for the receiver to map.
    if (dragging_) emit dragged(this, event->globalPosition().toPoint());
}

void CardPort::mouseReleaseEvent(QMouseEvent* event) {
    // Without a drag begun here there is no drop to report.
    if (!dragging_) return;
    dragging_ = false;
    emit dropped(this, event->globalPosition().toPoint());
}

} // namespace hd
