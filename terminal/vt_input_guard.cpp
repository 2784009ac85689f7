#include "terminal/vt_input_guard.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace hd::term {

namespace {

constexpr unsigned char ESC = 0x1b;
constexpr unsigned char BEL = 0x07;
constexpr unsigned char CAN = 0x18;
constexpr unsigned char SUB = 0x1a;
constexpr size_t NONE = std::string_view::npos;
constexpr int MAX_DIGITS = 5; // 65535, the largest number a sequence may carry after a rewrite

bool is_final(unsigned char c) {
    return c >= 0x40 && c <= 0x7e;
}

struct Slot {
    char separator; // the ';' or ':' before it, 0 for the first
    std::string number;
};

std::vector<Slot> split_slots(std::string_view params) {
    std::vector<Slot> slots{{0, {}}};
    for (char c : params) {
        if (c == ';' || c == ':') {
            slots.push_back({c, {}});
        } else {
            slots.back().number += c;
        }
    }
    for (Slot& s : slots) {
        if (s.number.size() <= MAX_DIGITS) continue;
        long value = 0;
        for (char d : s.number)
            value = std::min(65535L, value * 10 + (d - '0'));
        s.number = std::to_string(value);
    }
    return slots;
}

void append_slots(std::string& out, const std::vector<Slot>& slots, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
        if (k > from) out += slots[k].separator;
        out += slots[k].number;
    }
}

// How many slots the SGR attribute starting at `k` spans: its colon sub-parameters, or for
// the semicolon forms of the extended colours 38/48/58 "5;n" (3 slots) and "2;r;g;b" (5).
size_t sgr_unit_length(const std::vector<Slot>& slots, size_t k) {
    size_t end = k + 1;
    while (end < slots.size() && slots[end].separator == ':')
        ++end;
    if (end != k + 1) return end - k;
    const std::string& n = slots[k].number;
    if ((n == "38" || n == "48" || n == "58") && k + 1 < slots.size()) {
        const std::string& form = slots[k + 1].number;
        size_t want = form == "5" ? 3 : form == "2" ? 5 : 1;
        return std::min(want, slots.size() - k);
    }
    return 1;
}

} // namespace

std::string VtInputGuard::rewrite(std::string_view seq) {
    // seq: ESC '[' leader? params intermediates? final
    const char final_byte = seq.back();
    size_t p = 2;
    std::string leader, params, intermediates;
    while (p + 1 < seq.size() && seq[p] >= 0x3c && seq[p] <= 0x3f)
        leader += seq[p++];
    for (; p + 1 < seq.size(); ++p) {
        const unsigned char c = seq[p];
        if (c >= 0x30 && c <= 0x3b) {
            if (intermediates.empty()) params += char(c);
        } else if (c >= 0x20 && c <= 0x2f) {
            intermediates += char(c);
        }
    }
    const std::vector<Slot> slots = split_slots(params);
    std::string out;
    if (final_byte == 'm' && leader.empty() && intermediates.empty()) {
        // Several SGRs, each within the limit, applied in order: the same pen in the end.
        std::vector<std::pair<size_t, size_t>> units; // first slot, slot count
        for (size_t k = 0; k < slots.size();) {
            const size_t length = sgr_unit_length(slots, k);
            if (slots[k].number != "58") units.emplace_back(k, std::min(length, size_t(MAX_SLOTS)));
            k += length;
        }
        size_t used = 0;
        for (const auto& [first, count] : units) {
            if (used > 0 && used + count > size_t(MAX_SLOTS)) {
                out += 'm';
                used = 0;
            }
            out += used == 0 ? "\x1b[" : ";";
            append_slots(out, slots, first, first + count);
            used += count;
        }
        if (used > 0) out += 'm';
        return out;
    }
    out += "\x1b[";
    out += leader;
    append_slots(out, slots, 0, std::min(slots.size(), size_t(MAX_SLOTS)));
    out += intermediates;
    out += final_byte;
    return out;
}

void VtInputGuard::reset() {
    state_ = State::Ground;
    held_.clear();
    in_osc_ = false;
    osc_body_.clear();
    osc_long_ = false;
}

