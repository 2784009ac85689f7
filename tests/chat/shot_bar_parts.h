#pragma once
// The snapshot bar's buttons and note, found by their names.
#include "chat/screenshot_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace hd::test {

inline QPushButton* start_button(const ShotBar& bar) {
    return bar.findChild<QPushButton*>(QStringLiteral("shotStart"));
}
inline QPushButton* done_button(const ShotBar& bar) {
    return bar.findChild<QPushButton*>(QStringLiteral("shotDone"));
}
inline QToolButton* close_button(const ShotBar& bar) {
    return bar.findChild<QToolButton*>(QStringLiteral("shotClose"));
}
inline QLabel* note_label(const ShotBar& bar) {
    return bar.findChild<QLabel*>(QStringLiteral("shotNote"));
}

} // namespace hd::test
