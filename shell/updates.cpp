/*
 * Holds the rules for reading the feed, comparing versions and accepting addresses, along with the
 * update settings and texts. A parsed feed goes through read_feed(), which picks the entry for one
 * architecture, and is_newer() then tells whether that release beats the running version. The
 * feed, address and architecture functions are called from the checker's pool thread and keep no
 * state of their own; the settings are read and written from the UI side.
 */
#include "shell/updates.h"

#include "base/app_info.h"
#include "base/config.h"

#include <QHostAddress>
#include <QStringList>
#include <cmath>
#include <sys/utsname.h>

#ifndef HARROWDECK_PACKAGED
// A build that does not define the macro counts as unpackaged, which keeps timed checks off.
#define HARROWDECK_PACKAGED 0
#endif

namespace hd {

// A size of 0 means unknown and gives no text, so update_detail_line() leaves it out.
QString Release::human_size() const {
    return size_mb != 0 ? QStringLiteral("%1 MB").arg(size_mb) : QString();
}

QString feed_url() {
    // Set but blank counts as unset, like the XDG folders.
    const QString env = qEnvironmentVariable("HARROWDECK_UPDATE_URL").trimmed();
    return env.isEmpty() ? QString::fromLatin1(BUILT_IN_FEED_URL) : env;
}

// Takes the leading digits of each dot-separated piece and gives 0 where there are none: "1.4rc2"
// becomes 1, 4 and "2.x" becomes 2, 0. Even empty text yields one part, a single 0.
QVector<long long> parse_version(const QString& text) {
    QVector<long long> out;
    for (const QString& piece : text.trimmed().split(QLatin1Char('.'))) {
        long long n = 0;
        for (QChar c : piece) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
            // Further digits are ignored once the number reaches 10^12, so it stays below 10^13
            // and cannot overflow.
            if (n < 1'000'000'000'000LL) n = n * 10 + (c.unicode() - '0');
        }
        out.push_back(n);
    }
    return out;
}

// The first differing part decides, compared as numbers: 1.10.0 is newer than 1.9.5 because 10 >
// 9. If all shared parts match, the longer version wins, so 1.2.0 is newer than 1.2, while equal
// versions are not newer. A null current stands for the running program's version.
bool is_newer(const QString& candidate, const QString& current) {
    const QVector<long long> a = parse_version(candidate);
    const QVector<long long> b = parse_version(current.isNull() ? QString::fromLatin1(APP_VERSION) : current);
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return a[i] > b[i];
    return a.size() > b.size();
}

QString arch() {
    struct utsname u {};
    // "unknown" then serves as the lookup key in read_feed() too, so a feed without such an entry
    // simply offers no release.
    if (::uname(&u) != 0 || u.machine[0] == '\0') return QStringLiteral("unknown");
    return QString::fromLocal8Bit(u.machine);
}

bool auto_enabled() {
    return load_setting_bool(AUTO_SETTING, true);
}
void set_auto_enabled(bool on) {
    save_setting(AUTO_SETTING, Json(on));
}
QString skipped_version() {
    return load_setting_string(SKIPPED_SETTING, QString());
}
void skip_version(const QString& version) {
    save_setting(SKIPPED_SETTING, to_json(version));
}

bool is_packaged() {
    return HARROWDECK_PACKAGED != 0;
}

// Expects an object whose "builds" maps a machine name to an entry with "version" and "url". Both
// are required, and failing either gives no release; size and publication text are optional. These
// checks uphold what Release promises about its fields.
std::optional<Release> read_feed(const Json& data, const QString& for_arch) {
    if (!data.is_object()) return std::nullopt;
    const auto builds = data.find("builds");
    if (builds == data.end() || !builds->is_object()) return std::nullopt;
    const std::string key = (for_arch.isEmpty() ? arch() : for_arch).toStdString();
    const auto entry = builds->find(key);
    if (entry == builds->end() || !entry->is_object()) return std::nullopt;
    Release r;
    r.version = json_string(*entry, "version").trimmed();
    r.url = json_string(*entry, "url").trimmed();
    if (r.version.isEmpty()) return std::nullopt;
    const QUrl url(r.url);
    // The address is later handed to the user's browser, so a relative one or another scheme
    // rejects the whole entry.
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty())
        return std::nullopt;
    const auto size = entry->find("size_mb");
    if (size != entry->end() && size->is_number()) {
        const double v = size->get<double>();
        // Converting a NaN, infinite or out-of-range double to an integer is undefined, hence the
        // bounds first. The fraction is dropped: 84.9 becomes 84, and 0.4 becomes 0, which reads
        // as unknown.
        if (std::isfinite(v) && std::fabs(v) < 1e15) r.size_mb = static_cast<long long>(std::trunc(v));
    }
    r.published = json_string(*entry, "published");
    return r;
}

bool is_loopback_host(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool feed_address_allowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    return scheme == QLatin1String("http") && is_loopback_host(url.host());
}

// Judges one hop, so the caller must pass the address reached so far as `from`. Loopback http may
// move to https, but https may not move to loopback http, although that target would be allowed as
// a starting address.
bool redirect_allowed(const QUrl& from, const QUrl& to) {
    if (!feed_address_allowed(to)) return false;
    // Once on https, stay on https.
    if (from.scheme().toLower() == QLatin1String("https"))
        return to.scheme().toLower() == QLatin1String("https");
    return true;
}

QString update_button_text(const Release& release) {
    return QStringLiteral("Update to %1").arg(release.version);
}

QString update_button_tooltip(const Release& release) {
    return QStringLiteral("%1 %2 is available (you have %3)")
        .arg(QLatin1String(APP_NAME), release.version, QLatin1String(APP_VERSION));
}

QString newest_build_text() {
    return QStringLiteral("%1 %2 is the newest build for %3.")
        .arg(QLatin1String(APP_NAME), QLatin1String(APP_VERSION), arch());
}

QString unreachable_text() {
    return QStringLiteral("Could not reach the update server. Check your connection and try again.");
}

QString update_detail_line(const Release& release) {
    QStringList parts{QStringLiteral("You have %1").arg(QLatin1String(APP_VERSION))};
    QStringList details;
    if (!release.human_size().isEmpty()) details << release.human_size();
    if (!release.published.isEmpty()) details << release.published;
    // Joined only when there is something to join, so no separator is left dangling after the
    // version.
    if (!details.isEmpty()) parts << details.join(QStringLiteral(" · "));
    return parts.join(QStringLiteral(" · "));
}

QString update_install_text() {
    return QStringLiteral(
        "The download opens in your web browser. Install it the same way you installed this "
        "copy, replacing it, then start Harrowdeck again.");
}

QString update_kept_text() {
    return QStringLiteral("Your projects, layout and settings are kept — they live outside the app.");
}

} // namespace hd
