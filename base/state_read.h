#pragma once
// The one way the program reads its state files (settings, session, layouts, key bindings,
// to-dos, caches): only regular files are read, opened without blocking, so a FIFO or a device
// standing at a state file's path is passed over instead of freezing the program. Files the
// program owns and rewrites go through load_state_json, which keeps a file that cannot be parsed
// aside as a dated copy (one too large to read is moved aside unread) and says so once, before
// the caller starts from defaults.
#include "base/json_io.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace hd {

// What tells one version of a file from another: a replacement by rename changes the inode, an
// edit within the same clock tick the size or the change time.
struct FileStamp {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long mtime_ns = 0;
    long long ctime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of what stands at `path` (links followed); nullopt when nothing does.
std::optional<FileStamp> file_stamp(const QString& path);

enum class ReadStatus {
    Ok,         // a regular file, read whole
    Missing,    // nothing at the path
    NotRegular, // a FIFO, socket, device or folder: never opened for reading
    Unreadable, // there, but opening or reading failed (`reason` says why)
    TooLarge,   // a regular file holding more than the reader's cap (`bytes` stays empty)
};

struct FileRead {
    ReadStatus status = ReadStatus::Missing;
    QByteArray bytes;
    QString reason; // the system's reason when Unreadable
    std::optional<FileStamp> stamp;
};

struct ReadOptions {
    // A file readable or writable by others is made owner-only (0600) as it is read.
    bool owner_only = false;
    // Above this many bytes nothing is kept and the read says TooLarge; negative reads any size.
    // The cap counts what is read, not what the file claims: a /proc file says 0 and goes on.
    long long max_bytes = -1;
    // For load_state_json: a file over the cap stays where it is (for a caller that never writes
    // over such a file) instead of being moved aside.
    bool leave_too_large = false;
};

// Reads a regular file whole (up to options.max_bytes); never blocks on a FIFO or device.
FileRead read_regular_file(const QString& path, ReadOptions options = {});

// The most a state file of the program's own may hold before it is refused unread: far above any
// layout, project list or settings the program writes, and little enough to parse at once.
inline constexpr long long STATE_FILE_MAX_BYTES = 8LL * 1024 * 1024;

enum class StateStatus { Ok, Missing, NotRegular, Unreadable, TooLarge, Broken };

struct StateRead {
    StateStatus status = StateStatus::Missing;
    Json value;     // the parsed document when Ok, else null
    QString reason; // why it could not be used: "it is not valid JSON (byte 12)", …
    std::optional<FileStamp> stamp;
    QByteArray bytes; // what the file held when Ok or Broken
};

// Reads and parses a JSON state file; touches nothing.
StateRead read_state_json(const QString& path, ReadOptions options = {});

// Keeps `bytes`, what the unusable file at `path` held, as an owner-only copy beside it under a
// dated name ("<name>.unreadable-<date>-<time>", never over another file). A copy that already
// holds the same bytes is used again. The copy's path, or nullopt with `error` set.
std::optional<QString> keep_unreadable_copy(const QString& path, const QByteArray& bytes,
                                            QString* error = nullptr);

// Moves the file at `path` aside whole, without reading it, to the dated name a kept copy gets.
// `expected` is the stamp of the file that was measured: when something else stood there by the
// time of the move, it is put back and nothing is moved. The new path, or nullopt with `error`.
std::optional<QString> move_aside(const QString& path, const std::optional<FileStamp>& expected,
                                  QString* error = nullptr);

// For the program's own state files: when what stands at `path` is there but cannot be used, a
// file that does not parse is kept as a dated copy beside it (the file itself stays until the
// next save replaces it), a file larger than the cap (options.max_bytes, else
// STATE_FILE_MAX_BYTES) is moved aside unread (unless options.leave_too_large), and a notice says once what
// happened, where the file went and `consequence` ("the project list starts empty"). Gives the document (null
// unless it parsed).
StateRead load_state_json(const QString& path, const QString& consequence, ReadOptions options = {});

// load_state_json for files that hold one object: a document of another kind (a list, a text)
// is kept aside and said like one that does not parse, and the value is then an empty object.
StateRead load_state_object(const QString& path, const QString& consequence, ReadOptions options = {});

} // namespace hd
