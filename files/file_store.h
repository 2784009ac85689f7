#pragma once
// Files wherever they live, behind one interface: this machine's disk (LocalFileStore) or a host
// over SFTP (SftpFileStore). A location is a local absolute path or an ssh location; store_for
// gives the store that serves one, so the editor and the workbench never ask where a file lives.
// The operations run on a pool of the store's own and hand their outcome to a receiver on the UI
// thread, or drop it without a word when the receiver is gone. The blocking forms (`*_now`) are
// what the pool runs; tests and the command line may call them directly, the UI thread never.
#include "files/file_result.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace hd {

class FileStore : public std::enable_shared_from_this<FileStore> {
  public:
    template <class T> using Done = std::function<void(const FileResult<T>&)>;
    virtual ~FileStore() = default;

    // Whether the store's files are on this machine (they can be watched; a host's cannot).
    virtual bool local() const = 0;
    // The most bytes a read hands back.
    virtual qint64 read_limit() const = 0;
    // A path on the store's disk as a location, and a location's path on its disk (on this
    // machine the two are the same text).
    virtual QString location_of(const QString& path) const = 0;
    virtual QString path_of(const QString& location) const = 0;

    void list(QObject* receiver, const QString& location, Done<std::vector<Entry>> done) const;
    void read(QObject* receiver, const QString& location, qint64 max_bytes, Done<FileContent> done) const;
    // Replaces the file's content (a sibling renamed over it, keeping its mode, through a link).
    // With `expected`, only while its disk still holds that version: otherwise nothing is written
    // and the error says `changed_on_disk`. Hands back the file's new info.
    void write(QObject* receiver, const QString& location, const QByteArray& data,
               const std::optional<FileInfo>& expected, Done<FileInfo> done) const;
    void stat(QObject* receiver, const QString& location, Done<FileInfo> done) const;
    // Makes an empty file or a folder (with missing parent folders on this machine); refuses a
    // path that exists ("Already exists: …").
    void create(QObject* receiver, const QString& location, bool folder, Done<FileInfo> done) const;

    // Calls `changed` on the UI thread whenever the file may have changed on its disk (also when
    // it was replaced, deleted or made again), or for a folder whenever its entries may have
    // changed, while `owner` lives or until unwatch. False when the store cannot watch: the file's
    // info is then checked before each save instead, and a folder is listed again when asked.
    virtual bool watch(const QString& location, QObject* owner, std::function<void()> changed) const;
    virtual void unwatch(const QString& location, QObject* owner) const;

    virtual FileResult<std::vector<Entry>> list_now(const QString& location) const = 0;
    virtual FileResult<FileContent> read_now(const QString& location, qint64 max_bytes) const = 0;
    virtual FileResult<FileInfo> write_now(const QString& location, const QByteArray& data,
                                           const std::optional<FileInfo>& expected) const = 0;
    virtual FileResult<FileInfo> stat_now(const QString& location) const = 0;
    virtual FileResult<FileInfo> create_now(const QString& location, bool folder) const = 0;

  protected:
    virtual QThreadPool* pool() const = 0;

  private:
    template <class T, class Work> void run(QObject* receiver, Work work, Done<T> done) const;
};

// The store of a location: this machine's for a path, the host's for an ssh location (one store
// per host, user and port, shared by every location there).
std::shared_ptr<FileStore> store_for(const QString& location);

// The sentence for a checked write that found a newer file on its disk.
QString changed_on_disk_sentence(const QString& location, bool deleted = false);

} // namespace hd
