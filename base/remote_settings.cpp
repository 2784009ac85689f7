/*
 * Keeps the remote switch and the relay address, and derives the web addresses from the latter.
 * What the user typed goes through normalise_relay() before set_relay() saves it; relay_url()
 * gives the saved value or the default, and the other addresses are computed from it on each call,
 * so a new relay takes effect at once. email_from_token() stands apart and only decodes the token
 * it is given.
 */
#include "base/remote_settings.h"

#include "base/config.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace hd::remote {

namespace {

QString without_trailing_slashes(QString text) {
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// An address with its WebSocket scheme removed, cut at the first "/" and at the first ":".
QString host_of(const QString& address) {
    QString rest = address;
    if (rest.startsWith(QLatin1String("wss://")))
        rest = rest.mid(6);
    else if (rest.startsWith(QLatin1String("ws://")))
        rest = rest.mid(5);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash >= 0) rest.truncate(slash);
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    if (colon >= 0) rest.truncate(colon);
    return rest;
}

QString relay_host() {
    return host_of(relay_url());
}

} // namespace

QString relay_authority(const QString& relay) {
    const QUrl url(relay);
    return url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(url.scheme() == QLatin1String("ws") ? 80 : 443));
}

bool is_enabled() {
    return load_setting_bool(REMOTE_ENABLED, false);
}

void set_enabled(bool on) {
    save_setting(REMOTE_ENABLED, on);
}

QString relay_url() {
    const QString saved = load_setting_string(REMOTE_RELAY);
    return saved.isEmpty() ? QString::fromLatin1(DEFAULT_RELAY) : saved;
}

QString normalise_relay(const QString& typed) {
    QString text = typed.trimmed();
    // An emptied field means the default relay; the empty results further down mean a refusal.
    if (text.isEmpty()) return QString::fromLatin1(DEFAULT_RELAY);
    if (!text.contains(QLatin1String("://"))) text.prepend(QLatin1String("wss://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")) return {};
    if (url.host().isEmpty()) return {};
    // Plain ws:// would carry the tokens and every terminal's text in the clear.
    if (scheme == QLatin1String("ws") && !is_loopback_host(url.host())) return {};
    // QUrl refuses a port that is not a number or above 65535 as invalid; -1 is "none given".
    if (url.port() < -1 || url.port() > 65535) return {};
    return without_trailing_slashes(text);
}

bool set_relay(const QString& text) {
    const QString saved = normalise_relay(text);
    if (saved.isEmpty()) return false;
    const QString before = relay_url();
    // This must come before the save: sign_out() and the two-argument write_token() act on the
    // relay that relay_url() names. After the save they would clear the new relay's tokens and
    // leave the old ones stored. A change of path alone keeps the tokens.
    if (relay_authority(before) != relay_authority(saved)) {
        // The old relay's tokens mean nothing to another one and must not reach it.
        sign_out();
        write_token(REMOTE_TOKEN, {});
    }
    return save_setting(REMOTE_RELAY, saved.toStdString());
}

bool is_loopback_host(const QString& host) {
    QString name = host.toLower();
    // An IPv6 host may come in brackets: [::1] becomes ::1, which QHostAddress can parse.
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"))) return true;
    // Only IP literals parse here; any other name gives a null address and counts as not loopback,
    // without a DNS lookup.
    const QHostAddress address(name);
    return !address.isNull() && address.isLoopback();
}

QString relay_http() {
    QString base = without_trailing_slashes(relay_url());
    if (base.startsWith(QLatin1String("wss://")))
        base.replace(0, 6, QStringLiteral("https://"));
    else if (base.startsWith(QLatin1String("ws://")))
        base.replace(0, 5, QStringLiteral("http://"));
    return base;
}

QString site_url() {
    QString host = relay_host();
    if (host.startsWith(QLatin1String("webrtc."))) host = host.mid(7);
    return QStringLiteral("https://") + host;
}

QString client_url() {
    return site_url() + QStringLiteral("/app");
}

QString auth_http() {
    return relay_host().toLower().startsWith(QLatin1String("webrtc.")) ? site_url() : relay_http();
}

QString email_from_token(const QString& token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() < 2) return {};
    QByteArray payload = parts[1].toLatin1();
    // Base64url in tokens usually lacks its padding: a payload of 10 characters gets two "=" to
    // make 12.
    while (payload.size() % 4 != 0)
        payload += '=';
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding |
                                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded);
    if (!doc.isObject()) return {};
    const QJsonValue sub = doc.object().value(QStringLiteral("sub"));
    if (sub.isString()) return sub.toString();
    if (sub.isDouble()) {
        const double n = sub.toDouble();
        // Whole numbers print with all their digits: 1e17 gives 100000000000000000, where the 'g'
        // format below would give 1e+17. For fractions, 17 significant digits are enough to
        // identify a double exactly.
        if (n == double(qint64(n))) return QString::number(qint64(n));
        return QString::number(n, 'g', 17);
    }
    if (sub.isBool()) return sub.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // A "sub" that is absent, null, an array or an object ends here.
    return {};
}

QString account_email() {
    return load_setting_string(REMOTE_ACCOUNT);
}

} // namespace hd::remote
