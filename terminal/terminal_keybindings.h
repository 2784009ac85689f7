#pragma once
// The Command-key bindings of every terminal: keybindings.json in the configuration folder, a list
// of {"key", "command"}. Written with the defaults when missing, never rewritten while it exists,
// and read again whenever it changes, so an edit applies on the next key press.
#include <QString>
#include <Qt>
#include <array>
#include <map>

namespace hd {

struct KeyBinding {
    const char* key;
    const char* command;
};

inline constexpr std::array<KeyBinding, 7> DEFAULT_KEYBINDINGS = {{
    {"cmd+k", "terminal.clear"},
    {"cmd+c", "terminal.copy"},
    {"cmd+v", "terminal.paste"},
    {"cmd+up", "terminal.scrollPageUp"},
    {"cmd+down", "terminal.scrollPageDown"},
    {"cmd+home", "terminal.scrollToTop"},
    {"cmd+end", "terminal.scrollToBottom"},
}};

// The commands a terminal carries out; a binding to any other name does nothing.
inline constexpr std::array<const char*, 7> TERMINAL_COMMANDS = {
    "terminal.clear",          "terminal.copy",        "terminal.paste",          "terminal.scrollPageUp",
    "terminal.scrollPageDown", "terminal.scrollToTop", "terminal.scrollToBottom",
};

// Combination text → command name.
using KeyBindings = std::map<QString, QString>;

// KEYBINDINGS_FILE: CONFIG_DIR/keybindings.json.
QString keybindings_file();

// The bindings in force. Writes the defaults when the file is missing; otherwise costs one look
// at the file's modification time unless it changed. A file that cannot be read or is not JSON
// gives the defaults (and is left for the user to mend); bad entries are skipped; a later entry
// for the same key wins; a top level that is not a list binds nothing. UI thread only.
KeyBindings load_keybindings();

// The terminal command bound to `combo` ("" when unbound or bound to a name no terminal knows).
QString terminal_command_for(const QString& combo);
bool is_terminal_command(const QString& name);

// The combination text of a key press: modifier words among "cmd", "ctrl", "alt", "shift" in that
// order, then "a"–"z" or one of up, down, left, right, home, end, pageup, pagedown, backspace,
// delete, joined by "+". "" for any other key.
QString key_combo_text(Qt::KeyboardModifiers modifiers, int key);

// The default list as the file holds it.
QByteArray default_keybindings_text();

} // namespace hd
