/*
 * Turns a drag into steps: a press stores the pointer, a move emits the distance since the last
 * one, and the receiver does the resizing.
 */
#pragma once
// The corner a task card is resized by.
#include <QPoint>
#include <QWidget>

namespace hd {

inline constexpr int GRIP_SIZE = 12;

class CardGrip : public QWidget {
    Q_OBJECT
  public:
    explicit CardGrip(QWidget* parent);
  signals:
    void resized(int dx, int dy);
    void settled();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // In global coordinates, as the grip itself may move.
    QPoint last_;
};

} // namespace hd
