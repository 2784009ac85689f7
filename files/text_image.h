#pragma once
// A text file as the editor holds it: the bytes as read, the text shown, and where each character
// came from. UTF-8 unless the file holds 8-bit bytes and no UTF-8 sequence at all, which reads as
// Latin-1; an undecodable byte of a UTF-8 file shows as U+FFFD; CR LF, a lone CR and U+2029 show
// as one line feed. Saving writes back only the stretch that changed, in the file's own encoding
// and line ends, so bytes the user never touched (a Latin-1 word, a stray CR, a no-break space)
// come back as they were.
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace hd {

struct TextImage {
    enum class Encoding { Utf8, Latin1 };
    QByteArray bytes;
    QString text;
    std::vector<quint32> byte_of; // text.size() + 1 entries: the first byte of each character
    bool crlf = false;            // the file's first line end is CR LF: new lines get it too
    Encoding encoding = Encoding::Utf8;
    qsizetype invalid = 0; // bytes of a UTF-8 file that are not UTF-8 (each shown as U+FFFD)
};

TextImage decode_text(const QByteArray& bytes);
// The bytes to save for `edited`: the original ones around the stretch that changed. None when
// the new text holds a character the file's encoding cannot write (`refused` names it).
std::optional<QByteArray> encode_edit(const TextImage& original, const QString& edited,
                                      QString* refused = nullptr);
// "UTF-8" or "Latin-1".
QString encoding_name(TextImage::Encoding encoding);

} // namespace hd
