/*
 * Builds a fixed-height strip with a caption and two mouse-only buttons, and passes each button's
 * click on as a signal, so the receiver decides what New and Open do. The constructor makes the
 * children once and ends with restyle(), which can be called again after a palette change to
 * recolour them in place.
 */
#include "shell/sidebar_header.h"

#include "base/keys.h"
#include "base/palette.h"
#include "base/window_keys.h"
#include "shell/plus_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace hd {

SidebarHeader::SidebarHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sidebarheader"));
    // A QWidget subclass paints no style sheet background or border without this attribute, and
    // restyle() relies on both.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(34);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 6, 0);
    row->setSpacing(4);

    caption_ = new QLabel(tr("PROJECTS"), this);
    caption_->setObjectName(QStringLiteral("sidebarCaption"));
    // The stretch of 1 gives the caption all spare width, which keeps the buttons at the right
    // edge.
    row->addWidget(caption_, 1);

    new_btn_ = new PlusButton(tr("New"), this);
    new_btn_->setObjectName(QStringLiteral("sidebarNew"));
    new_btn_->setCursor(Qt::PointingHandCursor);
    new_btn_->setToolTip(tr("Create a new project folder and workspace"));
    // Mouse buttons (the window's shortcuts do the same): holding the keyboard, a Space typed for
    // a terminal would press them.
    new_btn_->setFocusPolicy(Qt::NoFocus);
    connect(new_btn_, &QPushButton::clicked, this, &SidebarHeader::newRequested);
    row->addWidget(new_btn_);

    open_btn_ = new QPushButton(tr("Open"), this);
    open_btn_->setObjectName(QStringLiteral("sidebarOpen"));
    open_btn_->setCursor(Qt::PointingHandCursor);
    // first() needs a non-empty list, so OpenFolder must keep at least one shortcut. The text is
    // built once here; restyle() does not refresh it.
    open_btn_->setToolTip(tr("Open a folder that already exists (%1)")
                              .arg(shortcut_text(window_keys(WindowKey::OpenFolder).first())));
    open_btn_->setFocusPolicy(Qt::NoFocus);
    connect(open_btn_, &QPushButton::clicked, this, &SidebarHeader::openRequested);
    row->addWidget(open_btn_);
    restyle();
}

void SidebarHeader::restyle() {
    const Colors& c = colors();
    // The object name in the selector keeps this background and border off the child widgets.
    setStyleSheet(QStringLiteral("QWidget#sidebarheader { background: %1; border: none;"
                                 " border-right: 1px solid %2; border-bottom: 1px solid %2; }")
                      .arg(c.SURFACE_SIDEBAR, c.BORDER));
    caption_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10px; font-weight: 700; letter-spacing: 0.6px;"
                       " background: transparent;")
            .arg(c.TEXT_MUTED));
    const QString button = QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                                          " font-size: 11px; padding: 3px 6px; border-radius: 3px; }"
                                          "QPushButton:hover { color: %2; background: %3; }")
                               .arg(c.TEXT_DIM, c.TEXT, c.SURFACE_HOVER);
    new_btn_->setStyleSheet(button);
    new_btn_->set_plus_colors(QColor(c.TEXT_DIM), QColor(c.TEXT));
    open_btn_->setStyleSheet(button);
}

} // namespace hd
