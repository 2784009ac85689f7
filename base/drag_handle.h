#pragma once
// A small widget the pointer drags (a port a wire is pulled from, a resize grip): it follows one
// press to its release and reports the way in global positions, so its owner moves, resizes or
// links whatever the handle stands for.
#include <QPoint>
#include <QWidget>
#include <optional>

class QMouseEvent;

namespace hd {

class DragHandle : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    bool dragging() const { return last_.has_value(); }

  signals:
    void dragStarted(QPoint global);
    // `step` is the way since the last report (or since the press).
    void dragMoved(QPoint global, QPoint step);
    void dragEnded(QPoint global);

  protected:
    // Whether a press starts a drag; a press refused goes on to the parent widget.
    virtual bool takes_press(const QMouseEvent& event) const;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::optional<QPoint> last_;
};

} // namespace hd
