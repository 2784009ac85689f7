/*
 * Fills one style sheet template with three colours, the caller's or, for an empty one, a default
 * looked up during the call, so a string kept from an earlier call holds the colours of that time.
 */
#include "base/docking_style.h"

#include "base/palette.h"

namespace hd {

QString scrollbar_qss(const QString& track, const QString& handle, const QString& hover) {
    const QString t = track.isEmpty() ? colors().SURFACE_SIDEBAR : track;
    const QString h = handle.isEmpty() ? QStringLiteral("#4b4b52") : handle;
    const QString v = hover.isEmpty() ? colors().TEXT_MUTED : hover;
    // The handle's 3px margin on each side leaves 12 - 2 * 3 = 6px of the bar's thickness, so the
    // 3px radius rounds its ends fully.
    return QStringLiteral(
               "QScrollBar:vertical { background: %1; width: 12px; margin: 0; border: none; }"
               "QScrollBar:horizontal { background: %1; height: 12px; margin: 0; border: none; }"
               "QScrollBar::handle:vertical { background: %2; min-height: 28px; border-radius: 3px;"
               " margin: 3px; }"
               "QScrollBar::handle:horizontal { background: %2; min-width: 28px; border-radius: 3px;"
               " margin: 3px; }"
               "QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover {"
               " background: %3; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; background: none;"
               " border: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: %1; }"
               "QAbstractScrollArea::corner { background: %1; border: none; }")
        .arg(t, h, v);
}

} // namespace hd
