#include "chat/feed_drawer.h"

#include "base/palette.h"
#include "chat/attachments.h"
#include "chat/chat_text.h"
#include "chat/feed_blocks.h"
#include "chat/long_answer.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>

namespace hd {

LinkTarget classify_link(const QUrl& url) {
    LinkTarget target;
    const QString text = url.toString();
    if (text.startsWith(QLatin1String("run:"))) {
        bool ok = false;
        const int index = text.mid(4).toInt(&ok);
        if (ok && index >= 0) {
            target.kind = LinkKind::Run;
            target.run = index;
        }
        return target;
    }
    if (text.startsWith(QLatin1String("copy:"))) {
        bool ok = false;
        const int index = text.mid(5).toInt(&ok);
        if (ok && index >= 0) {
            target.kind = LinkKind::Copy;
            target.run = index;
        }
        return target;
    }
    if (text.startsWith(QLatin1String("mode:"))) {
        target.kind = LinkKind::Mode;
        target.mode = text.mid(5);
        return target;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto")) {
        target.kind = LinkKind::Web;
        target.url = url;
    } else if (scheme == QLatin1String("file")) {
        const QString host = url.host().toLower();
        if (host.isEmpty() || host == QLatin1String("localhost")) {
            target.kind = LinkKind::File;
            target.url = url;
        }
    }
    return target;
}

QString file_link_refusal(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QStringLiteral("The link does not name a file.");
    const QFileInfo link(path);
    const QFileInfo info(link.canonicalFilePath().isEmpty() ? path : link.canonicalFilePath());
    if (!info.exists()) return QStringLiteral("There is no file at %1.").arg(path);
    if (!info.isFile()) return QStringLiteral("%1 is not a file.").arg(path);
    const auto exec_bits =
        QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if (info.permissions() & exec_bits)
        return QStringLiteral("%1 is a program; links in the chat never run programs.").arg(path);
    // Files the desktop would run or install rather than show.
    static const QStringList launchers{
        "desktop", "appimage", "jar", "sh",  "bash",    "zsh", "run", "bin", "deb", "rpm",        "exe",
        "msi",     "bat",      "cmd", "com", "command", "ps1", "py",  "pl",  "rb",  "flatpakref", "snap"};
    if (launchers.contains(info.suffix().toLower()))
        return QStringLiteral("%1 would be run, not shown; links in the chat never run programs.").arg(path);
    return {};
}

FeedDrawer::FeedDrawer(ChatFeed* feed, QObject* parent) : QObject(parent), feed_(feed) {
    current_mode = [] { return QStringLiteral("default"); };
    open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    copy_text = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    confirm_file = [this](const QString& path) {
        QWidget* owner = feed_ ? feed_->window() : nullptr;
        QMessageBox box(QMessageBox::Question, QStringLiteral("Open this file?"),
                        QStringLiteral("The agent's message links to a file on this computer:"),
                        QMessageBox::Open | QMessageBox::Cancel, owner);
        box.setInformativeText(path +
                               QStringLiteral("\n\nIt opens in the program your desktop uses for it."));
        box.setDefaultButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Open;
    };
    connect(feed, &QTextBrowser::anchorClicked, this, &FeedDrawer::follow);
    head_timer_.setSingleShot(true);
    head_timer_.setInterval(HEAD_DELAY_MS);
    connect(&head_timer_, &QTimer::timeout, this, &FeedDrawer::flush_head);
    connect(&backfill_, &FeedBackfill::finished, this, &FeedDrawer::finish_fill);
    answer_fill_.set_budget_ms(SLICE_BUDGET_MS);
    connect(&answer_fill_, &FeedBackfill::finished, this, &FeedDrawer::answer_in);
}

FeedMarkupContext FeedDrawer::context() {
    FeedMarkupContext ctx;
    ctx.accent = accent_;
    ctx.mode = current_mode ? current_mode() : QString();
    ctx.sizes = &sizes_;
    ctx.bubble_left = feed_ ? feed_->bubble_left() : 0;
    ctx.markdown = &markdown_;
    return ctx;
}

QStringList FeedDrawer::keep_images(const QList<QByteArray>& images) {
    QStringList keys;
    for (const QByteArray& bytes : images) {
        auto image = display_image(bytes, IMAGE_W);
        if (!image) continue;
        const QString key = QStringLiteral("chat-image-%1").arg(image_count_++);
        sizes_.insert(key, image->size());
        feed_->register_image(key, *image);
        keys << key;
    }
    return keys;
}

namespace {

// Inserts HTML into a fresh empty block; `first` (the HTML of its first item) gives the block
// its format, when the piece is styled.
void insert_fresh(QTextCursor& cursor, const QString& html, bool styled, const QString& first = {}) {
    std::optional<QTextBlockFormat> format;
    if (styled) {
        QTextDocument probe;
        probe.setHtml(first.isEmpty() ? html : first);
        format = first_block_format(probe);
    }
    fill_fresh_block(cursor, QTextDocumentFragment::fromHtml(html, cursor.document()), format);
}

bool styled_kind(const FeedItem& item) {
    return item.kind == FeedKind::Bubble || item.kind == FeedKind::TaskList;
}

} // namespace

QTextCursor FeedDrawer::open_block() {
    QTextDocument* doc = building_ ? building_ : feed_->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    if (!doc->isEmpty()) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    return cursor;
}

void FeedDrawer::insert_pieces(QTextCursor& cursor, const QStringList& pieces) {
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertHtml(pieces[i]);
        ++drawn_;
    }
}

