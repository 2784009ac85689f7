#pragma once
// How every runner of an agent CLI reads its output: standard output is split into lines at line
// feeds before decoding (a UTF-8 sequence split across reads stays whole), each line is decoded
// with bad bytes replaced, stripped, and handed on only when it is a JSON object. Standard error
// is kept only for its last line.
#include "base/json_io.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

namespace hd {

// The JSON object on one line of agent CLI output, or null for anything else (blank, not JSON,
// not an object). Invalid UTF-8 is replaced by U+FFFD first, so such a line still parses.
Json parse_event_line(QByteArrayView line);
// The stripped text of a line that can hold a JSON object, or "" when it cannot; bad UTF-8 is
// replaced into `repaired`, which then holds the text.
QByteArrayView event_text(QByteArrayView line, QByteArray& repaired);

// A member of an object without copying it; a shared null when absent or not an object.
const Json& json_at(const Json& obj, const char* key);

class LineReader {
  public:
    // A line longer than this (a runaway write without a line feed) is dropped, not buffered.
    static constexpr qsizetype MAX_LINE_BYTES = 32 * 1024 * 1024;
    using Handler = std::function<void(Json&)>;
    using LineHandler = std::function<void(QByteArrayView)>;

    // Takes bytes as they arrive and calls `on_event` for every complete line holding an object.
    void feed(QByteArrayView bytes, const Handler& on_event);
    // At the end of the stream: a last line without a line feed is handled too.
    void finish(const Handler& on_event);
    // The same for a reader of its own: `on_line` gets every complete line as it is.
    void feed_lines(QByteArrayView bytes, const LineHandler& on_line);
    void finish_lines(const LineHandler& on_line);

    qsizetype pending() const { return buffer_.size(); }
    qsizetype dropped_lines() const { return dropped_; }

  private:
    void take_line(QByteArrayView line, const Handler& on_event);
    QByteArray buffer_;
    bool skipping_ = false; // inside an over-long line: drop bytes up to the next line feed
    qsizetype dropped_ = 0;
};

// Collects standard error, keeping only a bounded tail, and gives its last line.
class StderrTail {
  public:
    static constexpr qsizetype KEEP_BYTES = 64 * 1024;
    void append(QByteArrayView bytes);
    // The last line of the stripped text ("" when there is none).
    QString last_line() const;

  private:
    QByteArray tail_;
};

} // namespace hd
