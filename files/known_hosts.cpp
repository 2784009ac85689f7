/*
 * Reads known_hosts text into entries, matches host names against them and appends an entry for
 * hosts that have none. add_known_host() parses the given line with the same parser as the file,
 * looks for revocation in both files, then for entries already there, and writes last, so a
 * refused or needless line leaves the file alone. Keys are compared as decoded bytes and names
 * through names_host(), which handles hashed and plain forms alike. No state is kept between
 * calls; the files are read anew.
 */
#include "files/known_hosts.h"

#include "base/state_read.h"
#include "files/ssh_config.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hd {
namespace {

bool is_base64(const QByteArray& text) {
    if (text.isEmpty()) return false;
    for (char c : text)
        if (!(std::isalnum(uchar(c)) || c == '+' || c == '/' || c == '=')) return false;
    return true;
}

// "ssh-ed25519", "ecdsa-sha2-nistp256", "sk-ssh-ed25519@openssh.com": printable ASCII only.
bool is_key_type(const QByteArray& text) {
    if (text.isEmpty()) return false;
    for (char c : text)
        if (!(std::isalnum(uchar(c)) || c == '-' || c == '@' || c == '.' || c == '_')) return false;
    return true;
}

} // namespace

std::vector<KnownHost> parse_known_hosts(const QByteArray& text) {
    std::vector<KnownHost> out;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        QList<QByteArray> words = line.simplified().split(' ');
        KnownHost entry;
        // The marker is taken off the list so that hosts, type and key stand at 0, 1 and 2 with or
        // without it: "@revoked h1 ssh-rsa KEY" has four words and leaves three.
        if (words.first().startsWith('@')) {
            entry.marker = QString::fromLatin1(words.takeFirst());
            if (words.isEmpty()) continue;
        }
        if (words.size() < 3) continue; // hosts, key type, key (a comment may follow)
        for (const QByteArray& host : words[0].split(','))
            if (!host.isEmpty()) entry.hosts << QString::fromUtf8(host);
        if (!is_key_type(words[1]) || !is_base64(words[2])) continue;
        entry.key_type = QString::fromLatin1(words[1]);
        entry.key = words[2];
        if (entry.hosts.isEmpty()) continue;
        out.push_back(std::move(entry));
    }
    return out;
}

bool names_host(const KnownHost& entry, const QString& host) {
    const QString name = host.toLower();
    // A hashed name "|1|salt|hash" splits at the bars into four parts, the first one empty, so the
    // salt is parts[2]. An empty salt must fail here, since hashed_host_name() would take it as a
    // request for a random one.
    if (entry.hosts.size() == 1 && entry.hosts.first().startsWith(QLatin1String("|1|"))) {
        const QStringList parts = entry.hosts.first().split(QLatin1Char('|'));
        if (parts.size() != 4) return false;
        const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
        return !salt.isEmpty() && hashed_host_name(name, salt) == entry.hosts.first().toLatin1();
    }
    // An excluding pattern that matches ends the search with false whatever came before: with
    // "*.lan,!db.lan", web.lan is taken and db.lan is not. Excluding patterns alone give false, as
    // nothing sets positive.
    bool positive = false;
    for (QString pattern : entry.hosts) {
        const bool negated = pattern.startsWith(QLatin1Char('!'));
        if (negated) pattern.remove(0, 1);
        if (ssh_pattern_matches(pattern.toLower(), name)) {
            if (negated) return false;
            positive = true;
        }
    }
    return positive;
}

QByteArray hashed_host_name(const QString& host, const QByteArray& salt) {
    QByteArray s = salt;
    if (s.isEmpty()) {
        s.resize(20); // as long as the hash, as ssh makes it
        for (char& c : s)
            c = char(QRandomGenerator::system()->bounded(256));
    }
    const QByteArray mac = QMessageAuthenticationCode::hash(host.toUtf8(), s, QCryptographicHash::Sha1);
    return "|1|" + s.toBase64() + '|' + mac.toBase64();
}

QString known_hosts_path() {
    return QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
}

QString known_hosts2_path() {
    return QDir::homePath() + QStringLiteral("/.ssh/known_hosts2");
}

namespace {

// Comparing decoded bytes lets two spellings of one key, say with and without "=" padding, count
// as equal.
QByteArray key_blob(const QByteArray& base64) {
    return QByteArray::fromBase64(base64);
}

bool revoked_in(const std::vector<KnownHost>& entries, const QString& host, const QByteArray& blob) {
    // The marker and key are tested before the name, as a hashed name costs an HMAC to check.
    return std::any_of(entries.begin(), entries.end(), [&](const KnownHost& e) {
        return e.marker == QLatin1String("@revoked") && key_blob(e.key) == blob && names_host(e, host);
    });
}

std::vector<KnownHost> entries_of(const QString& path) {
    ReadOptions options;
    options.max_bytes = 64 * 1024 * 1024;
    return parse_known_hosts(read_regular_file(path, options).bytes);
}

} // namespace

