#pragma once
// TOML documents (Cargo.toml, pyproject.toml) read by toml++ into the house JSON type, whose
// objects keep the file's key order (a project's "first three scripts" are the first three in the
// file). Dates and times become their ISO text. A document that is not TOML 1.0 is refused with
// the reason, never read in part.
#include "base/json_io.h"

#include <QString>
#include <optional>
#include <string_view>

namespace hd {

struct TomlRead {
    std::optional<Json> table; // the document's top-level table; none when it is not TOML
    QString error;             // why not: "line 3, column 1: cannot redefine existing table 'a'"
};

TomlRead read_toml_text(std::string_view text);

// The document's top-level table; none when the text is not valid TOML or not valid UTF-8.
std::optional<Json> parse_toml(std::string_view text);

} // namespace hd