void FeedDrawer::draw_run() {
    if (!run_start_) return;
    const int start = *run_start_;
    const int end = run_end(items_, start);
    QTextDocument* doc = feed_->document();
    const bool open = open_.contains(start);
    const FeedMarkupContext ctx = context();
    QTextBlock head = doc->findBlockByNumber(run_block_);
    if (open && run_drawn_end_ >= start && head.isValid()) {
        // An open run grows in place: append the new items. Its head line (the step count) is
        // rewritten at most every HEAD_DELAY_MS: a change far above the end makes the document
        // lay out everything below it again, which per call would grow with the run.
        head_dirty_ = true;
        if (!head_timer_.isActive()) head_timer_.start();
        for (int i = run_drawn_end_ + 1; i <= end; ++i) {
            QTextCursor tail = open_block();
            insert_fresh(tail, item_markup(items_[i], keys_[size_t(i)], ctx, i), styled_kind(items_[i]));
            ++drawn_;
        }
        run_drawn_end_ = end;
        return;
    }
    QTextCursor cursor(doc);
    if (head.isValid()) {
        cursor.setPosition(head.position());
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.setBlockFormat(QTextBlockFormat());
        cursor.setCharFormat(QTextCharFormat());
    } else {
        cursor = open_block();
        run_block_ = cursor.blockNumber();
    }
    insert_pieces(cursor, run_markup(items_, keys_, start, open, ctx));
    run_drawn_end_ = end;
}

void FeedDrawer::flush_head() {
    head_timer_.stop();
    if (!head_dirty_) return;
    head_dirty_ = false;
    if (!feed_ || !run_start_ || !open_.contains(*run_start_)) return;
    QTextBlock head = feed_->document()->findBlockByNumber(run_block_);
    if (!head.isValid()) return;
    QTextCursor cursor(head);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertHtml(run_head(items_, *run_start_, true));
    ++drawn_;
}

void FeedDrawer::follow_bottom(bool was_at_bottom) {
    if (!was_at_bottom || scroll_pending_) return;
    scroll_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        scroll_pending_ = false;
        if (feed_) feed_->scroll_to_bottom();
    });
}

