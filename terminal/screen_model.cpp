#include "terminal/screen_model.h"

#include <algorithm>
#include <cstdio>

namespace hd {

using namespace term;

namespace {

uint32_t to_color(const VTermColor& c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return color::DEFAULT;
    if (VTERM_COLOR_IS_INDEXED(&c)) return color::indexed(c.indexed.idx);
    return color::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

constexpr std::size_t MAX_CLUSTERS = 65536;

// "rgb:rrrr/gggg/bbbb", the form xterm answers colour queries in.
std::string xterm_rgb(unsigned long rgb) {
    char buf[32];
    const unsigned r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    std::snprintf(buf, sizeof buf, "rgb:%04x/%04x/%04x", r * 257, g * 257, b * 257);
    return buf;
}

bool parse_number(std::string_view s, int& out) {
    if (s.empty() || s.size() > 3) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

std::vector<std::string_view> split_fields(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t semi = s.find(';', start);
        out.push_back(
            s.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    return out;
}

} // namespace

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
        out.append(QChar(QChar::highSurrogate(ch)));
        out.append(QChar(QChar::lowSurrogate(ch)));
    }
}

struct ScreenModelCallbacks {
    static ScreenModel* self(void* user) { return static_cast<ScreenModel*>(user); }
    static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* u) { return self(u)->put_glyph(info, pos); }
    static int movecursor(VTermPos pos, VTermPos old, int visible, void* u) {
        return self(u)->move_cursor(pos, old, visible);
    }
    static int scrollrect(VTermRect rect, int down, int right, void* u) {
        return self(u)->scroll_rect(rect, down, right);
    }
    static int moverect(VTermRect dest, VTermRect src, void* u) { return self(u)->move_rect(dest, src); }
    static int erase(VTermRect rect, int selective, void* u) { return self(u)->erase(rect, selective); }
    static int initpen(void* u) { return self(u)->init_pen(); }
    static int setpenattr(VTermAttr attr, VTermValue* val, void* u) {
        return self(u)->set_pen_attr(attr, val);
    }
    static int settermprop(VTermProp prop, VTermValue* val, void* u) {
        return self(u)->set_term_prop(prop, val);
    }
    static int bell(void* u) { return self(u)->bell(); }
    static int resize(int rows, int cols, VTermPos* delta, void* u) {
        return self(u)->resized(rows, cols, delta);
    }
    static int setlineinfo(int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; }

    static const VTermStateCallbacks* table() {
        static const VTermStateCallbacks t = {
            putglyph,   movecursor,  scrollrect, moverect, erase,       initpen,
            setpenattr, settermprop, bell,       resize,   setlineinfo,
        };
        return &t;
    }
};

ScreenModel::ScreenModel(int rows, int cols, int history_lines)
    : rows_(std::max(1, rows)), cols_(std::max(1, cols)), primary_(rows_, cols_), alt_(rows_, cols_),
      history_(history_lines) {
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &ScreenModel::output, this);
    state_ = vterm_obtain_state(vt_);
    vterm_state_set_callbacks(state_, ScreenModelCallbacks::table(), this);
    vterm_state_set_bold_highbright(state_, 0);
    vterm_state_reset(state_, 1);
    guard_.on_osc = [this](std::string_view body, bool bel) { answer_osc(body, bel); };
    guard_.repeat_allowed = [this] { return last_glyph_width_ > 0; };
    // The test pattern's characters are not what libvterm repeats.
    guard_.after_alignment = [this] { last_glyph_width_ = 0; };
}

ScreenModel::~ScreenModel() {
    vterm_free(vt_);
}

void ScreenModel::feed(std::string_view bytes) {
    if (bytes.empty()) return;
    guard_.feed(bytes, [this](std::string_view safe) { vterm_input_write(vt_, safe.data(), safe.size()); });
}

void ScreenModel::output(const char* s, size_t len, void* user) {
    auto* self = static_cast<ScreenModel*>(user);
    if (self->capture_) {
        self->capture_->append(s, len);
    } else if (self->on_reply) {
        self->on_reply(std::string_view(s, len));
    }
}

