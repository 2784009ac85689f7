#pragma once
// Draws a conversation's feed items into a ChatFeed: each item appended as HTML to one document,
// the tool calls and outputs between two agent texts folded into one expandable line. Only the
// run at the tail is redrawn per item; the whole document is rebuilt only when a run is opened or
// closed and on a restyle. The feed follows new items only while the reader is at the bottom,
// or once the user's own message has brought it there (show_end).
// A long answer goes in slice by slice (long_answer.h); items pushed meanwhile wait their turn.
#include "chat/chat_feed.h"
#include "chat/feed_backfill.h"
#include "chat/feed_item.h"
#include "chat/feed_markup.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace hd {

// What a click on a feed link asks for.
enum class LinkKind { Run, Mode, Web, File, Copy, Ignored };
struct LinkTarget {
    LinkKind kind = LinkKind::Ignored;
    int run = -1; // Run: the index of the run's first item; Copy: the item whose text is copied
    QString mode; // Mode: the flag offered
    QUrl url;     // Web, File
};
LinkTarget classify_link(const QUrl& url);

// Why a local file may not be opened from a feed link, or "" when it may (after the user
// agrees): only existing regular files that are not programs or launchers.
QString file_link_refusal(const QString& path);

class FeedDrawer : public QObject {
    Q_OBJECT
  public:
    explicit FeedDrawer(ChatFeed* feed, QObject* parent = nullptr);

    // The accent for links, and the chat's current permission mode (for the offers).
    void set_accent(const QString& accent) { accent_ = accent; }
    std::function<QString()> current_mode;
    // Asked before a file link is opened; the default asks the user in a box naming the path.
    std::function<bool(const QString& path)> confirm_file;
    // Opens an address with the desktop's handler (replaceable for tests).
    std::function<void(const QUrl& url)> open_url;
    // Puts text on the clipboard (replaceable for tests).
    std::function<void(const QString& text)> copy_text;

    void push(const FeedItem& item);
    void reset();
    // Scrolls to the end and keeps it there as items arrive, until the reader scrolls away: the
    // user's own message and its answer come into view wherever the reader was.
    void show_end();
    // Rebuilds the whole document from the items, keeping the reader's place (or the bottom).
    // A long feed read at its end shows its last items at once, and the whole feed once it is
    // drawn in the background (see FeedBackfill); until then `filling()` is true.
    void redraw();
    bool filling() const { return backfill_.running() || redrawing_; }
    // Whether items pushed are still being drawn (a long answer going in, items waiting for it).
    bool drawing() const { return answer_fill_.running() || !waiting_.empty() || redrawing_; }
    static constexpr int SLICE_BUDGET_MS = 20; // the most time a long answer takes per turn, about
    static constexpr int FILL_FROM = 600;      // items: shorter feeds are rebuilt in one go
    static constexpr int TAIL_ITEMS = 200;     // drawn at once, before the whole feed is
    static constexpr int CHUNK_ITEMS = 400;    // items per chunk of the fill
    void toggle_run(int start);
    // A click on a feed link.
    void follow(const QUrl& url);
    // Brings an open tail run's head line up to date now.
    void flush_head();
    static constexpr int HEAD_DELAY_MS = 250;

    const QList<FeedItem>& items() const { return items_; }
    bool run_open(int start) const { return open_.contains(start); }
    std::optional<int> tail_run() const { return run_start_; }
    // Number of item drawings inserted since construction (tests and benchmarks watch it).
    qint64 drawn() const { return drawn_; }

  signals:
    // A permission-offer link was clicked.
    void modeRequested(const QString& flag);
    // A file link that is not opened, with the sentence saying why (the view notes it).
    void linkRefused(const QString& why);
    // A rebuild is complete: every item is drawn again.
    void redrawn();

  private:
    QString accent_;
    void draw_pushed(int index);
    void draw_waiting();
    void redraw_in_turns();
    void redraw_step();
    void answer_in();
    std::vector<FeedBackfill::Chunk> answer_chunks(int index, const FeedMarkupContext& ctx);
    QStringList keep_images(const QList<QByteArray>& images);
    QTextCursor open_block();
    void draw_run();
    void insert_pieces(QTextCursor& cursor, const QStringList& pieces);
    FeedMarkupContext context();
    void follow_bottom(bool was_at_bottom);
    int fill_split() const;
    std::pair<QString, int> piece_at(int i, const FeedMarkupContext& ctx);
    void draw_items(int from);
    std::vector<FeedBackfill::Chunk> chunks_before(int end);
    void drop_fill();
    void rebuild_from(QTextDocument* base, int from);
    void finish_fill();

    QPointer<ChatFeed> feed_;
    QList<FeedItem> items_;
    std::vector<QStringList> keys_; // per item, the keys of its kept images
    QHash<QString, QSize> sizes_;
    QHash<int, QString> markdown_; // agent texts converted once, coloured at each drawing
    QSet<int> open_;
    std::optional<int> run_start_;
    int run_block_ = 0;
    int run_drawn_end_ = -1; // last item of the tail run that is drawn (expanded runs grow in place)
    int image_count_ = 0;
    bool scroll_pending_ = false;
    bool head_dirty_ = false;
    QTextDocument* building_ = nullptr; // the document a rebuild fills before it is shown
    QTimer head_timer_;
    qint64 drawn_ = 0;
    FeedBackfill backfill_;
    QPointer<QTextDocument> fill_doc_; // the whole feed being drawn, not shown yet
    int fill_split_ = 0;               // it holds the items before this one
    FeedBackfill answer_fill_;         // a long answer going into the shown document
    std::deque<int> waiting_;          // items pushed meanwhile, drawn after it
    bool redrawing_ = false;           // a feed with a long answer is being rebuilt in turns
    int redraw_next_ = 0;              // the next item it draws
};

} // namespace hd
