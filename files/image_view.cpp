/*
 * Decodes a picture from bytes already in memory and keeps it at full size; each fit makes a fresh
 * pixmap from that copy, so repeated resizing does not add up scaling loss. The constructor
 * decodes, captions, styles and fits in turn, and resizeEvent() fits again when the area changes.
 */
#include "files/image_view.h"

#include "base/docking_style.h"
#include "base/number_text.h"
#include "base/palette.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>

namespace hd {

ImageView::ImageView(const QString& path, const QByteArray& data, const QString& kind, QWidget* parent)
    : QScrollArea(parent), path_(path) {
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignCenter);
    setWidgetResizable(true);
    label_ = new QLabel;
    label_->setAlignment(Qt::AlignCenter);
    setWidget(label_);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    image_ = reader.read();
    // After a failed decode the image is null and its sides read as 0, so the caption still forms,
    // with 0×0.
    caption_ = QStringLiteral("%1 · %2×%3 · %4")
                   .arg(kind)
                   .arg(image_.width())
                   .arg(image_.height())
                   .arg(human_size(data.size()));
    if (image_.isNull()) label_->setText(QStringLiteral("This image could not be decoded."));
    restyle();
    fit();
}

void ImageView::fit() {
    if (image_.isNull()) return;
    const QSize room = viewport()->size();
    QImage shown = image_;
    // A 2000×1000 picture in an 800×600 viewport becomes 800×400; a 100×50 one stays as it is.
    if (image_.width() > room.width() || image_.height() > room.height())
        shown = image_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    label_->setPixmap(QPixmap::fromImage(shown));
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fit();
}

void ImageView::restyle() {
    const CodeColors& c = editor_colors();
    setStyleSheet(
        QStringLiteral("QScrollArea { background: %1; border: none; } QLabel { background: %1; color: %2; }")
            .arg(c.BG, c.MUTED) +
        scrollbar_qss(c.BG, QStringLiteral("#33333a"), QStringLiteral("#45454e")));
}

} // namespace hd