void ScreenModel::answer_osc(std::string_view body, bool bel) {
    if (!color_for) return;
    const std::vector<std::string_view> f = split_fields(body);
    int command = 0;
    if (f.size() < 2 || !parse_number(f[0], command)) return;
    const char* end = bel ? "\x07" : "\x1b\\";
    std::string reply;
    auto answer = [&](const std::string& prefix, int slot) {
        const long rgb = color_for(slot);
        if (rgb < 0) return;
        reply += "\x1b]" + prefix + xterm_rgb((unsigned long)rgb) + end;
    };
    if (command == 4) {
        // Pairs of palette index and "?" (a colour spec there sets the entry: not taken).
        for (std::size_t k = 1; k + 1 < f.size(); k += 2) {
            int index = 0;
            if (f[k + 1] != "?" || !parse_number(f[k], index) || index > 255) continue;
            answer("4;" + std::to_string(index) + ";", index);
        }
    } else if (command >= 10 && command <= 12) {
        // "10;?;?" asks for the foreground and then the background, and so on.
        for (std::size_t k = 1; k < f.size() && command + int(k) - 1 <= 12; ++k) {
            if (f[k] != "?") continue;
            const int which = command + int(k) - 1;
            answer(std::to_string(which) + ";", COLOR_FOREGROUND + (which - 10));
        }
    }
    if (!reply.empty()) output(reply.data(), reply.size(), this);
}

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
    if (rows == rows_ && cols == cols_) return;
    const bool fewer_rows = rows < rows_;
    vterm_set_size(vt_, rows, cols); // calls resized()
    if (fewer_rows) {
        // libvterm keeps a scroll region that began below the new last row, and the next line
        // feed there corrupts its memory. The region is reset (a program that set one sets it
        // again when it redraws for the new size); the cursor stays where it was.
        VTermPos pos{};
        vterm_state_get_cursorpos(state_, &pos);
        const std::string reset =
            "\x1b[r\x1b[" + std::to_string(pos.row + 1) + ";" + std::to_string(pos.col + 1) + "H";
        vterm_input_write(vt_, reset.data(), reset.size());
    }
}

int ScreenModel::resized(int rows, int cols, VTermPos* delta) {
    // The screen not shown keeps its rows where they are; the shown one keeps the cursor row.
    const int moved = grid().resize(rows, cols, cursor_row_, alt_active_ ? nullptr : &history_);
    term::Grid& other = alt_active_ ? primary_ : alt_;
    int other_cursor = 0;
    if (alt_active_) {
        for (int r = primary_.rows() - 1; r >= 0; --r)
            if (primary_.row(r).used > 0) {
                other_cursor = r;
                break;
            }
    }
    other.resize(rows, cols, other_cursor, alt_active_ ? &history_ : nullptr);
    rows_ = rows;
    cols_ = cols;
    delta->row = moved;
    delta->col = 0;
    cursor_row_ = std::clamp(cursor_row_ + moved, 0, rows_ - 1);
    cursor_col_ = std::min(cursor_col_, cols_ - 1);
    view_offset_ = std::min(view_offset_, history_.size());
    ++layout_generation_;
    damage_all();
    return 1;
}

char32_t ScreenModel::intern_cluster(const uint32_t* chars) {
    std::u32string key;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && chars[i]; ++i)
        key.push_back(char32_t(chars[i]));
    auto it = cluster_ids_.find(key);
    if (it != cluster_ids_.end()) return CLUSTER_BIT | it->second;
    if (clusters_.size() >= MAX_CLUSTERS) return char32_t(chars[0]); // keep the base character
    const auto id = uint32_t(clusters_.size());
    clusters_.push_back(key);
    cluster_ids_.emplace(std::move(key), id);
    return CLUSTER_BIT | id;
}

