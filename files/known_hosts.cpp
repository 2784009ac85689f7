#include "files/known_hosts.h"

#include "base/state_read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

QString known_hosts_path() {
    return QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
}

KnownHostAdd add_known_host(const QByteArray& line) {
    KnownHostAdd result;
    const QByteArray entry_text = line.trimmed();
    const std::vector<KnownHost> parsed = parse_known_hosts(entry_text);
    if (entry_text.contains('\n') || entry_text.contains('\r') || parsed.size() != 1 ||
        !parsed.front().marker.isEmpty()) {
        result.error =
            QStringLiteral("The host's key could not be written down: it is not one known_hosts line.");
        return result;
    }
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
    const KnownHost& wanted = parsed.front();
    for (const KnownHost& e : parse_known_hosts(held.bytes))
        if (e.marker.isEmpty() && e.hosts == wanted.hosts && e.key_type == wanted.key_type &&
            e.key == wanted.key) {
            result.ok = true;
            return result;
        }
    // Appended in one write, as ssh itself does: the user's file is never rewritten or cut.
    QByteArray add;
    if (!held.bytes.isEmpty() && !held.bytes.endsWith('\n')) add += '\n';
    add += entry_text + '\n';
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write(fd, add.constData(), size_t(add.size())) == add.size();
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
