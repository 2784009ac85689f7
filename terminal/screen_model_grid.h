#pragma once
// One screen buffer (the normal or the alternate screen): rows kept in a ring, so that a
// scroll of the whole screen moves an index instead of the rows.
#include "terminal/screen_model_cell.h"
#include "terminal/screen_model_history.h"

#include <vector>

namespace hd::term {

struct Rect {
    int top, bottom, left, right; // rows [top, bottom), columns [left, right)
};

class Grid {
  public:
    Grid(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    Row& row(int r) {
        int i = top_ + r;
        if (i >= rows_) i -= rows_;
        return ring_[i];
    }
    const Row& row(int r) const { return const_cast<Grid*>(this)->row(r); }

    // Moves rows [top, bottom) up by n (down when n < 0); the rows uncovered are blank on bg.
    // Rows leaving the top of the screen go to `history` when one is given.
    void scroll_rows(int top, int bottom, int n, uint32_t bg, History* history);
    // Moves the cells of `rect` by (down, right) as a terminal scroll does; the rest is blank.
    void scroll_rect(const Rect& rect, int down, int right, uint32_t bg);
    void erase(const Rect& rect, uint32_t bg);
    void clear(uint32_t bg);

    // New size without re-wrapping. On the normal screen (with a history), shrinking pushes the
    // rows above the cursor into the history and growing takes them back. Returns how many rows
    // the content (and so the cursor) moved down.
    int resize(int rows, int cols, int cursor_row, History* history);

  private:
    void rotate(int top, int bottom, int n);

    int rows_;
    int cols_;
    int top_ = 0;
    std::vector<Row> ring_;
};

} // namespace hd::term
