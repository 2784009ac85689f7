#include "base/atomic_file.h"

#include "base/state_read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hd {
namespace {

WriteResult failure(const QString& what, const QString& path) {
    const int error = errno;
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    return {false, QStringLiteral("%1 %2: %3").arg(what, path, reason), reason, error};
}

// The process's file-creation mask, read without changing it: the umask(0)/umask(mask) pair
// would let a file made on another thread in between get mode 0666.
mode_t current_umask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:")) continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok) return mode_t(mask) & 0777;
        }
    }
    // Kernels before 4.7 do not list it: fall back to the pair, once.
    static const mode_t at_start = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }();
    return at_start;
}

bool write_all(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Renames the written `temp` over `target`; the temporary file goes when that fails.
WriteResult rename_into_place(const QByteArray& temp, const QByteArray& target) {
    if (::rename(temp.constData(), target.constData()) != 0) {
        WriteResult r = failure(QStringLiteral("Could not replace"), QString::fromLocal8Bit(target));
        ::unlink(temp.constData());
        return r;
    }
    WriteResult result;
    result.ok = true;
    return result;
}

// Writes `data` into the already opened `fd` (named `temp`), then renames it over `target`.
WriteResult finish(int fd, const QByteArray& temp, const QByteArray& target, const QByteArray& data) {
    if (!write_all(fd, data) || ::fsync(fd) != 0) {
        WriteResult r = failure(QStringLiteral("Could not write"), QString::fromLocal8Bit(temp));
        ::close(fd);
        ::unlink(temp.constData());
        return r;
    }
    if (::close(fd) != 0) {
        WriteResult r = failure(QStringLiteral("Could not write"), QString::fromLocal8Bit(temp));
        ::unlink(temp.constData());
        return r;
    }
    return rename_into_place(temp, target);
}

} // namespace

WriteResult write_state_file(const QString& path, const QByteArray& data, FileMode mode,
                             const QString& temp_path) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp =
        QFile::encodeName(temp_path.isEmpty() ? path + QStringLiteral(".tmp") : temp_path);
    const mode_t create_mode = mode == FileMode::OwnerOnly ? 0600 : 0666;
    int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, create_mode);
    if (fd < 0) return failure(QStringLiteral("Could not create"), QString::fromLocal8Bit(temp));
    // A temporary file left by an earlier crash keeps its old mode through O_TRUNC.
    if (mode == FileMode::OwnerOnly && ::fchmod(fd, 0600) != 0) {
        WriteResult r = failure(QStringLiteral("Could not protect"), QString::fromLocal8Bit(temp));
        ::close(fd);
        ::unlink(temp.constData());
        return r;
    }
    return finish(fd, temp, target, data);
}

namespace {

// What was replaced; only a regular file is read (a FIFO swapped out must not block the save).
QByteArray read_all(const QByteArray& path) {
    FileRead file = read_regular_file(QFile::decodeName(path));
    return file.status == ReadStatus::Ok ? std::move(file.bytes) : QByteArray();
}

} // namespace

WriteResult replace_state_file(const QString& path, const QByteArray& data, QByteArray* replaced) {
    replaced->clear();
    const QByteArray target = QFile::encodeName(path);
    // Named by the process: two copies of the program saving the same project at once must not
    // write into one temporary file.
    const QByteArray temp = target + '.' + QByteArray::number(qint64(::getpid())) + ".tmp";
    int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return failure(QStringLiteral("Could not create"), QString::fromLocal8Bit(temp));
    const bool written = write_all(fd, data) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) {
        WriteResult r = failure(QStringLiteral("Could not write"), QString::fromLocal8Bit(temp));
        ::unlink(temp.constData());
        return r;
    }
    // Swapping the two names in one step leaves the replaced version at the temporary name,
    // so nothing written by someone else between the caller's read and now goes unseen.
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
        *replaced = read_all(temp);
        ::unlink(temp.constData());
        WriteResult result;
        result.ok = true;
        return result;
    }
    if (errno != ENOENT) *replaced = read_all(target); // a file system without the swap: nearly as good
    return rename_into_place(temp, target);
}

bool process_alive(long long pid) {
    if (pid <= 0 || pid > 0x7fffffff) return false;
    if (::kill(pid_t(pid), 0) == 0) return true;
    return errno != ESRCH;
}

void remove_stale_temp_files(const QString& path) {
    const QFileInfo target(path);
    const QString prefix = target.fileName() + QLatin1Char('.');
    QDir dir = target.absoluteDir();
    for (const QString& name :
         dir.entryList({prefix + QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)) {
        bool number = false;
        const long long pid = name.mid(prefix.size(), name.size() - prefix.size() - 4).toLongLong(&number);
        if (number && pid != qint64(::getpid()) && !process_alive(pid)) dir.remove(name);
    }
}

namespace {

WriteResult write_user_file_at(const QString& path, const QByteArray& data, const QString& temp_suffix) {
    QByteArray target = QFile::encodeName(path);
    char resolved[PATH_MAX];
    if (::realpath(target.constData(), resolved)) target = QByteArray(resolved);

    mode_t keep_mode = 0;
    bool had_file = false;
    struct stat st {};
    if (::stat(target.constData(), &st) == 0) {
        had_file = true;
        keep_mode = st.st_mode & 07777;
    }

    const QFileInfo info(QString::fromLocal8Bit(target));
    int fd = -1;
    QByteArray pattern;
    if (temp_suffix.isEmpty()) {
        pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                    QStringLiteral(".harrowdeck-XXXXXX"));
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    } else {
        pattern = target + QFile::encodeName(temp_suffix);
        fd = ::open(pattern.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd < 0) return failure(QStringLiteral("Could not write next to"), QString::fromLocal8Bit(target));
    mode_t new_mode = keep_mode;
    if (!had_file) {
        new_mode = 0666 & ~current_umask();
    }
    if (::fchmod(fd, new_mode) != 0) {
        WriteResult r = failure(QStringLiteral("Could not set the mode of"), QString::fromLocal8Bit(pattern));
        ::close(fd);
        ::unlink(pattern.constData());
        return r;
    }
    return finish(fd, pattern, target, data);
}

} // namespace

WriteResult write_user_file(const QString& path, const QByteArray& data) {
    return write_user_file_at(path, data, {});
}

WriteResult write_user_file(const QString& path, const QByteArray& data, const QString& temp_suffix) {
    return write_user_file_at(path, data, temp_suffix.isEmpty() ? QStringLiteral(".tmp") : temp_suffix);
}

} // namespace hd
