#pragma once
// The text the user marked with the mouse in the painted terminal. Positions are numbered lines
// (ScreenModel::first_line() …) and cell edges, so a selection stays on its text while that text
// scrolls up into the history, and may reach from the history down into the screen.
#include <QString>
#include <compare>

namespace hd {

class ScreenModel;

struct TextPoint {
    long long line = 0;
    int col = 0; // a cell edge: 0 is the left edge of the first cell, cols the right edge of the last
    auto operator<=>(const TextPoint&) const = default;
};

class TerminalSelection {
  public:
    enum class Unit { Char, Word, Line };

    // Begins a selection. For Char, `at` is the cell edge nearest the pointer and nothing is
    // selected until the pointer moves to another edge; for Word and Line, `at` is the cell under
    // the pointer and its word (or line) is selected at once.
    void start(const ScreenModel& model, TextPoint at, Unit unit);
    // Moves the free end, keeping the start: the drag, or a Shift+click.
    void extend(const ScreenModel& model, TextPoint to);
    void clear();

    bool empty() const { return !(begin_ < end_); }
    Unit unit() const { return unit_; }
    TextPoint begin() const { return begin_; }
    TextPoint end() const { return end_; }
    // The cells [c0, c1) of `line` that are selected; false when none.
    bool columns(long long line, int cols, int& c0, int& c1) const;
    // The selected text: each line's part without its trailing blanks, lines joined by "\n".
    QString text(const ScreenModel& model) const;
    // Lines before `first` are gone from the history: the selection loses them.
    void forget_before(long long first);

    // The cells of the word at `at` ([c0, c1)): a run of word characters, or of blanks, or a
    // single other character.
    static void word_at(const ScreenModel& model, TextPoint at, int& c0, int& c1);

  private:
    void update(const ScreenModel& model);

    Unit unit_ = Unit::Char;
    TextPoint anchor_; // where the selection began
    TextPoint head_;   // where it ends now
    TextPoint begin_;
    TextPoint end_;
};

} // namespace hd
