#include "terminal/native_terminal.h"

#include "base/keys.h"
#include "base/wheel_bubble.h"
#include "base/window_keys.h"
#include "terminal/pty_session.h"
#include "terminal/shell_env.h"
#include "terminal/terminal_activity.h"
#include "terminal/terminal_keybindings.h"
#include "terminal/terminal_keys.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleHints>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>

namespace hd {

namespace {

constexpr int BLINK_MS = 530;
constexpr int BLINK_REST_MS = 10000;       // a cursor left alone this long stops blinking (and waking)
constexpr int FRAME_MS = 16;               // paint at most once a frame, however fast output comes
constexpr int FLOOD_FRAME_MS = 50;         // while output floods in, fewer frames leave more time to parse it
constexpr qint64 FLOOD_BYTES = 256 * 1024; // output within one frame that counts as a flood
constexpr int WHEEL_LINES = 3;             // lines per notch of a mouse wheel
constexpr int ANGLE_PER_NOTCH = 120;       // Qt's angle delta of one notch (15 degrees, in eighths)
constexpr int AUTOSCROLL_MS = 50;          // while a drag selects beyond the top or bottom edge
constexpr int CLICK_SLOP = 4;              // pixels a second click may be off the first

VTermModifier vterm_mods(Qt::KeyboardModifiers mods) {
    int m = VTERM_MOD_NONE;
    if (mods & Qt::ShiftModifier) m |= VTERM_MOD_SHIFT;
    if (mods & Qt::AltModifier) m |= VTERM_MOD_ALT;
    if (mods & Qt::ControlModifier) m |= VTERM_MOD_CTRL;
    return VTermModifier(m);
}

} // namespace

NativeTerminal::NativeTerminal(const QString& project_id, const QString& project_name, const QString& cwd,
                               int ansi, int font_size, const std::optional<QString>& initial_command,
                               QWidget* parent, const QString& terminal_id)
    : Terminal(project_id, project_name, cwd, ansi, terminal_id, initial_command, parent),
      screen_(24, 80, ScreenModel::DEFAULT_HISTORY) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    enable_drops(this);
    font_size_ = std::max(1, font_size);
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(font_size_);
    painter_.set_font(f);
    colors_ = TerminalColors::from_theme();

    // Programs that ask for the colours (to pick light or dark colours of their own) get the theme's.
    send_colors();
    // Told on the reader thread; taken here. Answers, bells and bytes are handled at once, the
    // paint at most once a frame.
    screen_.on_changed = [this] {
        QMetaObject::invokeMethod(this, &NativeTerminal::sync_output, Qt::QueuedConnection);
    };
    screen_.lock()->snapshot(frame_);

    blink_timer_.setInterval(BLINK_MS);
    connect(&blink_timer_, &QTimer::timeout, this, [this] {
        if (blink_clock_.elapsed() > BLINK_REST_MS) {
            blink_timer_.stop();
            blink_on_ = true;
            update_cursor_cell();
            return;
        }
        blink_on_ = !blink_on_;
        update_cursor_cell();
    });
    paint_timer_.setSingleShot(true);
    connect(&paint_timer_, &QTimer::timeout, this, &NativeTerminal::paint_damage);
    frame_clock_.start();
    autoscroll_timer_.setInterval(AUTOSCROLL_MS);
    connect(&autoscroll_timer_, &QTimer::timeout, this, &NativeTerminal::autoscroll_step);
}

long NativeTerminal::color_for(int slot) const {
    QColor c;
    if (slot == ScreenModel::COLOR_FOREGROUND) {
        c = colors_.foreground;
    } else if (slot == ScreenModel::COLOR_BACKGROUND) {
        c = colors_.background;
    } else if (slot == ScreenModel::COLOR_CURSOR) {
        c = colors_.cursor;
    } else if (slot >= 0 && slot < 16) {
        c = colors_.ansi[std::size_t(slot)];
    } else if (slot >= 16 && slot < 256) {
        c = QColor(xterm_256(slot));
    }
    if (!c.isValid()) return -1;
    return long(c.rgb() & 0xffffff);
}

void NativeTerminal::send_colors() {
    std::array<long, SharedScreen::COLOR_SLOTS> table{};
    for (int slot = 0; slot < SharedScreen::COLOR_SLOTS; ++slot)
        table[std::size_t(slot)] = color_for(slot);
    screen_.set_colors(table);
}

