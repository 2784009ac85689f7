#include "chat/feed_backfill.h"

#include "base/background_work.h"
#include "chat/chat_text.h"
#include "chat/feed_blocks.h"

#include <QCoreApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace hd {

namespace {

// The parsing runs on every core but one, so the UI thread keeps one to splice the parsed
// chunks in as they come and to paint; on two cores on both, as that thread is mostly idle.
QThreadPool* parse_pool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount() - 1));
        return p;
    }();
    return pool;
}

} // namespace

FeedBackfill::FeedBackfill(QObject* parent) : QObject(parent) {
    // A timer, not a queued call: parsed chunks arrive as posted events, and all of those are
    // handled in one go, while each timer shot is a turn of the event loop of its own.
    pump_timer_.setSingleShot(true);
    pump_timer_.setInterval(0);
    connect(&pump_timer_, &QTimer::timeout, this, &FeedBackfill::pump);
}

FeedBackfill::Parsed FeedBackfill::parse(const QString& html, const QString& first, const QFont& font,
                                         const QString& sheet) {
    // Every document here is made on the worker. The chunk's own is moved to the UI thread
    // with all it holds (a list or table is an object of its document, made as it is parsed),
    // so nothing of it is made or touched there while it still belongs to this thread.
    InertDocument provider;
    provider.setDefaultFont(font);
    provider.setDefaultStyleSheet(sheet);
    Parsed out;
    out.doc = std::make_shared<InertDocument>();
    out.doc->setDefaultFont(font);
    out.doc->setUndoRedoEnabled(false);
    QTextCursor(out.doc.get()).insertFragment(QTextDocumentFragment::fromHtml(html, &provider));
    out.doc->moveToThread(QCoreApplication::instance()->thread());
    provider.setHtml(first);
    out.first_format = first_block_format(provider);
    return out;
}

void FeedBackfill::start(QTextDocument* doc, std::vector<Chunk> chunks) {
    cancel();
    if (!doc || chunks.empty()) return;
    doc_ = doc;
    running_ = true;
    const quint64 generation = generation_;
    parsed_.assign(chunks.size(), std::nullopt);
    next_ = 0;
    const QFont font = doc->defaultFont();
    const QString sheet = doc->defaultStyleSheet();
    for (int i = 0; i < int(chunks.size()); ++i) {
        run_in_background(
            this,
            [=, chunk = std::move(chunks[size_t(i)])] {
                if (!chunk.make) return parse(chunk.html, chunk.first, font, sheet);
                const QString html = chunk.make();
                return parse(html, html, font, sheet);
            },
            [this, generation, i](Parsed parsed) { take(generation, i, std::move(parsed)); }, parse_pool());
    }
}

void FeedBackfill::cancel() {
    ++generation_; // results of earlier fills are dropped as they arrive
    pump_timer_.stop();
    parsed_.clear();
    next_ = -1;
    doc_.clear();
    running_ = false;
}

void FeedBackfill::take(quint64 generation, int index, Parsed parsed) {
    if (generation != generation_ || index < 0 || size_t(index) >= parsed_.size()) return;
    parsed_[size_t(index)] = std::move(parsed);
    if (index == next_) pump_timer_.start();
}

void FeedBackfill::pump() {
    if (!running_) return;
    if (!doc_) {
        cancel();
        return;
    }
    if (size_t(next_) >= parsed_.size() || !parsed_[size_t(next_)]) return;
    QElapsedTimer spent;
    spent.start();
    do {
        splice(*parsed_[size_t(next_)]);
        parsed_[size_t(next_)].reset();
        if (size_t(++next_) == parsed_.size()) {
            running_ = false;
            parsed_.clear();
            emit appended();
            emit finished();
            return;
        }
    } while (parsed_[size_t(next_)] && spent.elapsed() < budget_ms_);
    emit appended();
    // Painting and typing go on before the next chunks.
    if (parsed_[size_t(next_)]) pump_timer_.start();
}

void FeedBackfill::splice(const Parsed& parsed) {
    QTextCursor cursor(doc_);
    cursor.movePosition(QTextCursor::End);
    if (!doc_->isEmpty()) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    fill_fresh_block(cursor, QTextDocumentFragment(parsed.doc.get()), parsed.first_format);
}

} // namespace hd
