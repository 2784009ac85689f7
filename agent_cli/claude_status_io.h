#pragma once
// File helpers shared by the agent-CLI readers: a cheap status look-up and a line scanner that
// reads a file in chunks, hands each complete line to a callback and never holds a huge line.
#include "base/json_io.h"

#include <QString>
#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

namespace hd {

// The largest count (of tokens, say) the readers take; beyond it a figure is impossible, and a sum
// of a few of them still fits in 64 bits.
inline constexpr long long MAX_WHOLE = 1LL << 50;

// A whole number from the agent CLIs' own files: integers and floats (cut toward zero) capped at
// plus or minus MAX_WHOLE, anything else 0.
long long json_whole(const Json& obj, const char* key);
// The same for a value itself.
long long json_whole_value(const Json& value);

// a + b, kept within plus or minus 2^62 (running totals of capped figures never overflow).
inline long long add_capped(long long a, long long b) {
    constexpr long long LIMIT = 1LL << 62;
    const long long sum = std::clamp(a, -LIMIT, LIMIT) + std::clamp(b, -LIMIT, LIMIT);
    return std::clamp(sum, -LIMIT, LIMIT);
}

// Named apart from the state files' FileStamp: the two records differ, and one name would merge them.
struct CliFileStamp {
    qint64 mtime_ns = 0;
    qint64 size = 0;
    quint64 inode = 0;
    qint64 birth_s = 0; // creation time when the file system records it, else 0
    qint64 ctime_s = 0; // status-change time
    bool regular = false;
    bool directory = false;
};

// stat() of a path (links followed); none when it cannot be had.
std::optional<CliFileStamp> stamp_of(const QString& path);

// Lines longer than this are passed over: no record the readers want is anywhere near it.
inline constexpr qint64 MAX_LINE_BYTES = 16 * 1024 * 1024;

struct ScanResult {
    bool ok = false;     // the file could be opened and read
    qint64 consumed = 0; // offset just past the last line feed seen
    std::string tail;    // bytes after the last line feed (a line still being written)
    bool tail_overlong = false;
};

// Reads `path` from `offset` to its end. Every complete line (without its line feed) goes to
// `on_line`; returning false stops the scan early (consumed then points past that line).
ScanResult scan_lines(const QString& path, qint64 offset,
                      const std::function<bool(std::string_view)>& on_line);

// True when `hay` holds `needle`.
inline bool holds(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

} // namespace hd