NativeTerminal::ScreenAccess::ScreenAccess(NativeTerminal* widget)
    : widget_(widget), locked_(widget->screen_.lock()) {}

NativeTerminal::ScreenAccess::~ScreenAccess() {
    locked_.reset();
    // Whatever the caller fed or moved shows as output does, and is painted from now on.
    widget_->sync_output();
    widget_->paint_damage();
}

NativeTerminal::~NativeTerminal() {
    end_session(); // its reader parses into our screen
}

void NativeTerminal::connectNotify(const QMetaMethod& signal) {
    Terminal::connectNotify(signal);
    // Possibly on another thread: only turns keeping on; sync_output() turns it off again.
    if (signal == QMetaMethod::fromSignal(&NativeTerminal::outputBytes) ||
        signal == QMetaMethod::fromSignal(&NativeTerminal::outputReceived))
        screen_.keep_bytes(true);
}

void NativeTerminal::set_output_tap(OutputTap tap) {
    screen_.set_tap(std::move(tap));
}

void NativeTerminal::update_keep_bytes() {
    static const QMetaMethod bytes = QMetaMethod::fromSignal(&NativeTerminal::outputBytes);
    static const QMetaMethod decoded = QMetaMethod::fromSignal(&NativeTerminal::outputReceived);
    screen_.keep_bytes(isSignalConnected(bytes) || isSignalConnected(decoded));
}

QString NativeTerminal::selected_text() const {
    auto m = screen_.lock();
    return selection_.text(*m);
}

void NativeTerminal::write_bytes(const std::string& bytes) {
    write_keys(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

void NativeTerminal::focus_terminal() {
    setFocus(Qt::OtherFocusReason);
}

bool NativeTerminal::bracketed_paste_mode() const {
    return screen_.lock()->bracketed_paste();
}

void NativeTerminal::dragEnterEvent(QDragEnterEvent* e) {
    if (!handle_drag_enter(e)) QWidget::dragEnterEvent(e);
}

void NativeTerminal::dragMoveEvent(QDragMoveEvent* e) {
    if (!handle_drag_move(e)) QWidget::dragMoveEvent(e);
}

void NativeTerminal::dropEvent(QDropEvent* e) {
    if (!handle_drop(e)) QWidget::dropEvent(e);
}

void NativeTerminal::read_screen(const std::function<void(const QString&)>& callback) {
    if (!callback) return;
    const QString text = screen_.lock()->view_lines().join(QLatin1Char('\n'));
    callback(text);
}

void NativeTerminal::apply_theme() {
    colors_ = TerminalColors::from_theme();
    send_colors();
    screen_.lock()->damage_all();
    paint_damage();
    update();
}

void NativeTerminal::set_font_size(int pixels) {
    font_size_ = std::max(1, pixels);
    QFont f = painter_.font();
    f.setPixelSize(font_size_);
    painter_.set_font(f);
    fit_grid(true);
}

void NativeTerminal::shutdown() {
    blink_timer_.stop();
    Terminal::shutdown();
}

// ---- start and size ----

void NativeTerminal::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!started()) {
        fit_grid(true);
        start_shell();
    }
}

void NativeTerminal::attach_session(PtySession& session) {
    // Only the session's own notices come this way once the reader runs.
    connect(&session, &PtySession::bytesReceived, this, &NativeTerminal::on_output);
    connect(&session, &PtySession::exited, this, [this] { blink_timer_.stop(); });
    output_decoder_.resetState();
    session.set_size(grid_cols_, grid_rows_);
    update_keep_bytes();
    session.read_on_thread(&screen_);
    if (hasFocus()) {
        blink_clock_.start();
        blink_timer_.start();
    }
}

void NativeTerminal::show_local_output(const QByteArray& bytes) {
    screen_.feed(bytes.toStdString());
    sync_output();
}

