#pragma once
// A JSON parser for agent CLI event lines, several times faster than nlohmann's own on the long
// strings tool results carry, building the same hd::Json values. Strict JSON; the caller checks
// the UTF-8 first (utf8_valid) and repairs what is bad.
#include "base/json_io.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hd {

// The value in [begin, end), or null with *ok false when it is not one JSON value (surrounding
// white space allowed). Nesting deeper than 512 levels counts as not JSON.
Json fast_parse_json(const char* begin, const char* end, bool* ok);

// The pieces the parser is made of, for readers that pick a few fields out of a line without
// building its tree; each refuses exactly what fast_parse_json refuses. `p` steps past what was read.

// The string whose text starts just after its opening quote at `p`, decoded into `out` (a lone
// surrogate escape becomes U+FFFD).
bool read_json_string(const char*& p, const char* end, std::string& out);
// The same string as a view: into the text itself when it holds no escape (nothing is copied),
// else into `room`, where it is decoded. The view lasts while both do and `room` is not reused.
bool read_json_text(const char*& p, const char* end, std::string& room, std::string_view& out);
// The same string, checked but not kept.
bool skip_json_string(const char*& p, const char* end);

// A number as nlohmann would hold it: whole non-negative numbers unsigned, whole negative ones
// signed, anything else (or out of their range) floating point; one too large for that is refused.
struct JsonNumber {
    enum Kind { Unsigned, Signed, Float } kind = Unsigned;
    uint64_t u = 0;
    int64_t i = 0;
    double d = 0;
};
bool read_json_number(const char*& p, const char* end, JsonNumber& out);

// Any one value at `p`, checked but not kept; `depth` is its nesting (the top value's is 0).
bool skip_json_value(const char*& p, const char* end, int depth);

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool utf8_valid(const char* begin, const char* end);

} // namespace hd
