// The run log and its feed.
#include "agents/run_log.h"

#include "base/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace hd {

// Draws the store's lines as blocks of one rich-text document and follows the store by its
// signals. A new line is turned into HTML by markup and appended by write, a dropped line has just
// its own blocks cut from the top, and a replaced store or a new style clears the feed and draws
// it again. What ties feed and store together is blocks_per_line_, with one count per drawn line
// in the store's order, so each drawing path has to keep it exact. The cut marker, when shown, is
// block 0 and is not counted there.
RunLog::RunLog(RunLogStore& store, const QString& accent, int font_px, QWidget* parent)
    : QWidget(parent), store_(store), accent_(accent) {
    setObjectName(QStringLiteral("runLog"));
    // A plain QWidget subclass paints no style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("runLogBar"));
    bar_->setAttribute(Qt::WA_StyledBackground, true);
    bar_->setFixedHeight(22);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(8, 0, 6, 0);
    row->setSpacing(8);
    title_ = new QLabel(QStringLiteral("Output"), bar_);
    spend_ = new QLabel(bar_);
    spend_->setObjectName(QStringLiteral("runLogSpend"));
    spend_->setToolTip(
        QString::fromUtf8("Tokens this flow's tasks have used — input, output and cache alike — and what "
                          "the CLI says they cost."));
    clear_ = new QPushButton(QStringLiteral("Clear"), bar_);
    clear_->setObjectName(QStringLiteral("runLogClear"));
    clear_->setFixedHeight(16);
    clear_->setCursor(Qt::PointingHandCursor);
    clear_->setToolTip(QStringLiteral("Empty this log"));
    connect(clear_, &QPushButton::clicked, &store_, &RunLogStore::clear_output);
    row->addWidget(title_);
    row->addStretch(1);
    row->addWidget(spend_);
    row->addWidget(clear_);
    column->addWidget(bar_);
    feed_ = new QTextBrowser(this);
    feed_->setFrameShape(QFrame::NoFrame);
    // Links in a task's text must not make the feed navigate away; the interaction flags below
    // allow selecting only.
    feed_->setOpenLinks(false);
    feed_->setOpenExternalLinks(false);
    feed_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(feed_, 1);
    // The feed is one pixel smaller than the given size but at least 9: 12 gives 11, and 8 gives
    // 9.
    px_ = std::max(font_px - 1, 9);
    // The store raises added before it drops the oldest line, so a line past the cap is drawn and
    // counted first and drop_oldest then takes the front count off.
    connect(&store_, &RunLogStore::added, this,
            [this](const QString& task, const QString& kind, const QString& text, bool error) {
                draw(LogLine{task, kind, text, error});
            });
    connect(&store_, &RunLogStore::oldestDropped, this, &RunLog::drop_oldest);
    connect(&store_, &RunLogStore::replaced, this, &RunLog::redraw);
    connect(&store_, &RunLogStore::totalsChanged, this, &RunLog::update_spend);
    // This ends in redraw, which also fills the feed with lines the store already holds. All the
    // widgets must exist by now.
    restyle(accent);
    update_spend();
}

