#pragma once
// A flat push button whose label starts with a plus drawn as two thin strokes, the look of the
// full-width plus sign "＋". Only CJK fonts carry that sign, and asking a plain desktop's fonts
// for it makes Qt load one of them (megabytes of memory) for a single glyph of the window.
#include <QColor>
#include <QPushButton>

namespace hd {

class PlusButton : public QPushButton {
    Q_OBJECT
  public:
    explicit PlusButton(const QString& text, QWidget* parent = nullptr);
    // The plus follows the label's colour, which the style sheet sets (with another on hover).
    void set_plus_colors(const QColor& normal, const QColor& hover);
    QColor plus_color() const;

  protected:
    bool event(QEvent* event) override;

  private:
    void update_plus();

    QColor normal_;
    QColor hover_;
};

} // namespace hd
