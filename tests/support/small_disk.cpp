/*
 * Mounts a size-limited tmpfs and uses up its space on request. A failed mount is kept as text in
 * error_ rather than thrown, and the destructor unmounts only what was mounted. The filler file
 * stays in place between calls, so each call adds to it.
 */
#include "tests/support/small_disk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace hd::test {

SmallDisk::SmallDisk(const QString& path, int kilobytes) : path_(path) {
    QDir().mkpath(path);
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
    if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0)
        mounted_ = true;
    else
        error_ = QString::fromLocal8Bit(std::strerror(errno));
}

SmallDisk::~SmallDisk() {
    if (mounted_) ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
}

bool SmallDisk::fill(int leave_kilobytes) {
    const QByteArray name = QFile::encodeName(path_ + QStringLiteral("/.filler"));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // With no room even for a new file the disk is already full, which is success only when
    // nothing was to be left free.
    if (fd < 0) return errno == ENOSPC && leave_kilobytes == 0;
    if (leave_kilobytes > 0) {
        struct statvfs room {};
        struct stat held {};
        if (::fstatvfs(fd, &room) != 0 || ::fstat(fd, &held) != 0) {
            ::close(fd);
            return false;
        }
        const long long free_bytes = (long long)room.f_bavail * (long long)room.f_frsize;
        const long long fill_bytes = free_bytes - (long long)leave_kilobytes * 1024;
        // Reserves space from the filler's present end. With 256 KB free and 64 to leave, that is
        // 262144 - 65536 = 196608 bytes; if less is free already, nothing is added.
        const bool ok = fill_bytes <= 0 || ::posix_fallocate(fd, held.st_size, off_t(fill_bytes)) == 0;
        ::close(fd);
        return ok;
    }
    static const QByteArray block(4096, 'x');
    bool full = false;
    // Whole blocks first, then single bytes into the last partial page.
    for (const qsizetype size : {qsizetype(4096), qsizetype(1)}) {
        for (int i = 0; i < 1 << 20; ++i) {
            if (::write(fd, block.constData(), size_t(size)) < 0) {
                // Only running out of space counts as full; another write error ends the pass with
                // false.
                full = errno == ENOSPC;
                break;
            }
        }
    }
    ::close(fd);
    return full;
}

} // namespace hd::test
