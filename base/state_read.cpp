/*
 * Reads state files defensively and sets aside content that cannot be used, so that a later save
 * does not destroy it. read_regular_file fetches the bytes with a stamp of the file,
 * read_state_json parses them and sorts the outcome into a status, and load_checked acts on that
 * status. Broken content is copied next to the original from the bytes already read, while an
 * oversized file is renamed unless the options say to leave it. The outcome reaches the user as a
 * notice keyed by path, cleared once the file loads or is missing.
 */
#include "base/state_read.h"

#include "base/atomic_file.h"
#include "base/notices.h"
#include "base/number_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hd {
namespace {

FileStamp stamp_from(const struct stat& st) {
    FileStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    // Seconds and nanoseconds are joined into one number: 5 s and 20 ns give 5000000020. The cast
    // comes before the multiplication so that it is done in 64 bits.
    s.mtime_ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    s.ctime_ns = (long long)st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    return s;
}

QString system_reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

FileRead unreadable(int error) {
    FileRead r;
    r.status = ReadStatus::Unreadable;
    r.reason = system_reason(error);
    return r;
}

FileRead too_large(FileRead r, long long cap) {
    r.status = ReadStatus::TooLarge;
    r.reason = QStringLiteral("it is larger than %1").arg(human_size(cap));
    return r;
}

// Why the text is not a document: too deep, or where the parser stopped.
QString parse_failure(std::string_view text) {
    // Runs after try_parse_json has failed, to find words for the failure. Depth is tested first
    // because text that nests too deeply can still be valid JSON, in which case the parse below
    // throws nothing and gives no position.
    if (!json_nesting_within(text))
        return QStringLiteral("it nests deeper than %1 levels").arg(MAX_JSON_DEPTH);
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return QStringLiteral("it is empty");
    try {
        (void)Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        // The parser reports bad encoding and bad syntax with the same exception type, so only its
        // message tells them apart.
        const QString what = QString::fromUtf8(e.what());
        if (what.contains(QLatin1String("UTF-8")))
            return QStringLiteral("it is not UTF-8 text (byte %1)").arg(qulonglong(e.byte));
        return QStringLiteral("it is not valid JSON (byte %1)").arg(qulonglong(e.byte));
    } catch (...) {
    }
    return QStringLiteral("it is not valid JSON");
}

} // namespace

std::optional<FileStamp> file_stamp(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return stamp_from(st);
}

FileRead read_regular_file(const QString& path, ReadOptions options) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        // Nothing at the path, or a parent that is not a folder, is an ordinary first start and is
        // kept apart from a read error.
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return unreadable(errno);
    }
    FileRead r;
    r.stamp = stamp_from(st);
    if (!S_ISREG(st.st_mode)) {
        r.status = ReadStatus::NotRegular;
        r.reason = QStringLiteral("it is not a regular file");
        return r;
    }
    // Non-blocking, and checked again once open: what stands there may have been swapped for a
    // FIFO since the look above.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // The file can be removed between the stat and the open; that counts as missing too.
        if (errno == ENOENT) return {};
        return unreadable(errno);
    }
    if (::fstat(fd, &st) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return unreadable(error);
    }
    // From here on the stamp describes the opened file, whose bytes are read, and not whatever the
    // path named at the first look.
    r.stamp = stamp_from(st);
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        r.status = ReadStatus::NotRegular;
        r.reason = QStringLiteral("it is not a regular file");
        return r;
    }
    // Tightens a file of our own that group or others can access, so 0644 becomes 0600. It works
    // on the descriptor, so a swapped path cannot redirect it. The stamp is taken again because
    // chmod changes ctime. If the change fails, the read still goes on.
    if (options.owner_only && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) {
        if (::fchmod(fd, 0600) == 0 && ::fstat(fd, &st) == 0) r.stamp = stamp_from(st);
    }
    const long long cap = options.max_bytes;
    // A negative cap means no limit, and a file of exactly cap bytes is accepted.
    if (cap >= 0 && st.st_size > cap) {
        ::close(fd);
        return too_large(r, cap);
    }
    QByteArray bytes;
    if (st.st_size > 0) bytes.reserve(qsizetype(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, qsizetype(n));
            // The size from fstat is not enough: the file may grow while it is read, and files
            // under /proc report a size of 0. The check after each block also bounds the memory
            // used, to the cap plus at most one buffer.
            if (cap >= 0 && bytes.size() > cap) {
                ::close(fd);
                return too_large(r, cap);
            }
            continue;
        }
        if (n == 0) break;
        // A signal interrupted the read before it delivered data, so it is simply tried again.
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        return unreadable(error);
    }
    ::close(fd);
    r.status = ReadStatus::Ok;
    r.bytes = std::move(bytes);
    return r;
}

