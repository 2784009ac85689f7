#include "project_tools/toml_read.h"

#include "base/utf8_text.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace hd {
namespace {

// Deepest nesting of arrays and inline tables accepted (the JSON readers' own limit).
constexpr int MAX_DEPTH = 256;

struct Failed {};

class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    Json run() {
        while (!at_end()) {
            skip_blank();
            if (at_end()) break;
            const char c = s_[i_];
            if (c == '\n' || c == '\r') {
                newline();
                continue;
            }
            if (c == '#') {
                comment();
                continue;
            }
            if (c == '[') {
                header();
            } else {
                key_value();
            }
            end_of_line();
        }
        return std::move(root_);
    }

  private:
    [[noreturn]] static void fail() { throw Failed{}; }
    bool at_end() const { return i_ >= s_.size(); }
    char peek(size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
    bool starts(std::string_view what) const { return s_.substr(i_, what.size()) == what; }

    void skip_blank() {
        while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t'))
            ++i_;
    }
    void comment() {
        while (!at_end() && s_[i_] != '\n')
            ++i_;
    }
    void newline() {
        if (peek() == '\r') {
            if (peek(1) != '\n') fail();
            ++i_;
        }
        if (peek() == '\n') ++i_;
    }
    // Blank space, comments and line breaks (inside arrays).
    void skip_space() {
        for (;;) {
            skip_blank();
            if (peek() == '#') {
                comment();
            } else if (peek() == '\n' || peek() == '\r') {
                newline();
            } else {
                return;
            }
        }
    }
    void end_of_line() {
        skip_blank();
        if (peek() == '#') comment();
        if (at_end()) return;
        if (peek() != '\n' && peek() != '\r') fail();
        newline();
    }

    // ---- keys

    static bool bare_key_char(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    }
    std::string simple_key() {
        if (peek() == '"') return basic_string();
        if (peek() == '\'') return literal_string();
        const size_t start = i_;
        while (!at_end() && bare_key_char(s_[i_]))
            ++i_;
        if (i_ == start) fail();
        return std::string(s_.substr(start, i_ - start));
    }
    std::vector<std::string> dotted_key() {
        std::vector<std::string> keys;
        for (;;) {
            skip_blank();
            keys.push_back(simple_key());
            skip_blank();
            if (peek() != '.') return keys;
            ++i_;
        }
    }

    // ---- tables

    // Steps into `key` of `table` for a header or a dotted key: a table is entered (made when
    // missing), an array of tables gives its last table.
    static Json& step(Json& table, const std::string& key) {
        auto it = table.find(key);
        if (it == table.end()) return table[key] = Json::object();
        if (it->is_object()) return *it;
        if (it->is_array() && !it->empty() && it->back().is_object()) return it->back();
        fail();
    }
    Json& table_at(const std::vector<std::string>& path) {
        Json* t = &root_;
        for (const std::string& key : path)
            t = &step(*t, key);
        return *t;
    }

    void header() {
        ++i_;
        const bool array = peek() == '[';
        if (array) ++i_;
        std::vector<std::string> path = dotted_key();
        if (peek() != ']') fail();
        ++i_;
        if (array) {
            if (peek() != ']') fail();
            ++i_;
            std::vector<std::string> parent(path.begin(), path.end() - 1);
            Json& owner = table_at(parent);
            auto it = owner.find(path.back());
            if (it == owner.end()) {
                owner[path.back()] = Json::array({Json::object()});
            } else if (it->is_array()) {
                it->push_back(Json::object());
            } else {
                fail();
            }
        } else {
            table_at(path);
        }
        current_path_ = std::move(path);
    }

    // `key = value` into the current table.
    void key_value() {
        std::vector<std::string> keys = dotted_key();
        if (peek() != '=') fail();
        ++i_;
        skip_blank();
        Json value = parse_value(0);
        Json* t = &table_at(current_path_);
        for (size_t k = 0; k + 1 < keys.size(); ++k) {
            auto it = t->find(keys[k]);
            if (it == t->end()) {
                t = &((*t)[keys[k]] = Json::object());
            } else if (it->is_object()) {
                t = &*it;
            } else {
                fail();
            }
        }
        if (t->contains(keys.back())) fail();
        (*t)[keys.back()] = std::move(value);
    }

    // ---- values

    Json parse_value(int depth) {
        if (depth > MAX_DEPTH) fail();
        const char c = peek();
        if (c == '"') return starts("\"\"\"") ? multiline_basic() : basic_string();
        if (c == '\'') return starts("'''") ? multiline_literal() : literal_string();
        if (c == '[') return array(depth);
        if (c == '{') return inline_table(depth);
        if (starts("true") && !bare_key_char(peek(4))) {
            i_ += 4;
            return true;
        }
        if (starts("false") && !bare_key_char(peek(5))) {
            i_ += 5;
            return false;
        }
        return scalar();
    }

    Json array(int depth) {
        ++i_;
        Json out = Json::array();
        for (;;) {
            skip_space();
            if (peek() == ']') {
                ++i_;
                return out;
            }
            out.push_back(parse_value(depth + 1));
            skip_space();
            if (peek() == ',') {
                ++i_;
                continue;
            }
            if (peek() != ']') fail();
        }
    }

    Json inline_table(int depth) {
        ++i_;
        Json out = Json::object();
        skip_blank();
        if (peek() == '}') {
            ++i_;
            return out;
        }
        for (;;) {
            skip_space();
            std::vector<std::string> keys = dotted_key();
            if (peek() != '=') fail();
            ++i_;
            skip_blank();
            Json value = parse_value(depth + 1);
            Json* t = &out;
            for (size_t k = 0; k + 1 < keys.size(); ++k)
                t = &step(*t, keys[k]);
            if (t->contains(keys.back())) fail();
            (*t)[keys.back()] = std::move(value);
            skip_space();
            if (peek() == ',') {
                ++i_;
                continue;
            }
            if (peek() == '}') {
                ++i_;
                return out;
            }
            fail();
        }
    }

    static void append_utf8(std::string& out, unsigned long c) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) fail();
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