// Only the text kind is read as Markdown; the other kinds are escaped and shown as they are, in
// red when an error in all but tool lines.
QString RunLog::markup(const LogLine& line) const {
    const Colors& c = colors();
    const QString red = TERMINAL_THEME.value(QStringLiteral("red")).isEmpty()
                            ? QStringLiteral("#f87171")
                            : TERMINAL_THEME.value(QStringLiteral("red"));
    if (line.kind == QLatin1String("text")) {
        // A scratch document does the conversion. GitHub dialect gives tables and the like, and
        // NoHTML keeps tags inside the text from being rendered.
        QTextDocument doc;
        doc.setMarkdown(line.text, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                   QTextDocument::MarkdownNoHTML));
        QString html = doc.toHtml();
        // toHtml returns a whole page and only the inside of its body is wanted. The dot has to
        // match newlines, as the body spans many lines.
        static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                             QRegularExpression::DotMatchesEverythingOption);
        const auto m = body.match(html);
        QString inner = m.hasMatch() ? m.captured(1).trimmed() : line.text.toHtmlEscaped();
        if (inner.isEmpty()) inner = line.text.toHtmlEscaped();
        // Blue #0000ff is Qt's usual link colour; the accent takes its place.
        inner.replace(QStringLiteral("#0000ff"), accent_, Qt::CaseInsensitive);
        return QStringLiteral("<div style=\"color:%1; font-size:11px;\">%2</div>").arg(c.TEXT, inner);
    }
    if (line.kind == QLatin1String("tool"))
        return QStringLiteral("<div style=\"color:%1; font-size:10px;\">→ %2</div>")
            .arg(c.TEXT_MUTED, line.text.toHtmlEscaped());
    // pre keeps the output's own line breaks and spacing, while pre-wrap still folds long lines.
    if (line.kind == QLatin1String("out"))
        return QStringLiteral("<pre style=\"color:%1; font-size:10px; white-space:pre-wrap;\">%2</pre>")
            .arg(line.error ? red : c.TEXT_MUTED, line.text.toHtmlEscaped());
    return QStringLiteral("<div style=\"color:%1; font-size:10px;\">%2</div>")
        .arg(line.error ? red : c.TEXT_MUTED, line.text.toHtmlEscaped());
}

