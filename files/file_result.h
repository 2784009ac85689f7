#pragma once
// What the file store's operations hand back: a file's state on its disk (`FileInfo`), a file's
// first bytes (`FileContent`), and why an operation did not happen (`FileError`), carried in a
// `FileResult`. Failures are values that carry the sentence the user reads.
#include "files/remote_fs.h"

#include <QByteArray>
#include <QString>
#include <variant>

namespace hd {

// A file as its disk holds it right now. Two infos of one file that differ in any field mean
// that someone wrote the file in between (hosts give whole seconds; a local disk nanoseconds and
// the file's identity, so a file replaced by a rename is told apart too).
struct FileInfo {
    bool exists = false;
    bool is_dir = false;
    qint64 size = 0;
    qint64 mtime_ns = 0;
    quint64 identity = 0; // device and inode on this machine, 0 on hosts
    bool operator==(const FileInfo&) const = default;
};

// A file's first bytes; `truncated` when the file is longer than what was read, in which case
// the content must never be written back as the whole file.
struct FileContent {
    QByteArray data;
    bool truncated = false;
    FileInfo info;
};

struct FileError {
    FileError(QString m = {}) : message(std::move(m)) {}
    FileError(const RemoteError& e) // NOLINT: a host's refusal is a store's refusal
        : message(e.message), secret_kind(e.secret_kind), secret_label(e.secret_label) {}
    QString message;
    // A request for a password or passphrase ("password" or "passphrase") and the connection's label.
    QString secret_kind;
    QString secret_label;
    // A checked write found that the file changed on its disk since `expected`: nothing was
    // written, and `now` is what the disk holds.
    bool changed_on_disk = false;
    FileInfo now;
    bool needs_secret() const { return !secret_kind.isEmpty(); }
};

template <class T> class FileResult {
  public:
    FileResult(T value) : v_(std::move(value)) {}
    FileResult(FileError error) : v_(std::move(error)) {}
    FileResult(const RemoteError& error) : v_(FileError(error)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const FileError& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, FileError> v_;
};

} // namespace hd
