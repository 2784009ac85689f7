/*
 * Gives fixed answers below 0x300 and looks up the rest by binary search in WIDTH_RANGES, which
 * must be sorted and free of overlaps.
 */
#include "terminal/char_width.h"

#include "terminal/char_width_ranges.h"

#include <algorithm>
#include <iterator>

namespace hd::term {

int char_width(char32_t ch) {
    if (ch < 0x300) {
        if (ch < 0x20 || (ch >= 0x7f && ch < 0xa0)) return -1;
        return 1;
    }
    if (ch > 0x10ffff) return -1;
    const auto* end = std::end(WIDTH_RANGES);
    const auto* it = std::upper_bound(std::begin(WIDTH_RANGES), end, ch,
                                      [](char32_t c, const WidthRange& r) { return c < r.first; });
    if (it == std::begin(WIDTH_RANGES)) return 1;
    // The last range starting at or before `ch`; past its end, the width is 1.
    --it;
    return ch <= it->last ? it->width : 1;
}

} // namespace hd::term
