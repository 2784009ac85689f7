#include "chat/fast_json.h"

#include "base/json_lex.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The first byte at or after `p` that ends a plain run, 16 (with SSE2) or eight bytes at a time.
inline const char* plain_run_end(const char* p, const char* end) {
#ifdef __SSE2__
    const __m128i quote16 = _mm_set1_epi8('"'), slash16 = _mm_set1_epi8('\\'),
                  control16 = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote16), _mm_cmpeq_epi8(w, slash16)),
                         _mm_cmpeq_epi8(_mm_min_epu8(w, control16), w)); // w <= 0x1F
        const unsigned hits = unsigned(_mm_movemask_epi8(stops));
        if (hits) return p + std::countr_zero(hits);
        p += 16;
    }
#endif
    constexpr uint64_t ONES = 0x0101010101010101ULL, HIGHS = 0x8080808080808080ULL;
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        const uint64_t quote = w ^ (ONES * '"'), slash = w ^ (ONES * '\\');
        // A zero byte in `quote` or `slash`, or a byte below 0x20 in `w`; bytes of 0x80 and
        // above never count, so UTF-8 passes. A false hit only ever sits above a true one.
        const uint64_t hits =
            (((quote - ONES) & ~quote) | ((slash - ONES) & ~slash) | ((w - ONES * 0x20) & ~w)) & HIGHS;
        if (hits) {
            if constexpr (std::endian::native == std::endian::little)
                return p + std::countr_zero(hits) / 8; // the lowest hit is the first byte
            break;
        }
        p += 8;
    }
    while (p < end && !STOP.stop[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

// The quote that ends the string whose text starts at `p`, or null.
const char* closing_quote(const char* p, const char* end) {
    for (;;) {
        const auto* q = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
        if (!q) return nullptr;
        const char* b = q;
        while (b > p && b[-1] == '\\')
            --b;
        if ((q - b) % 2 == 0) return q; // an even number of backslashes escape each other
        p = q + 1;
    }
}

class Parser {
  public:
    // The stacks where members and items wait for their container's end; kept by the caller, so
    // that their room is reused from one line to the next.
    struct Stacks {
        std::vector<std::pair<std::string, Json>> members;
        std::vector<Json> items;
    };

    Parser(const char* begin, const char* end, Stacks& stacks)
        : p_(begin), end_(end), members_(stacks.members), items_(stacks.items) {}

    bool parse_document(Json& out) {
        skip_ws();
        if (!parse_value(out, 0)) return false;
        skip_ws();
        return p_ == end_;
    }

  private:
    void skip_ws() { p_ = json_lex::skip_ws(p_, end_); }

    bool parse_string(std::string& out) { return read_json_string(p_, end_, out); }

    bool parse_number(Json& out) {
        JsonNumber n;
        if (!read_json_number(p_, end_, n)) return false;
        switch (n.kind) {
        case JsonNumber::Unsigned:
            out = Json(n.u);
            break;
        case JsonNumber::Signed:
            out = Json(n.i);
            break;
        case JsonNumber::Float:
            out = Json(n.d);
            break;
        }
        return true;
    }

    bool parse_value(Json& out, int depth) {
        if (p_ >= end_) return false;
        switch (*p_) {
        case '{': {
            if (depth >= MAX_DEPTH) return false;
            out = Json::object();
            // Members wait on a stack shared by every level, so each object is built at its
            // final size.
            const size_t base = members_.size();
            std::string key;
            const bool closed = json_lex::object_members(
                p_, end_,
                [&] {
                    ++p_;
                    return parse_string(key);
                },
                [&] {
                    Json value;
                    if (!parse_value(value, depth + 1)) return false;
                    members_.emplace_back(std::move(key), std::move(value));
                    return true;
                });
            if (!closed) return false;
            take_members(out, base);
            return true;
        }
        case '[': {
            if (depth >= MAX_DEPTH) return false;
            out = Json::array();
            const size_t base = items_.size();
            const bool closed = json_lex::array_items(p_, end_, [&] {
                Json value;
                if (!parse_value(value, depth + 1)) return false;
                items_.push_back(std::move(value));
                return true;
            });
            if (!closed) return false;
            auto& items = out.get_ref<Json::array_t&>();
            items.reserve(items_.size() - base);
            std::move(items_.begin() + std::ptrdiff_t(base), items_.end(), std::back_inserter(items));
            items_.resize(base);
            return true;
        }
        case '"': {
            ++p_;
            std::string s;
            if (!parse_string(s)) return false;
            out = Json(std::move(s));
            return true;
        }
        case 't':
            if (!json_lex::literal(p_, end_, "true")) return false;
            out = Json(true);
            return true;
        case 'f':
            if (!json_lex::literal(p_, end_, "false")) return false;
            out = Json(false);
            return true;
        case 'n':
            if (!json_lex::literal(p_, end_, "null")) return false;
            out = Json(nullptr);
            return true;
        default:
            return parse_number(out);
        }
    }

    // Moves the members from `base` on into `out`; a repeated key keeps its first place and
    // takes the last value, as an assignment by key would.
    void take_members(Json& out, size_t base) {
        // The map's own vector: its look-ups by key are what this replaces.
        auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
        const size_t n = members_.size() - base;
        members.reserve(n);
        constexpr size_t INDEX_FROM = 32; // past this many keys, repeats are found by hashing
        std::unordered_map<std::string_view, size_t> index;
        for (size_t i = base; i < members_.size(); ++i) {
            auto& [key, value] = members_[i];
            size_t found = members.size();
            if (members.size() < INDEX_FROM) {
                for (size_t k = 0; k < members.size(); ++k)
                    if (members[k].first == key) {
                        found = k;
                        break;
                    }
            } else {
                if (index.empty())
                    for (size_t k = 0; k < members.size(); ++k)
                        index.emplace(members[k].first, k);
                auto it = index.find(key);
                if (it != index.end()) found = it->second;
            }
            if (found < members.size()) {
                members[found].second = std::move(value);
                continue;
            }
            members.emplace_back(std::move(key), std::move(value));
            // The keys do not move: the members were reserved whole.
            if (!index.empty()) index.emplace(members.back().first, members.size() - 1);
        }
        members_.resize(base);
    }

    const char* p_;
    const char* end_;
    std::vector<std::pair<std::string, Json>>& members_;
    std::vector<Json>& items_;
};

} // namespace

bool read_json_string(const char*& p, const char* end, std::string& out) {
    const char* start = p;
    const char* stop = plain_run_end(p, end);
    if (stop < end && *stop == '"') { // no escapes: one copy
        out.assign(start, size_t(stop - start));
        p = stop + 1;
        return true;
    }
    if (stop >= end || *stop != '\\') return false; // unterminated, or a raw control character
    // The decoded text is never longer than the escaped one: size it once, write in place.
    const char* close = closing_quote(stop, end);
    if (!close) return false;
    out.resize(size_t(close - start));
    char* w = out.data();
    std::memcpy(w, start, size_t(stop - start));
    w += stop - start;
    p = stop;
    for (;;) {
        // At a stop byte.
        const char c = *p++;
        if (c == '"') break;
        if (c != '\\' || p >= end) return false; // a raw control character
        const char e = *p++;
        if (e == 'u') {
            uint32_t cp = 0;
            if (!json_lex::unicode_escape(p, end, cp)) return false; // a lone surrogate is U+FFFD
            w = json_lex::put_utf8(w, cp);
        } else {
            const char plain = json_lex::simple_escape(e);
            if (!plain) return false;
            *w++ = plain;
        }
        const char* run = p;
        p = plain_run_end(p, end);
        if (p >= end) return false;
        std::memcpy(w, run, size_t(p - run));
        w += p - run;
    }
    out.resize(size_t(w - out.data()));
    return true;
}

bool read_json_text(const char*& p, const char* end, std::string& room, std::string_view& out) {
    const char* start = p;
    const char* stop = plain_run_end(p, end);
    if (stop < end && *stop == '"') {
        out = std::string_view(start, size_t(stop - start));
        p = stop + 1;
        return true;
    }
    if (!read_json_string(p, end, room)) return false;
    out = room;
    return true;
}

bool read_json_number(const char*& p, const char* end, JsonNumber& out) {
    const char* start = p;
    const bool negative = p < end && *p == '-';
    const json_lex::NumberText text = json_lex::number_text(p, end);
    if (!text.end) return false;
    p = text.end;
    if (text.integral) {
        // Like nlohmann: non-negative whole numbers unsigned, negative ones signed, and
        // anything out of range as floating point.
        if (negative) {
            auto r = std::from_chars(start, p, out.i);
            if (r.ec == std::errc() && r.ptr == p) {
                out.kind = JsonNumber::Signed;
                return true;
            }
        } else {
            auto r = std::from_chars(start, p, out.u);
            if (r.ec == std::errc() && r.ptr == p) {
                out.kind = JsonNumber::Unsigned;
                return true;
            }
        }
    }
    double d = 0;
    auto r = std::from_chars(start, p, d);
    if (r.ptr != p) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Too small rounds toward zero; too large is refused, as no JSON reader can hold it.
        d = std::strtod(std::string(start, p).c_str(), nullptr);
        if (std::isinf(d)) return false;
    }
    out.kind = JsonNumber::Float;
    out.d = d;
    return true;
}

