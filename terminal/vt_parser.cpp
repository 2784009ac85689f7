/*
 * Splits a byte stream into runs of printable ASCII, decoded characters, controls and complete
 * sequences, and calls a VtHandler for them in the order they end. Plain text goes through
 * ground(), which scans quickly and decodes UTF-8; an ESC moves the work to the loop in feed(),
 * where TABLE gives an action and a next state for the current state and byte. The state, a
 * half-read character, the parameter being read and the string so far are kept in members, so
 * input may be cut at any byte between two feeds. seq_ and string_ are reused, so a handler must
 * copy what it wants to keep.
 */
#include "terminal/vt_parser.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hd::term {

namespace {

using State = VtParser::State;

constexpr unsigned char ESC = 0x1b;
constexpr unsigned char CAN = 0x18;
constexpr unsigned char SUB = 0x1a;
constexpr unsigned char BEL = 0x07;
constexpr char32_t REPLACEMENT = 0xfffd;

// What a byte does in a state other than the ground (ESC, CAN and SUB are taken before the table).
enum Action : uint8_t {
    None,         // nothing (ignored, or only the state changes)
    Execute,      // a C0 control, acted on inside the sequence
    Collect,      // an intermediate
    Leader,       // a private marker before the parameters
    Digit,        // a parameter digit
    Separator,    // ';'
    SubSeparator, // ':'
    EscDispatch,
    CsiDispatch,
    Hook,      // the final byte of a DCS header: its data follows
    Put,       // a byte of a string
    StringEnd, // BEL ending an OSC
    Reground,  // a byte above ASCII: the sequence ends, the byte is read again as text
};

// One cell for a state and a byte value. The action runs before the state changes, so it still
// sees the state the byte arrived in.
struct Transition {
    uint8_t action;
    State next;
};

using Row = std::array<Transition, 256>;
using Table = std::array<Row, std::size_t(State::Count)>;

// Later calls overwrite earlier ones, so each row goes from wide ranges to its exceptions;
// changing the order of the calls can change the parser.
constexpr void fill(Row& row, int from, int to, Action action, State next) {
    // The counter is an int because an unsigned char could never pass 0xff, and a range up to
    // there would loop forever.
    for (int c = from; c <= to; ++c)
        row[std::size_t(c)] = Transition{uint8_t(action), next};
}

// C0 controls other than ESC, CAN and SUB.
constexpr void controls(Row& row, Action action, State stay) {
    fill(row, 0x00, 0x17, action, stay);
    fill(row, 0x19, 0x19, action, stay);
    fill(row, 0x1c, 0x1f, action, stay);
}

constexpr Table make_table() {
    Table t{};
    // The Ground row is filled like the others but not looked up: feed() sends that state to
    // ground() before it reaches the table.
    for (auto& row : t)
        fill(row, 0x00, 0xff, None, State::Ground);
    auto& esc = t[std::size_t(State::Escape)];
    controls(esc, Execute, State::Escape);
    fill(esc, 0x20, 0x2f, Collect, State::EscapeIntermediate);
    fill(esc, 0x30, 0x7e, EscDispatch, State::Ground);
    // From here single bytes are taken back out of the dispatch range above: '[' opens a control
    // sequence, ']' an OSC, 'P' a DCS, and 'X', '^' and '_' open strings that are read over and
    // not kept.
    fill(esc, 0x5b, 0x5b, None, State::CsiEntry);
    fill(esc, 0x5d, 0x5d, None, State::OscString);
    fill(esc, 0x50, 0x50, None, State::DcsEntry);
    fill(esc, 0x58, 0x58, None, State::StringIgnore);
    fill(esc, 0x5e, 0x5f, None, State::StringIgnore);
    fill(esc, 0x7f, 0x7f, None, State::Escape);
    fill(esc, 0x80, 0xff, Reground, State::Ground);

    auto& esc_i = t[std::size_t(State::EscapeIntermediate)];
    controls(esc_i, Execute, State::EscapeIntermediate);
    fill(esc_i, 0x20, 0x2f, Collect, State::EscapeIntermediate);
    // There are no openers in this row: after an intermediate, '[' is an ordinary final byte, so
    // ESC ( [ is dispatched as an escape and begins no control sequence.
    fill(esc_i, 0x30, 0x7e, EscDispatch, State::Ground);
    fill(esc_i, 0x7f, 0x7f, None, State::EscapeIntermediate);
    fill(esc_i, 0x80, 0xff, Reground, State::Ground);

    auto& csi = t[std::size_t(State::CsiEntry)];
    controls(csi, Execute, State::CsiEntry);
    fill(csi, 0x20, 0x2f, Collect, State::CsiIntermediate);
    fill(csi, 0x30, 0x39, Digit, State::CsiParam);
    fill(csi, 0x3a, 0x3a, SubSeparator, State::CsiParam);
    fill(csi, 0x3b, 0x3b, Separator, State::CsiParam);
    fill(csi, 0x3c, 0x3f, Leader, State::CsiParam);
    fill(csi, 0x40, 0x7e, CsiDispatch, State::Ground);
    fill(csi, 0x7f, 0x7f, None, State::CsiEntry);
    fill(csi, 0x80, 0xff, Reground, State::Ground);

    auto& csi_p = t[std::size_t(State::CsiParam)];
    controls(csi_p, Execute, State::CsiParam);
    fill(csi_p, 0x20, 0x2f, Collect, State::CsiIntermediate);
    fill(csi_p, 0x30, 0x39, Digit, State::CsiParam);
    fill(csi_p, 0x3a, 0x3a, SubSeparator, State::CsiParam);
    fill(csi_p, 0x3b, 0x3b, Separator, State::CsiParam);
    // A private marker counts once, before the parameters. ESC [ 1 ? h turns to CsiIgnore at the
    // '?', and the 'h' then ends it without a dispatch.
    fill(csi_p, 0x3c, 0x3f, None, State::CsiIgnore);
    fill(csi_p, 0x40, 0x7e, CsiDispatch, State::Ground);
    fill(csi_p, 0x7f, 0x7f, None, State::CsiParam);
    fill(csi_p, 0x80, 0xff, Reground, State::Ground);

    auto& csi_i = t[std::size_t(State::CsiIntermediate)];
    controls(csi_i, Execute, State::CsiIntermediate);
    fill(csi_i, 0x20, 0x2f, Collect, State::CsiIntermediate);
    fill(csi_i, 0x30, 0x3f, None, State::CsiIgnore);
    fill(csi_i, 0x40, 0x7e, CsiDispatch, State::Ground);
    fill(csi_i, 0x7f, 0x7f, None, State::CsiIntermediate);
    fill(csi_i, 0x80, 0xff, Reground, State::Ground);

    auto& csi_x = t[std::size_t(State::CsiIgnore)];
    // Controls still act while the rest of a malformed sequence is thrown away.
    controls(csi_x, Execute, State::CsiIgnore);
    fill(csi_x, 0x20, 0x3f, None, State::CsiIgnore);
    fill(csi_x, 0x40, 0x7e, None, State::Ground);
    fill(csi_x, 0x7f, 0x7f, None, State::CsiIgnore);
    fill(csi_x, 0x80, 0xff, Reground, State::Ground);

    // Device control strings: controls inside them are ignored.
    auto& dcs = t[std::size_t(State::DcsEntry)];
    controls(dcs, None, State::DcsEntry);
    fill(dcs, 0x20, 0x2f, Collect, State::DcsIntermediate);
    fill(dcs, 0x30, 0x39, Digit, State::DcsParam);
    fill(dcs, 0x3a, 0x3a, SubSeparator, State::DcsParam);
    fill(dcs, 0x3b, 0x3b, Separator, State::DcsParam);
    fill(dcs, 0x3c, 0x3f, Leader, State::DcsParam);
    fill(dcs, 0x40, 0x7e, Hook, State::DcsPassthrough);
    fill(dcs, 0x7f, 0x7f, None, State::DcsEntry);
    // Unlike in a control sequence, a byte above ASCII does not return to the ground here; the
    // data still to come would then be read as text.
    fill(dcs, 0x80, 0xff, None, State::DcsIgnore);

    auto& dcs_p = t[std::size_t(State::DcsParam)];
    controls(dcs_p, None, State::DcsParam);
    fill(dcs_p, 0x20, 0x2f, Collect, State::DcsIntermediate);
    fill(dcs_p, 0x30, 0x39, Digit, State::DcsParam);
    fill(dcs_p, 0x3a, 0x3a, SubSeparator, State::DcsParam);
    fill(dcs_p, 0x3b, 0x3b, Separator, State::DcsParam);
    fill(dcs_p, 0x3c, 0x3f, None, State::DcsIgnore);
    fill(dcs_p, 0x40, 0x7e, Hook, State::DcsPassthrough);
    fill(dcs_p, 0x7f, 0x7f, None, State::DcsParam);
    fill(dcs_p, 0x80, 0xff, None, State::DcsIgnore);

    auto& dcs_i = t[std::size_t(State::DcsIntermediate)];
    controls(dcs_i, None, State::DcsIntermediate);
    fill(dcs_i, 0x20, 0x2f, Collect, State::DcsIntermediate);
    fill(dcs_i, 0x30, 0x3f, None, State::DcsIgnore);
    fill(dcs_i, 0x40, 0x7e, Hook, State::DcsPassthrough);
    fill(dcs_i, 0x7f, 0x7f, None, State::DcsIntermediate);
    fill(dcs_i, 0x80, 0xff, None, State::DcsIgnore);

    auto& dcs_data = t[std::size_t(State::DcsPassthrough)];
    // In the data, unlike in the header, controls are kept, BEL included. The data ends at ESC,
    // CAN or SUB.
    controls(dcs_data, Put, State::DcsPassthrough);
    fill(dcs_data, 0x20, 0x7e, Put, State::DcsPassthrough);
    fill(dcs_data, 0x7f, 0x7f, None, State::DcsPassthrough);
    fill(dcs_data, 0x80, 0xff, Put, State::DcsPassthrough);

    // No cell leads out of these two states. The way out is ESC, CAN or SUB, which feed() takes
    // before the table; a BEL does not end such a string.
    fill(t[std::size_t(State::DcsIgnore)], 0x00, 0xff, None, State::DcsIgnore);
    fill(t[std::size_t(State::StringIgnore)], 0x00, 0xff, None, State::StringIgnore);

    auto& osc = t[std::size_t(State::OscString)];
    controls(osc, None, State::OscString);
    // Must follow controls(), which marks BEL as ignored. Bytes from 0x80 on are stored undecoded,
    // so the handler gets them raw.
    fill(osc, BEL, BEL, StringEnd, State::Ground);
    fill(osc, 0x20, 0xff, Put, State::OscString);
    fill(osc, 0x7f, 0x7f, None, State::OscString);
    return t;
}

constexpr Table TABLE = make_table();

// The first byte from `p` that is not printable ASCII (0x20 to 0x7e), or `end`.
inline const unsigned char* skip_printable(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7f);
    // Whole blocks of 16 only, so that no load reads past `end`; the plain loop below takes what
    // remains.
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Compared as signed bytes, everything from 0x80 on is below 0x20 too.
        const __m128i stop = _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del));
        const int mask = _mm_movemask_epi8(stop);
        // Bit k of the mask stands for byte k. For a block beginning "ab\n" the lowest bit set is
        // bit 2, and p + 2 is returned.
        if (mask != 0) return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    while (p < end && *p >= 0x20 && *p < 0x7f)
        ++p;
    return p;
}

} // namespace

