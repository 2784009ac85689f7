#pragma once
// What the terminal parser (VtParser) hands on: text, controls and complete sequences, each once
// and in order. Every sequence it hands on is whole and within the limits VtSequence states; a
// sequence that breaks them, or that a control cancelled, never arrives.
#include "terminal/vt_sequence.h"

#include <cstddef>
#include <string_view>

namespace hd::term {

class VtHandler {
  public:
    virtual ~VtHandler() = default;
    // A run of printable ASCII (0x20 to 0x7e), in one call as far as it goes.
    virtual void print_ascii(const char* text, std::size_t size) = 0;
    // One character above ASCII, decoded from UTF-8 (U+FFFD for bytes that were not UTF-8).
    virtual void print(char32_t ch) = 0;
    // A C0 control outside a string: BEL, BS, HT, LF, VT, FF, CR, SO, SI and the rest.
    virtual void execute(unsigned char control) = 0;
    virtual void esc_dispatch(const VtSequence& seq) = 0;
    virtual void csi_dispatch(const VtSequence& seq) = 0;
    // An operating-system command's text between "ESC ]" and its end; `bel` when BEL ended it
    // rather than ST (an answer ends the same way).
    virtual void osc_dispatch(std::string_view body, bool bel) = 0;
    // A device control string: its header (parameters, intermediates, final) and its data.
    virtual void dcs_dispatch(const VtSequence& header, std::string_view data) = 0;
};

} // namespace hd::term
