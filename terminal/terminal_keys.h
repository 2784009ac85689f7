#pragma once
// What a key press means in the painted terminal: a bound command combination, copy or paste,
// or the bytes the program in the terminal reads.
#include <QString>
#include <Qt>
#include <string>

namespace hd {

class ScreenModel;

// "up", "pageup", "k" …; "" for a key that has no name and so can be bound to nothing.
QString key_name(int key);
// The modifier words present, in the order "cmd", "ctrl", "alt", "shift", then the key name,
// joined by "+" ("cmd+up"); "" when the key has no name.
QString key_combination_text(int key, Qt::KeyboardModifiers mods);

struct KeyAction {
    enum Kind {
        Unhandled, // goes on to the enclosing widgets and the window's shortcuts
        Binding,   // Command held: look `combination` up in the key bindings
        Copy,      // Control+Shift+C
        Paste,     // Control+Shift+V
        Send,      // write `bytes` to the shell
        Command,   // run the terminal command `combination` names ("terminal.scrollPageUp")
    };
    Kind kind = Unhandled;
    QString combination;
    std::string bytes;
};

// The encoding follows the program's modes (cursor keys in application mode send ESC O A …),
// which is why it asks the screen model.
KeyAction encode_key_press(ScreenModel& model, int key, Qt::KeyboardModifiers mods, const QString& text);

} // namespace hd
