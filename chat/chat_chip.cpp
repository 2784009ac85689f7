/*
 * Builds the chip from its own copy of the attachment, so later changes to the pending list do not
 * reach it. The constructor sets what stays fixed, then restyle applies whatever depends on the
 * palette or accent and can be called again when either changes.
 */
#include "chat/chat_chip.h"

#include "base/line_icons.h"
#include "base/palette.h"
#include "chat/chat_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <cmath>

namespace hd {

Chip::Chip(const Attachment& attachment, const QString& accent_hex, QWidget* parent)
    : QFrame(parent), item_(attachment), accent_(accent_hex) {
    setObjectName(QStringLiteral("chatChip"));
    setToolTip(item_.detail());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 3, 3, 3);
    row->setSpacing(5);
    thumb_ = new QLabel(this);
    thumb_->setObjectName(QStringLiteral("chatChipThumb"));
    name_ = new QLabel(short_chip_name(item_.name), this);
    name_->setObjectName(QStringLiteral("chatChipName"));
    drop_ = new QToolButton(this);
    drop_->setObjectName(QStringLiteral("chatChipDrop"));
    drop_->setFixedSize(16, 16);
    drop_->setCursor(Qt::PointingHandCursor);
    drop_->setToolTip(QStringLiteral("Don't send this"));
    if (item_.is_image()) {
        if (auto image = display_image(item_.data, CHIP_THUMB)) {
            // Expanding fills the square on both sides, so a wide image ends up wider than
            // CHIP_THUMB rather than leaving a gap above and below.
            thumb_->setPixmap(QPixmap::fromImage(image->scaled(
                CHIP_THUMB, CHIP_THUMB, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
        }
    }
    row->addWidget(thumb_, 0, Qt::AlignVCenter);
    row->addWidget(name_, 1);
    row->addWidget(drop_);
    // The chip only reports the click and passes itself, so the receiver can find its position in
    // the row; it does not remove itself.
    connect(drop_, &QToolButton::clicked, this, [this] { emit removed(this); });
    restyle();
}

void Chip::set_accent(const QString& accent) {
    accent_ = accent;
    restyle();
}

void Chip::restyle() {
    const Colors& c = colors();
    // The icon has its colour drawn in, so it is made anew here; an image's thumbnail is left
    // alone.
    if (!item_.is_image()) thumb_->setPixmap(line_icon(QStringLiteral("file"), 11, c.TEXT_MUTED));
    drop_->setIcon(QIcon(line_icon(QStringLiteral("nav-stop"), 8, c.TEXT_MUTED)));
    // An item with a note, such as an image that could only go as a path, stands out by an accent
    // border.
    const QString border = item_.note.isEmpty() ? c.BORDER : accent_;
    setStyleSheet(
        QStringLiteral("QFrame#chatChip { background: %1; border: 1px solid %2; border-radius: 5px; }"
                       "QLabel { background: transparent; border: none; color: %3; font-size: 11px; }"
                       "QToolButton { border: none; background: transparent; }"
                       "QToolButton:hover { background: %4; border-radius: 3px; }")
            .arg(c.SURFACE_CHROME, border, c.TEXT, c.SURFACE_HOVER));
}

} // namespace hd