    void escape(std::string& out) {
        ++i_; // the backslash
        const char e = peek();
        ++i_;
        switch (e) {
        case 'b':
            out += '\b';
            return;
        case 't':
            out += '\t';
            return;
        case 'n':
            out += '\n';
            return;
        case 'f':
            out += '\f';
            return;
        case 'r':
            out += '\r';
            return;
        case 'e':
            out += '\x1b';
            return;
        case '"':
            out += '"';
            return;
        case '\\':
            out += '\\';
            return;
        case 'u':
        case 'U': {
            const size_t n = e == 'u' ? 4 : 8;
            if (i_ + n > s_.size()) fail();
            unsigned long c = 0;
            for (size_t k = 0; k < n; ++k) {
                const char h = s_[i_ + k];
                int v = -1;
                if (h >= '0' && h <= '9') v = h - '0';
                if (h >= 'a' && h <= 'f') v = h - 'a' + 10;
                if (h >= 'A' && h <= 'F') v = h - 'A' + 10;
                if (v < 0) fail();
                c = c * 16 + unsigned(v);
            }
            i_ += n;
            append_utf8(out, c);
            return;
        }
        default:
            fail();
        }
    }

    std::string basic_string() {
        ++i_;
        std::string out;
        for (;;) {
            if (at_end()) fail();
            const char c = s_[i_];
            if (c == '"') {
                ++i_;
                return out;
            }
            if (c == '\\') {
                escape(out);
                continue;
            }
            if (c == '\n' || c == '\r' || ((unsigned char)c < 0x20 && c != '\t')) fail();
            out += c;
            ++i_;
        }
    }

    std::string literal_string() {
        ++i_;
        const size_t start = i_;
        while (!at_end() && s_[i_] != '\'') {
            if (s_[i_] == '\n' || s_[i_] == '\r') fail();
            ++i_;
        }
        if (at_end()) fail();
        std::string out(s_.substr(start, i_ - start));
        ++i_;
        return out;
    }

    // After the opening quotes of a multi-line string, a line break right away is dropped.
    void skip_first_newline() {
        if (peek() == '\n') {
            ++i_;
        } else if (peek() == '\r' && peek(1) == '\n') {
            i_ += 2;
        }
    }
    // At a run of closing quotes: up to two of them belong to the content.
    bool closing(char quote, std::string& out) {
        size_t n = 0;
        while (peek(n) == quote)
            ++n;
        if (n < 3) return false;
        if (n > 5) fail();
        out.append(n - 3, quote);
        i_ += n;
        return true;
    }

