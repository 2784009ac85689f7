/*
 * Turns a string into one shell word by testing each character against a small ASCII set and
 * quoting the whole text when one falls outside it.
 */
#include "base/shell_quote.h"

namespace hd {
namespace {

bool safe_unquoted(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 0x80) return false;
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) return true;
    return QStringLiteral("_@%+=:,./-").contains(c);
}

} // namespace

QString shell_quote(const QString& text) {
    // Left bare, an empty word would vanish from the command line and shift the arguments after
    // it.
    if (text.isEmpty()) return QStringLiteral("''");
    bool plain = true;
    for (QChar c : text)
        plain = plain && safe_unquoted(c);
    if (plain) return text;
    QString quoted = text;
    // The text it's comes out as 'it'"'"'s': the quoting closes, a double-quoted apostrophe
    // follows, and the quoting opens again.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\"'\"'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace hd
