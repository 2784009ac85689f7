#include "chat/chat_feed.h"

#include "base/palette.h"
#include "chat/chat_text.h"
#include "chat/feed_markup.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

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

// Whether the layout has reached the block (a block not laid out yet has no lines).
bool laid_out(const QTextBlock& block) {
    return block.layout() && block.layout()->lineCount() > 0;
}

} // namespace

ChatFeed::ChatFeed(QWidget* parent) : QTextBrowser(parent) {
    setDocument(new FeedDocument(&images_, this));
    const Colors& c = colors();
    set_colors(QColor(c.SURFACE_HOVER), QColor(c.BORDER), QColor(c.SURFACE_TERM));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse);
    document()->setUndoRedoEnabled(false);
    // User bubbles begin at a share of the width: once a resize settles, move them.
    relayout_timer_.setSingleShot(true);
    relayout_timer_.setInterval(120);
    connect(&relayout_timer_, &QTimer::timeout, this, &ChatFeed::relayout_bubbles);
    QScrollBar* bar = verticalScrollBar();
    // Every edit reports a new range; the end is brought back once per turn of the event loop,
    // not once per edit (each scroll moves the whole viewport's pixels).
    bottom_timer_.setSingleShot(true);
    bottom_timer_.setInterval(0);
    connect(&bottom_timer_, &QTimer::timeout, this, [this] { keep_bottom(verticalScrollBar()->maximum()); });
    // After a rewrap of a long document, the end or the reader's place is shown again once the
    // layout has reached the end. (Until then the scroll range still counts the old layout, and
    // showing a place in it would lay everything above it out at once.)
    rewrap_timer_.setInterval(50);
    connect(&rewrap_timer_, &QTimer::timeout, this, [this] {
        if (!laid_out(document()->lastBlock())) return;
        rewrap_timer_.stop();
        if (pinned_)
            keep_bottom(verticalScrollBar()->maximum());
        else if (place_ >= 0)
            return_to_place();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (pinned_ && !bottom_timer_.isActive()) bottom_timer_.start();
    });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (pinning_) return;
        if (value < bar->maximum() - 4) pinned_ = false; // the reader scrolled away
        place_ = -1;
    });
}

QVariant ChatFeed::loadResource(int type, const QUrl& name) {
    const QString key = name.toString();
    if (type == QTextDocument::ImageResource) {
        if (is_chat_image_key(key) && images_.contains(key)) return images_.value(key);
        return blank_image();
    }
    return QByteArray();
}

QTextDocument* ChatFeed::fresh_document() {
    QTextDocument* old = document();
    auto* doc = new FeedDocument(&images_, this);
    doc->setDefaultFont(old->defaultFont());
    doc->setDocumentMargin(old->documentMargin());
    doc->setDefaultStyleSheet(old->defaultStyleSheet());
    doc->setDefaultTextOption(old->defaultTextOption());
    doc->setUndoRedoEnabled(false);

    for (auto it = images_.cbegin(); it != images_.cend(); ++it)
        doc->addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
    return doc;
}

void ChatFeed::adopt_document(QTextDocument* doc) {
    setDocument(doc); // the old document, a child of the feed, goes with it
    document()->setUndoRedoEnabled(false);
}

void ChatFeed::register_image(const QString& key, const QImage& image) {
    images_.insert(key, image);
    document()->addResource(QTextDocument::ImageResource, QUrl(key), image);
}

void ChatFeed::reinstall_images() {
    for (auto it = images_.cbegin(); it != images_.cend(); ++it)
        document()->addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
}

void ChatFeed::drop_images() {
    images_.clear();
}

void ChatFeed::set_colors(const QColor& fill, const QColor& edge, const QColor& backdrop) {
    fill_ = fill;
    edge_ = edge;
    backdrop_ = backdrop;
    viewport()->update();
}

bool ChatFeed::at_bottom() const {
    const QScrollBar* bar = verticalScrollBar();
    return pinned_ || bar->value() >= bar->maximum() - 4; // pinned: the scroll is catching up
}

void ChatFeed::scroll_to_bottom() {
    QTextDocument* doc = document();
    // Lays out up to the end. A long document is not laid out at once (that would hold the
    // window for seconds): its layout goes on in steps, and the end is kept shown meanwhile.
    if (doc->characterCount() <= LAYOUT_AT_ONCE) doc->documentLayout()->blockBoundingRect(doc->lastBlock());
    pinned_ = true;
    keep_bottom(verticalScrollBar()->maximum());
}

void ChatFeed::keep_bottom(int max) {
    if (!pinned_ || rewrap_timer_.isActive()) return;
    pinning_ = true;
    verticalScrollBar()->setValue(max);
    pinning_ = false;
}

int ChatFeed::content_width() const {
    const qreal width = document()->textWidth() > 0 ? document()->textWidth() : viewport()->width();
    return int(width - 2 * document()->documentMargin());
}