void FeedDrawer::show_end() {
    if (!feed_) return;
    feed_->scroll_to_bottom();
    follow_bottom(true); // again once what was just pushed is laid out
}

void FeedDrawer::push(const FeedItem& item) {
    if (!feed_) return;
    const int index = int(items_.size());
    items_.append(item);
    keys_.push_back(keep_images(item.images));
    if (drawing()) {
        waiting_.push_back(index); // after the long answer still going in
        return;
    }
    draw_pushed(index);
}

void FeedDrawer::draw_pushed(int index) {
    // A scroll to the bottom already queued means the reader was there.
    const bool was_at_bottom = scroll_pending_ || feed_->at_bottom();
    const FeedItem& item = items_[index];
    if (item.is_run_kind()) {
        if (!run_start_) {
            run_start_ = index;
            run_block_ = open_block().blockNumber();
            run_drawn_end_ = -1;
        }
        draw_run();
    } else if (is_long_answer(item)) {
        flush_head();
        run_start_.reset();
        answer_fill_.start(feed_->document(), answer_chunks(index, context()));
    } else {
        flush_head();
        run_start_.reset();
        QTextCursor cursor = open_block();
        insert_fresh(cursor, item_markup(item, keys_[size_t(index)], context(), index), styled_kind(item));
        ++drawn_;
    }
    follow_bottom(was_at_bottom);
}

// The items pushed while a long answer went in, in order, until the next long one.
void FeedDrawer::draw_waiting() {
    while (!waiting_.empty() && !answer_fill_.running() && feed_) {
        const int index = waiting_.front();
        waiting_.pop_front();
        draw_pushed(index);
    }
}

// A long answer's slices, each made and parsed on the pool.
std::vector<FeedBackfill::Chunk> FeedDrawer::answer_chunks(int index, const FeedMarkupContext& ctx) {
    const FeedItem& item = items_[index];
    const Colors& c = colors();
    QString tail;
    for (const QString& name : item.files)
        tail += QStringLiteral("<div style=\"color:%1; font-size:11px;\">\U0001F4CE %2</div>")
                    .arg(c.TEXT_MUTED, name.toHtmlEscaped());
    tail += image_markup(keys_[size_t(index)], ctx);
    AnswerStyle style{c, ctx.accent, TERMINAL_THEME.value(QStringLiteral("red")), index};
    std::vector<FeedBackfill::Chunk> chunks;
    for (auto& make : long_answer_html(item, tail, style)) {
        FeedBackfill::Chunk chunk;
        chunk.make = std::move(make);
        chunks.push_back(std::move(chunk));
    }
    ++drawn_;
    return chunks;
}

void FeedDrawer::reset() {
    drop_fill();
    answer_fill_.cancel();
    waiting_.clear();
    redrawing_ = false;
    head_timer_.stop();
    head_dirty_ = false;
    markdown_.clear();
    items_.clear();
    keys_.clear();
    sizes_.clear();
    open_.clear();
    run_start_.reset();
    run_drawn_end_ = -1;
    image_count_ = 0;
    if (feed_) {
        feed_->drop_images();
        feed_->document()->clear();
    }
}

// Where a fill splits a long feed: about TAIL_ITEMS from the end, never inside a run.
int FeedDrawer::fill_split() const {
    int split = int(items_.size()) - TAIL_ITEMS;
    while (split > 0 && items_[split].is_run_kind() && items_[split - 1].is_run_kind())
        --split;
    return std::max(split, 0);
}

// The HTML of the item at `i`, or of the whole run starting there (each of its pieces in a
// division of its own), and the index after it.
std::pair<QString, int> FeedDrawer::piece_at(int i, const FeedMarkupContext& ctx) {
    if (!items_[i].is_run_kind()) {
        ++drawn_;
        return {item_markup(items_[i], keys_[size_t(i)], ctx, i), i + 1};
    }
    QString html;
    for (const QString& part : run_markup(items_, keys_, i, open_.contains(i), ctx)) {
        html += QStringLiteral("<div>") + part + QStringLiteral("</div>");
        ++drawn_;
    }
    return {html, run_end(items_, i) + 1};
}

