/*
 * Reads the token counts, message id and model from one line of JSON without building a document
 * tree. usage_line checks the nesting and hands the text to a Scanner, whose object, array and
 * value call one another while a single cursor moves forward. The Level passed along says which
 * object is being read, so member records the wanted members and lets the rest be checked and
 * dropped. usage_line_parsed reads the same members through nlohmann's full parse, so a rule
 * changed in one path has to be changed in the other.
 */
#include "terminal/agent_cli/claude_usage_line.h"

#include "app/base/json_io.h"
#include "terminal/agent_cli/claude_status.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace hd {

namespace {

using PlainJson = nlohmann::json;

// ---- the whole parse ----

long long count_of(const PlainJson& obj, const char* key) {
    // A missing key, a value that is no number and a count outside 1 to MAX_TOKEN_COUNT all give
    // 0; a count that is too large is dropped, not cut down to the limit.
    const auto it = obj.find(key);
    if (it == obj.end()) return 0;
    long long v = 0;
    if (it->is_number_integer())
        v = it->get<long long>();
    else if (it->is_number_unsigned())
        v = (long long)std::min<unsigned long long>(it->get<unsigned long long>(), 1ULL << 62);
    else if (it->is_number_float()) {
        const double d = it->get<double>();
        // The range is tested before the cast because converting a double that does not fit a long
        // long is undefined. 1234.9 becomes 1234.
        v = (d > 0 && d < 4e18) ? (long long)d : 0;
    }
    return v > 0 && v <= MAX_TOKEN_COUNT ? v : 0;
}

// ---- the scan ----

// Steps through one JSON text, checking it as strictly as the whole parse does (strings' UTF-8
// and escapes, number syntax, literals, nothing after the value), and records only the members
// on the path message.{id, model, usage.{counts}}. A repeated member counts as its last copy, as
// in the whole parse.
class Scanner {
  public:
    // Keeps pointers into the text, not a copy, so the text must outlive the scanner. One scanner
    // serves one run, since the cursor and the results are not reset.
    explicit Scanner(std::string_view s) : p_(s.data()), end_(s.data() + s.size()) {}

    std::optional<UsageLine> run() {
        // Steps over a UTF-8 byte order mark, which nlohmann's parser accepts at the start as
        // well.
        if (end_ - p_ >= 3 && uchar(p_[0]) == 0xef && uchar(p_[1]) == 0xbb && uchar(p_[2]) == 0xbf) p_ += 3;
        skip_ws();
        if (p_ == end_ || *p_ != '{') return std::nullopt;
        if (!object(Level::Top)) return std::nullopt;
        skip_ws();
        if (p_ != end_) return std::nullopt;
        // Tested after the whole text has been read, since a later copy of "message" or "usage"
        // may have replaced an object with something else. An empty usage object gives no result,
        // while one with unknown members alone gives zero counts.
        if (message_ != Kind::Object || usage_ != Kind::Object || usage_members_ == 0) return std::nullopt;
        return line_;
    }

  private:
    // Other is the level of all objects off the path; once there, nested values stay at Other, so
    // a "usage" deeper down is not mistaken for the real one.
    enum class Level { Top, Message, Usage, Other };
    enum class Kind { Absent, Object, Other };
    using uchar = unsigned char;

    static bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skip_ws() {
        while (p_ != end_ && is_ws(*p_))
            ++p_;
    }

