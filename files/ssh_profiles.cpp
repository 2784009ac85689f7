/*
 * Keeps the saved SSH connections in one JSON file and their passwords and passphrases in the
 * credential store, with a marker in the secret's field saying that the store holds it. Changes
 * follow one path: upsert and delete_profile load the list, edit it by label and hand the whole
 * list to save_profiles, which compares it with the file to decide which secrets to move in or
 * remove. The label ties a list entry to its store items, so both sides must derive it the same
 * way. The second half turns names from ~/.ssh/config into connections, asking the ssh program
 * first and falling back to this program's own reading.
 */
#include "files/ssh_profiles.h"

#include "base/atomic_file.h"
#include "base/config.h"
#include "base/credential_store.h"
#include "base/notices.h"
#include "base/state_read.h"
#include "files/ssh_config.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <pwd.h>
#include <set>
#include <unistd.h>

namespace hd {
namespace {

// These strings serve both as the kind under which the store files an item and as the selector
// secret_field takes, so the two uses have to stay in step.
const char* const KINDS[] = {"password", "passphrase"};

// True only for text that is itself a secret. An empty field and the PROMPT and STORED markers are
// not, and must never reach the store as if they were a password.
bool is_plain_secret(const QString& v) {
    return !v.isEmpty() && v != QLatin1String(PROMPT) && v != QLatin1String(STORED);
}

// Any kind other than "password" selects the passphrase, so a third kind would need its own branch
// here as well as an entry in KINDS.
QString& secret_field(Profile& p, const QString& kind) {
    return kind == QLatin1String("password") ? p.password : p.passphrase;
}
const QString& secret_field(const Profile& p, const QString& kind) {
    return kind == QLatin1String("password") ? p.password : p.passphrase;
}

QString home_of(const QString& user) {
    if (user.isEmpty()) return QDir::homePath();
    return home_of_user(user);
}

// Handles both "~" and "~user" at the start of the text; a tilde further in is left alone. For
// "~bob/keys" the slash is at 4, so the user is the 3 characters "bob" and "/keys" is appended to
// that home. For "~/keys" the user comes out empty, which means the current one.
QString expand_home(const QString& text) {
    if (!text.startsWith(QLatin1Char('~'))) return text;
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    const QString user = text.mid(1, slash < 0 ? -1 : slash - 1);
    const QString home = home_of(user);
    // When no home is found the text stays as typed, rather than turning "~bob/keys" into "/keys"
    // at the file system's root.
    if (home.isEmpty()) return text;
    return slash < 0 ? home : home + text.mid(slash);
}

// Replaces $NAME and ${NAME} in one pass over the original text, so a value that itself contains
// "$X" is not expanded again.
QString expand_vars(const QString& text) {
    static const QRegularExpression var(
        QStringLiteral("\\$(?:\\{([A-Za-z_][A-Za-z0-9_]*)\\}|([A-Za-z_][A-Za-z0-9_]*))"));
    QString out;
    qsizetype last = 0;
    auto it = var.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString name = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        const QByteArray value = qgetenv(name.toLocal8Bit().constData());
        // Set-but-empty and unset differ: the first is replaced by nothing, the second keeps its
        // "$NAME" as written. The value alone cannot tell them apart.
        if (qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
            out += QString::fromLocal8Bit(value);
        else
            out += m.captured(0);
        last = m.capturedEnd();
    }
    // The tail after the last match; with no match at all, last is still 0 and this copies the
    // whole text.
    out += text.mid(last);
    return out;
}

// The markers pass through untouched because later code recognises them by exact comparison.
QString expand_field(const QString& v) {
    if (v.isEmpty() || v == QLatin1String(PROMPT) || v == QLatin1String(STORED)) return v;
    return expand_home(expand_vars(v));
}

// Accepts a port written as an integer, a whole float or a string of digits, since the file may
// have been edited by hand. 2222, 2222.0 and " 2222 " all give 2222, while 22.5, "-1", "ssh" and
// 70000 fall back to DEFAULT_PORT. 0 is kept, and other code here reads it as "not set".
int port_from(const Json& value) {
    long long port = -1;
    if (value.is_number_integer() || value.is_number_unsigned()) {
        port = value.get<long long>();
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        if (d == double((long long)d)) port = (long long)d;
    } else if (value.is_string()) {
        const QString text = to_qstring(value).trimmed();
        bool ok = false;
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        // The pattern keeps out signs, which toLongLong would accept; ok stays false for digits
        // too long for a long long, so those also end at the default.
        if (digits.match(text).hasMatch()) port = text.toLongLong(&ok);
        if (!ok) port = -1;
    }
    return port >= 0 && port <= 65535 ? int(port) : DEFAULT_PORT;
}

} // namespace

// Variables go first, so one whose value starts with "~" still gets its home filled in.
QString expand_vars_and_home(const QString& text) {
    return expand_home(expand_vars(text));
}

// The key of a connection: upsert, delete_profile and find_profile compare it, and the credential
// store files secrets under it. Without a name, user bob on host box at port 2222 gives
// "bob@box:2222"; a port of 0 or the default is left out, so both spell the same label. Changing
// this format would cut saved connections off from their stored secrets.
QString Profile::label() const {
    if (!name.isEmpty()) return name;
    QString l;
    if (!username.isEmpty()) l = username + QLatin1Char('@');
    l += host;
    if (port != 0 && port != DEFAULT_PORT) l += QLatin1Char(':') + QString::number(port);
    return l;
}

// Returns a copy for connecting or comparing; the saved form keeps its variables and tildes. The
// name and the two secrets are not expanded, so a "$" in a password stays literal.
Profile Profile::expanded() const {
    Profile p = *this;
    p.host = expand_field(host);
    // "~" in the root is the remote home, which the host resolves; only variables expand here.
    p.root = root.isEmpty() || root == QLatin1String(PROMPT) ? root : expand_vars(root);
    p.agent = expand_field(agent);
    p.username = expand_field(username);
    p.private_key = expand_field(private_key);
    // Checked after expansion, so a root made of a variable that is set but empty also falls back
    // to HOME_ROOT.
    if (p.root.isEmpty()) p.root = QString::fromLatin1(HOME_ROOT);
    if (p.port == 0) p.port = DEFAULT_PORT;
    return p;
}

QString Profile::url(const QString& path) const {
    QString u = QStringLiteral("ssh://");
    if (!username.isEmpty()) u += username + QLatin1Char('@');
    u += host;
    if (port != 0 && port != DEFAULT_PORT) u += QLatin1Char(':') + QString::number(port);
    // An explicit path wins over the root, and "/" stands in when both are empty. A root of
    // "~/src" becomes "/~/src", because the path must start with a slash to be separated from the
    // host.
    QString p = !path.isEmpty() ? path : !root.isEmpty() ? root : QStringLiteral("/");
    if (!p.startsWith(QLatin1Char('/'))) p.prepend(QLatin1Char('/'));
    return u + p;
}

// Writes the secret fields exactly as they stand, so save_profiles has to swap plain secrets for
// the STORED marker before calling this. The hd:: prefix is needed because the member's own name
// hides the free function.
Json Profile::to_json() const {
    Json o = Json::object();
    o["name"] = hd::to_json(name);
    o["host"] = hd::to_json(host);
    o["port"] = port;
    o["root"] = hd::to_json(root);
    o["agent"] = hd::to_json(agent);
    o["username"] = hd::to_json(username);
    o["password"] = hd::to_json(password);
    o["private_key"] = hd::to_json(private_key);
    o["passphrase"] = hd::to_json(passphrase);
    return o;
}

Profile Profile::from_json(const Json& o) {
    Profile p;
    if (!o.is_object()) return p;
    p.name = json_string(o, "name");
    p.host = json_string(o, "host");
    if (auto port = json_member(o, "port")) p.port = port_from(*port);
    p.root = json_string(o, "root", QString::fromLatin1(HOME_ROOT));
    p.agent = json_string(o, "agent");
    p.username = json_string(o, "username");
    p.password = json_string(o, "password");
    p.private_key = json_string(o, "private_key");
    p.passphrase = json_string(o, "passphrase");
    return p;
}

QString profile_path() {
    ensure_dirs();
    return config_dir() + QStringLiteral("/ssh.json");
}

// Yields an empty list whenever the file cannot be used, so callers cannot tell "none saved" from
// "not readable" by the result; what went wrong is told through notices.
std::vector<Profile> load_profiles() {
    std::vector<Profile> out;
    const QString path = profile_path();
    const QString consequence = QStringLiteral("the saved SSH connections start empty");
    ReadOptions options;
    options.owner_only = true;
    options.max_bytes = 16 * 1024 * 1024;
    // A file that does not parse is kept as a dated copy beside it before anything replaces it.
    const StateRead read = load_state_json(path, consequence, options);
    if (read.status != StateStatus::Ok) return out;
    const Json& doc = read.value;
    // end() doubles as "not found" when the document is no object, which keeps find from running
    // on an array or a plain value.
    const auto list = doc.is_object() ? doc.find("profiles") : doc.end();
    const QString foreign_key = QStringLiteral("foreign:") + path;
    if (!doc.is_object() || list == doc.end() || !list->is_array()) {
        // JSON, but not a list of connections: kept too, the next save writes over it.
        const QByteArray bytes = read_regular_file(path, options).bytes;
        QString error;
        if (const auto copy = keep_unreadable_copy(path, bytes, &error))
            post_notice(foreign_key, QStringLiteral("%1 holds no list of connections. It was kept as %2; %3.")
                                         .arg(path, *copy, consequence));
        return out;
    }
    // A usable list withdraws the notice an earlier load may have posted; both use the same key,
    // built from the path.
    clear_notice(foreign_key);
    for (const Json& item : *list)
        if (item.is_object()) out.push_back(Profile::from_json(item));
    return out;
}

// Works in a fixed order: check that the items to be dropped are reachable, move plain secrets
// into the store, write the file, then remove the dropped items. Any failure up to the write
// returns with an error and the old file still in place. The list is compared with what is on
// disk, so callers pass the complete new list, not just a change.
ProfileSave save_profiles(const std::vector<Profile>& profiles) {
    ProfileSave result;
    const std::vector<Profile> before = load_profiles();
    // Which (label, kind) items the new list still stands for: a plain secret moves into one.
    auto keeps_item = [&](const std::pair<QString, QString>& item) {
        return std::any_of(profiles.begin(), profiles.end(), [&](const Profile& p) {
            const QString& field = secret_field(p, item.second);
            return p.label() == item.first && (field == QLatin1String(STORED) || is_plain_secret(field));
        });
    };
    // Items that no saved field stands for any more. They must be removable before anything is
    // written: a list that no longer names a secret the store still keeps would hide it for good.
    std::vector<std::pair<QString, QString>> leaving;
    // Two old entries may share a label, and the find below keeps their common item from being
    // listed, and later removed, twice.
    for (const Profile& old : before)
        for (const char* kind_c : KINDS) {
            const QString kind = QString::fromLatin1(kind_c);
            const std::pair<QString, QString> item{old.label(), kind};
            if (secret_field(old, kind) == QLatin1String(STORED) && !keeps_item(item) &&
                std::find(leaving.begin(), leaving.end(), item) == leaving.end())
                leaving.push_back(item);
        }
    for (const auto& [label, kind] : leaving) {
        // The read serves only as a probe that the store answers for this item; its value is not
        // used.
        const SecretResult reachable = credential_store()->read(label, kind);
        if (!reachable) {
            result.error =
                QStringLiteral("The saved %1 of %2 could not be removed from the credential store, so "
                               "nothing was changed. %3")
                    .arg(kind, label, reachable.error);
            return result;
        }
    }
    std::vector<Profile> list = profiles;
    // Works on a copy, so the caller's list keeps its typed secrets; the version with markers goes
    // back in result.profiles.
    for (Profile& p : list) {
        for (const char* kind_c : KINDS) {
            const QString kind = QString::fromLatin1(kind_c);
            QString& field = secret_field(p, kind);
            if (is_plain_secret(field)) {
                const SecretResult put = credential_store()->put(p.label(), kind, field);
                if (!put) {
                    // A secret an older file already held in plain stays as it was (and is
                    // said so), so a store that is down never blocks every add and remove; a
                    // newly typed one is never written to the file.
                    const bool was_in_file =
                        std::any_of(before.begin(), before.end(), [&](const Profile& old) {
                            // Both label and value must match the old file. A changed password, or
                            // the same one under a new label, counts as newly typed and stops the
                            // save.
                            return old.label() == p.label() && secret_field(old, kind) == field;
                        });
                    if (!was_in_file) {
                        result.error =
                            QStringLiteral("The %1 of %2 was not saved. %3").arg(kind, p.label(), put.error);
                        return result;
                    }
                    result.warnings << QStringLiteral("The %1 of %2 is still written in plain in %3: %4. It "
                                                      "moves into the credential store at the next save "
                                                      "that reaches the store.")
                                           .arg(kind, p.label(), profile_path(), put.error);
                    // Skips the marker below, so the plain text goes back into the file. Writing
                    // STORED here would point to an item the store never took, and the secret
                    // would be lost.
                    continue;
                }
                field = QString::fromLatin1(STORED);
            }
        }
    }
    Json doc = Json::object();
    doc["version"] = 1;
    doc["profiles"] = Json::array();
    for (const Profile& p : list)
        doc["profiles"].push_back(p.to_json());
    const QString path = profile_path();
    // The process id in the name keeps two running instances from writing to the same temporary
    // file.
    const QString temp =
        path + QLatin1Char('.') + QString::number(qint64(::getpid())) + QStringLiteral(".tmp");
    const WriteResult written =
        write_state_file(path, QByteArray::fromStdString(dump_json(doc)), FileMode::OwnerOnly, temp);
    if (!written) {
        result.error = written.error;
        return result;
    }
    // Runs only once the new list is on disk. The other way round, a failed write would leave a
    // file whose markers point to secrets already gone. A failure here is just a warning, since
    // the list itself is saved.
    for (const auto& [label, kind] : leaving)
        if (const SecretResult removed = credential_store()->remove(label, kind); !removed)
            result.warnings << QStringLiteral("The %1 of %2 is still in the credential store: %3")
                                   .arg(kind, label, removed.error);
    result.ok = true;
    result.profiles = std::move(list);
    return result;
}

// Replaces every entry with the same label and puts the new one last, so an edited connection
// moves to the end. An entry saved under a different label is an addition: the old one stays until
// it is deleted.
ProfileSave upsert(const Profile& profile) {
    std::vector<Profile> list = load_profiles();
    const QString label = profile.label();
    std::erase_if(list, [&](const Profile& p) { return p.label() == label; });
    list.push_back(profile);
    return save_profiles(list);
}

// Dropping the entry is enough to drop its secrets: save_profiles sees that no field stands for
// them any more and removes them from the store.
ProfileSave delete_profile(const Profile& profile) {
    std::vector<Profile> list = load_profiles();
    const QString label = profile.label();
    std::erase_if(list, [&](const Profile& p) { return p.label() == label; });
    return save_profiles(list);
}

std::optional<Profile> find_profile(const QString& label) {
    for (const Profile& p : load_profiles())
        if (p.label() == label) return p;
    return std::nullopt;
}

// Finds the first saved connection that fits, in list order. Host and port are compared after
// expansion, so a saved "$BOX" matches its value. An empty username on either side matches any
// user, and a port of 0 in the call matches any port.
std::optional<Profile> matching(const QString& host, const QString& username, int port) {
    for (const Profile& p : load_profiles()) {
        const Profile e = p.expanded();
        if (e.host != host) continue;
        if (!username.isEmpty() && !e.username.isEmpty() && e.username != username) continue;
        if (port != 0 && e.port != port) continue;
        // Hands back the entry as saved, not the expanded copy, so its label still leads to its
        // stored secrets.
        return p;
    }
    return std::nullopt;
}

SecretRead read_stored_secret(const QString& label, const QString& kind) {
    const SecretResult r = credential_store()->read(label, kind);
    return {r.ok, r.value, r.error};
}

// ~/.ssh/config ------------------------------------------------------------------------------

namespace {

QString user_ssh_config_path() {
    return QDir::homePath() + QStringLiteral("/.ssh/config");
}

SshConfigSource config_source(const QString& path, bool system) {
    SshConfigSource source;
    // A config that cannot be read counts as empty, so the look-ups then find no aliases and no
    // settings.
    source.text = disk_ssh_config_files().read(path).value_or(QString());
    source.home = QDir::homePath();
    source.system = system;
    source.files = &disk_ssh_config_files();
    return source;
}

// The name ssh logs in with when no User applies: the account's, as ssh takes it.
QString local_user() {
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    // found points into the local buffer, so the name is copied out before returning. USER is the
    // fallback when the account look-up fails or finds nothing.
    if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

} // namespace

QStringList ssh_config_hosts() {
    return ssh_config_aliases(config_source(user_ssh_config_path(), false), local_user());
}

bool ssh_config_hashes_known_hosts(const QString& host) {
    const QString user = local_user();
    // The user's file decides if it says anything at all: an explicit "no" there returns false
    // without looking at the system file. Only silence moves on, and silence in both means false.
    if (const auto mine =
            ssh_config_entry(config_source(user_ssh_config_path(), false), host, user).hash_known_hosts)
        return *mine;
    const auto system =
        ssh_config_entry(config_source(QStringLiteral("/etc/ssh/ssh_config"), true), host, user)
            .hash_known_hosts;
    return system.value_or(false);
}

namespace {

// What OpenSSH itself would use for `alias` (`ssh -G`, reading the same ~/.ssh/config as this
// program); none when ssh is missing or fails.
struct ResolvedAlias {
    QString hostname, user, identity;
    int port = DEFAULT_PORT;
};

// What `ssh -G` lists when no IdentityFile applies.
const QStringList SSH_DEFAULT_IDENTITIES{"~/.ssh/id_rsa",     "~/.ssh/id_ecdsa",      "~/.ssh/id_ecdsa_sk",
                                         "~/.ssh/id_ed25519", "~/.ssh/id_ed25519_sk", "~/.ssh/id_xmss",
                                         "~/.ssh/id_dsa"};

std::optional<ResolvedAlias> resolve_with_ssh(const QString& alias) {
    // An empty alias has nothing to look up, and one starting with a dash is refused even before
    // the "--" below comes into play.
    if (alias.isEmpty() || alias.startsWith(QLatin1Char('-'))) return std::nullopt;
    QProcess ssh;
    ssh.setProcessChannelMode(QProcess::SeparateChannels);
    // "--": the alias is never read as an option.
    ssh.start(QStringLiteral("ssh"), {QStringLiteral("-G"), QStringLiteral("-F"), user_ssh_config_path(),
                                      QStringLiteral("--"), alias});
    ssh.closeWriteChannel();
    // Blocks the calling thread, for up to 5 seconds to start and 10 more to finish. On either
    // timeout the process is killed and waited for, so it is not left running when the QProcess
    // goes out of scope.
    if (!ssh.waitForStarted(5000) || !ssh.waitForFinished(10000)) {
        ssh.kill();
        ssh.waitForFinished(1000);
        return std::nullopt;
    }
    if (ssh.exitStatus() != QProcess::NormalExit || ssh.exitCode() != 0) return std::nullopt;
    ResolvedAlias out;
    QStringList identities;
    for (const QString& line : QString::fromUtf8(ssh.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        // Each useful line is "keyword value"; lines without a space, or starting with one, carry
        // no setting. Only the first space splits, so a path with spaces stays whole.
        if (space <= 0) continue;
        const QString keyword = line.left(space).toLower();
        const QString value = line.mid(space + 1).trimmed();
        if (keyword == QLatin1String("hostname")) out.hostname = value;
        if (keyword == QLatin1String("user")) out.user = value;
        if (keyword == QLatin1String("port")) out.port = value.toInt();
        if (keyword == QLatin1String("identityfile")) identities << value;
    }
    // toInt gives 0 for text that is no number, which this check also turns into the default.
    if (out.port <= 0 || out.port > 65535) out.port = DEFAULT_PORT;
    // With no IdentityFile of its own ssh lists its default keys, which the connect tries anyway.
    if (!identities.isEmpty() && identities != SSH_DEFAULT_IDENTITIES)
        out.identity = expand_home(identities.first());
    if (out.hostname.isEmpty()) return std::nullopt;
    return out;
}

// The same look-up by this program's own reading of the file, for when ssh cannot answer (it
// is missing, or refuses a line of the file).
ResolvedAlias resolve_by_reading(const QString& alias) {
    const SshConfigEntry e =
        ssh_config_entry(config_source(user_ssh_config_path(), false), alias, local_user());
    ResolvedAlias out;
    // Without a HostName line the alias is itself the host to reach, as in ssh.
    out.hostname = e.hostname.isEmpty() ? alias : e.hostname;
    out.user = e.user.isEmpty() ? local_user() : e.user;
    bool ok = false;
    const int n = e.port.toInt(&ok);
    // ok is false for a missing or non-numeric port, so an empty value, "abc" and "70000" all end
    // at the default.
    out.port = ok && n > 0 && n <= 65535 ? n : DEFAULT_PORT;
    if (!e.identity().isEmpty()) out.identity = expand_home(e.identity());
    return out;
}

ResolvedAlias resolve(const QString& alias) {
    if (auto by_ssh = resolve_with_ssh(alias)) return *by_ssh;
    return resolve_by_reading(alias);
}

} // namespace

// Builds an unsaved connection from an alias. It is named after the alias, so that its label stays
// the alias while the host becomes the resolved address.
Profile from_ssh_config(const QString& alias) {
    Profile p;
    p.name = alias;
    p.host = alias;
    // Only a name the file lists is handed to ssh; any other still takes what "Host *" says.
    const ResolvedAlias resolved =
        ssh_config_hosts().contains(alias) ? resolve(alias) : resolve_by_reading(alias);
    p.host = resolved.hostname;
    // ssh names the local user when the entry names none: leave the choice to the connect.
    p.username = resolved.user == local_user() ? QString() : resolved.user;
    p.port = resolved.port;
    p.private_key = resolved.identity;
    return p;
}

// Expects a connection that has been through expanded(), since the host is compared with the
// aliases as literal text. A host that is no listed alias comes back unchanged.
Profile resolve_ssh_config_alias(const Profile& expanded) {
    if (!ssh_config_hosts().contains(expanded.host)) return expanded;
    const ResolvedAlias resolved = resolve(expanded.host);
    Profile p = expanded;
    p.host = resolved.hostname;
    // What the connection sets itself wins; the default port counts as not set.
    if (p.port == 0 || p.port == DEFAULT_PORT) p.port = resolved.port;
    // The username is left empty when the config only yields the local user, the same rule
    // from_ssh_config follows.
    if (p.username.isEmpty() && resolved.user != local_user()) p.username = resolved.user;
    if (p.private_key.isEmpty()) p.private_key = resolved.identity;
    return p;
}

} // namespace hd
