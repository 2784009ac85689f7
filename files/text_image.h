#pragma once
// A text file as the editor holds it: the bytes as read, the text shown (UTF-8 decoded, each
// undecodable byte a U+FFFD, CR LF line ends shown as one line feed), and where each character
// came from. Saving writes back only the changed stretch in the file's own encoding and line
// ends, so bytes the user never touched (a Latin-1 word, a stray CR) come back as they were.
#include <QByteArray>
#include <QString>
#include <vector>

namespace hd {

struct TextImage {
    QByteArray bytes;
    QString text;
    std::vector<qsizetype> byte_of; // text.size() + 1 entries: the first byte of each character
    bool crlf = false;              // the file's first line end is CR LF: new lines get it too
    bool lossy = false;             // some bytes were not UTF-8
};

TextImage decode_text(const QByteArray& bytes);
// Whether the bytes are well-formed UTF-8 throughout.
bool valid_utf8(const QByteArray& bytes);
// The bytes to save for `edited`: the original ones around the stretch that changed.
QByteArray encode_edit(const TextImage& original, const QString& edited);

} // namespace hd
