#pragma once
// The shared chrome of the device views: flat buttons, and the palette's button, field and
// picker styles, applied again on every theme switch.
#include <QList>
#include <QPushButton>
#include <QString>

class QComboBox;
class QLineEdit;

namespace hd {

QPushButton* flat_button(const QString& text, const QString& tip = {}, QWidget* parent = nullptr);
void style_controls(const QList<QPushButton*>& buttons, const QList<QLineEdit*>& edits = {},
                    const QList<QComboBox*>& combos = {});
// The label styles the device views use (colour, size, weight).
QString label_qss(const QString& color, int px, int weight = 400);

} // namespace hd
