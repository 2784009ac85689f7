/*
 * Turns a press, its moves and its release into drag signals, with last_ both the latest pointer
 * position and the mark that a drag is running.
 */
#include "base/drag_handle.h"

#include <QMouseEvent>

namespace hd {

bool DragHandle::takes_press(const QMouseEvent&) const {
    return true;
}

void DragHandle::mousePressEvent(QMouseEvent* event) {
    if (!takes_press(*event)) {
        event->ignore();
        return;
    }
    const QPoint global = event->globalPosition().toPoint();
    last_ = global;
    event->accept();
    emit dragStarted(global);
}

void DragHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!last_) return QWidget::mouseMoveEvent(event);
    const QPoint global = event->globalPosition().toPoint();
    // After a press at (100, 50), moves to (104, 50) and (110, 53) give steps (4, 0) and (6, 3).
    const QPoint step = global - *last_;
    last_ = global;
    event->accept();
    emit dragMoved(global, step);
}

void DragHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (!last_) return QWidget::mouseReleaseEvent(event);
    last_.reset();
    event->accept();
    emit dragEnded(event->globalPosition().toPoint());
}

} // namespace hd
