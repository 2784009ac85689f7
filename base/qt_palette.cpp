/*
 * Maps the theme's colours onto Qt's palette roles for active, inactive and disabled widgets and
 * installs the result for the application. The palette is a computed copy, so apply_qt_palette()
 * has to run again after colors() changes.
 */
#include "base/qt_palette.h"

#include <QApplication>

namespace hd {

QPalette qt_palette(const Colors& c) {
    const QColor term(c.SURFACE_TERM), chrome(c.SURFACE_CHROME), hover(c.SURFACE_HOVER);
    const QColor text(c.TEXT), dim(c.TEXT_DIM), muted(c.TEXT_MUTED), border(c.BORDER);
    QPalette p;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = g == QPalette::Disabled;
        p.setColor(g, QPalette::Window, chrome);
        p.setColor(g, QPalette::WindowText, off ? muted : text);
        p.setColor(g, QPalette::Base, term);
        p.setColor(g, QPalette::AlternateBase, chrome);
        p.setColor(g, QPalette::Text, off ? muted : text);
        p.setColor(g, QPalette::PlaceholderText, muted);
        p.setColor(g, QPalette::Button, hover);
        p.setColor(g, QPalette::ButtonText, off ? muted : text);
        p.setColor(g, QPalette::BrightText, text);
        p.setColor(g, QPalette::ToolTipBase, chrome);
        p.setColor(g, QPalette::ToolTipText, text);
        // A disabled selection gives up the accent for the hover colour, with dim text instead of
        // white.
        p.setColor(g, QPalette::Highlight, off ? hover : QColor(CLAUDE_ACCENT));
        p.setColor(g, QPalette::HighlightedText, off ? dim : QColor(Qt::white));
        p.setColor(g, QPalette::Link, QColor(CLAUDE_ACCENT));
        // The bevel shades are derived: 130 here means 30% brighter, and in darker() below it
        // divides the brightness by 1.3.
        p.setColor(g, QPalette::Light, hover.lighter(130));
        p.setColor(g, QPalette::Midlight, hover);
        p.setColor(g, QPalette::Mid, border);
        p.setColor(g, QPalette::Dark, term.darker(130));
        p.setColor(g, QPalette::Shadow, QColor(0, 0, 0));
    }
    return p;
}

void apply_qt_palette() {
    // The cast gives null without an application object or with a console-only one; then nothing
    // is set.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setPalette(qt_palette(colors()));
}

} // namespace hd
