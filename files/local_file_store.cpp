#include "files/local_file_store.h"

#include "base/atomic_file.h"
#include "files/file_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThreadPool>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace hd {
namespace {

FileInfo info_from(const struct stat& st) {
    FileInfo i;
    i.exists = true;
    i.is_dir = S_ISDIR(st.st_mode);
    i.size = qint64(st.st_size);
    i.mtime_ns = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    i.identity = (quint64(st.st_dev) << 40) ^ quint64(st.st_ino);
    return i;
}

// Whether the file is marked read-only for us. As the superuser the system would let the write
// through; the file's own write bits still say what its owner meant.
bool marked_read_only(const QByteArray& name, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return false;
    if (::geteuid() == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    return ::access(name.constData(), W_OK) != 0;
}

// One watcher for every watched file and folder of the process (each watcher costs a kernel
// instance, of which a user has few). A file's watch is renewed at every event, so a file replaced
// by a rename is followed to its new self, and its folder is watched too, so a file deleted and
// made again is seen coming back. A watched folder is told of every change of its entries.
class SharedWatcher : public QObject {
  public:
    SharedWatcher() : QObject(QCoreApplication::instance()) {
        connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString& p) { changed(p); });
        connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& dir) {
            QStringList told;
            if (subs_.count(dir)) told << dir;
            for (const auto& [path, subs] : subs_)
                if (path != dir && QFileInfo(path).absolutePath() == dir && !watched(path) &&
                    QFileInfo::exists(path))
                    told << path;            // deleted before, there again now
            for (const QString& path : told) // a callback may watch or unwatch
                changed(path);
        });
    }

    void add(const QString& path, QObject* owner, std::function<void()> fn) {
        subs_[path].push_back({owner, std::move(fn)});
        if (!watched(path) && QFileInfo::exists(path)) watcher_.addPath(path);
        const QString dir = QFileInfo(path).absolutePath();
        if (dir != path && !watched(dir)) watcher_.addPath(dir);
    }

    void remove(const QString& path, QObject* owner) {
        const auto it = subs_.find(path);
        if (it == subs_.end()) return;
        std::erase_if(it->second, [owner](const Sub& s) { return !s.owner || s.owner == owner; });
        if (!it->second.empty()) return;
        subs_.erase(it);
        if (!needed(path)) watcher_.removePath(path);
        const QString dir = QFileInfo(path).absolutePath();
        if (dir != path && !needed(dir)) watcher_.removePath(dir);
    }

  private:
    struct Sub {
        QPointer<QObject> owner;
        std::function<void()> fn;
    };

    bool watched(const QString& path) const {
        return watcher_.files().contains(path) || watcher_.directories().contains(path);
    }
    // Whether a watched path, or a file in that folder, still wants the kernel's watch on `path`.
    bool needed(const QString& path) const {
        if (subs_.count(path)) return true;
        for (const auto& [other, subs] : subs_)
            if (QFileInfo(other).absolutePath() == path) return true;
        return false;
    }

    void changed(const QString& path) {
        const auto it = subs_.find(path);
        if (it == subs_.end()) return;
        watcher_.removePath(path);
        if (QFileInfo::exists(path)) watcher_.addPath(path);
        std::erase_if(it->second, [](const Sub& s) { return !s.owner; });
        const std::vector<Sub> subs = it->second; // a callback may unwatch
        for (const Sub& s : subs)
            if (s.owner) s.fn();
    }

    QFileSystemWatcher watcher_;
    std::map<QString, std::vector<Sub>> subs_;
};

SharedWatcher& shared_watcher() {
    static auto* w = new SharedWatcher; // owned by the application object
    return *w;
}

} // namespace

FileInfo LocalFileStore::info_of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return info_from(st);
}

QThreadPool* LocalFileStore::pool() const {
    // Never destroyed: quitting never waits for a disk that stopped answering.
    static QThreadPool* p = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(4);
        return made;
    }();
    return p;
}

