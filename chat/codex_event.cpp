/*
 * Picks the fields a turn needs out of one event line in a single pass over its text.
 * `read_codex_event` gets the text from `event_text` and sets a `Reader` on it; `event` hands each
 * top-level key to the method for that value, and the nested objects go through `members` again.
 * All of them move one shared cursor, so each must leave it just past the value it was given. A
 * false from any of them means malformed JSON and ends the whole read, while a value of an
 * unexpected type is still walked by `skip_json_value`, so bad syntax inside it refuses the line
 * too.
 */
#include "chat/codex_event.h"

#include "agent_cli/claude_status_io.h"
#include "base/json_lex.h"
#include "chat/fast_json.h"
#include "chat/stream_reader.h"

#include <cstring>
#include <string_view>

namespace hd {

namespace {

// Room for the escaped keys and the words read on the way, kept from one line to the next.
struct Scratch {
    // `key` takes a key whose escapes had to be decoded, `word` one word of a command list, `kind`
    // and `path` the fields of the change being read.
    std::string key, word, kind, path;
};

// Whether the key is `word`: a compare of known length, done inline.
template <size_t N> bool is(std::string_view key, const char (&word)[N]) {
    // N counts the literal's closing zero, so "type" has N = 5 and four bytes are compared. The
    // length test must come first: it keeps memcmp from reading past the end of a shorter key.
    return key.size() == N - 1 && std::memcmp(key.data(), word, N - 1) == 0;
}

// Good for one line only, since the cursor is never set back. It holds pointers into the text and
// references into the scratch, so both must outlive it.
class Reader {
  public:
    Reader(const char* begin, const char* end, Scratch& scratch)
        : p_(begin), end_(end), key_(scratch.key), word_(scratch.word), kind_(scratch.kind),
          path_(scratch.path) {}

    bool event(CodexEvent& out) {
        // `out` still holds the previous line's event, and a key this line lacks would otherwise
        // show the old value.
        out.type.clear();
        out.thread_id.clear();
        out.message.clear();
        clear(out.item);
        out.input_tokens = out.output_tokens = 0;
        out.error_message.clear();
        // The end test guards the dereference. An array or a bare value at the top is refused
        // here.
        if (p_ >= end_ || *p_ != '{') return false;
        const bool closed = members([&](std::string_view key) {
            if (is(key, "type")) return string_or_skip(out.type, 1);
            if (is(key, "thread_id")) return string_or_skip(out.thread_id, 1);
            if (is(key, "message")) return string_or_skip(out.message, 1);
            if (is(key, "item")) return item(out.item, 1);
            if (is(key, "usage")) return usage(out, 1);
            if (is(key, "error")) return error(out, 1);
            return skip_json_value(p_, end_, 1);
        });
        if (!closed) return false;
        // Only white space may follow the object: `{"type":"a"} {}` is refused though its first
        // object is well formed.
        p_ = json_lex::skip_ws(p_, end_);
        return p_ == end_;
    }

  private:
    static void clear(CodexItem& item) {
        item.present = false;
        item.type.clear();
        item.text.clear();
        item.aggregated_output.clear();
        item.status.clear();
        item.command.clear();
        item.exit_code_number = item.exit_code_nonzero = false;
        item.first_kind.clear();
        item.first_path.clear();
        item.change_paths.clear();
    }

    // The members of the object at `p_`, each value read by `value(key)` (which runs before the
    // next key is read, so the key it gets stays valid while it looks at it).
    // A key without escapes is looked at where it lies in the line, not copied.
    template <class Value> bool members(Value&& value) {
        // Nested objects decode their keys into the same `key_`, so an outer key may be gone once
        // its value has been read. The callers are fine because they pick a branch by key and
        // return its result at once, without looking at the key again.
        std::string_view key;
        return json_lex::object_members(
            p_, end_,
            [&] {
                ++p_;
                return read_json_text(p_, end_, key_, key);
            },
            [&] { return value(key); });
    }

    // A field that is a string; any other value is checked and leaves it empty.
    bool string_or_skip(std::string& field, int depth) {
        if (*p_ == '"') {
            ++p_;
            return read_json_string(p_, end_, field);
        }
        // Matters for a repeated key: `"text":"a","text":null` must end up empty, not "a".
        field.clear();
        return skip_json_value(p_, end_, depth);
    }

    bool item(CodexItem& it, int depth) {
        // A second "item" replaces the first as a whole; without this, fields found only in the
        // first would mix with the second's.
        clear(it);
        if (*p_ != '{') return skip_json_value(p_, end_, depth);
        it.present = true;
        // The depth is the number of containers around a value: 1 for "item" itself, 2 for its
        // fields. It goes along so that `skip_json_value` counts from the real nesting.
        const int inner = depth + 1;
        return members([&](std::string_view key) {
            if (is(key, "type")) return string_or_skip(it.type, inner);
            if (is(key, "text")) return string_or_skip(it.text, inner);
            if (is(key, "aggregated_output")) return string_or_skip(it.aggregated_output, inner);
            if (is(key, "status")) return string_or_skip(it.status, inner);
            if (is(key, "command")) return command(it.command, inner);
            if (is(key, "exit_code")) return exit_code(it, inner);
            if (is(key, "changes")) return changes(it, inner);
            return skip_json_value(p_, end_, inner);
        });
    }

