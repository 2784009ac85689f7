#include "files/ssh_session.h"

#include "files/known_hosts.h"
#include "files/socket_watch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRecursiveMutex>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hd::ssh {
namespace {

// The one reentrant lock over the typed secrets and the connection cache. It is held for map
// look-ups and updates only, never while talking to a host.
QRecursiveMutex& state_lock() {
    static QRecursiveMutex m;
    return m;
}

std::map<std::pair<QString, QString>, QString>& typed_secrets() {
    static std::map<std::pair<QString, QString>, QString> m;
    return m;
}

struct Connection {
    ssh_session session = nullptr;
    std::unique_ptr<SocketWatch> watch; // the deadline on its socket
    std::mutex use;                     // one operation at a time on this session
    ~Connection() {
        watch.reset(); // before the socket is closed and its number can be reused
        if (session) {
            ssh_api().ssh_disconnect(session);
            ssh_api().ssh_free(session);
        }
    }
};

using Key = std::tuple<QString, QString, int>;
// Never destroyed: at exit the crypto library may be gone before static destructors run, and the
// system closes the sockets anyway.
std::map<Key, std::shared_ptr<Connection>>& cache() {
    static auto* m = new std::map<Key, std::shared_ptr<Connection>>;
    return *m;
}
std::atomic<int> g_opened{0};

QString ssh_dir() {
    return QDir::homePath() + QStringLiteral("/.ssh");
}

// A key file that needs a passphrase: the OpenSSH format names its cipher, the PEM forms say so in
// their headers. Read before any passphrase is tried, so a wrong passphrase and a locked key are
// told apart from a file that is not a key at all.
bool key_is_encrypted(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = f.read(64 * 1024);
    if (text.contains("ENCRYPTED")) return true; // "Proc-Type: 4,ENCRYPTED", "BEGIN ENCRYPTED PRIVATE KEY"
    const QByteArray begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    const qsizetype at = text.indexOf(begin);
    if (at < 0) return false;
    const qsizetype end = text.indexOf("-----END", at + begin.size());
    const QByteArray body = QByteArray::fromBase64(
        text.mid(at + begin.size(), end - at - begin.size()).simplified().replace(' ', ""));
    const QByteArray magic("openssh-key-v1\0", 15);
    if (!body.startsWith(magic) || body.size() < 19) return false;
    const uchar* p = reinterpret_cast<const uchar*>(body.constData()) + 15;
    const quint32 len = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
    if (len > 64 || 19 + qsizetype(len) > body.size()) return false;
    return body.mid(19, len) != "none";
}

int no_prompt(const char*, char*, size_t, int, int, void*) {
    return -1; // never let the crypto library ask on a terminal
}

// The key at `path`, unlocked with the first passphrase that works. `locked` tells a key that needs
// a passphrase none of `passphrases` opened.
ssh_key load_key(const QString& path, const QStringList& passphrases, bool* locked) {
    *locked = false;
    const QByteArray file = QFile::encodeName(path);
    ssh_key key = nullptr;
    if (!key_is_encrypted(path)) {
        if (ssh_api().ssh_pki_import_privkey_file(file.constData(), nullptr, no_prompt, nullptr, &key) ==
            SSH_OK)
            return key;
        return nullptr;
    }
    for (const QString& phrase : passphrases) {
        if (phrase.isEmpty()) continue;
        const QByteArray p = phrase.toUtf8();
        if (ssh_api().ssh_pki_import_privkey_file(file.constData(), p.constData(), no_prompt, nullptr,
                                                  &key) == SSH_OK)
            return key;
    }
    *locked = true;
    return nullptr;
}

// The secret behind a field: the text itself, the credential store's item, or what was typed.
struct Secret {
    QString value;
    bool typed = false;  // typed for this run: forgotten when it does not work
    QString unavailable; // the credential store's sentence when it could not give the stored one
};

Secret lookup_secret(const Profile& p, const QString& kind) {
    const QString& field = kind == QLatin1String("password") ? p.password : p.passphrase;
    if (!field.isEmpty() && field != QLatin1String(PROMPT) && field != QLatin1String(STORED)) return {field};
    if (field == QLatin1String(STORED)) {
        const SecretRead r = read_stored_secret(p.label(), kind);
        if (r.ok && !r.value.isEmpty()) return {r.value};
        if (!r.ok)
            return {QString(), false,
                    QStringLiteral("The %1 of %2 is kept in the system's credential store, which could not "
                                   "give it. %3")
                        .arg(kind, p.label(), r.error)};
    }
    const QString typed = remembered(p.label(), kind);
    return {typed, !typed.isEmpty()};
}

struct Dialed {
    int fd = -1;
    QString error;
};

Dialed dial(const QString& host, int port) {
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    auto failed = [&](const QString& why) {
        return Dialed{-1, QStringLiteral("Cannot reach %1 — %2").arg(where, why)};
    };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray h = host.toUtf8(), service = QByteArray::number(port);
    const int gai = ::getaddrinfo(h.constData(), service.constData(), &hints, &found);
    if (gai != 0)
        return failed(QString::fromLocal8Bit(gai == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(gai)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(CONNECT_TIMEOUT);
    QString last = QStringLiteral("no address");
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            last = QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd pfd{fd, POLLOUT, 0};
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count());
            do {
                rc = ::poll(&pfd, 1, std::max(left, 0));
            } while (rc < 0 && errno == EINTR);
            if (rc == 0) {
                ::close(fd);
                last = QString::fromLocal8Bit(std::strerror(ETIMEDOUT));
                break;
            }
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            rc = err == 0 ? 0 : -1;
            errno = err;
        }
        if (rc == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            ::freeaddrinfo(found);
            return {fd, {}};
        }
        last = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return failed(last);
}

QString libssh_error(ssh_session s) {
    return QString::fromUtf8(ssh_api().ssh_get_error(s));
}

RemoteError stalled(const QString& host) {
    return RemoteError{QStringLiteral("%1 stopped answering: nothing came back for %2 seconds, so the "
                                      "connection was closed. Try again once the host answers.")
                           .arg(host)
                           .arg(ANSWER_TIMEOUT)};
}

RemoteError cancelled() {
    return RemoteError{QStringLiteral("Cancelled: Harrowdeck is quitting.")};
}

// The error a watched connection ended with, when its watch ended it.
std::optional<RemoteError> watch_error(const SocketWatch& watch, const QString& host) {
    if (watch.cancelled()) return cancelled();
    if (watch.expired()) return stalled(host);
    return std::nullopt;
}

QString md5_hex(ssh_key key) {
    unsigned char* hash = nullptr;
    size_t len = 0;
    if (ssh_api().ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_MD5, &hash, &len) != 0) return {};
    const QString hex =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(hash), qsizetype(len)).toHex());
    ssh_api().ssh_clean_pubkey_hash(&hash);
    return hex;
}

