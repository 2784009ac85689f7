/*
 * Draws a progress bar and then paints its inner division lines on top, with division_x() giving
 * each line's position and division_in_fill() choosing its colour.
 */
#include "terminal/day_divided_bar.h"

#include "base/palette.h"
#include "terminal/usage_panel_model.h"

#include <QPainter>

namespace hd {

DayDividedBar::DayDividedBar(int divisions, QWidget* parent) : QProgressBar(parent), divisions_(divisions) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
    setFixedHeight(4);
}

void DayDividedBar::set_divisions(int divisions) {
    divisions_ = divisions;
    update();
}

void DayDividedBar::paintEvent(QPaintEvent* event) {
    QProgressBar::paintEvent(event);
    if (divisions_ <= 1) return;
    QPainter p(this);
    const Colors& c = colors();
    const int w = width();
    // Both ends are left out: 7 divisions give 6 lines, for i = 1 to 6.
    for (int i = 1; i < divisions_; ++i) {
        const int x = division_x(w, i, divisions_);
        // A line over the filled part takes another colour than one over the empty part.
        p.setPen(QColor(division_in_fill(x, w, value(), minimum(), maximum()) ? c.SURFACE_TERM : c.BORDER));
        p.drawLine(x, 0, x, height());
    }
}

} // namespace hd
