#pragma once
// The cells of the terminal screen: what the screen model stores and the painter reads.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace hd::term {

// A colour as the program set it: the default, one of the 256 palette entries, or RGB.
namespace color {
inline constexpr uint32_t DEFAULT = 0;
inline constexpr uint32_t INDEXED = 1u << 24;
inline constexpr uint32_t RGB = 2u << 24;
inline constexpr uint32_t KIND_MASK = 0xff000000u;
inline constexpr uint32_t indexed(uint8_t index) {
    return INDEXED | index;
}
inline constexpr uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) {
    return RGB | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}
inline constexpr uint32_t kind(uint32_t c) {
    return c & KIND_MASK;
}
} // namespace color

enum CellFlag : uint16_t {
    BOLD = 1,
    ITALIC = 2,
    UNDERLINE = 4,
    REVERSE = 8,
    STRIKE = 16,
    BLINK = 32,
    WIDE = 64,       // first half of a double-width character
    WIDE_TAIL = 128, // second half: holds no character of its own
};
inline constexpr uint16_t STYLE_FLAGS = BOLD | ITALIC | UNDERLINE | REVERSE | STRIKE | BLINK;
inline constexpr uint16_t WIDTH_FLAGS = WIDE | WIDE_TAIL;

// A character with combining marks is stored as an id into the model's cluster table.
inline constexpr char32_t CLUSTER_BIT = 0x80000000u;

struct Pen {
    uint32_t fg = color::DEFAULT;
    uint32_t bg = color::DEFAULT;
    uint16_t flags = 0;
    bool operator==(const Pen&) const = default;
};

struct Cell {
    char32_t ch = U' '; // 0 in a WIDE_TAIL cell
    uint32_t fg = color::DEFAULT;
    uint32_t bg = color::DEFAULT;
    uint16_t flags = 0;

    static Cell blank(uint32_t bg) { return Cell{U' ', color::DEFAULT, bg, 0}; }
    bool same_style(const Cell& o) const {
        return fg == o.fg && bg == o.bg && (flags & STYLE_FLAGS) == (o.flags & STYLE_FLAGS);
    }
    // Shows nothing beyond the default background.
    bool is_plain_blank() const {
        return (ch == U' ' || ch == 0) && bg == color::DEFAULT && !(flags & (UNDERLINE | REVERSE | STRIKE));
    }
};

// One screen row. Cells from `used` on are blanks on `fill_bg` and are not stored, so clearing
// a row (each line feed at the bottom) costs nothing whatever the width.
struct Row {
    std::vector<Cell> cells; // always sized to the screen width
    int used = 0;
    uint32_t fill_bg = color::DEFAULT;

    int width() const { return int(cells.size()); }
    Cell at(int col) const { return col < used ? cells[col] : Cell::blank(fill_bg); }
    // Makes cells up to `col` real and returns the one at `col`.
    Cell& touch(int col) {
        if (col >= used) {
            std::fill(cells.begin() + used, cells.begin() + col + 1, Cell::blank(fill_bg));
            used = col + 1;
        }
        return cells[col];
    }
    void clear(uint32_t bg) {
        used = 0;
        fill_bg = bg;
    }
    void set_width(int cols) {
        cells.resize(cols);
        if (used > cols) used = cols;
        if (used > 0 && (cells[used - 1].flags & WIDE)) cells[used - 1] = Cell::blank(cells[used - 1].bg);
    }
    // Blanks [c0, c1) on `bg`.
    void erase(int c0, int c1, uint32_t bg) {
        const int w = width();
        c1 = std::min(c1, w);
        if (c0 >= c1) return;
        if (c1 == w) {
            if (c0 >= used && bg == fill_bg) return;
            if (c0 > used) touch(c0 - 1);
            used = std::min(used, c0);
            fill_bg = bg;
            return;
        }
        touch(c1 - 1);
        std::fill(cells.begin() + c0, cells.begin() + c1, Cell::blank(bg));
    }
};

// A row as the painter and readers see it, live or taken from the history.
struct RowView {
    const Cell* cells = nullptr;
    int used = 0;
    uint32_t fill_bg = color::DEFAULT;
    int width = 0;
    Cell at(int col) const { return col < used ? cells[col] : Cell::blank(fill_bg); }
};

} // namespace hd::term
