/*
 * Sends file operations to the store's thread pool and brings their outcome back to the receiver,
 * and hands out the stores themselves. The public calls wrap their blocking `*_now` form in a
 * closure for run, which does the rest. store_for gives one lasting store for local paths and
 * shares one per host among those who hold it.
 */
#include "files/file_store.h"

#include "base/background_work.h"
#include "files/file_names.h"
#include "files/local_file_store.h"
#include "files/sftp_file_store.h"

#include <QMutex>
#include <map>

namespace hd {

// Needs a store owned by a shared_ptr, as shared_from_this throws otherwise. The outcome travels
// by shared_ptr, so passing it between threads copies no result.
template <class T, class Work> void FileStore::run(QObject* receiver, Work work, Done<T> done) const {
    // The job holds the store, so a store nobody else holds any more still finishes its work.
    run_in_background(
        receiver,
        [self = shared_from_this(), work = std::move(work)] {
            (void)self;
            return std::make_shared<FileResult<T>>(work());
        },
        [done = std::move(done)](const std::shared_ptr<FileResult<T>>& result) {
            if (done) done(*result);
        },
        pool());
}

void FileStore::list(QObject* receiver, const QString& location, Done<std::vector<Entry>> done) const {
    // The bare `this` stays valid because the job in run holds the store; the location is copied,
    // as the caller's reference may be gone when the work starts.
    run<std::vector<Entry>>(
        receiver, [this, location] { return list_now(location); }, std::move(done));
}

void FileStore::read(QObject* receiver, const QString& location, qint64 max_bytes,
                     Done<FileContent> done) const {
    run<FileContent>(
        receiver, [this, location, max_bytes] { return read_now(location, max_bytes); }, std::move(done));
}

void FileStore::write(QObject* receiver, const QString& location, const QByteArray& data,
                      const std::optional<FileInfo>& expected, Done<FileInfo> done) const {
    run<FileInfo>(
        receiver, [this, location, data, expected] { return write_now(location, data, expected); },
        std::move(done));
}

void FileStore::stat(QObject* receiver, const QString& location, Done<FileInfo> done) const {
    run<FileInfo>(
        receiver, [this, location] { return stat_now(location); }, std::move(done));
}

void FileStore::create(QObject* receiver, const QString& location, bool folder, Done<FileInfo> done) const {
    run<FileInfo>(
        receiver, [this, location, folder] { return create_now(location, folder); }, std::move(done));
}

bool FileStore::watch(const QString&, QObject*, std::function<void()>) const {
    return false;
}

void FileStore::unwatch(const QString&, QObject*) const {}

std::shared_ptr<FileStore> store_for(const QString& location) {
    if (!is_remote(location)) {
        static const std::shared_ptr<FileStore> local = std::make_shared<LocalFileStore>();
        return local;
    }
    const auto remote = parse_url(location);
    if (!remote) return std::make_shared<SftpFileStore>(Remote{}); // every operation says why
    // One store per host, kept while anybody holds it.
    static QMutex lock;
    static std::map<std::tuple<QString, QString, int>, std::weak_ptr<FileStore>> stores;
    // Held from the look-up until the slot is filled, so two threads asking for one host cannot
    // each make a store.
    QMutexLocker held(&lock);
    // A host not seen before gets an empty weak_ptr here, and one whose store has died holds an
    // expired one; lock gives null for both, so either slot is filled anew.
    std::weak_ptr<FileStore>& slot = stores[remote.value().key()];
    if (auto existing = slot.lock()) return existing;
    auto made = std::make_shared<SftpFileStore>(remote.value());
    slot = made;
    return made;
}

QString changed_on_disk_sentence(const QString& location, bool deleted) {
    if (deleted)
        return QStringLiteral("%1 was deleted on disk since it was opened, so it was not saved.")
            .arg(file_name_of(location));
    return QStringLiteral("%1 changed on disk since it was opened, so it was not saved over.")
        .arg(file_name_of(location));
}

} // namespace hd
