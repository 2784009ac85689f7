#pragma once
// An OpenSSH client configuration (~/.ssh/config, /etc/ssh/ssh_config) read the way `ssh -G`
// reads it: Include (globs, relative to ~/.ssh or /etc/ssh, nested as deep as ssh allows), "=" or
// white space after the keyword, quoted words, comments after a value, Host and Match blocks, the
// first value of a keyword winning. Plain values out; the program asks `ssh -G` itself where it
// can (ssh_profiles.h) and falls back to this, and lists the host aliases from it.
#include <QString>
#include <QStringList>
#include <optional>

namespace hd {

// How an Include line finds its files.
class SshConfigFiles {
  public:
    virtual ~SshConfigFiles() = default;
    // The files an absolute pattern names, sorted ("*", "?" and "[…]" as the shell reads them);
    // a pattern without wildcards names its file when it exists.
    virtual QStringList glob(const QString& pattern) const = 0;
    // A file's text; none when it cannot be read.
    virtual std::optional<QString> read(const QString& path) const = 0;
};

// This machine's files.
const SshConfigFiles& disk_ssh_config_files();

// One configuration to read: its text, the home folder "~" stands for, whether it is a user's
// file (relative Include paths under ~/.ssh) or the system's (under /etc/ssh), and where its
// Include lines look (none: they are passed over).
struct SshConfigSource {
    QString text;
    QString home;
    bool system = false;
    const SshConfigFiles* files = nullptr;
};

// How deep Include lines nest: the file ssh reads first is depth 0, and ssh refuses the whole
// configuration when a file deeper than this is included.
inline constexpr int SSH_CONFIG_MAX_DEPTH = 16;

// The names on Host lines of the file and of every file it includes, without wildcard or negated
// patterns, sorted, each once; a name only on a Host line that can never apply to it (in a file
// included under a block that name does not match) is left out. `local_user` is the name Match
// lines compare with when no User applies.
QStringList ssh_config_aliases(const SshConfigSource& source, const QString& local_user = {});

struct SshConfigEntry {
    QString hostname;       // "%h" replaced by the alias, in lower case; empty when none is named
    QString user;           // empty when none is named (ssh then uses the local user's name)
    QString port;           // as written; empty when none is named
    QStringList identities; // the IdentityFile values in order, as written (each once)
    std::optional<bool> hash_known_hosts;
    // The first IdentityFile; empty when none is named.
    QString identity() const { return identities.value(0); }
};

// The values ssh would use for `alias`, with `local_user` as the name ssh logs in with when no
// User applies. Match criteria that need the network or a command ("exec", "localnetwork") do
// not match here.
SshConfigEntry ssh_config_entry(const SshConfigSource& source, const QString& alias,
                                const QString& local_user);

// Whether `name` matches an ssh_config pattern ("*" any run, "?" any one character).
bool ssh_pattern_matches(const QString& pattern, const QString& name);

// The home folder of a local user from the password database; empty when there is no such user.
QString home_of_user(const QString& user);

} // namespace hd
