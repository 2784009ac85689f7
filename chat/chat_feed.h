#pragma once
// The chat's conversation view: one read-only, selectable rich-text document with rounded
// bubbles painted behind the user's messages (rich text has no rounded corners, and a widget
// per message would limit a selection to one message).
#include <QColor>
#include <QHash>
#include <QImage>
#include <QTextBrowser>
#include <QTimer>

namespace hd {

class ChatFeed : public QTextBrowser {
    Q_OBJECT
  public:
    static constexpr int RADIUS = 5; // bubble corner radius, px
    static constexpr int PAD = 4;    // how far a bubble reaches beyond its text, px

    explicit ChatFeed(QWidget* parent = nullptr);

    // The bubble fill, the bubble outline, and what the feed paints behind everything.
    void set_colors(const QColor& fill, const QColor& edge, const QColor& backdrop);

    // Registers an image under its key (a "chat-image-<n>" name) so HTML can name it. These are
    // the only images the feed ever draws.
    void register_image(const QString& key, const QImage& image);
    // Registers every kept image again after the document was emptied.
    void reinstall_images();
    void drop_images();
    bool has_image(const QString& key) const { return images_.contains(key); }
    QImage image(const QString& key) const { return images_.value(key); }

    // A new empty document set up like the current one, with the kept images registered; it is
    // filled while detached (far cheaper than filling the shown one) and then adopted.
    QTextDocument* fresh_document();
    void adopt_document(QTextDocument* doc);

    // Characters a document may hold to be laid out to its end in one go when scrolled there.
    static constexpr int LAYOUT_AT_ONCE = 200000;

    // Within 4 px of the end of the scroll range, or kept at the end (see scroll_to_bottom).
    bool at_bottom() const;
    // Shows the end of the document, laid out to its end first, and keeps it shown while the
    // scroll range catches up (Qt reports a new size a turn of the event loop later) until the
    // reader scrolls away.
    void scroll_to_bottom();

    // The rectangles painted as user bubbles, in document coordinates; with `within`, only the
    // bubbles reaching into it. A bubble is a run of blocks sharing one positive block state.
    QList<QRectF> bubble_rects(const QRectF& within = {}) const;
    // The width text is laid out in, and where user bubbles begin within it (28% in).
    int content_width() const;
    int bubble_left() const;
    // Moves every user bubble to where the current width puts it.
    void relayout_bubbles();

    QVariant loadResource(int type, const QUrl& name) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void keep_bottom(int max);
    void return_to_place();

    QColor fill_;
    QColor edge_;
    QColor backdrop_;
    QTimer relayout_timer_;
    QTimer bottom_timer_;
    QTimer rewrap_timer_;
    QHash<QString, QImage> images_;
    bool pinned_ = false;  // keeping the end shown
    bool pinning_ = false; // the value is being moved to the end by us
    int place_ = -1;       // after a rewrap of a long document: the block to show again, once laid out
    int place_offset_ = 0; // and how far into it the view began
};

} // namespace hd
