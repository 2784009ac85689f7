#pragma once
// The snapshot bar's buttons and note, found by their names.
#include "chat/screenshot_bar.h"
#include "tests/support/find_part.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace hd::test {

inline QPushButton* start_button(const ShotBar& bar) {
    return find_part<QPushButton>(bar, "shotStart");
}
inline QPushButton* done_button(const ShotBar& bar) {
    return find_part<QPushButton>(bar, "shotDone");
}
inline QToolButton* close_button(const ShotBar& bar) {
    return find_part<QToolButton>(bar, "shotClose");
}
inline QLabel* note_label(const ShotBar& bar) {
    return find_part<QLabel>(bar, "shotNote");
}

} // namespace hd::test
