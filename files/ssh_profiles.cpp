#include "files/ssh_profiles.h"

#include "base/atomic_file.h"
#include "base/config.h"
#include "base/credential_store.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <pwd.h>
#include <set>
#include <unistd.h>

namespace hd {
namespace {

const char* const KINDS[] = {"password", "passphrase"};

bool is_plain_secret(const QString& v) {
    return !v.isEmpty() && v != QLatin1String(PROMPT) && v != QLatin1String(STORED);
}

QString& secret_field(Profile& p, const QString& kind) {
    return kind == QLatin1String("password") ? p.password : p.passphrase;
}
const QString& secret_field(const Profile& p, const QString& kind) {
    return kind == QLatin1String("password") ? p.password : p.passphrase;
}

QString home_of(const QString& user) {
    if (user.isEmpty()) return QDir::homePath();
    const QByteArray name = user.toLocal8Bit();
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwnam_r(name.constData(), &pw, buffer, sizeof buffer, &found) != 0 || !found) return {};
    return QString::fromLocal8Bit(found->pw_dir);
}

QString expand_home(const QString& text) {
    if (!text.startsWith(QLatin1Char('~'))) return text;
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    const QString user = text.mid(1, slash < 0 ? -1 : slash - 1);
    const QString home = home_of(user);
    if (home.isEmpty()) return text;
    return slash < 0 ? home : home + text.mid(slash);
}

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
        if (qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
            out += QString::fromLocal8Bit(value);
        else
            out += m.captured(0);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

QString expand_field(const QString& v) {
    if (v.isEmpty() || v == QLatin1String(PROMPT) || v == QLatin1String(STORED)) return v;
    return expand_home(expand_vars(v));
}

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
        if (digits.match(text).hasMatch()) port = text.toLongLong(&ok);
        if (!ok) port = -1;
    }
    return port >= 0 && port <= 65535 ? int(port) : DEFAULT_PORT;
}

} // namespace

QString expand_vars_and_home(const QString& text) {
    return expand_home(expand_vars(text));
}

QString Profile::label() const {
    if (!name.isEmpty()) return name;
    QString l;
    if (!username.isEmpty()) l = username + QLatin1Char('@');
    l += host;
    if (port != 0 && port != DEFAULT_PORT) l += QLatin1Char(':') + QString::number(port);
    return l;
}

Profile Profile::expanded() const {
    Profile p = *this;
    p.host = expand_field(host);
    // "~" in the root is the remote home, which the host resolves; only variables expand here.
    p.root = root.isEmpty() || root == QLatin1String(PROMPT) ? root : expand_vars(root);
    p.agent = expand_field(agent);
    p.username = expand_field(username);
    p.private_key = expand_field(private_key);
    if (p.root.isEmpty()) p.root = QStringLiteral("/");
    if (p.port == 0) p.port = DEFAULT_PORT;
    return p;
}

QString Profile::url(const QString& path) const {
    QString u = QStringLiteral("ssh://");
    if (!username.isEmpty()) u += username + QLatin1Char('@');
    u += host;
    if (port != 0 && port != DEFAULT_PORT) u += QLatin1Char(':') + QString::number(port);
    QString p = !path.isEmpty() ? path : !root.isEmpty() ? root : QStringLiteral("/");
    if (!p.startsWith(QLatin1Char('/'))) p.prepend(QLatin1Char('/'));
    return u + p;
}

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
    p.root = json_string(o, "root", QStringLiteral("/"));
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

std::vector<Profile> load_profiles() {
    std::vector<Profile> out;
    const Json doc = read_json_file(profile_path());
    if (!doc.is_object()) return out;
    const auto list = doc.find("profiles");
    if (list == doc.end() || !list->is_array()) return out;
    for (const Json& item : *list)
        if (item.is_object()) out.push_back(Profile::from_json(item));
    return out;
}

ProfileSave save_profiles(const std::vector<Profile>& profiles) {
    ProfileSave result;
    const std::vector<Profile> before = load_profiles();
    std::vector<Profile> list = profiles;
    std::set<std::pair<QString, QString>> stored_now;
    for (Profile& p : list) {
        for (const char* kind_c : KINDS) {
            const QString kind = QString::fromLatin1(kind_c);
            QString& field = secret_field(p, kind);
            if (is_plain_secret(field)) {
                const SecretResult put = credential_store()->put(p.label(), kind, field);
                if (!put) {
                    result.error =
                        QStringLiteral("The %1 of %2 was not saved. %3").arg(kind, p.label(), put.error);
                    return result;
                }
                field = QString::fromLatin1(STORED);
            }
            if (field == QLatin1String(STORED)) stored_now.insert({p.label(), kind});
        }
    }
    Json doc = Json::object();
    doc["version"] = 1;
    doc["profiles"] = Json::array();
    for (const Profile& p : list)
        doc["profiles"].push_back(p.to_json());
    const QString path = profile_path();
    const QString temp =
        path + QLatin1Char('.') + QString::number(qint64(::getpid())) + QStringLiteral(".tmp");
    const WriteResult written =
        write_state_file(path, QByteArray::fromStdString(dump_json(doc)), FileMode::OwnerOnly, temp);
    if (!written) {
        result.error = written.error;
        return result;
    }
    // Items that no saved field stands for any more; a store that is gone has nothing to remove.
    for (const Profile& old : before)
        for (const char* kind_c : KINDS) {
            const QString kind = QString::fromLatin1(kind_c);
            if (secret_field(old, kind) == QLatin1String(STORED) && !stored_now.count({old.label(), kind}))
                credential_store()->remove(old.label(), kind);
        }
    result.ok = true;
    result.profiles = std::move(list);
    return result;
}

