#include "shell/plus_button.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QWindow>

namespace hd {

namespace {

// The plus of a full-width sign: a square of its strokes, one pixel thick, and the sign's own
// space after it.
constexpr int GAP = 2;

QPixmap plus_pixmap(int side, qreal ratio, const QColor& color) {
    QPixmap pixmap(QSize(side + GAP, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const qreal inset = side * 0.1;
    const qreal mid = side / 2.0;
    p.setPen(QPen(color, 1.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(inset, mid), QPointF(side - inset, mid));
    p.drawLine(QPointF(mid, inset), QPointF(mid, side - inset));
    return pixmap;
}

} // namespace

PlusButton::PlusButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), normal_(palette().buttonText().color()), hover_(normal_) {
    update_plus();
}

void PlusButton::set_plus_colors(const QColor& normal, const QColor& hover) {
    normal_ = normal;
    hover_ = hover;
    update_plus();
}

QColor PlusButton::plus_color() const {
    return underMouse() ? hover_ : normal_;
}

bool PlusButton::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ScreenChangeInternal:
        // After the base class: underMouse() and the style sheet's font are up to date then.
        {
            const bool handled = QPushButton::event(event);
            update_plus();
            return handled;
        }
    default:
        return QPushButton::event(event);
    }
}

void PlusButton::update_plus() {
    // Odd, so the one-pixel strokes sit on a pixel row and column.
    const int side = fontMetrics().height() * 4 / 5 | 1;
    const qreal ratio = devicePixelRatioF();
    setIconSize(QSize(side + GAP, side));
    setIcon(QIcon(plus_pixmap(side, ratio, plus_color())));
}

} // namespace hd