StateRead read_state_json(const QString& path, ReadOptions options) {
    const FileRead file = read_regular_file(path, options);
    StateRead r;
    r.stamp = file.stamp;
    r.reason = file.reason;
    switch (file.status) {
    case ReadStatus::Missing:
        r.status = StateStatus::Missing;
        return r;
    case ReadStatus::NotRegular:
        r.status = StateStatus::NotRegular;
        return r;
    case ReadStatus::Unreadable:
        r.status = StateStatus::Unreadable;
        return r;
    case ReadStatus::TooLarge:
        r.status = StateStatus::TooLarge;
        return r;
    case ReadStatus::Ok:
        break;
    }
    // The bytes are kept for broken text as well, because load_checked needs them to write the
    // copy.
    r.bytes = file.bytes;
    const std::string_view text(file.bytes.constData(), size_t(file.bytes.size()));
    if (std::optional<Json> parsed = try_parse_json(text)) {
        r.status = StateStatus::Ok;
        r.value = std::move(*parsed);
        return r;
    }
    r.status = StateStatus::Broken;
    r.reason = parse_failure(text);
    return r;
}

namespace {

// "<path>.unreadable-<date>-<time>", numbered after the first, never the name of a file there.
std::optional<QString> free_aside_name(const QString& path) {
    const QString base = path + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Tries the plain name, then the endings -2 to -99, which matter when several files are set
    // aside within one second.
    for (int n = 1; n < 100; ++n) {
        const QString name = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        struct stat st {};
        // lstat makes a dangling link count as taken, where stat would report the name as free.
        if (::lstat(QFile::encodeName(name).constData(), &st) != 0) return name;
    }
    return std::nullopt;
}

// Renames without ever replacing what stands at `to`.
int rename_no_replace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean the flag or the call is not supported here. Other errors, such as
    // EEXIST for a name that is taken, are final and returned as the errno value.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link cannot land on a name that is taken either.
    if (::link(from.constData(), to.constData()) != 0) return errno;
    ::unlink(from.constData());
    return 0;
}

} // namespace

std::optional<QString> keep_unreadable_copy(const QString& path, const QByteArray& bytes, QString* error) {
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".unreadable-");
    const QDir dir = info.absoluteDir();
    // Read again at the next start, or by a second reader: the copy made before is the copy.
    // Compared by prefix: a name filter would build a regular expression at every read.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (!name.startsWith(prefix)) continue;
        const QString existing = dir.filePath(name);
        // Comparing sizes first avoids reading each earlier copy in full.
        if (QFileInfo(existing).size() != bytes.size()) continue;
        const FileRead held = read_regular_file(existing);
        if (held.status == ReadStatus::Ok && held.bytes == bytes) return existing;
    }
    const std::optional<QString> copy = free_aside_name(path);
    if (!copy) {
        if (error) *error = QStringLiteral("too many copies already");
        return std::nullopt;
    }
    // The copy may hold private content, so only the owner gets access. The process id in the
    // temporary name keeps two processes from writing into the same temporary file.
    const WriteResult written = write_state_file(*copy, bytes, FileMode::OwnerOnly,
                                                 *copy + QStringLiteral(".%1.tmp").arg(::getpid()));
    if (written) return copy;
    if (error) *error = written.reason;
    return std::nullopt;
}

// Renames the file to a free name beside it and returns that name. With `expected` given, the move
// stands only if the file moved is the one that was measured.
std::optional<QString> move_aside(const QString& path, const std::optional<FileStamp>& expected,
                                  QString* error) {
    const std::optional<QString> aside = free_aside_name(path);
    if (!aside) {
        if (error) *error = QStringLiteral("too many copies already");
        return std::nullopt;
    }
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(*aside);
    if (const int failed = rename_no_replace(from, to)) {
        if (error) *error = system_reason(failed);
        return std::nullopt;
    }
    // Replaced between the measuring and the move (a save, an agent's edit): that file stays.
    const std::optional<FileStamp> moved = file_stamp(*aside);
    // Only device and inode are compared, since a rename keeps both, while it may change ctime. A
    // save that goes through a temporary file brings a new inode, and that is what shows here.
    if (expected && (!moved || moved->device != expected->device || moved->inode != expected->inode)) {
        // The way back does not replace either, so a file that has appeared at the path in the
        // meantime is not overwritten.
        rename_no_replace(to, from);
        if (error) *error = QStringLiteral("it changed while it was being moved");
        return std::nullopt;
    }
    return aside;
}

