#pragma once
// Small pieces of the chat view: the chip of one pending attachment and the busy dots.
#include "chat/attachments.h"

#include <QFrame>
#include <QTimer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace hd {

class Chip : public QFrame {
    Q_OBJECT
  public:
    Chip(const Attachment& item, const QString& accent, QWidget* parent = nullptr);
    void restyle();

    Attachment item;
    QString accent;
    QLabel* thumb = nullptr;
    QLabel* name = nullptr;
    QToolButton* drop = nullptr;

  signals:
    void removed(hd::Chip* chip);
};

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
