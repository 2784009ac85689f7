#pragma once
// The pieces of JSON's text that the hand-written readers of agent CLI output share (the fast
// parser of event lines and the usage scan of transcripts): white space, literals, number syntax,
// escapes, UTF-8, and the steps through an object's members and an array's items. Pointers in, plain values
// out; inline, as they sit in the readers' inner loops.
#include <cstdint>
#include <cstring>
#include <string_view>

namespace hd::json_lex {

inline bool is_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The first byte at or after `p` that is not white space.
inline const char* skip_ws(const char* p, const char* end) {
    while (p < end && is_ws(*p))
        ++p;
    return p;
}

// Steps `p` over `word` when the text goes on with it.
inline bool literal(const char*& p, const char* end, std::string_view word) {
    if (size_t(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return false;
    p += word.size();
    return true;
}

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at `p` (those of a \u escape) into `out`, stepping over them.
inline bool hex4(const char*& p, const char* end, uint32_t& out) {
    if (end - p < 4) return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = hex_value(p[i]);
        if (h < 0) return false;
        v = (v << 4) | uint32_t(h);
    }
    p += 4;
    out = v;
    return true;
}

// The code point of a \u escape whose four hex digits start at `p`, with the low half that
// follows a high surrogate's escape taken in too, stepping over what it used. A lone surrogate,
// which Node writes for a string cut inside an emoji, becomes U+FFFD, as a UTF-8 decoder replaces
// a bad byte; the escape after a lone high half is left to be read on its own. False when the
// digits are not four hex digits.
inline bool unicode_escape(const char*& p, const char* end, uint32_t& cp) {
    if (!hex4(p, end, cp)) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        const char* low_at = p + 2;
        uint32_t low = 0;
        if (end - p >= 6 && p[0] == '\\' && p[1] == 'u' && hex4(low_at, end, low) && low >= 0xDC00 &&
            low <= 0xDFFF) {
            p = low_at;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else {
            cp = 0xFFFD;
        }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        cp = 0xFFFD;
    }
    return true;
}

// The byte a one-letter escape (the letter after the backslash) stands for; 0 for `u`, whose
// code the caller reads, and for a letter that is no escape.
inline char simple_escape(char letter) {
    switch (letter) {
    case '"':
    case '\\':
    case '/':
        return letter;
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return 0;
    }
}

// Writes the code point as UTF-8 at `w` (up to four bytes) and returns the end.
inline char* put_utf8(char* w, uint32_t cp) {
    if (cp < 0x80) {
        *w++ = char(cp);
    } else if (cp < 0x800) {
        *w++ = char(0xC0 | (cp >> 6));
        *w++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *w++ = char(0xE0 | (cp >> 12));
        *w++ = char(0x80 | ((cp >> 6) & 0x3F));
        *w++ = char(0x80 | (cp & 0x3F));
    } else {
        *w++ = char(0xF0 | (cp >> 18));
        *w++ = char(0x80 | ((cp >> 12) & 0x3F));
        *w++ = char(0x80 | ((cp >> 6) & 0x3F));
        *w++ = char(0x80 | (cp & 0x3F));
    }
    return w;
}

// The length of the one well-formed UTF-8 sequence of two to four bytes at `p` (no overlong
// forms, no surrogates, nothing past U+10FFFF), or 0 when there is none.
inline int utf8_sequence(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    int more = 0;
    unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        more = 1;
    else if (c == 0xE0)
        more = 2, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC)
        more = 2;
    else if (c == 0xED)
        more = 2, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF)
        more = 2;
    else if (c == 0xF0)
        more = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
        more = 3;
    else if (c == 0xF4)
        more = 3, hi = 0x8F;
    else
        return 0;
    if (end - p <= more) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (int i = 2; i <= more; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return more + 1;
}

// A JSON number's text at `p`: where it ends (null when it is not one), and its form.
struct NumberText {
    const char* end = nullptr;
    bool integral = true;  // neither a fraction nor an exponent
    bool exponent = false; // it has an exponent
};

inline NumberText number_text(const char* p, const char* end) {
    NumberText out;
    if (p < end && *p == '-') ++p;
    if (p >= end) return out;
    if (*p == '0') {
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
    } else {
        return out;
    }
    if (p < end && *p == '.') {
        out.integral = false;
        ++p;
        if (p >= end || *p < '0' || *p > '9') return out;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        out.integral = false;
        out.exponent = true;
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (p >= end || *p < '0' || *p > '9') return out;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
    }
    out.end = p;
    return out;
}

// The members of the object whose '{' is at `p`, up to and past its '}': `key()` reads each key
// (with `p` on its opening quote) and `value()` its value (with `p` on its first byte); the white
// space, colons and commas between them are checked here. False at the first fault.
template <class Key, class Value>
bool object_members(const char*& p, const char* end, Key&& key, Value&& value) {
    p = skip_ws(p + 1, end);
    if (p < end && *p == '}') {
        ++p;
        return true;
    }
    for (;;) {
        p = skip_ws(p, end);
        if (p >= end || *p != '"') return false;
        if (!key()) return false;
        p = skip_ws(p, end);
        if (p >= end || *p != ':') return false;
        p = skip_ws(p + 1, end);
        if (!value()) return false;
        p = skip_ws(p, end);
        if (p >= end) return false;
        if (*p == ',') {
            ++p;
            continue;
        }
        if (*p == '}') {
            ++p;
            return true;
        }
        return false;
    }
}

// The items of the array whose '[' is at `p`, up to and past its ']': `item()` reads each (with
// `p` on its first byte). False at the first fault.
template <class Item> bool array_items(const char*& p, const char* end, Item&& item) {
    p = skip_ws(p + 1, end);
    if (p < end && *p == ']') {
        ++p;
        return true;
    }
    for (;;) {
        p = skip_ws(p, end);
        if (!item()) return false;
        p = skip_ws(p, end);
        if (p >= end) return false;
        if (*p == ',') {
            ++p;
            continue;
        }
        if (*p == ']') {
            ++p;
            return true;
        }
        return false;
    }
}

} // namespace hd::json_lex
