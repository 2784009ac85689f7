/*
 * A rich-text label with a pointing-hand cursor that emits clicked when the left button goes down
 * and leaves other buttons to QLabel.
 */
#include "base/clickable_label.h"

#include <QMouseEvent>

namespace hd {

ClickableLabel::ClickableLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::RichText);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::mousePressEvent(event);
}

} // namespace hd
