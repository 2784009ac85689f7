#pragma once
// The base of overlays that float over the docked panels: a child widget (never a window of its
// own) dragged by a header, resized by a corner grip and always kept inside its parent.
#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <optional>

namespace hd {

class FloatingPanel;

// The 14 px resize grip in a floating panel's bottom-right corner.
class Grip : public QWidget {
    Q_OBJECT
  public:
    static constexpr int SIZE = 14;
    explicit Grip(FloatingPanel* panel);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    FloatingPanel* panel_;
    std::optional<QPoint> press_global_;
    QSize press_size_;
};

class FloatingPanel : public QFrame {
    Q_OBJECT
  public:
    static constexpr int MARGIN = 16;

    explicit FloatingPanel(QWidget* parent = nullptr);

    // The widget that drags the panel.
    void set_header(QWidget* widget);
    QWidget* header() const { return header_; }
    // "topright" (also for any unknown name), "bottomright", "topleft", "bottomleft", "center".
    void park(const QString& where = QStringLiteral("topright"));
    virtual void show_panel();
    // Moves the panel back inside its parent as far as its size allows.
    void clamp();

    Grip* grip = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QPointer<QWidget> header_;
    QPointer<QWidget> watched_parent_;
    std::optional<QPoint> drag_origin_;
};

// The clamped position of a w×h panel at (x, y) in a pw×ph parent.
QPoint clamped_position(QPoint pos, QSize panel, QSize parent);
// The named park position, before clamping.
QPoint park_position(const QString& where, QSize panel, QSize parent);

} // namespace hd
