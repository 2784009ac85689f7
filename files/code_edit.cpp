/*
 * Shows an EditorDocument's text and keeps the highlighter, gutter and current-line band in step
 * with it. The document owns the text and does the saving; its loaded signal leads to attach_text,
 * which moves the view to a new QTextDocument when there is one and builds a highlighter for it.
 * Edits and, in long documents, scrolling restart single-shot timers that end in a recolouring.
 * The gutter is drawn from the editor's own block geometry, so its width is worked out again when
 * the line count, font, size or document changes.
 */
#include "files/code_edit.h"

#include "base/docking_style.h"
#include "base/palette.h"
#include "base/wheel_bubble.h"
#include "files/code_editor.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>

namespace hd {
namespace {

// Leaves size and painting to the editor, because the block geometry needed comes from protected
// QPlainTextEdit members.
class Gutter : public QWidget {
  public:
    explicit Gutter(CodeEdit* editor) : QWidget(editor), editor_(editor) {}
    QSize sizeHint() const override { return {editor_->gutter_width(), 0}; }

  protected:
    void paintEvent(QPaintEvent* event) override { editor_->paint_gutter(event); }

  private:
    CodeEdit* editor_;
};

} // namespace

CodeEdit::CodeEdit(EditorDocument* document, QWidget* parent) : QPlainTextEdit(parent), file_(document) {
    setObjectName(QStringLiteral("codeEdit"));
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    gutter_ = new Gutter(this);
    edit_timer_.setSingleShot(true);
    edit_timer_.setInterval(180);
    scroll_timer_.setSingleShot(true);
    scroll_timer_.setInterval(50);
    // Each edit restarts the timer, so a burst of typing is recoloured once, 180 ms after its last
    // change.
    connect(&edit_timer_, &QTimer::timeout, this, [this] {
        if (highlighter_) highlighter_->retokenize();
    });
    connect(&scroll_timer_, &QTimer::timeout, this, [this] {
        if (highlighter_) highlighter_->retokenize();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (highlighter_ && highlighter_->long_document()) scroll_timer_.start();
    });
    connect(this, &QPlainTextEdit::blockCountChanged, this, &CodeEdit::update_gutter_width);
    // A non-zero dy means the text scrolled, so the gutter's pixels move along; otherwise only the
    // rows beside the repainted area are redrawn.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy)
            gutter_->scroll(0, dy);
        else
            gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeEdit::mark_current_line);
    connect(file_, &EditorDocument::loaded, this, &CodeEdit::attach_text);
    connect(file_, &EditorDocument::readOnlyChanged, this, &CodeEdit::follow_read_only);
    connect(file_, &EditorDocument::saved, this, [this] { emit saved(this); });
    connect(file_, &EditorDocument::saveFailed, this,
            [this](EditorDocument*, const QString& message) { emit saveFailed(this, message); });
    attach_text();
    set_font_px(13);
    apply_theme();
}

// Runs at construction and at each load. It does nothing while there is no text, or when a reload
// was applied as an edit to the document already on show.
void CodeEdit::attach_text() {
    QTextDocument* text = file_->text();
    if (!text || document() == text) return;
    // Read before setDocument, which gives the view a new cursor at the start.
    const int line = textCursor().blockNumber();
    const int scrolled = verticalScrollBar()->value();
    delete highlighter_;
    setDocument(text);
    highlighter_ = new Highlighter(text, [this] { return visible_block_range(); });
    connect(text, &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (removed || added) edit_timer_.start();
    });
    set_font_px(font_px_);
    follow_read_only();
    // The lexer from the file's name or its first lines; colours come once the view is laid out,
    // so opening a long file never waits for them.
    QTextCursor head(text);
    // characterCount() includes the final block separator, so a 10-character text reports 11 and
    // the cursor moves 10; in an empty one it moves 0.
    head.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor,
                      std::min(4096, text->characterCount() - 1));
    const auto lexer = lexer_for(path(), head.selectedText());
    // The highlighter is the timer's context object, so the call is dropped if another attach
    // deletes it first.
    QTimer::singleShot(0, highlighter_, [h = highlighter_, lexer] { h->set_lexer(lexer); });
    if (line > 0) {
        // go_to_line counts from 1 and centres the line, so the old scroll value is put back after
        // it.
        go_to_line(line + 1);
        verticalScrollBar()->setValue(scrolled);
    }
    update_gutter_width();
    mark_current_line();
}

void CodeEdit::follow_read_only() {
    setReadOnly(!file_->read_only_reason().isEmpty());
}

