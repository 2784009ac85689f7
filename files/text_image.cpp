/*
 * Turns file bytes into editor text, and an edited text back into bytes. decode_text() first
 * settles one encoding for the whole buffer, then pushes characters through put(), which keeps
 * text and byte_of in step: one byte offset per UTF-16 unit. encode_edit() needs that table and
 * the bytes as they were read: it finds the stretch that differs, looks up its two byte ends and
 * encodes only what lies between.
 */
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
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (len == 0 || i + len > b.size()) return 0;
    // Drops the length bits of the lead byte: for 0xE2, len 3, the mask is 0xFF >> 4 = 0x0F and
    // leaves 2. Each byte after it adds six bits, so E2 82 AC gives 0x20AC.
    char32_t v = c & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) {
        if ((u(i + k) & 0xC0) != 0x80) return 0;
        v = (v << 6) | (u(i + k) & 0x3F);
    }
    // Rejects code points written longer than needed, surrogates and values past 0x10FFFF.
    // Two-byte forms need no test, since a lead byte of 0xC2 or more already gives at least 0x80.
    if ((len == 3 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) ||
        (len == 4 && (v < 0x10000 || v > 0x10FFFF)))
        return 0;
    *cp = v;
    return len;
}

// Whether the bytes are 8-bit text with no UTF-8 sequence in them: Latin-1 rather than broken UTF-8.
bool reads_as_latin1(const QByteArray& bytes) {
    bool high = false;
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const int len = utf8_at(bytes, i, &cp);
        if (len > 1) return false;
        if (len == 0) high = true;
        i += len == 0 ? 1 : len;
    }
    return high;
}

void put(TextImage& t, qsizetype at, QChar c) {
    t.byte_of.push_back(quint32(at));
    t.text += c;
}

} // namespace

TextImage decode_text(const QByteArray& bytes) {
    TextImage t;
    t.bytes = bytes;
    t.text.reserve(bytes.size());
    t.byte_of.reserve(size_t(bytes.size()) + 1);
    const qsizetype lf = bytes.indexOf('\n');
    t.crlf = lf > 0 && bytes[lf - 1] == '\r';
    const bool latin1 = reads_as_latin1(bytes);
    if (latin1) t.encoding = TextImage::Encoding::Latin1;
    qsizetype i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == '\r') { // CR LF, or a lone CR: one line end in the editor
            put(t, i, QLatin1Char('\n'));
            i += i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        if (latin1) {
            put(t, i, QChar(char16_t(uchar(bytes[i]))));
            ++i;
            continue;
        }
        char32_t cp = 0;
        const int len = utf8_at(bytes, i, &cp);
        if (len == 0) {
            ++t.invalid;
            put(t, i, QChar(0xFFFD));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Both halves get the same offset i, which is how encode_edit() recognises a pair.
            put(t, i, QChar(QChar::highSurrogate(cp)));
            put(t, i, QChar(QChar::lowSurrogate(cp)));
        } else if (cp == 0x2029) { // a paragraph separator: the editor cannot tell it from a line end
            put(t, i, QLatin1Char('\n'));
        } else {
            put(t, i, QChar(char16_t(cp)));
        }
        i += len;
    }
    // The entry past the last character, so an edit that reaches the end of the text still finds
    // its byte offset.
    t.byte_of.push_back(quint32(bytes.size()));
    return t;
}

std::optional<QByteArray> encode_edit(const TextImage& original, const QString& edited, QString* refused) {
    const QString& old = original.text;
    if (edited == old) return original.bytes;
    const qsizetype n0 = old.size(), n1 = edited.size();
    qsizetype p = 0;
    while (p < n0 && p < n1 && old[p] == edited[p])
        ++p;
    qsizetype s = 0;
    // The common tail may not reach into the common head: for "aa" edited to "aaa", p is 2, so s
    // stays 0 and one "a" is inserted at the end.
    while (s < n0 - p && s < n1 - p && old[n0 - 1 - s] == edited[n1 - 1 - s])
        ++s;
    // Never cut between the two halves of a surrogate pair.
    while (p > 0 && p < n0 && original.byte_of[size_t(p)] == original.byte_of[size_t(p - 1)])
        --p;
    qsizetype j = n0 - s;
    while (j > p && j < n0 && original.byte_of[size_t(j)] == original.byte_of[size_t(j - 1)])
        ++j;
    s = n0 - j;
    const QString middle = edited.mid(p, n1 - s - p);
    QByteArray mid;
    if (original.encoding == TextImage::Encoding::Latin1) {
        for (const QChar c : middle)
            if (c.unicode() > 0xFF) {
                if (refused) *refused = c;
                return std::nullopt;
            }
        mid = middle.toLatin1();
    } else {
        mid = middle.toUtf8();
    }
    if (original.crlf) mid.replace("\n", "\r\n");
    const qsizetype from = original.byte_of[size_t(p)], to = original.byte_of[size_t(j)];
    return original.bytes.left(from) + mid + original.bytes.mid(to);
}

QString encoding_name(TextImage::Encoding encoding) {
    return encoding == TextImage::Encoding::Latin1 ? QStringLiteral("Latin-1") : QStringLiteral("UTF-8");
}

} // namespace hd
