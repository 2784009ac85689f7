#pragma once
// The terminal's parser: program output in, text, controls and whole sequences out to a
// VtHandler, in one pass over the bytes. It is the DEC terminal state machine (ground, escape,
// control sequence, device control string, operating-system command states, with their
// "anywhere" transitions), driven by one table of state and byte, with UTF-8 decoded in the
// ground state and printable ASCII handed on in runs.
//
// Its limits keep every sequence small whatever the program writes: at most 32 parameters (later
// ones are read and dropped), numbers up to 65535, two intermediates (a sequence with more is read
// to its end and dropped), and strings (OSC, DCS) of up to MAX_STRING bytes (longer ones are read
// to their end and dropped). CAN and SUB cancel a sequence or string; ESC ends a string (as ST)
// and begins an escape. A byte above ASCII inside an escape or control sequence ends it, and is
// read again as text. State carries over between feeds, so a sequence cut by a read goes on in
// the next one.
#include "terminal/vt_handler.h"
#include "terminal/vt_sequence.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace hd::term {

class VtParser {
  public:
    static constexpr std::size_t MAX_STRING = 4096;

    void feed(std::string_view bytes, VtHandler& handler);
    // Back to the ground state, forgetting a sequence or character begun (a reset).
    void reset();

    enum class State : uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        DcsEntry,
        DcsParam,
        DcsIntermediate,
        DcsPassthrough,
        DcsIgnore,
        OscString,
        StringIgnore, // SOS, PM, APC: read to their end and dropped
        Count,
    };
    State state() const { return state_; }

  private:
    const unsigned char* ground(const unsigned char* p, const unsigned char* end, VtHandler& h);
    const unsigned char* utf8(const unsigned char* p, const unsigned char* end, VtHandler& h);
    void enter(State next);
    void param_digit(unsigned char c);
    void param_separator(bool sub);
    void collect(unsigned char c);
    void end_string(VtHandler& h);

    State state_ = State::Ground;
    VtSequence seq_;
    uint32_t value_ = 0;      // the parameter being read
    bool have_value_ = false; // a digit or separator was read for the current parameter
    bool drop_ = false;       // too many intermediates: the sequence is read but not handed on
    std::string string_;      // OSC text or DCS data
    bool string_long_ = false;
    // A UTF-8 character begun: its bits so far, the bytes still to come, and the range the next
    // one must be in.
    uint32_t cp_ = 0;
    int need_ = 0;
    unsigned char lower_ = 0x80;
    unsigned char upper_ = 0xbf;
};

} // namespace hd::term
