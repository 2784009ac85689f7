#pragma once
// A docked panel's title strip and what sits on it, found by their object names, for tests that
// read the title and icon, drag the strip or press close.
#include "base/docking_panel.h"
#include "tests/support/find_part.h"

#include <QFrame>
#include <QLabel>
#include <QToolButton>

namespace hd::test {

inline QFrame* panel_strip(const DockPanel& p) {
    return find_part<QFrame>(p, "strip");
}
inline QLabel* panel_icon(const DockPanel& p) {
    return find_part<QLabel>(p, "panelIcon");
}
inline QLabel* panel_title(const DockPanel& p) {
    return find_part<QLabel>(p, "panelTitle");
}
inline QToolButton* panel_close(const DockPanel& p) {
    return find_part<QToolButton>(p, "panelClose");
}

} // namespace hd::test