// seq_ and the parameter fields are left as they are, since enter() clears them at the next ESC. A
// half-read character is forgotten without a U+FFFD, and an unfinished string is not handed on.
void VtParser::reset() {
    state_ = State::Ground;
    need_ = 0;
    string_.clear();
    string_long_ = false;
}

void VtParser::enter(State next) {
    switch (next) {
    case State::Escape:
    case State::CsiEntry:
    case State::DcsEntry:
        // The parameters themselves are written as they are read: only what says how many.
        seq_.leader = 0;
        seq_.intermediate_count = 0;
        seq_.final = 0;
        seq_.count = 0;
        seq_.sub_params = 0;
        value_ = 0;
        have_value_ = false;
        drop_ = false;
        break;
    case State::OscString:
    // seq_ and drop_ stay untouched here: for a DCS they hold the header, which is handed on with
    // the data when the string ends.
    case State::DcsPassthrough:
        string_.clear();
        string_long_ = false;
        break;
    default:
        break;
    }
    state_ = next;
}

// One intermediate too many does not stop the reading. The sequence runs on to its final byte and
// is left out there, so its tail is not taken for text.
void VtParser::collect(unsigned char c) {
    if (seq_.intermediate_count < VtSequence::MAX_INTERMEDIATES)
        seq_.intermediates[seq_.intermediate_count++] = char(c);
    else
        drop_ = true;
}

