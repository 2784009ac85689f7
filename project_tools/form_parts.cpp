/*
 * Builds small widgets for a form and draws the combo box arrow. Each function creates its widget
 * under the given parent, which owns it, so callers never delete the result. Colours are read from
 * colors() at build or paint time. Titles carry the object name "fieldLabel", which a stylesheet
 * set further up can select on.
 */
#include "project_tools/form_parts.h"

#include "base/palette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace hd::form_parts {

QLabel* small_label(const QString& text, const QString& color, int px, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px; background: transparent;").arg(color).arg(px));
    return label;
}

// The layouts move control and button into the returned box, whatever parent they had, so hiding
// the box hides the label and both of them.
QWidget* field(const QString& title, const QString& tip, QWidget* control, QWidget* button, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel(title, box);
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setToolTip(tip);
    control->setToolTip(tip);
    column->addWidget(label);
    if (button) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        // Stretch 1 gives the control all spare width; the button keeps its own.
        row->addWidget(control, 1);
        row->addWidget(button);
        column->addLayout(row);
    } else {
        column->addWidget(control);
    }
    return box;
}

QWidget* heading(const QString& title, const QString& tip, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(5);
    auto* label = new QLabel(title, box);
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setToolTip(tip);
    auto* mark = small_label(QStringLiteral("ⓘ"), colors().TEXT_MUTED, 11, box);
    mark->setToolTip(tip);
    mark->setCursor(Qt::WhatsThisCursor);
    row->addWidget(label);
    row->addWidget(mark);
    row->addStretch(1);
    return box;
}

QFrame* rule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(colors().BORDER));
    return line;
}

void ArrowCombo::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the triangle lands on top of the frame and text.
    QComboBox::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(colors().TEXT_DIM));
    // For a combo 120 wide and 24 high the centre is (109, 13): the top edge runs from x 105 to
    // 113 at y 10.5, the tip is at (109, 15.5).
    const QPointF c(width() - 11.0, height() / 2.0 + 1.0);
    p.drawPolygon(QPolygonF({c + QPointF(-4, -2.5), c + QPointF(4, -2.5), c + QPointF(0, 2.5)}));
}

} // namespace hd::form_parts
