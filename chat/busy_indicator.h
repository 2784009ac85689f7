#pragma once
// The busy dots of the chat's status strip: three dots fading in turn while a turn runs.
#include <QTimer>
#include <QWidget>

namespace hd {

class BusyIndicator : public QWidget {
    Q_OBJECT
  public:
    explicit BusyIndicator(QWidget* parent = nullptr);
    void start();
    void stop();
    int frame() const { return frame_; }
    bool running() const { return timer_.isActive(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int frame_ = 0;
    QTimer timer_;
};

} // namespace hd
