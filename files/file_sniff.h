#pragma once
// What a file's first bytes say it is: an image format, text, or neither. No widgets.
#include <QByteArray>
#include <QString>

namespace hd {

// "PNG", "JPEG", "GIF", "BMP", "ICO", "TIFF", "WEBP" or "SVG" from the leading bytes, else "".
QString image_kind(const QByteArray& data);
// Whether a file's first bytes are worth showing as text: no NUL, and UTF-8 (a character cut at
// the end of the sample allowed) or 8-bit text with hardly any control characters.
bool is_text(const QByteArray& sample);

} // namespace hd
