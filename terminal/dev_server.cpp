#include "terminal/dev_server.h"

#include "base/config.h"

#include <QRegularExpression>
#include <algorithm>

namespace hd {

namespace {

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

// A hand-written scanner: the same removals as the patterns
//   ESC ] [^BEL ESC]* (BEL | ESC \)     operating-system command
//   ESC [ [0-9;?]* [ -/]* [@-~]         control sequence
//   ESC [@-Z\\-_]                       any other escape
// tried in that order at each escape, without a regular expression per chunk.
QString strip_escapes(const QString& text) {
    const qsizetype first = text.indexOf(QChar(0x1b));
    if (first < 0) return text;
    const QChar* s = text.constData();
    const qsizetype n = text.size();
    // Written through a pointer: appending the many short runs one by one costs more than the scan.
    QString out(n, Qt::Uninitialized);
    QChar* d = out.data();
    std::copy(s, s + first, d);
    d += first;
    qsizetype i = first;
    while (i < n) {
        const char16_t c = s[i].unicode();
        if (c != 0x1b) {
            qsizetype j = i + 1;
            while (j < n && s[j].unicode() != 0x1b)
                ++j;
            d = std::copy(s + i, s + j, d);
            i = j;
            continue;
        }
        const char16_t next = i + 1 < n ? s[i + 1].unicode() : 0;
        if (next == u']') {
            qsizetype j = i + 2;
            while (j < n && s[j].unicode() != 0x07 && s[j].unicode() != 0x1b)
                ++j;
            if (j < n && s[j].unicode() == 0x07) {
                i = j + 1;
                continue;
            }
            if (j + 1 < n && s[j].unicode() == 0x1b && s[j + 1].unicode() == u'\\') {
                i = j + 2;
                continue;
            }
            i += 2; // an unterminated command: only its introducer goes, as any other escape
            continue;
        }
        if (next == u'[') {
            qsizetype j = i + 2;
            while (j < n && ((s[j].unicode() >= u'0' && s[j].unicode() <= u'9') || s[j].unicode() == u';' ||
                             s[j].unicode() == u'?'))
                ++j;
            while (j < n && s[j].unicode() >= 0x20 && s[j].unicode() <= 0x2f)
                ++j;
            if (j < n && s[j].unicode() >= 0x40 && s[j].unicode() <= 0x7e) {
                i = j + 1;
                continue;
            }
            *d++ = s[i]; // not a whole sequence: the escape stays
            ++i;
            continue;
        }
        if ((next >= 0x40 && next <= 0x5a) || (next >= 0x5c && next <= 0x5f)) {
            i += 2;
            continue;
        }
        *d++ = s[i];
        ++i;
    }
    out.truncate(d - out.constData());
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