void VtInputGuard::feed(std::string_view in, const Sink& sink) {
    const size_t n = in.size();
    size_t i = 0;
    size_t span = 0;   // first byte not handed on yet
    size_t seq = NONE; // where the current sequence began in `in`; NONE when it began in held_
    auto flush_to = [&](size_t end) {
        if (end > span) sink(in.substr(span, end - span));
        span = end;
    };
    // A sequence interrupted by a control byte continues in held_, so the control can go first
    // (libvterm acts on C0 controls in the middle of a sequence too).
    auto hold_sequence = [&]() {
        if (seq != NONE) {
            flush_to(seq);
            seq = NONE;
        }
        held_.append(in.substr(span, i - span));
        span = i;
    };
    // The OSC that just ended, once its last byte has gone on.
    auto osc_ended = [&](bool bel) {
        if (!in_osc_) return;
        in_osc_ = false;
        const std::string body = std::exchange(osc_body_, {});
        if (osc_long_ || !on_osc) return;
        on_osc(body, bel);
    };
    auto drop_sequence = [&]() {
        if (seq != NONE) {
            flush_to(seq);
            seq = NONE;
        }
        held_.clear();
        span = i;
    };

    while (i < n) {
        const unsigned char c = in[i];
        switch (state_) {
        case State::Ground: {
            const void* hit = std::memchr(in.data() + i, ESC, n - i);
            if (!hit) {
                i = n;
                break;
            }
            seq = size_t(static_cast<const char*>(hit) - in.data());
            i = seq + 1;
            state_ = State::Escape;
            escape_intermediates_ = false;
            length_ = 1;
            break;
        }
        case State::Escape:
            if (c == '[' && escape_intermediates_) {
                // libvterm starts a control sequence after intermediates too, and forgets them:
                // the sequence goes on as a plain "ESC [".
                hold_sequence();
                held_.assign("\x1b");
            }
            if (c == '[') {
                state_ = State::Csi;
                slots_ = 1;
                digits_ = 0;
                value_ = 0;
                in_sub_param_ = false;
                underline_colour_ = false;
                needs_rewrite_ = false;
                length_ = 2;
                ++i;
            } else if (c >= 0x20 && c <= 0x2f) {
                // An intermediate (ESC ( B designates a character set): the escape goes on.
                if (++length_ > MAX_SEQUENCE_BYTES) {
                    hold_sequence(); // libvterm keeps only a few; so do we
                    span = i + 1;
                } else {
                    escape_intermediates_ = true;
                }
                ++i;
            } else if ((c < 0x20 && c != ESC && c != CAN && c != SUB) || c >= 0x7f) {
                // libvterm acts on a C0 control and stays in the escape, and passes over DEL
                // and bytes above ASCII there: a '[' after them still starts a control
                // sequence. The control goes on first; the other bytes are dropped as libvterm
                // drops them.
                hold_sequence();
                if (c < 0x20 && c != 0) sink(in.substr(i, 1));
                ++i;
                span = i;
            } else {
                // Not a control sequence: ESC and what follows go on unchanged, in one piece
                // (libvterm misreads some escapes cut between two writes).
                const bool opens_string = c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_';
                if (c != ESC) {
                    if (seq == NONE) {
                        held_.push_back(char(c));
                        sink(held_);
                        held_.clear();
                        span = i + 1;
                    }
                    ++i;
                    if (c == '8' && escape_intermediates_ && after_alignment) {
                        // ESC # 8 (DECALN) fills the screen without touching what a repeat
                        // repeats: said once libvterm has it.
                        flush_to(i);
                        after_alignment();
                    }
                } else {
                    // ESC ESC: the first one means nothing, and handed on alone it would leave
                    // libvterm in an escape the guard no longer follows.
                    if (seq != NONE) flush_to(seq);
                    seq = NONE;
                    held_.clear();
                    span = i;
                }
                // OSC, DCS, SOS, PM, APC: a string up to its end.
                state_ = c != ESC && opens_string ? State::String : State::Ground;
                in_osc_ = state_ == State::String && c == ']';
                osc_body_.clear();
                osc_long_ = false;
            }
            break;
        case State::String:
            // libvterm 0.1.4 reads past its input on strings that hold controls next to an ESC,
            // or whose ESC ends one write: inside a string, controls (which a string's text never
            // shows) are dropped, and an ESC is held until the byte after it is known.
            if (c == ESC) {
                flush_to(i);
                held_.assign("\x1b");
                ++i;
                span = i;
                state_ = State::StringEscape;
            } else if (c == BEL) {
                ++i;
                state_ = State::Ground;
                flush_to(i);
                osc_ended(true);
            } else if (c == CAN || c == SUB) {
                ++i;
                state_ = State::Ground;
                in_osc_ = false; // cancelled: nothing to answer
            } else if (c < 0x20 || c == 0x7f) {
                flush_to(i);
                ++i;
                span = i;
            } else {
                if (in_osc_) {
                    if (osc_body_.size() < MAX_OSC_BYTES)
                        osc_body_ += char(c);
                    else
                        osc_long_ = true;
                }
                ++i;
            }
            break;
        case State::StringEscape:
            if (c == '\\') { // ST
                held_.push_back(char(c));
                sink(held_);
                held_.clear();
                ++i;
                span = i;
                state_ = State::Ground;
                osc_ended(false);
            } else if (c == CAN || c == SUB) { // the string cancelled
                held_.clear();
                span = i;
                state_ = State::Ground;
                in_osc_ = false;
            } else if (c < 0x20 || c >= 0x7f) {
                ++i; // another ESC changes nothing; a control or a byte above ASCII is dropped
                span = i;
            } else {
                // An escape inside the string ends it: the string is closed here (ST), and the
                // escape goes on as one of its own.
                sink("\x1b\\");
                osc_ended(false); // held_ keeps the ESC: it begins the next escape
                seq = NONE;
                state_ = State::Escape;
                escape_intermediates_ = false;
                length_ = 1;
            }
            break;
        case State::Csi:
            if (++length_ > MAX_SEQUENCE_BYTES) {
                drop_sequence();
                state_ = State::Discard;
                break;
            }
            if (c >= 0x30 && c <= 0x3f) {
                if (c == ';' || c == ':') {
                    if (++slots_ > MAX_SLOTS) needs_rewrite_ = true;
                    if (c == ';' && value_ == 58 && digits_ > 0 && !in_sub_param_) underline_colour_ = true;
                    in_sub_param_ = c == ':';
                    digits_ = 0;
                    value_ = 0;
                } else if (c <= '9') {
                    if (++digits_ > MAX_DIGITS) needs_rewrite_ = true;
                    if (value_ < 100000) value_ = value_ * 10 + (c - '0');
                }
                ++i;
            } else if (c >= 0x20 && c <= 0x2f) {
                ++i;
            } else if (is_final(c)) {
                ++i;
                state_ = State::Ground;
                if (c == 'b' && repeat_allowed) {
                    // A repeat (REP) of nothing, or of a zero-width character, never ends in
                    // libvterm: it is dropped unless the last character printed has a width.
                    if (seq != NONE) flush_to(seq);
                    if (!repeat_allowed()) {
                        held_.clear();
                        seq = NONE;
                        span = i;
                        break;
                    }
                }
                if (c == 'm' && underline_colour_) needs_rewrite_ = true;
                if (seq == NONE) {
                    held_.append(in.substr(span, i - span));
                    span = i;
                    if (needs_rewrite_)
                        sink(rewrite(held_));
                    else
                        sink(held_);
                    held_.clear();
                } else if (needs_rewrite_) {
                    flush_to(seq);
                    sink(rewrite(in.substr(seq, i - seq)));
                    span = i;
                }
                seq = NONE;
            } else if (c == ESC || c == CAN || c == SUB || c >= 0x80) {
                // The sequence is cancelled; the parser would drop it as well.
                drop_sequence();
                state_ = State::Ground;
                if (c != ESC) ++i;
            } else {
                // A C0 control (acted on at once) or NUL/DEL (ignored) inside the sequence.
                hold_sequence();
                if (c != 0 && c != 0x7f) sink(in.substr(i, 1));
                ++i;
                span = i;
            }
            break;
        case State::Discard:
            if (c == ESC) {
                state_ = State::Ground;
                break;
            }
            ++i;
            if (is_final(c) || c == CAN || c == SUB) {
                state_ = State::Ground;
                span = i;
            } else if (c < 0x20 && c != 0) {
                sink(in.substr(i - 1, 1));
            }
            span = i;
            break;
        }
    }
    if (state_ == State::Escape || state_ == State::Csi) {
        if (seq != NONE) {
            flush_to(seq);
            held_.assign(in.substr(seq));
        } else {
            held_.append(in.substr(span));
        }
        return;
    }
    if (state_ == State::Ground || state_ == State::String || state_ == State::StringEscape) flush_to(n);
}

} // namespace hd::term