QString sha256_text(ssh_key key) {
    unsigned char* hash = nullptr;
    size_t len = 0;
    if (ssh_api().ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != 0) return {};
    char* text = ssh_api().ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
    const QString out = text ? QString::fromLatin1(text) : QString();
    ssh_api().ssh_string_free_char(text);
    ssh_api().ssh_clean_pubkey_hash(&hash);
    return out;
}

enum class Auth { Accepted, Rejected, Broken };

Auth outcome(int rc) {
    if (rc == SSH_AUTH_SUCCESS) return Auth::Accepted;
    if (rc == SSH_AUTH_ERROR) return Auth::Broken;
    return Auth::Rejected; // denied, or partly accepted (another method must follow)
}

Auth try_password(ssh_session s, const QString& password) {
    const QByteArray pw = password.toUtf8();
    const int methods = ssh_api().ssh_userauth_list(s, nullptr);
    if (methods == 0 || (methods & SSH_AUTH_METHOD_PASSWORD)) {
        const Auth a = outcome(ssh_api().ssh_userauth_password(s, nullptr, pw.constData()));
        if (a != Auth::Rejected || !(methods & SSH_AUTH_METHOD_INTERACTIVE)) return a;
    }
    if (!(methods & SSH_AUTH_METHOD_INTERACTIVE)) return Auth::Rejected;
    // Keyboard-interactive: the password answers every prompt that hides its answer.
    int rc = ssh_api().ssh_userauth_kbdint(s, nullptr, nullptr);
    for (int round = 0; rc == SSH_AUTH_INFO && round < 6; ++round) {
        const int n = ssh_api().ssh_userauth_kbdint_getnprompts(s);
        for (int i = 0; i < n; ++i) {
            char echo = 0;
            ssh_api().ssh_userauth_kbdint_getprompt(s, unsigned(i), &echo);
            ssh_api().ssh_userauth_kbdint_setanswer(s, unsigned(i), echo ? "" : pw.constData());
        }
        rc = ssh_api().ssh_userauth_kbdint(s, nullptr, nullptr);
    }
    return outcome(rc);
}

