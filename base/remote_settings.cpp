#include "base/remote_settings.h"

#include "base/config.h"
#include "base/secret_store.h"

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QUrl>

namespace hd::remote {

namespace {

// Tokens given in this run while no credential store could keep them.
QMutex memory_lock;
QHash<QByteArray, QString>& memory() {
    static QHash<QByteArray, QString> held;
    return held;
}

QString without_trailing_slashes(QString text) {
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// R with its WebSocket scheme removed, cut at the first "/" and at the first ":".
QString relay_host() {
    QString rest = relay_url();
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

} // namespace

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
    if (text.isEmpty()) return QString::fromLatin1(DEFAULT_RELAY);
    if (!text.contains(QLatin1String("://"))) text.prepend(QLatin1String("wss://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")) return {};
    if (url.host().isEmpty()) return {};
    // QUrl refuses a port that is not a number or above 65535 as invalid; -1 is "none given".
    if (url.port() < -1 || url.port() > 65535) return {};
    return without_trailing_slashes(text);
}

bool set_relay(const QString& text) {
    const QString saved = normalise_relay(text);
    if (saved.isEmpty()) return false;
    return save_setting(REMOTE_RELAY, saved.toStdString());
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
        if (n == double(qint64(n))) return QString::number(qint64(n));
        return QString::number(n, 'g', 17);
    }
    if (sub.isBool()) return sub.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QString account_email() {
    return load_setting_string(REMOTE_ACCOUNT);
}

QString read_token(const char* key) {
    const QString name = QString::fromLatin1(key);
    const SecretAnswer stored = read_secret(name);
    if (stored && !stored.value.isEmpty()) return stored.value;
    {
        QMutexLocker lock(&memory_lock);
        const auto it = memory().constFind(QByteArray(key));
        if (it != memory().constEnd()) return *it;
    }
    const QString legacy = load_setting_string(key);
    if (legacy.isEmpty()) return {};
    // An older settings file kept it in the clear: move it into the store when there is one.
    if (stored && store_secret(name, legacy)) save_setting(key, "");
    return legacy;
}

QString write_token(const char* key, const QString& value) {
    const QString name = QString::fromLatin1(key);
    const SecretAnswer done = value.isEmpty() ? clear_secret(name) : store_secret(name, value);
    {
        QMutexLocker lock(&memory_lock);
        if (done || value.isEmpty())
            memory().remove(QByteArray(key));
        else
            memory().insert(QByteArray(key), value);
    }
    if (!load_setting_string(key).isEmpty()) save_setting(key, "");
    return done ? QString() : done.error;
}

QString session_token() {
    return read_token(REMOTE_SESSION);
}

bool is_signed_in() {
    return !session_token().isEmpty();
}

QString set_account(const QString& token, const QString& email) {
    const QString error = write_token(REMOTE_SESSION, token);
    save_setting(REMOTE_ACCOUNT, email.toStdString());
    return error;
}

void sign_out() {
    write_token(REMOTE_SESSION, {});
    save_setting(REMOTE_ACCOUNT, "");
}

} // namespace hd::remote