// Draws the items from `from` on at the end of the document being built. Everything before a
// run at the very end goes in as one piece of HTML (one insertion, not one per item); that last
// run is drawn piece by piece so that later pushes extend it.
void FeedDrawer::draw_items(int from) {
    const FeedMarkupContext ctx = context();
    QString html;
    int first_end = -1; // where the first item's HTML ends
    int tail = -1;
    int i = from;
    while (i < items_.size()) {
        if (items_[i].is_run_kind() && run_end(items_, i) == items_.size() - 1) {
            tail = i;
            break;
        }
        auto [piece, next] = piece_at(i, ctx);
        html += piece;
        if (first_end < 0) first_end = int(html.size());
        i = next;
    }
    if (!html.isEmpty()) {
        QTextCursor cursor = open_block();
        insert_fresh(cursor, html, true, html.left(first_end));
    }
    if (tail >= 0) {
        QTextCursor cursor = open_block();
        run_start_ = tail;
        run_block_ = cursor.blockNumber();
        insert_pieces(cursor, run_markup(items_, keys_, tail, open_.contains(tail), ctx));
        run_drawn_end_ = int(items_.size()) - 1;
    }
}

// The HTML of the items before `end` in chunks of about CHUNK_ITEMS, each ending where an item
// or a whole run ends. No run reaches `end`.
std::vector<FeedBackfill::Chunk> FeedDrawer::chunks_before(int end) {
    const FeedMarkupContext ctx = context();
    std::vector<FeedBackfill::Chunk> chunks;
    FeedBackfill::Chunk chunk;
    int chunk_start = 0;
    for (int i = 0; i < end;) {
        auto [piece, next] = piece_at(i, ctx);
        if (chunk.html.isEmpty()) chunk.first = piece;
        chunk.html += piece;
        i = next;
        if (i - chunk_start >= CHUNK_ITEMS || i >= end) {
            chunks.push_back(std::move(chunk));
            chunk = {};
            chunk_start = i;
        }
    }
    return chunks;
}

void FeedDrawer::drop_fill() {
    backfill_.cancel();
    delete fill_doc_;
}

void FeedDrawer::redraw() {
    if (!feed_) return;
    drop_fill();
    answer_fill_.cancel(); // every item is drawn again, waiting ones too
    waiting_.clear();
    redrawing_ = false;
    if (std::any_of(items_.begin(), items_.end(), is_long_answer)) {
        redraw_in_turns();
        return;
    }
    // A long feed read at its end: its last items at once, all of it once drawn in the
    // background. (Read further up, the reader's place is only known once all is drawn.)
    const int split = items_.size() >= FILL_FROM && feed_->at_bottom() ? fill_split() : 0;
    rebuild_from(nullptr, split);
    if (split == 0) {
        emit redrawn();
        return;
    }
    fill_doc_ = feed_->fresh_document();
    fill_split_ = split;
    backfill_.start(fill_doc_, chunks_before(split));
}

// Shows `base` (holding the items before `from`; null: a fresh document) with the items from
// `from` on drawn after it, keeping the reader's place or the bottom.
void FeedDrawer::rebuild_from(QTextDocument* base, int from) {
    QScrollBar* bar = feed_->verticalScrollBar();
    const int old_value = bar->value();
    const bool was_at_bottom = scroll_pending_ || feed_->at_bottom();
    head_timer_.stop();
    head_dirty_ = false; // the rebuild draws every head afresh
    building_ = base ? base : feed_->fresh_document();
    run_start_.reset();
    run_drawn_end_ = -1;
    draw_items(from);
    feed_->adopt_document(building_);
    building_ = nullptr;
    if (was_at_bottom) {
        feed_->scroll_to_bottom();
        follow_bottom(true); // once the rebuilt document is laid out
    } else {
        bar->setValue(std::min(old_value, bar->maximum()));
    }
}

