#include "base/window_keys.h"

#include "base/keys.h"

namespace hd {

namespace {

constexpr auto CTRL_SHIFT = Qt::ControlModifier | Qt::ShiftModifier;

QList<QKeySequence> keys(std::initializer_list<QKeyCombination> combinations) {
    QList<QKeySequence> out;
    for (QKeyCombination c : combinations)
        out << QKeySequence(c);
    return out;
}

} // namespace

QList<QKeySequence> window_keys(WindowKey key) {
    switch (key) {
    case WindowKey::OpenFolder:
        return keys({CTRL_SHIFT | Qt::Key_O, CMD | Qt::Key_O});
    case WindowKey::StackBelow:
        return keys({CTRL_SHIFT | Qt::Key_D, CMD | Qt::ShiftModifier | Qt::Key_D});
    case WindowKey::Broadcast:
        return keys({CTRL_SHIFT | Qt::Key_B, CMD | Qt::ShiftModifier | Qt::Key_B});
    // Control+Shift+W closes a terminal, as in terminal programs, so the project takes X.
    case WindowKey::CloseProject:
        return keys({CTRL_SHIFT | Qt::Key_X, CMD | Qt::ShiftModifier | Qt::Key_W});
    case WindowKey::Quit:
        return keys({CTRL_SHIFT | Qt::Key_Q, CMD | Qt::Key_Q});
    case WindowKey::NewTerminal:
        return keys({CTRL_SHIFT | Qt::Key_T, CMD | Qt::Key_T});
    case WindowKey::CloseTerminal:
        return keys({CTRL_SHIFT | Qt::Key_W, CMD | Qt::Key_W});
    // Control+Shift+C copies in a terminal, so the agent start takes A.
    case WindowKey::StartAgent:
        return keys({CTRL_SHIFT | Qt::Key_A, CMD | Qt::ShiftModifier | Qt::Key_C});
    case WindowKey::TodoBoard:
        return keys({CTRL_SHIFT | Qt::Key_G, CMD | Qt::ShiftModifier | Qt::Key_G});
    case WindowKey::FontBigger:
        return keys({Qt::ControlModifier | Qt::Key_Equal, Qt::ControlModifier | Qt::Key_Plus,
                     CTRL_SHIFT | Qt::Key_Plus, CMD | Qt::Key_Equal, CMD | Qt::Key_Plus,
                     CMD | Qt::ShiftModifier | Qt::Key_Equal, CMD | Qt::ShiftModifier | Qt::Key_Plus});
    case WindowKey::FontSmaller:
        return keys({Qt::ControlModifier | Qt::Key_Minus, CTRL_SHIFT | Qt::Key_Underscore,
                     CMD | Qt::Key_Minus, CMD | Qt::Key_Underscore,
                     CMD | Qt::ShiftModifier | Qt::Key_Underscore});
    case WindowKey::FontReset:
        return keys({Qt::ControlModifier | Qt::Key_0, CMD | Qt::Key_0});
    case WindowKey::NextProject:
        return keys({Qt::ControlModifier | Qt::Key_PageDown, CMD | Qt::Key_PageDown});
    case WindowKey::PreviousProject:
        return keys({Qt::ControlModifier | Qt::Key_PageUp, CMD | Qt::Key_PageUp});
    // The element inspector: E for element (Control+Shift+I is the browser's developer tools).
    case WindowKey::Inspector:
        return keys({CTRL_SHIFT | Qt::Key_E, CMD | Qt::ShiftModifier | Qt::Key_E});
    case WindowKey::Remote:
        return keys({CTRL_SHIFT | Qt::Key_R, CMD | Qt::ShiftModifier | Qt::Key_R});
    case WindowKey::NewProject:
        return keys({CTRL_SHIFT | Qt::Key_N, CMD | Qt::ShiftModifier | Qt::Key_N});
    // The panel kinds, on letters neither desktop nor terminals use with Control+Shift (F is a
    // terminal's search, I the browser's developer tools, U the input method's code points,
    // Z redo).
    case WindowKey::ChatPanel: // M for message
        return keys({CTRL_SHIFT | Qt::Key_M, CMD | Qt::ShiftModifier | Qt::Key_M});
    case WindowKey::AgentsPanel: // J for jobs
        return keys({CTRL_SHIFT | Qt::Key_J, CMD | Qt::ShiftModifier | Qt::Key_J});
    case WindowKey::FilesPanel: // L for a listing
        return keys({CTRL_SHIFT | Qt::Key_L, CMD | Qt::ShiftModifier | Qt::Key_L});
    case WindowKey::SshPanel: // H for a host
        return keys({CTRL_SHIFT | Qt::Key_H, CMD | Qt::ShiftModifier | Qt::Key_H});
    case WindowKey::BrowserPanel: // K for a link
        return keys({CTRL_SHIFT | Qt::Key_K, CMD | Qt::ShiftModifier | Qt::Key_K});
    case WindowKey::DevicePanel: // P for a phone
        return keys({CTRL_SHIFT | Qt::Key_P, CMD | Qt::ShiftModifier | Qt::Key_P});
    case WindowKey::ProjectPanel: // S for the project's settings
        return keys({CTRL_SHIFT | Qt::Key_S, CMD | Qt::ShiftModifier | Qt::Key_S});
    case WindowKey::ProfilerPanel: // Y, free
        return keys({CTRL_SHIFT | Qt::Key_Y, CMD | Qt::ShiftModifier | Qt::Key_Y});
    case WindowKey::Menus:
        return keys({QKeyCombination(Qt::Key_F10)});
    }
    return {};
}

QList<QKeySequence> project_keys(int row) {
    const auto digit = Qt::Key(Qt::Key_1 + row);
    return keys({Qt::AltModifier | digit, CMD | digit});
}

bool is_window_key(QKeyCombination combination) {
    const QKeySequence pressed(combination);
    for (WindowKey key : ALL_WINDOW_KEYS) {
        if (window_keys(key).contains(pressed)) return true;
    }
    for (int row = 0; row < 9; ++row) {
        if (project_keys(row).contains(pressed)) return true;
    }
    return false;
}

} // namespace hd