    // A string at p_ (on its opening quote). When `out` is set the decoded text goes there.
    bool string(std::string* out) {
        // `run` marks the start of text not yet copied to `out`. It is flushed at an escape and at
        // the closing quote; multi-byte characters are checked but stay in the run, so they are
        // copied as they stand. On failure `out` may hold part of the string, which does no harm
        // because the whole scan then gives no result.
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
            // JSON wants control characters escaped, so a raw tab or line break inside a string
            // refuses the line.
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

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool hex4(unsigned& v) {
        // The cursor moves only when all four digits are good.
        if (end_ - p_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(p_[i]);
            if (h < 0) return false;
            v = v * 16 + unsigned(h);
        }
        p_ += 4;
        return true;
    }

    bool escape(std::string* out) {
        // Starts on the backslash and ends just after the escape. With `out` null the escape is
        // still checked in full.
        ++p_; // the backslash
        if (p_ == end_) return false;
        const char e = *p_++;
        char plain = 0;
        switch (e) {
        case '"':
            plain = '"';
            break;
        case '\\':
            plain = '\\';
            break;
        case '/':
            plain = '/';
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u': {
            unsigned cp = 0;
            if (!hex4(cp)) return false;
            // A high surrogate has to be followed at once by an escaped low one, and the two make
            // one code point. For d83d and de00: 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
            if (cp >= 0xd800 && cp <= 0xdbff) {
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                p_ += 2;
                unsigned low = 0;
                if (!hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
                cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
            } else if (cp >= 0xdc00 && cp <= 0xdfff) {
                // A low surrogate with no high one before it stands for no character.
                return false;
            }
            if (out) append_utf8(*out, cp);
            return true;
        }
        default:
            return false;
        }
        if (out) out->push_back(plain);
        return true;
    }

    static void append_utf8(std::string& out, unsigned cp) {
        // The first byte carries the top bits and the sequence length, each later one six bits.
        // U+00E9 gives 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9.
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xc0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xe0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(char(0x80 | (cp & 0x3f)));
        } else {
            out.push_back(char(0xf0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3f)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(char(0x80 | (cp & 0x3f)));
        }
    }

    // One well-formed UTF-8 sequence of two to four bytes (no overlong forms, no surrogates,
    // nothing above U+10FFFF).
    bool utf8_sequence() {
        const uchar c = uchar(*p_);
        int more = 0;
        // Bounds for the second byte, narrowed after four of the lead bytes: e0 and f0 would
        // otherwise allow overlong forms, ed surrogates, and f4 code points above U+10FFFF. Leads
        // c0 and c1 could only begin overlong forms, so they match no branch.
        uchar lo = 0x80, hi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf)
            more = 1;
        else if (c == 0xe0)
            more = 2, lo = 0xa0;
        else if (c >= 0xe1 && c <= 0xec)
            more = 2;
        else if (c == 0xed)
            more = 2, hi = 0x9f;
        else if (c >= 0xee && c <= 0xef)
            more = 2;
        else if (c == 0xf0)
            more = 3, lo = 0x90;
        else if (c >= 0xf1 && c <= 0xf3)
            more = 3;
        else if (c == 0xf4)
            more = 3, hi = 0x8f;
        else
            return false;
        // The lead and `more` further bytes are needed, so exactly `more` bytes left is still one
        // short.
        if (end_ - p_ <= more) return false;
        const uchar second = uchar(p_[1]);
        if (second < lo || second > hi) return false;
        for (int i = 2; i <= more; ++i)
            if ((uchar(p_[i]) & 0xc0) != 0x80) return false;
        p_ += more + 1;
        return true;
    }