ProfileSave upsert(const Profile& profile) {
    std::vector<Profile> list = load_profiles();
    const QString label = profile.label();
    std::erase_if(list, [&](const Profile& p) { return p.label() == label; });
    list.push_back(profile);
    return save_profiles(list);
}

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

std::optional<Profile> matching(const QString& host, const QString& username, int port) {
    for (const Profile& p : load_profiles()) {
        const Profile e = p.expanded();
        if (e.host != host) continue;
        if (!username.isEmpty() && !e.username.isEmpty() && e.username != username) continue;
        if (port != 0 && e.port != port) continue;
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

QString ssh_config_text() {
    QFile f(QDir::homePath() + QStringLiteral("/.ssh/config"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()); // undecodable bytes become U+FFFD
}

// One "Keyword value" or "Keyword=value" line; the value's surrounding quotes are dropped.
bool split_directive(const QString& line, QString* keyword, QString* value) {
    static const QRegularExpression re(QStringLiteral("^([A-Za-z][A-Za-z0-9]*)\\s*(?:=\\s*|\\s+)(.*)$"));
    const auto m = re.match(line);
    if (!m.hasMatch()) return false;
    *keyword = m.captured(1).toLower();
    QString v = m.captured(2).trimmed();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        v = v.mid(1, v.size() - 2);
    *value = v;
    return true;
}

bool pattern_matches(const QString& pattern, const QString& alias) {
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
        pattern, QRegularExpression::UnanchoredWildcardConversion));
    return QRegularExpression(QStringLiteral("^(?:%1)$").arg(re.pattern())).match(alias).hasMatch();
}

bool host_line_matches(const QString& patterns, const QString& alias) {
    bool any = false;
    for (const QString& raw :
         patterns.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        const bool negated = raw.startsWith(QLatin1Char('!'));
        const QString pattern = negated ? raw.mid(1) : raw;
        if (pattern_matches(pattern, alias)) {
            if (negated) return false;
            any = true;
        }
    }
    return any;
}

} // namespace

QStringList ssh_config_hosts() {
    std::set<QString> names;
    const QString text = ssh_config_text();
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space < 0) continue;
        if (line.left(space).toLower() != QLatin1String("host")) continue;
        for (const QString& p :
             line.mid(space + 1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            if (p.contains(QLatin1Char('*')) || p.contains(QLatin1Char('?')) ||
                p.startsWith(QLatin1Char('!')))
                continue;
            names.insert(p);
        }
    }
    QStringList out;
    for (const QString& n : names)
        out << n;
    return out;
}

Profile from_ssh_config(const QString& alias) {
    Profile p;
    p.name = alias;
    p.host = alias;
    const QString text = ssh_config_text();
    if (text.isEmpty()) return p;
    // The first value obtained for a keyword wins, as ssh reads it; Match blocks are not applied.
    bool applies = true;
    QString hostname, user, port, identity;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        QString keyword, value;
        if (!split_directive(line, &keyword, &value)) continue;
        if (keyword == QLatin1String("host")) {
            applies = host_line_matches(value, alias);
            continue;
        }
        if (keyword == QLatin1String("match")) {
            applies = false;
            continue;
        }
        if (!applies) continue;
        if (keyword == QLatin1String("hostname") && hostname.isNull()) hostname = value;
        if (keyword == QLatin1String("user") && user.isNull()) user = value;
        if (keyword == QLatin1String("port") && port.isNull()) port = value;
        if (keyword == QLatin1String("identityfile") && identity.isNull()) identity = value;
    }
    if (!hostname.isEmpty()) {
        hostname.replace(QStringLiteral("%%"), QStringLiteral("\x01"));
        hostname.replace(QStringLiteral("%h"), alias);
        hostname.replace(QStringLiteral("\x01"), QStringLiteral("%"));
        p.host = hostname;
    }
    p.username = user;
    bool ok = false;
    const int n = port.toInt(&ok);
    p.port = ok && n > 0 && n <= 65535 ? n : DEFAULT_PORT;
    if (!identity.isEmpty()) p.private_key = expand_home(identity);
    return p;
}

} // namespace hd
