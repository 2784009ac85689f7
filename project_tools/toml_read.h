#pragma once
// A TOML reader into the house JSON type, whose objects keep the file's key order (a project's
// "first three scripts" are the first three in the file). Tables and arrays of tables, dotted and
// quoted keys, every string form, integers, floats, booleans, dates (kept as their text), arrays
// and inline tables.
#include "base/json_io.h"

#include <optional>
#include <string_view>

namespace hd {

// The document's top-level table; none when the text is not valid TOML or not valid UTF-8.
std::optional<Json> parse_toml(std::string_view text);

} // namespace hd
