#include "terminal/todo_board.h"

#include "base/keys.h"
#include "base/palette.h"
#include "base/window_keys.h"
#include "terminal/todo_card_widget.h"
#include "terminal/todo_column_list.h"
#include "terminal/todo_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace hd {

// Any status other than doing or done gets the muted text colour of the palette. The two fixed
// tints stay the same in every theme.
QString TodoBoard::column_tint(const QString& status) {
    if (status == QLatin1String(DOING)) return QStringLiteral("#d29922");
    if (status == QLatin1String(DONE)) return QStringLiteral("#3fb950");
    return colors().TEXT_MUTED;
}

// Builds the widgets once; later calls only restyle and refill them. The closing restyle touches
// the labels and lists through their members, so it has to come after all of them are created.
TodoBoard::TodoBoard(QWidget* parent) : FloatingPanel(parent) {
    setObjectName(QStringLiteral("TodoBoard"));
    resize(640, 420);
    setMinimumSize(460, 260);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 22); // room for the corner grip
    outer->setSpacing(0);

    header_frame_ = new QFrame(this);
    header_frame_->setObjectName(QStringLiteral("TodoBoardHeader"));
    auto* head = new QHBoxLayout(header_frame_);
    head->setContentsMargins(12, 9, 12, 9);
    head->setSpacing(6);
    dot_ = new QLabel(QStringLiteral("●"), header_frame_);
    name_ = new QLabel(header_frame_);
    // QLabel guesses the format by default and would render a project name such as "<b>x</b>" as
    // markup.
    name_->setTextFormat(Qt::PlainText);
    add_ = new QPushButton(tr("+ Todo"), header_frame_);
    add_->setToolTip(tr("Write a new card"));
    add_->setCursor(Qt::PointingHandCursor);
    close_ = new QPushButton(QStringLiteral("✕"), header_frame_);
    close_->setFixedWidth(26);
    // Taking the first key needs at least one key bound to the board.
    close_->setToolTip(tr("Close (%1)").arg(shortcut_text(window_keys(WindowKey::TodoBoard).first())));
    close_->setCursor(Qt::PointingHandCursor);
    head->addWidget(dot_);
    head->addWidget(name_);
    head->addStretch(1);
    head->addWidget(add_);
    head->addWidget(close_);
    outer->addWidget(header_frame_);
    set_header(header_frame_);
    connect(add_, &QPushButton::clicked, this, &TodoBoard::add_todo);
    connect(close_, &QPushButton::clicked, this, &FloatingPanel::close_panel);

    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(10, 8, 10, 4);
    columns->setSpacing(8);
    // One index serves COLUMNS, the lists, the headings and the counts, so the order of COLUMNS is
    // the order on screen. Those arrays hold three entries each: a fourth status needs them
    // enlarged as well.
    for (size_t i = 0; i < COLUMNS.size(); ++i) {
        const QString status = QString::fromLatin1(COLUMNS[i].first);
        auto* col = new QVBoxLayout;
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(4);
        auto* heading_row = new QHBoxLayout;
        heading_row->setContentsMargins(2, 0, 2, 0);
        heading_row->setSpacing(5);
        headings_[i] = new QLabel(tr(COLUMNS[i].second), this);
        counts_[i] = new QLabel(QStringLiteral("0"), this);
        heading_row->addWidget(headings_[i]);
        heading_row->addWidget(counts_[i]);
        heading_row->addStretch(1);
        col->addLayout(heading_row);
        lists_[i] = new TodoColumnList(status, this);
        col->addWidget(lists_[i], 1);
        columns->addLayout(col, 1);
        connect(lists_[i], &TodoColumnList::cardDropped, this, &TodoBoard::card_dropped);
        connect(lists_[i], &TodoColumnList::removeRequested, this, &TodoBoard::remove_selected);
        connect(lists_[i], &QListWidget::itemDoubleClicked, this,
                [this, i](QListWidgetItem* item) { edit_card(lists_[i]->list_index(lists_[i]->row(item))); });
    }
    outer->addLayout(columns, 1);

    status_ = new QLabel(this);
    status_->setWordWrap(true);
    outer->addWidget(status_);

    restyle();
}

