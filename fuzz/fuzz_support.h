#pragma once
// What the fuzz targets share. An input is one or more pieces split at SEPARATOR, a pair of bytes
// that never occurs in UTF-8 text, so a real sample is one piece as it is and the fuzzer can cut
// it (a pipe delivering in parts, a file growing between reads). The file readers run in a
// private folder that stands in for the home, the configuration and the cache folders.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace hd::fuzz {

inline constexpr std::string_view SEPARATOR = "\xff\xfe";

std::vector<std::string_view> pieces(const uint8_t* data, size_t size);

// Makes the private folder once per process (HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
// XDG_RUNTIME_DIR and CODEX_HOME point into it; the configuration is reloaded) and returns it.
// It is removed when the process exits normally.
const QString& sandbox();

// Writes (or appends) `bytes` to `path`, creating its folder, and gives the file a modification
// time no earlier write had, so readers that cache by time always see the change.
void write_file(const QString& path, std::string_view bytes, bool append = false);
void remove_file(const QString& path);
// Removes the copies a reader kept of broken versions of `path` (`<name>.unreadable-*`): each input
// is a fresh start, and a folder of thousands of copies makes every later read list them all.
void remove_kept_copies(const QString& path);

// Stops the run with a report that libFuzzer keeps (for broken invariants of a reader).
[[noreturn]] void fail(const char* what);
inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

} // namespace hd::fuzz
