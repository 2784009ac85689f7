/*
 * Decides what a key press does in the painted terminal, by testing meanings from the most
 * specific to the most general. Command combinations come first, then copy, paste and history
 * paging, then control letters, fixed characters, keys that libvterm encodes, control punctuation
 * and at last plain text. The order matters, since many presses would also match a later step.
 * What no step claims comes back as Unhandled.
 */
#include "terminal/terminal_keys.h"

#include "base/keys.h"
#include "terminal/screen_model.h"

#include <optional>

namespace hd {

namespace {

struct NamedKey {
    int key;
    const char* name;
};
// The names must be spelt as in the key bindings file, because the combination text made from them
// is matched against it.
constexpr NamedKey NAMED_KEYS[] = {
    {Qt::Key_Up, "up"},         {Qt::Key_Down, "down"},         {Qt::Key_Left, "left"},
    {Qt::Key_Right, "right"},   {Qt::Key_Home, "home"},         {Qt::Key_End, "end"},
    {Qt::Key_PageUp, "pageup"}, {Qt::Key_PageDown, "pagedown"}, {Qt::Key_Backspace, "backspace"},
    {Qt::Key_Delete, "delete"},
};

// Keys whose bytes depend on the program's modes and on modifiers, encoded by libvterm.
std::optional<VTermKey> mode_key(int key) {
    switch (key) {
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    default:
        break;
    }
    // Relies on Qt numbering F1 to F12 in sequence; VTERM_KEY_FUNCTION takes the number on the
    // key, so F5 gives 4 + 1 = 5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    return std::nullopt;
}

// Keys that send one fixed character whatever the modifiers (Alt aside).
std::optional<char> plain_key(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return '\r';
    case Qt::Key_Backspace:
        // DEL and not 0x08, which is what Control+H sends, so programs can tell the two apart.
        return '\x7f';
    case Qt::Key_Tab:
        return '\t';
    case Qt::Key_Escape:
        return '\x1b';
    default:
        return std::nullopt;
    }
}

// Control with a punctuation key: the control characters that have no letter.
std::optional<char> control_punctuation(int key) {
    switch (key) {
    // 2, 6 and minus share a US key with @, ^ and _, so each pair sends the same byte with or
    // without Shift.
    case Qt::Key_Space:
    case Qt::Key_At:
    case Qt::Key_2:
        return '\0';
    case Qt::Key_BracketLeft:
        return '\x1b';
    case Qt::Key_Backslash:
        return '\x1c';
    case Qt::Key_BracketRight:
        return '\x1d';
    case Qt::Key_AsciiCircum:
    case Qt::Key_6:
        return '\x1e';
    case Qt::Key_Underscore:
    case Qt::Key_Slash:
    case Qt::Key_Minus:
        return '\x1f';
    case Qt::Key_Question:
        return '\x7f';
    default:
        return std::nullopt;
    }
}

std::string with_alt(std::string bytes, bool alt) {
    // Alt is sent as a leading ESC: Alt+B gives ESC b. Bytes that already start with ESC stay as
    // they are, so Alt+Escape sends a single ESC.
    if (alt && !bytes.empty() && bytes[0] != '\x1b') bytes.insert(bytes.begin(), '\x1b');
    return bytes;
}

} // namespace

QString key_name(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(char16_t('a' + (key - Qt::Key_A))));
    for (const NamedKey& k : NAMED_KEYS)
        if (k.key == key) return QString::fromLatin1(k.name);
    return {};
}

QString key_combination_text(int key, Qt::KeyboardModifiers mods) {
    const QString name = key_name(key);
    if (name.isEmpty()) return {};
    QStringList parts;
    if (mods & CMD) parts << QStringLiteral("cmd");
    if (mods & Qt::ControlModifier) parts << QStringLiteral("ctrl");
    if (mods & Qt::AltModifier) parts << QStringLiteral("alt");
    if (mods & Qt::ShiftModifier) parts << QStringLiteral("shift");
    parts << name;
    return parts.join(QLatin1Char('+'));
}

KeyAction encode_key_press(ScreenModel& model, int key, Qt::KeyboardModifiers mods, const QString& text) {
    KeyAction action;
    // Tested before all else, so a press with Command held never sends bytes to the shell, even
    // when it has no binding.
    if (mods & CMD) {
        action.kind = KeyAction::Binding;
        action.combination = key_combination_text(key, mods);
        if (action.combination.isEmpty()) action.kind = KeyAction::Unhandled;
        return action;
    }
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool shift = mods & Qt::ShiftModifier;
    // Must come before the control letters below, where Control+Shift+C would send byte 3, the
    // interrupt character. With Alt held as well, the press does go on to that step.
    if (ctrl && shift && !alt) {
        if (key == Qt::Key_C) return KeyAction{KeyAction::Copy, {}, {}};
        if (key == Qt::Key_V) return KeyAction{KeyAction::Paste, {}, {}};
    }
    // Shift with the paging keys pages the history, as terminal programs on Linux do; a
    // full-screen program has no history, so it gets the keys.
    if (shift && !ctrl && !alt && !model.alt_screen()) {
        const char* command = nullptr;
        if (key == Qt::Key_PageUp) command = "terminal.scrollPageUp";
        if (key == Qt::Key_PageDown) command = "terminal.scrollPageDown";
        if (key == Qt::Key_Home) command = "terminal.scrollToTop";
        if (key == Qt::Key_End) command = "terminal.scrollToBottom";
        if (command) return KeyAction{KeyAction::Command, QString::fromLatin1(command), {}};
    }
    auto send = [&](std::string bytes) {
        // Tests length, not content: the NUL of Control+Space is a string of one byte and is sent.
        // An encoder that gives nothing makes the key Unhandled.
        if (bytes.empty()) return KeyAction{};
        return KeyAction{KeyAction::Send, {}, std::move(bytes)};
    };
    if (ctrl && key >= Qt::Key_A && key <= Qt::Key_Z)
        return send(with_alt(std::string(1, char(key - Qt::Key_A + 1)), alt));
    // Qt usually reports Shift+Tab as Key_Backtab. This stands before plain_key(), which ignores
    // Shift and would send an ordinary tab.
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && shift)) return send("\x1b[Z");
    if (auto c = plain_key(key)) return send(with_alt(std::string(1, *c), alt));
    if (auto vkey = mode_key(key)) {
        int vmod = VTERM_MOD_NONE;
        if (shift) vmod |= VTERM_MOD_SHIFT;
        if (alt) vmod |= VTERM_MOD_ALT;
        if (ctrl) vmod |= VTERM_MOD_CTRL;
        // Alt goes in as a modifier for libvterm to encode, so with_alt() is not used here; it
        // could add a second ESC.
        return send(model.encode_key(*vkey, VTermModifier(vmod)));
    }
    if (ctrl) {
        if (auto c = control_punctuation(key)) return send(with_alt(std::string(1, *c), alt));
    }
    // The text Qt composed for the press, as UTF-8. A modifier pressed alone has no text and ends
    // as Unhandled.
    if (!text.isEmpty()) return send(with_alt(text.toStdString(), alt));
    return action;
}

} // namespace hd
