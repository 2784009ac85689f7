/*
 * Turns files and pasted images into Attachment values, and a list of those into the content of
 * one user message. Both from_path and from_clipboard_image hand a decoded image to
 * encoded_attachment, which gets its bytes from encode_for_sending. Whether data is empty decides
 * everything later: with bytes an item becomes an image block, without them compose can only name
 * its path in the text. A failed step therefore leaves data empty and usually sets a note for the
 * tooltip.
 */
#include "chat/attachments.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include "base/number_text.h"

namespace hd {

const std::array<const char*, 11> IMAGE_SUFFIXES = {".bmp", ".gif", ".jpg",  ".png",  ".ppm", ".tif",
                                                    ".xbm", ".xpm", ".jpeg", ".tiff", ".webp"};

namespace {

// An empty result means the image could not be written in this format; the callers test for that
// instead of an error code.
QByteArray encode(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality)) return {};
    return bytes;
}

// One fitted image: PNG when small enough, else JPEG at 85 when that is smaller.
std::pair<QByteArray, QString> encode_fitted(const QImage& image) {
    const QByteArray png = encode(image, "PNG", -1);
    if (!png.isEmpty() && png.size() <= PNG_LIMIT) return {png, QStringLiteral("image/png")};
    // JPEG has no alpha channel, so transparency is dropped before encoding.
    const QImage opaque = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
    const QByteArray jpeg = encode(opaque, "JPEG", 85);
    // A PNG that failed is empty and would win any size comparison, so it is tested first. If both
    // encodings fail, the empty PNG is returned and the caller sees no bytes.
    if (!jpeg.isEmpty() && (png.isEmpty() || jpeg.size() < png.size()))
        return {jpeg, QStringLiteral("image/jpeg")};
    return {png, QStringLiteral("image/png")};
}

Attachment encoded_attachment(const QImage& image, const QString& name, const QString& path) {
    Attachment a;
    a.name = name;
    a.path = path;
    if (auto encoded = encode_for_sending(image)) {
        a.data = encoded->data;
        a.media_type = encoded->media_type;
        // Counts the fitted size, not the original: a 4000 × 3000 image goes as 1568 × 1176, so
        // 1,843,968 pixels and about 2,458 tokens. Widening before the product keeps it out of int
        // range limits.
        a.pixels = qint64(encoded->width) * encoded->height;
    } else {
        // A pasted image has no path to fall back on, so compose leaves it out altogether.
        a.note = path.isEmpty() ? QStringLiteral("Could not be encoded")
                                : QString::fromUtf8("Could not be encoded — sent as a path");
    }
    return a;
}

// Trailing slashes go first so that a folder still gets a name: "/home/dev/" gives "dev". A path
// without a slash is returned whole.
QString last_component(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype cut = p.lastIndexOf(QLatin1Char('/'));
    return cut < 0 ? p : p.mid(cut + 1);
}

} // namespace

Json Attachment::block() const {
    return Json{{"type", "image"},
                {"source",
                 {{"type", "base64"},
                  {"media_type", media_type.toStdString()},
                  {"data", data.toBase64().toStdString()}}}};
}

QString Attachment::detail() const {
    if (!note.isEmpty()) return (path.isEmpty() ? name : path) + QLatin1Char('\n') + note;
    if (is_image()) {
        const QString format = media_type.section(QLatin1Char('/'), 1).toUpper();
        return (path.isEmpty() ? QStringLiteral("Pasted image") : path) + QLatin1Char('\n') +
               QString::fromUtf8("Sent as %1, %2 · about %3 tokens")
                   .arg(format, compact_size(data.size()), with_commas(tokens()));
    }
    return path + QLatin1Char('\n') +
           QString::fromUtf8(
               "Sent as a path — Claude reads it only if the answer needs it, so it costs nothing on "
               "its own");
}

std::optional<EncodedImage> encode_for_sending(const QImage& image, qint64 max_bytes) {
    if (image.isNull()) return std::nullopt;
    // Each pass scales from the original image, so quality is not lost twice. An image already
    // within the edge is encoded at its own size: one 1,000 px wide is tried at 1,000, then 784,
    // then 392.
    for (int edge = MAX_EDGE; edge >= 256; edge /= 2) {
        const QImage fitted = (image.width() > edge || image.height() > edge)
                                  ? image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  : image;
        auto [bytes, type] = encode_fitted(fitted);
        if (!bytes.isEmpty() && bytes.size() <= max_bytes)
            return EncodedImage{bytes, type, fitted.width(), fitted.height()};
    }
    return std::nullopt;
}

Attachment from_path(const QString& path) {
    Attachment file;
    file.name = last_component(path);
    file.path = path;
    // Endings are matched without regard to case, so "PHOTO.JPG" counts as an image.
    const QString lower = path.toLower();
    bool image_ending = false;
    for (const char* suffix : IMAGE_SUFFIXES)
        if (lower.endsWith(QLatin1String(suffix))) image_ending = true;
    if (!image_ending) return file;
    const QFileInfo info(path);
    if (!info.exists()) return file;
    // Checked before decoding, so an oversized file is never loaded; a file of exactly the limit
    // still passes.
    if (info.size() > MAX_IMAGE_BYTES) {
        file.note = QString::fromUtf8("Over %1 — sent as a path instead of an image")
                        .arg(compact_size(MAX_IMAGE_BYTES));
        return file;
    }
    QImageReader reader(path);
    // The content decides the format, so a JPEG named ".png" still decodes.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true); // a photo's EXIF orientation, as a viewer shows it
    // A folder with an image ending is not given to the reader; it takes the null image path
    // below.
    const QImage image = info.isFile() ? reader.read() : QImage();
    if (image.isNull()) {
        file.note = QString::fromUtf8("Not readable as an image — sent as a path");
        return file;
    }
    return encoded_attachment(image, file.name, path);
}

std::optional<Attachment> from_clipboard_image(const QImage& image, const QString& name) {
    if (image.isNull()) return std::nullopt;
    return encoded_attachment(image, name, QString());
}

// Items with neither data nor path add nothing here.
Json compose(const QString& text, const QList<Attachment>& items) {
    Json content = Json::array();
    for (const Attachment& item : items)
        if (item.is_image()) content.push_back(item.block());
    QString body = text.trimmed();
    QStringList paths;
    for (const Attachment& item : items)
        if (!item.is_image() && !item.path.isEmpty()) paths << QStringLiteral("- ") + item.path;
    if (!paths.isEmpty()) {
        if (!body.isEmpty()) body += QStringLiteral("\n\n");
        body += QStringLiteral("Attached, read them if you need them:\n") + paths.join(QLatin1Char('\n'));
    }
    // Reached when the text is blank and no path was listed, as with an image sent alone; it keeps
    // the text block from being empty.
    if (body.isEmpty()) body = QString::fromUtf8("(no message — see the attachment)");
    content.push_back(Json{{"type", "text"}, {"text", body.toStdString()}});
    return content;
}

std::optional<QImage> display_image(const QByteArray& data, int max_width) {
    QImage image = QImage::fromData(data);
    if (image.isNull()) return std::nullopt;
    // A max_width of 0 or less means no limit.
    if (max_width > 0 && image.width() > max_width)
        image = image.scaledToWidth(max_width, Qt::SmoothTransformation);
    return image;
}

} // namespace hd