void NativeTerminal::shell_failed_changed(bool failed) {
    if (!failed) {
        if (restart_button_) restart_button_->hide();
        return;
    }
    if (!restart_button_) {
        restart_button_ = new QPushButton(tr("Start the shell again"), this);
        restart_button_->setObjectName(QStringLiteral("restartShell"));
        restart_button_->setCursor(Qt::PointingHandCursor);
        restart_button_->setFocusPolicy(Qt::NoFocus);
        connect(restart_button_, &QPushButton::clicked, this, &NativeTerminal::restart_shell);
    }
    restart_button_->adjustSize();
    const int cursor_row = screen_.lock()->cursor_row();
    const int y = std::min(painter_.row_y(cursor_row + 1), height() - restart_button_->height() - 4);
    restart_button_->move(painter_.col_x(1), std::max(0, y));
    restart_button_->show();
    restart_button_->raise();
    schedule_paint();
}

void NativeTerminal::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (started()) fit_grid(false);
}

void NativeTerminal::fit_grid(bool force) {
    const int cols = std::max(1, int(std::floor(width() / painter_.cell_width())));
    const int rows = std::max(1, int(std::floor(height() / painter_.cell_height())));
    if (force || cols != grid_cols_ || rows != grid_rows_) {
        grid_cols_ = cols;
        grid_rows_ = rows;
        bool layout_changed = false;
        {
            auto m = screen_.lock();
            m->resize(rows, cols);
            layout_changed = m->layout_generation() != selection_generation_;
        }
        if (layout_changed) clear_selection();
        if (PtySession* s = session(); s && s->alive()) s->set_size(cols, rows);
    }
    screen_.lock()->damage_all();
    paint_damage();
    update();
}

// ---- output and painting ----

