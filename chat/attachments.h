#pragma once
// What a chat message carries besides its text. Images are fitted within a long edge of 1,568 px
// (detail beyond that costs tokens and buys nothing) and encoded inline; every other file goes
// by path only and is never read here.
#include "base/json_io.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace hd {

inline constexpr int MAX_EDGE = 1568;
inline constexpr qint64 MAX_IMAGE_BYTES = 31457280; // larger image files go as a path
inline constexpr qint64 MAX_SENT_BYTES = 3500000;   // the most an encoded image may have inline
inline constexpr qint64 PNG_LIMIT = 900000;         // a PNG this small is taken without trying JPEG
extern const std::array<const char*, 11> IMAGE_SUFFIXES;

struct Attachment {
    QString name;
    QString path;
    QByteArray data; // the encoded image; empty for a file
    QString media_type;
    qint64 pixels = 0;
    QString note;

    bool is_image() const { return !data.isEmpty(); }
    // The estimated cost: width × height ÷ 750, rounded down.
    qint64 tokens() const { return pixels > 0 ? pixels / 750 : 0; }
    // {"type": "image", "source": {"type": "base64", "media_type", "data"}}
    Json block() const;
    // The chip's two-line tooltip.
    QString detail() const;
};

// An attachment for a file on disk: an image when its ending says so and it decodes, else a path.
Attachment from_path(const QString& path);
// An attachment for an image with no file behind it; no value for a null image.
std::optional<Attachment> from_clipboard_image(const QImage& image,
                                               const QString& name = QStringLiteral("Pasted image"));

struct EncodedImage {
    QByteArray data;
    QString media_type;
    int width = 0;
    int height = 0;
};
// The image fitted and encoded for sending (1,568, then 784, then 392 px); no value when even
// the smallest encoding is too large or encoding fails. `max_bytes` is MAX_SENT_BYTES but for tests.
std::optional<EncodedImage> encode_for_sending(const QImage& image, qint64 max_bytes = MAX_SENT_BYTES);

// The "content" of one user message: the image blocks, then exactly one text block.
Json compose(const QString& text, const QList<Attachment>& items);

// An image from a tool result or an attachment, scaled down (never up) to `max_width`.
std::optional<QImage> display_image(const QByteArray& data, int max_width);

} // namespace hd
