#pragma once
// The base of overlays that float over the docked panels: a child widget (never a window of its
// own) dragged by a header, resized by a corner grip and always kept inside its parent.
#include "base/corner_grip.h"

#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <optional>

namespace hd {

class FloatingPanel : public QFrame {
    Q_OBJECT
  public:
    static constexpr int MARGIN = 16;
    static constexpr int GRIP_SIZE = 14; // the resize grip in the bottom-right corner

    explicit FloatingPanel(QWidget* parent = nullptr);

    // The widget that drags the panel.
    void set_header(QWidget* widget);
    QWidget* header() const { return header_; }
    // "topright" (also for any unknown name), "bottomright", "topleft", "bottomleft", "center".
    void park(const QString& where = QStringLiteral("topright"));
    virtual void show_panel();
    // Shows the panel with the keyboard in `focus` (the panel itself when none). Closing it
    // (close_panel, or Escape inside it) gives the keyboard back to where it was before.
    void show_with_keyboard(QWidget* focus = nullptr);
    void close_panel();
    // Moves the panel back inside its parent as far as its size allows.
    void clamp();

  protected:
    // The resize grip, for a panel that stacks widgets of its own over its corner. Tests find it
    // by its object name, "floatingGrip".
    CornerGrip* grip() const { return grip_; }
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Escape closes the panel, as it closes every floating thing; other keys go on as usual.
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void grip_pressed(QPoint global);
    void grip_dragged(QPoint global);

    CornerGrip* grip_ = nullptr;
    QPointer<QWidget> header_;
    QPointer<QWidget> watched_parent_;
    std::optional<QPoint> drag_origin_;
    QPointer<QWidget> keyboard_before_; // where the keyboard was when the panel took it
    QPoint grip_press_;
    QSize grip_press_size_;
};

// The clamped position of a w×h panel at (x, y) in a pw×ph parent.
QPoint clamped_position(QPoint pos, QSize panel, QSize parent);
// The named park position, before clamping.
QPoint park_position(const QString& where, QSize panel, QSize parent);

} // namespace hd
