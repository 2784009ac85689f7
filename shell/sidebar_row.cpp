/*
 * Lays out one project's row and switches its marks as it is told, holding no link to the project
 * afterwards: the id and colour are copied in the constructor. Status text comes in through
 * set_meta(), the two marks through their setters, and a click on the close button goes out as a
 * signal. restyle() reads the palette again for the name, meta line and close button, while the
 * chip and bell keep the project's own colour.
 */
#include "shell/sidebar_row.h"

#include "base/models.h"
#include "base/palette.h"
#include "shell/working_indicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace hd {

SidebarRow::SidebarRow(const Project& project, QWidget* parent)
    : QWidget(parent), id_(project.id), color_(project.hex()) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(8);

    chip_ = new QLabel(QStringLiteral("●"), this);
    chip_->setObjectName(QStringLiteral("rowChip"));
    chip_->setFixedWidth(12);
    chip_->setStyleSheet(QStringLiteral("color: %1; font-size: 9px; background: transparent;").arg(color_));
    row->addWidget(chip_);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(1);
    name_ = new ElidedLabel(project.name, this);
    name_->setObjectName(QStringLiteral("rowName"));
    meta_ = new QLabel(this);
    meta_->setObjectName(QStringLiteral("rowMeta"));
    meta_->setTextFormat(Qt::PlainText);
    text->addWidget(name_);
    text->addWidget(meta_);
    row->addLayout(text, 1);

    bell_mark_ = new QLabel(QStringLiteral("●"), this);
    bell_mark_->setObjectName(QStringLiteral("rowBell"));
    bell_mark_->setFixedWidth(12);
    bell_mark_->setToolTip(tr("A terminal here finished or needs input"));
    bell_mark_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; background: transparent;").arg(color_));
    // Hidden to agree with bell_ starting false. The layout gives a hidden mark's width to the
    // text, unlike the close button's.
    bell_mark_->hide();
    row->addWidget(bell_mark_);

    working_ = new WorkingIndicator(color_, this);
    working_->setObjectName(QStringLiteral("rowWorking"));
    working_->hide();
    row->addWidget(working_);

    close_btn_ = new QToolButton(this);
    close_btn_->setObjectName(QStringLiteral("rowClose"));
    close_btn_->setText(QStringLiteral("✕"));
    close_btn_->setFixedSize(16, 16);
    close_btn_->setAutoRaise(true);
    close_btn_->setCursor(Qt::PointingHandCursor);
    close_btn_->setFocusPolicy(Qt::NoFocus);
    close_btn_->setToolTip(tr("Remove this project from the list"));
    // sizePolicy() returns a copy, so the changed policy has to be set back on the button.
    QSizePolicy keep = close_btn_->sizePolicy();
    keep.setRetainSizeWhenHidden(true); // nothing shifts when it shows
    close_btn_->setSizePolicy(keep);
    close_btn_->hide();
    // Only the id is sent; the row stays in place until the receiver acts on it.
    connect(close_btn_, &QToolButton::clicked, this, [this] { emit closeRequested(id_); });
    row->addWidget(close_btn_);

    // No usage is known yet, so a new row reads "no session", or "path missing" in red when the
    // project's folder does not exist.
    set_meta(project_meta_line(std::nullopt, !project.exists()));
    restyle();
}

// missing_ has to be stored before style_meta(), which picks the colour from it. Keeping it also
// lets restyle() recolour the line later without the MetaLine.
void SidebarRow::set_meta(const MetaLine& line) {
    missing_ = line.missing;
    meta_->setText(line.text);
    style_meta();
}

void SidebarRow::style_meta() {
    meta_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; background: transparent;")
                             .arg(missing_ ? QString::fromLatin1(MISSING_RED) : colors().TEXT_MUTED));
}

void SidebarRow::set_bell(bool on) {
    bell_ = on;
    bell_mark_->setVisible(on);
}

// The indicator is stopped as well as hidden, so a row at rest does not leave it running.
void SidebarRow::set_working(bool on) {
    if (on) {
        working_->start();
        working_->show();
    } else {
        working_->stop();
        working_->hide();
    }
}

void SidebarRow::restyle() {
    const Colors& c = colors();
    name_->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600; font-size: 13px; background: transparent;").arg(c.TEXT));
    style_meta();
    close_btn_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1;"
                                             " font-size: 11px; border-radius: 3px; }"
                                             "QToolButton:hover { color: %2; background: %3; }")
                                  .arg(c.TEXT_MUTED, c.TEXT, c.SURFACE_HOVER));
}

void SidebarRow::enterEvent(QEnterEvent* event) {
    close_btn_->show();
    QWidget::enterEvent(event);
}

// Moving from the row onto one of its children, the close button included, is not a leave in Qt,
// so the button stays up to be clicked.
void SidebarRow::leaveEvent(QEvent* event) {
    close_btn_->hide();
    QWidget::leaveEvent(event);
}

} // namespace hd
