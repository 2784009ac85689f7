#pragma once
// Saved SSH connections: the `Profile` record, the owner-only `ssh.json` in the configuration
// folder, where their secrets live (the credential store, or asked for at connect time), and the
// user's ~/.ssh/config as a source of host aliases and pre-filled values. No widgets: the `ssh`
// command line uses it before any window exists and the SSH layer reads it from pool threads.
// The file is read afresh on every call.
#include "base/json_io.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace hd {

inline constexpr int DEFAULT_PORT = 22;
// A secret field holding this asks the user at connect time and stores nothing.
inline constexpr const char* PROMPT = "$prompt";
// A secret field holding this stands for the item in the credential store.
inline constexpr const char* STORED = "$stored";
// Where a connection's file browser opens unless told otherwise: the login's home folder.
inline constexpr const char* HOME_ROOT = "~";

struct Profile {
    QString name;
    QString host;
    int port = DEFAULT_PORT;
    QString root = QString::fromLatin1(HOME_ROOT);
    QString agent;
    QString username;
    QString password;
    QString private_key;
    QString passphrase;

    // The connection's identity: the name, else [user@]host[:port] (port left out when 0 or 22).
    QString label() const;
    bool wants_password() const { return password == QLatin1String(PROMPT); }
    bool wants_passphrase() const { return passphrase == QLatin1String(PROMPT); }
    // Variables and a leading "~" expanded in host, agent, username and private_key, variables
    // only in root (its "~" is the remote home, resolved on the host). Secret
    // fields are never expanded: a typed secret may hold a dollar sign. An empty root becomes "~"
    // (the login's home), port 0 becomes 22.
    Profile expanded() const;
    // The ssh location of this connection at `path` (else its root, else "/"), from the fields as
    // saved; never carries a secret. Shown to the user only: a home root reads "…/~".
    QString url(const QString& path = {}) const;

    Json to_json() const;
    static Profile from_json(const Json& object);
    bool operator==(const Profile&) const = default;
};

// "$NAME" and "${NAME}" replaced by the environment's value (unset ones left as written), then a
// leading "~" or "~user" by that home folder.
QString expand_vars_and_home(const QString& text);

// Path of ssh.json; makes sure the configuration folder exists.
QString profile_path();
// The saved connections; a file that cannot be read as them is kept aside as a dated copy (and
// said so once) before the next save replaces it.
std::vector<Profile> load_profiles();

struct ProfileSave {
    bool ok = false;
    QString error;        // a sentence for the user
    QStringList warnings; // saved, but something the user should know (a secret still in plain)
    std::vector<Profile> profiles;
    explicit operator bool() const { return ok; }
};

// Writes the whole list: plain secrets move into the credential store and are written as "$stored";
// a field that was "$stored" in the file and no longer is (a deleted connection's too) loses its
// item, and the save fails when the store cannot be reached to remove it. While the store is not
// available a plain secret the file already held stays there (with a warning); a new one fails
// the save. On any failure the file is what it was before. Calls the credential store, which may
// take its whole time-out: never on the UI thread.
ProfileSave save_profiles(const std::vector<Profile>& profiles);
// Drops every connection with the new one's label, appends it and saves.
ProfileSave upsert(const Profile& profile);
// Drops every connection with that label, saves, and removes the label's credential store items;
// fails, changing nothing, when the store holding them cannot be reached.
ProfileSave delete_profile(const Profile& profile);
std::optional<Profile> find_profile(const QString& label);
// The first saved connection (as saved) whose expanded host equals `host`, whose expanded user
// equals `username` when both are set, and whose port equals `port` when one is given.
std::optional<Profile> matching(const QString& host, const QString& username = {}, int port = 0);

// Credential store items of saved connections; `kind` is "password" or "passphrase".
struct SecretRead {
    bool ok = true;
    QString value;
    QString error;
};
SecretRead read_stored_secret(const QString& label, const QString& kind);

// Host aliases of ~/.ssh/config and the files it includes (no wildcard patterns), sorted, each once.
QStringList ssh_config_hosts();
// Whether ssh would write `host` into known_hosts hashed: HashKnownHosts as ~/.ssh/config says it
// for that host, else as /etc/ssh/ssh_config says it, else not.
bool ssh_config_hashes_known_hosts(const QString& host);
// A new, unsaved connection pre-filled from the ~/.ssh/config entry for `alias`: host name, user,
// port and identity file as OpenSSH resolves them (`ssh -G`), else as the file reads.
Profile from_ssh_config(const QString& alias);
// An expanded connection whose host is a ~/.ssh/config alias, with the entry's host name, and its
// port, user and identity file where the connection sets none (port 22 counts as none). Runs
// `ssh -G`: not on the UI thread.
Profile resolve_ssh_config_alias(const Profile& expanded);

} // namespace hd
