/*
 * Shows the state object's offer as a bar floating over the terminal. Button clicks and the menu
 * action go to the state, whose changed signal comes back to sync(), which alone shows the bar and
 * fills in its texts. place() then fits the bar to the terminal's width and has to run again when
 * that width changes.
 */
#include "terminal/dev_server_offer.h"

#include "base/line_icons.h"
#include "terminal/terminal_panel_logic.h"
#include "terminal/terminal_panel_style.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace hd {

DevServerOffer::DevServerOffer(QWidget* terminal, int life_ms) : QFrame(terminal) {
    setObjectName(QStringLiteral("devServerOffer"));
    // The terminal's I-beam would suggest the bar is text to select.
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_StyledBackground);
    state_ = new DevServerOfferState(this, life_ms);

    icon_ = new QLabel(this);
    icon_->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("devServerLabel"));
    open_ = new QPushButton(tr("Open in panel"), this);
    open_->setObjectName(QStringLiteral("devServerOpen"));
    open_->setCursor(Qt::PointingHandCursor);
    open_->setFocusPolicy(Qt::NoFocus); // the terminal under it keeps the keyboard
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("devServerClose"));
    close_->setText(QStringLiteral("✕"));
    close_->setFixedSize(18, 18);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setToolTip(tr("Dismiss — right-click to stop offering these"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 6, 6);
    row->setSpacing(8);
    row->addWidget(icon_);
    row->addWidget(label_);
    row->addWidget(open_);
    row->addWidget(close_);

    connect(open_, &QPushButton::clicked, state_, &DevServerOfferState::accept);
    connect(close_, &QToolButton::clicked, state_, &DevServerOfferState::dismiss);
    connect(state_, &DevServerOfferState::accepted, this, &DevServerOffer::accepted);
    connect(state_, &DevServerOfferState::changed, this, &DevServerOffer::sync);
    // Without an explicit hide, Qt would show this child together with its parent, before there is
    // an offer.
    hide();
}

void DevServerOffer::offer(const QString& url, const QString& accent) {
    // Styled first, because the state emits changed from within offer() and sync() then measures
    // the bar with the style in force.
    restyle(accent);
    state_->offer(url); // sync() shows and places the bar
}

void DevServerOffer::sync() {
    if (!state_->is_visible()) {
        hide();
        return;
    }
    setToolTip(state_->tooltip());
    label_->setText(state_->label());
    // Shown before it is placed, since place() returns at once for a bar that isn't visible.
    show();
    place();
    raise();
}

void DevServerOffer::place() {
    if (!isVisible() || !parentWidget()) return;
    // An earlier call may have cut or hidden the label, so each pass starts again from the full
    // text; otherwise the label would stay short after the terminal widens.
    label_->setText(state_->label());
    label_->show();
    adjustSize();
    const int terminal_width = parentWidget()->width();
    const int room = terminal_width - 24;
    // In a terminal 300 wide the room is 276. If the bar wants 340, of which the label takes 180,
    // the other parts need 160 and the label is cut to 116.
    if (width() > room) {
        // Cut the label so the buttons stay inside the pane; drop it when it would say nothing.
        const int others = width() - label_->sizeHint().width();
        const QString cut =
            label_->fontMetrics().elidedText(state_->label(), Qt::ElideRight, std::max(0, room - others));
        // One character or none means that at most the ellipsis is left of the text.
        if (cut.size() <= 1) {
            label_->hide();
        } else {
            label_->setText(cut);
        }
        adjustSize();
    }
    move(offer_bar_pos(terminal_width, size()));
}

void DevServerOffer::restyle(const QString& accent) {
    accent_ = accent;
    icon_->setPixmap(line_icon(QStringLiteral("web"), 12, accent));
    setStyleSheet(offer_bar_qss(accent));
}

QMenu* DevServerOffer::build_menu() {
    auto* menu = new QMenu(this);
    // popup() returns while the menu is still open, so the menu deletes itself on closing. A
    // pointer from build_menu() must not be used after that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // QMenu doesn't show its actions' tooltips unless told to.
    menu->setToolTipsVisible(true);
    menu->setStyleSheet(terminal_menu_qss());
    QAction* stop = menu->addAction(tr("Stop offering dev servers"));
    stop->setToolTip(tr("Turn back on from any terminal's saved-commands menu"));
    connect(stop, &QAction::triggered, state_, &DevServerOfferState::stop_offering);
    return menu;
}

void DevServerOffer::contextMenuEvent(QContextMenuEvent* event) {
    build_menu()->popup(event->globalPos());
    // An accepted event isn't passed on to the terminal underneath.
    event->accept();
}

} // namespace hd