void NativeTerminal::on_output(const QByteArray& bytes) {
    screen_.feed(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    sync_output();
}

void NativeTerminal::sync_output() {
    SharedScreen::Changes changes;
    bool alt = false;
    {
        auto m = screen_.lock();
        changes = screen_.take_changes();
        alt = m->alt_screen();
        check_selection_after_output(*m);
    }
    if (PtySession* s = session(); changes.reading_waited && s) s->wake_reader();
    bytes_since_paint_ += changes.fed;
    // Answers the program asked for (cursor position …) go back as if typed.
    if (!changes.replies.empty()) write_bytes(changes.replies);
    if (changes.bells > 0) emit bellRang(this);
    if (!changes.bytes.isEmpty()) {
        emit outputBytes(changes.bytes);
        static const QMetaMethod decoded = QMetaMethod::fromSignal(&NativeTerminal::outputReceived);
        if (isSignalConnected(decoded)) emit outputReceived(output_decoder_.decode(changes.bytes));
    }
    update_keep_bytes();
    if (alt != alt_screen_) {
        alt_screen_ = alt;
        emit altScreenChanged(alt_screen_);
    }
    if (changes.fed > 0) {
        schedule_paint();
        wake_blink();
        TerminalActivity::note_if_any(project_id());
    }
}

void NativeTerminal::check_selection_after_output(const ScreenModel& model) {
    if (selection_.empty() && !selecting_) return;
    if (model.layout_generation() != selection_generation_) {
        // The alternate screen came or went, or the history was cleared: the numbers no longer
        // name the text that was marked.
        clear_selection();
        return;
    }
    selection_.forget_before(model.first_line());
}

void NativeTerminal::clear_selection() {
    const bool had = !selection_.empty();
    selection_.clear();
    selecting_ = false;
    autoscroll_timer_.stop();
    selection_generation_ = screen_.lock()->layout_generation();
    if (had) update();
}

void NativeTerminal::schedule_paint() {
    if (paint_timer_.isActive()) return;
    const qint64 since = frame_clock_.elapsed();
    const int frame = bytes_since_paint_ >= FLOOD_BYTES ? FLOOD_FRAME_MS : FRAME_MS;
    paint_timer_.start(since >= frame ? 0 : int(frame - since));
}

void NativeTerminal::paint_damage() {
    int first = 0, last = -1;
    {
        // One consistent copy: the rows outside the damage did not change since the last one.
        auto m = screen_.lock();
        if (!m->take_damage(first, last)) return;
        m->snapshot(frame_);
    }
    const int y0 = painter_.row_y(first);
    update(QRect(0, y0, width(), painter_.row_y(last + 1) - y0));
}

void NativeTerminal::update_cursor_cell() {
    if (frame_.view_offset > 0) return;
    update(painter_.cell_rect(frame_.cursor_row, frame_.cursor_col, 2).adjusted(-1, -1, 1, 1));
}

void NativeTerminal::paintEvent(QPaintEvent* e) {
    frame_clock_.restart();
    bytes_since_paint_ = 0;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect area = e->rect();
    const int first = std::max(0, int(area.top() / painter_.cell_height()));
    const int last = std::min(frame_.rows - 1, int(area.bottom() / painter_.cell_height()));
    CursorStyle cursor = CursorStyle::None;
    if (frame_.cursor_visible && frame_.view_offset == 0 && preedit_.isEmpty()) {
        if (hasFocus())
            cursor = blink_on_ ? CursorStyle::Block : CursorStyle::None;
        else
            cursor = CursorStyle::Outline;
    }
    painter_.paint_rows(p, frame_, first, last, colors_, cursor, selection_.empty() ? nullptr : &selection_);
    // Below the last whole row.
    const int grid_bottom = painter_.row_y(frame_.rows);
    if (area.bottom() >= grid_bottom)
        p.fillRect(QRect(0, grid_bottom, width(), height() - grid_bottom), colors_.background);
    // Text being composed by an input method, over the cursor.
    if (!preedit_.isEmpty()) {
        const QRect cell = painter_.cell_rect(frame_.cursor_row, frame_.cursor_col);
        QFont f = painter_.font();
        f.setUnderline(true);
        p.setFont(f);
        const qreal w = QFontMetricsF(f).horizontalAdvance(preedit_);
        p.fillRect(QRectF(cell.left(), cell.top(), w, cell.height()), colors_.background);
        p.setPen(colors_.foreground);
        p.drawText(QPointF(cell.left(), cell.top() + painter_.ascent()), preedit_);
    }
}

// ---- keyboard ----

bool NativeTerminal::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        // Keys without Command are the shell's, even where the window has a shortcut for them;
        // Command combinations are the terminal's only when a binding names a terminal command.
        auto* k = static_cast<QKeyEvent*>(e);
        // The window's Linux shortcuts (Control+Shift+T, Alt+1 …) go to the window.
        const auto mods = k->modifiers() & ~Qt::KeypadModifier;
        if (is_window_key(QKeyCombination(mods, Qt::Key(k->key())))) return QWidget::event(e);
        if (!(k->modifiers() & CMD)) {
            e->accept();
            return true;
        }
        const auto command = terminal_command_for(key_combination_text(k->key(), k->modifiers()));
        if (!command.isEmpty()) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void NativeTerminal::keyPressEvent(QKeyEvent* e) {
    wake_blink();
    KeyAction action;
    {
        auto m = screen_.lock();
        action = encode_key_press(*m, e->key(), e->modifiers(), e->text());
    }
    switch (action.kind) {
    case KeyAction::Binding: {
        const QString command = terminal_command_for(action.combination);
        if (!command.isEmpty() && run_command(command)) {
            e->accept();
        } else {
            e->ignore(); // on to the enclosing widgets and the window's shortcuts
        }
        return;
    }
    case KeyAction::Command:
        run_command(action.combination);
        break;
    case KeyAction::Copy:
        copy_screen();
        break;
    case KeyAction::Paste:
        paste_clipboard();
        break;
    case KeyAction::Send:
        if (shell_failed()) {
            if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) restart_shell();
            break;
        }
        if (screen_.lock()->view_offset() > 0) run_command(QStringLiteral("terminal.scrollToBottom"));
        write_bytes(action.bytes);
        break;
    case KeyAction::Unhandled:
        e->ignore();
        return;
    }
    e->accept();
}

void NativeTerminal::inputMethodEvent(QInputMethodEvent* e) {
    if (!e->commitString().isEmpty()) {
        if (screen_.lock()->view_offset() > 0) run_command(QStringLiteral("terminal.scrollToBottom"));
        write(e->commitString());
    }
    if (preedit_ != e->preeditString()) {
        preedit_ = e->preeditString();
        update();
    }
    e->accept();
}

QVariant NativeTerminal::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return painter_.cell_rect(frame_.cursor_row, frame_.cursor_col);
    case Qt::ImFont:
        return painter_.font();
    case Qt::ImHints:
        return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void NativeTerminal::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    blink_on_ = true;
    blink_clock_.start();
    blink_timer_.start();
    emit focusGained(this);
    update_cursor_cell();
}

