#pragma once
// Lines scrolled off the top of the screen, kept compact: each line trimmed of its trailing
// blanks, its characters packed as variable-length numbers and its colours as runs.
#include "terminal/screen_model_cell.h"

#include <cstddef>
#include <string>
#include <vector>

namespace hd::term {

class History {
  public:
    explicit History(int capacity);

    int capacity() const { return capacity_; }
    int size() const { return count_; }
    // Lines that have left the history (pushed out by newer ones, or cleared) since it was made.
    // With it a line keeps one number for as long as it is kept: the oldest kept line is number
    // dropped(), the screen's top row dropped() + size().
    long long dropped() const { return dropped_; }
    void clear();

    // Keeps the row's first `width` cells; the oldest line goes when the history is full.
    void push(const Row& row);
    // Line `index` (0 = oldest) as cells, at most `width` of them; `used` counts the real ones.
    void line(int index, int width, std::vector<Cell>& out, int& used) const;
    // Takes the newest line back into `row` (sized already); false when empty.
    bool pop_newest(Row& row);

    // Heap bytes held by the kept lines, for the memory figures.
    std::size_t memory_bytes() const;

  private:
    struct Run {
        uint16_t col;
        uint16_t flags;
        uint32_t fg;
        uint32_t bg;
    };
    struct Line {
        std::string text; // one number per cell
        std::vector<Run> runs;
        uint32_t fill_bg = color::DEFAULT; // a coloured fill from the text's end to the line's end
    };
    const Line& at(int index) const { return ring_[(start_ + index) % capacity_]; }

    int capacity_;
    int start_ = 0;
    int count_ = 0;
    long long dropped_ = 0;
    std::vector<Line> ring_;
    std::string scratch_;
};

} // namespace hd::term
