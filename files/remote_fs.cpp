/*
 * Turns ssh location text into a Remote and back, decides which saved connection a Remote belongs
 * to, and passes file operations on to the SSH session layer. Text goes through parse_url to a
 * Remote; the SFTP operations hand that Remote to ssh::with_sftp with a lambda making the calls,
 * and success or failure comes back as a value. The user's choice of connection sits in one
 * process-wide map behind a mutex, written by use_connection and read by profile_for, so a choice
 * must be made before the work meant to use it. remote_pool supplies threads for that blocking
 * work.
 */
#include "files/remote_fs.h"

#include "files/known_hosts.h"
#include "files/ssh_session.h"

#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QThreadPool>
#include <map>

namespace hd {

// Locations -----------------------------------------------------------------------------------

QString Remote::label() const {
    // Port 0 stands for the default and is left out: user u on host h gives "u@h:/srv" with port 0
    // and "u@h:2222:/srv" with port 2222.
    QString l = target();
    if (port != 0) l += QLatin1Char(':') + QString::number(port);
    return l + QLatin1Char(':') + path;
}

QString Remote::url(const QString& p) const {
    return make_url(*this, p);
}

// Keeps the login and changes only the path, so the result has the same key() as this location. An
// empty path becomes "/".
Remote Remote::at(const QString& p) const {
    Remote r = *this;
    r.path = p.isEmpty() ? QStringLiteral("/") : p;
    return r;
}

bool is_remote(const QString& text) {
    return !text.isEmpty() && text.startsWith(QLatin1String(SCHEME));
}

namespace {

// An empty word passes, so a caller that needs a host must test for an empty one itself.
bool safe_login_word(const QString& word) {
    if (word.startsWith(QLatin1Char('-'))) return false;
    for (QChar c : word)
        if (c.isSpace() || c.category() == QChar::Other_Control) return false;
    return true;
}

} // namespace

RemoteResult<Remote> parse_url(const QString& raw) {
    const QString text = raw.trimmed();
    static const QRegularExpression re(QStringLiteral("^ssh://(?:([^@/]+)@)?([^:/]+)(?::([0-9]+))?(/.*)?$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(text);
    const RemoteError refused{QStringLiteral("Not an ssh:// location: '%1'").arg(raw)};
    if (!m.hasMatch()) return refused;
    Remote r;
    r.user = m.captured(1);
    r.host = m.captured(2);
    if (!safe_login_word(r.host) || (!r.user.isEmpty() && !safe_login_word(r.user))) return refused;
    if (m.capturedLength(3)) {
        // The pattern admits digits of any length, so toInt can still overflow: that and 65536 are
        // both refused, while an explicit 0 ends up as the default port.
        bool ok = false;
        const int port = m.captured(3).toInt(&ok);
        if (!ok || port > 65535) return refused;
        r.port = port;
    }
    r.path = m.capturedLength(4) ? m.captured(4) : QStringLiteral("/");
    return r;
}

QString make_url(const Remote& remote, const QString& path) {
    QString u = QLatin1String(SCHEME) + remote.target();
    if (remote.port != 0) u += QLatin1Char(':') + QString::number(remote.port);
    QString p = path.isEmpty() ? remote.path : path;
    if (!p.startsWith(QLatin1Char('/'))) p.prepend(QLatin1Char('/'));
    return u + p;
}

// Trailing slashes are dropped first, so "/a//" and "b" give "/a/b". An empty path acts like the
// root and gives "/b".
QString join(const QString& path, const QString& name) {
    if (path == QLatin1String("/")) return QLatin1Char('/') + name;
    QString p = path;
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p + QLatin1Char('/') + name;
}

// Works on the text alone: "/a/b/" gives "/a", while "/a", "/" and an empty path all give "/", so
// climbing repeatedly stops at the root.
QString parent(const QString& path) {
    QString p = path;
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) return QStringLiteral("/");
    return p.left(slash);
}

namespace {

using HostKey = std::tuple<QString, QString, int>;

// host, user and port → the label of the saved connection the user picked for them.
std::map<HostKey, QString>& picked() {
    // Allocated once and never destroyed, so a pool thread still running at quit can look up its
    // connection. Hold picked_lock() for each access.
    static auto* m = new std::map<HostKey, QString>;
    return *m;
}
QMutex& picked_lock() {
    static QMutex m;
    return m;
}

} // namespace

void use_connection(const Profile& profile) {
    const HostKey key = remote_for(profile).key();
    bool changed = false;
    {
        QMutexLocker lock(&picked_lock());
        // A first pick finds an empty slot and so counts as a change too: a connection already
        // open for this key may have been made from another saved record.
        QString& slot = picked()[key];
        changed = slot != profile.label();
        slot = profile.label();
    }
    // An open connection made from another saved connection must not serve this one.
    if (changed) ssh::drop(key);
}

// Tries the picked label, then a saved match, then builds a bare profile. The lock covers only the
// map lookup; the label is copied out so that the profile searches run without it.
Profile profile_for(const Remote& remote) {
    QString label;
    {
        QMutexLocker lock(&picked_lock());
        const auto it = picked().find(remote.key());
        if (it != picked().end()) label = it->second;
    }
    if (!label.isEmpty())
        if (auto chosen = find_profile(label); chosen && remote_for(*chosen).key() == remote.key())
            return *chosen;
    if (auto saved = matching(remote.host, remote.user, remote.port)) return *saved;
    Profile p;
    p.host = remote.host;
    p.username = remote.user;
    p.port = remote.port == 0 ? DEFAULT_PORT : remote.port;
    p.root = remote.path;
    return p;
}

// Works from the expanded profile, and stores the default port as 0 so that labels and urls leave
// it out. key() turns that 0 back into a number, so both spellings of the port share one key.
Remote remote_for(const Profile& profile, const QString& path) {
    const Profile e = profile.expanded();
    Remote r;
    r.host = e.host;
    r.path = !path.isEmpty() ? path : !e.root.isEmpty() ? e.root : QString::fromLatin1(HOME_ROOT);
    r.user = e.username;
    r.port = e.port == DEFAULT_PORT ? 0 : e.port;
    return r;
}

void remember_secret(const QString& label, const QString& kind, const QString& value) {
    ssh::remember(label, kind, value);
}

bool secret_known(const QString& label, const QString& kind) {
    return !ssh::remembered(label, kind).isEmpty();
}

// Names one secret at a time, the password before the passphrase. When both are missing, the
// caller has to ask again after remembering the first.
QString missing_secret(const Profile& profile) {
    const QString label = profile.label();
    if (profile.wants_password() && ssh::remembered(label, QStringLiteral("password")).isEmpty())
        return QStringLiteral("password");
    if (profile.wants_passphrase() && ssh::remembered(label, QStringLiteral("passphrase")).isEmpty())
        return QStringLiteral("passphrase");
    return {};
}

QString ssh_command(const Remote& remote, const QString& path) {
    const Profile e = profile_for(remote).expanded();
    const QString user = e.username.isEmpty() ? remote.user : e.username;
    const QString host = e.host.isEmpty() ? remote.host : e.host;
    // Checked again here because host and user may come from a saved profile, which never went
    // through parse_url.
    if (host.isEmpty() || !safe_login_word(host) || (!user.isEmpty() && !safe_login_word(user))) return {};
    QStringList words{QStringLiteral("ssh"), QStringLiteral("-t")};
    if (e.port != 0 && e.port != DEFAULT_PORT) words << QStringLiteral("-p") << QString::number(e.port);
    // A key path that is not an existing file is left out, and ssh then falls back on its own
    // choice of keys.
    if (!e.private_key.isEmpty() && QFileInfo(e.private_key).isFile())
        words << QStringLiteral("-i") << shell_quote(e.private_key);
    // "--" ends ssh's options: nothing after it is ever read as one.
    words << QStringLiteral("--") << shell_quote(user.isEmpty() ? host : user + QLatin1Char('@') + host);
    const QString folder = path.isEmpty() ? remote.path : path;
    // Quoted twice: the folder for the shell on the host, then the whole command for the local
    // shell that reads this line. The "&&" means no login shell starts when the folder cannot be
    // entered.
    const QString command = QStringLiteral("cd %1 && exec \"$SHELL\" -l").arg(shell_quote(folder));
    words << shell_quote(command);
    return words.join(QLatin1Char(' '));
}

// Operations ----------------------------------------------------------------------------------

RemoteResult<std::vector<Entry>> listdir(const Remote& remote) {
    return ssh::with_sftp<std::vector<Entry>>(remote, [&](ssh::Sftp& s) { return s.list(remote.path); });
}

RemoteResult<RemoteFile> read_file(const Remote& remote, qint64 max_bytes) {
    return ssh::with_sftp<RemoteFile>(remote, [&](ssh::Sftp& s) { return s.read(remote.path, max_bytes); });
}

RemoteResult<Done> write_file(const Remote& remote, const QByteArray& data) {
    return ssh::with_sftp<Done>(remote, [&](ssh::Sftp& s) { return s.write(remote.path, data); });
}

RemoteResult<RemoteStat> stat_path(const Remote& remote) {
    return ssh::with_sftp<RemoteStat>(remote, [&](ssh::Sftp& s) { return s.stat(remote.path); });
}

RemoteResult<Done> make_dir(const Remote& remote) {
    return ssh::with_sftp<Done>(remote, [&](ssh::Sftp& s) { return s.mkdir(remote.path); });
}

RemoteResult<Done> create_file(const Remote& remote) {
    return ssh::with_sftp<Done>(remote, [&](ssh::Sftp& s) { return s.create(remote.path); });
}

RemoteResult<QString> home_dir(const Remote& remote) {
    return ssh::with_sftp<QString>(remote, [&](ssh::Sftp& s) { return s.home(); });
}

RemoteResult<QString> resolve_path(const Remote& remote) {
    // Only a path without a leading slash, such as "~", needs the host's answer.
    const QString path = remote.path.isEmpty() ? QStringLiteral("/") : remote.path;
    if (path.startsWith(QLatin1Char('/'))) return path; // no network for an absolute path
    return ssh::with_sftp<QString>(remote, [&](ssh::Sftp& s) { return s.resolve(path); });
}

RemoteResult<QString> test_connection(const Profile& profile) {
    // A fresh connection made from this very record: a cached one (or another saved connection
    // of the same host) would say nothing about whether these settings work.
    const Remote at = remote_for(profile);
    return ssh::with_sftp<QString>(
        at,
        [&](ssh::Sftp& s) -> RemoteResult<QString> {
            // The root may be relative to the login's home, so it is resolved before it is listed.
            // The first step that fails gives its own error as the outcome of the test.
            const auto resolved = s.resolve(at.path);
            if (!resolved) return resolved.error();
            const auto entries = s.list(resolved.value());
            if (!entries) return entries.error();
            int folders = 0, files = 0;
            for (const Entry& e : entries.value())
                (e.is_dir ? folders : files)++;
            return QStringLiteral("Connected to %1. %2 has %3 folders and %4 files.")
                .arg(profile.expanded().host, resolved.value())
                .arg(folders)
                .arg(files);
        },
        &profile, ssh::CacheUse::Fresh);
}

RemoteResult<Done> check_host_key(const Profile& profile) {
    return ssh::probe_host_key(profile, remote_for(profile));
}

RemoteResult<Done> trust_host_key(const RemoteError& first_meeting) {
    // Only an error from a first meeting carries a key line. Any other failure, a changed key
    // included, must not lead to a write in known_hosts.
    if (!first_meeting.unknown_host())
        return RemoteError{QStringLiteral("There is no new host key to trust.")};
    // Hashed as the user's ssh would write it: HashKnownHosts is asked of the bare host name.
    QString host = QString::fromUtf8(first_meeting.host_key_line.split(' ').value(0));
    // A host on another port is written as "[h.org]:2222". The bracket closes at index 6, so five
    // characters from index 1 give "h.org".
    if (host.startsWith(QLatin1Char('[')) && host.contains(QLatin1String("]:")))
        host = host.mid(1, host.indexOf(QLatin1String("]:")) - 1);
    const KnownHostAdd added =
        add_known_host(first_meeting.host_key_line, ssh_config_hashes_known_hosts(host));
    if (!added) return RemoteError{added.error};
    return Done{};
}

void cancel_remote_operations() {
    ssh::cancel_operations();
}

void reset_remote_cancel() {
    ssh::reset_cancel();
}

QThreadPool* remote_pool() {
    // Never destroyed, so quitting never waits for a host; the work is cancelled instead.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        // At most six operations block on hosts at once; further ones wait in the pool's queue.
        made->setMaxThreadCount(6);
        return made;
    }();
    return pool;
}

void drop_cached_connections() {
    ssh::drop_all();
}

int connections_opened() {
    return ssh::opened_count();
}

} // namespace hd