void VtParser::param_digit(unsigned char c) {
    value_ = value_ * 10 + uint32_t(c - '0');
    // Held down after every digit, not at the end, so each multiplication starts from at most
    // MAX_VALUE however long the number is.
    if (value_ > uint32_t(VtSequence::MAX_VALUE)) value_ = VtSequence::MAX_VALUE;
    have_value_ = true;
}

void VtParser::param_separator(bool sub) {
    // Ends the parameter being read; the next one is a part of it after ':'.
    if (seq_.count < VtSequence::MAX_PARAMS) seq_.params[seq_.count] = uint16_t(value_);
    if (seq_.count <= VtSequence::MAX_PARAMS) ++seq_.count; // one past the limit: later ones dropped
    // Bit k marks parameter k as a part of the one before it. For "4:3" the ':' stores 4 at index
    // 0 and sets bit 1; the final byte then stores 3 at index 1, and count is 2.
    if (sub && seq_.count < VtSequence::MAX_PARAMS) seq_.sub_params |= 1u << seq_.count;
    value_ = 0;
    // A separator promises one more parameter, even an empty one: ESC [ 5 ; m ends with 5 and 0,
    // while ESC [ m has a count of 0.
    have_value_ = true;
}

void VtParser::end_string(VtHandler& h) {
    // The string in progress ends (BEL, or the ESC of ST): handed on unless it ran too long.
    if (state_ == State::OscString) {
        // Sent at the ESC, before the next byte is known. The backslash of ST then reaches the
        // handler as an escape of its own, through esc_dispatch.
        if (!string_long_) h.osc_dispatch(string_, false);
    } else if (state_ == State::DcsPassthrough) {
        if (!string_long_ && !drop_) h.dcs_dispatch(seq_, string_);
    }
    string_.clear();
}

