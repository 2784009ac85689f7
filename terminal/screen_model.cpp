/*
 * Serves rows, snapshots and damage from the screen, moves the view, and turns keys and mouse
 * events into bytes. Rows form one sequence, history first and then the active grid, and
 * view_offset_ says how far above the grid the view begins. Moving the view damages every row,
 * since each may now show another line. Input goes through libvterm, whose output callback fills
 * the string that capture has installed for that call.
 */
#include "terminal/screen_model.h"

#include <algorithm>
#include <cstdio>

namespace hd {

using namespace term;

// A cluster's code points pass through this same function, so they get the same surrogate
// handling. An id beyond the table adds nothing.
void term::append_char_text(QString& out, char32_t ch, const std::vector<std::u32string>& clusters) {
    if (ch == 0) return;
    if (ch & CLUSTER_BIT) {
        const std::size_t id = ch & ~CLUSTER_BIT;
        if (id < clusters.size())
            for (char32_t c : clusters[id])
                append_char_text(out, c, clusters);
        return;
    }
    if (ch < 0x10000) {
        out.append(QChar(char16_t(ch)));
    } else {
        // QString holds UTF-16, so U+1F600 goes in as the pair D83D DE00.
        out.append(QChar(QChar::highSurrogate(ch)));
        out.append(QChar(QChar::lowSurrogate(ch)));
    }
}

// rows_ and cols_ are declared before the grids, so the clamped sizes, at least 1 each, are ready
// when the grids are built from them.
ScreenModel::ScreenModel(int rows, int cols, int history_lines)
    : rows_(std::max(1, rows)), cols_(std::max(1, cols)), primary_(rows_, cols_), alt_(rows_, cols_),
      history_(history_lines) {
    bottom_ = rows_;
    right_ = cols_;
    reset_tabs(0);
    encoder_ = vterm_new(rows_, cols_);
    vterm_set_utf8(encoder_, 1);
    // The encoder keeps this pointer, so the model must stay at one address for as long as the
    // encoder lives.
    vterm_output_set_callback(encoder_, &ScreenModel::output, this);
    vterm_state_reset(vterm_obtain_state(encoder_), 1);
}

ScreenModel::~ScreenModel() {
    vterm_free(encoder_);
}

void ScreenModel::feed(std::string_view bytes) {
    if (bytes.empty()) return;
    parser_.feed(bytes, *this);
}

void ScreenModel::output(const char* s, size_t len, void* user) {
    auto* self = static_cast<ScreenModel*>(user);
    // Outside capture there is no target, and whatever the encoder emits is dropped.
    if (self->capture_) self->capture_->append(s, len);
}

void ScreenModel::reply(std::string_view bytes) {
    if (on_reply && !bytes.empty()) on_reply(bytes);
}

void ScreenModel::tell_encoder(std::string_view sequence) {
    // Only sequences this class writes itself reach the encoder; it answers nothing to them.
    capture([&] { vterm_input_write(encoder_, sequence.data(), sequence.size()); });
}

// The earlier target is put back afterwards, so one capture can run inside another without mixing
// their bytes.
std::string ScreenModel::capture(const std::function<void()>& fn) {
    std::string out;
    std::string* saved = capture_;
    capture_ = &out;
    fn();
    capture_ = saved;
    return out;
}

void ScreenModel::resize(int rows, int cols) {
    rows = std::max(1, rows);
    cols = std::max(1, cols);
    // Compared after clamping, so asking a one-row screen for 0 rows counts as no change.
    if (rows == rows_ && cols == cols_) return;
    resized(rows, cols);
}

bool ScreenModel::page_up() {
    // The last step may be short: with 24 rows a step is 12, so offset 20 over 25 history lines
    // goes to 25, and the next call returns false.
    const int next = std::min(view_offset_ + page_step(), history_.size());
    if (next == view_offset_) return false;
    view_offset_ = next;
    damage_all();
    return true;
}

bool ScreenModel::page_down() {
    const int next = std::max(view_offset_ - page_step(), 0);
    if (next == view_offset_) return false;
    view_offset_ = next;
    damage_all();
    return true;
}

int ScreenModel::scroll_lines(int lines) {
    // With 100 history lines and offset 95, asking for 10 stops at 100 and returns 5.
    const int next = std::clamp(view_offset_ + lines, 0, history_.size());
    const int moved = next - view_offset_;
    if (moved != 0) {
        view_offset_ = next;
        damage_all();
    }
    return moved;
}

void ScreenModel::scroll_to_top() {
    scroll_lines(history_.size() - view_offset_);
}

void ScreenModel::scroll_to_bottom() {
    scroll_lines(-view_offset_);
}

void ScreenModel::clear_history() {
    history_.clear();
    // An offset kept from before would make view_row count back past the start of the emptied
    // history.
    view_offset_ = 0;
    ++layout_generation_;
    damage_all();
}

RowView ScreenModel::line_row(long long line, std::vector<Cell>& scratch) const {
    const long long index = line - history_.dropped();
    if (index >= 0 && index < history_.size()) {
        int used = 0;
        history_.line(int(index), cols_, scratch, used);
        return RowView{scratch.data(), used, color::DEFAULT, cols_};
    }
    const long long r = index - history_.size();
    if (r >= 0 && r < rows_) {
        const Row& row = grid().row(int(r));
        // Points straight into the grid without a copy, so the view must be used before that row
        // changes.
        return RowView{row.cells.data(), row.used, row.fill_bg, cols_};
    }
    return RowView{nullptr, 0, color::DEFAULT, cols_};
}

RowView ScreenModel::view_row(int i, std::vector<Cell>& scratch) const {
    // With 50 history lines and offset 10, view row 0 is history index 40 and view row 10 is the
    // grid's top row.
    const int index = history_.size() - view_offset_ + i; // into history followed by the screen
    if (index < history_.size()) {
        int used = 0;
        history_.line(index, cols_, scratch, used);
        return RowView{scratch.data(), used, color::DEFAULT, cols_};
    }
    // An i below the view's bottom gives the last grid row instead of reading outside the grid.
    const Row& row = grid().row(std::clamp(index - history_.size(), 0, rows_ - 1));
    return RowView{row.cells.data(), row.used, row.fill_bg, cols_};
}

void ScreenModel::append_cell_text(QString& out, char32_t ch) const {
    append_char_text(out, ch, clusters_);
}

void ScreenModel::snapshot(ScreenFrame& f) const {
    f.rows = rows_;
    f.cols = cols_;
    f.view_top_line = view_top_line();
    f.view_offset = view_offset_;
    f.cursor_row = cursor_.row;
    f.cursor_col = cursor_.col;
    f.cursor_visible = modes_.cursor_visible;
    const std::size_t rows = std::size_t(rows_), cols = std::size_t(cols_);
    // A frame of the same size keeps its buffer, so cells beyond a row's used count may be left
    // from an earlier snapshot and must not be read.
    if (f.cells.size() != rows * cols) f.cells.resize(rows * cols);
    f.used.resize(rows);
    f.fill_bg.resize(rows);
    std::vector<Cell> scratch;
    for (int r = 0; r < rows_; ++r) {
        const RowView v = view_row(r, scratch);
        const int used = std::clamp(v.used, 0, cols_);
        // Only the real cells: the rest of a row is its fill.
        std::copy_n(v.cells, used, f.cells.data() + std::size_t(r) * cols);
        f.used[std::size_t(r)] = used;
        f.fill_bg[std::size_t(r)] = v.fill_bg;
    }
    // The cluster table only grows: the new entries are enough.
    if (f.clusters.size() > clusters_.size()) f.clusters.clear();
    // A frame with 3 entries and a model with 5 copies entries 3 and 4. The count alone decides
    // what is new, so a frame must stay with one model.
    f.clusters.insert(f.clusters.end(), clusters_.begin() + std::ptrdiff_t(f.clusters.size()),
                      clusters_.end());
}

// The second half of a wide character adds nothing, so an index into this text is not always a
// column.
QString ScreenModel::row_text(const RowView& row) const {
    QString text;
    text.reserve(row.width);
    for (int c = 0; c < row.width; ++c) {
        if (c >= row.used) {
            // The unstored rest is added at once: width 80 with 5 used cells appends 75 spaces.
            text.append(QString(row.width - c, QLatin1Char(' ')));
            break;
        }
        append_cell_text(text, row.cells[c].ch);
    }
    return text;
}

QStringList ScreenModel::view_lines() const {
    QStringList lines;
    std::vector<Cell> scratch;
    for (int i = 0; i < rows_; ++i)
        lines.append(row_text(view_row(i, scratch)));
    return lines;
}

bool ScreenModel::take_damage(int& first, int& last) {
    if (dirty_last_ < dirty_first_) return false;
    first = std::max(0, dirty_first_);
    last = std::min(rows_ - 1, dirty_last_);
    // The empty range is first = rows_, last = -1, so the next mark on any row sets both ends.
    dirty_first_ = rows_;
    dirty_last_ = -1;
    // A scrolled-back view shows live rows lower down than they sit on the screen.
    if (view_offset_ > 0) {
        first = 0;
        last = rows_ - 1;
    }
    return first <= last;
}

void ScreenModel::damage_all() {
    dirty_first_ = 0;
    dirty_last_ = rows_ - 1;
}

std::string ScreenModel::encode_key(VTermKey key, VTermModifier mod) {
    // The encoder hands its bytes to the output callback, so the call has to run inside capture to
    // return them.
    return capture([&] { vterm_keyboard_key(encoder_, key, mod); });
}

std::string ScreenModel::encode_char(uint32_t ch, VTermModifier mod) {
    return capture([&] { vterm_keyboard_unichar(encoder_, ch, mod); });
}

std::string ScreenModel::mouse_move(int row, int col, VTermModifier mod) {
    return capture([&] {
        // A pointer outside the grid is reported at the nearest edge cell.
        vterm_mouse_move(encoder_, std::clamp(row, 0, rows_ - 1), std::clamp(col, 0, cols_ - 1), mod);
    });
}

std::string ScreenModel::mouse_button(int button, bool pressed, VTermModifier mod) {
    return capture([&] { vterm_mouse_button(encoder_, button, pressed, mod); });
}

// Counts capacity rather than size, so reserved but unused space is included, and both grids count
// whichever is active.
std::size_t ScreenModel::memory_bytes() const {
    auto grid_bytes = [](const Grid& g) {
        std::size_t total = 0;
        for (int r = 0; r < g.rows(); ++r)
            total += g.row(r).cells.capacity() * sizeof(Cell) + sizeof(Row);
        return total;
    };
    // Doubled below because the text is held in clusters_ and again as a key of cluster_ids_.
    std::size_t clusters = 0;
    for (const auto& c : clusters_)
        clusters += 2 * (c.capacity() * sizeof(char32_t) + 64);
    return grid_bytes(primary_) + grid_bytes(alt_) + history_.memory_bytes() + clusters + tabs_.capacity();
}

} // namespace hd
