/*
 * Turns file-system notices into project ids and reports the touched projects once things are
 * quiet. watch records which of a project's places exist, on_path marks the projects that hold a
 * changed path, and settle registers those again and emits changed. One QFileSystemWatcher serves
 * all projects, so a shared path is added once and removed only when its last project lets go.
 */
#include "shell/folder_watch.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace hd {

FolderWatch::FolderWatch(QObject* parent)
    : QObject(parent), watcher_(new QFileSystemWatcher(this)), settle_(new QTimer(this)) {
    settle_->setSingleShot(true);
    settle_->setInterval(SETTLE_MS);
    connect(settle_, &QTimer::timeout, this, &FolderWatch::settle);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &FolderWatch::on_path);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &FolderWatch::on_path);
}

void FolderWatch::watch(const QString& id, const QString& folder) {
    unwatch(id);
    folders_.insert(id, folder);
    const QDir root(folder);
    QStringList paths;
    for (const char* rel :
         {"", ".claude", ".claude/skills", ".claude/skills/harrowdeck", ".claude/skills/app-settings",
          "CLAUDE.md", "AGENTS.md", ".claude/settings.local.json"}) {
        const QString path = QDir::cleanPath(root.filePath(QString::fromLatin1(rel)));
        // A missing path cannot be watched. When it is made, the folder above it reports the
        // change, and settle then calls watch again.
        if (QFileInfo::exists(path)) paths << path;
    }
    QStringList fresh;
    const QStringList known = watcher_->files() + watcher_->directories();
    for (const QString& path : paths)
        if (!known.contains(path)) fresh << path;
    if (!fresh.isEmpty()) watcher_->addPaths(fresh);
    paths_.insert(id, paths);
}

void FolderWatch::unwatch(const QString& id) {
    // Taken out before the search below, or the project would count as another user of its own
    // paths.
    const QStringList paths = paths_.take(id);
    folders_.remove(id);
    pending_.remove(id);
    QStringList gone;
    for (const QString& path : paths) {
        bool shared = false;
        for (const QStringList& other : std::as_const(paths_))
            shared = shared || other.contains(path);
        if (!shared) gone << path;
    }
    if (!gone.isEmpty()) watcher_->removePaths(gone);
}

void FolderWatch::on_path(const QString& path) {
    for (auto it = paths_.cbegin(); it != paths_.cend(); ++it)
        if (it.value().contains(path)) pending_.insert(it.key());
    // Starting again resets a running timer: notices at 0 and 400 ms give one settle at about 900
    // ms.
    if (!pending_.isEmpty()) settle_->start();
}

void FolderWatch::settle() {
    // Moved out first, because watch goes through unwatch, which edits pending_ during the loop.
    const QSet<QString> ids = std::exchange(pending_, {});
    for (const QString& id : ids) {
        // A slot connected to changed may have unwatched an id that is still to come.
        if (!folders_.contains(id)) continue;
        // A file replaced by a rename leaves the watch; folders made since join it.
        watch(id, folders_.value(id));
        emit changed(id);
    }
}

} // namespace hd
