// The chat view's intake of everything a message carries besides its text: files from the
// picker, pastes and drops, the snapshot bar's shots, and context handed over by other panels.
// Whatever the source, the result is a pending attachment drawn as a chip above the message box;
// nothing here sends anything.
#include "chat/chat_chip.h"
#include "chat/chat_input.h"
#include "chat/chat_text.h"
#include "chat/chat_view.h"
#include "chat/screenshot_bar.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPixmap>
#include <QTextCursor>

namespace hd {

void ChatView::add_context(const QString& text, const QStringList& paths) {
    const QString block = text.trimmed();
    if (!block.isEmpty()) {
        const QString current = input_->toPlainText();
        input_->setPlainText(current.trimmed().isEmpty()
                                 ? block + QLatin1Char('\n')
                                 : current + QStringLiteral("\n\n") + block + QLatin1Char('\n'));
        QTextCursor cursor = input_->textCursor();
        cursor.movePosition(QTextCursor::End);
        input_->setTextCursor(cursor);
    }
    attach_paths(paths);
    focus_input();
}

// ---- attachments ---------------------------------------------------------------------------

void ChatView::attach_paths(const QStringList& paths) {
    QStringList known;
    for (const Attachment& item : pending_)
        if (!item.path.isEmpty()) known << item.path;
    for (const QString& path : paths) {
        if (path.isEmpty() || known.contains(path)) continue;
        pending_.append(from_path(path));
        known << path;
    }
    sync_attachments();
}

void ChatView::take_mime(const QMimeData* mime) {
    if (!mime) return;
    QStringList paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (!paths.isEmpty()) {
        attach_paths(paths);
        return;
    }
    if (mime->hasImage()) {
        const QVariant data = mime->imageData();
        QImage image = data.value<QImage>();
        if (image.isNull()) image = data.value<QPixmap>().toImage();
        if (auto item = from_clipboard_image(image)) {
            pending_.append(*item);
            sync_attachments();
        }
    }
}

void ChatView::pick_files() {
    const QStringList paths = QFileDialog::getOpenFileNames(this, QStringLiteral("Attach to this message"),
                                                            conversation_->project_path());
    attach_paths(paths);
}

void ChatView::drop_attachment(Chip* chip) {
    const int index = attach_row_->indexOf(chip);
    if (index >= 0 && index < pending_.size()) pending_.removeAt(index);
    sync_attachments();
}

void ChatView::sync_attachments() {
    while (attach_row_->count() > 1) {
        QLayoutItem* entry = attach_row_->takeAt(0);
        if (QWidget* widget = entry->widget()) widget->deleteLater();
        delete entry;
    }
    for (int i = 0; i < pending_.size(); ++i) {
        auto* chip = new Chip(pending_[i], accent_, attach_bar_);
        connect(chip, &Chip::removed, this, &ChatView::drop_attachment);
        attach_row_->insertWidget(i, chip);
    }
    attach_bar_->setVisible(!pending_.isEmpty());
}

void ChatView::dragEnterEvent(QDragEnterEvent* event) {
    if (carries_files(event->mimeData())) event->acceptProposedAction();
}

void ChatView::dragMoveEvent(QDragMoveEvent* event) {
    if (carries_files(event->mimeData())) event->acceptProposedAction();
}

void ChatView::dropEvent(QDropEvent* event) {
    if (!carries_files(event->mimeData())) return;
    event->acceptProposedAction();
    take_mime(event->mimeData());
}

// ---- snapshots -----------------------------------------------------------------------------

ShotBar* ChatView::shotbar() const {
    return shotbar_.data();
}

void ChatView::take_screenshot() {
    if (!shotbar_) {
        shotbar_ = new ShotBar(accent_, this);
        connect(shotbar_, &ShotBar::shots, this, &ChatView::take_shots);
    }
    shotbar_->open_bar();
}

void ChatView::take_shots(const QList<Attachment>& items) {
    pending_.append(items);
    sync_attachments();
    // The overlays had the keyboard; it comes back to this chat's window with the caret.
    window()->activateWindow();
    focus_input();
}

void ChatView::hideEvent(QHideEvent* event) {
    // The bar is a window of its own and does not follow the panel: a panel the program hides or
    // closes puts it, and any region picker, away; it keeps its shots for the next opening. The
    // window minimized by the user (a hide from the window system) leaves the bar up: that is how
    // a user gets the program out of the way of what they want to photograph.
    if (shotbar_ && !event->spontaneous()) shotbar_->stow();
    QWidget::hideEvent(event);
}

} // namespace hd
