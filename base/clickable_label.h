#pragma once
#include <QLabel>

namespace hd {

// A rich-text label that acts as a button: a left press emits clicked().
class ClickableLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ClickableLabel(const QString& text = {}, QWidget* parent = nullptr);
  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace hd