    std::string multiline_basic() {
        i_ += 3;
        skip_first_newline();
        std::string out;
        for (;;) {
            if (at_end()) fail();
            const char c = s_[i_];
            if (c == '"' && closing('"', out)) return out;
            if (c == '\\') {
                // A backslash ending a line swallows the line break and the blank space after it.
                size_t k = i_ + 1;
                while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\t'))
                    ++k;
                if (k < s_.size() && (s_[k] == '\n' || s_[k] == '\r')) {
                    i_ = k;
                    while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
                        ++i_;
                    continue;
                }
                escape(out);
                continue;
            }
            out += c;
            ++i_;
        }
    }

    std::string multiline_literal() {
        i_ += 3;
        skip_first_newline();
        std::string out;
        for (;;) {
            if (at_end()) fail();
            if (s_[i_] == '\'' && closing('\'', out)) return out;
            out += s_[i_++];
        }
    }

    static bool digits(std::string_view t) {
        if (t.empty()) return false;
        for (char c : t)
            if (c < '0' || c > '9') return false;
        return true;
    }

    // Numbers, special floats and dates; a date or time is kept as its text.
    Json scalar() {
        const size_t start = i_;
        while (!at_end()) {
            const char c = s_[i_];
            const bool part = bare_key_char(c) || c == '+' || c == '.' || c == ':';
            // "1979-05-27 07:32:00": a space between a date and its time.
            const bool date_space = c == ' ' && i_ - start == 10 && s_[start + 4] == '-' &&
                                    i_ + 3 < s_.size() && s_[i_ + 1] >= '0' && s_[i_ + 1] <= '9' &&
                                    s_[i_ + 3] == ':';
            if (!part && !date_space) break;
            ++i_;
        }
        std::string t(s_.substr(start, i_ - start));
        if (t.empty()) fail();
        if (t == "inf" || t == "+inf") return std::numeric_limits<double>::infinity();
        if (t == "-inf") return -std::numeric_limits<double>::infinity();
        if (t == "nan" || t == "+nan" || t == "-nan") return std::numeric_limits<double>::quiet_NaN();
        const bool date_like = t.size() >= 5 && ((digits(t.substr(0, 4)) && t[4] == '-') ||
                                                 (digits(t.substr(0, 2)) && t[2] == ':'));
        if (date_like) return t;
        // Underscores only between digits.
        std::string n;
        for (size_t k = 0; k < t.size(); ++k) {
            if (t[k] == '_') {
                const bool between = k > 0 && k + 1 < t.size() && std::isxdigit((unsigned char)t[k - 1]) &&
                                     std::isxdigit((unsigned char)t[k + 1]);
                if (!between) fail();
                continue;
            }
            n += t[k];
        }
        int base = 10;
        std::string body = n;
        if (n.size() > 2 && n[0] == '0' && (n[1] == 'x' || n[1] == 'o' || n[1] == 'b')) {
            base = n[1] == 'x' ? 16 : n[1] == 'o' ? 8 : 2;
            body = n.substr(2);
        }
        const bool is_float = base == 10 && n.find_first_of(".eE") != std::string::npos;
        errno = 0;
        char* end = nullptr;
        if (is_float) {
            const double d = std::strtod(n.c_str(), &end);
            if (end != n.c_str() + n.size() || n.back() == '.' || errno == ERANGE) fail();
            return d;
        }
        if (body.empty() || (base != 10 && (body[0] == '+' || body[0] == '-'))) fail();
        const long long v = std::strtoll(body.c_str(), &end, base);
        if (end != body.c_str() + body.size() || errno == ERANGE) fail();
        // A decimal integer has no leading zeros.
        const std::string_view mag = std::string_view(body).substr(body[0] == '-' || body[0] == '+' ? 1 : 0);
        if (base == 10 && mag.size() > 1 && mag[0] == '0') fail();
        return v;
    }

    std::string_view s_;
    size_t i_ = 0;
    Json root_ = Json::object();
    // The current table, found again from the root for each key: adding to a table may move the
    // tables beside it in memory.
    std::vector<std::string> current_path_;
};

} // namespace

std::optional<Json> parse_toml(std::string_view text) {
    if (!valid_utf8(text)) return std::nullopt;
    // A leading byte-order mark is not part of the document.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    try {
        return Parser(text).run();
    } catch (const Failed&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace hd