struct Connected {
    std::shared_ptr<Connection> connection;
    std::optional<RemoteError> error;
};

// Connects and logs in as the expanded connection says; nothing is sent before the host's key
// matched the user's known-hosts files.
Connected connect_profile(const Profile& saved, const Remote& remote, bool host_key_only = false) {
    Profile e = saved.expanded();
    if (e.username.isEmpty()) e.username = remote.user;
    // A ~/.ssh/config alias connects where OpenSSH would take it.
    e = resolve_ssh_config_alias(e);
    const QString label = saved.label();
    auto fail = [](const QString& message) { return Connected{nullptr, RemoteError{message}}; };
    if (e.host.isEmpty()) return fail(QStringLiteral("No host set for this connection."));
    const bool key_named = !e.private_key.isEmpty();
    if (key_named && !QFileInfo(e.private_key).isFile())
        return fail(QStringLiteral("No private key at %1").arg(e.private_key));
    const Secret typed_password = lookup_secret(saved, QStringLiteral("password"));
    const Secret typed_passphrase = lookup_secret(saved, QStringLiteral("passphrase"));
    const QString& password = typed_password.value;
    const QString& passphrase = typed_passphrase.value;
    // A typed secret that did not work is forgotten, so the user is asked again (not told
    // "rejected" at every retry until the program restarts).
    auto wrong_passphrase = [&] {
        if (!typed_passphrase.unavailable.isEmpty()) return fail(typed_passphrase.unavailable);
        if (typed_passphrase.typed) forget(label, QStringLiteral("passphrase"), passphrase);
        return Connected{nullptr, RemoteError::needs(QStringLiteral("passphrase"), label)};
    };

    if (!libssh())
        return fail(QStringLiteral("SSH is not available on this computer: %1").arg(libssh_failure()));
    const int port = e.port == 0 ? DEFAULT_PORT : e.port;
    if (cancelling()) return Connected{nullptr, cancelled()};
    const Dialed dialed = dial(e.host, port);
    if (dialed.fd < 0) return fail(dialed.error);

    auto conn = std::make_shared<Connection>();
    conn->session = ssh_api().ssh_new();
    ssh_session s = conn->session;
    if (!s) {
        ::close(dialed.fd);
        return fail(QStringLiteral("SSH error talking to %1: out of memory").arg(e.host));
    }
    conn->watch = std::make_unique<SocketWatch>(dialed.fd);
    conn->watch->arm(CONNECT_TIMEOUT);
    SocketWatch& watch = *conn->watch;
    // A failure after the watch ended the connection says why it really ended.
    auto failed = [&](const QString& message) {
        if (auto why = watch_error(watch, e.host)) return Connected{nullptr, *why};
        return fail(message);
    };
    const QByteArray host = e.host.toUtf8(), user = e.username.toUtf8();
    const QByteArray dir = QFile::encodeName(ssh_dir());
    const QByteArray known = QFile::encodeName(ssh_dir() + QStringLiteral("/known_hosts"));
    const QByteArray known2 = QFile::encodeName(ssh_dir() + QStringLiteral("/known_hosts2"));
    const QByteArray agent = QFile::encodeName(e.agent);
    unsigned int uport = unsigned(port);
    long timeout = CONNECT_TIMEOUT;
    int no = 0;
    int quiet = SSH_LOG_NOLOG;
    socket_t fd = dialed.fd;
    ssh_api().ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &quiet);
    ssh_api().ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG,
                              &no); // ~/.ssh/config only pre-fills saved connections
    ssh_api().ssh_options_set(s, SSH_OPTIONS_HOST, host.constData());
    ssh_api().ssh_options_set(s, SSH_OPTIONS_PORT, &uport);
    if (!user.isEmpty()) ssh_api().ssh_options_set(s, SSH_OPTIONS_USER, user.constData());
    ssh_api().ssh_options_set(s, SSH_OPTIONS_SSH_DIR, dir.constData());
    ssh_api().ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, known.constData());
    ssh_api().ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, known2.constData());
    ssh_api().ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
    if (!agent.isEmpty()) ssh_api().ssh_options_set(s, SSH_OPTIONS_IDENTITY_AGENT, agent.constData());
    ssh_api().ssh_options_set(s, SSH_OPTIONS_FD, &fd);
    if (ssh_api().ssh_connect(s) != SSH_OK)
        return failed(QStringLiteral("SSH error talking to %1: %2").arg(e.host, libssh_error(s)));
    watch.touch();

    // A key the files mark @revoked is refused whatever else they say of it (libssh reads no
    // markers): ssh itself never connects to it.
    {
        char* entry = nullptr;
        if (ssh_api().ssh_session_export_known_hosts_entry(s, &entry) == SSH_OK && entry) {
            const QByteArray line = QByteArray(entry).trimmed();
            ssh_api().ssh_string_free_char(entry);
            const std::vector<KnownHost> presented = parse_known_hosts(line);
            if (presented.size() == 1 &&
                key_revoked(presented.front().hosts.value(0), presented.front().key)) {
                ssh_key key = nullptr;
                QString sha;
                if (ssh_api().ssh_get_server_publickey(s, &key) == SSH_OK) {
                    sha = sha256_text(key);
                    ssh_api().ssh_key_free(key);
                }
                return fail(
                    QStringLiteral("%1 presented a host key that your known_hosts marks @revoked, so it is "
                                   "never trusted. Nothing was sent. Fingerprint: %2")
                        .arg(e.host, sha));
            }
        }
    }
    // The host's identity, from ~/.ssh/known_hosts and ~/.ssh/known_hosts2 only; never written.
    const ssh_known_hosts_e state = ssh_api().ssh_session_is_known_server(s);
    if (state == SSH_KNOWN_HOSTS_CHANGED || state == SSH_KNOWN_HOSTS_OTHER) {
        ssh_key key = nullptr;
        QString md5, sha;
        if (ssh_api().ssh_get_server_publickey(s, &key) == SSH_OK) {
            md5 = md5_hex(key);
            sha = sha256_text(key);
            ssh_api().ssh_key_free(key);
        }
        QString sentence =
            QStringLiteral("%1 presented a different host key than the one in known_hosts. This is "
                           "what a machine-in-the-middle looks like; it is also what a rebuilt server "
                           "looks like. Nothing was sent. Fingerprint: %2")
                .arg(e.host, md5);
        if (!sha.isEmpty()) sentence += QStringLiteral(" (%1)").arg(sha);
        return fail(sentence);
    }
    if (state == SSH_KNOWN_HOSTS_UNKNOWN || state == SSH_KNOWN_HOSTS_NOT_FOUND) {
        const QString who = e.username.isEmpty() ? e.host : e.username + QLatin1Char('@') + e.host;
        const QString login = port == DEFAULT_PORT ? QStringLiteral("ssh %1").arg(who)
                                                   : QStringLiteral("ssh -p %1 %2").arg(port).arg(who);
        RemoteError first{
            QStringLiteral("%1 is not in ~/.ssh/known_hosts, so its identity cannot be verified. "
                           "Connect once from a terminal (%2) to check and accept its key, then "
                           "try again.")
                .arg(e.host, login)};
        // What the form shows the user to accept: the key's fingerprint and the one line that trusts it.
        ssh_key key = nullptr;
        if (ssh_api().ssh_get_server_publickey(s, &key) == SSH_OK) {
            first.host_key_fingerprint = sha256_text(key);
            ssh_api().ssh_key_free(key);
        }
        char* entry = nullptr;
        if (ssh_api().ssh_session_export_known_hosts_entry(s, &entry) == SSH_OK && entry) {
            first.host_key_line = QByteArray(entry).trimmed();
            ssh_api().ssh_string_free_char(entry);
        }
        if (first.host_key_fingerprint.isEmpty()) first.host_key_line.clear();
        return Connected{nullptr, first};
    }
    if (state != SSH_KNOWN_HOSTS_OK)
        return failed(QStringLiteral("SSH error talking to %1: %2").arg(e.host, libssh_error(s)));
    if (host_key_only) return Connected{nullptr, std::nullopt};

    auto broken = [&] {
        return failed(QStringLiteral("SSH error talking to %1: %2").arg(e.host, libssh_error(s)));
    };
    Auth a = outcome(ssh_api().ssh_userauth_none(s, nullptr));
    if (a == Auth::Broken) return broken();
    // 1. The connection's own key file.
    if (a != Auth::Accepted && key_named) {
        bool locked = false;
        ssh_key key = load_key(e.private_key, {passphrase.isEmpty() ? password : passphrase}, &locked);
        if (locked) return wrong_passphrase();
        if (!key)
            return fail(QStringLiteral(
                            "Cannot use the private key at %1: it is not a key file this program can read.")
                            .arg(e.private_key));
        a = outcome(ssh_api().ssh_userauth_publickey(s, nullptr, key));
        ssh_api().ssh_key_free(key);
        if (a == Auth::Broken) return broken();
    }
    // 2. The keys the agent offers (this connection's agent socket, else the inherited one).
    if (a != Auth::Accepted) {
        a = outcome(ssh_api().ssh_userauth_agent(s, nullptr));
        if (a == Auth::Broken && !ssh_api().ssh_is_connected(s)) return broken();
        if (a == Auth::Broken) a = Auth::Rejected; // no agent to ask
    }
    // 3. The default key files, when the connection names none.
    if (a != Auth::Accepted && !key_named) {
        for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa", "id_dsa"}) {
            const QString path = ssh_dir() + QLatin1Char('/') + QLatin1String(name);
            if (!QFileInfo(path).isFile()) continue;
            // Offer the public half first, so no key is unlocked that the server would not take.
            const QByteArray pub = QFile::encodeName(path + QStringLiteral(".pub"));
            ssh_key pubkey = nullptr;
            if (QFileInfo(path + QStringLiteral(".pub")).isFile() &&
                ssh_api().ssh_pki_import_pubkey_file(pub.constData(), &pubkey) == SSH_OK) {
                const int offered = ssh_api().ssh_userauth_try_publickey(s, nullptr, pubkey);
                ssh_api().ssh_key_free(pubkey);
                if (offered == SSH_AUTH_ERROR) return broken();
                if (offered != SSH_AUTH_SUCCESS) continue;
            }
            bool locked = false;
            ssh_key key = load_key(path, {passphrase, password}, &locked);
            if (!key) continue;
            a = outcome(ssh_api().ssh_userauth_publickey(s, nullptr, key));
            ssh_api().ssh_key_free(key);
            if (a == Auth::Broken) return broken();
            if (a == Auth::Accepted) break;
        }
    }
    // 4. The password.
    if (a != Auth::Accepted && !password.isEmpty()) {
        a = try_password(s, password);
        if (a == Auth::Broken) return broken();
    }
    if (auto why = watch_error(watch, e.host)) return Connected{nullptr, *why};
    if (a != Auth::Accepted) {
        // Not a rejection: the stored password never reached the host.
        if (!typed_password.unavailable.isEmpty()) return fail(typed_password.unavailable);
        if (typed_password.typed) forget(label, QStringLiteral("password"), password);
        if (saved.wants_password() && (password.isEmpty() || typed_password.typed))
            return Connected{nullptr, RemoteError::needs(QStringLiteral("password"), label)};
        const QString who = e.username.isEmpty() ? QStringLiteral("(no username set)") : e.username;
        if (key_named)
            return fail(QStringLiteral(
                            "%1 rejected the key %2 for %3. Check the username, and that this key's public "
                            "half is in that account's authorized_keys.")
                            .arg(e.host, QFileInfo(e.private_key).fileName(), who));
        return fail(
            QStringLiteral("%1 rejected authentication for %2. Set a private key or a password on this "
                           "connection, or add your key to ssh-agent.")
                .arg(e.host, who));
    }
    watch.disarm();
    // From now on the watch decides when a silent host is given up on, with its own sentence;
    // libssh's own limit stays behind it as a last resort.
    long after_login = 2L * ANSWER_TIMEOUT;
    ssh_api().ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &after_login);
    ++g_opened;
    return Connected{conn, std::nullopt};
}

} // namespace

