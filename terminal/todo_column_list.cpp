#include "terminal/todo_column_list.h"

#include "base/palette.h"
#include "terminal/todo_board_model.h"
#include "terminal/todo_card_widget.h"

#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

namespace hd {

TodoColumnList::TodoColumnList(const QString& status, QWidget* parent)
    : QListWidget(parent), status_(status) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSpacing(3);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setDropIndicatorShown(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    restyle();
}

void TodoColumnList::restyle() {
    const Colors& c = colors();
    setStyleSheet(
        QStringLiteral("QListWidget { background: %1; border: 1px solid %2; border-radius: 5px;"
                       " outline: none; }"
                       "QListWidget::item { background: %3; border: 1px solid %2; border-radius: 4px; }"
                       "QListWidget::item:selected { background: %4; border: 1px solid %5; }")
            .arg(c.SURFACE_SIDEBAR, c.BORDER, c.SURFACE_CHROME, c.SURFACE_HOVER, c.TEXT_MUTED));
}

void TodoColumnList::add_card(const Todo& todo, int list_index) {
    auto* item = new QListWidgetItem(this);
    item->setData(ID_ROLE, todo.id);
    item->setData(INDEX_ROLE, list_index);
    item->setData(PROMPT_ROLE, todo.as_prompt());
    // No drop flag is set on the item. The drag handlers below decide on the MIME format alone and
    // never look at item flags, so a drop over a card still works.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    const QString tip = todo_tooltip(todo.body);
    if (!tip.isEmpty()) item->setToolTip(tip);
    auto* card = new TodoCardWidget(todo);
    setItemWidget(item, card);
    fit_rows();
}

TodoCardWidget* TodoColumnList::card_widget(int row) const {
    return qobject_cast<TodoCardWidget*>(itemWidget(item(row)));
}

int TodoColumnList::list_index(int row) const {
    const QListWidgetItem* it = item(row);
    return it ? it->data(INDEX_ROLE).toInt() : -1;
}

// Returns null for a row that does not exist. Otherwise the caller owns the new object until it
// passes it on, as startDrag does to QDrag.
QMimeData* TodoColumnList::drag_data(int row) const {
    const QListWidgetItem* it = item(row);
    if (!it) return nullptr;
    auto* data = new QMimeData;
    const QString prompt = it->data(PROMPT_ROLE).toString();
    // The card format holds the id and is what a column accepts; the other two hold the prompt, so
    // a target outside the board never has to know about ids.
    data->setData(QString::fromLatin1(CARD_MIME), it->data(ID_ROLE).toString().toUtf8());
    data->setData(QString::fromLatin1(TODO_MIME), prompt.toUtf8());
    data->setText(prompt);
    return data;
}

QStringList TodoColumnList::mimeTypes() const {
    return {QString::fromLatin1(CARD_MIME)};
}

QMimeData* TodoColumnList::mimeData(const QList<QListWidgetItem*>& items) const {
    return items.isEmpty() ? nullptr : drag_data(row(items.first()));
}

// Selection is single, so the first selected item is the whole selection. Nothing is removed after
// exec returns, whatever the target did with the data.
void TodoColumnList::startDrag(Qt::DropActions) {
    const QList<QListWidgetItem*> chosen = selectedItems();
    if (chosen.isEmpty()) return;
    const int r = row(chosen.first());
    QMimeData* data = drag_data(r);
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (QWidget* card = card_widget(r)) {
        QPixmap image(card->size());
        image.fill(QColor(colors().SURFACE_HOVER));
        // Drawing just the children leaves out the card's own background, so the hover colour
        // filled in above stays visible behind the text.
        card->render(&image, {}, {}, QWidget::DrawChildren);
        drag->setPixmap(image);
        drag->setHotSpot(QPoint(12, 12));
    }
    // Offered as a copy: wherever it lands, the card stays on the board.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void TodoColumnList::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasFormat(QString::fromLatin1(CARD_MIME))) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TodoColumnList::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasFormat(QString::fromLatin1(CARD_MIME))) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TodoColumnList::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasFormat(QString::fromLatin1(CARD_MIME))) return event->ignore();
    // The id and row are copied out here because the event and its MIME data cannot be relied on
    // once this handler returns, while the signal goes out later from the event loop.
    const QString id = QString::fromUtf8(event->mimeData()->data(QString::fromLatin1(CARD_MIME)));
    const QModelIndex under = indexAt(event->position().toPoint());
    // A drop on empty space or in the gap between rows gives -1, meaning no particular card was
    // hit.
    const int r = under.isValid() ? under.row() : -1;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The board redraws every column on a drop; let the drag finish unwinding first.
    QMetaObject::invokeMethod(
        this, [this, id, r] { emit cardDropped(id, status_, r); }, Qt::QueuedConnection);
}

void TodoColumnList::keyPressEvent(QKeyEvent* event) {
    // Both keys count because the main delete key on Mac keyboards reports Backspace. The signal
    // carries no row, so the receiver has to look up the selection.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        emit removeRequested();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TodoColumnList::resizeEvent(QResizeEvent* event) {
    // The base class goes first so that the viewport has its new width when the rows are measured.
    QListWidget::resizeEvent(event);
    fit_rows();
}

// The spacing is taken off both sides: a viewport of 206 with spacing 3 gives cards 200 pixels
// wide. The floor of 60 keeps the width usable while the list is very narrow or not laid out yet.
void TodoColumnList::fit_rows() {
    // Word-wrapped titles: each row is as tall as its card at the list's current width.
    const int width = std::max(60, viewport()->width() - 2 * spacing());
    for (int i = 0; i < count(); ++i) {
        QWidget* card = itemWidget(item(i));
        if (!card) continue;
        // A wrapping title makes the card's height depend on its width, so the plain size hint is
        // used only when the layout reports no such dependency. A card needing 40 pixels gets a
        // row of 42.
        const int h = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
        item(i)->setSizeHint(QSize(width, h + 2));
    }
}

} // namespace hd
