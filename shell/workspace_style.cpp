/*
 * Builds the Qt style sheets for the workspace's background, header, labels, buttons and group
 * chips. Each function reads colors() when called and keeps nothing, so a string already set on a
 * widget holds the old colours until the caller fetches it again and applies it. The background
 * and header rules match by object name, the button rules by widget class, and the two label
 * strings are bare declarations for the widget they are set on.
 */
#include "shell/workspace_style.h"

#include "agent_cli/agent_clis.h"
#include "base/palette.h"

namespace hd {

QString workspace_background_qss() {
    return QStringLiteral("#workspace { background: %1; }").arg(colors().SURFACE_TERM);
}

QString header_qss() {
    const Colors& c = colors();
    return QStringLiteral("#workspaceHeader { background: %1; border-bottom: 1px solid %2; }")
        .arg(c.SURFACE_CHROME, c.BORDER);
}

QString name_label_qss() {
    return QStringLiteral("color: %1; font-weight: 600; font-size: 13px; background: transparent;")
        .arg(colors().TEXT);
}

QString git_label_qss() {
    return QStringLiteral("color: %1; font-size: 11px; background: transparent;").arg(colors().TEXT_MUTED);
}

// The project's colour shows only as the border under the mouse; at rest the button uses the
// palette's border.
QString header_button_qss(const QString& project_hex) {
    const Colors& c = colors();
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: 1px solid %2; padding: 3px 9px;"
               " border-radius: 4px; font-size: 11px; }"
               "QPushButton:hover { background: %3; color: %4; border-color: %5; }")
        .arg(c.TEXT_DIM, c.BORDER, c.SURFACE_HOVER, c.TEXT, project_hex);
}

// The agent's accent fills both uses of %1, so text and border always share one colour.
QString teach_button_qss(const QString& agent) {
    const QString tint = agent_cli(agent).accent;
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: 1px solid %1; padding: 3px 9px;"
               " border-radius: 4px; font-size: 11px; }"
               "QPushButton:hover { background: %2; }")
        .arg(tint, colors().SURFACE_HOVER);
}

// Both states keep the same padding, border width, radius and font size, so switching changes only
// colours and font weight. An inactive chip does not use project_hex.
QString chip_qss(bool active, const QString& project_hex) {
    const Colors& c = colors();
    if (active)
        return QStringLiteral(
                   "QPushButton { background: %1; color: %2; border: 1px solid %3; font-weight: 600;"
                   " padding: 3px 9px; border-radius: 4px; font-size: 11px; }"
                   "QPushButton:hover { color: %2; }")
            .arg(c.SURFACE_HOVER, c.TEXT, project_hex);
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: 1px solid %2; font-weight: 400;"
               " padding: 3px 9px; border-radius: 4px; font-size: 11px; }"
               "QPushButton:hover { color: %3; }")
        .arg(c.TEXT_DIM, c.BORDER, c.TEXT);
}

} // namespace hd