    // A number's text; `count` gets its token count when set.
    bool number(long long* count) {
        const char* start = p_;
        if (*p_ == '-') ++p_;
        if (p_ == end_) return false;
        // A leading zero ends the integer part. In "012" the cursor stops at the 1, and the caller
        // refuses it for want of a comma or closing bracket.
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        } else {
            return false;
        }
        bool integer = true;
        bool exponent = false;
        if (p_ != end_ && *p_ == '.') {
            integer = false;
            ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            exponent = true;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        // Short numbers nobody reads need no conversion: they can neither overflow nor matter.
        if (!count && !exponent && p_ - start < 300) return true;
        // The strto functions need a terminating null, which the scanned text may not have.
        // Numbers without a `count` get here when they have an exponent or are very long, just to
        // find out whether they overflow a double.
        const std::string text(start, p_);
        long long v = 0;
        if (integer) {
            // strtoll and strtoull set errno on overflow but do not clear it on success, so an old
            // ERANGE would be taken for a new one.
            errno = 0;
            char* stop = nullptr;
            if (text[0] == '-') {
                const long long s = std::strtoll(text.c_str(), &stop, 10);
                if (errno == ERANGE)
                    integer = false; // too large for an integer: read as a float
                else
                    v = s;
            } else {
                // 20000000000000000000 is above 2^64, so it sets ERANGE and is read again by
                // strtod; 2e19 is then outside the range accepted below and counts as 0. The line
                // itself stays valid.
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
        // The same limits as in count_of: a figure out of range is 0, not an error.
        if (count) *count = v > 0 && v <= MAX_TOKEN_COUNT ? v : 0;
        return true;
    }

    bool literal(std::string_view word) {
        // What follows the word is left to the caller: "truex" passes here and fails at the x,
        // where a comma or closing bracket is due.
        if (std::size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    // Any value at p_, nothing recorded (but `kind` says whether it was an object).
    bool value(Level level, Kind* kind = nullptr) {
        if (p_ == end_) return false;
        // Set before the value is read, so a repeated member overwrites the kind noted for its
        // earlier copy.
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
            // Takes whatever is left, and number refuses anything that does not start with a minus
            // sign or a digit.
            return number(nullptr);
        }
    }

    bool array() {
        ++p_;
        skip_ws();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        while (true) {
            skip_ws();
            // A trailing comma fails here: in "[1,]" the value after the comma would have to start
            // with "]", which number refuses.
            if (!value(Level::Other)) return false;
            skip_ws();
            if (p_ == end_) return false;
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

    // The value of a member the figures may need.
    bool member(Level level, const std::string& key) {
        // A second "message" starts from nothing, so no id, model or count of the first one can
        // mix with its own.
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
                // Cleared first, so a later copy that is not a string leaves the id empty instead
                // of keeping the earlier one.
                line_.id.clear();
                if (p_ != end_ && *p_ == '"') return string(&line_.id);
                return value(Level::Other);
            }
            if (key == "model") {
                // Set whatever the type, so a null model reads as present but empty, which differs
                // from a message with no model member.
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
                // value would check a number but drop it, so numbers go straight to number with
                // the slot. Any other type is checked and leaves the 0 just stored.
                if (p_ != end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))) return number(slot);
                return value(Level::Other);
            }
        }
        return value(Level::Other);
    }

    bool object(Level level) {
        ++p_;
        skip_ws();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        // One buffer for all keys of this object; string clears it before each use.
        std::string key;
        while (true) {
            skip_ws();
            if (p_ == end_ || *p_ != '"') return false;
            // Keys at the Other level are checked but not decoded, which saves copying text that
            // no one compares.
            const bool wanted = level != Level::Other;
            if (!string(wanted ? &key : nullptr)) return false;
            skip_ws();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            skip_ws();
            if (level == Level::Usage) count_usage_key(key);
            if (!(wanted ? member(level, key) : value(Level::Other))) return false;
            skip_ws();
            if (p_ == end_) return false;
            // After a comma the loop insists on another quoted key, so a trailing comma is
            // refused.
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

    // Whether the usage object has any member.
    void count_usage_key(const std::string&) { ++usage_members_; }

    // The cursor, which moves forward and does not pass end_. Each read of *p_ needs a test
    // against end_ first, or a caller that has made it.
    const char* p_;
    const char* end_;
    UsageLine line_;
    Kind message_ = Kind::Absent;
    Kind usage_ = Kind::Absent;
    // Starts again at 0 with each new copy of "message" or "usage", so it describes the last one.
    int usage_members_ = 0;
};

} // namespace

std::optional<UsageLine> usage_line(std::string_view line) {
    // Comes before the scan because object, array and value recurse: each nested level takes
    // stack.
    if (!json_nesting_within(line)) return std::nullopt;
    return Scanner(line).run();
}

std::optional<UsageLine> usage_line_parsed(std::string_view line) {
    if (!json_nesting_within(line)) return std::nullopt;
    // With exceptions turned off, bad JSON comes back as a discarded value, which the is_object
    // test below turns into no result.
    const PlainJson doc = PlainJson::parse(line, nullptr, false);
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
    // A model that is not a string still counts as present, with empty text, as in the scan.
    if (const auto m = msg.find("model"); m != msg.end()) {
        out.has_model = true;
        out.model = m->is_string() ? m->get<std::string>() : std::string();
    }
    return out;
}

} // namespace hd
