#pragma once
// Files on SSH hosts: the ssh location text ("ssh://[user@]host[:port]/path") and its parsed form
// `Remote`, connections opened once per (host, user, port) and reused, checked against the user's
// known-hosts files before anything is sent, and the SFTP operations the workbench, the editor and
// the `ssh` command line use. Every operation blocks on the network: widgets reach them through
// run_async (files/remote_async.h). Failures are values carrying a sentence for the user.
#include "base/shell_quote.h"
#include "files/ssh_profiles.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

class QThreadPool;

namespace hd {

inline constexpr const char* SCHEME = "ssh://";
inline constexpr int CONNECT_TIMEOUT = 12; // seconds: TCP connect, banner, authentication
// Seconds an operation waits for a host that sends nothing back before it closes the connection
// (a host that stopped answering, a FIFO that never opens); every answer starts the time again.
inline constexpr int ANSWER_TIMEOUT = 12;
inline constexpr qint64 MAX_READ = 4000000;

struct Remote {
    QString host;
    QString path = QStringLiteral("/");
    QString user;
    int port = 0; // 0: the default port

    QString target() const { return user.isEmpty() ? host : user + QLatin1Char('@') + host; }
    QString label() const;
    std::tuple<QString, QString, int> key() const { return {host, user, port == 0 ? 22 : port}; }
    QString url(const QString& path = {}) const;
    Remote at(const QString& path) const;
    bool operator==(const Remote&) const = default;
};

struct Entry {
    QString name;
    bool is_dir = false;
    bool operator==(const Entry&) const = default;
};

// Why an operation did not happen. A request for a secret carries its kind ("password" or
// "passphrase") and the connection's label; its sentence is "<label> needs a <kind>.".
struct RemoteError {
    RemoteError(QString m = {}, QString kind = {}, QString label = {})
        : message(std::move(m)), secret_kind(std::move(kind)), secret_label(std::move(label)) {}
    QString message;
    QString secret_kind;
    QString secret_label;
    // A host met for the first time: its key's SHA256 fingerprint and the known_hosts line that
    // trusts it, for the user to compare and accept (trust_host_key).
    QString host_key_fingerprint;
    QByteArray host_key_line;
    bool needs_secret() const { return !secret_kind.isEmpty(); }
    bool unknown_host() const { return !host_key_line.isEmpty(); }
    static RemoteError needs(const QString& kind, const QString& label) {
        return {QStringLiteral("%1 needs a %2.").arg(label, kind), kind, label};
    }
};

template <class T> class RemoteResult {
  public:
    RemoteResult(T value) : v_(std::move(value)) {}
    RemoteResult(RemoteError error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const RemoteError& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, RemoteError> v_;
};

struct Done {}; // the result of an operation that hands nothing back

// A remote file's first bytes. `truncated` is set when the file is longer than what was read:
// such content must never be written back as the whole file.
struct RemoteFile {
    QByteArray data;
    bool truncated = false;
    qint64 size = 0;
    qint64 mtime = 0; // seconds since the epoch, 0 when the server did not say
};

// What a host says of a path: whether it is there, a folder, its size and modification time.
struct RemoteStat {
    bool exists = false;
    bool is_dir = false;
    qint64 size = 0;
    qint64 mtime = 0; // seconds since the epoch
};

bool is_remote(const QString& text);
// The location's parts; a text that is not an ssh location gives "Not an ssh:// location: '…'".
// A host or user that begins with "-" or holds white space or control characters is refused:
// such a location could only ever be read by an ssh client as an option.
RemoteResult<Remote> parse_url(const QString& text);
QString make_url(const Remote& remote, const QString& path = {});
QString join(const QString& path, const QString& name);
QString parent(const QString& path);

// The saved connection the location belongs to: the one the user picked for its host, user and
// port (use_connection), else the first saved one that matches, else a bare one made from it.
Profile profile_for(const Remote& remote);
// Every later operation on this connection's host, user and port uses it (and not another saved
// connection of the same host): what a panel calls when the user picks a connection.
void use_connection(const Profile& profile);
// The location of a connection at `path`, else at its root, else at the login's home ("~", which
// resolve_path turns into the home folder).
Remote remote_for(const Profile& profile, const QString& path = {});
// Secrets typed by the user, kept in memory for this run only.
void remember_secret(const QString& label, const QString& kind, const QString& value);
// Whether a secret of that kind has been typed for the connection this run (and not found wrong).
bool secret_known(const QString& label, const QString& kind);
// "password" or "passphrase" when that field asks at connect time and nothing was typed yet.
QString missing_secret(const Profile& profile);
// The line that opens an interactive login in a terminal: ssh -t [-p port] [-i key] -- target 'cd … && exec
// "$SHELL" -l'. Empty when the location's host or user could be read as an option.
QString ssh_command(const Remote& remote, const QString& path = {});

// Blocking operations.
RemoteResult<std::vector<Entry>> listdir(const Remote& remote);
RemoteResult<RemoteFile> read_file(const Remote& remote, qint64 max_bytes = MAX_READ);
// Writes a sibling and renames it over the file (keeping its mode, writing through a link), so a
// failure part-way leaves the file as it was; in place only where the folder refuses new files.
RemoteResult<Done> write_file(const Remote& remote, const QByteArray& data);
// The path's status (following a link); a path that is not there is no failure (`exists` false).
RemoteResult<RemoteStat> stat_path(const Remote& remote);
RemoteResult<Done> make_dir(const Remote& remote);
RemoteResult<Done> create_file(const Remote& remote);
RemoteResult<QString> home_dir(const Remote& remote);
RemoteResult<QString> resolve_path(const Remote& remote);
RemoteResult<QString> test_connection(const Profile& profile);
// Meets the connection's host without logging in: fails as a connect would when its key is not
// the one known_hosts holds, or is not there (then with the fingerprint and line to trust).
RemoteResult<Done> check_host_key(const Profile& profile);
// Adds the key a first meeting handed over (`unknown_host()`) to ~/.ssh/known_hosts: exactly one
// line, and only what the user was shown. Not on the UI thread's hot path: a small local write.
RemoteResult<Done> trust_host_key(const RemoteError& first_meeting);

// Ends every remote operation under way and refuses new ones: at quit, so no thread is left
// waiting on a host. reset_remote_cancel() lets tests connect again afterwards.
void cancel_remote_operations();
void reset_remote_cancel();
// The threads remote work runs on: never waited for at quit (their hosts may never answer).
QThreadPool* remote_pool();

// Closes every cached connection (tests; the program keeps them for its whole run).
void drop_cached_connections();
// How many connections have been opened so far (tests check reuse).
int connections_opened();

} // namespace hd
