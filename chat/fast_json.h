#pragma once
// A JSON parser for agent CLI event lines, several times faster than nlohmann's own on the long
// strings tool results carry, building the same hd::Json values. Strict JSON; the caller checks
// the UTF-8 first (utf8_valid) and repairs what is bad.
#include "base/json_io.h"

#include <cstddef>

namespace hd {

// The value in [begin, end), or null with *ok false when it is not one JSON value (surrounding
// white space allowed). Nesting deeper than 512 levels counts as not JSON.
Json fast_parse_json(const char* begin, const char* end, bool* ok);

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool utf8_valid(const char* begin, const char* end);

} // namespace hd