int ScreenModel::put_glyph(VTermGlyphInfo* info, VTermPos pos) {
    last_glyph_width_ = info->width;
    Grid& g = grid();
    // The common case: one narrow character over a narrow one.
    if (info->width == 1 && !info->chars[1] && pos.row >= 0 && pos.row < g.rows() && pos.col >= 0 &&
        pos.col < g.cols()) {
        Row& row = g.row(pos.row);
        if (pos.col <= row.used) {
            if (pos.col == row.used) {
                row.cells[pos.col] = Cell::blank(row.fill_bg);
                ++row.used;
            }
            Cell& c = row.cells[pos.col];
            if (!(c.flags & WIDTH_FLAGS)) {
                c = Cell{char32_t(info->chars[0]), pen_.fg, pen_.bg, pen_.flags};
                mark(pos.row);
                return 1;
            }
        }
    }
    if (pos.row < 0 || pos.row >= g.rows() || pos.col < 0 || pos.col >= g.cols()) return 1;
    Row& row = g.row(pos.row);
    const char32_t ch = info->chars[1] ? intern_cluster(info->chars) : char32_t(info->chars[0]);
    // A zero-width character with nothing to join (a lone variation selector) takes its cell.
    int width = std::max(1, info->width);
    if (width == 2 && pos.col + 1 >= g.cols()) width = 1; // no room for the second half
    row.touch(pos.col + width - 1);
    Cell* c = &row.cells[pos.col];
    // Overwriting half of a wide character blanks its other half.
    if (c->flags & WIDTH_FLAGS) {
        if ((c->flags & WIDE_TAIL) && pos.col > 0)
            row.cells[pos.col - 1] = Cell::blank(row.cells[pos.col - 1].bg);
        if ((c->flags & WIDE) && width == 1 && pos.col + 1 < row.used)
            row.cells[pos.col + 1] = Cell::blank(row.cells[pos.col + 1].bg);
    }
    c->ch = ch;
    c->fg = pen_.fg;
    c->bg = pen_.bg;
    c->flags = pen_.flags;
    if (width == 2) {
        c->flags |= WIDE;
        Cell& tail = row.cells[pos.col + 1];
        if ((tail.flags & WIDE) && pos.col + 2 < row.used)
            row.cells[pos.col + 2] = Cell::blank(row.cells[pos.col + 2].bg);
        tail = Cell{0, pen_.fg, pen_.bg, uint16_t(pen_.flags | WIDE_TAIL)};
    }
    mark(pos.row);
    return 1;
}

int ScreenModel::move_cursor(VTermPos pos, VTermPos old, int visible) {
    mark(std::clamp(old.row, 0, rows_ - 1));
    cursor_row_ = std::clamp(pos.row, 0, rows_ - 1);
    cursor_col_ = std::clamp(pos.col, 0, cols_ - 1);
    mark(cursor_row_);
    cursor_visible_ = visible;
    return 1;
}

int ScreenModel::scroll_rect(VTermRect rect, int down, int right) {
    Grid& g = grid();
    const bool full_width = rect.start_col == 0 && rect.end_col >= g.cols();
    if (full_width && right == 0) {
        // Lines leave the top of the normal screen into the history.
        History* h = (!alt_active_ && rect.start_row == 0 && down > 0) ? &history_ : nullptr;
        const int before = history_.size();
        g.scroll_rows(rect.start_row, rect.end_row, down, pen_.bg, h);
        // Keep a scrolled-back view on the same lines while new ones arrive.
        if (view_offset_ > 0 && h) {
            const int added = history_.size() - before;
            view_offset_ = std::min(view_offset_ + (added > 0 ? added : down), history_.size());
        }
        if (rect.start_row == 0 && rect.end_row >= g.rows()) {
            dirty_first_ = 0;
            dirty_last_ = rows_ - 1;
        } else {
            mark(rect.start_row);
            mark(rect.end_row - 1);
        }
        return 1;
    }
    g.scroll_rect(Rect{rect.start_row, rect.end_row, rect.start_col, rect.end_col}, down, right, pen_.bg);
    mark(rect.start_row);
    mark(rect.end_row - 1);
    return 1;
}

int ScreenModel::move_rect(VTermRect dest, VTermRect src) {
    // Not reached while scroll_rect handles every scroll; kept correct for completeness.
    Grid& g = grid();
    std::vector<Cell> tmp;
    const int h = src.end_row - src.start_row, w = src.end_col - src.start_col;
    tmp.reserve(std::size_t(std::max(0, h * w)));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            tmp.push_back(g.row(src.start_row + r).at(src.start_col + c));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            g.row(dest.start_row + r).touch(dest.start_col + c) = tmp[std::size_t(r * w + c)];
    mark(std::max(0, dest.start_row));
    mark(std::min(rows_ - 1, dest.end_row - 1));
    return 1;
}

int ScreenModel::erase(VTermRect rect, int /*selective*/) {
    grid().erase(Rect{rect.start_row, rect.end_row, rect.start_col, rect.end_col}, pen_.bg);
    mark(std::max(0, rect.start_row));
    mark(std::min(rows_ - 1, rect.end_row - 1));
    return 1;
}

int ScreenModel::init_pen() {
    pen_ = Pen{};
    return 1;
}

