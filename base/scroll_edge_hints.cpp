/*
 * Shows a fading strip with a chevron at those edges of a scroll area beyond which there is more
 * to see. ScrollEdgeHints creates the marks and decides in update_marks() where they lie and which
 * are visible; scroll bar signals and filtered events of the area and its viewport trigger that.
 * ScrollEdgeMark only paints its edge and knows nothing of the scroll position. The marks are
 * children of the area, not of the viewport, so they are placed in the area's coordinates.
 */
#include "base/scroll_edge_hints.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace hd {

ScrollEdgeMark::ScrollEdgeMark(Qt::Edge edge, QWidget* parent)
    : QWidget(parent), edge_(edge), background_(Qt::black), chevron_(Qt::white) {
    // Mouse input goes through to the content beneath. Without a system background, that content
    // also shows through the clear part of the fade.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void ScrollEdgeMark::set_colors(const QColor& background, const QColor& chevron) {
    background_ = background;
    chevron_ = chevron;
    update();
}

void ScrollEdgeMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPointF from, to; // from the edge itself into the viewport
    switch (edge_) {
    case Qt::LeftEdge:
        from = r.topLeft(), to = r.topRight();
        break;
    case Qt::RightEdge:
        from = r.topRight(), to = r.topLeft();
        break;
    case Qt::TopEdge:
        from = r.topLeft(), to = r.bottomLeft();
        break;
    case Qt::BottomEdge:
        from = r.bottomLeft(), to = r.topLeft();
        break;
    }
    QLinearGradient fade(from, to);
    QColor solid = background_;
    solid.setAlpha(235);
    // The same colour at alpha 0, so the fade changes only in opacity and takes on no other tint.
    QColor clear = background_;
    clear.setAlpha(0);
    fade.setColorAt(0, solid);
    // Solid for the first 45% of the depth, then fading out: a strip 40 pixels deep would start to
    // fade 18 pixels from the edge.
    fade.setColorAt(0.45, solid);
    fade.setColorAt(1, clear);
    p.fillRect(r, fade);

    // A chevron on a small badge near the edge, in the middle of its length: the fade alone is
    // lost where the panel beyond is blank.
    const qreal arm = 5;
    const bool sideways = edge_ == Qt::LeftEdge || edge_ == Qt::RightEdge;
    QRectF badge = sideways ? QRectF(0, 0, 18, 40) : QRectF(0, 0, 40, 18);
    switch (edge_) {
    case Qt::LeftEdge:
        // Leaves a gap of 3 pixels to the edge: with r.left() at 0 and a width of 18 the centre is
        // at 12, and the badge spans 3 to 21.
        badge.moveCenter(QPointF(r.left() + 3 + badge.width() / 2, r.center().y()));
        break;
    case Qt::RightEdge:
        badge.moveCenter(QPointF(r.right() - 3 - badge.width() / 2, r.center().y()));
        break;
    case Qt::TopEdge:
        badge.moveCenter(QPointF(r.center().x(), r.top() + 3 + badge.height() / 2));
        break;
    case Qt::BottomEdge:
        badge.moveCenter(QPointF(r.center().x(), r.bottom() - 3 - badge.height() / 2));
        break;
    }
    QColor fill = chevron_;
    // The badge is the chevron's own colour at 48 of 255, about 19%, so the chevron stands out on
    // it.
    fill.setAlpha(48);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(badge, 5, 5);
    QPointF tip;
    QPointF a, b;
    if (sideways) {
        const qreal y = badge.center().y();
        const bool left = edge_ == Qt::LeftEdge;
        // Half an arm towards the edge centres the chevron on the badge: for a left badge centred
        // at 12 the tip is at 9.5 and the two ends at 14.5.
        const qreal x = badge.center().x() + (left ? -arm / 2 : arm / 2);
        tip = QPointF(x, y);
        const qreal back = left ? arm : -arm;
        a = QPointF(x + back, y - arm);
        b = QPointF(x + back, y + arm);
    } else {
        const qreal x = badge.center().x();
        const bool top = edge_ == Qt::TopEdge;
        const qreal y = badge.center().y() + (top ? -arm / 2 : arm / 2);
        tip = QPointF(x, y);
        const qreal back = top ? arm : -arm;
        a = QPointF(x - arm, y + back);
        b = QPointF(x + arm, y + back);
    }
    // One path through the tip, not two lines, so that the pen's round join applies there.
    QPainterPath chevron(a);
    chevron.lineTo(tip);
    chevron.lineTo(b);
    p.setPen(QPen(chevron_, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
}

ScrollEdgeHints::ScrollEdgeHints(QAbstractScrollArea* area, bool vertical) : QObject(area), area_(area) {
    left_ = new ScrollEdgeMark(Qt::LeftEdge, area);
    right_ = new ScrollEdgeMark(Qt::RightEdge, area);
    left_->setObjectName(QStringLiteral("scrollEdgeLeft"));
    right_->setObjectName(QStringLiteral("scrollEdgeRight"));
    QScrollBar* h = area->horizontalScrollBar();
    connect(h, &QScrollBar::valueChanged, this, &ScrollEdgeHints::update_marks);
    connect(h, &QScrollBar::rangeChanged, this, &ScrollEdgeHints::update_marks);
    // Without vertical, no top and bottom marks are made; set_colors() and update_marks() skip
    // them by testing for null.
    if (vertical) {
        top_ = new ScrollEdgeMark(Qt::TopEdge, area);
        bottom_ = new ScrollEdgeMark(Qt::BottomEdge, area);
        top_->setObjectName(QStringLiteral("scrollEdgeTop"));
        bottom_->setObjectName(QStringLiteral("scrollEdgeBottom"));
        QScrollBar* v = area->verticalScrollBar();
        connect(v, &QScrollBar::valueChanged, this, &ScrollEdgeHints::update_marks);
        connect(v, &QScrollBar::rangeChanged, this, &ScrollEdgeHints::update_marks);
    }
    // Both are watched, since the viewport can change size while the area does not, for instance
    // when a scroll bar appears.
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    update_marks();
}

void ScrollEdgeHints::set_colors(const QColor& background, const QColor& chevron) {
    for (ScrollEdgeMark* m : {left_, right_, top_, bottom_})
        if (m) m->set_colors(background, chevron);
}

ScrollEdgeMark* ScrollEdgeHints::mark(Qt::Edge edge) const {
    switch (edge) {
    case Qt::LeftEdge:
        return left_;
    case Qt::RightEdge:
        return right_;
    case Qt::TopEdge:
        return top_;
    case Qt::BottomEdge:
        return bottom_;
    }
    return nullptr;
}

void ScrollEdgeHints::update_marks() {
    if (!area_) return;
    const QRect view = area_->viewport()->geometry(); // in the area's coordinates
    const int depth = ScrollEdgeMark::DEPTH;
    // An empty rectangle, as from a viewport without height, hides the mark even when there is
    // more to scroll to.
    auto place = [](ScrollEdgeMark* m, bool more, const QRect& where) {
        if (!m) return;
        m->setGeometry(where);
        m->setVisible(more && !where.isEmpty());
        // Raised on each update, or a sibling stacked above it since would cover the mark.
        if (more) m->raise();
    };
    const QScrollBar* h = area_->horizontalScrollBar();
    // When everything fits, minimum and maximum are equal and neither side shows a mark.
    place(left_, h->value() > h->minimum(), QRect(view.left(), view.top(), depth, view.height()));
    // QRect::right() is the last pixel inside, hence the + 1: for a view from 0 to 199 and a depth
    // of 40 the strip starts at 160 and ends at 199.
    place(right_, h->value() < h->maximum(),
          QRect(view.right() + 1 - depth, view.top(), depth, view.height()));
    if (top_) {
        const QScrollBar* v = area_->verticalScrollBar();
        place(top_, v->value() > v->minimum(), QRect(view.left(), view.top(), view.width(), depth));
        place(bottom_, v->value() < v->maximum(),
              QRect(view.left(), view.bottom() + 1 - depth, view.width(), depth));
    }
}

// The filter runs before the watched widget handles the event, so on a resize of the area the
// viewport may still have its old geometry; the viewport's own resize then places the marks anew.
// Events are only observed here, not consumed.
bool ScrollEdgeHints::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
        event->type() == QEvent::LayoutRequest)
        update_marks();
    return QObject::eventFilter(watched, event);
}

} // namespace hd
