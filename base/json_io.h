#pragma once
// The house JSON format: two-space indent, keys in insertion order, non-ASCII as \u escapes.
// Reading is lenient: anything missing, unreadable or malformed counts as empty.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace hd {

using Json = nlohmann::ordered_json;

// Serialises `value` the house way; `final_newline` adds one line break after the last brace.
std::string dump_json(const Json& value, bool final_newline = false);

// Deepest nesting of arrays and objects the readers accept. Deeper documents count as not
// JSON: copying or writing one would recurse once per level and overflow the stack.
constexpr int MAX_JSON_DEPTH = 512;

// Whether the arrays and objects in `text` nest at most `max_depth` deep (strings skipped).
bool json_nesting_within(std::string_view text, int max_depth = MAX_JSON_DEPTH);

// Parses `text`; nullopt when it is not JSON or nests too deep (never throws).
std::optional<Json> try_parse_json(std::string_view text);

// Parses `text`; anything that is not JSON gives a null value (never throws).
Json parse_json(std::string_view text);

// The JSON held in a regular file, or null when the file is missing, unreadable, not a regular
// file (never blocks on a FIFO) or not JSON.
Json read_json_file(const QString& path);

// The object held in a file; an empty object for anything else.
Json read_json_object(const QString& path);

// Typed lookups in an object: a missing key or a value of the wrong type gives the default.
QString json_string(const Json& obj, const char* key, const QString& fallback = {});
long long json_int(const Json& obj, const char* key, long long fallback = 0);
double json_double(const Json& obj, const char* key, double fallback = 0.0);
bool json_bool(const Json& obj, const char* key, bool fallback = false);
std::optional<Json> json_member(const Json& obj, const char* key);

inline Json to_json(const QString& s) {
    return Json(s.toStdString());
}
inline QString to_qstring(const Json& j) {
    return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString();
}

} // namespace hd
