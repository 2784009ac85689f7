#pragma once
// A copy of what the terminal shows, taken from the screen model under its lock: the view's rows,
// the cursor and where the view stands in the history. The painter draws from it while the
// model goes on taking output on another thread.
#include "terminal/screen_model_cell.h"

#include <QString>
#include <string>
#include <vector>

namespace hd::term {

// Appends the text of a cell's character to `out`: a code point, or a character with combining
// marks from `clusters` (nothing for the second half of a wide character).
void append_char_text(QString& out, char32_t ch, const std::vector<std::u32string>& clusters);

struct ScreenFrame {
    int rows = 0;
    int cols = 0;
    long long view_top_line = 0; // the numbered line of the top row
    int view_offset = 0;         // lines above the live screen; 0 on the live screen
    int cursor_row = 0;
    int cursor_col = 0;
    bool cursor_visible = false;

    std::vector<Cell> cells; // row r's real cells start at r * cols
    std::vector<int> used;
    std::vector<uint32_t> fill_bg;
    std::vector<std::u32string> clusters; // the model's table, copied as it grows

    RowView row(int r) const {
        return RowView{cells.data() + std::size_t(r) * std::size_t(cols), used[std::size_t(r)],
                       fill_bg[std::size_t(r)], cols};
    }
    void append_cell_text(QString& out, char32_t ch) const { append_char_text(out, ch, clusters); }
};

} // namespace hd::term
