/*
 * Turns the text of an address bar into something a page can load. address_for makes the choice,
 * testing the trimmed text from the most explicit form to the vaguest, so the order of its tests
 * matters. Its last resort is a search on the service the caller passes in, which search_service
 * can supply from the settings.
 */
#include "device/browser_address.h"

#include "base/config.h"

#include <QUrl>

namespace hd::browser {
namespace {

// The host part: up to the first "/", and within that a bracketed host whole, else up to ":".
QString host_part(const QString& text) {
    const QString head = text.section(QLatin1Char('/'), 0, 0);
    // The colons inside an IPv6 host are not port marks, so "[::1]:80" must give "[::1]". With no
    // closing bracket the head comes back whole.
    if (head.startsWith(QLatin1Char('['))) {
        const qsizetype close = head.indexOf(QLatin1Char(']'));
        return close < 0 ? head : head.left(close + 1);
    }
    return head.section(QLatin1Char(':'), 0, 0);
}

bool has_blank(const QString& text) {
    for (QChar c : text)
        if (c.isSpace()) return true;
    return false;
}

QString form_value(const QString& text) {
    static const char* HEX = "0123456789ABCDEF";
    QString out;
    for (const char byte : text.toUtf8()) {
        // Unsigned, because a negative char would index outside HEX: "é" is the bytes C3 A9 and
        // becomes "%C3%A9".
        const auto b = static_cast<unsigned char>(byte);
        if (b == ' ')
            out += QLatin1Char('+');
        else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' ||
                 b == '.' || b == '-' || b == '~')
            out += QLatin1Char(char(b));
        else {
            out += QLatin1Char('%');
            out += QLatin1Char(HEX[b >> 4]);
            out += QLatin1Char(HEX[b & 15]);
        }
    }
    return out;
}

} // namespace

QString search_service() {
    QString service = load_setting_string(SEARCH_SERVICE_SETTING).trimmed();
    // home_page and search_address add their own "/", so one left here would be doubled.
    while (service.endsWith(QLatin1Char('/')))
        service.chop(1);
    const QUrl url(service, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString::fromLatin1(DEFAULT_SEARCH_SERVICE);
    return service;
}

QString home_page(const QString& service) {
    return service + QLatin1Char('/');
}

QString search_address(const QString& text, const QString& service) {
    return service + QStringLiteral("/search?q=") + form_value(text);
}

QString address_for(const QString& typed, const QString& service) {
    const QString text = typed.trimmed();
    if (text.isEmpty()) return home_page(service);
    if (text.contains(QStringLiteral("://"))) return text;
    // A data address carries its page in the text: it opens as it is and never goes to a search
    // service.
    if (text.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) return text;
    const QString host = host_part(text).toLower();
    if (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") ||
        host == QLatin1String("0.0.0.0") || host == QLatin1String("[::1]"))
        return QStringLiteral("http://") + text;
    // "notes.txt" goes to https, "3.5 inches" is searched for because of its blank, and
    // "docs/a.txt" because its host "docs" has no dot.
    if (!has_blank(text) && host.contains(QLatin1Char('.'))) return QStringLiteral("https://") + text;
    return search_address(text, service);
}

} // namespace hd::browser
