#pragma once
// A small size-limited tmpfs mounted for one test, to see what the program does on a full disk.
// Mounting needs root (or CAP_SYS_ADMIN); where it is not permitted, `error()` says why and the
// test skips.
#include <QString>

namespace hd::test {

class SmallDisk {
  public:
    // Mounts a tmpfs of `kilobytes` at `path` (made when missing).
    SmallDisk(const QString& path, int kilobytes);
    ~SmallDisk(); // unmounts (lazily, so a file still open cannot keep it)
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString error() const { return error_; }
    QString path() const { return path_; }
    // Writes a filler file until the disk is full, or until only `leave_kilobytes` are free.
    // False when it never got there.
    bool fill(int leave_kilobytes = 0);

  private:
    QString path_;
    bool mounted_ = false;
    QString error_;
};

} // namespace hd::test

// Skips the test with the reason when the small disk could not be mounted.
#define HD_REQUIRE_SMALL_DISK(disk)                                                                          \
    do {                                                                                                     \
        if (!(disk).mounted())                                                                               \
            QSKIP(qPrintable(QStringLiteral("cannot mount a size-limited tmpfs here (%1); the full-disk "    \
                                            "case needs root or CAP_SYS_ADMIN")                              \
                                 .arg((disk).error())));                                                     \
    } while (false)
