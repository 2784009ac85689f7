// The findings list of a task card.
#include "agents/findings_list.h"

#include "base/palette.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace hd {

// Puts the list above a bottom row with the add-all button and the note, then lets restyle()
// colour them and fill the list. Clicks only emit signals: a row turns into an "already there" row
// once the owner answers with mark_on_board() or set_findings(), both of which end in redraw().
FindingsList::FindingsList(const QString& accent, QWidget* parent) : QWidget(parent), accent_(accent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    list_ = new QListWidget(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    column->addWidget(list_, 1);
    auto* bottom = new QHBoxLayout();
    add_all_ = new QPushButton(this);
    add_all_->setCursor(Qt::PointingHandCursor);
    add_all_->setToolTip(QStringLiteral("Put every one of these on the todo board"));
    note_ = new QLabel(this);
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    bottom->addWidget(add_all_);
    bottom->addWidget(note_, 1);
    column->addLayout(bottom);
    connect(add_all_, &QPushButton::clicked, this, [this] {
        // The findings still off the board are picked at click time, in list order. The vector is
        // local, so a receiver may call mark_on_board() during the emit without changing what is
        // being sent.
        std::vector<Finding> todo;
        for (const Finding& f : findings_)
            if (!on_board_.contains(norm_title(f.title))) todo.push_back(f);
        if (!todo.empty()) emit todoRequested(todo);
    });
    // Comes last because it styles and fills list_, note_ and add_all_, which must exist by then.
    restyle(accent);
}

QString FindingsList::note_text() const {
    return note_->text();
}

void FindingsList::set_findings(const std::vector<Finding>& findings, const QSet<QString>& on_board) {
    findings_ = findings;
    on_board_.clear();
    // Titles are stored normalised because every lookup normalises the finding's title too; a raw
    // title put in here could miss its match.
    for (const QString& t : on_board)
        on_board_.insert(norm_title(t));
    redraw();
}

void FindingsList::mark_on_board(const QSet<QString>& titles) {
    // Adds to the known titles, where set_findings() starts the set afresh.
    for (const QString& t : titles)
        on_board_.insert(norm_title(t));
    redraw();
}

void FindingsList::said(const QString& text) {
    note_->setText(text);
}

void FindingsList::restyle(const QString& accent) {
    // An empty accent keeps the current one, so a bare restyle() just picks up changed palette
    // colours.
    if (!accent.isEmpty()) accent_ = accent;
    const Colors& c = colors();
    const QString bg = TERMINAL_THEME.value(QStringLiteral("background")).isEmpty()
                           ? c.SURFACE_TERM
                           : TERMINAL_THEME.value(QStringLiteral("background"));
    list_->setStyleSheet(
        QStringLiteral("QListWidget { background: %1; color: %2; font-size: 11px; border: none; }"
                       "QListWidget::item { border-bottom: 1px solid %3; }")
            .arg(bg, c.TEXT, c.BORDER));
    note_->setStyleSheet(QStringLiteral("color: %1; font-size: 9px;").arg(c.TEXT_MUTED));
    add_all_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2; "
                       "border-radius: 3px; font-size: 9px; padding: 1px 6px; }"
                       "QPushButton:hover { color: %3; background: %4; border-color: %5; }"
                       "QPushButton:disabled { color: %6; }")
            .arg(c.TEXT_DIM, c.BORDER, c.TEXT, c.SURFACE_HOVER, accent_, c.TEXT_MUTED));
    // A row gets its accent when it is built, so the rows must be built again to show a new one.
    redraw();
}

void FindingsList::redraw() {
    list_->clear();
    int left = 0;
    for (const Finding& f : findings_) {
        const bool on = on_board_.contains(norm_title(f.title));
        if (!on) ++left;
        auto* item = new QListWidgetItem(list_);
        item->setFlags(Qt::ItemIsEnabled);
        QString tip = f.body.left(600);
        if (!tip.isEmpty()) tip += QStringLiteral("\n\n");
        tip += on ? QStringLiteral("Already on the todo board.")
                  : QStringLiteral("Click to add it to the todo board.");
        // Escaping comes before the line breaks are turned into tags; the other way round the tags
        // themselves would be escaped and shown as text.
        item->setToolTip(tip.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
        auto* row = new FindingRow(f, on, accent_, list_);
        // The handlers outlive this loop and findings_ may be replaced meanwhile, so each keeps
        // its own copy.
        const Finding copy = f;
        if (!on) connect(row, &FindingRow::add, this, [this, copy] { emit todoRequested({copy}); });
        connect(row, &FindingRow::open, this, [this, copy] { emit openRequested(copy.file, copy.line); });
        // The item does not take its height from the widget placed on it, so the row's size is
        // handed over here.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    if (left > 0) {
        add_all_->setText(QStringLiteral("Add all (%1)").arg(left));
        add_all_->setEnabled(true);
    } else {
        add_all_->setText(QStringLiteral("All on the board"));
        add_all_->setEnabled(false);
    }
    // Only an empty note gets the hint, so a message set through said() survives later redraws.
    if (note_->text().isEmpty() && left > 0)
        note_->setText(QStringLiteral("Click one to put it on the todo board."));
}

} // namespace hd
