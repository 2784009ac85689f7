/*
 * Loads and saves JSON state for a project's layout, the project list and the sessions last seen
 * in panes. A layout save first makes sure the project's folder is a real directory, then writes
 * the file, and reports unexpected failures as a notice that the next successful save clears.
 * Project list saves follow the same pattern after ensure_dirs. Pane sessions share one file keyed
 * by project and terminal, so a change there rereads the file, alters one entry and writes it back
 * under a mutex.
 */
#include "base/session.h"

#include "base/atomic_file.h"
#include "base/config.h"
#include "base/notices.h"
#include "base/state_read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace hd {
namespace {

// Covers the whole read, change and write in save_pane_session. Without it two panes saving at
// once could both start from the same store, and the later write would drop the earlier one's
// entry. It works between threads of this process, not between processes.
std::mutex g_pane_mutex;

QString pane_file() {
    return cache_dir() + QStringLiteral("/pane-sessions.json");
}

QByteArray as_bytes(const Json& value) {
    return QByteArray::fromStdString(dump_json(value));
}

QString workspace_path(const QString& project_path) {
    return project_dir(project_path) + QStringLiteral("/workspace.json");
}

// Says once that a linked .harrowdeck is passed over.
void note_linked_dir(const QString& project_path) {
    post_notice(
        QStringLiteral("linked:") + project_path,
        QStringLiteral("%1 is a symbolic link, so Harrowdeck neither reads nor writes through it; the "
                       "layout of %2 is kept in Harrowdeck's own session file instead.")
            .arg(project_dir(project_path), project_path));
}

// A folder the user made read-only (or a linked .harrowdeck) is expected: the layout then lives
// in the session file. Anything else (a full disk, an I/O error) is worth saying.
bool expected_refusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

} // namespace

QString project_dir(const QString& project_path) {
    return QDir(project_path).filePath(QLatin1String(PROJECT_DIR_NAME));
}

