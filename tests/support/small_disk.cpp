#include "tests/support/small_disk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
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

bool SmallDisk::fill() {
    const QByteArray name = QFile::encodeName(path_ + QStringLiteral("/.filler"));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return errno == ENOSPC;
    static const QByteArray block(4096, 'x');
    bool full = false;
    // Whole blocks first, then single bytes into the last partial page.
    for (const qsizetype size : {qsizetype(4096), qsizetype(1)}) {
        for (int i = 0; i < 1 << 20; ++i) {
            if (::write(fd, block.constData(), size_t(size)) < 0) {
                full = errno == ENOSPC;
                break;
            }
        }
    }
    ::close(fd);
    return full;
}

} // namespace hd::test
