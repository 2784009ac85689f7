#include "chat/chat_feed.h"

#include "app/base/palette.h"
#include "chat/chat_text.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace hd {

namespace {

QImage blank_image() {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// Resolves only the feed's own images. Every other name gets a blank pixel rather than nothing:
// an image the document cannot resolve is then loaded straight from the file it names.
class FeedDocument : public QTextDocument {
  public:
    FeedDocument(const QHash<QString, QImage>* images, QObject* parent)
        : QTextDocument(parent), images_(images) {}

  protected:
    QVariant loadResource(int type, const QUrl& name) override {
        const QString key = name.toString();
        if (type == QTextDocument::ImageResource) {
            if (is_chat_image_key(key) && images_->contains(key)) return images_->value(key);
            return blank_image();
        }
        return QByteArray();
    }

  private:
    const QHash<QString, QImage>* images_;
};

} // namespace

ChatFeed::ChatFeed(QWidget* parent) : QTextBrowser(parent) {
    setDocument(new FeedDocument(&images_, this));
    const Colors& c = colors();
    fill = QColor(c.SURFACE_HOVER);
    edge = QColor(c.BORDER);
    backdrop = QColor(c.SURFACE_TERM);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse);
}

QVariant ChatFeed::loadResource(int type, const QUrl& name) {
    const QString key = name.toString();
    if (type == QTextDocument::ImageResource) {
        if (is_chat_image_key(key) && images_.contains(key)) return images_.value(key);
        return blank_image();
    }
    return QByteArray();
}

void ChatFeed::register_image(const QString& key, const QImage& image) {
    images_.insert(key, image);
    document()->addResource(QTextDocument::ImageResource, QUrl(key), image);
}

void ChatFeed::reinstall_images() {
    for (auto it = images_.cbegin(); it != images_.cend(); ++it)
        document()->addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
}

void ChatFeed::drop_images() { images_.clear(); }

bool ChatFeed::at_bottom() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum() - 4;
}

void ChatFeed::scroll_to_bottom() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

QList<QRectF> ChatFeed::bubble_rects() const {
    QList<QRectF> rects;
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    for (QTextFrame* frame : document()->rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table || table->columns() != 2) continue;
        const QTextTableCell cell = table->cellAt(0, 1);
        if (!cell.isValid()) continue;
        const QRectF first = layout->blockBoundingRect(cell.firstCursorPosition().block());
        const QRectF last = layout->blockBoundingRect(cell.lastCursorPosition().block());
        const QRectF rect = first.united(last);
        if (!rect.isValid()) continue;
        rects.append(rect.adjusted(-PAD, -PAD, PAD, PAD));
    }
    return rects;
}

void ChatFeed::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(viewport());
        painter.fillRect(event->rect(), backdrop);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(fill);
        painter.setPen(QPen(edge, 1));
        const QPointF shift(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        const QRectF damaged = QRectF(event->rect()).adjusted(-PAD, -PAD, PAD, PAD);
        for (const QRectF& rect : bubble_rects()) {
            const QRectF shown = rect.translated(shift);
            if (shown.intersects(damaged)) painter.drawRoundedRect(shown, RADIUS, RADIUS);
        }
    }
    QTextBrowser::paintEvent(event);
}

} // namespace hd
