/*
 * Carries out a host's file operations by parsing the location, calling the matching remote_fs
 * function and passing its error back unchanged. Remote times in whole seconds become nanoseconds
 * on the way, so the FileInfo from a read, a stat or a write can be compared with one another. A
 * write relies on this: it compares the file's present state with the one the caller last saw.
 */
#include "files/sftp_file_store.h"

namespace hd {
namespace {

FileInfo info_from(const RemoteStat& st) {
    FileInfo i;
    i.exists = st.exists;
    i.is_dir = st.is_dir;
    i.size = st.size;
    // Seconds to nanoseconds: 1700000000 becomes 1700000000000000000. read_now must use the same
    // factor, or its info would differ from this one for an unchanged file and write_now would
    // refuse to save.
    i.mtime_ns = st.mtime * 1000000000LL;
    return i;
}

} // namespace

QString SftpFileStore::path_of(const QString& location) const {
    const auto at = parse_url(location);
    // Text that does not parse as a location comes back as it was given.
    return at ? at.value().path : location;
}

QThreadPool* SftpFileStore::pool() const {
    return remote_pool();
}

FileResult<std::vector<Entry>> SftpFileStore::list_now(const QString& location) const {
    const auto at = parse_url(location);
    if (!at) return at.error();
    const auto listed = listdir(at.value());
    if (!listed) return listed.error();
    return listed.value();
}

FileResult<FileContent> SftpFileStore::read_now(const QString& location, qint64 max_bytes) const {
    const auto at = parse_url(location);
    if (!at) return at.error();
    const auto got = read_file(at.value(), std::min(max_bytes, read_limit()));
    if (!got) return got.error();
    FileContent out;
    out.data = got.value().data;
    out.truncated = got.value().truncated;
    out.info.exists = true;
    out.info.size = got.value().size;
    out.info.mtime_ns = got.value().mtime * 1000000000LL;
    return out;
}

FileResult<FileInfo> SftpFileStore::write_now(const QString& location, const QByteArray& data,
                                              const std::optional<FileInfo>& expected) const {
    const auto at = parse_url(location);
    if (!at) return at.error();
    // Without an expected state the write goes ahead unconditionally.
    if (expected) {
        const auto now = stat_path(at.value());
        if (!now) return now.error();
        const FileInfo info = info_from(now.value());
        if (info != *expected) {
            FileError e(changed_on_disk_sentence(location, !info.exists));
            e.changed_on_disk = true;
            e.now = info;
            return e;
        }
    }
    const auto written = write_file(at.value(), data);
    if (!written) return written.error();
    // Asked again after the write, so the caller gets the new time and size to pass as the
    // expected state of its next write.
    const auto after = stat_path(at.value());
    if (!after) return after.error();
    return info_from(after.value());
}

FileResult<FileInfo> SftpFileStore::create_now(const QString& location, bool folder) const {
    const auto at = parse_url(location);
    if (!at) return at.error();
    const auto made = folder ? make_dir(at.value()) : create_file(at.value());
    if (!made) return made.error();
    return stat_now(location);
}

FileResult<FileInfo> SftpFileStore::stat_now(const QString& location) const {
    const auto at = parse_url(location);
    if (!at) return at.error();
    const auto st = stat_path(at.value());
    if (!st) return st.error();
    return info_from(st.value());
}

} // namespace hd
