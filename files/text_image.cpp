#include "files/text_image.h"

namespace hd {
namespace {

// The length of the valid UTF-8 sequence at `i`, 0 when there is none, and its code point.
int utf8_at(const QByteArray& b, qsizetype i, char32_t* cp) {
    const auto u = [&](qsizetype k) { return uchar(b[k]); };
    const uchar c = u(i);
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (c >= 0xF5) len = 0;
    if (len == 0 || i + len > b.size()) return 0;
    char32_t v = c & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) {
        if ((u(i + k) & 0xC0) != 0x80) return 0;
        v = (v << 6) | (u(i + k) & 0x3F);
    }
    if ((len == 3 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) ||
        (len == 4 && (v < 0x10000 || v > 0x10FFFF)))
        return 0;
    *cp = v;
    return len;
}

} // namespace

bool valid_utf8(const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const int len = utf8_at(bytes, i, &cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

TextImage decode_text(const QByteArray& bytes) {
    TextImage t;
    t.bytes = bytes;
    t.text.reserve(bytes.size());
    t.byte_of.reserve(size_t(bytes.size()) + 1);
    const qsizetype lf = bytes.indexOf('\n');
    t.crlf = lf > 0 && bytes[lf - 1] == '\r';
    qsizetype i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            t.byte_of.push_back(i);
            t.text += QLatin1Char('\n');
            i += 2;
            continue;
        }
        if (bytes[i] == '\r') { // a lone CR ends a line in the editor too
            t.byte_of.push_back(i);
            t.text += QLatin1Char('\n');
            i += 1;
            continue;
        }
        char32_t cp = 0;
        const int len = utf8_at(bytes, i, &cp);
        if (len == 0) {
            t.lossy = true;
            t.byte_of.push_back(i);
            t.text += QChar(0xFFFD);
            i += 1;
            continue;
        }
        if (cp >= 0x10000) {
            t.byte_of.push_back(i);
            t.byte_of.push_back(i);
            t.text += QChar(QChar::highSurrogate(cp));
            t.text += QChar(QChar::lowSurrogate(cp));
        } else {
            t.byte_of.push_back(i);
            t.text += QChar(char16_t(cp));
        }
        i += len;
    }
    t.byte_of.push_back(bytes.size());
    return t;
}

QByteArray encode_edit(const TextImage& original, const QString& edited) {
    const QString& old = original.text;
    if (edited == old) return original.bytes;
    const qsizetype n0 = old.size(), n1 = edited.size();
    qsizetype p = 0;
    while (p < n0 && p < n1 && old[p] == edited[p])
        ++p;
    qsizetype s = 0;
    while (s < n0 - p && s < n1 - p && old[n0 - 1 - s] == edited[n1 - 1 - s])
        ++s;
    // Never cut between the two halves of a surrogate pair.
    while (p > 0 && p < n0 && original.byte_of[size_t(p)] == original.byte_of[size_t(p - 1)])
        --p;
    qsizetype j = n0 - s;
    while (j > p && j < n0 && original.byte_of[size_t(j)] == original.byte_of[size_t(j - 1)])
        ++j;
    s = n0 - j;
    QString middle = edited.mid(p, n1 - s - p);
    QByteArray mid = middle.toUtf8();
    if (original.crlf) mid.replace("\n", "\r\n");
    const qsizetype from = original.byte_of[size_t(p)], to = original.byte_of[size_t(j)];
    return original.bytes.left(from) + mid + original.bytes.mid(to);
}

} // namespace hd
