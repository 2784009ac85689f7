#pragma once
// The SSH connections behind the remote file operations: connecting (host key first, then the
// connection's key file, the agent, the default keys and the password), the process-wide cache of
// one connection per (host, user, port) with a lock of its own each (a libssh session is not
// thread-safe), the secrets typed for this run, and the SFTP requests. Used by remote_fs only.
// The connections are in ssh_session.cpp, the `Sftp` requests in ssh_sftp.cpp.
#include "files/libssh_library.h"
#include "files/remote_fs.h"
#include "files/socket_watch.h"

#include <functional>
#include <optional>

namespace hd::ssh {

void remember(const QString& label, const QString& kind, const QString& value);
QString remembered(const QString& label, const QString& kind);
// Forgets a typed secret that did not work, unless the user has typed another since.
void forget(const QString& label, const QString& kind, const QString& value);

// One SFTP channel, open for one operation; its sentences name the location's host and path.
class Sftp {
  public:
    Sftp(sftp_session sftp, const QString& host, SocketWatch* watch = nullptr)
        : sftp_(sftp), host_(host), watch_(watch) {}
    RemoteResult<std::vector<Entry>> list(const QString& path);
    RemoteResult<RemoteFile> read(const QString& path, qint64 max_bytes);
    RemoteResult<Done> write(const QString& path, const QByteArray& data);
    RemoteResult<RemoteStat> stat(const QString& path);
    RemoteResult<Done> mkdir(const QString& path);
    RemoteResult<Done> create(const QString& path);
    RemoteResult<QString> home();
    // "~", "~/…" and relative paths against the home folder; absolute paths as they are.
    RemoteResult<QString> resolve(const QString& path);

  private:
    QString error_text() const;
    int error_code() const;
    RemoteResult<Done> write_in_place(const QString& path, const QByteArray& data, int mode);
    bool posix_rename(const QString& from, const QString& to, QString* error);
    // Something came back: the host is still answering.
    void heard() {
        if (watch_) watch_->touch();
    }
    sftp_session sftp_;
    QString host_;
    SocketWatch* watch_;
};

enum class CacheUse {
    Shared, // take the cached connection for the key, else connect and cache it
    Fresh,  // a connection of its own, closed when the operation ends
};

RemoteResult<Done> with_session(const Profile& profile, const Remote& remote, CacheUse use,
                                const std::function<void(Sftp&)>& operation);

template <class T, class F>
RemoteResult<T> with_sftp(const Remote& remote, F&& operation, const Profile* profile = nullptr,
                          CacheUse use = CacheUse::Shared) {
    std::optional<RemoteResult<T>> out;
    const RemoteResult<Done> r = with_session(profile ? *profile : profile_for(remote), remote, use,
                                              [&](Sftp& s) { out.emplace(operation(s)); });
    if (!r) return r.error();
    return std::move(*out);
}

// Connects only as far as the host's key check (see check_host_key).
RemoteResult<Done> probe_host_key(const Profile& profile, const Remote& remote);

void drop_all();
// Closes the cached connection of one host, user and port (once its operation is done).
void drop(const std::tuple<QString, QString, int>& key);
// Ends every operation under way and refuses new ones (at quit).
void cancel_operations();
int opened_count();

} // namespace hd::ssh
