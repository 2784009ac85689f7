#pragma once
// The update check's logic: the feed's shape, version comparison, the settings, the texts the
// window shows. No widgets and no network here (feed_fetch.h fetches, update_checker.h times).
#include "base/json_io.h"

#include <QString>
#include <QUrl>
#include <QVector>
#include <optional>

namespace hd {

// One published build.
struct Release {
    QString version; // never empty
    QString url;     // always https
    long long size_mb = 0;
    QString published;

    QString human_size() const;
    bool operator==(const Release&) const = default;
};

inline constexpr const char* FEED_PATH = "/download/latest.json";
inline constexpr const char* BUILT_IN_FEED_URL = "https://harrowdeck.app/download/latest.json";
inline constexpr int INTERVAL_MS = 21'600'000;
inline constexpr int FIRST_DELAY_MS = 20'000;
inline constexpr int TIMEOUT_S = 8;
inline constexpr qint64 FEED_READ_LIMIT = 64'000;

// HARROWDECK_UPDATE_URL when set, else the built-in address.
QString feed_url();

QVector<long long> parse_version(const QString& text);
bool is_newer(const QString& candidate, const QString& current = QString());

// The machine name uname reports for this process, or "unknown".
QString arch();

bool auto_enabled();
void set_auto_enabled(bool on);
QString skipped_version();
void skip_version(const QString& version);

// True in a build configured with HARROWDECK_PACKAGED=ON (what packagers ship); development
// builds never check on their own.
bool is_packaged();

// The release for an architecture out of a parsed feed, or none.
std::optional<Release> read_feed(const Json& data, const QString& for_arch = QString());

// Whether a redirect may be followed: never from https to anything else; a plain-http address is
// only ever acceptable on this machine's loopback.
bool redirect_allowed(const QUrl& from, const QUrl& to);
// Whether a feed address may be asked at all: https, or http on loopback (a local test feed).
bool feed_address_allowed(const QUrl& url);
bool is_loopback_host(const QString& host);

// Texts the window shows.
QString update_button_text(const Release& release);    // "Update to <version>"
QString update_button_tooltip(const Release& release); // "Harrowdeck <v> is available (you have <c>)"
QString newest_build_text();                           // the information box after a manual check
QString unreachable_text();                            // the warning box after a manual check
QString update_detail_line(const Release& release);    // "You have <c> · 85 MB · <published>"
QString update_install_text();                         // what to do with the download, on Linux
QString update_kept_text();

} // namespace hd
