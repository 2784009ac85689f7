#pragma once
// Tells when something may have changed in a project's agent-context places: the project folder
// itself (CLAUDE.md, AGENTS.md or .claude made, removed or replaced), its .claude folder and the
// skill folders inside, and the two instruction files. The kernel tells (inotify), so a project
// that is not taught yet is looked at again when it changes, not every few seconds. Several
// notices within SETTLE_MS make one `changed`.
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;
class QTimer;

namespace hd {

class FolderWatch : public QObject {
    Q_OBJECT

  public:
    static constexpr int SETTLE_MS = 500;

    explicit FolderWatch(QObject* parent = nullptr);

    // Watches the project's places from now on (again: places made since are added).
    void watch(const QString& id, const QString& folder);
    void unwatch(const QString& id);
    bool watching(const QString& id) const { return folders_.contains(id); }
    // The paths watched for the project (for tests).
    QStringList paths(const QString& id) const { return paths_.value(id); }

  signals:
    void changed(const QString& id);

  private:
    void on_path(const QString& path);
    void settle();

    QFileSystemWatcher* watcher_;
    QTimer* settle_;
    QMap<QString, QString> folders_;   // id → project folder
    QMap<QString, QStringList> paths_; // id → what is watched for it
    QSet<QString> pending_;
};

} // namespace hd
