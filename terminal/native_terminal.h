#pragma once
// The painted terminal: a thin widget over the screen model, the painter and the key encoder,
// joined to a shell on a pseudo-terminal. The shell's output is read and parsed on a thread of its
// own; the widget copies the screen from the model at most once a frame and paints the copy. It
// offers the same interface as the web terminal.
#include "terminal/screen_frame.h"
#include "terminal/screen_model.h"
#include "terminal/shared_screen.h"
#include "terminal/terminal.h"
#include "terminal/terminal_painter.h"
#include "terminal/terminal_selection.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringDecoder>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

namespace hd {

class PtySession;

class NativeTerminal : public Terminal {
    Q_OBJECT

  public:
    NativeTerminal(const QString& project_id, const QString& project_name, const QString& cwd, int ansi,
                   int font_size = 13, const std::optional<QString>& initial_command = std::nullopt,
                   QWidget* parent = nullptr, const QString& terminal_id = {});
    ~NativeTerminal() override;

    void focus_terminal() override;
    bool bracketed_paste_mode() const override;
    // The visible rows at full width, joined by "\n", handed over at once.
    void read_screen(const std::function<void(const QString&)>& callback) override;
    void apply_theme() override;
    void set_font_size(int pixels) override;
    // Hangs up the shell; exited is raised during the call.
    void shutdown() override;

    // One of the terminal commands the key bindings name ("terminal.clear" …); false for others.
    bool run_command(const QString& command) override;
    void set_output_tap(OutputTap tap) override;

    // The text marked with the mouse ("" for none); it is also the X primary selection.
    QString selected_text() const;
    const TerminalSelection& selection() const { return selection_; }
    void clear_selection();

    // The screen model, locked while the handle lives (output is parsed on another thread, which
    // waits meanwhile); what was changed through it is painted when the handle goes.
    class ScreenAccess {
      public:
        ScreenModel* operator->() const { return &**locked_; }
        ScreenModel& operator*() const { return **locked_; }
        ~ScreenAccess();
        ScreenAccess(const ScreenAccess&) = delete;
        ScreenAccess& operator=(const ScreenAccess&) = delete;

      private:
        friend class NativeTerminal;
        explicit ScreenAccess(NativeTerminal* widget);
        NativeTerminal* widget_;
        std::optional<SharedScreen::Locked> locked_;
    };
    // For tests and the renderer's own helpers.
    ScreenAccess screen() { return ScreenAccess(this); }
    // What the last paint showed (or the next one shows).
    const term::ScreenFrame& frame() const { return frame_; }
    const TerminalPainter& painter() const { return painter_; }
    int grid_columns() const { return grid_cols_; }
    int grid_rows() const { return grid_rows_; }
    int font_size() const override { return font_size_; }

  protected:
    void connectNotify(const QMetaMethod& signal) override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void wake_blink();
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool focusNextPrevChild(bool) override { return false; } // Tab belongs to the shell

    // The shell's lifecycle: its output read on a thread into the screen; a failed start's
    // message there with a button (or Enter) to start it again.
    void attach_session(PtySession& session) override;
    void show_local_output(const QByteArray& bytes) override;
    void shell_failed_changed(bool failed) override;

  private:
    void fit_grid(bool force);
    void on_output(const QByteArray& bytes);
    // Takes what the output left (answers, bells, bytes for listeners) and schedules a paint.
    void sync_output();
    void update_keep_bytes();
    void send_colors();
    void write_bytes(const std::string& bytes);
    void schedule_paint();
    void paint_damage();
    void update_cursor_cell();
    void copy_screen();
    void paste_clipboard();
    void paste_primary();
    void paste_from(const QString& text);
    void clear_terminal();
    void page(bool up);
    bool mouse_report(QMouseEvent* e, bool pressed, bool release);
    void send_wheel_report(int notches, QPointF pos, Qt::KeyboardModifiers mods);
    // The line under a point of the widget, with the nearest cell edge (`edge`) or the cell.
    TextPoint point_at(QPointF pos, bool edge) const;
    void select_press(QMouseEvent* e);
    // Whether a press stamped `stamp` follows the last click closely enough to count with it.
    bool soon_after_last_click(quint64 stamp) const;
    void select_drag(QPointF pos);
    void autoscroll_step();
    void publish_selection();
    void check_selection_after_output(const ScreenModel& model);
    long color_for(int slot) const;

    mutable SharedScreen screen_;
    term::ScreenFrame frame_; // what is painted: copied from the model under its lock
    TerminalPainter painter_;
    TerminalColors colors_;
    int font_size_ = 13;
    int grid_cols_ = 0;
    int grid_rows_ = 0;
    QStringDecoder output_decoder_{QStringDecoder::Utf8};
    bool alt_screen_ = false;
    QPushButton* restart_button_ = nullptr;
    bool blink_on_ = true;
    QElapsedTimer blink_clock_; // since the last key or output: blinking rests after a while
    QTimer blink_timer_;
    QTimer paint_timer_;
    QElapsedTimer frame_clock_;
    qint64 bytes_since_paint_ = 0;
    QString preedit_;
    int mouse_buttons_ = 0;

    TerminalSelection selection_;
    int selection_generation_ = 0;
    bool selecting_ = false; // the left button is down and drags the selection
    int click_count_ = 0;
    quint64 last_press_timestamp_ = 0;
    QElapsedTimer last_click_;
    quint64 last_click_stamp_ = 0; // the last click's event time stamp; 0 where it had none
    QPointF last_click_pos_;
    QPointF drag_pos_;
    QTimer autoscroll_timer_;

    // Wheel movement not yet turned into whole lines (or, for programs that read the wheel,
    // into whole notches of three lines).
    qreal wheel_pixels_ = 0;
    int wheel_angle_ = 0;
    int wheel_report_lines_ = 0;
};

} // namespace hd