void RunLog::write(const QString& html) {
    // A separate cursor does the writing, so the user's selection is not replaced by it.
    QTextCursor cursor(feed_->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block, which the first piece fills; later pieces need a
    // block of their own.
    if (!feed_empty_)
        cursor.insertBlock(QTextBlockFormat(),
                           QTextCharFormat()); // a fresh block: not part of a list above it
    cursor.insertHtml(html);
    feed_empty_ = false;
    feed_->verticalScrollBar()->setValue(feed_->verticalScrollBar()->maximum());
}

void RunLog::draw(const LogLine& line) {
    // The block an empty document starts with is not counted as used. A first one-paragraph line
    // with its heading thus counts 2 - 0 = 2, and the next line of the same task 3 - 2 = 1.
    const int before = feed_->document()->blockCount() - (feed_empty_ ? 1 : 0);
    if (line.task != last_task_) {
        const QString label = store_.labels().value(line.task, QStringLiteral("task"));
        // The label is checked again for being empty because a restored set of labels may hold
        // empty ones.
        write(QStringLiteral("<div style=\"color:%1; font-size:10px; font-weight:600;\">%2</div>")
                  .arg(accent_, (label.isEmpty() ? QStringLiteral("task") : label).toHtmlEscaped()));
    }
    write(markup(line));
    last_task_ = line.task;
    blocks_per_line_.push_back(feed_->document()->blockCount() - before);
}

// The bookkeeping is reset before anything is written: write looks at feed_empty_ and draw at
// last_task_, and leftovers would give a stray block or a missing heading.
void RunLog::redraw() {
    ++redraws_;
    feed_->clear();
    feed_empty_ = true;
    last_task_.clear();
    blocks_per_line_.clear();
    marker_shown_ = false;
    // The marker is written first so that it is block 0, where drop_oldest counts on it.
    if (store_.any_dropped()) {
        write(QStringLiteral("<div style=\"color:%1; font-size:10px;\">%2</div>")
                  .arg(colors().TEXT_MUTED, QString::fromUtf8("… earlier steps not shown")));
        marker_shown_ = true;
    }
    for (const LogLine& l : store_.lines())
        draw(l);
}

int RunLog::feed_blocks() const {
    return feed_empty_ ? 0 : feed_->document()->blockCount();
}

// Runs after the store has removed the line, so the front of lines() is already the next one. With
// the marker at block 0, the dropped line owns blocks 1 to n, n being the front count.
void RunLog::drop_oldest(const QString& task) {
    // Only the oldest line's own blocks of the feed go; the next line's heading is drawn again
    // when the removed one carried it.
    QTextDocument* doc = feed_->document();
    const QString muted = colors().TEXT_MUTED;
    if (!marker_shown_) {
        // The first drop since a redraw adds the marker. The new block pushes the old content down
        // to block 1, and the cursor steps back into the empty block 0.
        QTextCursor at(doc);
        at.movePosition(QTextCursor::Start);
        at.insertBlock();
        at.movePosition(QTextCursor::PreviousBlock);
        at.insertHtml(QStringLiteral("<div style=\"color:%1; font-size:10px;\">%2</div>")
                          .arg(muted, QString::fromUtf8("… earlier steps not shown")));
        marker_shown_ = true;
    }
    const int remove = blocks_per_line_.empty() ? 0 : blocks_per_line_.front();
    if (!blocks_per_line_.empty()) blocks_per_line_.pop_front();
    const QTextBlock first = doc->findBlockByNumber(1);
    const QTextBlock last = doc->findBlockByNumber(remove);
    if (remove > 0 && first.isValid() && last.isValid()) {
        // From the end of the marker's block through the last removed block: the blocks around
        // keep their own formats.
        const QTextBlock prev = first.previous();
        QTextCursor cut(doc);
        // A block's length includes its separator. With a 10-character marker and removed blocks
        // at 11 (length 5) and 16 (length 8), the cut runs from 10 to 23: two separators go, so
        // two blocks go, and the one at 23 still ends the marker's block.
        cut.setPosition(prev.position() + prev.length() - 1);
        cut.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
        cut.removeSelectedText();
    }
    // The front line carries a heading at all times. If the next line belongs to another task,
    // draw already gave it one.
    if (!store_.lines().empty() && store_.lines().front().task == task) {
        // The next line of the same task sat under the heading that went: it gets one again.
        const QString label = store_.labels().value(task, QStringLiteral("task"));
        QTextCursor at(doc->findBlockByNumber(1));
        at.movePosition(QTextCursor::StartOfBlock);
        at.insertBlock();
        at.movePosition(QTextCursor::PreviousBlock);
        at.insertHtml(QStringLiteral("<div style=\"color:%1; font-size:10px; font-weight:600;\">%2</div>")
                          .arg(accent_, label.toHtmlEscaped()));
        // The new heading is now part of that line: a count of 1 becomes 2, so the next drop takes
        // both blocks.
        if (!blocks_per_line_.empty()) blocks_per_line_.front() += 1;
    }
}

void RunLog::update_spend() {
    spend_->setText(store_.spend_text());
}

void RunLog::restyle(const QString& accent) {
    // An empty accent keeps the present one, so a font change can restyle without knowing it.
    if (!accent.isEmpty()) accent_ = accent;
    const Colors& c = colors();
    const QString bg = TERMINAL_THEME.value(QStringLiteral("background")).isEmpty()
                           ? c.SURFACE_TERM
                           : TERMINAL_THEME.value(QStringLiteral("background"));
    setStyleSheet(QStringLiteral("QWidget#runLog { background: %1; }").arg(c.SURFACE_TERM));
    bar_->setStyleSheet(
        QStringLiteral("QWidget#runLogBar { background: %1; border-top: 1px solid %2; border-bottom: 1px "
                       "solid %2; }")
            .arg(c.SURFACE_CHROME, c.BORDER));
    title_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; font-weight: 600;").arg(c.TEXT_MUTED));
    spend_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(c.TEXT_DIM));
    clear_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-size: 10px; border: none; background: transparent; "
                       "padding: 0 4px; } QPushButton:hover { color: %2; background: %3; border-radius: "
                       "3px; }")
            .arg(c.TEXT_MUTED, c.TEXT, c.SURFACE_HOVER));
    feed_->setStyleSheet(
        QStringLiteral("QTextBrowser { background: %1; color: %2; border: none; padding: 2px; "
                       "font-size: %3px; selection-background-color: %4; }")
            .arg(bg, c.TEXT_DIM)
            .arg(px_)
            .arg(c.SURFACE_HOVER));
    // Colours are written into the feed's HTML, where the style sheet does not reach, so the lines
    // must be drawn again.
    redraw();
}

void RunLog::set_font_size(int px) {
    // The same rule as in the constructor; keep the two alike.
    px_ = std::max(px - 1, 9);
    restyle();
}

} // namespace hd