const unsigned char* VtParser::utf8(const unsigned char* p, const unsigned char* end, VtHandler& h) {
    // Continues a character begun; a byte that cannot continue it makes it U+FFFD and is read
    // again from the ground.
    while (need_ > 0 && p < end) {
        const unsigned char c = *p;
        // The bounds can be narrower for the second byte of a character and are 0x80 to 0xbf after
        // it. E2 82 41 gives one U+FFFD, then 'A' as text.
        if (c < lower_ || c > upper_) {
            need_ = 0;
            h.print(REPLACEMENT);
            return p;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20ac.
        cp_ = (cp_ << 6) | (c & 0x3fu);
        lower_ = 0x80;
        upper_ = 0xbf;
        ++p;
        if (--need_ == 0) h.print(char32_t(cp_));
    }
    return p;
}

const unsigned char* VtParser::ground(const unsigned char* p, const unsigned char* end, VtHandler& h) {
    while (p < end) {
        // Also finishes a character whose first bytes came in an earlier feed.
        if (need_ > 0) {
            p = utf8(p, end, h);
            continue;
        }
        const unsigned char* run = p;
        p = skip_printable(p, end);
        if (p > run) h.print_ascii(reinterpret_cast<const char*>(run), std::size_t(p - run));
        if (p == end) break;
        const unsigned char c = *p++;
        if (c >= 0x80) {
            lower_ = 0x80;
            upper_ = 0xbf;
            // 0xc0 and 0xc1 could begin only overlong forms. They get a U+FFFD each, as do stray
            // continuation bytes and everything from 0xf5 on.
            if (c >= 0xc2 && c <= 0xdf) {
                cp_ = c & 0x1fu;
                need_ = 1;
            } else if (c >= 0xe0 && c <= 0xef) {
                cp_ = c & 0x0fu;
                need_ = 2;
                if (c == 0xe0) lower_ = 0xa0; // no overlong forms
                if (c == 0xed) upper_ = 0x9f; // no surrogates
            } else if (c >= 0xf0 && c <= 0xf4) {
                cp_ = c & 0x07u;
                need_ = 3;
                if (c == 0xf0) lower_ = 0x90;
                if (c == 0xf4) upper_ = 0x8f; // nothing past U+10FFFF
            } else {
                h.print(REPLACEMENT);
            }
            continue;
        }
        if (c == ESC) {
            enter(State::Escape);
            return p;
        }
        if (c == 0x7f || c == CAN || c == SUB) continue; // nothing to cancel in the ground
        h.execute(c);
    }
    return p;
}

// In a sequence the state changes after the handler returns, so a handler must not feed this same
// parser: those bytes would be read in the old state.
void VtParser::feed(std::string_view bytes, VtHandler& h) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        if (state_ == State::Ground) {
            p = ground(p, end, h);
            continue;
        }
        if (state_ == State::CsiParam || state_ == State::CsiEntry) {
            // The bulk of a control sequence, digits and semicolons, without the table.
            while (p < end) {
                const unsigned char d = *p;
                if (d >= '0' && d <= '9') {
                    param_digit(d);
                } else if (d == ';') {
                    param_separator(false);
                } else {
                    break;
                }
                // Without this, a marker after the digits would still be taken for a leader, as
                // CsiEntry allows.
                state_ = State::CsiParam;
                ++p;
            }
            if (p == end) break;
        }
        const unsigned char c = *p;
        if (c == ESC) {
            // Ends a string as its terminator would, and begins an escape in any case.
            end_string(h);
            // Must come after end_string(), which needs the old state to know the string and, for
            // a DCS, the header and drop_ that this clears.
            enter(State::Escape);
            ++p;
            continue;
        }
        if (c == CAN || c == SUB) {
            // A cancelled string or sequence is dropped with no call to the handler.
            string_.clear();
            state_ = State::Ground;
            ++p;
            continue;
        }
        const Transition t = TABLE[std::size_t(state_)][c];
        switch (Action(t.action)) {
        case None:
            break;
        case Execute:
            h.execute(c);
            break;
        case Collect:
            collect(c);
            break;
        case Leader:
            seq_.leader = char(c);
            break;
        // Reached for DCS headers; the loop above has already taken the digits of a control
        // sequence.
        case Digit:
            param_digit(c);
            break;
        case Separator:
            param_separator(false);
            break;
        case SubSeparator:
            param_separator(true);
            break;
        case EscDispatch:
            seq_.final = char(c);
            if (!drop_) h.esc_dispatch(seq_);
            break;
        case CsiDispatch:
            seq_.final = char(c);
            if (have_value_) param_separator(false); // the last parameter
            // The count may stand one past the limit when there were too many parameters; the
            // sequence still goes on, with the first MAX_PARAMS of them.
            if (seq_.count > VtSequence::MAX_PARAMS) seq_.count = VtSequence::MAX_PARAMS;
            if (!drop_) h.csi_dispatch(seq_);
            break;
        // Nothing is handed on yet: the finished header waits in seq_ until end_string() sends it
        // with the data.
        case Hook:
            seq_.final = char(c);
            if (have_value_) param_separator(false);
            if (seq_.count > VtSequence::MAX_PARAMS) seq_.count = VtSequence::MAX_PARAMS;
            break;
        case Put:
            // A string of exactly MAX_STRING bytes is still handed on; one byte more and the whole
            // string is dropped, not cut short.
            if (string_.size() < MAX_STRING)
                string_.push_back(char(c));
            else
                string_long_ = true;
            break;
        case StringEnd:
            if (!string_long_) h.osc_dispatch(string_, true);
            string_.clear();
            break;
        case Reground:
            state_ = State::Ground;
            continue; // the byte again, as text
        }
        const State from = state_;
        // Entering on a real change only matters: otherwise each byte put into a string would
        // empty it again. CsiEntry and DcsEntry are set directly, because the ESC just before them
        // has already cleared seq_ and nothing was collected since.
        if (t.next != from) {
            if (t.next == State::DcsPassthrough || t.next == State::OscString)
                enter(t.next);
            else
                state_ = t.next;
        }
        ++p;
    }
}

} // namespace hd::term
