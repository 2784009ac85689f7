#pragma once
// The user's ~/.ssh/known_hosts as this program touches it: read to tell whether an entry is there
// already or the key is marked revoked, and added to (on the user's yes, after they saw the key's
// fingerprint) when a host is met for the first time, in the form ssh itself writes (hashed names
// where the user's ssh hashes them). Checking a host's key against the file is libssh's work.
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

// Whether the entry is for `host` (a name, or "[name]:port" off port 22): a hashed name of it, or
// a comma list whose patterns ("*", "?", "!" to exclude) take it, in any letter case.
bool names_host(const KnownHost& entry, const QString& host);
// The hashed form ssh writes for a name ("|1|" base64 salt "|" base64 HMAC-SHA1 of the name);
// a fresh random salt unless one is given.
QByteArray hashed_host_name(const QString& host, const QByteArray& salt = {});

// The paths of the files entries are read from; the first is the one added to.
QString known_hosts_path();
QString known_hosts2_path();

// Whether either file marks this key (base64, as in a known_hosts line) @revoked for `host`.
bool key_revoked(const QString& host, const QByteArray& key);

struct KnownHostAdd {
    bool ok = false;
    bool added = false;   // false when an entry for those hosts and that key was there already
    bool revoked = false; // the files mark the key @revoked for the host: never added
    QString error;        // a sentence for the user
    explicit operator bool() const { return ok; }
};

// Appends `line` ("host keytype base64", as libssh exports it) to ~/.ssh/known_hosts, unless an
// entry already names each of its hosts with that key. The name is written hashed when `hash` is
// set or the file already holds hashed names. A key marked @revoked for the host is refused and
// said so. ~/.ssh (0700) and the file (0600) are made when missing. A line that is not one
// well-formed entry is refused.
KnownHostAdd add_known_host(const QByteArray& line, bool hash);

} // namespace hd
