#pragma once
// Parts the New Project form is built from: a small label, a field (its label above its control),
// a section heading with its "ⓘ" mark, a drop-down with a drawn arrow, and a rule.
#include <QComboBox>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace hd::form_parts {

QLabel* small_label(const QString& text, const QString& color, int px, QWidget* parent);
// A label (12 px, semi-bold) above its control, with an optional button to the control's right;
// the tooltip sits on both.
QWidget* field(const QString& title, const QString& tip, QWidget* control, QWidget* button, QWidget* parent);
// A section heading: its title and an "ⓘ" mark, both carrying the section's tooltip.
QWidget* heading(const QString& title, const QString& tip, QWidget* parent);
// A 1 px line in the border colour.
QFrame* rule(QWidget* parent);

// A drop-down whose arrow is a small downward triangle in the dim text colour.
class ArrowCombo : public QComboBox {
  public:
    using QComboBox::QComboBox;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace hd::form_parts
