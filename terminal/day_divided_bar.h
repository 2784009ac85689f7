#pragma once
// The usage panel's slim limit bar.
#include <QProgressBar>

namespace hd {

// A progress bar with a thin line at each inner division.
class DayDividedBar : public QProgressBar {
    Q_OBJECT
  public:
    explicit DayDividedBar(int divisions = 0, QWidget* parent = nullptr);
    int divisions() const { return divisions_; }
    void set_divisions(int divisions);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int divisions_;
};

} // namespace hd