bool CodeEdit::save() {
    if (!file_->text()) return false;
    if (const QString why = file_->read_only_reason(); !why.isEmpty()) {
        file_->save(); // says why
        return false;
    }
    file_->save();
    return true;
}

void CodeEdit::save_then(SaveDone done) {
    // With nothing to write, done runs before this returns, so it must not be empty. A save under
    // way is waited for even if the text is unmodified.
    if (!file_->saving() && !file_->modified()) {
        done(true, {});
        return;
    }
    file_->save(std::move(done));
}

void CodeEdit::go_to_line(int line) {
    QTextDocument* doc = document();
    QTextBlock block = doc->findBlockByNumber(std::max(0, line - 1));
    if (!block.isValid()) block = doc->lastBlock();
    QTextCursor c(block);
    setTextCursor(c);
    centerCursor();
}

void CodeEdit::apply_theme() {
    const CodeColors& c = editor_colors();
    setStyleSheet(
        QStringLiteral(
            "QPlainTextEdit { background: %1; color: %2; border: none; selection-background-color: %3; "
            "selection-color: %2; }")
            .arg(c.BG, c.FG, c.SELECTION) +
        scrollbar_qss(c.CHROME, QStringLiteral("#33333a"), QStringLiteral("#45454e")));
    // The band stores its colour when it is made, so it is rebuilt for the new palette.
    mark_current_line();
    gutter_->update();
}

void CodeEdit::set_font_px(int px) {
    font_px_ = px;
    QFont f(QString::fromLatin1(EDITOR_FONT));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(px);
    setFont(f);
    document()->setDefaultFont(f);
    setTabStopDistance(QFontMetricsF(f).horizontalAdvance(QLatin1Char(' ')) * 4);
    update_gutter_width();
    gutter_->update();
}

int CodeEdit::gutter_width() const {
    int digits = 1;
    for (int n = std::max(1, blockCount()); n >= 10; n /= 10)
        ++digits;
    digits = std::max(digits, 2);
    return 12 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void CodeEdit::update_gutter_width() {
    setViewportMargins(gutter_width(), 0, 0, 0);
    const QRect cr = contentsRect();
    gutter_->setGeometry(QRect(cr.left(), cr.top(), gutter_width(), cr.height()));
}

void CodeEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    update_gutter_width();
}

void CodeEdit::wheelEvent(QWheelEvent* event) {
    const QPoint d = wheel_deltas(event);
    if (d.x() != 0) bubble_horizontal(this, d.x());
    QPlainTextEdit::wheelEvent(event);
}

void CodeEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_S && (event->modifiers() & Qt::ControlModifier)) {
        save();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CodeEdit::paint_gutter(QPaintEvent* event) {
    const CodeColors& c = editor_colors();
    QPainter p(gutter_);
    p.fillRect(event->rect(), QColor(c.CHROME));
    p.setFont(font());
    const int current = textCursor().blockNumber();
    QTextBlock block = firstVisibleBlock();
    // Viewport coordinates serve the gutter too, as both start at the same height. Each block's
    // height is added even when it is not drawn, which keeps later numbers beside their lines.
    int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = int(blockBoundingRect(block).height());
        if (block.isVisible() && top + height >= event->rect().top()) {
            p.setPen(QColor(block.blockNumber() == current ? c.FG : c.MUTED));
            p.drawText(0, top, gutter_->width() - 6, fontMetrics().height(), Qt::AlignRight,
                       QString::number(block.blockNumber() + 1));
        }
        block = block.next();
        top += height;
    }
}

void CodeEdit::mark_current_line() {
    QTextEdit::ExtraSelection band;
    band.format.setBackground(QColor(editor_colors().CURLINE));
    band.format.setProperty(QTextFormat::FullWidthSelection, true);
    band.cursor = textCursor();
    // Without a selection, the full-width format marks the caret's line and not all the selected
    // text.
    band.cursor.clearSelection();
    setExtraSelections({band});
    gutter_->update();
}

std::pair<int, int> CodeEdit::visible_block_range(int margin) const {
    QTextBlock block = firstVisibleBlock();
    const int first = block.blockNumber();
    int last = first;
    const int bottom = viewport()->height();
    double top = blockBoundingGeometry(block).translated(contentOffset()).top();
    while (block.isValid() && top <= bottom) {
        last = block.blockNumber();
        top += blockBoundingRect(block).height();
        block = block.next();
    }
    // Blocks 100 to 130 on show give 60 to 170 with a margin of 40. Only the start is clamped, so
    // the end can lie past the last block.
    return {std::max(0, first - margin), last + margin};
}

} // namespace hd
