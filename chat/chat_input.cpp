/*
 * Reports what the user does in the message box as signals and leaves acting on it to the
 * receiver: submit() carries no text, and nothing here clears the box. Drag, drop and paste share
 * one test, carries_files(): data that passes goes out through attached(), the rest takes the
 * editor's ordinary path. rewrapped() tells that a new width may have changed natural_height().
 */
#include "chat/chat_input.h"

#include "chat/chat_text.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

namespace hd {

ChatInput::ChatInput(QWidget* parent) : QPlainTextEdit(parent) {
    setAcceptDrops(true);
    setTabChangesFocus(false);
}

int ChatInput::natural_height() const {
    // A plain-text document's own size counts lines, not pixels: add up the laid-out blocks.
    const QTextDocument* doc = document();
    double height = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        height += blockBoundingRect(block).height();
    height += 2 * doc->documentMargin();
    // What the widget has around its viewport; while the two sizes give no positive difference, an
    // estimate from the frame stands in.
    int chrome = this->height() - viewport()->height();
    if (chrome <= 0) chrome = 2 * frameWidth() + 14;
    return int(height + chrome) + 1;
}

void ChatInput::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // QCompleter offers a key to the editor first and lets its popup act only if the event comes
    // back unaccepted, hence ignore() here.
    if (completer_ && completer_->popup() && completer_->popup()->isVisible() &&
        (enter || key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab)) {
        event->ignore(); // the popup takes it
        return;
    }
    if (enter) {
        if (event->modifiers() & Qt::ShiftModifier) {
            textCursor().insertText(QStringLiteral("\n"));
            ensureCursorVisible();
        } else {
            emit submit();
        }
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ChatInput::dragEnterEvent(QDragEnterEvent* event) {
    if (carries_files(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragEnterEvent(event);
}

void ChatInput::dragMoveEvent(QDragMoveEvent* event) {
    if (carries_files(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragMoveEvent(event);
}

void ChatInput::dropEvent(QDropEvent* event) {
    if (carries_files(event->mimeData())) {
        event->acceptProposedAction();
        // The mime data belongs to the drag, so a receiver must take what it needs during the
        // signal.
        emit attached(event->mimeData());
        return;
    }
    QPlainTextEdit::dropEvent(event);
}

bool ChatInput::canInsertFromMimeData(const QMimeData* source) const {
    return carries_files(source) || QPlainTextEdit::canInsertFromMimeData(source);
}

void ChatInput::insertFromMimeData(const QMimeData* source) {
    if (carries_files(source)) {
        emit attached(source);
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void ChatInput::resizeEvent(QResizeEvent* event) {
    const int old_width = event->oldSize().width();
    QPlainTextEdit::resizeEvent(event);
    // A change of height alone wraps nothing anew, so a view sizing the box by natural_height()
    // does not set itself off again.
    if (event->size().width() != old_width) emit rewrapped();
}

} // namespace hd
