#pragma once
// The program's icon (assets/harrowdeck.svg) drawn with QPainter at whatever size is asked. Read
// from the SVG file, the window's icon would load Qt's SVG icon plugin and library at every start.
#include <QIcon>

namespace hd {

QIcon app_icon();

} // namespace hd
