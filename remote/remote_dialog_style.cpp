/*
 * Fills one Qt style sheet template with the current palette's colours plus a fixed accent, and
 * returns the text for a caller to apply to its widgets.
 */
#include "remote/remote_dialog_style.h"

#include "base/palette.h"

namespace hd::remote {

// The arguments fill %1 to %7 by position, so %1 is SURFACE_CHROME and %7 the accent; adding or
// reordering a colour means renumbering the template. Names after # must equal a widget's
// objectName, or that rule silently matches nothing. Button states weigh the same and the later
// rule wins, so :disabled stays last. QLineEdit#relay outweighs plain QLineEdit: its padding is
// 5px, not 6px, while border and background still come from the general rule.
QString dialog_style_sheet() {
    const Colors& c = colors();
    const QString accent = QString::fromLatin1(CLAUDE_ACCENT);
    return QStringLiteral(
               "QDialog { background: %1; }"
               "QLabel { color: %3; font-size: 12px; background: transparent; }"
               "QLabel#title { color: %2; font-size: 15px; font-weight: 700; }"
               "QLabel#passwordTitle { color: %3; font-size: 12px; font-weight: 700; margin-top: 6px; }"
               "QLabel#blurb, QLabel#account, QLabel#address { color: %3; font-size: 12px; }"
               "QLabel#passwordBlurb, QLabel#statusLine, QLabel#phones { color: %3; font-size: 11px; }"
               "QLabel#warning, QLabel#passwordStatus, QLabel#relayLabel, QLabel#relayStatus, QLabel#status "
               "{ color: %4; font-size: 11px; }"
               "QLabel#wrongPasswords { color: %2; font-size: 11px; }"
               "QCheckBox { color: %2; font-size: 12px; spacing: 8px; }"
               "QCheckBox:focus { color: %7; }"
               "QPushButton { background: transparent; color: %7; border: 1px solid %7; border-radius: 6px;"
               " padding: 7px 14px; font-size: 12px; font-weight: 600; }"
               "QPushButton:hover { background: %5; color: %2; }"
               "QPushButton:focus { border: 1px solid %2; }"
               "QPushButton:disabled { color: %4; border: 1px solid %6; }"
               "QLineEdit { background: %5; border: 1px solid %6; border-radius: 6px; padding: 6px;"
               " font-size: 12px; color: %2; }"
               "QLineEdit:focus { border: 1px solid %7; }"
               "QLineEdit#relay { padding: 5px; font-size: 11px; color: %3; }")
        .arg(c.SURFACE_CHROME, c.TEXT, c.TEXT_DIM, c.TEXT_MUTED, c.SURFACE_TERM, c.BORDER, accent);
}

} // namespace hd::remote