bool project_dir_is_link(const QString& project_path) {
    // lstat looks at the link itself where stat would follow it. A folder that does not exist yet
    // gives false, so a first save can go on to create it.
    struct stat st {};
    return ::lstat(QFile::encodeName(project_dir(project_path)).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {

WriteResult refused(const QString& reason, int error = 0) {
    WriteResult r;
    r.reason = reason;
    r.error_code = error;
    return r;
}

// Creates .harrowdeck (with the project folder when missing) and its .gitignore.
WriteResult make_project_dir(const QString& project_path) {
    const QByteArray name = QFile::encodeName(project_dir(project_path));
    if (!QFileInfo(project_path).exists()) QDir().mkpath(project_path);
    // EEXIST is the normal case after the first save, but it also comes back for a link or a plain
    // file of that name. The lstat below finds out which one it is.
    if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST)
        return refused(QString::fromLocal8Bit(std::strerror(errno)), errno);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return refused(QString::fromLocal8Bit(std::strerror(errno)), errno);
    // A link (a cloned repository may carry one) would send every write wherever it points.
    if (S_ISLNK(st.st_mode)) return refused(QStringLiteral("it is a symbolic link"), EPERM);
    if (!S_ISDIR(st.st_mode))
        return refused(QStringLiteral("something that is not a folder is in the way"), ENOTDIR);
    const QByteArray ignore = name + "/.gitignore";
    // Whatever already has this name counts as present, even a dangling link, so a .gitignore the
    // user has edited is not overwritten.
    if (::lstat(ignore.constData(), &st) == 0) {
        WriteResult ok;
        ok.ok = true;
        return ok;
    }
    return write_state_file(QFile::decodeName(ignore), QByteArray(GITIGNORE_TEXT));
}

} // namespace

bool ensure_project_dir(const QString& project_path, QString* reason) {
    const WriteResult made = make_project_dir(project_path);
    if (!made && reason) *reason = made.reason;
    return made.ok;
}

Json load_project_state(const QString& project_path) {
    if (project_dir_is_link(project_path)) {
        note_linked_dir(project_path);
        return Json::object();
    }
    return load_state_object(workspace_path(project_path),
                             QStringLiteral("the project's layout starts from an empty one"))
        .value;
}

bool save_project_state(const QString& project_path, const Json& data, Json* replaced) {
    // Emptied before the early returns, so the caller gets an object even when nothing was
    // replaced.
    if (replaced) *replaced = Json::object();
    const QString path = workspace_path(project_path);
    const QString notice_key = QStringLiteral("save:layout:") + project_path;
    // make_project_dir refuses a link too, but with EPERM, which passes quietly as an expected
    // refusal. Testing here first is what gets the user told about it.
    if (project_dir_is_link(project_path)) {
        note_linked_dir(project_path);
        return false;
    }
    const WriteResult made = make_project_dir(project_path);
    if (!made) {
        if (!expected_refusal(made.error_code) && made.error_code != ENOTDIR)
            post_notice(notice_key, QStringLiteral("The layout of %1 could not be saved: %2: %3.")
                                        .arg(project_path, project_dir(project_path), made.reason));
        return false;
    }
    WriteResult written;
    if (!replaced) {
        written = write_state_file(path, as_bytes(data));
    } else {
        QByteArray old;
        // The old bytes come from the replacement itself. Reading the file separately beforehand
        // could miss a save made by someone else in between.
        written = replace_state_file(path, as_bytes(data), &old);
        const Json value = parse_json(old.toStdString());
        *replaced = value.is_object() ? value : Json::object();
    }
    if (written) {
        // A save that works withdraws the notice of an earlier failure for this project; an
        // expected refusal leaves the notices alone and just returns false.
        clear_notice(notice_key);
    } else if (!expected_refusal(written.error_code)) {
        post_notice(notice_key, QStringLiteral("The layout of %1 could not be saved to %2: %3.")
                                    .arg(project_path, path, written.reason));
    }
    return written.ok;
}

QString pane_key(const QString& project_path, const QString& terminal_id) {
    // Lexical only: repeated separators, "." parts and a trailing separator go; links and ".." stay.
    QStringList parts;
    // "/home//a/./b/" gives the parts home, a and b, so with the terminal id "t1" the key ends up
    // as "/home/a/b|t1".
    for (const QString& part : project_path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part != QLatin1String(".")) parts << part;
    QString path = parts.join(QLatin1Char('/'));
    // Splitting lost the leading slash; without it "/a" and "a" would share a key. The root stays
    // "/", and a relative path with no parts left, such as "./", becomes ".".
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
    std::lock_guard<std::mutex> lock(g_pane_mutex);
    if (!QDir().mkpath(cache_dir())) return;
    Json store = read_json_object(pane_file());
    const std::string key = pane_key(project_path, terminal_id).toStdString();
    const auto it = store.find(key);
    const bool present = it != store.end() && it->is_string();
    // Forgetting an entry that is not there leaves the file untouched. An entry that is there is
    // erased even when its value is not a string.
    if (session_id.isEmpty()) {
        if (it == store.end()) return;
        store.erase(key);
    } else {
        // The same id again costs no write. A stored value that is not a string does not count as
        // present and is replaced.
        if (present && it->get<std::string>() == session_id.toStdString()) return;
        store[key] = session_id.toStdString();
    }
    write_state_file(pane_file(), as_bytes(store));
}

Json load_session() {
    return load_state_object(session_file(), QStringLiteral("the project list starts empty")).value;
}

bool save_session(const Json& data) {
    // One key serves both ways of failing below, so a single clear after a good write removes
    // either notice.
    const QString notice_key = QStringLiteral("save:session");
    QString reason;
    if (!ensure_dirs(&reason)) {
        post_notice(notice_key, QStringLiteral("The project list and layouts could not be saved: %1: %2.")
                                    .arg(config_dir(), reason));
        return false;
    }
    const WriteResult written = write_state_file(session_file(), as_bytes(data));
    if (!written) {
        post_notice(notice_key, QStringLiteral("The project list and layouts could not be saved to %1: %2.")
                                    .arg(session_file(), written.reason));
        return false;
    }
    clear_notice(notice_key);
    return true;
}

} // namespace hd
