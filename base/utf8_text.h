#pragma once
// UTF-8 as files hold it: checking, and decoding that remembers where each character came from,
// so a span found in the text can be cut out of the original bytes exactly.
#include <QByteArray>
#include <QString>
#include <string_view>
#include <vector>

namespace hd {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view bytes);
inline bool valid_utf8(const QByteArray& bytes) {
    return valid_utf8(std::string_view(bytes.constData(), size_t(bytes.size())));
}

// The length of the well-formed UTF-8 sequence at the start of `p` (of `n` bytes), 0 when broken.
int utf8_sequence_length(const unsigned char* p, size_t n);

// Decodes UTF-8; every byte of a broken sequence becomes one U+FFFD. With `offsets`, the byte
// offset at which each UTF-16 unit of the result starts, plus one entry for the end.
QString decode_utf8(const QByteArray& bytes, std::vector<qsizetype>* offsets = nullptr);

} // namespace hd