bool key_revoked(const QString& host, const QByteArray& key) {
    const QByteArray blob = key_blob(key);
    if (blob.isEmpty()) return false;
    return revoked_in(entries_of(known_hosts_path()), host, blob) ||
           revoked_in(entries_of(known_hosts2_path()), host, blob);
}

KnownHostAdd add_known_host(const QByteArray& line, bool hash) {
    KnownHostAdd result;
    const QByteArray entry_text = line.trimmed();
    const std::vector<KnownHost> parsed = parse_known_hosts(entry_text);
    // The parser passes over bad lines silently, so a count other than one means the line was not
    // accepted. The count is tested before front() is used, and hosts.first() exists because the
    // parser drops entries without hosts. Lines already marked or hashed are turned down too.
    if (entry_text.contains('\n') || entry_text.contains('\r') || parsed.size() != 1 ||
        !parsed.front().marker.isEmpty() || parsed.front().hosts.first().startsWith(QLatin1Char('|'))) {
        result.error =
            QStringLiteral("The host's key could not be written down: it is not one known_hosts line.");
        return result;
    }
    const KnownHost& wanted = parsed.front();
    const QByteArray blob = key_blob(wanted.key);
    const QString path = known_hosts_path();
    const QString dir = QDir::homePath() + QStringLiteral("/.ssh");
    if (!QFileInfo(dir).isDir() && ::mkdir(QFile::encodeName(dir).constData(), 0700) != 0) {
        result.error =
            QStringLiteral("Cannot create %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    ReadOptions options;
    options.max_bytes = 64 * 1024 * 1024;
    const FileRead held = read_regular_file(path, options);
    if (held.status == ReadStatus::NotRegular || held.status == ReadStatus::Unreadable ||
        held.status == ReadStatus::TooLarge) {
        result.error =
            QStringLiteral("Cannot add the host's key to %1: it cannot be read%2.")
                .arg(path, held.reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(held.reason));
        return result;
    }
    const std::vector<KnownHost> entries = parse_known_hosts(held.bytes);
    // The second file counts for revocation here; whether a host is already present is judged by
    // the file that gets the new line.
    const std::vector<KnownHost> entries2 = entries_of(known_hosts2_path());
    // One revoked name refuses the whole line, so this runs over the names before any is looked up
    // as present.
    for (const QString& host : wanted.hosts) {
        const bool in_first = revoked_in(entries, host, blob);
        if (in_first || revoked_in(entries2, host, blob)) {
            result.revoked = true;
            result.error =
                QStringLiteral("The key %1 presented is marked @revoked in ~/.ssh/%2, so it is never "
                               "trusted. Nothing was added.")
                    .arg(host, in_first ? QStringLiteral("known_hosts") : QStringLiteral("known_hosts2"));
            return result;
        }
    }
    // Each name on its own: a host already on a comma list, or under a hashed name, with this
    // key needs no line of its own.
    QStringList missing;
    for (const QString& host : wanted.hosts) {
        // An entry with a marker does not count as present, so a @cert-authority line with this
        // key does not stop a plain line from being added.
        const bool present = std::any_of(entries.begin(), entries.end(), [&](const KnownHost& e) {
            return e.marker.isEmpty() && key_blob(e.key) == blob && names_host(e, host);
        });
        if (!present) missing << host;
    }
    if (missing.isEmpty()) {
        result.ok = true;
        return result;
    }
    const bool hashed = hash || std::any_of(entries.begin(), entries.end(), [](const KnownHost& e) {
                            return e.hosts.size() == 1 && e.hosts.first().startsWith(QLatin1String("|1|"));
                        });
    const QByteArray key_part = ' ' + wanted.key_type.toLatin1() + ' ' + wanted.key + '\n';
    // Appended in one write, as ssh itself does: the user's file is never rewritten or cut.
    QByteArray add;
    // Without this, a last line lacking its newline would run together with the new entry.
    if (!held.bytes.isEmpty() && !held.bytes.endsWith('\n')) add += '\n';
    // A hashed name stands for one host, so two missing hosts give two lines, while unhashed they
    // share one as "a,b". The name is lowered before hashing because names_host() lowers the host
    // it looks up.
    if (hashed) {
        for (const QString& host : missing)
            add += hashed_host_name(host.toLower()) + key_part;
    } else {
        add += missing.join(QLatin1Char(',')).toUtf8() + key_part;
    }
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write(fd, add.constData(), size_t(add.size())) == add.size();
    // Taken before close(), which may set errno anew.
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    const bool closed = fd >= 0 && ::close(fd) == 0;
    if (!written || !closed) {
        result.error = QStringLiteral("Cannot add the host's key to %1: %2").arg(path, why);
        return result;
    }
    result.ok = true;
    result.added = true;
    return result;
}

} // namespace hd