// Gives -1 for a status without a column. The lookups below turn that into a null pointer, and
// draw puts such a card in the first column.
int TodoBoard::column_of(const QString& status) const {
    for (size_t i = 0; i < COLUMNS.size(); ++i)
        if (status == QLatin1String(COLUMNS[i].first)) return int(i);
    return -1;
}

TodoColumnList* TodoBoard::column(const QString& status) const {
    const int i = column_of(status);
    return i < 0 ? nullptr : lists_[size_t(i)];
}

QLabel* TodoBoard::count_label(const QString& status) const {
    const int i = column_of(status);
    return i < 0 ? nullptr : counts_[size_t(i)];
}

QLabel* TodoBoard::heading_label(const QString& status) const {
    const int i = column_of(status);
    return i < 0 ? nullptr : headings_[size_t(i)];
}

// Replaces whatever project was loaded before. The accent is settled before restyle, which colours
// the dot with it.
void TodoBoard::load_project(const QString& name, const QString& path, const QString& accent) {
    path_ = path;
    name_text_ = name;
    name_->setText(name);
    setWindowTitle(tr("%1 — todo").arg(name));
    accent_ = accent.isEmpty() ? QString::fromLatin1(DEFAULT_ACCENT) : accent;
    restyle();
    // The stamp is taken first: an edit that lands between the two reads makes the next save re-read.
    stamp_ = todo_file_stamp(path);
    todos_ = load_todos(path);
    draw();
}

// Reads the palette afresh, so it has to be called again after a theme switch. It ends in a
// redraw, so the cards are rebuilt as well.
void TodoBoard::restyle() {
    const Colors& c = colors();
    setStyleSheet(
        QStringLiteral(
            "#TodoBoard { background: %1; border: 1px solid %2; }"
            "#TodoBoardHeader { background: %3; border: none; border-bottom: 1px solid %2; }"
            "#TodoBoardHeader QPushButton { background: transparent; color: %4; border: 1px solid %2;"
            " padding: 3px 9px; border-radius: 4px; font-size: 11px; }"
            "#TodoBoardHeader QPushButton:hover { background: %5; color: %6; border: 1px solid %7; }")
            .arg(c.SURFACE_TERM, c.BORDER, c.SURFACE_SIDEBAR, c.TEXT_DIM, c.SURFACE_HOVER, c.TEXT,
                 c.TEXT_MUTED));
    dot_->setStyleSheet(QStringLiteral("background: transparent; color: %1; font-size: 11px;").arg(accent_));
    name_->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 13px; font-weight: 600;").arg(c.TEXT));
    for (size_t i = 0; i < COLUMNS.size(); ++i) {
        headings_[i]->setStyleSheet(
            QStringLiteral("background: transparent; color: %1; font-size: 10px; font-weight: 600;"
                           " letter-spacing: 0.6px;")
                .arg(column_tint(QString::fromLatin1(COLUMNS[i].first))));
        counts_[i]->setStyleSheet(
            QStringLiteral("background: transparent; color: %1; font-size: 10px;").arg(c.TEXT_MUTED));
        lists_[i]->restyle();
    }
    status_->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 10px;").arg(c.TEXT_MUTED));
    draw();
}

void TodoBoard::draw() {
    for (TodoColumnList* list : lists_)
        list->clear();
    for (int i = 0; i < int(todos_.size()); ++i) {
        const int col = column_of(todos_[size_t(i)].status);
        lists_[size_t(col < 0 ? 0 : col)]->add_card(todos_[size_t(i)], i);
    }
    for (size_t i = 0; i < lists_.size(); ++i)
        counts_[i]->setText(QString::number(lists_[i]->count()));
    status_->setText(board_status_text(todos_));
}

