/*
 * Parses TOML text with toml++ and copies the resulting tree into Json, node by node. to_json()
 * calls itself for tables and arrays, while dates and times go through the small text helpers,
 * since they are stored as strings. The parsed tree lives only during the call, so everything
 * returned is a copy. A failed parse yields a message with its position instead of a table.
 */
#include "project_tools/toml_read.h"

// Failures are values here: the parser hands back a result instead of throwing.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace hd {
namespace {

std::string two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// Year 987, month 5, day 7 becomes "0987-05-07".
std::string date_text(const toml::date& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-", int(d.year));
    return buf + two(d.month) + '-' + two(d.day);
}

// Microseconds at most, as the date-time types of other readers keep them.
std::string time_text(const toml::time& t) {
    std::string s = two(t.hour) + ':' + two(t.minute) + ':' + two(t.second);
    // Whole division drops the rest: 500000000 ns gives ".500000", 1500 ns gives ".000001", and
    // 999 ns gives no fraction at all.
    if (const unsigned micro = t.nanosecond / 1000; micro != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, ".%06u", micro);
        s += buf;
    }
    return s;
}

// The offset is in minutes. The sign is taken off before dividing, because -90 would otherwise
// leave a negative remainder: it becomes "-01:30".
std::string offset_text(const toml::time_offset& o) {
    if (o.minutes == 0) return "Z";
    const int m = o.minutes < 0 ? -o.minutes : o.minutes;
    return std::string(o.minutes < 0 ? "-" : "+") + two(m / 60) + ':' + two(m % 60);
}

Json to_json(const toml::node& node) {
    switch (node.type()) {
    case toml::node_type::table: {
        const toml::table& table = *node.as_table();
        // The library keeps a table's keys sorted; the file's own order is where each key stands.
        std::vector<std::pair<const toml::key*, const toml::node*>> members;
        // The pointers lead to the table's own keys and values, which stay put because the table
        // is not changed here.
        for (auto&& [key, value] : table)
            members.emplace_back(&key, &value);
        std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
            const toml::source_position pa = a.first->source().begin, pb = b.first->source().begin;
            return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
        });
        Json out = Json::object();
        for (const auto& [key, value] : members)
            out[std::string(key->str())] = to_json(*value);
        return out;
    }
    case toml::node_type::array: {
        Json out = Json::array();
        for (const toml::node& item : *node.as_array())
            out.push_back(to_json(item));
        return out;
    }
    case toml::node_type::string:
        return Json(std::string(node.as_string()->get()));
    case toml::node_type::integer:
        return Json(node.as_integer()->get());
    case toml::node_type::floating_point:
        return Json(node.as_floating_point()->get());
    case toml::node_type::boolean:
        return Json(node.as_boolean()->get());
    case toml::node_type::date:
        return Json(date_text(node.as_date()->get()));
    case toml::node_type::time:
        return Json(time_text(node.as_time()->get()));
    case toml::node_type::date_time: {
        const toml::date_time& dt = node.as_date_time()->get();
        std::string s = date_text(dt.date) + 'T' + time_text(dt.time);
        if (dt.offset) s += offset_text(*dt.offset);
        return Json(s);
    }
    case toml::node_type::none:
        break;
    }
    return Json();
}

} // namespace

TomlRead read_toml_text(std::string_view text) {
    TomlRead read;
    toml::parse_result parsed = toml::parse(text);
    if (!parsed) {
        const toml::parse_error& error = parsed.error();
        // The description is a view with its own length and need not end in a zero byte, so the
        // length is passed along.
        QString why = QString::fromUtf8(error.description().data(), qsizetype(error.description().size()));
        if (!why.isEmpty()) why[0] = why[0].toLower();
        const toml::source_position at = error.source().begin;
        // The reason is filled in last, so a "%1" inside it is not taken for a placeholder by a
        // later arg(). Without a known line, the reason stands alone.
        read.error =
            at.line > 0 ? QStringLiteral("line %1, column %2: %3").arg(at.line).arg(at.column).arg(why) : why;
        return read;
    }
    read.table = to_json(parsed.table());
    return read;
}

// Drops the reason for a failure. An empty document is valid TOML and gives an empty table, so
// test the optional itself, not whether the table has members.
std::optional<Json> parse_toml(std::string_view text) {
    return read_toml_text(text).table;
}

} // namespace hd
