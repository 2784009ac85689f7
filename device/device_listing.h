#pragma once
// The device shell lines the Files tab sends, and the readers of their answers. Android's own
// tools (toybox, since Android 6) and busybox both take every form used first; where a lean
// busybox lacks one (`ls -F`, the `stat` applet), the same line falls back to a form it has.
// No widgets.
#include <QString>
#include <optional>
#include <vector>

namespace hd {

struct DeviceFileEntry {
    QString name;
    QString path; // full device path
    bool folder = false;
    bool operator==(const DeviceFileEntry&) const = default;
};

// One shell line that lists a folder: the names as `ls -1` prints them, then the same listing
// from `ls -1FL` for the type markers, or from `ls -lL` where `ls` has no -F; both follow links,
// so a link to a folder is typed as a folder. The names come from the plain listing, so a file
// whose name ends in a marker character keeps it.
QString listing_command(const QString& folder);
// The rows of that line's answer, folders first, then by lower-case name; none for an answer
// that is not one. A link the typed listing could not follow is a file.
std::optional<std::vector<DeviceFileEntry>> parse_listing_answer(const QString& folder,
                                                                 const QString& answer);
// Rows from `ls -1F` alone: a trailing "/" marks a folder, and a trailing run of the markers
// "/", "*", "@", "=" and "|" is not part of the name. Used when the plain listing and the marked
// one do not pair up (the folder changed between the two).
std::vector<DeviceFileEntry> parse_marked_listing(const QString& folder, const QString& output);

// One shell line that prints a file's size in bytes: `stat -c %s`, else `wc -c`.
QString size_command(const QString& path);
// The size from that line's answer; none when it is not a number.
std::optional<qint64> parse_size_answer(const QString& answer);

} // namespace hd
