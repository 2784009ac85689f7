#pragma once
// The pulsing dot in a project row while the project's chats answer.
#include "shell/sidebar_text.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace hd {

// The pulsing dot a project's chats turn on while they answer.
class WorkingIndicator : public QWidget {
    Q_OBJECT
  public:
    explicit WorkingIndicator(const QString& color, QWidget* parent = nullptr);
    void start();
    void stop();
    bool running() const { return timer_.isActive(); }
    const Pulse& pulse() const { return pulse_; }
    // One timer tick (public so the pulse can be stepped without waiting).
    void tick();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
    Pulse pulse_;
    QTimer timer_;
};

} // namespace hd
