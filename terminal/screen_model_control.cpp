// Controls and escapes, and what they do to the screen: the cursor inside the screen and the
// scroll region, line feeds and scrolling into the history, erasing, inserting and deleting,
// tab stops, the saved cursor, the alternate screen, resets and resizing. Every position is
// clamped to the screen here, so no sequence can name a cell, a row or a tab stop that is not
// there.
#include "terminal/screen_model.h"

#include <algorithm>

namespace hd {

using namespace term;

int ScreenModel::left_edge() const {
    return modes_.lr_margins && cursor_.col >= left_ ? left_ : 0;
}

int ScreenModel::right_edge() const {
    return modes_.lr_margins && cursor_.col < right_ ? right_ : cols_;
}

bool ScreenModel::in_region() const {
    return cursor_.row >= top_ && cursor_.row < bottom_ &&
           (!modes_.lr_margins || (cursor_.col >= left_ && cursor_.col < right_));
}

void ScreenModel::move_to(int row, int col) {
    can_combine_ = false;
    mark(cursor_.row);
    cursor_.row = std::clamp(row, 0, rows_ - 1);
    cursor_.col = std::clamp(col, 0, cols_ - 1);
    cursor_.wrap_pending = false;
    mark(cursor_.row);
}

void ScreenModel::move_to_origin(int row, int col) {
    if (!modes_.origin) {
        move_to(row, col);
        return;
    }
    const int left = modes_.lr_margins ? left_ : 0, right = modes_.lr_margins ? right_ : cols_;
    move_to(std::clamp(top_ + row, top_, bottom_ - 1), std::clamp(left + col, left, right - 1));
}

void ScreenModel::carriage_return() {
    can_combine_ = false;
    cursor_.col = left_edge();
    cursor_.wrap_pending = false;
}

void ScreenModel::line_feed() {
    can_combine_ = false;
    cursor_.wrap_pending = false;
    const bool in_margins = !modes_.lr_margins || (cursor_.col >= left_ && cursor_.col < right_);
    if (cursor_.row == bottom_ - 1 && in_margins) {
        scroll_up(top_, bottom_, 1);
    } else if (cursor_.row < rows_ - 1) {
        mark(cursor_.row);
        ++cursor_.row;
        mark(cursor_.row);
    }
}

void ScreenModel::reverse_index() {
    can_combine_ = false;
    cursor_.wrap_pending = false;
    const bool in_margins = !modes_.lr_margins || (cursor_.col >= left_ && cursor_.col < right_);
    if (cursor_.row == top_ && in_margins) {
        scroll_down(top_, bottom_, 1);
    } else if (cursor_.row > 0) {
        mark(cursor_.row);
        --cursor_.row;
        mark(cursor_.row);
    }
}

// Tabs keep the character a mark joins, as xterm does.
void ScreenModel::tab(int count) {
    const int right = right_edge();
    int col = cursor_.col;
    while (count-- > 0 && col < right - 1) {
        ++col;
        while (col < right - 1 && !tabs_[std::size_t(col)])
            ++col;
    }
    cursor_.col = std::min(col, cols_ - 1);
    cursor_.wrap_pending = false;
}

void ScreenModel::back_tab(int count) {
    const int left = left_edge();
    int col = cursor_.col;
    while (count-- > 0 && col > left) {
        --col;
        while (col > left && !tabs_[std::size_t(col)])
            --col;
    }
    cursor_.col = std::max(col, 0);
    cursor_.wrap_pending = false;
}

void ScreenModel::reset_tabs(int from) {
    tabs_.resize(std::size_t(cols_));
    for (int c = std::max(0, from); c < cols_; ++c)
        tabs_[std::size_t(c)] = c % 8 == 0;
}

void ScreenModel::scroll_up(int top, int bottom, int n) {
    top = std::clamp(top, 0, rows_);
    bottom = std::clamp(bottom, top, rows_);
    n = std::min(n, bottom - top);
    can_combine_ = false;
    if (n <= 0) return;
    Grid& g = grid();
    if (!modes_.lr_margins || (left_ == 0 && right_ >= cols_)) {
        // Lines leaving the top of the normal screen go into the history.
        History* h = (!alt_active_ && top == 0) ? &history_ : nullptr;
        const int before = history_.size();
        g.scroll_rows(top, bottom, n, pen_.bg, h);
        // A scrolled-back view stays on the same lines while new ones arrive.
        if (view_offset_ > 0 && h) {
            const int added = history_.size() - before;
            view_offset_ = std::min(view_offset_ + (added > 0 ? added : n), history_.size());
        }
    } else {
        g.scroll_rect(Rect{top, bottom, left_, right_}, n, 0, pen_.bg);
    }
    mark_rows(top, bottom - 1);
}

void ScreenModel::scroll_down(int top, int bottom, int n) {
    top = std::clamp(top, 0, rows_);
    bottom = std::clamp(bottom, top, rows_);
    n = std::min(n, bottom - top);
    can_combine_ = false;
    if (n <= 0) return;
    if (!modes_.lr_margins || (left_ == 0 && right_ >= cols_))
        grid().scroll_rows(top, bottom, -n, pen_.bg, nullptr);
    else
        grid().scroll_rect(Rect{top, bottom, left_, right_}, -n, 0, pen_.bg);
    mark_rows(top, bottom - 1);
}

void ScreenModel::insert_lines(int n) {
    if (!in_region()) return;
    scroll_down(cursor_.row, bottom_, n);
    carriage_return();
}

void ScreenModel::delete_lines(int n) {
    if (!in_region()) return;
    // Deleted lines are gone: only lines scrolled off the screen's top go into the history.
    const int top = cursor_.row;
    n = std::min(n, bottom_ - top);
    if (n > 0) {
        if (!modes_.lr_margins || (left_ == 0 && right_ >= cols_))
            grid().scroll_rows(top, bottom_, n, pen_.bg, nullptr);
        else
            grid().scroll_rect(Rect{top, bottom_, left_, right_}, n, 0, pen_.bg);
        mark_rows(top, bottom_ - 1);
    }
    carriage_return();
}

void ScreenModel::insert_chars(int n) {
    shift_chars(n, -1);
}

void ScreenModel::delete_chars(int n) {
    shift_chars(n, 1);
}

// The cursor's row from the cursor to the right margin moves by n cells: right (insert, -1) or
// left (delete, 1), blanks in the current colours filling in.
void ScreenModel::shift_chars(int n, int direction) {
    const int right = right_edge();
    if (modes_.lr_margins && cursor_.col < left_) return;
    can_combine_ = false;
    cursor_.wrap_pending = false;
    const int col = cursor_.col;
    n = std::min(n, right - col);
    if (n <= 0) return;
    grid().scroll_rect(Rect{cursor_.row, cursor_.row + 1, col, right}, 0, direction * n, pen_.bg);
    mark(cursor_.row);
}

void ScreenModel::erase_chars(int n) {
    cursor_.wrap_pending = false;
    const int col = cursor_.col;
    erase_rect(cursor_.row, cursor_.row + 1, col, col + std::min(n, cols_ - col));
}

void ScreenModel::erase_rect(int top, int bottom, int left, int right) {
    can_combine_ = false;
    top = std::clamp(top, 0, rows_);
    bottom = std::clamp(bottom, top, rows_);
    left = std::clamp(left, 0, cols_);
    right = std::clamp(right, left, cols_);
    if (top >= bottom || left >= right) return;
    grid().erase(Rect{top, bottom, left, right}, pen_.bg);
    mark_rows(top, bottom - 1);
}

void ScreenModel::erase_in_display(int mode) {
    const int row = cursor_.row, col = cursor_.col;
    switch (mode) {
    case 0:
        erase_rect(row, row + 1, col, cols_);
        erase_rect(row + 1, rows_, 0, cols_);
        break;
    case 1:
        erase_rect(0, row, 0, cols_);
        erase_rect(row, row + 1, 0, col + 1);
        break;
    case 2:
        erase_rect(0, rows_, 0, cols_);
        break;
    case 3: // the lines scrolled off, as `clear` asks
        if (!alt_active_) clear_history();
        break;
    default:
        break;
    }
}

void ScreenModel::erase_in_line(int mode) {
    const int row = cursor_.row, col = cursor_.col;
    switch (mode) {
    case 0:
        erase_rect(row, row + 1, col, cols_);
        break;
    case 1:
        erase_rect(row, row + 1, 0, col + 1);
        break;
    case 2:
        erase_rect(row, row + 1, 0, cols_);
        break;
    default:
        break;
    }
}

void ScreenModel::save_cursor() {
    SavedCursor& s = saved_[alt_active_ ? 1 : 0];
    s.cursor = cursor_;
    s.pen = pen_;
    s.origin = modes_.origin;
    s.charsets = charsets_;
    s.shift = shift_;
}

void ScreenModel::restore_cursor() {
    const SavedCursor& s = saved_[alt_active_ ? 1 : 0];
    can_combine_ = false;
    mark(cursor_.row);
    // The screen may have become smaller since it was saved.
    cursor_.row = std::clamp(s.cursor.row, 0, rows_ - 1);
    cursor_.col = std::clamp(s.cursor.col, 0, cols_ - 1);
    cursor_.wrap_pending = s.cursor.wrap_pending && cursor_.col == s.cursor.col;
    pen_ = s.pen;
    modes_.origin = s.origin;
    charsets_ = s.charsets;
    shift_ = std::clamp(s.shift, 0, 3);
    single_shift_ = -1;
    update_translate();
    mark(cursor_.row);
}

void ScreenModel::set_alt_screen(bool on, bool save_restore) {
    if (on == alt_active_) {
        // Leaving with the cursor's restore while already on the normal screen still restores
        // it, as xterm does: a program that exits twice (dialog) puts the prompt back where it
        // was, not on the row its second exit moved to.
        if (!on && save_restore) restore_cursor();
        return;
    }
    if (on) {
        if (save_restore) save_cursor();
        alt_active_ = true;
        alt_.clear(color::DEFAULT);
    } else {
        alt_active_ = false;
        if (save_restore) restore_cursor();
    }
    can_combine_ = false;
    ++layout_generation_;
    damage_all();
}

void ScreenModel::soft_reset() {
    modes_.insert = false;
    modes_.origin = false;
    modes_.autowrap = true;
    modes_.cursor_visible = true;
    modes_.app_cursor = false;
    modes_.app_keypad = false;
    modes_.lr_margins = false;
    top_ = 0;
    bottom_ = rows_;
    left_ = 0;
    right_ = cols_;
    pen_ = Pen{};
    charsets_ = {};
    shift_ = 0;
    single_shift_ = -1;
    update_translate();
    saved_ = {};
    cursor_.wrap_pending = false;
    tell_encoder("\x1b[?1l\x1b>");
    mark(cursor_.row);
}

void ScreenModel::full_reset() {
    primary_.clear(color::DEFAULT);
    alt_.clear(color::DEFAULT);
    alt_active_ = false;
    soft_reset();
    modes_ = Modes{};
    cursor_ = Cursor{};
    reset_tabs(0);
    last_width_ = 0;
    last_char_ = 0;
    can_combine_ = false;
    vterm_state_reset(vterm_obtain_state(encoder_), 1);
    ++layout_generation_;
    damage_all();
}

void ScreenModel::align_test() {
    // The screen alignment pattern: every cell an "E", the margins and the cursor back home.
    top_ = 0;
    bottom_ = rows_;
    left_ = 0;
    right_ = cols_;
    modes_.origin = false;
    Grid& g = grid();
    for (int r = 0; r < rows_; ++r) {
        Row& row = g.row(r);
        row.clear(color::DEFAULT);
        row.touch(cols_ - 1);
        for (int c = 0; c < cols_; ++c)
            row.cells[std::size_t(c)] = Cell{U'E', color::DEFAULT, color::DEFAULT, 0};
    }
    move_to(0, 0);
    last_width_ = 0; // the pattern is nothing a repeat repeats
    damage_all();
}

void ScreenModel::resized(int rows, int cols) {
    // The screen not shown keeps its rows where they are; the shown one keeps the cursor row.
    const int moved = grid().resize(rows, cols, cursor_.row, alt_active_ ? nullptr : &history_);
    Grid& other = alt_active_ ? primary_ : alt_;
    int other_cursor = 0;
    if (alt_active_) {
        // The normal screen's cursor comes back with DECRC when the program leaves.
        other_cursor = saved_[0].cursor.row;
        for (int r = primary_.rows() - 1; r > other_cursor; --r)
            if (primary_.row(r).used > 0) {
                other_cursor = r;
                break;
            }
    }
    const int other_moved = other.resize(rows, cols, other_cursor, alt_active_ ? &history_ : nullptr);
    if (alt_active_) saved_[0].cursor.row += other_moved;
    rows_ = rows;
    cols_ = cols;
    cursor_.row = std::clamp(cursor_.row + moved, 0, rows_ - 1);
    cursor_.col = std::min(cursor_.col, cols_ - 1);
    if (cursor_.col < cols_ - 1) cursor_.wrap_pending = false;
    for (SavedCursor& s : saved_) {
        s.cursor.row = std::clamp(s.cursor.row, 0, rows_ - 1);
        s.cursor.col = std::clamp(s.cursor.col, 0, cols_ - 1);
    }
    // A region set for the old size means nothing in the new one: the program sets it again.
    top_ = 0;
    bottom_ = rows_;
    left_ = 0;
    right_ = cols_;
    const int old_cols = int(tabs_.size());
    reset_tabs(old_cols);
    if (last_row_ >= rows_ || last_col_ >= cols_) can_combine_ = false;
    view_offset_ = std::min(view_offset_, history_.size());
    ++layout_generation_;
    damage_all();
}

void ScreenModel::execute(unsigned char control) {
    last_width_ = 0; // a repeat repeats only the character just before it
    switch (control) {
    case 0x07:
        if (on_bell) on_bell();
        break;
    case 0x08: // backspace, also from a pending wrap: the last column's neighbour
        can_combine_ = false;
        cursor_.wrap_pending = false;
        if (cursor_.col > left_edge()) --cursor_.col;
        break;
    case 0x09:
        tab(1);
        break;
    case 0x0a:
    case 0x0b:
    case 0x0c:
        line_feed();
        if (modes_.newline) carriage_return();
        break;
    case 0x0d:
        carriage_return();
        break;
    case 0x0e: // SO: the G1 set
        shift_ = 1;
        update_translate();
        break;
    case 0x0f: // SI: back to G0
        shift_ = 0;
        update_translate();
        break;
    default:
        break;
    }
}

void ScreenModel::esc_dispatch(const VtSequence& seq) {
    last_width_ = 0;
    const char i = seq.intermediate();
    if (seq.intermediate_count > 1) return;
    if (i == '#') {
        if (seq.final == '8') align_test();
        return;
    }
    if (i == '(' || i == ')' || i == '*' || i == '+') {
        const std::size_t set = i == '(' ? 0 : i == ')' ? 1 : i == '*' ? 2 : 3;
        charsets_[set] = seq.final == '0'   ? CHARSET_DEC_GRAPHICS
                         : seq.final == 'A' ? CHARSET_UK
                                            : CHARSET_ASCII;
        update_translate();
        return;
    }
    if (i != 0) return;
    switch (seq.final) {
    case '7':
        save_cursor();
        break;
    case '8':
        restore_cursor();
        break;
    case 'D':
        line_feed();
        break;
    case 'E':
        carriage_return();
        line_feed();
        break;
    case 'H':
        if (cursor_.col >= 0 && cursor_.col < int(tabs_.size())) tabs_[std::size_t(cursor_.col)] = 1;
        break;
    case 'M':
        reverse_index();
        break;
    case 'c':
        full_reset();
        break;
    case '=':
        modes_.app_keypad = true;
        tell_encoder("\x1b=");
        break;
    case '>':
        modes_.app_keypad = false;
        tell_encoder("\x1b>");
        break;
    case 'N':
    case 'O':
        single_shift_ = seq.final == 'N' ? 2 : 3;
        update_translate();
        break;
    case 'n':
    case 'o':
        shift_ = seq.final == 'n' ? 2 : 3;
        update_translate();
        break;
    case 'Z': // the old form of the device attributes request
        reply("\x1b[?1;2c");
        break;
    default:
        break;
    }
}

} // namespace hd