void NativeTerminal::wake_blink() {
    blink_clock_.start();
    if (blink_timer_.isActive() || !hasFocus() || !session() || !session()->alive()) return;
    blink_on_ = true;
    blink_timer_.start();
    update_cursor_cell();
}

void NativeTerminal::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    blink_timer_.stop();
    update_cursor_cell();
}

// ---- commands ----

bool NativeTerminal::run_command(const QString& command) {
    if (command == QLatin1String("terminal.clear")) {
        clear_terminal();
    } else if (command == QLatin1String("terminal.copy")) {
        copy_screen();
    } else if (command == QLatin1String("terminal.paste")) {
        paste_clipboard();
    } else if (command == QLatin1String("terminal.scrollPageUp")) {
        page(true);
    } else if (command == QLatin1String("terminal.scrollPageDown")) {
        page(false);
    } else if (command == QLatin1String("terminal.scrollToTop")) {
        screen_.lock()->scroll_to_top();
        paint_damage();
    } else if (command == QLatin1String("terminal.scrollToBottom")) {
        screen_.lock()->scroll_to_bottom();
        paint_damage();
    } else {
        return false;
    }
    return true;
}

void NativeTerminal::page(bool up) {
    bool moved = false;
    {
        auto m = screen_.lock();
        moved = up ? m->page_up() : m->page_down();
    }
    if (moved) paint_damage();
}

void NativeTerminal::copy_screen() {
    // The marked text when there is some; the visible screen otherwise.
    if (!selection_.empty()) {
        const QString text = selected_text();
        if (!text.isEmpty()) {
            QGuiApplication::clipboard()->setText(text);
            return;
        }
    }
    QStringList lines = screen_.lock()->view_lines();
    for (QString& l : lines) {
        while (l.endsWith(QLatin1Char(' ')))
            l.chop(1);
    }
    QString text = lines.join(QLatin1Char('\n'));
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    QGuiApplication::clipboard()->setText(text);
}

void NativeTerminal::paste_clipboard() {
    paste_from(QGuiApplication::clipboard()->text());
}

void NativeTerminal::paste_primary() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a primary selection on this platform, the terminal's own marked text stands in.
    paste_from(clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection) : selected_text());
}

void NativeTerminal::paste_from(const QString& text) {
    if (text.isEmpty()) return;
    if (screen_.lock()->view_offset() > 0) run_command(QStringLiteral("terminal.scrollToBottom"));
    // Pasted text never runs on its own: bracketed when the program asked, else on one line.
    paste_text(text);
}

void NativeTerminal::publish_selection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = selected_text();
    if (!text.isEmpty() && clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
}

void NativeTerminal::clear_terminal() {
    clear_selection();
    screen_.lock()->clear_history();
    write(QStringLiteral("\x0c"));
    paint_damage();
}

// ---- wheel and mouse ----

