#pragma once
// A task card's "in" or "out" port: the dot a link ends on, and the one dragged from to start a
// link.
#include <QWidget>

namespace hd {

inline constexpr int PORT_SIZE = 14;

class CardPort : public QWidget {
    Q_OBJECT
  public:
    CardPort(const QString& kind, const QString& accent, QWidget* parent);
    void set_hot(bool on);
    bool hot() const { return hot_; }
    void set_accent(const QString& accent);
    // "in" or "out".
    const QString& kind() const { return kind_; }

  signals:
    void pressed(hd::CardPort* port);
    void dragged(hd::CardPort* port, const QPoint& global);
    void dropped(hd::CardPort* port, const QPoint& global);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    const QString kind_;
    QString accent_;
    bool hot_ = false;
    bool dragging_ = false;
};

} // namespace hd