// The one way from a user's change to the file. If the change no longer finds its card, nothing is
// saved.
void TodoBoard::commit(const TodoChange& change) {
    if (!path_) return;
    QString note;
    const TodoFileStamp now = todo_file_stamp(*path_);
    // Both conditions count: a changed file that is malformed is not taken over, and the change
    // goes onto the board's own list instead.
    if (now != stamp_ && todo_file_is_sound(*path_)) {
        // Someone else rewrote the file since the board read it: take theirs, then this one change.
        std::vector<Todo> fresh = load_todos(*path_);
        if (!apply_change(fresh, change)) {
            todos_ = std::move(fresh);
            // This stamp was taken before the list was read, so an edit that lands in between
            // still differs from it and is noticed at the next commit.
            stamp_ = now;
            draw();
            status_->setText(
                tr("The todo file was changed outside the board; that card is no longer in it."));
            return;
        }
        todos_ = std::move(fresh);
    } else if (!apply_change(todos_, change)) {
        return;
    }
    const bool saved = save_todos(*path_, todos_);
    // Taken again after the write, or the board would see its own save as someone else's change
    // next time. After a failed save the old stamp stays.
    if (saved) stamp_ = todo_file_stamp(*path_);
    draw();
    // Set after draw, which would overwrite it with the standard text.
    if (!saved) status_->setText(QString::fromUtf8(BOARD_SAVE_FAILED_TEXT));
}

void TodoBoard::add_todo() {
    if (!path_) return;
    TodoDialog dialog(this, false);
    // A dialog accepted with an empty title is treated like a cancelled one.
    if (dialog.exec() != QDialog::Accepted || dialog.title().isEmpty()) return;
    commit(TodoChange::add(Todo::make(dialog.title(), dialog.body())));
}

void TodoBoard::edit_card(int index) {
    if (!path_ || index < 0 || index >= int(todos_.size())) return;
    const Todo card = todos_[size_t(index)];
    TodoDialog dialog(this, true, card.title, card.body);
    if (dialog.exec() != QDialog::Accepted || dialog.title().isEmpty()) return;
    // The list may have been redrawn while the dialog was up; find the card again.
    const int at = find_todo(todos_, card.id, index);
    if (at < 0) return;
    commit(TodoChange::edit(todos_, at, dialog.title(), dialog.body()));
}

// Several columns can each have a selected card, so the keyboard focus decides which one is meant.
// Without focus in a column nothing is removed.
void TodoBoard::remove_selected() {
    for (TodoColumnList* list : lists_) {
        if (!list->hasFocus()) continue;
        const QList<QListWidgetItem*> chosen = list->selectedItems();
        if (chosen.isEmpty()) return;
        commit(TodoChange::remove(todos_, list->list_index(list->row(chosen.first()))));
        return;
    }
}

void TodoBoard::card_dropped(const QString& id, const QString& status, int row) {
    if (const auto change = TodoChange::move(todos_, id, status, row)) commit(*change);
}

void TodoBoard::show_panel() {
    // The keyboard on the board: the arrows walk the cards, Delete removes one, Escape closes.
    TodoColumnList* first = lists_[0];
    // Focus already on a child of the board stays where it is. isAncestorOf is false for the board
    // itself, so focus on the bare panel still moves to the first column.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        FloatingPanel::show_panel(); // it has the keyboard already
        return;
    }
    // The arrow keys need a current row to start from; one chosen earlier is kept.
    if (first->currentRow() < 0 && first->count() > 0) first->setCurrentRow(0);
    show_with_keyboard(first);
}

// Gets the keys that the focused child did not use. Backspace removes like Delete, and both are
// accepted even when nothing was selected, so they do not travel on to a parent widget.
void TodoBoard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        remove_selected();
        event->accept();
        return;
    }
    FloatingPanel::keyPressEvent(event);
}

} // namespace hd