void NativeTerminal::wheelEvent(QWheelEvent* e) {
    if (qEnvironmentVariableIsSet("HARROWDECK_DEBUG_WHEEL") &&
        !qEnvironmentVariable("HARROWDECK_DEBUG_WHEEL").isEmpty()) {
        std::fprintf(stderr, "[wheel] pixel=(%d,%d) angle=(%d,%d) phase=%d\n", e->pixelDelta().x(),
                     e->pixelDelta().y(), e->angleDelta().x(), e->angleDelta().y(), int(e->phase()));
    }
    const QPoint d = wheel_deltas(e);
    if (d.x() != 0) bubble_horizontal(this, d.x());

    // Lines to move: a touchpad's pixels followed cell by cell, a wheel's notches three lines each;
    // what does not make a whole line yet is kept for the next event in the same direction.
    int lines = 0;
    const int pixel_dy = e->pixelDelta().y();
    const int angle_dy = e->angleDelta().y();
    if (pixel_dy != 0) {
        if ((wheel_pixels_ > 0 && pixel_dy < 0) || (wheel_pixels_ < 0 && pixel_dy > 0)) wheel_pixels_ = 0;
        wheel_pixels_ += pixel_dy;
        lines = int(wheel_pixels_ / painter_.cell_height());
        wheel_pixels_ -= lines * painter_.cell_height();
    } else if (angle_dy != 0) {
        if ((wheel_angle_ > 0 && angle_dy < 0) || (wheel_angle_ < 0 && angle_dy > 0)) wheel_angle_ = 0;
        wheel_angle_ += angle_dy;
        lines = wheel_angle_ * WHEEL_LINES / ANGLE_PER_NOTCH;
        wheel_angle_ -= lines * ANGLE_PER_NOTCH / WHEEL_LINES;
    }
    if (lines != 0) {
        auto m = screen_.lock();
        const bool program_reads_wheel =
            m->mouse_mode() != VTERM_PROP_MOUSE_NONE && !(e->modifiers() & Qt::ShiftModifier);
        if (program_reads_wheel && m->view_offset() == 0) {
            // The program reads the wheel itself, one report per notch.
            if ((wheel_report_lines_ > 0) != (lines > 0)) wheel_report_lines_ = 0;
            wheel_report_lines_ += lines;
            const int notches = wheel_report_lines_ / WHEEL_LINES;
            wheel_report_lines_ -= notches * WHEEL_LINES;
            send_wheel_report(notches, e->position(), e->modifiers());
        } else if (m->alt_screen() && m->view_offset() == 0) {
            // Full-screen programs keep no history here: the wheel moves them as arrows do.
            const VTermKey key = lines > 0 ? VTERM_KEY_UP : VTERM_KEY_DOWN;
            std::string bytes;
            for (int i = 0; i < std::abs(lines); ++i)
                bytes += m->encode_key(key, VTERM_MOD_NONE);
            write_bytes(bytes);
        } else if (m->scroll_lines(lines) != 0) {
            paint_damage();
            if (selecting_) select_drag(e->position());
        }
    }
    e->accept();
}

void NativeTerminal::send_wheel_report(int notches, QPointF pos, Qt::KeyboardModifiers mods) {
    if (notches == 0) return;
    const int col = int(pos.x() / painter_.cell_width());
    const int row = int(pos.y() / painter_.cell_height());
    const VTermModifier mod = vterm_mods(mods);
    std::string bytes;
    {
        auto m = screen_.lock();
        bytes = m->mouse_move(row, col, mod);
        for (int i = 0; i < std::abs(notches); ++i)
            bytes += m->mouse_button(notches > 0 ? 4 : 5, true, mod);
    }
    write_bytes(bytes);
}

bool NativeTerminal::mouse_report(QMouseEvent* e, bool pressed, bool release) {
    auto m = screen_.lock();
    // Shift keeps the mouse for this window even when the program asked for it.
    if (m->mouse_mode() == VTERM_PROP_MOUSE_NONE || (e->modifiers() & Qt::ShiftModifier)) return false;
    // A drag that began as a selection (before the program asked) stays one.
    if (selecting_ && !pressed) return false;
    const int col = int(e->position().x() / painter_.cell_width());
    const int row = int(e->position().y() / painter_.cell_height());
    const VTermModifier mod = vterm_mods(e->modifiers());
    std::string bytes = m->mouse_move(row, col, mod);
    int button = 0;
    switch (e->button()) {
    case Qt::LeftButton:
        button = 1;
        break;
    case Qt::MiddleButton:
        button = 2;
        break;
    case Qt::RightButton:
        button = 3;
        break;
    default:
        break;
    }
    if (button && (pressed || release)) bytes += m->mouse_button(button, pressed, mod);
    write_bytes(bytes);
    return true;
}

TextPoint NativeTerminal::point_at(QPointF pos, bool edge) const {
    // On what the user sees: the painted copy.
    const int rows = std::max(1, frame_.rows), cols = std::max(1, frame_.cols);
    const int row = std::clamp(int(std::floor(pos.y() / painter_.cell_height())), 0, rows - 1);
    TextPoint p;
    p.line = frame_.view_top_line + row;
    if (edge) {
        p.col = std::clamp(int(std::lround(pos.x() / painter_.cell_width())), 0, cols);
        // Above the first row the selection runs to the line's start, below the last to its end.
        if (pos.y() < 0) p.col = 0;
        if (pos.y() >= painter_.row_y(rows)) p.col = cols;
    } else {
        p.col = std::clamp(int(std::floor(pos.x() / painter_.cell_width())), 0, cols - 1);
    }
    return p;
}

