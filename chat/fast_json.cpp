#include "chat/fast_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace hd {

namespace {

constexpr int MAX_DEPTH = 512;

// Bytes that end a plain run inside a string: the quote, the backslash and control characters.
struct StopTable {
    bool stop[256] = {};
    constexpr StopTable() {
        for (int c = 0; c < 0x20; ++c)
            stop[c] = true;
        stop[int('"')] = true;
        stop[int('\\')] = true;
    }
};
constexpr StopTable STOP;

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Parser {
  public:
    Parser(const char* begin, const char* end) : p_(begin), end_(end) {}

    bool parse_document(Json& out) {
        skip_ws();
        if (!parse_value(out, 0)) return false;
        skip_ws();
        return p_ == end_;
    }

  private:
    void skip_ws() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool literal(const char* word, size_t n) {
        if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    bool parse_hex4(uint32_t& out) {
        if (end_ - p_ < 4) return false;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex_value(p_[i]);
            if (h < 0) return false;
            v = (v << 4) | uint32_t(h);
        }
        p_ += 4;
        out = v;
        return true;
    }

    // After the opening quote.
    bool parse_string(std::string& out) {
        out.clear();
        for (;;) {
            const char* run = p_;
            while (p_ < end_ && !STOP.stop[static_cast<unsigned char>(*p_)])
                ++p_;
            out.append(run, size_t(p_ - run));
            if (p_ >= end_) return false;
            const char c = *p_++;
            if (c == '"') return true;
            if (c != '\\') return false; // a raw control character
            if (p_ >= end_) return false;
            const char e = *p_++;
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                uint32_t cp = 0;
                if (!parse_hex4(cp)) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t low = 0;
                    if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                        const char* save = p_;
                        p_ += 2;
                        if (parse_hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            p_ = save; // a lone high surrogate: replaced below
                            cp = 0xFFFD;
                        }
                    } else {
                        cp = 0xFFFD;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    cp = 0xFFFD; // a lone low surrogate, as a UTF-8 decoder would replace it
                }
                append_utf8(out, cp);
                break;
            }
            default:
                return false;
            }
        }
    }

    bool parse_number(Json& out) {
        const char* start = p_;
        bool negative = false, integral = true;
        if (p_ < end_ && *p_ == '-') {
            negative = true;
            ++p_;
        }
        if (p_ >= end_) return false;
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        } else {
            return false;
        }
        if (p_ < end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        if (integral) {
            // Like nlohmann: non-negative whole numbers unsigned, negative ones signed, and
            // anything out of range as floating point.
            if (negative) {
                int64_t v = 0;
                auto r = std::from_chars(start, p_, v);
                if (r.ec == std::errc() && r.ptr == p_) {
                    out = Json(v);
                    return true;
                }
            } else {
                uint64_t v = 0;
                auto r = std::from_chars(start, p_, v);
                if (r.ec == std::errc() && r.ptr == p_) {
                    out = Json(v);
                    return true;
                }
            }
        }
        double d = 0;
        auto r = std::from_chars(start, p_, d);
        if (r.ptr != p_) return false;
        if (r.ec == std::errc::result_out_of_range) {
            // Too small rounds toward zero; too large is refused, as no JSON reader can hold it.
            d = std::strtod(std::string(start, p_).c_str(), nullptr);
            if (std::isinf(d)) return false;
        }
        out = Json(d);
        return true;
    }

    bool parse_value(Json& out, int depth) {
        if (p_ >= end_) return false;
        switch (*p_) {
        case '{': {
            if (depth >= MAX_DEPTH) return false;
            ++p_;
            out = Json::object();
            auto& members = out.get_ref<Json::object_t&>();
            skip_ws();
            if (p_ < end_ && *p_ == '}') {
                ++p_;
                return true;
            }
            std::string key;
            for (;;) {
                skip_ws();
                if (p_ >= end_ || *p_ != '"') return false;
                ++p_;
                if (!parse_string(key)) return false;
                skip_ws();
                if (p_ >= end_ || *p_ != ':') return false;
                ++p_;
                skip_ws();
                Json value;
                if (!parse_value(value, depth + 1)) return false;
                members[key] = std::move(value); // a repeated key: the last one wins
                skip_ws();
                if (p_ >= end_) return false;
                if (*p_ == ',') {
                    ++p_;
                    continue;
                }
                if (*p_ == '}') {
                    ++p_;
                    return true;
                }
                return false;
            }
        }
        case '[': {
            if (depth >= MAX_DEPTH) return false;
            ++p_;
            out = Json::array();
            auto& items = out.get_ref<Json::array_t&>();
            skip_ws();
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                return true;
            }
            for (;;) {
                skip_ws();
                items.emplace_back();
                if (!parse_value(items.back(), depth + 1)) return false;
                skip_ws();
                if (p_ >= end_) return false;
                if (*p_ == ',') {
                    ++p_;
                    continue;
                }
                if (*p_ == ']') {
                    ++p_;
                    return true;
                }
                return false;
            }
        }
        case '"': {
            ++p_;
            std::string s;
            if (!parse_string(s)) return false;
            out = Json(std::move(s));
            return true;
        }
        case 't':
            if (!literal("true", 4)) return false;
            out = Json(true);
            return true;
        case 'f':
            if (!literal("false", 5)) return false;
            out = Json(false);
            return true;
        case 'n':
            if (!literal("null", 4)) return false;
            out = Json(nullptr);
            return true;
        default:
            return parse_number(out);
        }
    }

    const char* p_;
    const char* end_;
};

} // namespace

Json fast_parse_json(const char* begin, const char* end, bool* ok) {
    Json out;
    Parser parser(begin, end);
    const bool parsed = parser.parse_document(out);
    if (ok) *ok = parsed;
    return parsed ? out : Json();
}

bool utf8_valid(const char* begin, const char* end) {
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto* e = reinterpret_cast<const unsigned char*>(end);
    while (p < e) {
        // Eight ASCII bytes at a time.
        if (e - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n = 0;
        uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (e - p <= n) return false;
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += n + 1;
    }
    return true;
}

} // namespace hd