// A feed holding a long answer is rebuilt in the shown document, from an empty one: a document
// filled while detached would be laid out whole once shown, for seconds. Ordinary items go in
// CHUNK_ITEMS at a time, one batch per turn of the event loop, each long answer slice by slice;
// the reader is kept at the bottom when there, items pushed meanwhile wait their turn.
void FeedDrawer::redraw_in_turns() {
    const bool was_at_bottom = scroll_pending_ || feed_->at_bottom();
    head_timer_.stop();
    head_dirty_ = false;
    run_start_.reset();
    run_drawn_end_ = -1;
    feed_->adopt_document(feed_->fresh_document());
    redrawing_ = true;
    redraw_next_ = 0;
    follow_bottom(was_at_bottom);
    redraw_step();
}

void FeedDrawer::redraw_step() {
    if (!redrawing_ || !feed_) return;
    const int count = int(items_.size());
    if (redraw_next_ < count && is_long_answer(items_[redraw_next_])) {
        draw_pushed(redraw_next_++); // answer_in() goes on once it is in
        return;
    }
    int next_long = redraw_next_;
    while (next_long < count && !is_long_answer(items_[next_long]))
        ++next_long;
    if (next_long == count && count - redraw_next_ <= CHUNK_ITEMS) {
        // The last stretch, which may end in a run that later pushes extend.
        if (redraw_next_ < count) draw_items(redraw_next_);
        redraw_next_ = count;
        redrawing_ = false;
        emit redrawn();
        draw_waiting();
        return;
    }
    const FeedMarkupContext ctx = context();
    QString html, first;
    int i = redraw_next_;
    while (i < next_long && i - redraw_next_ < CHUNK_ITEMS) {
        auto [piece, after] = piece_at(i, ctx);
        if (html.isEmpty()) first = piece;
        html += piece;
        i = after;
    }
    redraw_next_ = i;
    if (!html.isEmpty()) {
        QTextCursor cursor = open_block();
        insert_fresh(cursor, html, true, first);
    }
    QTimer::singleShot(0, this, &FeedDrawer::redraw_step);
}

void FeedDrawer::answer_in() {
    if (redrawing_)
        QTimer::singleShot(0, this, &FeedDrawer::redraw_step);
    else
        draw_waiting();
}

void FeedDrawer::finish_fill() {
    if (!feed_ || !fill_doc_) return;
    QTextDocument* doc = fill_doc_;
    fill_doc_.clear();
    rebuild_from(doc, fill_split_);
    emit redrawn();
}

void FeedDrawer::toggle_run(int start) {
    if (start < 0 || start >= items_.size() || !items_[start].is_run_kind()) return;
    if (start > 0 && items_[start - 1].is_run_kind()) return; // not the first item of a run
    if (!open_.remove(start)) open_.insert(start);
    redraw();
}

void FeedDrawer::follow(const QUrl& url) {
    const LinkTarget target = classify_link(url);
    switch (target.kind) {
    case LinkKind::Run:
        toggle_run(target.run);
        break;
    case LinkKind::Mode:
        emit modeRequested(target.mode);
        break;
    case LinkKind::Web:
        if (open_url) open_url(target.url);
        break;
    case LinkKind::File: {
        const QString path = target.url.toLocalFile();
        const QString refusal = file_link_refusal(path);
        if (!refusal.isEmpty()) {
            emit linkRefused(refusal);
            break;
        }
        if (confirm_file && confirm_file(path) && open_url) open_url(QUrl::fromLocalFile(path));
        break;
    }
    case LinkKind::Copy:
        if (target.run < items_.size() && copy_text) copy_text(items_[target.run].text);
        break;
    case LinkKind::Ignored:
        break;
    }
}

} // namespace hd
