#pragma once
// One escape, control sequence (CSI) or device control string header (DCS) as the parser read
// it: the private leader, at most two intermediates, the parameters and the final byte.
#include <cstdint>

namespace hd::term {

struct VtSequence {
    // Parameters kept; later ones are read and dropped. Numbers stop at MAX_VALUE.
    static constexpr int MAX_PARAMS = 32;
    static constexpr int MAX_VALUE = 65535;
    static constexpr int MAX_INTERMEDIATES = 2;

    char leader = 0; // '<', '=', '>' or '?' before the parameters, 0 when none
    char intermediates[MAX_INTERMEDIATES] = {0, 0};
    int intermediate_count = 0;
    char final = 0;
    int count = 0; // parameters given; an empty list has none
    uint16_t params[MAX_PARAMS] = {};
    uint32_t sub_params = 0; // bit k: parameter k came after a ':' (a part of the one before)

    // Parameter k, or `fallback` when it is missing or 0 (as control sequences read their
    // parameters: 0 and nothing both mean the default).
    int param(int k, int fallback) const { return k < count && params[k] != 0 ? params[k] : fallback; }
    // Parameter k as given: 0 when missing.
    int raw(int k) const { return k < count ? params[k] : 0; }
    bool is_sub(int k) const { return k < count && k < 32 && (sub_params >> k) & 1u; }
    char intermediate() const { return intermediate_count > 0 ? intermediates[0] : 0; }
};

} // namespace hd::term
