#pragma once
// The text of an OpenSSH client configuration (~/.ssh/config) read the simple way: the host
// aliases its Host lines name, and what one alias's entry says of its host name, user, port and
// identity file. Plain text in, plain values out; the program asks `ssh -G` first where it can
// (ssh_profiles.h) and falls back to this.
#include <QString>
#include <QStringList>

namespace hd {

// The names on Host lines ("Host" followed by a space) without wildcard or negated patterns,
// sorted, each once.
QStringList ssh_config_aliases(const QString& text);

struct SshConfigEntry {
    QString hostname; // "%h" replaced by the alias; empty when the entry names none
    QString user;
    QString port;     // as written
    QString identity; // the first IdentityFile, as written
};

// The values that apply to `alias`, the first one obtained for each keyword winning (as ssh reads
// them); Match blocks are not applied.
SshConfigEntry ssh_config_entry(const QString& text, const QString& alias);

// Whether `name` matches an ssh_config pattern ("*" any run, "?" any one character).
bool ssh_pattern_matches(const QString& pattern, const QString& name);

} // namespace hd
