/*
 * Reads a project file through read_regular_file() under a size cap and words a failed read for
 * the user.
 */
#include "base/project_file.h"

namespace hd {

FileRead read_project_file(const QString& path, long long max_bytes) {
    ReadOptions options;
    // Any negative cap means the default; 0 is passed on as it is.
    options.max_bytes = max_bytes < 0 ? PROJECT_FILE_MAX_BYTES : max_bytes;
    return read_regular_file(path, options);
}

QString project_file_problem(const QString& path, const FileRead& read) {
    switch (read.status) {
    case ReadStatus::Ok:
    case ReadStatus::Missing:
        return {};
    case ReadStatus::NotRegular:
        return QStringLiteral("%1 is not a regular file").arg(path);
    case ReadStatus::TooLarge:
        return QStringLiteral("%1 is not read: %2").arg(path, read.reason);
    case ReadStatus::Unreadable:
        return QStringLiteral("%1 could not be read: %2").arg(path, read.reason);
    }
    // Reached only by a status outside the cases above.
    return {};
}

} // namespace hd
