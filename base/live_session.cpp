#include "base/live_session.h"

#include "base/atomic_file.h"
#include "base/config.h"
#include "base/session.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace hd {
namespace {

long long now_seconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// Two copies of the program may rewrite the file at once; a short lock keeps one from dropping
// the other's fresh entry. Best effort: without the lock the write still goes ahead.
class FileGuard {
  public:
    explicit FileGuard(const QString& project_path)
        : lock_(session_path(project_path) + QStringLiteral(".lock")) {
        lock_.setStaleLockTime(5000);
        held_ = lock_.tryLock(200);
    }
    ~FileGuard() {
        if (held_) lock_.unlock();
    }

  private:
    QLockFile lock_;
    bool held_ = false;
};

// The entries of other processes that still run, in the file's order.
Json other_live_windows(const QString& project_path) {
    Json kept = Json::array();
    if (project_dir_is_link(project_path)) return kept; // never read or written through
    const Json file = read_json_file(session_path(project_path));
    if (!file.is_object()) return kept;
    const auto windows = file.find("windows");
    if (windows == file.end() || !windows->is_array()) return kept;
    const long long me = ::getpid();
    for (const Json& entry : *windows) {
        if (!entry.is_object()) continue;
        const auto pid = entry.find("pid");
        if (pid == entry.end() || !pid->is_number_integer()) continue;
        const long long value = pid->get<long long>();
        if (value == me || !process_alive(value)) continue;
        kept.push_back(entry);
    }
    return kept;
}

bool write_windows(const QString& project_path, const Json& windows) {
    Json payload = Json::object();
    payload["version"] = 2;
    payload["saved_at"] = now_seconds();
    payload["windows"] = windows;
    const QString target = session_path(project_path);
    const QString temp = target + QStringLiteral(".%1.tmp").arg(::getpid());
    return write_state_file(target, QByteArray::fromStdString(dump_json(payload)), FileMode::Default, temp)
        .ok;
}

} // namespace

QString session_path(const QString& project_path) {
    return project_dir(project_path) + QStringLiteral("/session.json");
}

bool write_session(const QString& project_path, const Json& groups, int active_group) {
    // A project folder that is gone is not made again: its row says the path is missing, and an
    // empty folder appearing in its place would hide that.
    if (!QFileInfo(project_path).isDir() || !ensure_project_dir(project_path)) return false;
    FileGuard guard(project_path);
    Json windows = other_live_windows(project_path);
    Json mine = Json::object();
    mine["pid"] = (long long)::getpid();
    mine["saved_at"] = now_seconds();
    mine["active_group"] = active_group;
    mine["browser_control"] = load_setting_int(CONTROL_PORT, DEFAULT_CONTROL_PORT);
    mine["groups"] = groups.is_array() ? groups : Json::array();
    windows.push_back(mine);
    return write_windows(project_path, windows);
}

QSet<QString> terminal_ids_of_others(const QString& project_path) {
    QSet<QString> ids;
    for (const Json& window : other_live_windows(project_path)) {
        const auto groups = window.find("groups");
        if (groups == window.end() || !groups->is_array()) continue;
        for (const Json& group : *groups) {
            if (!group.is_object()) continue;
            const auto terminals = group.find("terminals");
            if (terminals == group.end() || !terminals->is_array()) continue;
            for (const Json& t : *terminals)
                if (t.is_object()) ids.insert(json_string(t, "id"));
        }
    }
    ids.remove(QString());
    return ids;
}

void clear_session(const QString& project_path) {
    if (project_dir_is_link(project_path) || !QFile::exists(session_path(project_path))) return;
    FileGuard guard(project_path);
    const Json others = other_live_windows(project_path);
    if (others.empty())
        QFile::remove(session_path(project_path));
    else
        write_windows(project_path, others);
}

} // namespace hd
