/*
 * Judges a file by its leading bytes: signatures for images, and for text a UTF-8 check that falls
 * back on counting control characters.
 */
#include "files/file_sniff.h"

#include "base/utf8_text.h"

namespace hd {

QString image_kind(const QByteArray& d) {
    if (d.startsWith(QByteArray::fromHex("89504E470D0A1A0A"))) return QStringLiteral("PNG");
    if (d.startsWith(QByteArray::fromHex("FFD8FF"))) return QStringLiteral("JPEG");
    if (d.startsWith("GIF87a") || d.startsWith("GIF89a")) return QStringLiteral("GIF");
    if (d.startsWith("BM")) return QStringLiteral("BMP");
    if (d.startsWith(QByteArray::fromHex("00000100"))) return QStringLiteral("ICO");
    // The length is given because the NUL would otherwise end the signature early.
    if (d.startsWith(QByteArray("II*\0", 4)) || d.startsWith(QByteArray("MM\0*", 4)))
        return QStringLiteral("TIFF");
    if (d.startsWith("RIFF") && d.mid(8, 4) == "WEBP") return QStringLiteral("WEBP");
    if (d.startsWith("<?xml") || d.startsWith("<svg")) return QStringLiteral("SVG");
    return {};
}

bool is_text(const QByteArray& sample) {
    if (sample.contains('\0')) return false;
    if (valid_utf8(sample)) return true;
    // A UTF-8 character takes at most 4 bytes, so dropping the last 4 removes one cut off by the
    // sample's end.
    if (sample.size() > 4 && valid_utf8(sample.left(sample.size() - 4))) return true;
    // A Latin-1 file, or UTF-8 with a few broken bytes: text unless control characters abound.
    qsizetype controls = 0;
    for (const char c : sample) {
        const uchar u = uchar(c);
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f' && u != '\v' && u != 0x1b &&
            u != '\b')
            ++controls;
    }
    // Under 1 percent: 9 controls in 1000 bytes pass (900 < 1000), 10 do not.
    return controls * 100 < sample.size();
}

} // namespace hd
