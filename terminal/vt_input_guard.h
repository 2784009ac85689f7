#pragma once
// Sits between the program's output and libvterm's parser. libvterm 0.1.4 keeps at most 16
// parameters of a control sequence (CSI) and writes past its array on the 17th, which a common
// true-colour SGR (text, background and underline colours plus attributes) reaches. The guard
// passes every byte through untouched except sequences over that limit: an SGR is split into
// several SGRs that together mean the same, any other sequence keeps its first 16 parameters.
// It also caps numbers at 65535 in such sequences and drops sequences that run on past 1 KiB.
// It reads an escape as libvterm does: C0 controls, intermediates and bytes above ASCII after ESC
// leave the escape open, so a '[' after them still begins a control sequence. Inside a string
// (OSC, DCS), where libvterm reads past its input around an ESC next to a control, controls are
// dropped, an ESC goes on only with the byte after it, and an escape that interrupts the string
// closes it first.
// The underline colour (SGR 58) is unknown to this libvterm, which would read its "2;r;g;b"
// as faint, reverse, hidden and strike-through: it is taken out of the SGR.
// A short operating-system command (OSC) is also handed to `on_osc` once every byte up to its
// end has gone to the sink, so that an answer to it goes out in the order the program asked.
#include <functional>
#include <string>
#include <string_view>

namespace hd::term {

class VtInputGuard {
  public:
    // The most parameter slots (numbers and colon sub-parameters) the parser takes.
    static constexpr int MAX_SLOTS = 16;
    static constexpr size_t MAX_SEQUENCE_BYTES = 1024;

    using Sink = std::function<void(std::string_view)>;
    // An OSC's text between "ESC ]" and its end (at most MAX_OSC_BYTES of it), and whether it
    // ended with BEL rather than ESC "\\".
    using OscSink = std::function<void(std::string_view body, bool bel)>;
    static constexpr size_t MAX_OSC_BYTES = 256;
    OscSink on_osc;

    // Hands `bytes` to `sink` in order, in as few pieces as possible. A sequence cut by the
    // end of `bytes` is held back until the rest arrives.
    void feed(std::string_view bytes, const Sink& sink);

    // Forgets a held partial sequence (a reset of the terminal).
    void reset();

    // Asked (after everything before it was handed on) whether a repeat of the last character,
    // CSI n b, may go on; when unset, every one does.
    std::function<bool()> repeat_allowed;
    // Called once the screen alignment test (ESC # 8) has been handed on.
    std::function<void()> after_alignment;

    // The replacement for one complete over-limit sequence: `seq` is "ESC [ ... final".
    static std::string rewrite(std::string_view seq);

  private:
    enum class State { Ground, Escape, Csi, Discard, String, StringEscape };
    State state_ = State::Ground;
    std::string held_; // bytes of a sequence begun in an earlier feed
    int slots_ = 1;
    int digits_ = 0;
    int value_ = 0;             // the parameter being read
    bool in_sub_param_ = false; // it follows a ':'
    bool underline_colour_ = false;
    bool needs_rewrite_ = false;
    bool escape_intermediates_ = false; // an ESC followed by intermediate bytes
    size_t length_ = 0;
    bool in_osc_ = false; // the string being read is an OSC
    std::string osc_body_;
    bool osc_long_ = false;
};

} // namespace hd::term
