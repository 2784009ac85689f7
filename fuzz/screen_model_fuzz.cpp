// The terminal screen model: program output in, with resizes, scrolling, key and mouse encoding
// between the pieces. The first two bytes of an input pick the screen (1 to 70 rows, 1 to 250
// columns, often one of the widths programs use); the rest is program output, and after each
// SEPARATOR three bytes pick one step (an operation and two arguments) before the next piece is
// fed. Every input gets a model of its own that is destroyed at the end, so memory it damaged
// shows when it is freed. Besides crashes and sanitizer reports (the parser and the screen are
// ours and instrumented; libvterm only encodes keys) it checks the model's invariants, and that
// the same output fed a byte at a time leaves the same screen as fed in pieces.
#include "fuzz/fuzz_support.h"
#include "terminal/screen_model.h"

#include <string>

using hd::ScreenModel;
using hd::fuzz::check;

namespace {

constexpr int COMMON_COLS[] = {80, 100, 110, 132, 200};

void check_model(ScreenModel& m, bool texts) {
    check(m.rows() >= 1 && m.cols() >= 1, "screen size below 1");
    check(m.cursor_row() >= 0 && m.cursor_row() < m.rows(), "cursor row outside the screen");
    check(m.cursor_col() >= 0 && m.cursor_col() < m.cols(), "cursor column outside the screen");
    check(m.history_size() >= 0 && m.history_size() <= m.history_capacity(), "history over its capacity");
    check(m.view_offset() >= 0 && m.view_offset() <= m.history_size(), "view outside the history");
    std::vector<hd::term::Cell> scratch;
    for (int i = 0; i < m.rows(); ++i) {
        const hd::term::RowView row = m.view_row(i, scratch);
        check(row.used >= 0 && row.used <= row.width && row.width == m.cols(), "row wider than the screen");
        for (int c = 0; c < row.used; ++c) {
            const uint16_t flags = row.cells[c].flags;
            if (flags & hd::term::WIDE)
                check(c + 1 < row.used && (row.cells[c + 1].flags & hd::term::WIDE_TAIL),
                      "a wide character without its second half");
            if (flags & hd::term::WIDE_TAIL)
                check(c > 0 && (row.cells[c - 1].flags & hd::term::WIDE),
                      "a second half without its character");
        }
        if (texts) (void)m.row_text(row);
    }
    int first = 0, last = 0;
    if (m.take_damage(first, last))
        check(first >= 0 && first <= last && last < m.rows(), "damage outside the screen");
}

void step(ScreenModel& m, unsigned op, unsigned a, unsigned b) {
    const auto mod = VTermModifier(b & 7);
    switch (op % 12) {
    case 0:
    case 1: // the pane resized, also to nothing at all
        m.resize(int(a % 70), int(b % 240));
        break;
    case 2:
        m.page_up();
        break;
    case 3:
        m.page_down();
        break;
    case 4:
        m.scroll_to_top();
        break;
    case 5:
        m.scroll_to_bottom();
        break;
    case 6:
        m.clear_history();
        break;
    case 7:
        (void)m.encode_key(VTermKey(a % VTERM_KEY_MAX), mod);
        (void)m.encode_key(VTermKey(VTERM_KEY_FUNCTION(a % 13)), mod);
        break;
    case 8:
        (void)m.encode_char((a << 8 | b) % 0x110000, mod);
        break;
    case 9:
        (void)m.mouse_move(int(a % 80) - 5, int(b % 250) - 5, mod);
        break;
    case 10:
        (void)m.mouse_button(int(a % 6), b & 8, mod);
        break;
    case 11:
        (void)m.bracketed_paste();
        (void)m.view_lines();
        (void)m.memory_bytes();
        break;
    }
}

struct Run {
    explicit Run(int rows, int cols) : model(rows, cols, 300) {
        model.on_reply = [this](std::string_view r) {
            if (replies.size() < 4096) replies.append(r);
        };
        model.on_bell = [] {};
        model.color_for = [](int slot) -> long { return slot % 3 == 0 ? -1 : 0x102030 + slot; };
    }
    ScreenModel model;
    std::string replies;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int rows = 1 + data[0] % 70;
    const int cols = data[1] & 0x80 ? COMMON_COLS[data[1] % 5] : 1 + data[1] % 250;
    data += 2;
    size -= 2;

    Run pieces(rows, cols);
    // The same output a byte at a time, only without steps between the pieces (they change the
    // screen), and not for long inputs (a byte per call is slow).
    const std::vector<std::string_view> parts = hd::fuzz::pieces(data, size);
    const bool compare = parts.size() == 1 && size <= 2048;
    std::string fed;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string_view piece = parts[i];
        if (i > 0) {
            // The step before this piece: up to three bytes, the rest is output.
            const auto byte = [&](size_t k) {
                return k < piece.size() ? unsigned((unsigned char)piece[k]) : 0u;
            };
            step(pieces.model, byte(0), byte(1), byte(2));
            piece.remove_prefix(std::min<size_t>(3, piece.size()));
        }
        pieces.model.feed(piece);
        check_model(pieces.model, i + 1 == parts.size());
        if (compare) fed.append(piece);
    }
    if (compare) {
        Run bytes(rows, cols);
        for (char c : fed)
            bytes.model.feed(std::string_view(&c, 1));
        check_model(bytes.model, false);
        check(bytes.model.view_lines() == pieces.model.view_lines(), "output cut into bytes shows otherwise");
        check(bytes.model.cursor_row() == pieces.model.cursor_row() &&
                  bytes.model.cursor_col() == pieces.model.cursor_col(),
              "output cut into bytes leaves the cursor elsewhere");
        check(bytes.replies == pieces.replies, "output cut into bytes is answered otherwise");
    }
    return 0;
}
