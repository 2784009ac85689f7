#pragma once
// The "out" frame of one piece of terminal output, written straight from the pseudo-terminal's
// bytes: the same text encode_frame gives for {"t": "out", "id", "d"}, without building a JSON
// value first (output is the bulk of what phones get). Bytes that are not UTF-8 become U+FFFD.
#include <QByteArray>
#include <QString>
#include <string_view>

namespace hd::remote {

// How much of `bytes` ends on a whole UTF-8 character: a character cut at the end is held back
// for the next piece (at most 3 bytes).
std::size_t whole_utf8_prefix(std::string_view bytes);
// Appends `text` as the inside of a JSON string: ASCII escapes as the house writer does them,
// everything outside ASCII as \u escapes (surrogate pairs above U+FFFF).
void append_json_string_body(QByteArray& out, std::string_view text);
// {"t":"out","id":<id>,"d":<text>}.
QByteArray out_frame(const QString& id, std::string_view text);

} // namespace hd::remote
