/*
 * Writes and reads JSON without letting bad input throw. The file readers pass their bytes to
 * parse_json(), which goes through try_parse_json() and its depth check before the parser runs.
 * The typed lookups share json_member() and fall back when the key or the type does not fit.
 */
#include "base/json_io.h"

#include "base/state_read.h"

#include <cmath>

namespace hd {

std::string dump_json(const Json& value, bool final_newline) {
    // True escapes non-ASCII characters, and the replace handler turns invalid UTF-8 into U+FFFD
    // where the default would throw.
    std::string out = value.dump(2, ' ', true, Json::error_handler_t::replace);
    if (final_newline) out.push_back('\n');
    return out;
}

// Counts brackets without matching their kinds, which is left to the parser. "[[1]]" reaches depth
// 2, so it passes a limit of 2 and fails a limit of 1. Inside a string a backslash skips the next
// character, so an escaped quote does not end the string.
bool json_nesting_within(std::string_view text, int max_depth) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<Json> try_parse_json(std::string_view text) {
    if (!json_nesting_within(text)) return std::nullopt;
    // The final false turns exceptions off; a syntax error gives a discarded value instead.
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

Json parse_json(std::string_view text) {
    std::optional<Json> parsed = try_parse_json(text);
    return parsed ? std::move(*parsed) : Json();
}

Json read_json_file(const QString& path) {
    const FileRead file = read_regular_file(path);
    if (file.status != ReadStatus::Ok) return Json();
    return parse_json(std::string_view(file.bytes.constData(), size_t(file.bytes.size())));
}

Json read_json_object(const QString& path) {
    Json value = read_json_file(path);
    return value.is_object() ? value : Json::object();
}

std::optional<Json> json_member(const Json& obj, const char* key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    // Returns a copy, so the result stays valid after obj changes or goes away.
    return *it;
}

QString json_string(const Json& obj, const char* key, const QString& fallback) {
    auto v = json_member(obj, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : fallback;
}

long long json_int(const Json& obj, const char* key, long long fallback) {
    auto v = json_member(obj, key);
    if (!v) return fallback;
    if (v->is_number_integer()) return v->get<long long>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // Takes 3.0 as 3 but gives the fallback for 3.5. Below 9e15, which is under 2^53, doubles
        // hold whole numbers exactly and the cast cannot overflow.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9e15) return (long long)d;
    }
    return fallback;
}

double json_double(const Json& obj, const char* key, double fallback) {
    auto v = json_member(obj, key);
    // Integers count too: 2 is read as 2.0.
    if (!v || !v->is_number()) return fallback;
    const double d = v->get<double>();
    return std::isfinite(d) ? d : fallback;
}

bool json_bool(const Json& obj, const char* key, bool fallback) {
    auto v = json_member(obj, key);
    // No conversion is made: 1 or "true" gives the fallback.
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

} // namespace hd
