/*
 * Keeps buttons in one row and, when they are too wide, hides some and offers them in a menu
 * behind the ⋯ button. Adding a button, changing its wanted flag, resizing and showing all end in
 * refit, which works out the folded flags afresh and sets what is visible. The menu is built from
 * those flags when it opens, and picking an entry clicks the hidden button, so the button's own
 * connections do the work.
 */
#include "shell/folding_button_row.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>

namespace hd {

FoldingButtonRow::FoldingButtonRow(QWidget* parent) : QWidget(parent) {
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    // The row's minimum is the "⋯" button's, not the sum of the buttons shown now.
    layout_->setSizeConstraint(QLayout::SetNoConstraint);
    layout_->addStretch(1); // the buttons keep to the right end
    more_ = new QToolButton(this);
    more_->setObjectName(QStringLiteral("headerMore"));
    more_->setText(QStringLiteral("⋯"));
    more_->setToolTip(QStringLiteral("More — what does not fit in this width"));
    more_->setCursor(Qt::PointingHandCursor);
    more_->setFocusPolicy(Qt::NoFocus);
    more_->hide();
    connect(more_, &QToolButton::clicked, this, &FoldingButtonRow::show_menu);
    layout_->addWidget(more_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void FoldingButtonRow::add_button(QPushButton* button, int fold_rank) {
    button->setParent(this);
    // Inserted before the ⋯ button, which so stays last, with the others in the order they were
    // added.
    layout_->insertWidget(layout_->indexOf(more_), button);
    entries_.push_back({button, fold_rank});
    refit();
}

void FoldingButtonRow::set_wanted(QPushButton* button, bool wanted) {
    for (Entry& e : entries_)
        if (e.button == button) e.wanted = wanted;
    refit();
}

bool FoldingButtonRow::wanted(const QPushButton* button) const {
    for (const Entry& e : entries_)
        if (e.button == button) return e.wanted;
    return false;
}

std::vector<QPushButton*> FoldingButtonRow::folded() const {
    std::vector<QPushButton*> out;
    for (const Entry& e : entries_)
        if (e.wanted && e.folded) out.push_back(e.button);
    return out;
}

// Measures what the current folded flags would show, so refit can change a flag and ask again.
// Gaps count only between buttons: three of width 50 with spacing 8 need 166.
int FoldingButtonRow::wanted_width(bool with_more) const {
    int width = 0;
    int count = 0;
    for (const Entry& e : entries_) {
        if (!e.wanted || e.folded) continue;
        width += e.button->sizeHint().width();
        ++count;
    }
    if (with_more) {
        width += more_->sizeHint().width();
        ++count;
    }
    return width + std::max(0, count - 1) * layout_->spacing();
}

// Folded buttons count too. The hint thus keeps asking for the full row, and does not shrink as
// buttons fold.
QSize FoldingButtonRow::sizeHint() const {
    int width = 0;
    int count = 0;
    int height = more_->sizeHint().height();
    for (const Entry& e : entries_) {
        if (!e.wanted) continue;
        width += e.button->sizeHint().width();
        height = std::max(height, e.button->sizeHint().height());
        ++count;
    }
    return {width + std::max(0, count - 1) * layout_->spacing(), height};
}

// Room for the ⋯ button and the wanted ones that never fold, each of these with one gap.
QSize FoldingButtonRow::minimumSizeHint() const {
    int width = more_->sizeHint().width();
    for (const Entry& e : entries_)
        if (e.wanted && e.rank >= KEEP_RANK) width += e.button->sizeHint().width() + layout_->spacing();
    return {width, more_->sizeHint().height()};
}

void FoldingButtonRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitted_ = true;
    refit();
}

void FoldingButtonRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refit();
}

void FoldingButtonRow::refit() {
    for (Entry& e : entries_)
        e.folded = false;
    // Before the row has a width of its own nothing folds: every wanted button stays shown.
    if (fitted_ && wanted_width(false) > width()) {
        std::vector<Entry*> order;
        for (Entry& e : entries_)
            if (e.wanted) order.push_back(&e);
        // The lowest rank folds first; a stable sort keeps equal ranks in the order they were
        // added.
        std::stable_sort(order.begin(), order.end(),
                         [](const Entry* a, const Entry* b) { return a->rank < b->rank; });
        for (Entry* e : order) {
            // Measured with the ⋯ button, since folding anything brings it in. The list is sorted,
            // so from the first KEEP_RANK entry on nothing may fold and the loop can stop.
            if (wanted_width(true) <= width() || e->rank >= KEEP_RANK) break;
            e->folded = true;
        }
        // A narrower button folded on the way may fit in what the wider ones left.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            if (!(*it)->folded) continue;
            (*it)->folded = false;
            if (wanted_width(true) > width()) (*it)->folded = true;
        }
    }
    bool any_folded = false;
    for (const Entry& e : entries_) {
        e.button->setVisible(e.wanted && !e.folded);
        any_folded = any_folded || (e.wanted && e.folded);
    }
    more_->setVisible(any_folded);
}

QMenu* FoldingButtonRow::build_menu() {
    auto* menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    for (QPushButton* b : folded()) {
        QString text = b->text();
        // A button with only an icon is named by its tooltip up to the dash: `Open — shows the
        // file` gives `Open`.
        if (text.isEmpty()) text = b->toolTip().section(QStringLiteral(" — "), 0, 0);
        QAction* a = menu->addAction(b->icon(), text);
        a->setToolTip(b->toolTip());
        // The button is also the connection's context, so the connection goes when the button is
        // destroyed.
        connect(a, &QAction::triggered, b, [b] { b->click(); });
    }
    return menu;
}

void FoldingButtonRow::show_menu() {
    QMenu* menu = build_menu();
    // popup returns at once, so the menu has to delete itself on closing; otherwise each one
    // opened would live as long as the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(more_->mapToGlobal(QPoint(0, more_->height() + 2)));
}

} // namespace hd
