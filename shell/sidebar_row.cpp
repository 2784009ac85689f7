#include "shell/sidebar_row.h"

#include "base/models.h"
#include "base/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace hd {

// ---- WorkingIndicator ----

WorkingIndicator::WorkingIndicator(const QString& color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(12, 12);
    setToolTip(tr("Claude is working in this project"));
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, &WorkingIndicator::tick);
}

void WorkingIndicator::start() {
    if (!timer_.isActive()) timer_.start();
}

void WorkingIndicator::stop() {
    timer_.stop();
    update();
}

void WorkingIndicator::tick() {
    pulse_.step();
    update();
}

void WorkingIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(pulse_.opacity);
    p.setBrush(color_);
    p.drawEllipse(QRect(4, 4, 4, 4));
}

// ---- SidebarRow ----

SidebarRow::SidebarRow(const Project& project, QWidget* parent)
    : QWidget(parent), id_(project.id), color_(project.hex()) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(8);

    chip = new QLabel(QStringLiteral("●"), this);
    chip->setFixedWidth(12);
    chip->setStyleSheet(QStringLiteral("color: %1; font-size: 9px; background: transparent;").arg(color_));
    row->addWidget(chip);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(1);
    name = new ElidedLabel(project.name, this);
    meta = new QLabel(this);
    meta->setTextFormat(Qt::PlainText);
    text->addWidget(name);
    text->addWidget(meta);
    row->addLayout(text, 1);

    bell_mark = new QLabel(QStringLiteral("●"), this);
    bell_mark->setFixedWidth(12);
    bell_mark->setToolTip(tr("A terminal here finished or needs input"));
    bell_mark->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; background: transparent;").arg(color_));
    bell_mark->hide();
    row->addWidget(bell_mark);

    working = new WorkingIndicator(color_, this);
    working->hide();
    row->addWidget(working);

    close_btn = new QToolButton(this);
    close_btn->setText(QStringLiteral("✕"));
    close_btn->setFixedSize(16, 16);
    close_btn->setAutoRaise(true);
    close_btn->setCursor(Qt::PointingHandCursor);
    close_btn->setFocusPolicy(Qt::NoFocus);
    close_btn->setToolTip(tr("Remove this project from the list"));
    QSizePolicy keep = close_btn->sizePolicy();
    keep.setRetainSizeWhenHidden(true); // nothing shifts when it shows
    close_btn->setSizePolicy(keep);
    close_btn->hide();
    connect(close_btn, &QToolButton::clicked, this, [this] { emit closeRequested(id_); });
    row->addWidget(close_btn);

    set_meta(project_meta_line(std::nullopt, !project.exists()));
    restyle();
}

void SidebarRow::set_meta(const MetaLine& line) {
    missing_ = line.missing;
    meta->setText(line.text);
    style_meta();
}

void SidebarRow::style_meta() {
    meta->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; background: transparent;")
                            .arg(missing_ ? QString::fromLatin1(MISSING_RED) : colors().TEXT_MUTED));
}

void SidebarRow::set_bell(bool on) {
    bell_ = on;
    bell_mark->setVisible(on);
}

void SidebarRow::set_working(bool on) {
    if (on) {
        working->start();
        working->show();
    } else {
        working->stop();
        working->hide();
    }
}

void SidebarRow::restyle() {
    const Colors& c = colors();
    name->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600; font-size: 13px; background: transparent;").arg(c.TEXT));
    style_meta();
    close_btn->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1;"
                                            " font-size: 11px; border-radius: 3px; }"
                                            "QToolButton:hover { color: %2; background: %3; }")
                                 .arg(c.TEXT_MUTED, c.TEXT, c.SURFACE_HOVER));
}

void SidebarRow::enterEvent(QEnterEvent* event) {
    close_btn->show();
    QWidget::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent* event) {
    close_btn->hide();
    QWidget::leaveEvent(event);
}

} // namespace hd
