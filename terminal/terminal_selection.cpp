/*
 * Keeps a text selection as two pairs of points: anchor and head are where the pointer was, begin
 * and end are the range worked out from them for the current unit. Starting or extending changes
 * the raw pair and recomputes the range, which drawing columns and copying text then read. Lines
 * are numbered through the history, so when old lines are dropped the points have to be clipped
 * with forget_before. The screen model is passed to each call that needs it and never kept.
 */
#include "terminal/terminal_selection.h"

#include "terminal/screen_model.h"

#include <QChar>
#include <algorithm>
#include <vector>

namespace hd {

using namespace term;

namespace {

enum class CharClass { Blank, Word, Other };

// Letters, digits and the characters of paths, addresses and options, so that a double-click
// takes "/usr/lib/x86_64-linux-gnu", "user@host:~/src" or "--max-count=3" whole.
bool is_word_char(char32_t ch) {
    if (ch & CLUSTER_BIT) return true; // a letter with combining marks
    if (ch < 0x80) {
        const char c = char(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
        // Brackets and quotes are left out, so a double-click on the name in "(main.cpp)" takes
        // main.cpp alone.
        return std::string_view("@-./_~?&=%+#:").find(c) != std::string_view::npos;
    }
    const uint ucs = uint(ch);
    if (ucs >= 0x2500 && ucs <= 0x259f) return false; // box drawing and blocks
    return QChar::isLetterOrNumber(ucs) || QChar::category(ucs) == QChar::Mark_NonSpacing;
}

// The right half of a double-width character takes the class of the cell to its left, so both
// halves fall into the same run. A cell holding 0 counts as blank, like a space.
CharClass class_of(const RowView& row, int col) {
    Cell cell = row.at(col);
    if ((cell.flags & WIDE_TAIL) && col > 0) cell = row.at(col - 1);
    if (cell.ch == U' ' || cell.ch == 0) return CharClass::Blank;
    return is_word_char(cell.ch) ? CharClass::Word : CharClass::Other;
}

} // namespace

// Grows the run both ways from the clicked cell, within this one row. In "ls -la /tmp" a click on
// column 4 gives c0 = 3 and c1 = 6, which is "-la". The model needs at least one column, or the
// clamp has no valid range.
void TerminalSelection::word_at(const ScreenModel& model, TextPoint at, int& c0, int& c1) {
    std::vector<Cell> scratch;
    const RowView row = model.line_row(at.line, scratch);
    const int cols = model.cols();
    const int col = std::clamp(at.col, 0, cols - 1);
    const CharClass cls = class_of(row, col);
    c0 = col;
    c1 = col + 1;
    // A double-width symbol covers two cells: with one at columns 4 and 5, a click on either gives
    // [4, 6).
    if (cls == CharClass::Other) {
        if (row.at(col).flags & WIDE_TAIL) c0 = std::max(0, col - 1);
        if (row.at(col).flags & WIDE) c1 = std::min(cols, col + 2);
        return;
    }
    while (c0 > 0 && class_of(row, c0 - 1) == cls)
        --c0;
    while (c1 < cols && class_of(row, c1) == cls)
        ++c1;
}

void TerminalSelection::start(const ScreenModel& model, TextPoint at, Unit unit) {
    unit_ = unit;
    anchor_ = at;
    head_ = at;
    update(model);
}

void TerminalSelection::extend(const ScreenModel& model, TextPoint to) {
    head_ = to;
    update(model);
}

void TerminalSelection::clear() {
    unit_ = Unit::Char;
    anchor_ = head_ = begin_ = end_ = TextPoint{};
}

// Works from the raw points each time, so widening to whole words or characters never builds up
// during a drag, and shrinks again when the pointer comes back.
void TerminalSelection::update(const ScreenModel& model) {
    const int cols = model.cols();
    switch (unit_) {
    case Unit::Char: {
        begin_ = std::min(anchor_, head_);
        end_ = std::max(anchor_, head_);
        begin_.col = std::clamp(begin_.col, 0, cols);
        end_.col = std::clamp(end_.col, 0, cols);
        // An edge inside a double-width character takes the whole character.
        std::vector<Cell> scratch;
        // With a double-width character in cells 4 and 5, a begin at 5 moves back to 4, and an end
        // at 5 moves on to 6.
        if (begin_.col < cols && (model.line_row(begin_.line, scratch).at(begin_.col).flags & WIDE_TAIL))
            --begin_.col;
        if (end_.col > 0 && end_.col < cols &&
            (model.line_row(end_.line, scratch).at(end_.col - 1).flags & WIDE))
            ++end_.col;
        break;
    }
    case Unit::Word: {
        int a0 = 0, a1 = 0, h0 = 0, h1 = 0;
        word_at(model, anchor_, a0, a1);
        word_at(model, head_, h0, h1);
        // The anchor's word stays whole when the drag goes left: anchor word [10, 14) and head
        // word [2, 5) on one line give [2, 14).
        begin_ = std::min(TextPoint{anchor_.line, a0}, TextPoint{head_.line, h0});
        end_ = std::max(TextPoint{anchor_.line, a1}, TextPoint{head_.line, h1});
        break;
    }
    case Unit::Line:
        begin_ = TextPoint{std::min(anchor_.line, head_.line), 0};
        end_ = TextPoint{std::max(anchor_.line, head_.line), cols};
        break;
    }
}

bool TerminalSelection::columns(long long line, int cols, int& c0, int& c1) const {
    if (empty() || line < begin_.line || line > end_.line) return false;
    c0 = line == begin_.line ? begin_.col : 0;
    c1 = line == end_.line ? end_.col : cols;
    c0 = std::clamp(c0, 0, cols);
    c1 = std::clamp(c1, 0, cols);
    return c0 < c1;
}

QString TerminalSelection::text(const ScreenModel& model) const {
    if (empty()) return {};
    const int cols = model.cols();
    QStringList lines;
    std::vector<Cell> scratch;
    for (long long line = begin_.line; line <= end_.line; ++line) {
        QString part;
        int c0 = 0, c1 = 0;
        if (columns(line, cols, c0, c1)) {
            const RowView row = model.line_row(line, scratch);
            for (int c = c0; c < c1; ++c) {
                if (c >= row.used) break; // blanks to the end of the line
                model.append_cell_text(part, row.cells[c].ch);
            }
            while (part.endsWith(QLatin1Char(' ')))
                part.chop(1);
        }
        // A line with nothing to copy still adds an empty entry, which keeps blank lines in the
        // copied text.
        lines << part;
    }
    return lines.join(QLatin1Char('\n'));
}

void TerminalSelection::forget_before(long long first) {
    if (empty()) return;
    if (end_.line < first) {
        clear();
        return;
    }
    auto clip = [first](TextPoint& p) {
        if (p.line < first) p = TextPoint{first, 0};
    };
    clip(begin_);
    clip(anchor_);
    clip(head_);
}

} // namespace hd
