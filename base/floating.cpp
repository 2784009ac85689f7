/*
 * Moves, resizes, shows and hides a child panel while holding it inside its parent. Header drags
 * arrive through the event filter and grip drags through the grip's signals; both change the
 * geometry and then call clamp(). The same filter sits on the parent, so a shrinking parent pushes
 * the panel back in. Around that, show_with_keyboard() remembers the widget that had the focus and
 * close_panel() hands the focus back.
 */
#include "base/floating.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace hd {

QPoint clamped_position(QPoint pos, QSize panel, QSize parent) {
    // The inner max keeps the upper bound from going negative. With a parent 800 wide and a panel
    // 300 wide, x stays in 0..500, so 650 becomes 500; a panel 900 wide gets the bound 0 and sits
    // at the left edge.
    const int x = std::min(std::max(0, pos.x()), std::max(0, parent.width() - panel.width()));
    const int y = std::min(std::max(0, pos.y()), std::max(0, parent.height() - panel.height()));
    return {x, y};
}

QPoint park_position(const QString& where, QSize panel, QSize parent) {
    const int m = FloatingPanel::MARGIN;
    // A parent 800 wide, a panel 300 wide and the margin of 16 give 484; a panel too wide for that
    // gets 0.
    const int right = std::max(0, parent.width() - panel.width() - m);
    const int bottom = std::max(0, parent.height() - panel.height() - m);
    if (where == QLatin1String("bottomright")) return {right, bottom};
    if (where == QLatin1String("topleft")) return {m, m};
    if (where == QLatin1String("bottomleft")) return {m, bottom};
    if (where == QLatin1String("center")) {
        // Whole-number division rounding down, also for a panel larger than its parent.
        auto floor_half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
        return {std::max(0, floor_half(parent.width() - panel.width())),
                std::max(0, floor_half(parent.height() - panel.height()))};
    }
    return {right, m};
}

// ---- FloatingPanel ----

FloatingPanel::FloatingPanel(QWidget* parent) : QFrame(parent) {
    if (parent) parent->installEventFilter(this);
    watched_parent_ = parent;
    grip_ = new CornerGrip(GRIP_SIZE, this);
    grip_->setObjectName(QStringLiteral("floatingGrip"));
    grip_->move(width() - GRIP_SIZE - 2, height() - GRIP_SIZE - 2);
    grip_->raise();
    connect(grip_, &DragHandle::dragStarted, this, &FloatingPanel::grip_pressed);
    // The slot takes only the global position and drops the step, as grip_dragged() measures from
    // the press.
    connect(grip_, &DragHandle::dragMoved, this, &FloatingPanel::grip_dragged);
}

void FloatingPanel::grip_pressed(QPoint global) {
    grip_press_ = global;
    grip_press_size_ = size();
}

// Resizes from the size at the press, so the corner stays under the pointer once the panel is
// past its minimum again.
void FloatingPanel::grip_dragged(QPoint global) {
    // A panel of 300x200 at the press, with the pointer now 40 right and 20 up of it, becomes
    // 340x180 if its minimum allows.
    const QPoint d = global - grip_press_;
    const QSize min = minimumSize();
    resize(std::max(min.width(), grip_press_size_.width() + d.x()),
           std::max(min.height(), grip_press_size_.height() + d.y()));
    // A panel grown past the parent's right or bottom edge is moved left or up by the excess.
    clamp();
}

void FloatingPanel::set_header(QWidget* widget) {
    // Without this the former header would keep sending its events here. A null widget leaves the
    // panel with no header to drag.
    if (header_) header_->removeEventFilter(this);
    header_ = widget;
    if (!widget) return;
    widget->setCursor(Qt::OpenHandCursor);
    widget->setToolTip(tr("Drag to move — stays inside the window"));
    widget->installEventFilter(this);
}

void FloatingPanel::park(const QString& where) {
    QWidget* parent = parentWidget();
    if (!parent) return;
    move(park_position(where, size(), parent->size()));
    clamp();
}

void FloatingPanel::show_panel() {
    show();
    raise();
}

void FloatingPanel::show_with_keyboard(QWidget* focus) {
    QWidget* focused = QApplication::focusWidget();
    // A focus already inside the panel is not recorded, so a second call while the panel is open
    // keeps the widget remembered by the first.
    if (focused && focused != this && !isAncestorOf(focused)) keyboard_before_ = focused;
    // The qualified name runs this class's version even where a subclass overrides show_panel().
    FloatingPanel::show_panel();
    (focus ? focus : this)->setFocus(Qt::OtherFocusReason);
}

void FloatingPanel::close_panel() {
    QWidget* focused = QApplication::focusWidget();
    // Read before hide(), which takes the focus away from a hidden widget.
    const bool had_keyboard = focused && (focused == this || isAncestorOf(focused));
    hide();
    // If the focus has meanwhile gone outside the panel, it is left there rather than pulled back.
    if (had_keyboard && keyboard_before_ && keyboard_before_->isVisible())
        keyboard_before_->setFocus(Qt::OtherFocusReason);
    keyboard_before_ = nullptr;
}

void FloatingPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close_panel();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void FloatingPanel::clamp() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    const QPoint to = clamped_position(pos(), size(), parent->size());
    if (to != pos()) move(to);
}

bool FloatingPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        clamp();
        // False lets the parent go on to handle its own resize.
        return false;
    }
    if (header_ && watched == header_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            drag_origin_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            header_->setCursor(Qt::ClosedHandCursor);
            raise();
            return true;
        }
        case QEvent::MouseMove: {
            if (!drag_origin_) break;
            const QPoint inside = static_cast<QMouseEvent*>(event)->position().toPoint();
            // The position is relative to the header, which travels with the panel, so
            // drag_origin_ stays fixed for the whole drag. A press at x 10 and a move seen at x 15
            // shift the panel 5 right, which puts the pointer back over x 10 of the header.
            move(pos() + (inside - *drag_origin_));
            clamp();
            return true;
        }
        case QEvent::MouseButtonRelease:
            drag_origin_.reset();
            header_->setCursor(Qt::OpenHandCursor);
            return true;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

bool FloatingPanel::event(QEvent* event) {
    // Follow the resizes of whichever widget is the parent now.
    if (event->type() == QEvent::ParentChange) {
        // The event comes after the change: parentWidget() is already the new parent, and only
        // watched_parent_ still knows the old one, whose filter has to go.
        if (watched_parent_) watched_parent_->removeEventFilter(this);
        watched_parent_ = parentWidget();
        if (watched_parent_) watched_parent_->installEventFilter(this);
    }
    return QFrame::event(event);
}

void FloatingPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    grip_->move(width() - GRIP_SIZE - 2, height() - GRIP_SIZE - 2);
    grip_->raise();
}

} // namespace hd
