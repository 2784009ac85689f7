/*
 * Stores three kinds of JSON state: a project's workspace in a folder inside the project, a map
 * from terminal panes to session ids in the cache folder, and one program-wide session file. Each
 * save makes sure its folder exists and then writes the whole file. The pane map is shared by all
 * projects and updated one key at a time, so its save holds a mutex. Project saves report failure
 * to the caller, while pane and session saves return nothing.
 */
#include "app/base/session.h"

#include "app/base/atomic_file.h"
#include "app/base/config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

namespace hd {
namespace {

std::mutex g_pane_mutex;

QString pane_file() {
    return cache_dir() + QStringLiteral("/pane-sessions.json");
}

QByteArray as_bytes(const Json& value) {
    return QByteArray::fromStdString(dump_json(value));
}

} // namespace

QString project_dir(const QString& project_path) {
    return QDir(project_path).filePath(QLatin1String(PROJECT_DIR_NAME));
}

bool ensure_project_dir(const QString& project_path) {
    const QString dir = project_dir(project_path);
    if (!QDir().mkpath(dir)) return false;
    const QString ignore = dir + QStringLiteral("/.gitignore");
    // An existing ignore file is left as it is, so edits made to it survive later saves.
    if (QFileInfo::exists(ignore)) return true;
    return write_state_file(ignore, QByteArray(GITIGNORE_TEXT)).ok;
}

Json load_project_state(const QString& project_path) {
    return read_json_object(project_dir(project_path) + QStringLiteral("/workspace.json"));
}

// With `replaced` set, the caller also gets the old content handed back by replace_state_file, or
// an empty object when that does not parse to an object. It is filled in even when the write
// fails, but left untouched when the project folder cannot be created.
bool save_project_state(const QString& project_path, const Json& data, Json* replaced) {
    if (!ensure_project_dir(project_path)) return false;
    const QString path = project_dir(project_path) + QStringLiteral("/workspace.json");
    if (!replaced) return write_state_file(path, as_bytes(data)).ok;
    QByteArray old;
    const bool ok = replace_state_file(path, as_bytes(data), &old).ok;
    const Json value = parse_json(old.toStdString());
    *replaced = value.is_object() ? value : Json::object();
    return ok;
}

// "/a//b/./c/" with terminal "t1" gives "/a/b/c|t1". The root folder stays "/" and an empty path
// becomes ".", so the part before the bar is not empty.
QString pane_key(const QString& project_path, const QString& terminal_id) {
    // Lexical only: repeated separators, "." parts and a trailing separator go; links and ".." stay.
    QStringList parts;
    for (const QString& part : project_path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part != QLatin1String(".")) parts << part;
    QString path = parts.join(QLatin1Char('/'));
    if (project_path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    else if (path.isEmpty())
        path = QStringLiteral(".");
    return path + QLatin1Char('|') + terminal_id;
}

QString load_pane_session(const QString& project_path, const QString& terminal_id) {
    if (terminal_id.isEmpty()) return {};
    const Json store = read_json_object(pane_file());
    return json_string(store, pane_key(project_path, terminal_id).toStdString().c_str());
}

void save_pane_session(const QString& project_path, const QString& terminal_id, const QString& session_id) {
    if (terminal_id.isEmpty()) return;
    // Held from the read to the write, so two panes saving at once cannot drop each other's entry.
    std::lock_guard<std::mutex> lock(g_pane_mutex);
    if (!QDir().mkpath(cache_dir())) return;
    Json store = read_json_object(pane_file());
    const std::string key = pane_key(project_path, terminal_id).toStdString();
    const auto it = store.find(key);
    const bool present = it != store.end() && it->is_string();
    // An empty session id means forget this pane; when there is no entry, the file is not
    // rewritten.
    if (session_id.isEmpty()) {
        if (it == store.end()) return;
        store.erase(key);
    } else {
        // An unchanged id skips the write. A stored value that is not a string does not count as
        // present and is replaced below.
        if (present && it->get<std::string>() == session_id.toStdString()) return;
        store[key] = session_id.toStdString();
    }
    write_state_file(pane_file(), as_bytes(store));
}

Json load_session() {
    return read_json_object(session_file());
}

void save_session(const Json& data) {
    if (!ensure_dirs()) return;
    write_state_file(session_file(), as_bytes(data));
}

} // namespace hd