void remember(const QString& label, const QString& kind, const QString& value) {
    QMutexLocker lock(&state_lock());
    typed_secrets()[{label, kind}] = value;
}

void forget(const QString& label, const QString& kind, const QString& value) {
    QMutexLocker lock(&state_lock());
    const auto it = typed_secrets().find({label, kind});
    if (it != typed_secrets().end() && it->second == value) typed_secrets().erase(it);
}

QString remembered(const QString& label, const QString& kind) {
    QMutexLocker lock(&state_lock());
    const auto it = typed_secrets().find({label, kind});
    return it == typed_secrets().end() ? QString() : it->second;
}

RemoteResult<Done> with_session(const Profile& profile, const Remote& remote, CacheUse use,
                                const std::function<void(Sftp&)>& operation) {
    const Key key = remote.key();
    auto uncache = [&key](const std::shared_ptr<Connection>& conn) {
        QMutexLocker lock(&state_lock());
        const auto it = cache().find(key);
        if (it != cache().end() && it->second == conn) cache().erase(it);
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (cancelling()) return cancelled();
        std::shared_ptr<Connection> conn;
        if (use == CacheUse::Shared) {
            QMutexLocker lock(&state_lock());
            const auto it = cache().find(key);
            if (it != cache().end()) conn = it->second;
        }
        std::unique_lock<std::mutex> busy;
        bool fresh = false;
        if (conn) {
            // Waits while another operation uses it; that one makes progress or its watch ends it.
            busy = std::unique_lock<std::mutex>(conn->use);
            if (cancelling()) return cancelled();
            if (!ssh_api().ssh_is_connected(conn->session)) {
                busy.unlock();
                uncache(conn);
                conn.reset();
            }
        }
        if (!conn) {
            Connected made = connect_profile(profile, remote); // outside the lock: network work
            if (made.error) return *made.error;
            conn = made.connection;
            fresh = true;
            if (use == CacheUse::Shared) {
                // Two operations that connected at once: the later one takes the entry, and the
                // other connection closes once its own operation is done with it.
                QMutexLocker lock(&state_lock());
                cache()[key] = conn;
            }
            busy = std::unique_lock<std::mutex>(conn->use);
        }
        SocketWatch& watch = *conn->watch;
        watch.arm(ANSWER_TIMEOUT);
        sftp_session sftp = ssh_api().sftp_new(conn->session);
        if (!sftp || ssh_api().sftp_init(sftp) != SSH_OK) {
            const QString why = libssh_error(conn->session);
            if (sftp) ssh_api().sftp_free(sftp);
            watch.disarm();
            const bool dead = !ssh_api().ssh_is_connected(conn->session);
            busy.unlock();
            if (auto ended = watch_error(watch, remote.host)) {
                uncache(conn);
                return *ended;
            }
            if (dead && !fresh) {
                // It died while idle: forget it and connect afresh once.
                uncache(conn);
                continue;
            }
            return RemoteError{
                QStringLiteral("SSH error talking to %1: %2").arg(profile.expanded().host, why)};
        }
        {
            Sftp channel(sftp, remote.host, &watch);
            operation(channel);
        }
        ssh_api().sftp_free(sftp);
        watch.disarm();
        if (auto ended = watch_error(watch, remote.host)) {
            busy.unlock();
            uncache(conn);
            return *ended;
        }
        return Done{};
    }
    return RemoteError{QStringLiteral("SSH error talking to %1: the connection closed").arg(remote.host)};
}

void drop_all() {
    std::map<Key, std::shared_ptr<Connection>> gone;
    {
        QMutexLocker lock(&state_lock());
        gone.swap(cache());
    }
}

RemoteResult<Done> probe_host_key(const Profile& profile, const Remote& remote) {
    if (cancelling()) return cancelled();
    const Connected met = connect_profile(profile, remote, true);
    if (met.error) return *met.error;
    return Done{};
}

void drop(const Key& key) {
    std::shared_ptr<Connection> gone;
    QMutexLocker lock(&state_lock());
    const auto it = cache().find(key);
    if (it == cache().end()) return;
    gone = it->second;
    cache().erase(it);
}

void cancel_operations() {
    cancel_all();
}

int opened_count() {
    return g_opened.load();
}

} // namespace hd::ssh
