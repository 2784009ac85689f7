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
    : QFrame(parent), item(attachment), accent(accent_hex) {
    setObjectName(QStringLiteral("chatChip"));
    setToolTip(item.detail());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 3, 3, 3);
    row->setSpacing(5);
    thumb = new QLabel(this);
    name = new QLabel(short_chip_name(item.name), this);
    drop = new QToolButton(this);
    drop->setFixedSize(16, 16);
    drop->setCursor(Qt::PointingHandCursor);
    drop->setToolTip(QStringLiteral("Don't send this"));
    if (item.is_image()) {
        if (auto image = display_image(item.data, CHIP_THUMB)) {
            thumb->setPixmap(QPixmap::fromImage(image->scaled(
                CHIP_THUMB, CHIP_THUMB, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
        }
    }
    row->addWidget(thumb, 0, Qt::AlignVCenter);
    row->addWidget(name, 1);
    row->addWidget(drop);
    connect(drop, &QToolButton::clicked, this, [this] { emit removed(this); });
    restyle();
}

void Chip::restyle() {
    const Colors& c = colors();
    if (!item.is_image()) thumb->setPixmap(line_icon(QStringLiteral("file"), 11, c.TEXT_MUTED));
    drop->setIcon(QIcon(line_icon(QStringLiteral("nav-stop"), 8, c.TEXT_MUTED)));
    const QString border = item.note.isEmpty() ? c.BORDER : accent;
    setStyleSheet(
        QStringLiteral("QFrame#chatChip { background: %1; border: 1px solid %2; border-radius: 5px; }"
                       "QLabel { background: transparent; border: none; color: %3; font-size: 11px; }"
                       "QToolButton { border: none; background: transparent; }"
                       "QToolButton:hover { background: %4; border-radius: 3px; }")
            .arg(c.SURFACE_CHROME, border, c.TEXT, c.SURFACE_HOVER));
}

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(80, 16);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        frame_ = (frame_ + 1) % 8;
        update();
    });
}

void BusyIndicator::start() {
    frame_ = 0;
    timer_.start();
}

void BusyIndicator::stop() {
    timer_.stop();
    update();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text(colors().TEXT);
    painter.setPen(Qt::NoPen);
    painter.setBrush(text);
    for (int i = 0; i < 3; ++i) {
        const double r = std::fmod(std::fmod(frame_ - 2.67 * i, 8.0) + 8.0, 8.0);
        painter.setOpacity(std::max(0.3, 1.0 - r / 8.0));
        painter.drawEllipse(QRectF(20 + 20 * i, 8, 4, 4));
    }
    painter.setOpacity(1.0);
    painter.setPen(text);
    painter.setFont(font());
    painter.drawText(QRect(70, 4, 10, 12), Qt::AlignLeft, QStringLiteral("\u2026"));
}

} // namespace hd
