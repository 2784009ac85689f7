/*
 * Packs screen rows into a ring of lines and unpacks them into cells again. push() appends a line,
 * or overwrites the oldest when the ring is full; line() decodes one, and pop_newest() uses it to
 * hand the newest back. start_ and count_ mark the kept lines, and dropped_ keeps their numbering
 * steady as old ones leave.
 */
#include "terminal/screen_model_history.h"

namespace hd::term {

namespace {

// Seven bits per byte, lowest first, the high bit meaning that more follow: 0xe9 is stored as 0xe9
// 0x01 and read back as 0x69 | 1 << 7.
uint32_t get_number(const std::string& in, std::size_t& pos) {
    uint32_t v = 0;
    int shift = 0;
    while (pos < in.size()) {
        const auto b = uint8_t(in[pos++]);
        v |= uint32_t(b & 0x7f) << shift;
        if (!(b & 0x80)) break;
        shift += 7;
    }
    return v;
}

} // namespace

History::History(int capacity) : capacity_(std::max(1, capacity)) {}

void History::clear() {
    // Let go of the memory too: a cleared terminal should not keep a full history's worth.
    std::vector<Line>().swap(ring_);
    dropped_ += count_;
    // push() grows the ring from empty again, which relies on the oldest line being at index 0.
    start_ = 0;
    count_ = 0;
}

void History::push(const Row& row) {
    // Trailing blanks that show nothing are not kept.
    int len = row.used;
    // Under a coloured fill the trailing blanks stay, since line() would otherwise paint the fill
    // over them.
    if (row.fill_bg == color::DEFAULT)
        while (len > 0 && row.cells[len - 1].is_plain_blank())
            --len;

    Line* line;
    if (int(ring_.size()) < capacity_ && count_ == int(ring_.size())) {
        ring_.emplace_back();
        line = &ring_.back();
        ++count_;
    } else if (count_ < capacity_) {
        // A slot freed by pop_newest() is used again. While the ring is below capacity start_ is
        // 0, so this index exists.
        line = &ring_[(start_ + count_) % capacity_];
        ++count_;
    } else {
        line = &ring_[start_];
        start_ = (start_ + 1) % capacity_;
        ++dropped_;
    }
    line->text.clear();
    line->runs.clear();
    line->fill_bg = len < row.width() ? row.fill_bg : color::DEFAULT;
    // A 32-bit number takes at most five bytes of seven bits, so the loop can write without
    // checking for room.
    if (scratch_.size() < std::size_t(len) * 5) scratch_.resize(std::size_t(len) * 5);
    char* out = scratch_.data();
    const Cell* prev = nullptr;
    for (int c = 0; c < len; ++c) {
        const Cell& cell = row.cells[c];
        uint32_t v = cell.ch;
        while (v >= 0x80) {
            *out++ = char(0x80 | (v & 0x7f));
            v >>= 7;
        }
        *out++ = char(v);
        if (!prev || !prev->same_style(cell)) {
            line->runs.push_back(Run{uint16_t(c), uint16_t(cell.flags & STYLE_FLAGS), cell.fg, cell.bg});
        }
        prev = &cell;
    }
    line->text.assign(scratch_.data(), std::size_t(out - scratch_.data()));
}

void History::line(int index, int width, std::vector<Cell>& out, int& used) const {
    out.resize(width);
    used = 0;
    // Cells from `used` on are not written by this call, so a caller must not read them as
    // content.
    if (index < 0 || index >= count_) return;
    const Line& line = at(index);
    std::size_t pos = 0;
    std::size_t run = 0;
    Cell style;
    int col = 0;
    while (pos < line.text.size() && col < width) {
        const uint32_t ch = get_number(line.text, pos);
        while (run < line.runs.size() && line.runs[run].col <= col) {
            const Run& r = line.runs[run++];
            style.fg = r.fg;
            style.bg = r.bg;
            style.flags = r.flags;
        }
        Cell cell = style;
        cell.ch = ch;
        // The number 0 stands for the second half of a wide character; both wide flags are rebuilt
        // from it.
        if (ch == 0) {
            cell.flags |= WIDE_TAIL;
            if (col > 0) out[col - 1].flags |= WIDE;
        }
        out[col++] = cell;
    }
    if (col > 0 && (out[col - 1].flags & WIDE) && col == width) out[col - 1] = Cell::blank(out[col - 1].bg);
    used = col;
    // The coloured fill to the end of the line.
    if (line.fill_bg != color::DEFAULT) {
        for (; col < width; ++col)
            out[col] = Cell::blank(line.fill_bg);
        used = width;
    }
}

bool History::pop_newest(Row& row) {
    if (count_ == 0) return false;
    int used = 0;
    std::vector<Cell> cells;
    line(count_ - 1, row.width(), cells, used);
    row.cells = std::move(cells);
    row.used = used;
    // line() has already turned the fill into real cells.
    row.fill_bg = color::DEFAULT;
    // dropped_ stays: the line returns to the screen, and its number with it.
    --count_;
    return true;
}

std::size_t History::memory_bytes() const {
    std::size_t total = ring_.capacity() * sizeof(Line);
    for (const Line& l : ring_) {
        // Texts of up to 15 characters are taken to sit inside the string object, which
        // sizeof(Line) already counts.
        if (l.text.capacity() > 15) total += l.text.capacity() + 1;
        total += l.runs.capacity() * sizeof(Run);
    }
    return total;
}

} // namespace hd::term