    bool command(std::string& out, int depth) {
        if (*p_ != '[') return string_or_skip(out, depth);
        out.clear();
        // Turns false only after a string was added, so skipped entries leave no stray space:
        // `["ls",5,"-l"]` gives "ls -l".
        bool first = true;
        return json_lex::array_items(p_, end_, [&] {
            if (*p_ != '"') return skip_json_value(p_, end_, depth + 1);
            ++p_;
            if (!read_json_string(p_, end_, word_)) return false;
            if (!first) out += ' ';
            out += word_;
            first = false;
            return true;
        });
    }

    bool exit_code(CodexItem& it, int depth) {
        it.exit_code_number = it.exit_code_nonzero = false;
        if (*p_ != '-' && (*p_ < '0' || *p_ > '9')) return skip_json_value(p_, end_, depth);
        JsonNumber n;
        if (!read_json_number(p_, end_, n)) return false;
        it.exit_code_number = true;
        // Compared in the kind the number was read as, so a fraction such as 0.5 counts as nonzero
        // instead of being cut to 0.
        it.exit_code_nonzero = n.kind == JsonNumber::Unsigned ? n.u != 0
                               : n.kind == JsonNumber::Signed ? n.i != 0
                                                              : n.d != 0;
        return true;
    }

    bool changes(CodexItem& it, int depth) {
        it.first_kind.clear();
        it.first_path.clear();
        it.change_paths.clear();
        if (*p_ != '[') return skip_json_value(p_, end_, depth);
        bool first = true;
        return json_lex::array_items(p_, end_, [&] {
            // Taken before the type is checked, so an entry that isn't an object still uses up the
            // first place: `[5,{"path":"a"}]` leaves `first_path` empty while `change_paths` gets
            // "a".
            const bool is_first = first;
            first = false;
            if (*p_ != '{') return skip_json_value(p_, end_, depth + 1);
            // The two strings are shared by all changes; a change without a path would otherwise
            // repeat the one before it.
            kind_.clear();
            path_.clear();
            const bool closed = members([&](std::string_view key) {
                if (is(key, "kind")) return string_or_skip(kind_, depth + 2);
                if (is(key, "path")) return string_or_skip(path_, depth + 2);
                return skip_json_value(p_, end_, depth + 2);
            });
            if (!closed) return false;
            // Copied only once the object is closed, when both fields have their last value
            // whatever order the keys came in.
            if (is_first) {
                it.first_kind = kind_;
                it.first_path = path_;
            }
            if (!path_.empty()) it.change_paths.push_back(path_);
            return true;
        });
    }

    // A count as json_whole reads one: capped, and 0 for anything but a number.
    bool whole(long long& out, int depth) {
        out = 0;
        if (*p_ != '-' && (*p_ < '0' || *p_ > '9')) return skip_json_value(p_, end_, depth);
        JsonNumber n;
        if (!read_json_number(p_, end_, n)) return false;
        out = json_whole_value(n.kind == JsonNumber::Unsigned ? Json(n.u)
                               : n.kind == JsonNumber::Signed ? Json(n.i)
                                                              : Json(n.d));
        return true;
    }

    bool usage(CodexEvent& out, int depth) {
        // A repeated "usage" starts from zero, so counts of two objects never mix.
        out.input_tokens = out.output_tokens = 0;
        if (*p_ != '{') return skip_json_value(p_, end_, depth);
        return members([&](std::string_view key) {
            if (is(key, "input_tokens")) return whole(out.input_tokens, depth + 1);
            if (is(key, "output_tokens")) return whole(out.output_tokens, depth + 1);
            return skip_json_value(p_, end_, depth + 1);
        });
    }

    bool error(CodexEvent& out, int depth) {
        out.error_message.clear();
        if (*p_ != '{') return skip_json_value(p_, end_, depth);
        return members([&](std::string_view key) {
            if (is(key, "message")) return string_or_skip(out.error_message, depth + 1);
            return skip_json_value(p_, end_, depth + 1);
        });
    }

    const char* p_;
    const char* end_;
    std::string &key_, &word_, &kind_, &path_;
};

} // namespace

bool read_codex_event(QByteArrayView line, CodexEvent& out) {
    // Declared beside `text` because the text may be a view into it instead of into `line`; it has
    // to live until the read is done.
    QByteArray repaired;
    const QByteArrayView text = event_text(line, repaired);
    if (text.isEmpty()) return false;
    // One per thread, so readers on different threads don't write into the same strings, and their
    // room carries over between calls.
    thread_local Scratch scratch;
    Reader reader(text.begin(), text.end(), scratch);
    return reader.event(out);
}

} // namespace hd