bool skip_json_value(const char*& p, const char* end, int depth) {
    if (p >= end) return false;
    switch (*p) {
    case '{':
        if (depth >= MAX_DEPTH) return false;
        return json_lex::object_members(
            p, end,
            [&] {
                ++p;
                return skip_json_string(p, end);
            },
            [&] { return skip_json_value(p, end, depth + 1); });
    case '[':
        if (depth >= MAX_DEPTH) return false;
        return json_lex::array_items(p, end, [&] { return skip_json_value(p, end, depth + 1); });
    case '"':
        ++p;
        return skip_json_string(p, end);
    case 't':
        return json_lex::literal(p, end, "true");
    case 'f':
        return json_lex::literal(p, end, "false");
    case 'n':
        return json_lex::literal(p, end, "null");
    default: {
        JsonNumber n;
        return read_json_number(p, end, n);
    }
    }
}

bool skip_json_string(const char*& p, const char* end) {
    for (;;) {
        p = plain_run_end(p, end);
        if (p >= end) return false;
        const char c = *p++;
        if (c == '"') return true;
        if (c != '\\' || p >= end) return false; // a raw control character
        const char e = *p++;
        if (e == 'u') {
            uint32_t cp = 0;
            if (!json_lex::hex4(p, end, cp)) return false; // a bad surrogate is replaced, not refused
        } else if (!json_lex::simple_escape(e)) {
            return false;
        }
    }
}

Json fast_parse_json(const char* begin, const char* end, bool* ok) {
    constexpr size_t KEEP = 4096; // entries of room kept between calls
    thread_local Parser::Stacks stacks;
    Json out;
    Parser parser(begin, end, stacks);
    const bool parsed = parser.parse_document(out);
    // A refused text leaves what it had parsed so far.
    stacks.members.clear();
    stacks.items.clear();
    if (stacks.members.capacity() > KEEP) stacks.members.shrink_to_fit();
    if (stacks.items.capacity() > KEEP) stacks.items.shrink_to_fit();
    if (ok) *ok = parsed;
    if (!parsed) return Json();
    return out; // moved, not copied as a conditional expression would
}

bool utf8_valid(const char* begin, const char* end) {
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto* e = reinterpret_cast<const unsigned char*>(end);
    while (p < e) {
        // Runs of ASCII, the bulk of every line, 32 and then eight bytes at a time.
        while (e - p >= 32) {
            uint64_t w[4];
            std::memcpy(w, p, 32);
            if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) != 0) break;
            p += 32;
        }
        if (e - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int n = json_lex::utf8_sequence(p, e);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

} // namespace hd
