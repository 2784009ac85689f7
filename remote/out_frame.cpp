/*
 * Builds the JSON text of an "out" frame straight from raw bytes, without a JSON library.
 * Everything outside printable ASCII is escaped, so the frame is plain ASCII and valid JSON
 * whatever bytes came in. A stream cut into pieces should go through whole_utf8_prefix() first,
 * with the rest held back for the next piece, since out_frame() turns a character cut in half into
 * replacement characters.
 */
#include "remote/out_frame.h"

namespace hd::remote {

namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_u(QByteArray& out, unsigned unit) {
    const char esc[6] = {
        '\\', 'u', HEX[(unit >> 12) & 0xf], HEX[(unit >> 8) & 0xf], HEX[(unit >> 4) & 0xf], HEX[unit & 0xf]};
    out.append(esc, 6);
}

// The length of the UTF-8 sequence starting at s[0] and its code point; 0 when it is not a valid one
// (or it is cut off by the end of the text).
int decode(const unsigned char* s, std::size_t left, unsigned& cp) {
    const unsigned char b = s[0];
    int n = 0;
    unsigned min = 0;
    // 0xc0 and 0xc1 are left out because they could only begin overlong forms. The bytes e2 82 ac
    // give 0x2, then 0x82, then 0x20ac.
    if (b >= 0xc2 && b <= 0xdf) {
        n = 2, cp = b & 0x1f, min = 0x80;
    } else if (b >= 0xe0 && b <= 0xef) {
        n = 3, cp = b & 0x0f, min = 0x800;
    } else if (b >= 0xf0 && b <= 0xf4) {
        n = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (left < std::size_t(n)) return 0;
    for (int i = 1; i < n; ++i) {
        if ((s[i] & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3f);
    }
    // `min` refuses overlong forms, such as e0 80 80 for 0, and the last test refuses surrogates,
    // such as ed a0 80 for 0xd800.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return n;
}

} // namespace

std::size_t whole_utf8_prefix(std::string_view bytes) {
    const std::size_t size = bytes.size();
    // Walk back over continuation bytes to the start of the last character.
    std::size_t back = 0;
    while (back < 3 && back < size && (static_cast<unsigned char>(bytes[size - 1 - back]) & 0xc0) == 0x80)
        ++back;
    // Empty input, or nothing but up to three continuation bytes: there is no lead byte to look
    // at, and the index below would run off the front.
    if (back == size) return size;
    const auto lead = static_cast<unsigned char>(bytes[size - 1 - back]);
    // For 'a' 'b' e2 82, `back` is 1 and `need` is 3, so the result is 2 and the last two bytes
    // wait. Bytes that can't start a character need 1, so broken input is never held back for
    // good.
    const std::size_t need = lead >= 0xf5 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 1;
    // A lead byte whose character is not complete yet waits; anything else goes out as it is.
    if (need > 1 && back + 1 < need) return size - back - 1;
    return size;
}

void append_json_string_body(QByteArray& out, std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    out.reserve(out.size() + qsizetype(size) + 16);
    std::size_t i = 0;
    while (i < size) {
        // Runs of plain ASCII go in one piece.
        std::size_t j = i;
        while (j < size && s[j] >= 0x20 && s[j] < 0x7f && s[j] != '"' && s[j] != '\\')
            ++j;
        if (j > i) out.append(reinterpret_cast<const char*>(s + i), qsizetype(j - i));
        i = j;
        if (i >= size) break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            switch (c) {
            case '"':
                out.append("\\\"", 2);
                break;
            case '\\':
                out.append("\\\\", 2);
                break;
            case '\b':
                out.append("\\b", 2);
                break;
            case '\f':
                out.append("\\f", 2);
                break;
            case '\n':
                out.append("\\n", 2);
                break;
            case '\r':
                out.append("\\r", 2);
                break;
            case '\t':
                out.append("\\t", 2);
                break;
            default:
                append_u(out, c);
                break;
            }
            ++i;
            continue;
        }
        unsigned cp = 0;
        const int n = decode(s + i, size - i, cp);
        if (n == 0) {
            // Only one byte is skipped, so reading picks up again at the next valid character; a
            // cut e2 82 gives two replacement characters.
            append_u(out, 0xfffd);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            append_u(out, 0xd800 + (cp >> 10));
            append_u(out, 0xdc00 + (cp & 0x3ff));
        } else {
            append_u(out, cp);
        }
        i += std::size_t(n);
    }
}

QByteArray out_frame(const QString& id, std::string_view text) {
    QByteArray out;
    out.reserve(qsizetype(text.size()) + 64);
    out.append("{\"t\":\"out\",\"id\":\"");
    const QByteArray id_bytes = id.toUtf8();
    // The id is escaped too, so a quote in it can't end the string early.
    append_json_string_body(out, std::string_view(id_bytes.constData(), std::size_t(id_bytes.size())));
    out.append("\",\"d\":\"");
    append_json_string_body(out, text);
    out.append("\"}");
    return out;
}

} // namespace hd::remote
