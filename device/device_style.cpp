/*
 * Creates the device views' buttons and builds style sheets from the current palette. flat_button
 * sets only behaviour; the look comes from style_controls, which writes the colours into the
 * sheets as text, so it must run again after the palette changes.
 */
#include "device/device_style.h"

#include "base/palette.h"

#include <QComboBox>
#include <QLineEdit>

namespace hd {

// Without a parent the caller owns the button.
QPushButton* flat_button(const QString& text, const QString& tip, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    if (!tip.isEmpty()) b->setToolTip(tip);
    return b;
}

void style_controls(const QList<QPushButton*>& buttons, const QList<QLineEdit*>& edits,
                    const QList<QComboBox*>& combos) {
    const Colors& c = colors();
    const QString button =
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 3px;"
                       " padding: 3px 8px; font-size: 11px; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:checked { background: %4; }"
                       "QPushButton:disabled { color: %3; }")
            .arg(c.TEXT, c.SURFACE_CHROME, c.BORDER, c.SURFACE_HOVER);
    for (QPushButton* b : buttons)
        b->setStyleSheet(button);
    // Bare declarations without a selector, so the same text fits inside both the QLineEdit and
    // the QComboBox rule below.
    const QString field =
        QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 3px;"
                       " padding: 2px 6px; font-size: 11px;")
            .arg(c.TEXT, c.SURFACE_TERM, c.BORDER);
    for (QLineEdit* e : edits)
        e->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(field));
    // The drop-down list is a separate view inside the combo box and needs its own rule.
    for (QComboBox* box : combos)
        box->setStyleSheet(
            QStringLiteral("QComboBox { %1 } QComboBox QAbstractItemView { background: %2; color: %3;"
                           " selection-background-color: %4; }")
                .arg(field, c.SURFACE_CHROME, c.TEXT, c.SURFACE_HOVER));
}

// Each arg() fills the lowest marker left, so the order must stay colour, size, weight: "#fff", 11
// and 400 give "color: #fff; font-size: 11px; font-weight: 400".
QString label_qss(const QString& color, int px, int weight) {
    return QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent;")
        .arg(color)
        .arg(px)
        .arg(weight);
}

} // namespace hd
