#include "agent_cli/claude_usage_line.h"

#include "agent_cli/claude_status.h"
#include "base/json_io.h"
#include "base/json_lex.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace hd {

namespace {

using PlainJson = nlohmann::json;

// ---- the whole parse ----

long long count_of(const PlainJson& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end()) return 0;
    long long v = 0;
    if (it->is_number_integer())
        v = it->get<long long>();
    else if (it->is_number_unsigned())
        v = (long long)std::min<unsigned long long>(it->get<unsigned long long>(), 1ULL << 62);
    else if (it->is_number_float()) {
        const double d = it->get<double>();
        v = (d > 0 && d < 4e18) ? (long long)d : 0;
    }
    return v > 0 && v <= MAX_TOKEN_COUNT ? v : 0;
}

// The line with each lone surrogate escape written as \ufffd, which the whole parse refuses and
// the scan reads as U+FFFD; none when there is none.
std::optional<std::string> lone_surrogates_replaced(std::string_view line) {
    std::optional<std::string> out;
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    const char* copied = begin;
    for (const char* p = begin; p < end; ++p) {
        if (*p != '\\') continue;
        if (end - p < 2 || p[1] != 'u') {
            ++p; // a two-character escape: its second character is no backslash of its own
            continue;
        }
        const char* const digits = p + 2;
        const char* after = digits;
        uint32_t cp = 0;
        if (!json_lex::unicode_escape(after, end, cp)) continue; // refused by both readers
        // U+FFFD from four digits that begin with d: a surrogate without its other half.
        if (cp == 0xFFFD && after - digits == 4 && json_lex::hex_value(digits[0]) == 0xd) {
            if (!out) out.emplace();
            out->append(copied, p);
            out->append("\\ufffd");
            copied = after;
        }
        p = after - 1;
    }
    if (out) out->append(copied, end);
    return out;
}

// ---- the scan ----

// Steps through one JSON text, checking it as strictly as the whole parse does (strings' UTF-8
// and escapes, number syntax, literals, nothing after the value), and records only the members
// on the path message.{id, model, usage.{counts}}. A repeated member counts as its last copy, as
// in the whole parse.
class Scanner {
  public:
    explicit Scanner(std::string_view s) : p_(s.data()), end_(s.data() + s.size()) {}

    std::optional<UsageLine> run() {
        if (end_ - p_ >= 3 && uchar(p_[0]) == 0xef && uchar(p_[1]) == 0xbb && uchar(p_[2]) == 0xbf) p_ += 3;
        skip_ws();
        if (p_ == end_ || *p_ != '{') return std::nullopt;
        if (!object(Level::Top)) return std::nullopt;
        skip_ws();
        if (p_ != end_) return std::nullopt;
        if (message_ != Kind::Object || usage_ != Kind::Object || usage_members_ == 0) return std::nullopt;
        line_.timestamp = std::move(timestamp_);
        return line_;
    }

  private:
    enum class Level { Top, Message, Usage, Other };
    enum class Kind { Absent, Object, Other };
    using uchar = unsigned char;

    void skip_ws() { p_ = json_lex::skip_ws(p_, end_); }

    // A string at p_ (on its opening quote). When `out` is set the decoded text goes there.
    bool string(std::string* out) {
        ++p_;
        const char* run = p_;
        if (out) out->clear();
        while (true) {
            // Plain ASCII needs no decoding: step over it in one go.
            while (p_ != end_ && uchar(*p_) >= 0x20 && uchar(*p_) < 0x80 && *p_ != '"' && *p_ != '\\')
                ++p_;
            if (p_ == end_) return false;
            const uchar c = uchar(*p_);
            if (c == '"') {
                if (out) out->append(run, p_);
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (out) out->append(run, p_);
                if (!escape(out)) return false;
                run = p_;
                continue;
            }
            if (!utf8_sequence()) return false;
        }
    }

    bool escape(std::string* out) {
        ++p_; // the backslash
        if (p_ == end_) return false;
        const char e = *p_++;
        if (e == 'u') {
            uint32_t cp = 0;
            if (!json_lex::unicode_escape(p_, end_, cp)) return false;
            if (out) {
                char bytes[4];
                out->append(bytes, json_lex::put_utf8(bytes, cp));
            }
            return true;
        }
        const char plain = json_lex::simple_escape(e);
        if (!plain) return false;
        if (out) out->push_back(plain);
        return true;
    }

    // One well-formed UTF-8 sequence of two to four bytes.
    bool utf8_sequence() {
        const int n =
            json_lex::utf8_sequence(reinterpret_cast<const uchar*>(p_), reinterpret_cast<const uchar*>(end_));
        p_ += n;
        return n != 0;
    }

