#pragma once
// Recognising a development server's address in terminal output: the escape stripping, the
// address pattern, origins and where a probe dials. Plain functions, no event loop.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace hd {

namespace dev_server {
inline constexpr int TAIL_LENGTH = 160; // output kept between chunks (addresses split in two)
inline constexpr int PROBE_TIMEOUT_MS = 1200;
inline constexpr int RETRY_DELAY_MS = 1500;
inline constexpr int ATTEMPTS = 3;
inline constexpr int COOL_DOWN_MS = 30000; // an answering server is not probed again for this long
inline constexpr int OFFER_LIFE_MS = 60000;
} // namespace dev_server

// Removes terminal escape sequences (OSC, CSI and two-character escapes).
QString strip_escapes(const QString& text);

// Removes closing punctuation and quotes that stand at the end of an address.
QString strip_trailing(const QString& url);

// One loopback address with a port found in text; `end` is where its match ended.
struct AddressMatch {
    QString url; // as printed (trailing characters not yet stripped)
    qsizetype end = 0;
};
std::vector<AddressMatch> find_addresses(const QString& text);

// "scheme://host:port" in lower case; path and query are left out.
QString url_origin(const QString& url);

// True when both addresses are set and name the same scheme, host and port.
bool same_server(const QString& a, const QString& b);

// Where a probe connects for an address: always a loopback host ("127.0.0.1" or "::1").
struct DialTarget {
    QString host;
    quint16 port = 0;
};
// None when the port is not a whole number or lies above 65535.
std::optional<DialTarget> dial_target(const QString& url);

// "Dev server on <host:port>".
QString offer_label(const QString& url);

// True when a dev server found at `url` may be offered: no browser panel of the group
// (their current addresses in `browser_urls`) already shows that server.
bool should_offer(const QString& url, const QStringList& browser_urls);

// Whether dev servers are offered (setting "terminal_offer_dev_server", on by default). Cheap to
// call for every chunk: the settings file is read again only when it changed.
bool dev_server_offers_enabled();
// Saves the setting; every terminal sees it with its next chunk.
bool set_dev_server_offers_enabled(bool on);

} // namespace hd
