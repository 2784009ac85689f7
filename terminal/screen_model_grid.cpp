/*
 * Scrolls, erases and resizes the cells of one screen buffer. Callers give screen rows, which
 * row() maps onto ring_ through top_. scroll_rect() hands full-width vertical moves to
 * scroll_rows(), which shifts top_ for the whole screen and calls rotate() for part of it; other
 * moves are copied cell by cell and finished with erase(). Rows are recycled, so what a scroll
 * uncovers holds old content until it is cleared.
 */
#include "terminal/screen_model_grid.h"

#include <algorithm>

namespace hd::term {

// Both sizes are raised to at least 1, so the modulo by rows_ has no zero divisor. ring_ is
// declared after rows_ and is built with the raised value.
Grid::Grid(int rows, int cols) : rows_(std::max(1, rows)), cols_(std::max(1, cols)), ring_(rows_) {
    for (Row& r : ring_)
        r.cells.resize(cols_);
}

void Grid::clear(uint32_t bg) {
    for (Row& r : ring_)
        r.clear(bg);
}

// Rows pushed off one end come back at the other: for rows 2 to 5 and n = 1 the order becomes 3,
// 4, 5, 2.
void Grid::rotate(int top, int bottom, int n) {
    // Moves rows [top, bottom) up by n (0 < n < bottom - top) with swaps of the row handles.
    const int count = bottom - top;
    // All rows are moved out before any is put back; writing in place would overwrite rows still
    // to be read.
    std::vector<Row> tmp;
    tmp.reserve(count);
    for (int i = 0; i < count; ++i)
        tmp.push_back(std::move(row(top + (i + n) % count)));
    for (int i = 0; i < count; ++i)
        row(top + i) = std::move(tmp[i]);
}

void Grid::scroll_rows(int top, int bottom, int n, uint32_t bg, History* history) {
    top = std::max(0, top);
    bottom = std::min(rows_, bottom);
    const int count = bottom - top;
    if (count <= 0 || n == 0) return;
    // Nothing survives a move this large. At most count rows go to the history, and rotate() is
    // kept within its range of n.
    if (n >= count || -n >= count) {
        if (n > 0 && top == 0 && history)
            for (int r = top; r < bottom; ++r)
                history->push(row(r));
        for (int r = top; r < bottom; ++r)
            row(r).clear(bg);
        return;
    }
    if (n > 0) {
        // The leaving rows must be pushed before the move, top row first, because their slots
        // become the uncovered rows and are cleared below.
        if (top == 0 && history)
            for (int r = 0; r < n; ++r)
                history->push(row(r));
        if (top == 0 && bottom == rows_) {
            // With 24 rows, top_ = 23 and n = 2 give 25 % 24 = 1.
            top_ = (top_ + n) % rows_;
        } else {
            rotate(top, bottom, n);
        }
        for (int r = bottom - n; r < bottom; ++r)
            row(r).clear(bg);
    } else {
        const int m = -n;
        if (top == 0 && bottom == rows_) {
            // Adding rows_ first keeps the value from going negative: top_ = 0, m = 1 and 24 rows
            // give 23.
            top_ = (top_ + rows_ - m) % rows_;
        } else {
            // Down by m is the same rotation as up by count - m: four rows down by 1 equal up by
            // 3.
            rotate(top, bottom, count - m);
        }
        for (int r = top; r < top + m; ++r)
            row(r).clear(bg);
    }
}

// Positive values take the content up and left: with down = 1, row r receives row r + 1. No line
// scrolled here reaches the history.
void Grid::scroll_rect(const Rect& rect, int down, int right, uint32_t bg) {
    if (rect.left <= 0 && rect.right >= cols_ && right == 0) {
        scroll_rows(rect.top, rect.bottom, down, bg, nullptr);
        return;
    }
    const int top = std::max(0, rect.top), bottom = std::min(rows_, rect.bottom);
    const int left = std::max(0, rect.left), right_edge = std::min(cols_, rect.right);
    const int height = bottom - top, width = right_edge - left;
    if (height <= 0 || width <= 0) return;
    if (std::abs(down) >= height || std::abs(right) >= width) {
        erase(rect, bg);
        return;
    }
    // Copy cell by cell in the order that never overwrites a source before it is read.
    auto copy_row = [&](Row& dst, const Row& src) {
        // Horizontal move inside one row (or a vertical one between rows).
        const int w = width - std::abs(right);
        if (right >= 0) {
            for (int i = 0; i < w; ++i)
                dst.touch(left + i) = src.at(left + right + i);
        } else {
            // With right = -2 and width 5, w is 3: cells 2, 1, 0 go to 4, 3, 2, so cell 2 is read
            // before it is overwritten.
            for (int i = w - 1; i >= 0; --i)
                dst.touch(left - right + i) = src.at(left + i);
        }
    };
    if (down >= 0) {
        for (int r = top; r < bottom - down; ++r)
            copy_row(row(r), row(r + down));
    } else {
        // Bottom up for the same reason: with down = -1 the last row takes the one above it before
        // that one changes.
        for (int r = bottom - 1; r >= top - down; --r)
            copy_row(row(r), row(r + down));
    }
    // Blank what was uncovered.
    if (down > 0) erase(Rect{bottom - down, bottom, left, right_edge}, bg);
    if (down < 0) erase(Rect{top, top - down, left, right_edge}, bg);
    // A diagonal move uncovers two strips; they share a corner, which is blanked twice with the
    // same bg.
    if (right > 0) erase(Rect{top, bottom, right_edge - right, right_edge}, bg);
    if (right < 0) erase(Rect{top, bottom, left, left - right}, bg);
    // A wide character cut in two by the edges of the move is blanked whole: the pairs of cells
    // that straddle the left and the right edge.
    for (int r = top; r < bottom; ++r) {
        Row& rw = row(r);
        for (int c : {left, right_edge}) {
            // c == used is let through because the last used cell may be a head; the cell at c
            // itself is read only when c < used.
            if (c <= 0 || c > rw.used) continue;
            Cell& head = rw.cells[std::size_t(c - 1)];
            const bool tail_there = c < rw.used && (rw.cells[std::size_t(c)].flags & WIDE_TAIL);
            if ((head.flags & WIDE) && !tail_there) head = Cell::blank(head.bg);
            if (c < rw.used) {
                Cell& tail = rw.cells[std::size_t(c)];
                if ((tail.flags & WIDE_TAIL) && !(rw.cells[std::size_t(c - 1)].flags & WIDE))
                    tail = Cell::blank(tail.bg);
            }
        }
        // Column 0 has no cell to its left, so the loop above skips it; a tail whose head was
        // moved out is caught here.
        if (left == 0 && rw.used > 0 && (rw.cells[0].flags & WIDE_TAIL))
            rw.cells[0] = Cell::blank(rw.cells[0].bg);
    }
}

void Grid::erase(const Rect& rect, uint32_t bg) {
    const int top = std::max(0, rect.top), bottom = std::min(rows_, rect.bottom);
    const int left = std::max(0, rect.left), right = std::min(cols_, rect.right);
    if (left >= right) return;
    for (int r = top; r < bottom; ++r) {
        Row& rw = row(r);
        if (left == 0 && right == cols_) {
            rw.clear(bg);
            continue;
        }
        // Erasing half of a wide character erases all of it.
        if (left > 0 && left < rw.used && (rw.cells[left].flags & WIDE_TAIL))
            rw.cells[left - 1] = Cell::blank(bg);
        // A tail just past the rectangle has its head at right - 1, which is about to be erased.
        if (right < rw.used && (rw.cells[right].flags & WIDE_TAIL))
            rw.cells[right] = Cell::blank(rw.cells[right].bg);
        rw.erase(left, right, bg);
    }
}

// cursor_row must be a row of the old screen; a larger one could make drop_top exceed the rows
// there are.
int Grid::resize(int rows, int cols, int cursor_row, History* history) {
    rows = std::max(1, rows);
    cols = std::max(1, cols);
    // Bring the ring into screen order first.
    if (top_ != 0) {
        // The code below takes index 0 as the top row, and the wrap in row() depends on rows_,
        // which is about to change.
        std::rotate(ring_.begin(), ring_.begin() + top_, ring_.end());
        top_ = 0;
    }
    int moved = 0;
    if (rows < rows_) {
        // Keep the cursor's row on screen: rows above it go into the history.
        int drop_top = std::max(0, cursor_row - rows + 1);
        for (int r = 0; r < drop_top; ++r)
            if (history) history->push(ring_[r]);
        ring_.erase(ring_.begin(), ring_.begin() + drop_top);
        ring_.resize(rows);
        moved = -drop_top;
    } else if (rows > rows_) {
        const int extra = rows - rows_;
        int pulled = 0;
        std::vector<Row> back;
        while (history && pulled < extra) {
            Row r;
            // pop_newest() expands the line to the row's width, so the old width is set first; the
            // width change below then treats all rows alike.
            r.cells.resize(cols_);
            if (!history->pop_newest(r)) break;
            back.push_back(std::move(r));
            ++pulled;
        }
        // The lines came newest first, but the oldest belongs on top.
        std::reverse(back.begin(), back.end());
        ring_.insert(ring_.begin(), std::make_move_iterator(back.begin()),
                     std::make_move_iterator(back.end()));
        ring_.resize(rows);
        // From 24 rows to 30 with 2 lines in the history, rows 26 to 29 are new and blank, and
        // moved is 2.
        for (int r = rows_ + pulled; r < rows; ++r) {
            ring_[r].cells.resize(cols_);
            ring_[r].clear(color::DEFAULT);
        }
        moved = pulled;
    }
    rows_ = rows;
    if (cols != cols_) {
        for (Row& r : ring_)
            r.set_width(cols);
        cols_ = cols;
    } else {
        for (Row& r : ring_)
            if (r.width() != cols) r.set_width(cols);
    }
    return moved;
}

} // namespace hd::term