    // A number's text; `count` gets its token count when set.
    bool number(long long* count) {
        const char* start = p_;
        const json_lex::NumberText syntax = json_lex::number_text(p_, end_);
        if (!syntax.end) return false;
        p_ = syntax.end;
        bool integer = syntax.integral;
        // Short numbers nobody reads need no conversion: they can neither overflow nor matter.
        if (!count && !syntax.exponent && p_ - start < 300) return true;
        const std::string text(start, p_);
        long long v = 0;
        if (integer) {
            errno = 0;
            char* stop = nullptr;
            if (text[0] == '-') {
                const long long s = std::strtoll(text.c_str(), &stop, 10);
                if (errno == ERANGE)
                    integer = false; // too large for an integer: read as a float
                else
                    v = s;
            } else {
                const unsigned long long u = std::strtoull(text.c_str(), &stop, 10);
                if (errno == ERANGE)
                    integer = false;
                else
                    v = (long long)std::min<unsigned long long>(u, 1ULL << 62);
            }
        }
        if (!integer) {
            const double d = std::strtod(text.c_str(), nullptr);
            if (!std::isfinite(d)) return false; // the whole parse refuses an overflowing number
            v = (d > 0 && d < 4e18) ? (long long)d : 0;
        }
        if (count) *count = v > 0 && v <= MAX_TOKEN_COUNT ? v : 0;
        return true;
    }

    bool literal(std::string_view word) { return json_lex::literal(p_, end_, word); }

    // Any value at p_, nothing recorded (but `kind` says whether it was an object).
    bool value(Level level, Kind* kind = nullptr) {
        if (p_ == end_) return false;
        if (kind) *kind = Kind::Other;
        switch (*p_) {
        case '{':
            if (kind) *kind = Kind::Object;
            return object(level);
        case '[':
            return array();
        case '"':
            return string(nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number(nullptr);
        }
    }

    bool array() {
        return json_lex::array_items(p_, end_, [&] { return value(Level::Other); });
    }

    // The value of a member the figures may need.
    bool member(Level level, const std::string& key) {
        if (level == Level::Top && key == "timestamp") {
            timestamp_.clear();
            if (p_ != end_ && *p_ == '"') return string(&timestamp_);
            return value(Level::Other);
        }
        if (level == Level::Top && key == "message") {
            line_ = UsageLine{};
            usage_ = Kind::Absent;
            usage_members_ = 0;
            return value(Level::Message, &message_);
        }
        if (level == Level::Message) {
            if (key == "usage") {
                // A later copy replaces the earlier one whole.
                line_.input = line_.cache_read = line_.cache_write = line_.output = 0;
                usage_members_ = 0;
                return value(Level::Usage, &usage_);
            }
            if (key == "id") {
                line_.id.clear();
                if (p_ != end_ && *p_ == '"') return string(&line_.id);
                return value(Level::Other);
            }
            if (key == "model") {
                line_.has_model = true;
                line_.model.clear();
                if (p_ != end_ && *p_ == '"') return string(&line_.model);
                return value(Level::Other);
            }
        }
        if (level == Level::Usage) {
            long long* slot = nullptr;
            if (key == "input_tokens")
                slot = &line_.input;
            else if (key == "cache_read_input_tokens")
                slot = &line_.cache_read;
            else if (key == "cache_creation_input_tokens")
                slot = &line_.cache_write;
            else if (key == "output_tokens")
                slot = &line_.output;
            if (slot) {
                *slot = 0;
                if (p_ != end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))) return number(slot);
                return value(Level::Other);
            }
        }
        return value(Level::Other);
    }

    bool object(Level level) {
        std::string key;
        const bool wanted = level != Level::Other;
        return json_lex::object_members(
            p_, end_, [&] { return string(wanted ? &key : nullptr); },
            [&] {
                if (level == Level::Usage) count_usage_key(key);
                return wanted ? member(level, key) : value(Level::Other);
            });
    }

    // Whether the usage object has any member.
    void count_usage_key(const std::string&) { ++usage_members_; }

    const char* p_;
    const char* end_;
    UsageLine line_;
    std::string timestamp_; // kept apart: the message member starts line_ afresh
    Kind message_ = Kind::Absent;
    Kind usage_ = Kind::Absent;
    int usage_members_ = 0;
};

} // namespace

std::optional<UsageLine> usage_line(std::string_view line) {
    if (!json_nesting_within(line)) return std::nullopt;
    return Scanner(line).run();
}

std::optional<UsageLine> usage_line_parsed(std::string_view line) {
    if (!json_nesting_within(line)) return std::nullopt;
    const std::optional<std::string> repaired = lone_surrogates_replaced(line);
    const PlainJson doc = PlainJson::parse(repaired ? std::string_view(*repaired) : line, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    const auto msg_it = doc.find("message");
    if (msg_it == doc.end() || !msg_it->is_object()) return std::nullopt;
    const PlainJson& msg = *msg_it;
    const auto usage_it = msg.find("usage");
    if (usage_it == msg.end() || !usage_it->is_object() || usage_it->empty()) return std::nullopt;
    const PlainJson& u = *usage_it;
    UsageLine out;
    out.input = count_of(u, "input_tokens");
    out.cache_read = count_of(u, "cache_read_input_tokens");
    out.cache_write = count_of(u, "cache_creation_input_tokens");
    out.output = count_of(u, "output_tokens");
    if (const auto id_it = msg.find("id"); id_it != msg.end() && id_it->is_string())
        out.id = id_it->get<std::string>();
    if (const auto m = msg.find("model"); m != msg.end()) {
        out.has_model = true;
        out.model = m->is_string() ? m->get<std::string>() : std::string();
    }
    if (const auto t = doc.find("timestamp"); t != doc.end() && t->is_string())
        out.timestamp = t->get<std::string>();
    return out;
}

} // namespace hd
