/*
 * Reads the signed-in account and the cached rate limits out of Claude Code's account file. Both
 * readers go through account_content, which keeps the parsed file in the caller's UsageCache and
 * parses it again only when its time or size changes. They then pick out their own section with
 * object_at, which turns a missing section into an empty object, so absent fields end as empty or
 * zero values.
 */
#include "agent_cli/claude_status_account.h"

#include "agent_cli/claude_status_io.h"
#include "base/config.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

namespace hd {

namespace {

// The account file can hold large project tables; anything beyond this is not an account file.
constexpr qint64 MAX_ACCOUNT_BYTES = 64 * 1024 * 1024;

// The parsed account file, from the cache when unchanged; null when missing or not JSON.
const Json* account_content(UsageCache& cache) {
    const QString path = account_file();
    const std::optional<CliFileStamp> st = stamp_of(path);
    // Stamped on each call, before the cache is looked at: once the file is gone the result is
    // null, even with a parsed copy still held.
    if (!st || !st->regular) return nullptr;
    // The pointer returned leads into the cache and holds only until a later call replaces the
    // entry, so callers copy what they need.
    if (cache.account && cache.account->mtime_ns == st->mtime_ns && cache.account->size == st->size)
        return &cache.account->content;
    if (st->size > MAX_ACCOUNT_BYTES) return nullptr;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray bytes = f.readAll();
    Json content = parse_json(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (content.is_null()) return nullptr; // not cached: the next call tries again
    // The stamp was taken before the read. If the file is rewritten in between, the stored stamp
    // is the older one and the next call parses again.
    cache.account = AccountFileEntry{st->mtime_ns, st->size, std::move(content)};
    return &cache.account->content;
}

const Json& object_at(const Json& obj, const char* key) {
    // Static because a reference to it is returned. Lookups can thus be chained without checks, as
    // read_usage_limits does with "utilization" inside "cachedUsageUtilization".
    static const Json empty = Json::object();
    if (!obj.is_object()) return empty;
    const auto it = obj.find(key);
    return (it != obj.end() && it->is_object()) ? *it : empty;
}

std::optional<Limit> limit_from(const Json& util, const char* key) {
    const auto it = util.find(key);
    if (it == util.end() || !it->is_object()) return std::nullopt;
    Limit l;
    // The clamp comes before the narrowing to int, which could otherwise change the value.
    // Fractions are cut (45.7 gives 45), a missing figure gives 0, and values above 100 are kept.
    l.percent = int(std::clamp<long long>(json_whole(*it, "utilization"), -1000000, 1000000));
    l.resets_at = parse_iso_time(json_string(*it, "resets_at"));
    return l;
}

} // namespace

QString account_file() {
    return config().home + QStringLiteral("/.claude.json");
}

std::optional<QDateTime> parse_iso_time(const QString& raw) {
    QString text = raw.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // Qt reads at most milliseconds: cut longer fractions ("…:00.123456+00:00").
    static const QRegularExpression frac(QStringLiteral("(\\.\\d{3})\\d+"));
    text.replace(frac, QStringLiteral("\\1"));
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    static const QRegularExpression has_zone(QStringLiteral("(Z|[+-]\\d{2}:?\\d{2})$"));
    // Qt takes a time without an offset as local. Rebuilding it from the same date and clock time
    // keeps the digits: "12:00:00" becomes 12:00 UTC, whatever the local zone.
    if (!has_zone.match(text).hasMatch()) t = QDateTime(t.date(), t.time(), QTimeZone::utc());
    return t.toUTC();
}

std::optional<UsageLimits> read_usage_limits(UsageCache& cache) {
    const Json* content = account_content(cache);
    if (!content) return std::nullopt;
    const Json& cached = object_at(*content, "cachedUsageUtilization");
    const Json& util = object_at(cached, "utilization");
    // A readable file without these figures still gives a result, with both limits unset and the
    // fetch time 0; only an unreadable file gives none.
    UsageLimits l;
    l.five_hour = limit_from(util, "five_hour");
    l.seven_day = limit_from(util, "seven_day");
    l.fetched_at_ms = json_whole(cached, "fetchedAtMs");
    return l;
}

QString plan_name(const QString& type) {
    static const std::pair<const char*, const char*> PLAN_NAMES[] = {
        {"claude_pro", "Pro"},   {"claude_max", "Max"},
        {"claude_team", "Team"}, {"claude_enterprise", "Enterprise"},
        {"claude_free", "Free"},
    };
    for (const auto& [key, name] : PLAN_NAMES)
        if (type == QLatin1String(key)) return QLatin1String(name);
    // For example, "claude_team_plus" is not in the table, loses its "claude_" and comes out as
    // "Team_Plus".
    QString rest = type;
    rest.remove(QStringLiteral("claude_"));
    return title_case(rest);
}

std::optional<Account> read_account(UsageCache& cache) {
    const Json* content = account_content(cache);
    if (!content) return std::nullopt;
    const Json& oauth = object_at(*content, "oauthAccount");
    Account a;
    a.email = json_string(oauth, "emailAddress");
    if (a.email.isEmpty()) return std::nullopt;
    a.name = json_string(oauth, "displayName");
    a.plan = plan_name(json_string(oauth, "organizationType"));
    return a;
}

} // namespace hd
