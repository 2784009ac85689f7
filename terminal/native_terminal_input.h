#pragma once
// The painted terminal's link to the sideways wheel hand-off to the group strip.
#include <QPoint>
#include <QString>
#include <optional>

class QWheelEvent;
class QWidget;

namespace hd {

// (dx, dy) of a wheel event: the pixel delta when it has any component, else the angle delta.
QPoint terminal_wheel_deltas(const QWheelEvent* event);
// Passes a sideways movement on to the scroll area that holds the terminal.
void terminal_bubble_horizontal(QWidget* widget, int dx);

} // namespace hd
