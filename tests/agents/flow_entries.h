#pragma once
// Pieces of an agents panel entry as a layout file holds them, for tests that write flows.
#include "base/json_io.h"

#include <utility>

namespace hd::test {

// A task object; `extra` adds or replaces keys ("title", "agent", "x", …).
inline Json task(const char* id, const char* prompt, Json extra = Json::object()) {
    Json t{{"id", id}, {"prompt", prompt}};
    for (auto& [k, v] : extra.items())
        t[k] = v;
    return t;
}

// A link object.
inline Json wire(const char* from, const char* to, const char* when = "success") {
    return Json{{"from", from}, {"to", to}, {"when", when}};
}

} // namespace hd::test
