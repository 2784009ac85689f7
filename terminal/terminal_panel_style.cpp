/*
 * Fills the numbered places of fixed Qt style sheet templates with colours read from the shared
 * palette at call time. The functions keep nothing between calls, so after a theme switch a widget
 * keeps its old colours until its owner asks again and sets the new string.
 */
#include "terminal/terminal_panel_style.h"

#include "base/palette.h"

namespace hd {

QString terminal_menu_qss() {
    const Colors& c = colors();
    // The arguments match the place numbers in order, and a number may be used twice: %3 is both
    // the menu border and the separator line, yet BORDER is passed once.
    return QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px;"
                          " font-size: 11px; }"
                          "QMenu::item { padding: 5px 22px 5px 12px; border-radius: 3px; }"
                          "QMenu::item:selected { background: %4; }"
                          "QMenu::item:disabled { color: %5; }"
                          "QMenu::separator { height: 1px; background: %3; margin: 4px 6px; }")
        .arg(c.SURFACE_CHROME, c.TEXT, c.BORDER, c.SURFACE_HOVER, c.TEXT_MUTED);
}

QString pill_qss() {
    const Colors& c = colors();
    return QStringLiteral("QLabel { color: %1; font-size: 10px; padding: 1px 4px; border-radius: 3px;"
                          " background: transparent; }"
                          "QLabel:hover { background: %2; color: %3; }")
        .arg(c.TEXT_MUTED, c.SURFACE_HOVER, c.TEXT);
}

QString strip_button_qss() {
    const Colors& c = colors();
    // QToolButton draws a small arrow when it has a menu; no image and no width keep it out of the
    // button.
    return QStringLiteral("QToolButton { border: none; background: transparent; border-radius: 3px; }"
                          "QToolButton:hover { background: %1; }"
                          "QToolButton::menu-indicator { image: none; width: 0; }")
        .arg(c.SURFACE_HOVER);
}

QString start_button_qss(const QString& agent_accent) {
    const Colors& c = colors();
    // The accent fills %2, text and border alike. The hover rule sets no border, so under the
    // pointer the text changes and the accent border stays. The accent is pasted in as given and
    // must be a colour that style sheets can read.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2; padding: 4px 12px;"
                          " border-radius: 5px; font-size: 11px; font-weight: 600; }"
                          "QPushButton:hover { background: %3; color: %4; }")
        .arg(c.SURFACE_CHROME, agent_accent, c.SURFACE_HOVER, c.TEXT);
}

QString offer_bar_qss(const QString& accent) {
    const Colors& c = colors();
    // The rules find their widgets by object name, so a widget renamed in code loses its look
    // without any error.
    return QStringLiteral(
               "QFrame#devServerOffer { background: %1; border: 1px solid %2; border-radius: 6px; }"
               "QLabel#devServerLabel { color: %3; font-size: 11px; background: transparent;"
               " border: none; }"
               "QPushButton#devServerOpen { background: transparent; color: %2;"
               " border: 1px solid %2; border-radius: 4px; padding: 3px 9px; font-size: 11px;"
               " font-weight: 600; }"
               "QPushButton#devServerOpen:hover { background: %4; color: %3; }"
               "QToolButton#devServerClose { background: transparent; color: %5; border: none;"
               " padding: 0px; font-size: 11px; }"
               "QToolButton#devServerClose:hover { background: %4; color: %3; border-radius: 3px; }")
        .arg(c.SURFACE_CHROME, accent, c.TEXT, c.SURFACE_HOVER, c.TEXT_DIM);
}

} // namespace hd
