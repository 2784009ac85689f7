/*
 * Wraps find_part so that a test reaches one named child of a sidebar row or header as its
 * concrete widget type. The accessors hold no state and share one shape: a const owner goes in and
 * a non-const pointer to the child comes out, so a test can also click it. The name strings must
 * match the object names the sidebar widgets carry.
 */
#pragma once
// The project list's row and header parts, found by their object names, for tests that read and
// click them.
#include "base/elided_label.h"
#include "shell/sidebar.h"
#include "shell/sidebar_header.h"
#include "shell/sidebar_row.h"
#include "shell/working_indicator.h"
#include "tests/support/find_part.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace hd::test {

inline QLabel* row_chip(const SidebarRow& r) {
    return find_part<QLabel>(r, "rowChip");
}
inline ElidedLabel* row_name(const SidebarRow& r) {
    return find_part<ElidedLabel>(r, "rowName");
}
inline QLabel* row_meta(const SidebarRow& r) {
    return find_part<QLabel>(r, "rowMeta");
}
inline QLabel* row_bell(const SidebarRow& r) {
    return find_part<QLabel>(r, "rowBell");
}
inline WorkingIndicator* row_working(const SidebarRow& r) {
    return find_part<WorkingIndicator>(r, "rowWorking");
}
inline QToolButton* row_close(const SidebarRow& r) {
    return find_part<QToolButton>(r, "rowClose");
}

inline QLabel* header_caption(const SidebarHeader& h) {
    return find_part<QLabel>(h, "sidebarCaption");
}
inline QPushButton* header_new(const SidebarHeader& h) {
    return find_part<QPushButton>(h, "sidebarNew");
}
inline QPushButton* header_open(const SidebarHeader& h) {
    return find_part<QPushButton>(h, "sidebarOpen");
}

} // namespace hd::test
