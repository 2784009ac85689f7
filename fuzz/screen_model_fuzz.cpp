// The terminal screen model: program output in, with resizes, scrolling, key and mouse encoding
// between the pieces. An input is program output; after each SEPARATOR three bytes pick one step
// (an operation and two arguments) before the next piece is fed. Besides crashes and sanitizer
// reports it checks the model's invariants, and that no control sequence reaching libvterm
// carries more parameters than its parser keeps (libvterm is not instrumented, so an overrun
// there would go unseen).
#include "fuzz/fuzz_support.h"
#include "terminal/screen_model.h"
#include "terminal/vt_input_guard.h"

#include <string>

using hd::ScreenModel;
using hd::fuzz::check;

namespace {

// Follows the bytes handed to libvterm the way its parser (0.1.4) reads control sequences,
// counting the parameter slots of each CSI. After ESC, C0 controls, intermediates and bytes above
// ASCII leave the escape open; a '[' then begins a CSI. Where unsure it ends a sequence early, so
// it never reports one that libvterm would not read.
class CsiCounter {
  public:
    void feed(std::string_view bytes) {
        for (const unsigned char c : bytes) {
            if (c == 0x1b) {
                state_ = State::Escape;
                continue;
            }
            if (c == 0x18 || c == 0x1a) { // CAN and SUB end any sequence
                state_ = State::Ground;
                continue;
            }
            switch (state_) {
            case State::Ground:
                break;
            case State::Escape:
                if (c == '[') {
                    state_ = State::Csi;
                    slots_ = 1;
                    params_ = false;
                } else if (c >= 0x30 && c <= 0x7e) {
                    state_ = State::Ground;
                }
                break;
            case State::Csi:
                if (c == ';' || c == ':') {
                    params_ = true;
                    check(++slots_ <= hd::term::VtInputGuard::MAX_SLOTS,
                          "a control sequence with more parameters than libvterm keeps reached it");
                } else if (c >= '0' && c <= '9') {
                    params_ = true;
                } else if (c >= 0x3c && c <= 0x3f && !params_) {
                    // a leader
                } else if (c >= 0x20 || c == 0) {
                    state_ = State::Ground; // the end, or not a sequence libvterm goes on with
                }
                break;
            }
        }
    }

  private:
    enum class State { Ground, Escape, Csi };
    State state_ = State::Ground;
    int slots_ = 1;
    bool params_ = false;
};

void check_model(ScreenModel& m) {
    check(m.rows() >= 1 && m.cols() >= 1, "screen size below 1");
    check(m.cursor_row() >= 0 && m.cursor_row() < m.rows(), "cursor row outside the screen");
    check(m.cursor_col() >= 0 && m.cursor_col() < m.cols(), "cursor column outside the screen");
    check(m.history_size() >= 0 && m.history_size() <= m.history_capacity(), "history over its capacity");
    check(m.view_offset() >= 0 && m.view_offset() <= m.history_size(), "view outside the history");
    std::vector<hd::term::Cell> scratch;
    for (int i = 0; i < m.rows(); ++i) {
        const hd::term::RowView row = m.view_row(i, scratch);
        check(row.used >= 0 && row.used <= row.width && row.width == m.cols(), "row wider than the screen");
        (void)m.row_text(row);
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScreenModel model(24, 80, 300);
    std::string replies;
    model.on_reply = [&](std::string_view r) {
        if (replies.size() < 4096) replies.append(r);
    };
    model.on_bell = [] {};
    hd::term::VtInputGuard guard;
    CsiCounter counter;

    const std::vector<std::string_view> parts = hd::fuzz::pieces(data, size);
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string_view piece = parts[i];
        if (i > 0) {
            // The step before this piece: up to three bytes, the rest is output.
            const auto byte = [&](size_t k) {
                return k < piece.size() ? unsigned((unsigned char)piece[k]) : 0u;
            };
            step(model, byte(0), byte(1), byte(2));
            piece.remove_prefix(std::min<size_t>(3, piece.size()));
        }
        model.feed(piece);
        guard.feed(piece, [&](std::string_view safe) { counter.feed(safe); });
        check_model(model);
    }
    return 0;
}
