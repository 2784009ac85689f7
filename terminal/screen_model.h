#pragma once
// The terminal screen without a window: bytes from the program go in, a grid of cells, the
// alternate screen, a history of scrolled-off lines and the cursor come out. libvterm's state
// layer parses the bytes and keeps modes, pen and cursor; the cells are ours.
#include "terminal/screen_frame.h"
#include "terminal/screen_model_cell.h"
#include "terminal/screen_model_grid.h"
#include "terminal/screen_model_history.h"
#include "terminal/vt_input_guard.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <vterm.h>

namespace hd {

class ScreenModel {
  public:
    static constexpr int DEFAULT_HISTORY = 5000;

    ScreenModel(int rows = 24, int cols = 80, int history_lines = DEFAULT_HISTORY);
    ~ScreenModel();
    ScreenModel(const ScreenModel&) = delete;
    ScreenModel& operator=(const ScreenModel&) = delete;

    // Program output. Answers the program asks for (cursor position, device attributes) go to
    // `on_reply` during the call, the bell to `on_bell`.
    void feed(std::string_view bytes);
    std::function<void(std::string_view)> on_reply;
    std::function<void()> on_bell;
    // The colours a program may ask for (OSC 4, 10, 11, 12), as 0xRRGGBB: palette entries 0 to
    // 255, then COLOR_FOREGROUND, COLOR_BACKGROUND and COLOR_CURSOR. Unset or -1: no answer.
    static constexpr int COLOR_FOREGROUND = 256;
    static constexpr int COLOR_BACKGROUND = 257;
    static constexpr int COLOR_CURSOR = 258;
    std::function<long(int slot)> color_for;

    // New grid size; text is not re-wrapped.
    void resize(int rows, int cols);
    int rows() const { return rows_; }
    int cols() const { return cols_; }

    // Cursor on the live screen, and whether the program shows it.
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }
    bool cursor_visible() const { return cursor_visible_; }
    bool alt_screen() const { return alt_active_; }
    // Mouse reporting the program asked for (VTERM_PROP_MOUSE_*), 0 for none.
    int mouse_mode() const { return mouse_mode_; }
    const QString& title() const { return title_; }

    // History and the view into it: the view is `view_offset` lines above the live screen.
    int history_size() const { return history_.size(); }
    int history_capacity() const { return history_.capacity(); }
    int view_offset() const { return view_offset_; }
    int page_step() const { return (rows_ + 1) / 2; }
    bool page_up(); // false when the view did not move
    bool page_down();
    // Moves the view `lines` up into the history (down when negative), never past its ends;
    // returns how far it moved.
    int scroll_lines(int lines);
    void scroll_to_top(); // the oldest line kept
    void scroll_to_bottom();
    void clear_history(); // also returns the view to the live screen

    // Every line has a number for as long as it is kept, in the history or on the screen: the
    // oldest kept line is first_line(), the screen's top row first_line() + history_size(), and a
    // line keeps its number while it scrolls up into the history.
    long long first_line() const { return history_.dropped(); }
    long long screen_top_line() const { return history_.dropped() + history_.size(); }
    long long view_top_line() const { return screen_top_line() - view_offset_; }
    long long end_line() const { return screen_top_line() + rows_; } // one past the last
    // Line `line` (an empty row when it is not kept); history rows are unpacked into `scratch`.
    term::RowView line_row(long long line, std::vector<term::Cell>& scratch) const;
    // Changes after which numbered positions no longer mean the same text: the alternate screen
    // switched, the history was cleared, the grid resized.
    int layout_generation() const { return layout_generation_; }

    // Row `i` of the view (0 = top). History rows are unpacked into `scratch`.
    term::RowView view_row(int i, std::vector<term::Cell>& scratch) const;
    // The view's rows at full width, blanks kept; and the text of one cell.
    QStringList view_lines() const;
    QString row_text(const term::RowView& row) const;
    void append_cell_text(QString& out, char32_t ch) const;

    // Copies the view's rows, the cursor and the view's place into `frame`.
    void snapshot(term::ScreenFrame& frame) const;

    // Rows changed since the last call, as one range of view rows; false when none.
    bool take_damage(int& first, int& last);
    void damage_all();

    // Keyboard input as the program's modes want it (cursor keys, keypad, bracketed paste).
    std::string encode_key(VTermKey key, VTermModifier mod);
    std::string encode_char(uint32_t ch, VTermModifier mod);
    // Whether the program turned on bracketed paste (mode 2004).
    bool bracketed_paste();
    // Mouse reports for a program that asked for them ("" otherwise). Buttons 1-3, 4/5 the wheel.
    std::string mouse_move(int row, int col, VTermModifier mod);
    std::string mouse_button(int button, bool pressed, VTermModifier mod);

    // Heap bytes of the screen buffers and the history, for the memory figures.
    std::size_t memory_bytes() const;

  private:
    friend struct ScreenModelCallbacks;
    term::Grid& grid() { return alt_active_ ? alt_ : primary_; }
    const term::Grid& grid() const { return alt_active_ ? alt_ : primary_; }
    void mark(int row) {
        if (row < dirty_first_) dirty_first_ = row;
        if (row > dirty_last_) dirty_last_ = row;
    }
    char32_t intern_cluster(const uint32_t* chars);
    void answer_osc(std::string_view body, bool bel);
    std::string capture(const std::function<void()>& fn);

    // libvterm callbacks
    int put_glyph(VTermGlyphInfo* info, VTermPos pos);
    int move_cursor(VTermPos pos, VTermPos old, int visible);
    int scroll_rect(VTermRect rect, int down, int right);
    int move_rect(VTermRect dest, VTermRect src);
    int erase(VTermRect rect, int selective);
    int init_pen();
    int set_pen_attr(VTermAttr attr, VTermValue* val);
    int set_term_prop(VTermProp prop, VTermValue* val);
    int bell();
    int resized(int rows, int cols, VTermPos* delta);
    static void output(const char* s, size_t len, void* user);

    int rows_;
    int cols_;
    VTerm* vt_ = nullptr;
    term::VtInputGuard guard_; // keeps libvterm within its parameter limit
    int last_glyph_width_ = 0; // of the last character printed: what a repeat (REP) repeats
    VTermState* state_ = nullptr;
    term::Grid primary_;
    term::Grid alt_;
    bool alt_active_ = false;
    term::History history_;
    term::Pen pen_;
    int cursor_row_ = 0;
    int cursor_col_ = 0;
    bool cursor_visible_ = true;
    int mouse_mode_ = 0;
    QString title_;
    int view_offset_ = 0;
    int layout_generation_ = 0;
    int dirty_first_ = 0;
    int dirty_last_ = -1;
    std::string* capture_ = nullptr;
    std::vector<std::u32string> clusters_;
    std::unordered_map<std::u32string, uint32_t> cluster_ids_;
};

} // namespace hd
