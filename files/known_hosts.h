#pragma once
// The user's ~/.ssh/known_hosts as this program touches it: read to tell whether an entry is there
// already, and added to (one line, on the user's yes, after they saw the key's fingerprint) when
// a host is met for the first time. Checking a host's key against the file is libssh's work.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace hd {

// One entry: an optional marker ("@cert-authority", "@revoked"), the host patterns (or one
// hashed "|1|salt|hash" name), the key's type and its base64 text.
struct KnownHost {
    QString marker;
    QStringList hosts;
    QString key_type;
    QByteArray key;
    bool operator==(const KnownHost&) const = default;
};

// The entries of a known_hosts text; comments, blank and malformed lines are passed over.
std::vector<KnownHost> parse_known_hosts(const QByteArray& text);

// The path of the file entries are added to.
QString known_hosts_path();

struct KnownHostAdd {
    bool ok = false;
    bool added = false; // false when the same entry was there already
    QString error;      // a sentence for the user
    explicit operator bool() const { return ok; }
};

// Appends `line` ("host keytype base64", as libssh exports it) to ~/.ssh/known_hosts as one line,
// unless an entry for the same hosts and key is there; ~/.ssh (0700) and the file (0600) are
// made when missing. A line that is not one well-formed entry is refused.
KnownHostAdd add_known_host(const QByteArray& line);

} // namespace hd
