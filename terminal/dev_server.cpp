#include "terminal/dev_server.h"

#include "app/base/config.h"

#include <QRegularExpression>

namespace hd {

namespace {

const QRegularExpression& escape_pattern() {
    static const QRegularExpression re(
        QStringLiteral("\\x1b\\][^\\x07\\x1b]*(?:\\x07|\\x1b\\\\)" // operating-system command
                       "|\\x1b\\[[0-9;?]*[ -/]*[@-~]"              // control sequence
                       "|\\x1b[@-Z\\\\-_]"));                      // any other escape
    return re;
}

const QRegularExpression& address_pattern() {
    static const QRegularExpression re(
        QStringLiteral("https?://(?:localhost|127\\.0\\.0\\.1|0\\.0\\.0\\.0|\\[::1\\]):[0-9]{2,5}\\S*"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QString& trailing_characters() {
    static const QString chars = QStringLiteral(".,;:!?'\"`)]}>");
    return chars;
}

// The part after "://" up to the first "/".
QString host_and_port(const QString& url) {
    const qsizetype sep = url.indexOf(QStringLiteral("://"));
    const QString rest = sep < 0 ? url : url.mid(sep + 3);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    return slash < 0 ? rest : rest.left(slash);
}

} // namespace

QString strip_escapes(const QString& text) {
    if (!text.contains(QChar(0x1b))) return text;
    QString out = text;
    out.remove(escape_pattern());
    return out;
}

QString strip_trailing(const QString& url) {
    qsizetype end = url.size();
    while (end > 0 && trailing_characters().contains(url.at(end - 1)))
        --end;
    return url.left(end);
}

std::vector<AddressMatch> find_addresses(const QString& text) {
    std::vector<AddressMatch> found;
    if (!text.contains(QStringLiteral("://"))) return found;
    auto it = address_pattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        found.push_back({m.captured(0), m.capturedEnd(0)});
    }
    return found;
}

QString url_origin(const QString& url) {
    const qsizetype sep = url.indexOf(QStringLiteral("://"));
    if (sep < 0) return host_and_port(url).toLower();
    return url.left(sep).toLower() + QStringLiteral("://") + host_and_port(url).toLower();
}

bool same_server(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    return url_origin(strip_trailing(a)) == url_origin(strip_trailing(b));
}

std::optional<DialTarget> dial_target(const QString& url) {
    const QString hp = host_and_port(url);
    DialTarget target;
    QString port;
    if (hp.startsWith(QLatin1Char('['))) {
        // Only "[::1]" reaches here: the address pattern admits no other bracketed host.
        target.host = QStringLiteral("::1");
        const qsizetype close = hp.indexOf(QLatin1Char(']'));
        port = close < 0 ? QString() : hp.mid(close + 1);
        if (port.startsWith(QLatin1Char(':'))) port.remove(0, 1);
    } else {
        // "0.0.0.0" is where a server listens, not an address to dial.
        target.host = QStringLiteral("127.0.0.1");
        const qsizetype colon = hp.indexOf(QLatin1Char(':'));
        port = colon < 0 ? QString() : hp.mid(colon + 1);
    }
    if (port.isEmpty()) {
        target.port = 80;
        return target;
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(port).hasMatch()) return std::nullopt;
    const int value = port.toInt();
    if (value < 1 || value > 65535) return std::nullopt;
    target.port = quint16(value);
    return target;
}

QString offer_label(const QString& url) {
    const QString origin = url_origin(url);
    const qsizetype sep = origin.indexOf(QStringLiteral("://"));
    return QStringLiteral("Dev server on ") + (sep < 0 ? origin : origin.mid(sep + 3));
}

bool should_offer(const QString& url, const QStringList& browser_urls) {
    return std::none_of(browser_urls.begin(), browser_urls.end(),
                        [&](const QString& shown) { return same_server(shown, url); });
}

// The settings store keeps settings.json in memory and re-reads it only when it changed, so
// asking once per chunk of terminal output costs no system call.
bool dev_server_offers_enabled() {
    return load_setting_bool(OFFER_DEV_SERVER, true);
}

bool set_dev_server_offers_enabled(bool on) {
    return save_setting(OFFER_DEV_SERVER, on);
}

} // namespace hd
