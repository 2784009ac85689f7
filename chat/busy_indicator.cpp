/*
 * Paints three dots and an ellipsis, with a timer moving the fade on. A step every 80 ms over 8
 * frames makes one cycle 640 ms long.
 */
#include "chat/busy_indicator.h"

#include "base/palette.h"

#include <QPainter>
#include <cmath>

namespace hd {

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
        // Each dot lags the one before by about a third of the cycle. The second fmod lifts
        // negatives: frame 0, dot 1 gives -2.67, then 5.33, so opacity 0.33.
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
