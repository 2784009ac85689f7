/*
 * Draws a 4-pixel dot in the middle of a 12-pixel square widget; while the timer runs, each 80 ms
 * tick steps the pulse and schedules a repaint at the opacity it then holds.
 */
#include "shell/working_indicator.h"

#include <QPainter>

namespace hd {

WorkingIndicator::WorkingIndicator(const QString& color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(12, 12);
    setToolTip(tr("Claude is working in this project"));
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, &WorkingIndicator::tick);
}

void WorkingIndicator::start() {
    // Starting an active QTimer again would restart its interval and delay the next tick.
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

} // namespace hd
