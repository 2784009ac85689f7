#pragma once
// The file store of one SSH host (one host, user and port), over the SFTP operations of
// remote_fs. Its locations are ssh locations; a host gives modification times in whole seconds.
// Its work runs on a pool of its own, so a host that stopped answering never starves the
// reads of this machine's files or of other hosts' stores.
#include "files/file_store.h"

namespace hd {

class SftpFileStore final : public FileStore {
  public:
    explicit SftpFileStore(const Remote& host) : host_(host) {}
    const Remote& host() const { return host_; }

    bool local() const override { return false; }
    qint64 read_limit() const override { return MAX_READ; }
    QString location_of(const QString& path) const override { return make_url(host_, path); }
    QString path_of(const QString& location) const override;

    FileResult<std::vector<Entry>> list_now(const QString& location) const override;
    FileResult<FileContent> read_now(const QString& location, qint64 max_bytes) const override;
    FileResult<FileInfo> write_now(const QString& location, const QByteArray& data,
                                   const std::optional<FileInfo>& expected) const override;
    FileResult<FileInfo> stat_now(const QString& location) const override;
    FileResult<FileInfo> create_now(const QString& location, bool folder) const override;

  protected:
    QThreadPool* pool() const override;

  private:
    Remote host_;
};

} // namespace hd