bool LocalFileStore::watch(const QString& location, QObject* owner, std::function<void()> changed) const {
    shared_watcher().add(QDir::cleanPath(location), owner, std::move(changed));
    return true;
}

void LocalFileStore::unwatch(const QString& location, QObject* owner) const {
    shared_watcher().remove(QDir::cleanPath(location), owner);
}

FileResult<std::vector<Entry>> LocalFileStore::list_now(const QString& location) const {
    QDir dir(location);
    if (!dir.exists()) return FileError(QStringLiteral("No such folder: %1").arg(location));
    if (!QFileInfo(location).isReadable())
        return FileError(QStringLiteral("Not allowed to read %1").arg(location));
    std::vector<Entry> out;
    for (const QFileInfo& i :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        out.push_back({i.fileName(), i.isDir()});
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return a.name.toLower() < b.name.toLower();
    });
    return out;
}

FileResult<FileContent> LocalFileStore::read_now(const QString& location, qint64 max_bytes) const {
    const QByteArray name = QFile::encodeName(location);
    const auto refused = [&](const QString& why) {
        return FileError(QStringLiteral("Cannot open %1: %2").arg(location, why));
    };
    // Not blocking: a FIFO or a device would otherwise hold the read for ever.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return FileError(QStringLiteral("No such file: %1").arg(location));
        if (errno == EACCES) return FileError(QStringLiteral("Not allowed to read %1").arg(location));
        return refused(QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refused(S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder")
                                           : QStringLiteral("it is not a regular file"));
    }
    FileContent out;
    out.info = info_from(st);
    const qint64 limit = std::max<qint64>(0, std::min(max_bytes, read_limit()));
    out.data.resize(qsizetype(std::min<qint64>(qint64(st.st_size), limit)));
    qsizetype got = 0;
    while (got < out.data.size()) {
        const ssize_t n = ::read(fd, out.data.data() + got, size_t(out.data.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return FileError(QStringLiteral("Cannot read %1: %2").arg(location, why));
        }
        if (n == 0) break;
        got += n;
    }
    out.data.truncate(got);
    // A file that grew meanwhile: is there more than the limit?
    char probe;
    out.truncated = qint64(st.st_size) > got || (got >= limit && ::read(fd, &probe, 1) > 0);
    ::close(fd);
    return out;
}

FileResult<FileInfo> LocalFileStore::write_now(const QString& location, const QByteArray& data,
                                               const std::optional<FileInfo>& expected) const {
    const QByteArray name = QFile::encodeName(location);
    struct stat st {};
    const bool exists = ::stat(name.constData(), &st) == 0;
    if (expected) {
        const FileInfo now = exists ? info_from(st) : FileInfo{};
        if (now != *expected) {
            FileError e(changed_on_disk_sentence(location, !now.exists));
            e.changed_on_disk = true;
            e.now = now;
            return e;
        }
    }
    if (exists && marked_read_only(name, st))
        return FileError(QStringLiteral("%1 is read-only, so it was not saved.").arg(file_name_of(location)));
    const WriteResult written = write_user_file(location, data);
    if (!written) return FileError(written.reason.isEmpty() ? written.error : written.reason);
    return info_of(location);
}

FileResult<FileInfo> LocalFileStore::stat_now(const QString& location) const {
    return info_of(location);
}

FileResult<FileInfo> LocalFileStore::create_now(const QString& location, bool folder) const {
    const QFileInfo where(location);
    if (where.exists() || where.isSymLink())
        return FileError(QStringLiteral("Already exists: %1").arg(where.fileName()));
    if (folder) {
        if (!QDir().mkpath(location)) return FileError(QStringLiteral("Cannot create %1").arg(location));
        return info_of(location);
    }
    QDir().mkpath(where.absolutePath());
    // O_EXCL: a file that appeared meanwhile is never emptied.
    const int fd =
        ::open(QFile::encodeName(location).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return FileError(QStringLiteral("Already exists: %1").arg(where.fileName()));
        return FileError(QStringLiteral("Cannot create %1: %2")
                             .arg(location, QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::close(fd);
    return info_of(location);
}

} // namespace hd