int ChatFeed::bubble_left() const {
    return int(content_width() * 0.28);
}

QList<QRectF> ChatFeed::bubble_rects(const QRectF& within) const {
    QList<QRectF> rects;
    QTextDocument* doc = document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    const qreal margin = doc->documentMargin();
    const qreal right_edge = margin + content_width();
    QTextBlock block = doc->begin();
    if (!within.isNull()) {
        const int at = layout->hitTest(QPointF(margin + 1, std::max<qreal>(0, within.top())), Qt::FuzzyHit);
        if (at >= 0) block = doc->findBlock(at);
        // A bubble that begins above the area still shows in it.
        while (block.isValid() && block.userState() > 0 && block.previous().isValid() &&
               block.previous().userState() == block.userState())
            block = block.previous();
    }
    while (block.isValid()) {
        const QRectF first = layout->blockBoundingRect(block);
        if (!within.isNull() && first.top() - PAD > within.bottom()) break;
        const int state = block.userState();
        if (state <= 0) {
            block = block.next();
            continue;
        }
        const QTextBlockFormat format = block.blockFormat();
        QRectF last = first;
        QTextBlock next = block.next();
        while (next.isValid() && next.userState() == state) {
            last = layout->blockBoundingRect(next);
            next = next.next();
        }
        const QRectF rect(QPointF(margin + format.leftMargin() - PAD, first.top() - PAD),
                          QPointF(right_edge - format.rightMargin() + PAD, last.bottom() + PAD));
        if (rect.isValid()) rects.append(rect);
        block = next;
    }
    return rects;
}

void ChatFeed::relayout_bubbles() {
    const qreal left = bubble_left() + USER_BUBBLE_INSET;
    QTextCursor cursor(document());
    bool editing = false;
    // In a long document still being laid out for the new width, a change would make the
    // layout go on at once to the end: the bubbles move once it is done.
    const bool long_document = document()->characterCount() > LAYOUT_AT_ONCE;
    if (long_document && !laid_out(document()->lastBlock())) {
        relayout_timer_.start();
        return;
    }
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block.userState() <= 0 || qFuzzyCompare(block.blockFormat().leftMargin(), left)) continue;
        // One edit for all would count as one change spanning every bubble, laid out again at
        // once: in a long document each bubble is a change of its own.
        if (!editing && !long_document) {
            cursor.beginEditBlock();
            editing = true;
        }
        QTextBlockFormat format;
        format.setLeftMargin(left);
        cursor.setPosition(block.position());
        cursor.mergeBlockFormat(format);
    }
    if (editing) cursor.endEditBlock();
}

void ChatFeed::resizeEvent(QResizeEvent* event) {
    const bool rewrap = event->size().width() != event->oldSize().width();
    QTextDocument* doc = document();
    if (!rewrap || doc->characterCount() <= LAYOUT_AT_ONCE) {
        QTextBrowser::resizeEvent(event);
        if (rewrap) relayout_timer_.start();
        return;
    }
    // The text is laid out anew for the new width. The browser would lay it out at once down to
    // the place shown, for seconds in a long document: it starts from the top instead and goes on
    // in steps, and the end, or the reader's place, is shown again once the layout reaches it.
    QScrollBar* bar = verticalScrollBar();
    if (!pinned_) {
        const int at =
            doc->documentLayout()->hitTest(QPointF(doc->documentMargin() + 1, bar->value()), Qt::FuzzyHit);
        if (at >= 0) {
            const QTextBlock block = doc->findBlock(at);
            place_ = block.position();
            place_offset_ = bar->value() - int(doc->documentLayout()->blockBoundingRect(block).top());
        }
    }
    pinning_ = true;
    bar->setValue(0);
    pinning_ = false;
    QTextBrowser::resizeEvent(event);
    rewrap_timer_.start();
    relayout_timer_.start();
}

void ChatFeed::return_to_place() { // once laid out
    const QTextBlock block = document()->findBlock(place_);
    if (!block.isValid()) {
        place_ = -1;
        return;
    }
    const int y = int(document()->documentLayout()->blockBoundingRect(block).top()) + place_offset_;
    place_ = -1;
    pinning_ = true;
    verticalScrollBar()->setValue(y);
    pinning_ = false;
}

void ChatFeed::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(viewport());
        painter.fillRect(event->rect(), backdrop_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(fill_);
        painter.setPen(QPen(edge_, 1));
        const QPointF shift(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        const QRectF damaged = QRectF(event->rect()).adjusted(-PAD, -PAD, PAD, PAD);
        for (const QRectF& rect : bubble_rects(damaged.translated(-shift))) {
            const QRectF shown = rect.translated(shift);
            if (shown.intersects(damaged)) painter.drawRoundedRect(shown, RADIUS, RADIUS);
        }
    }
    QTextBrowser::paintEvent(event);
}

} // namespace hd
