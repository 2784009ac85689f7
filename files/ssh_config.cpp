#include "files/ssh_config.h"

#include <QRegularExpression>
#include <set>

namespace hd {
namespace {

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

QStringList words_of(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.split(space, Qt::SkipEmptyParts);
}

bool host_line_matches(const QString& patterns, const QString& alias) {
    bool any = false;
    for (const QString& raw : words_of(patterns)) {
        const bool negated = raw.startsWith(QLatin1Char('!'));
        if (ssh_pattern_matches(negated ? raw.mid(1) : raw, alias)) {
            if (negated) return false;
            any = true;
        }
    }
    return any;
}

} // namespace

bool ssh_pattern_matches(const QString& pattern, const QString& name) {
    // The classic walk with one remembered star: time grows with the product of the lengths at
    // most, whatever the pattern (a pattern turned into a regular expression could backtrack
    // for ever on "a*a*a*a*…b").
    qsizetype p = 0, n = 0, star = -1, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            resume = n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

QStringList ssh_config_aliases(const QString& text) {
    std::set<QString> names;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space < 0) continue;
        if (line.left(space).toLower() != QLatin1String("host")) continue;
        for (const QString& p : words_of(line.mid(space + 1))) {
            if (p.contains(QLatin1Char('*')) || p.contains(QLatin1Char('?')) ||
                p.startsWith(QLatin1Char('!')))
                continue;
            names.insert(p);
        }
    }
    return QStringList(names.begin(), names.end());
}

SshConfigEntry ssh_config_entry(const QString& text, const QString& alias) {
    SshConfigEntry e;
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
    }
    e.hostname = hostname;
    e.user = user;
    e.port = port;
    e.identity = identity;
    return e;
}

} // namespace hd
