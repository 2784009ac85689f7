#pragma once
// The figures one transcript line contributes to a session's usage: the "usage" object and the
// "id" and "model" of the line's "message", and the line's "timestamp". Two readers give the same answer: a
// whole parse, and a scan that checks the line is well-formed JSON but decodes only the few members it needs
// (message text, tool input and results are stepped over unread).
#include <optional>
#include <string>
#include <string_view>

namespace hd {

struct UsageLine {
    long long input = 0;       // "input_tokens"
    long long cache_read = 0;  // "cache_read_input_tokens"
    long long cache_write = 0; // "cache_creation_input_tokens"
    long long output = 0;      // "output_tokens"
    std::string id;            // the message's "id" when it is a string, else empty
    bool has_model = false;    // the message names "model" (any value)
    std::string model;         // its value when a string, else empty
    std::string timestamp;     // the line's "timestamp" when it is a string, else empty
    bool operator==(const UsageLine&) const = default;
};

// None unless the line is one JSON object whose "message" is an object holding a non-empty
// "usage" object. Counts follow the CLI's files: integers as they are, floats cut toward zero,
// anything else, negative or above MAX_TOKEN_COUNT is 0.
std::optional<UsageLine> usage_line(std::string_view line);
// The same by a whole parse of the line (the reference the scan is held to).
std::optional<UsageLine> usage_line_parsed(std::string_view line);

} // namespace hd
