// Text onto the screen: runs of ASCII straight into the row's cells, other characters one at a
// time with their width, marks joined to the character before, the line wrap, the repeat of the
// last character and the DEC character sets.
#include "terminal/char_width.h"
#include "terminal/screen_model.h"

#include <algorithm>

namespace hd {

using namespace term;

namespace {

constexpr std::size_t MAX_CLUSTERS = 65536;
constexpr std::size_t MAX_CLUSTER_CHARS = 8; // a character and the marks joined to it

// The DEC special graphics set in place of 0x5f to 0x7e: line drawing and a few symbols.
constexpr char16_t DEC_GRAPHICS[32] = {
    u' ',      u'\u25c6', u'\u2592', u'\u2409', u'\u240c', u'\u240d', u'\u240a', u'\u00b0',
    u'\u00b1', u'\u2424', u'\u240b', u'\u2518', u'\u2510', u'\u250c', u'\u2514', u'\u253c',
    u'\u23ba', u'\u23bb', u'\u2500', u'\u23bc', u'\u23bd', u'\u251c', u'\u2524', u'\u2534',
    u'\u252c', u'\u2502', u'\u2264', u'\u2265', u'\u03c0', u'\u2260', u'\u00a3', u'\u00b7',
};

// The halves of wide characters that a write over cells [col, end) of `row` cuts in two lose
// their other half.
inline void blank_cut_halves(Row& row, int col, int end) {
    if (col < row.used && (row.cells[col].flags & WIDE_TAIL) && col > 0)
        row.cells[col - 1] = Cell::blank(row.cells[col - 1].bg);
    if (end - 1 < row.used && (row.cells[end - 1].flags & WIDE) && end < row.used)
        row.cells[end] = Cell::blank(row.cells[end].bg);
}

} // namespace

void ScreenModel::update_translate() {
    translate_ = charsets_[std::size_t(shift_)] != CHARSET_ASCII || single_shift_ >= 0;
}

char32_t ScreenModel::translate(unsigned char c) const {
    const int set = single_shift_ >= 0 ? single_shift_ : shift_;
    switch (charsets_[std::size_t(set)]) {
    case CHARSET_DEC_GRAPHICS:
        if (c >= 0x5f && c <= 0x7e) return DEC_GRAPHICS[c - 0x5f];
        break;
    case CHARSET_UK:
        if (c == '#') return U'\u00a3';
        break;
    case CHARSET_ASCII:
        break;
    }
    return c;
}

void ScreenModel::wrap_if_pending() {
    if (!cursor_.wrap_pending) return;
    cursor_.wrap_pending = false;
    if (!modes_.autowrap) return;
    cursor_.col = left_edge();
    line_feed();
}

void ScreenModel::print_ascii(const char* text, std::size_t size) {
    // Character sets and insert mode (where each character moves the rest of the line, as far as
    // the margin the cursor is in) go a character at a time.
    if (translate_ || modes_.insert) {
        for (std::size_t i = 0; i < size; ++i) {
            const char32_t ch = translate((unsigned char)text[i]);
            if (single_shift_ >= 0) {
                single_shift_ = -1;
                update_translate();
            }
            put_char(ch, 1);
        }
        last_width_ = 1;
        return;
    }
    while (size > 0) {
        const int n = int(std::min<std::size_t>(size, 1 << 20));
        put_run(text, n);
        text += n;
        size -= std::size_t(n);
    }
    last_width_ = 1;
}

void ScreenModel::put_run(const char* text, int size) {
    // The hot path of all output: as many cells at once as the line has room for.
    while (size > 0) {
        wrap_if_pending();
        const int right = right_edge();
        int col = cursor_.col;
        const int k = std::min(size, right - col);
        Row& row = grid().row(cursor_.row);
        if (col > row.used) row.touch(col - 1);
        const int end = col + k;
        blank_cut_halves(row, col, end);
        Cell* cells = row.cells.data() + col;
        const Pen pen = pen_;
        for (int i = 0; i < k; ++i)
            cells[i] = Cell{char32_t((unsigned char)text[i]), pen.fg, pen.bg, pen.flags};
        if (end > row.used) row.used = end;
        last_char_ = char32_t((unsigned char)text[k - 1]);
        can_combine_ = true;
        last_row_ = cursor_.row;
        last_col_ = end - 1;
        mark(cursor_.row);
        text += k;
        size -= k;
        col = end;
        if (col < right) {
            cursor_.col = col;
            continue;
        }
        cursor_.col = right - 1;
        if (modes_.autowrap) {
            cursor_.wrap_pending = true;
        } else if (size > 0) {
            // Without wrapping the rest of the run lands on the last column, the last one staying.
            row.cells[std::size_t(right - 1)].ch = char32_t((unsigned char)text[size - 1]);
            last_char_ = row.cells[std::size_t(right - 1)].ch;
            size = 0;
        }
    }
}

void ScreenModel::print(char32_t ch) {
    const int width = char_width(ch);
    if (single_shift_ >= 0) {
        single_shift_ = -1;
        update_translate();
    }
    if (width < 0) return; // a control that came as UTF-8 (C1): shows nothing
    if (width == 0) {
        combine(ch);
        return;
    }
    put_char(ch, width);
    last_width_ = width;
}

void ScreenModel::put_char(char32_t ch, int width) {
    wrap_if_pending();
    const int left = left_edge();
    const int right = right_edge();
    if (width == 2 && right - left < 2) width = 1; // no line is wide enough for it
    if (width == 2 && cursor_.col + 1 >= right) {
        // It does not fit on this line: it goes whole to the next, or onto the last two cells.
        if (modes_.autowrap) {
            cursor_.col = left;
            line_feed();
        } else {
            cursor_.col = right - 2;
        }
    }
    const int col = cursor_.col;
    Row& row = grid().row(cursor_.row);
    if (modes_.insert) insert_chars(width);
    row.touch(col + width - 1);
    blank_cut_halves(row, col, col + width);
    Cell& c = row.cells[std::size_t(col)];
    c = Cell{ch, pen_.fg, pen_.bg, pen_.flags};
    if (width == 2) {
        c.flags |= WIDE;
        row.cells[std::size_t(col + 1)] = Cell{0, pen_.fg, pen_.bg, uint16_t(pen_.flags | WIDE_TAIL)};
    }
    last_char_ = ch;
    can_combine_ = true;
    last_row_ = cursor_.row;
    last_col_ = col;
    mark(cursor_.row);
    if (col + width < right) {
        cursor_.col = col + width;
    } else {
        cursor_.col = right - 1;
        cursor_.wrap_pending = modes_.autowrap;
    }
}

void ScreenModel::combine(char32_t mark_ch) {
    if (can_combine_ && last_row_ < rows_ && last_col_ < cols_) {
        Row& row = grid().row(last_row_);
        if (last_col_ < row.used) {
            Cell& c = row.cells[std::size_t(last_col_)];
            std::u32string chars;
            if ((c.ch & CLUSTER_BIT) && (c.ch & ~CLUSTER_BIT) < clusters_.size())
                chars = clusters_[c.ch & ~CLUSTER_BIT];
            else if (c.ch != 0)
                chars.push_back(c.ch);
            if (!chars.empty()) {
                if (chars.size() < MAX_CLUSTER_CHARS) chars.push_back(mark_ch);
                c.ch = intern_cluster(chars);
                mark(last_row_);
                return;
            }
        }
    }
    // Nothing to join: the mark takes the cursor's cell, and the cursor stays.
    wrap_if_pending();
    Row& row = grid().row(cursor_.row);
    row.touch(cursor_.col);
    blank_cut_halves(row, cursor_.col, cursor_.col + 1);
    row.cells[std::size_t(cursor_.col)] = Cell{mark_ch, pen_.fg, pen_.bg, pen_.flags};
    can_combine_ = false;
    last_width_ = 0; // nothing a repeat could repeat
    mark(cursor_.row);
}

char32_t ScreenModel::intern_cluster(const std::u32string& chars) {
    auto it = cluster_ids_.find(chars);
    if (it != cluster_ids_.end()) return CLUSTER_BIT | it->second;
    if (clusters_.size() >= MAX_CLUSTERS) return chars[0]; // keep the base character
    const auto id = uint32_t(clusters_.size());
    clusters_.push_back(chars);
    cluster_ids_.emplace(chars, id);
    return CLUSTER_BIT | id;
}

void ScreenModel::repeat_last(int count, int width) {
    if (width <= 0 || last_char_ == 0) return;
    // However large the count, no more than a screenful can show.
    count = std::min(count, rows_ * cols_);
    if (last_char_ < 0x80 && width == 1 && !modes_.insert) {
        const std::string run = std::string(std::size_t(count), char(last_char_));
        put_run(run.data(), count);
        return;
    }
    const char32_t ch = (last_char_ & CLUSTER_BIT) ? U' ' : last_char_;
    for (int i = 0; i < count; ++i)
        put_char(ch, width);
}

} // namespace hd