bool NativeTerminal::soon_after_last_click(quint64 stamp) const {
    if (!last_click_.isValid()) return false;
    const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // By the window system's stamps where both clicks carry one: clicks queued behind a busy
    // UI thread keep the spacing the user gave them, however late they are handled.
    if (stamp != 0 && last_click_stamp_ != 0)
        return stamp >= last_click_stamp_ && stamp - last_click_stamp_ <= interval;
    return quint64(last_click_.elapsed()) <= interval;
}

void NativeTerminal::select_press(QMouseEvent* e) {
    const QPointF pos = e->position();
    // Two or three presses in quick succession at one place select a word or a line.
    const bool again =
        soon_after_last_click(e->timestamp()) && (pos - last_click_pos_).manhattanLength() <= CLICK_SLOP;
    click_count_ = again ? click_count_ % 3 + 1 : 1;
    last_click_.start();
    last_click_stamp_ = e->timestamp();
    last_click_pos_ = pos;
    auto m = screen_.lock();
    if (m->layout_generation() != selection_generation_) selection_.clear();
    selection_generation_ = m->layout_generation();

    if ((e->modifiers() & Qt::ShiftModifier) && !selection_.empty() && click_count_ == 1) {
        // Shift+click moves the selection's free end here.
        selection_.extend(*m, point_at(pos, selection_.unit() == TerminalSelection::Unit::Char));
    } else {
        const auto unit = click_count_ == 3   ? TerminalSelection::Unit::Line
                          : click_count_ == 2 ? TerminalSelection::Unit::Word
                                              : TerminalSelection::Unit::Char;
        selection_.start(*m, point_at(pos, unit == TerminalSelection::Unit::Char), unit);
    }
    selecting_ = true;
    drag_pos_ = pos;
    update();
}

void NativeTerminal::select_drag(QPointF pos) {
    drag_pos_ = pos;
    selection_.extend(*screen_.lock(), point_at(pos, selection_.unit() == TerminalSelection::Unit::Char));
    // Beyond the top or bottom edge the view follows into the history and back.
    const bool outside = pos.y() < 0 || pos.y() >= height();
    if (outside && !autoscroll_timer_.isActive()) autoscroll_timer_.start();
    if (!outside) autoscroll_timer_.stop();
    update();
}

void NativeTerminal::autoscroll_step() {
    if (!selecting_) {
        autoscroll_timer_.stop();
        return;
    }
    const qreal y = drag_pos_.y();
    int lines = 0;
    if (y < 0) lines = 1 + int(-y / painter_.cell_height());
    if (y >= height()) lines = -(1 + int((y - height()) / painter_.cell_height()));
    if (lines == 0) {
        autoscroll_timer_.stop();
        return;
    }
    screen_.lock()->scroll_lines(lines);
    paint_damage();
    selection_.extend(*screen_.lock(),
                      point_at(drag_pos_, selection_.unit() == TerminalSelection::Unit::Char));
    update();
}

void NativeTerminal::mousePressEvent(QMouseEvent* e) {
    last_press_timestamp_ = e->timestamp();
    setFocus(Qt::MouseFocusReason);
    if (mouse_report(e, true, false)) return;
    if (e->button() == Qt::LeftButton) {
        select_press(e);
        e->accept();
    } else if (e->button() == Qt::MiddleButton) {
        paste_primary();
        e->accept();
    } else {
        QWidget::mousePressEvent(e);
    }
}

void NativeTerminal::mouseDoubleClickEvent(QMouseEvent* e) {
    // Counted as a press (select_press tells double from triple clicks itself), unless the same
    // click already arrived as a press.
    if (e->timestamp() != 0 && e->timestamp() == last_press_timestamp_) {
        e->accept();
        return;
    }
    mousePressEvent(e);
}

void NativeTerminal::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        autoscroll_timer_.stop();
        publish_selection();
        e->accept();
        return;
    }
    if (!mouse_report(e, false, true)) QWidget::mouseReleaseEvent(e);
}

void NativeTerminal::mouseMoveEvent(QMouseEvent* e) {
    if (selecting_ && (e->buttons() & Qt::LeftButton)) {
        select_drag(e->position());
        e->accept();
        return;
    }
    if (!mouse_report(e, false, false)) QWidget::mouseMoveEvent(e);
}

} // namespace hd