int ScreenModel::set_pen_attr(VTermAttr attr, VTermValue* val) {
    auto flag = [&](uint16_t f, bool on) { pen_.flags = on ? (pen_.flags | f) : (pen_.flags & ~f); };
    switch (attr) {
    case VTERM_ATTR_BOLD:
        flag(BOLD, val->boolean);
        break;
    case VTERM_ATTR_UNDERLINE:
        flag(UNDERLINE, val->number != 0);
        break;
    case VTERM_ATTR_ITALIC:
        flag(ITALIC, val->boolean);
        break;
    case VTERM_ATTR_BLINK:
        flag(BLINK, val->boolean);
        break;
    case VTERM_ATTR_REVERSE:
        flag(REVERSE, val->boolean);
        break;
    case VTERM_ATTR_STRIKE:
        flag(STRIKE, val->boolean);
        break;
    case VTERM_ATTR_FOREGROUND:
        pen_.fg = to_color(val->color);
        break;
    case VTERM_ATTR_BACKGROUND:
        pen_.bg = to_color(val->color);
        break;
    default:
        break;
    }
    return 1;
}

int ScreenModel::set_term_prop(VTermProp prop, VTermValue* val) {
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        cursor_visible_ = val->boolean;
        mark(cursor_row_);
        break;
    case VTERM_PROP_ALTSCREEN:
        if (bool(val->boolean) != alt_active_) {
            alt_active_ = val->boolean;
            ++layout_generation_;
            if (alt_active_) alt_.clear(color::DEFAULT);
            damage_all();
        }
        break;
    case VTERM_PROP_TITLE:
        title_ = QString::fromUtf8(val->string);
        break;
    case VTERM_PROP_MOUSE:
        mouse_mode_ = val->number;
        break;
    default:
        break;
    }
    return 1;
}

int ScreenModel::bell() {
    if (on_bell) on_bell();
    return 1;
}

bool ScreenModel::page_up() {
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
        return RowView{row.cells.data(), row.used, row.fill_bg, cols_};
    }
    return RowView{nullptr, 0, color::DEFAULT, cols_};
}

RowView ScreenModel::view_row(int i, std::vector<Cell>& scratch) const {
    const int index = history_.size() - view_offset_ + i; // into history followed by the screen
    if (index < history_.size()) {
        int used = 0;
        history_.line(index, cols_, scratch, used);
        return RowView{scratch.data(), used, color::DEFAULT, cols_};
    }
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
    f.cursor_row = cursor_row_;
    f.cursor_col = cursor_col_;
    f.cursor_visible = cursor_visible_;
    const std::size_t rows = std::size_t(rows_), cols = std::size_t(cols_);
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
    f.clusters.insert(f.clusters.end(), clusters_.begin() + std::ptrdiff_t(f.clusters.size()),
                      clusters_.end());
}

QString ScreenModel::row_text(const RowView& row) const {
    QString text;
    text.reserve(row.width);
    for (int c = 0; c < row.width; ++c) {
        if (c >= row.used) {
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
    return capture([&] { vterm_keyboard_key(vt_, key, mod); });
}

std::string ScreenModel::encode_char(uint32_t ch, VTermModifier mod) {
    return capture([&] { vterm_keyboard_unichar(vt_, ch, mod); });
}

std::string ScreenModel::mouse_move(int row, int col, VTermModifier mod) {
    return capture(
        [&] { vterm_mouse_move(vt_, std::clamp(row, 0, rows_ - 1), std::clamp(col, 0, cols_ - 1), mod); });
}

std::string ScreenModel::mouse_button(int button, bool pressed, VTermModifier mod) {
    return capture([&] { vterm_mouse_button(vt_, button, pressed, mod); });
}

bool ScreenModel::bracketed_paste() {
    // libvterm only writes the start marker while the program has bracketed paste on.
    const std::string start = capture([&] { vterm_keyboard_start_paste(vt_); });
    return !start.empty();
}

std::size_t ScreenModel::memory_bytes() const {
    auto grid_bytes = [](const Grid& g) {
        std::size_t total = 0;
        for (int r = 0; r < g.rows(); ++r)
            total += g.row(r).cells.capacity() * sizeof(Cell) + sizeof(Row);
        return total;
    };
    std::size_t clusters = 0;
    for (const auto& c : clusters_)
        clusters += 2 * (c.capacity() * sizeof(char32_t) + 64);
    return grid_bytes(primary_) + grid_bytes(alt_) + history_.memory_bytes() + clusters;
}

} // namespace hd
