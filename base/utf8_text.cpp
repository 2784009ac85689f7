/*
 * The check and the decoder both step through the bytes with one strict parser, sequence_at, so
 * they agree on what is broken: the check stops at the first bad sequence, while the decoder
 * substitutes one byte and resumes at the next.
 */
#include "base/utf8_text.h"

#include <cstdint>
#include <cstring>

namespace hd {
namespace {

// The length of the well-formed sequence starting at `i` and its code point; 0 when broken.
int sequence_at(const unsigned char* p, size_t n, size_t i, char32_t* code) {
    const unsigned char b = p[i];
    if (b < 0x80) {
        *code = b;
        return 1;
    }
    int len = 0;
    char32_t c = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        c = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        c = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        c = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // Must precede the loop, which reads up to p[i + len - 1]; a sequence cut off by the end
    // counts as broken.
    if (i + size_t(len) > n) return 0;
    for (int k = 1; k < len; ++k) {
        const unsigned char t = p[i + size_t(k)];
        if ((t & 0xC0) != 0x80) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    // The lead byte alone lets some bad values through: E0 80 80 gives 0, below min; ED A0 80
    // gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *code = c;
    return len;
}

} // namespace

int utf8_sequence_length(const unsigned char* p, size_t n) {
    char32_t c = 0;
    return n == 0 ? 0 : sequence_at(p, n, 0, &c);
}

bool valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time: most text is nothing else.
        while (i + 8 <= n) {
            std::uint64_t word;
            // Copied because p + i may not be aligned for a 64-bit read.
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t c = 0;
        const int len = sequence_at(p, n, i, &c);
        if (len == 0) return false;
        i += size_t(len);
    }
    return true;
}

QString decode_utf8(const QByteArray& bytes, std::vector<qsizetype>* offsets) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t n = size_t(bytes.size());
    QString out;
    out.reserve(bytes.size());
    if (offsets) {
        offsets->clear();
        offsets->reserve(n + 1);
    }
    for (size_t i = 0; i < n;) {
        char32_t c = 0;
        int len = sequence_at(p, n, i, &c);
        if (len == 0) {
            c = 0xFFFD;
            // Skipping a single byte keeps a good character after a broken lead: E2 41 becomes
            // U+FFFD, then A.
            len = 1;
        }
        if (c >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
            if (offsets) {
                // Pushed once per surrogate, so offsets stays index for index with out: F0 9F 98
                // 80 alone gives 0, 0 and the end entry 4.
                offsets->push_back(qsizetype(i));
                offsets->push_back(qsizetype(i));
            }
        } else {
            out.append(QChar(char16_t(c)));
            if (offsets) offsets->push_back(qsizetype(i));
        }
        i += size_t(len);
    }
    if (offsets) offsets->push_back(qsizetype(n));
    return out;
}

} // namespace hd
