#pragma once
// The file store of this machine's disk. Reads take regular files only, opened without blocking
// (a FIFO or a device never hangs a read), up to a limit; writes go through a sibling renamed over
// the file; files are watched through one watcher shared by every document.
#include "files/file_store.h"

namespace hd {

inline constexpr qint64 MAX_OPEN = 8000000; // bytes read from a local file

class LocalFileStore final : public FileStore {
  public:
    bool local() const override { return true; }
    qint64 read_limit() const override { return MAX_OPEN; }
    QString location_of(const QString& path) const override { return path; }
    QString path_of(const QString& location) const override { return location; }
    bool watch(const QString& location, QObject* owner, std::function<void()> changed) const override;
    void unwatch(const QString& location, QObject* owner) const override;

    FileResult<std::vector<Entry>> list_now(const QString& location) const override;
    FileResult<FileContent> read_now(const QString& location, qint64 max_bytes) const override;
    FileResult<FileInfo> write_now(const QString& location, const QByteArray& data,
                                   const std::optional<FileInfo>& expected) const override;
    FileResult<FileInfo> stat_now(const QString& location) const override;
    FileResult<FileInfo> create_now(const QString& location, bool folder) const override;

    // What the disk holds for a path now (no file: `exists` false).
    static FileInfo info_of(const QString& path);

  protected:
    QThreadPool* pool() const override;
};

} // namespace hd
