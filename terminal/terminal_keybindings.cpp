/*
 * Maps key combinations to terminal commands by way of a JSON file the user can edit. A key press
 * becomes text in key_combo_text(), and terminal_command_for() looks that text up in the map from
 * load_keybindings(). That map is kept in one process-wide cache and rebuilt when the file's path
 * or stamp changes. The built-in defaults pass through the same JSON list and build_map() as the
 * user's entries.
 */
#include "terminal/terminal_keybindings.h"

#include "base/atomic_file.h"
#include "base/config.h"
#include "base/json_io.h"
#include "base/keys.h"
#include "base/state_read.h"

#include <QFile>
#include <optional>
#include <sys/stat.h>

namespace hd {
namespace {

// What a rebuilt map is keyed on: nanosecond modification time, plus size and inode so that an
// edit within the same clock tick, or a file replaced by rename, is noticed too.
struct Stamp {
    long long mtime_ns = 0;
    long long size = 0;
    unsigned long long inode = 0;
    bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> stamp_of(const QString& path) {
    struct stat st {};
    // stat follows symbolic links, so for a linked file the stamp is that of its target and an
    // edit there is noticed.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return Stamp{(long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, (long long)st.st_size,
                 (unsigned long long)st.st_ino};
}

// The last map built, with the path and stamp it came from. The path is kept so that a changed
// configuration folder also leads to a rebuild.
struct Cache {
    QString path;
    std::optional<Stamp> stamp;
    bool built = false;
    KeyBindings map;
};

Cache& cache() {
    static Cache c;
    return c;
}

Json default_list() {
    Json list = Json::array();
    for (const KeyBinding& b : DEFAULT_KEYBINDINGS) {
        Json entry = Json::object();
        entry["key"] = b.key;
        entry["command"] = b.command;
        list.push_back(entry);
    }
    return list;
}

KeyBindings build_map(const Json& list) {
    KeyBindings map;
    if (!list.is_array()) return map;
    for (const Json& entry : list) {
        if (!entry.is_object()) continue;
        const QString key = json_string(entry, "key");
        const QString command = json_string(entry, "command");
        if (key.isEmpty() || command.isEmpty()) continue;
        map[key] = command;
    }
    return map;
}

} // namespace

QString keybindings_file() {
    return config_dir() + QStringLiteral("/keybindings.json");
}

QByteArray default_keybindings_text() {
    return QByteArray::fromStdString(dump_json(default_list(), true));
}

KeyBindings load_keybindings() {
    const QString path = keybindings_file();
    if (!QFile::exists(path)) {
        if (ensure_dirs())
            write_state_file(path, default_keybindings_text()); // a failure leaves the defaults
    }
    // Taken after the defaults may have been written and before the file is read. If the file
    // changes in between, the map is stored under the older stamp, so the next call sees a
    // difference and reads again; a stamp taken after the read could hide that edit.
    const std::optional<Stamp> stamp = stamp_of(path);
    Cache& c = cache();
    // A file without a stamp never matches, so a missing one is looked for again on each call.
    if (c.built && c.path == path && stamp && c.stamp == stamp) return c.map;

    Json list;
    // Only a regular file is read, without blocking: a FIFO here must not freeze the first key.
    const FileRead file = stamp ? read_regular_file(path) : FileRead{};
    if (file.status == ReadStatus::Ok) {
        list = parse_json(file.bytes.toStdString());
        if (list.is_null()) list = default_list(); // not JSON
    } else {
        list = default_list();
    }
    c.path = path;
    c.stamp = stamp;
    c.map = build_map(list);
    c.built = true;
    return c.map;
}

bool is_terminal_command(const QString& name) {
    for (const char* c : TERMINAL_COMMANDS)
        if (name == QLatin1String(c)) return true;
    return false;
}

QString terminal_command_for(const QString& combo) {
    if (combo.isEmpty()) return {};
    const KeyBindings map = load_keybindings();
    auto it = map.find(combo);
    // Unknown names are filtered here and not when the map is built. An entry giving "cmd+k" an
    // unknown command therefore makes this return "" for that key.
    if (it == map.end() || !is_terminal_command(it->second)) return {};
    return it->second;
}

QString key_combo_text(Qt::KeyboardModifiers modifiers, int key) {
    QString name;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Built from the key code, so Shift does not change the letter: Key_K is 10 past Key_A,
        // which gives 'k'.
        name = QChar(char16_t(u'a' + (key - Qt::Key_A)));
    } else {
        switch (key) {
        case Qt::Key_Up:
            name = QStringLiteral("up");
            break;
        case Qt::Key_Down:
            name = QStringLiteral("down");
            break;
        case Qt::Key_Left:
            name = QStringLiteral("left");
            break;
        case Qt::Key_Right:
            name = QStringLiteral("right");
            break;
        case Qt::Key_Home:
            name = QStringLiteral("home");
            break;
        case Qt::Key_End:
            name = QStringLiteral("end");
            break;
        case Qt::Key_PageUp:
            name = QStringLiteral("pageup");
            break;
        case Qt::Key_PageDown:
            name = QStringLiteral("pagedown");
            break;
        case Qt::Key_Backspace:
            name = QStringLiteral("backspace");
            break;
        case Qt::Key_Delete:
            name = QStringLiteral("delete");
            break;
        default:
            return {};
        }
    }
    // CMD is Meta here, so the physical Control key is the plain Control flag.
    constexpr Qt::KeyboardModifier CTRL = CMD == Qt::MetaModifier ? Qt::ControlModifier : Qt::MetaModifier;
    // The map is searched by exact text, so the order of these words is part of the format: a file
    // entry "shift+cmd+up" never matches, while "cmd+shift+up" does.
    QStringList parts;
    if (modifiers & CMD) parts << QStringLiteral("cmd");
    if (modifiers & CTRL) parts << QStringLiteral("ctrl");
    if (modifiers & Qt::AltModifier) parts << QStringLiteral("alt");
    if (modifiers & Qt::ShiftModifier) parts << QStringLiteral("shift");
    parts << name;
    return parts.join(QLatin1Char('+'));
}

} // namespace hd
