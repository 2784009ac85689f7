/*
 * Cuts a byte stream into lines and hands those holding a JSON object to a handler, dropping the
 * rest silently. feed() may get chunks split anywhere: buffer_ carries an unfinished line to the
 * next call, and skipping_ marks an over-long one being thrown away. finish() must follow the last
 * chunk, or a final line without a newline is lost. StderrTail separately keeps just the end of a
 * text for its last line.
 */
#include "chat/stream_reader.h"

#include "chat/fast_json.h"

#include <cstring>

namespace hd {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

QByteArrayView stripped(QByteArrayView v) {
    qsizetype b = 0, e = v.size();
    while (b < e && is_space(v[b]))
        ++b;
    while (e > b && is_space(v[e - 1]))
        --e;
    return v.sliced(b, e - b);
}

} // namespace

const Json& json_at(const Json& obj, const char* key) {
    // One shared null stands in for a missing key or a non-object, so the returned reference is
    // valid and lookups can be chained.
    static const Json null_value;
    if (!obj.is_object()) return null_value;
    auto it = obj.find(key);
    return it == obj.end() ? null_value : *it;
}

// The view returned points into `line` or into `repaired`, so both must outlive it. The brace test
// discards plain text cheaply before any parsing.
QByteArrayView event_text(QByteArrayView line, QByteArray& repaired) {
    const QByteArrayView text = stripped(line);
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return {};
    if (utf8_valid(text.begin(), text.end())) return text;
    // Bad UTF-8: replaced as a UTF-8 decoder would, then read like any other line.
    repaired = QString::fromUtf8(text).toUtf8();
    return repaired;
}

Json parse_event_line(QByteArrayView line) {
    QByteArray repaired;
    const QByteArrayView text = event_text(line, repaired);
    if (text.isEmpty()) return Json();
    bool ok = false;
    Json parsed = fast_parse_json(text.begin(), text.end(), &ok);
    if (!ok || !parsed.is_object()) return Json();
    return parsed;
}

void LineReader::feed(QByteArrayView bytes, const Handler& on_event) {
    feed_lines(bytes, [&](QByteArrayView line) { take_line(line, on_event); });
}

void LineReader::finish(const Handler& on_event) {
    finish_lines([&](QByteArrayView line) { take_line(line, on_event); });
}

void LineReader::take_line(QByteArrayView line, const Handler& on_event) {
    Json event = parse_event_line(line);
    if (event.is_object()) on_event(event);
}

// The view passed to on_line is valid only during that call. Chunks `{"a"` and `:1}\n{` give one
// line, `{"a":1}`, and leave `{` in the buffer.
void LineReader::feed_lines(QByteArrayView bytes, const LineHandler& on_line) {
    while (!bytes.isEmpty()) {
        const char* start = bytes.data();
        const void* hit = std::memchr(start, '\n', size_t(bytes.size()));
        if (!hit) {
            if (skipping_) return;
            // The line is counted as dropped here, once; its remaining chunks are skipped up to
            // the next newline.
            if (buffer_.size() + bytes.size() > MAX_LINE_BYTES) {
                buffer_.clear();
                buffer_.squeeze();
                skipping_ = true;
                ++dropped_;
                return;
            }
            buffer_.append(bytes);
            return;
        }
        const qsizetype length = static_cast<const char*>(hit) - start;
        const QByteArrayView head = bytes.first(length);
        bytes = bytes.sliced(length + 1);
        if (skipping_) {
            skipping_ = false; // the over-long line ends here
            continue;
        }
        if (buffer_.isEmpty()) {
            on_line(head);
        } else if (buffer_.size() + head.size() > MAX_LINE_BYTES) {
            buffer_.clear();
            buffer_.squeeze();
            ++dropped_;
        } else {
            buffer_.append(head);
            // Moved out before the handler runs, so buffer_ is already empty for the next line.
            const QByteArray line = std::move(buffer_);
            buffer_ = QByteArray();
            on_line(line);
        }
    }
}

void LineReader::finish_lines(const LineHandler& on_line) {
    // An over-long line was already counted, so its rest is ignored. The reader is then ready for
    // a new stream, with dropped_ kept.
    if (!skipping_ && !buffer_.isEmpty()) {
        const QByteArray line = std::move(buffer_);
        buffer_ = QByteArray();
        on_line(line);
    }
    buffer_.clear();
    skipping_ = false;
}

void StderrTail::append(QByteArrayView bytes) {
    tail_.append(bytes);
    // Cutting only at twice the limit spares a copy on each append.
    if (tail_.size() > 2 * KEEP_BYTES) tail_ = tail_.right(KEEP_BYTES);
}

QString StderrTail::last_line() const {
    // Trimming first keeps a closing newline from yielding an empty last line: "warn\nfatal\n"
    // gives "fatal".
    const QString text = QString::fromUtf8(tail_).trimmed();
    if (text.isEmpty()) return {};
    const qsizetype cut = text.lastIndexOf(QLatin1Char('\n'));
    return cut < 0 ? text : text.mid(cut + 1).trimmed();
}

} // namespace hd
