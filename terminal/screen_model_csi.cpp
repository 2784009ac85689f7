// Control sequences: cursor movement, erasing and scrolling by number, the pen (SGR), the modes,
// the scroll region and margins, and the answers a program asks for; operating-system commands
// (the title, colour queries) and device control strings (the settings request).
#include "terminal/screen_model.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace hd {

using namespace term;

namespace {

// "rgb:rrrr/gggg/bbbb", the form xterm answers colour queries in.
std::string xterm_rgb(unsigned long rgb) {
    // Each 8-bit channel is widened to 16 bits by multiplying with 257, which repeats the byte:
    // 0x80 becomes 8080 and 0xff becomes ffff, so full intensity stays full.
    char buf[32];
    const unsigned r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    std::snprintf(buf, sizeof buf, "rgb:%04x/%04x/%04x", r * 257, g * 257, b * 257);
    return buf;
}

// Takes one to three decimal digits and nothing else, so the value is at most 999 and cannot
// overflow. On failure `out` is left as it was; callers must look at the result first.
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

// Empty fields are kept, so positions stay meaningful: "4;1;?" gives three fields, "10;" gives
// two, and an empty input gives one empty field. The fields are views into the input and must not
// outlive it.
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

// Clamps before narrowing: 300 becomes 255, where a bare cast would wrap it to 44.
uint8_t channel(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

} // namespace

// Sorts by leader first, then by intermediates, and only then by the final byte, because the same
// final means different things in each group: "CSI ? h" sets a DEC mode, "CSI h" an ANSI one. A
// sequence with a leader or intermediate not handled here is dropped, not read as the plain form.
void ScreenModel::csi_dispatch(const VtSequence& seq) {
    // A repeat repeats the character printed just before it; after any other sequence, another
    // repeat included, it repeats nothing (as in xterm).
    const int repeat_width = std::exchange(last_width_, 0);
    // A count or a position counted from 1 defaults to 1. The cases where 0 is a choice of its own
    // (J, K, c, g) read the raw parameter instead.
    const int n = seq.param(0, 1);
    if (seq.leader == '?') {
        if (seq.intermediate_count == 0) {
            if (seq.final == 'h' || seq.final == 'l') {
                // One sequence may carry several modes, and they apply from left to right. Order
                // matters: "?69;6h" turns the margins on before origin mode homes the cursor.
                for (int k = 0; k < seq.count; ++k)
                    set_dec_mode(seq.raw(k), seq.final == 'h');
            } else if (seq.final == 'J') {
                // Mode 3 is turned into -1, which erase_in_display passes over in its default
                // case.
                erase_in_display(seq.raw(0) == 3 ? -1 : seq.raw(0)); // selective erase: no history
            } else if (seq.final == 'K') {
                erase_in_line(seq.raw(0));
            } else if (seq.final == 'n') {
                device_status(seq);
            }
        } else if (seq.intermediates[0] == '$' && seq.final == 'p') {
            report_mode(seq);
        }
        return;
    }
    if (seq.leader == '>') {
        if (seq.final == 'c' && seq.intermediate_count == 0 && seq.raw(0) == 0) reply("\x1b[>0;100;0c");
        return;
    }
    if (seq.leader != 0) return;
    if (seq.intermediate_count > 0) {
        const char i = seq.intermediates[0];
        if (i == '!' && seq.final == 'p') soft_reset();
        if (i == '$' && seq.final == 'p') report_mode(seq);
        return; // the cursor style (SP q) and the rest: nothing to do
    }
    switch (seq.final) {
    case '@':
        insert_chars(n);
        break;
    case 'A': {
        // The top margin stops the cursor only if it starts at or below it. With top_ at 5, going
        // up 10 from row 7 ends on row 5, but from row 3 on row 0.
        const int limit = cursor_.row >= top_ ? top_ : 0;
        move_to(std::max(cursor_.row - n, limit), cursor_.col);
        break;
    }
    case 'B':
    case 'e': {
        // bottom_ is one past the region's last row, hence the -1. 'B' stops at the region when it
        // starts above its end; 'e' ignores it. With 24 rows and bottom_ at 20, five down from row
        // 18 gives row 19 for 'B' and row 23 for 'e'.
        const int limit = cursor_.row < bottom_ && seq.final == 'B' ? bottom_ - 1 : rows_ - 1;
        move_to(std::min(cursor_.row + n, limit), cursor_.col);
        break;
    }
    case 'C':
    case 'a': {
        // 'C' stops at the right margin when the cursor starts left of it; 'a' goes on to the edge
        // of the screen.
        const int limit = seq.final == 'C' ? right_edge() - 1 : cols_ - 1;
        move_to(cursor_.row, std::min(cursor_.col + n, limit));
        break;
    }
    case 'D':
        move_to(cursor_.row, std::max(cursor_.col - n, left_edge()));
        break;
    case 'E': {
        const int limit = cursor_.row < bottom_ ? bottom_ - 1 : rows_ - 1;
        // The row changes first, through move_to, which marks the rows left and reached;
        // carriage_return then only sets the column and marks nothing itself.
        move_to(std::min(cursor_.row + n, limit), cursor_.col);
        carriage_return();
        break;
    }
    case 'F': {
        const int limit = cursor_.row >= top_ ? top_ : 0;
        move_to(std::max(cursor_.row - n, limit), cursor_.col);
        carriage_return();
        break;
    }
    case 'G':
    case '`': {
        // move_to_origin adds top_ back in origin mode, so it is taken off here to stay on the
        // same row: with top_ at 5 and the cursor on row 7, 2 is passed and row 7 comes out.
        const int row = modes_.origin ? cursor_.row - top_ : cursor_.row;
        move_to_origin(row, n - 1);
        break;
    }
    case 'H':
    case 'f':
        move_to_origin(seq.param(0, 1) - 1, seq.param(1, 1) - 1);
        break;
    case 'I':
        tab(n);
        break;
    case 'J':
        erase_in_display(seq.raw(0));
        break;
    case 'K':
        erase_in_line(seq.raw(0));
        break;
    case 'L':
        insert_lines(n);
        break;
    case 'M':
        delete_lines(n);
        break;
    case 'P':
        delete_chars(n);
        break;
    case 'S':
        scroll_up(top_, bottom_, n);
        break;
    case 'T':
        if (seq.count <= 1) scroll_down(top_, bottom_, n); // with more it is a mouse request
        break;
    case 'X':
        erase_chars(n);
        break;
    case 'Z':
        back_tab(n);
        break;
    case 'b':
        // Uses the width taken at the top of this method, since last_width_ is already 0 here.
        repeat_last(n, repeat_width);
        break;
    case 'c':
        if (seq.raw(0) == 0) reply("\x1b[?1;2c");
        break;
    case 'd': {
        // The column must survive a change of row. move_to_origin adds left_ only when both origin
        // mode and the margins are on, so it is taken off under the same condition.
        const int left = modes_.origin && modes_.lr_margins ? left_ : 0;
        move_to_origin(n - 1, cursor_.col - left);
        break;
    }
    case 'g':
        // The bounds check keeps the index inside the tab table. After 3 has cleared every stop, a
        // tab runs to the last column before the right edge.
        if (seq.raw(0) == 0 && cursor_.col < int(tabs_.size())) tabs_[std::size_t(cursor_.col)] = 0;
        if (seq.raw(0) == 3) std::fill(tabs_.begin(), tabs_.end(), 0);
        break;
    case 'h':
    case 'l':
        set_mode(seq, seq.final == 'h');
        break;
    case 'm':
        select_graphic_rendition(seq);
        break;
    case 'n':
        device_status(seq);
        break;
    case 'r':
        // Without parameters the region becomes the whole screen, rows 1 to rows_.
        set_scroll_region(seq.param(0, 1), seq.param(1, rows_));
        break;
    case 's':
        // The same final byte is two commands: it sets the left and right margins while mode 69 is
        // on, and saves the cursor otherwise.
        if (modes_.lr_margins)
            set_margins(seq.param(0, 1), seq.param(1, cols_));
        else
            save_cursor();
        break;
    case 'u':
        restore_cursor();
        break;
    default:
        break;
    }
}

void ScreenModel::set_mode(const VtSequence& seq, bool on) {
    for (int k = 0; k < seq.count; ++k) {
        const int mode = seq.raw(k);
        if (mode == 4) modes_.insert = on;
        if (mode == 20) {
            modes_.newline = on;
            tell_encoder(on ? "\x1b[20h" : "\x1b[20l"); // Enter then sends CR LF
        }
    }
}

void ScreenModel::set_dec_mode(int mode, bool on) {
    // Passes the mode on under its own number, such as "?2004h", so that the encoder follows the
    // program's choice as well as modes_.
    auto encoder_mode = [&] { tell_encoder("\x1b[?" + std::to_string(mode) + (on ? "h" : "l")); };
    switch (mode) {
    case 1:
        modes_.app_cursor = on;
        encoder_mode();
        break;
    case 6:
        modes_.origin = on;
        // The mode is set before the move because move_to_origin reads it: switching on homes to
        // the region's corner, switching off to the screen's.
        move_to_origin(0, 0);
        break;
    case 7:
        modes_.autowrap = on;
        if (!on) cursor_.wrap_pending = false;
        break;
    case 25:
        modes_.cursor_visible = on;
        mark(cursor_.row);
        break;
    case 47:
    case 1047:
        // 47 and 1047 switch screens without touching the saved cursor, 1048 saves or restores
        // only the cursor, and 1049 does both. Entering from the normal screen clears the
        // alternate one in each case.
        set_alt_screen(on, false);
        break;
    case 1048:
        if (on)
            save_cursor();
        else
            restore_cursor();
        break;
    case 1049:
        set_alt_screen(on, true);
        break;
    case 69:
        modes_.lr_margins = on;
        // The margins go back to the full width on both switching on and off, so values from an
        // earlier use do not return; a program sets new ones with "CSI s" afterwards.
        left_ = 0;
        right_ = cols_;
        break;
    case 1000:
    case 1002:
    case 1003:
        // The three tracking modes share one setting. The last one set wins, and resetting any of
        // them turns tracking off: 1000 on, 1003 on, 1000 off ends with none.
        modes_.mouse = !on            ? VTERM_PROP_MOUSE_NONE
                       : mode == 1000 ? VTERM_PROP_MOUSE_CLICK
                       : mode == 1002 ? VTERM_PROP_MOUSE_DRAG
                                      : VTERM_PROP_MOUSE_MOVE;
        encoder_mode();
        break;
    case 1005:
    case 1006:
    case 1015:
        encoder_mode(); // how mouse reports are written
        break;
    case 2004:
        modes_.bracketed_paste = on;
        encoder_mode();
        break;
    default:
        break;
    }
}

void ScreenModel::report_mode(const VtSequence& seq) {
    // DECRQM: 1 set, 2 reset, 0 not known.
    const int mode = seq.raw(0);
    // A mode that is not listed below keeps 0 and is still answered, so the program asking gets a
    // reply either way.
    int state = 0;
    auto is = [](bool on) { return on ? 1 : 2; };
    if (seq.leader == '?') {
        switch (mode) {
        case 1:
            state = is(modes_.app_cursor);
            break;
        case 6:
            state = is(modes_.origin);
            break;
        case 7:
            state = is(modes_.autowrap);
            break;
        case 25:
            state = is(modes_.cursor_visible);
            break;
        case 47:
        case 1047:
        case 1049:
            state = is(alt_active_);
            break;
        case 69:
            state = is(modes_.lr_margins);
            break;
        case 1000:
            state = is(modes_.mouse == VTERM_PROP_MOUSE_CLICK);
            break;
        case 1002:
            state = is(modes_.mouse == VTERM_PROP_MOUSE_DRAG);
            break;
        case 1003:
            state = is(modes_.mouse == VTERM_PROP_MOUSE_MOVE);
            break;
        case 2004:
            state = is(modes_.bracketed_paste);
            break;
        default:
            break;
        }
        reply("\x1b[?" + std::to_string(mode) + ";" + std::to_string(state) + "$y");
        return;
    }
    if (mode == 4) state = is(modes_.insert);
    if (mode == 20) state = is(modes_.newline);
    reply("\x1b[" + std::to_string(mode) + ";" + std::to_string(state) + "$y");
}

int ScreenModel::extended_colour(const VtSequence& seq, int k, uint32_t& out) const {
    // SGR 38, 48 and 58 at k: "5;n", "2;r;g;b" or their ':' forms ("2::r:g:b" with a colour
    // space first). Returns how many parameters it spans; `out` is set only for a whole colour.
    int subs = 0;
    // Counts the ':' parts that belong to this parameter: "38:5:196" has 2, "38:2:1:2:3" has 4 and
    // "38:2::1:2:3" has 5, the empty colour space included. From 5 on, red is therefore one place
    // further.
    while (seq.is_sub(k + 1 + subs))
        ++subs;
    if (subs > 0) {
        const int kind = seq.raw(k + 1);
        if (kind == 5 && subs >= 2) out = color::indexed(channel(seq.raw(k + 2)));
        if (kind == 2 && subs >= 4) {
            const int first = subs >= 5 ? k + 3 : k + 2; // past the colour space when it is there
            out =
                color::rgb(channel(seq.raw(first)), channel(seq.raw(first + 1)), channel(seq.raw(first + 2)));
        }
        // The whole ':' group is passed over even when it gave no colour, so its parts are not
        // read as attributes.
        return 1 + subs;
    }
    if (k + 1 >= seq.count) return 1;
    const int kind = seq.raw(k + 1);
    if (kind == 5) {
        if (k + 2 < seq.count) out = color::indexed(channel(seq.raw(k + 2)));
        // A sequence cut short spans only what is there: "38;5" spans 2 and leaves `out` alone.
        return std::min(3, seq.count - k);
    }
    if (kind == 2) {
        if (k + 4 < seq.count)
            out = color::rgb(channel(seq.raw(k + 2)), channel(seq.raw(k + 3)), channel(seq.raw(k + 4)));
        return std::min(5, seq.count - k);
    }
    return 2;
}

void ScreenModel::select_graphic_rendition(const VtSequence& seq) {
    // "CSI m" without parameters means the same as "CSI 0m".
    if (seq.count == 0) {
        pen_ = Pen{};
        return;
    }
    auto flag = [&](uint16_t f, bool on) { pen_.flags = on ? (pen_.flags | f) : (pen_.flags & ~f); };
    for (int k = 0; k < seq.count;) {
        const int p = seq.raw(k);
        int span = 1;
        // Takes in the ':' parts of this parameter. Without it the 3 in "4:3", a style of
        // underline, would be read next as italic.
        while (seq.is_sub(k + span))
            ++span;
        switch (p) {
        case 0:
            pen_ = Pen{};
            break;
        case 1:
            flag(BOLD, true);
            break;
        case 3:
            flag(ITALIC, true);
            break;
        case 4: // "4:0" is no underline; the other styles show as one
            flag(UNDERLINE, !(span > 1 && seq.raw(k + 1) == 0));
            break;
        case 5:
        case 6:
            flag(BLINK, true);
            break;
        case 7:
            flag(REVERSE, true);
            break;
        case 9:
            flag(STRIKE, true);
            break;
        case 21:
            flag(UNDERLINE, true);
            break;
        case 22:
            flag(BOLD, false);
            break;
        case 23:
            flag(ITALIC, false);
            break;
        case 24:
            flag(UNDERLINE, false);
            break;
        case 25:
            flag(BLINK, false);
            break;
        case 27:
            flag(REVERSE, false);
            break;
        case 29:
            flag(STRIKE, false);
            break;
        case 38:
        case 48:
        case 58: { // the underline colour is read past and not kept
            uint32_t c = color::DEFAULT;
            bool set = false;
            // A marker for "no colour found": if it is unchanged after the call, the colour was
            // incomplete or of an unknown kind, and the pen keeps the one it had.
            uint32_t probe = 0xffffffffu;
            span = extended_colour(seq, k, probe);
            if (probe != 0xffffffffu) {
                c = probe;
                set = true;
            }
            if (set && p == 38) pen_.fg = c;
            if (set && p == 48) pen_.bg = c;
            break;
        }
        case 39:
            pen_.fg = color::DEFAULT;
            break;
        case 49:
            pen_.bg = color::DEFAULT;
            break;
        default:
            // The base colours are entries 0 to 7 and the bright ones 8 to 15: 31 gives entry 1,
            // 91 gives entry 9.
            if (p >= 30 && p <= 37) pen_.fg = color::indexed(uint8_t(p - 30));
            if (p >= 40 && p <= 47) pen_.bg = color::indexed(uint8_t(p - 40));
            if (p >= 90 && p <= 97) pen_.fg = color::indexed(uint8_t(p - 90 + 8));
            if (p >= 100 && p <= 107) pen_.bg = color::indexed(uint8_t(p - 100 + 8));
            break;
        }
        // At least one parameter is consumed on each turn, so the loop ends.
        k += std::max(1, span);
    }
}

// Takes rows counted from 1 with both ends included, and stores them from 0 with the end excluded:
// "5;20" becomes top_ 4 and bottom_ 20. A bottom past the screen is cut to it. A region of fewer
// than two rows is ignored and the cursor stays; a valid one homes the cursor.
void ScreenModel::set_scroll_region(int top, int bottom) {
    bottom = std::min(bottom, rows_);
    if (top < 1 || top >= bottom) return;
    top_ = top - 1;
    bottom_ = bottom;
    move_to_origin(0, 0);
}

// The same conversion and checks as set_scroll_region, for columns: at least two must remain, or
// the old margins stay.
void ScreenModel::set_margins(int left, int right) {
    right = std::min(right, cols_);
    if (left < 1 || left >= right) return;
    left_ = left - 1;
    right_ = right;
    move_to_origin(0, 0);
}

void ScreenModel::device_status(const VtSequence& seq) {
    const int mode = seq.raw(0);
    if (mode == 5) {
        reply("\x1b[0n");
    } else if (mode == 6) {
        // The cursor counted from 1, from the region's corner in origin mode.
        int row = cursor_.row + 1, col = cursor_.col + 1;
        // Undoes what move_to_origin adds, so a program can send the reported position back: with
        // top_ at 4 and the cursor on row 6, the answer is row 3.
        if (modes_.origin) {
            row -= top_;
            if (modes_.lr_margins) col -= left_;
        }
        const std::string lead = seq.leader == '?' ? "\x1b[?" : "\x1b[";
        reply(lead + std::to_string(row) + ";" + std::to_string(col) + "R");
    }
}

void ScreenModel::osc_dispatch(std::string_view body, bool bel) {
    last_width_ = 0;
    const std::size_t semi = body.find(';');
    int command = 0;
    if (semi == std::string_view::npos || !parse_number(body.substr(0, semi), command)) return;
    if (command == 0 || command == 2) {
        // Only the first semicolon separates, so a title may hold others: "2;a;b" sets "a;b".
        title_ = QString::fromUtf8(body.data() + semi + 1, qsizetype(body.size() - semi - 1));
    } else if (command == 4 || (command >= 10 && command <= 12)) {
        answer_osc(body, bel);
    }
}

void ScreenModel::answer_osc(std::string_view body, bool bel) {
    if (!color_for) return;
    const std::vector<std::string_view> f = split_fields(body);
    int command = 0;
    if (f.size() < 2 || !parse_number(f[0], command)) return;
    // The answer ends the way the question did, with BEL or with ST.
    const char* end = bel ? "\x07" : "\x1b\\";
    std::string answer;
    auto add = [&](const std::string& prefix, int slot) {
        const long rgb = color_for(slot);
        // A negative value means there is no colour to tell, and that slot is left out of the
        // answer.
        if (rgb < 0) return;
        answer += "\x1b]" + prefix + xterm_rgb((unsigned long)rgb) + end;
    };
    if (command == 4) {
        // Pairs of palette index and "?" (a colour spec there sets the entry: not taken).
        for (std::size_t k = 1; k + 1 < f.size(); k += 2) {
            // An index without a partner at the end is not looked at, and a bad pair is skipped
            // without stopping the ones after it.
            int index = 0;
            if (f[k + 1] != "?" || !parse_number(f[k], index) || index > 255) continue;
            add("4;" + std::to_string(index) + ";", index);
        }
    } else if (command >= 10 && command <= 12) {
        // "10;?;?" asks for the foreground and then the background, and so on.
        for (std::size_t k = 1; k < f.size() && command + int(k) - 1 <= 12; ++k) {
            if (f[k] != "?") continue;
            // Each field asks for the next colour up from the command: in "11;?;?" the first is 11
            // and the second 12, where the loop stops.
            const int which = command + int(k) - 1;
            add(std::to_string(which) + ";", COLOR_FOREGROUND + (which - 10));
        }
    }
    reply(answer);
}

void ScreenModel::dcs_dispatch(const VtSequence& header, std::string_view data) {
    last_width_ = 0;
    // DECRQSS ("DCS $ q" setting ST): the pen and the scroll region are told; anything else is
    // answered as not known.
    if (header.intermediate_count != 1 || header.intermediates[0] != '$' || header.final != 'q' ||
        header.leader)
        return;
    std::string setting;
    if (data == "m") {
        // Starts from a reset, so the answer describes the whole pen when sent back: bold with
        // foreground entry 1 gives "0;1;31m". A default colour adds nothing, as the 0 covers it.
        setting = "0";
        const std::pair<uint16_t, const char*> flags[] = {{BOLD, ";1"},  {ITALIC, ";3"},  {UNDERLINE, ";4"},
                                                          {BLINK, ";5"}, {REVERSE, ";7"}, {STRIKE, ";9"}};
        for (const auto& [f, code] : flags)
            if (pen_.flags & f) setting += code;
        auto colour = [&](uint32_t c, int base, int extended) {
            if (color::kind(c) == color::INDEXED) {
                // Picks the form by index: foreground 1 is "31", 9 is "91" (30 + 60 + 9 - 8), and
                // 196 is "38;5;196".
                const int i = int(c & 0xff);
                if (i < 8)
                    setting += ";" + std::to_string(base + i);
                else if (i < 16)
                    setting += ";" + std::to_string(base + 60 + i - 8);
                else
                    setting += ";" + std::to_string(extended) + ";5;" + std::to_string(i);
            } else if (color::kind(c) == color::RGB) {
                setting += ";" + std::to_string(extended) + ";2;" + std::to_string((c >> 16) & 0xff) + ";" +
                           std::to_string((c >> 8) & 0xff) + ";" + std::to_string(c & 0xff);
            }
        };
        colour(pen_.fg, 30, 38);
        colour(pen_.bg, 40, 48);
        setting += "m";
    } else if (data == "r") {
        // The reverse of set_scroll_region: the excluded end counted from 0 equals the included
        // end counted from 1, so only the top needs the +1.
        setting = std::to_string(top_ + 1) + ";" + std::to_string(bottom_) + "r";
    }
    // Both known settings always produce text, so an empty string here means the request was not
    // recognised.
    if (setting.empty())
        reply("\x1bP0$r\x1b\\");
    else
        reply("\x1bP1$r" + setting + "\x1b\\");
}

} // namespace hd
