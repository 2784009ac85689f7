#pragma once
// Hands a sideways wheel or trackpad movement from a widget that keeps the wheel for itself
// (terminals, the code editor, the device screen) to the group strip that holds it.
#include <QPoint>

class QWheelEvent;
class QWidget;

namespace hd {

// (dx, dy): the pixel delta whenever it has any component (a slow trackpad swipe can give an
// angle delta of 0), else the angle delta in eighths of a degree.
QPoint wheel_deltas(const QWheelEvent* event);

// Scrolls the first enclosing scroll area sideways by -dx (a positive dx moves toward the
// strip's left end). False when no ancestor is a scroll area; the event is left alone.
bool bubble_horizontal(QWidget* widget, int dx);

} // namespace hd