namespace {

// What kind of document stands where an object belongs.
QString document_kind(const Json& value) {
    // The caller has already ruled out an object, so null is what remains after these tests.
    if (value.is_array()) return QStringLiteral("a list");
    if (value.is_string()) return QStringLiteral("a text");
    if (value.is_number()) return QStringLiteral("a number");
    if (value.is_boolean()) return QStringLiteral("true or false");
    return QStringLiteral("null");
}

// Copies from the bytes that failed to parse rather than from the file, which may have changed
// since. The notice says where the copy is, or why there is none.
void say_kept(const QString& key, const QString& path, const QString& reason, const QByteArray& bytes,
              const QString& consequence) {
    QString error;
    if (const auto copy = keep_unreadable_copy(path, bytes, &error)) {
        post_notice(key, QStringLiteral("%1 could not be read: %2. It was kept as %3; %4.")
                             .arg(path, reason, *copy, consequence));
    } else {
        post_notice(key, QStringLiteral("%1 could not be read: %2, and could not be set aside (%3); %4.")
                             .arg(path, reason, error, consequence));
    }
}

// Shared by both loaders: reads the file, then posts or clears the path's notice according to the
// status. `consequence` ends each notice and tells the user what happens instead.
StateRead load_checked(const QString& path, const QString& consequence, ReadOptions options,
                       bool want_object) {
    // A caller that sets no limit still gets one here, unlike with read_state_json.
    if (options.max_bytes < 0) options.max_bytes = STATE_FILE_MAX_BYTES;
    StateRead r = read_state_json(path, options);
    // A file holding [1, 2] parses well but becomes Broken here with the reason "it holds a list,
    // not an object". Its bytes are still in r, so the Broken case below can copy them.
    if (want_object && r.status == StateStatus::Ok && !r.value.is_object()) {
        // The next save writes an object over it: what it held is kept first.
        r.status = StateStatus::Broken;
        r.reason = QStringLiteral("it holds %1, not an object").arg(document_kind(r.value));
        r.value = Json();
    }
    const QString key = QStringLiteral("unreadable:") + path;
    switch (r.status) {
    case StateStatus::Ok:
    case StateStatus::Missing:
        clear_notice(key);
        break;
    case StateStatus::NotRegular:
        post_notice(
            key, QStringLiteral("%1 is not a regular file, so it was not read; %2.").arg(path, consequence));
        break;
    case StateStatus::Unreadable:
        post_notice(key, QStringLiteral("%1 could not be read: %2; %3.").arg(path, r.reason, consequence));
        break;
    case StateStatus::TooLarge: {
        if (options.leave_too_large) {
            post_notice(key, QStringLiteral("%1 was not read: %2; %3.").arg(path, r.reason, consequence));
            break;
        }
        // Moved, not copied: a copy would read it all, and take as much room again.
        QString error;
        // The stamp from the read goes along, so a smaller file saved over this one since then is
        // put back rather than set aside.
        if (const auto aside = move_aside(path, r.stamp, &error)) {
            post_notice(key, QStringLiteral("%1 was not read: %2. It was moved to %3; %4.")
                                 .arg(path, r.reason, *aside, consequence));
        } else {
            post_notice(key, QStringLiteral("%1 was not read: %2, and could not be set aside (%3); %4.")
                                 .arg(path, r.reason, error, consequence));
        }
        break;
    }
    case StateStatus::Broken:
        say_kept(key, path, r.reason, r.bytes, consequence);
        break;
    }
    return r;
}

} // namespace

StateRead load_state_json(const QString& path, const QString& consequence, ReadOptions options) {
    return load_checked(path, consequence, options, false);
}

StateRead load_state_object(const QString& path, const QString& consequence, ReadOptions options) {
    StateRead r = load_checked(path, consequence, options, true);
    // After a failure the caller can look up keys in an empty object straight away; the status
    // still tells what went wrong.
    if (!r.value.is_object()) r.value = Json::object();
    return r;
}

} // namespace hd
