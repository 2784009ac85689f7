#pragma once
// Re-reads the git state of every open project in the background: its own pool of three
// threads, one read at once for a newly tracked project, then again whenever the kernel tells of
// a change in the repository (its .git folder, its branch refs, the project folder itself) or
// someone works in the project (nudge()), and otherwise, for the project on screen only, every
// interval, doubling while nothing changes up to MAX_REST_MS: an idle window reads nothing for
// minutes. Results arrive on the UI thread.
#include "terminal/git_status.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QFileSystemWatcher;
class QThreadPool;

namespace hd {

class GitPoller : public QObject {
    Q_OBJECT
  public:
    // The longest a project rests between reads while its state stays the same.
    static constexpr int MAX_REST_MS = 300000;
    // How long a change (a file notice, a nudge) may settle before the read.
    static constexpr int SETTLE_MS = 700;

    explicit GitPoller(int interval_ms = 5000, QObject* parent = nullptr);
    ~GitPoller() override;

    // Polls this project's folder from now on (replacing an earlier folder) and reads it at once.
    void track(const QString& project_id, const QString& cwd);
    // Stops polling the project. A read already under way may still report it once.
    void untrack(const QString& project_id);
    // Reads every tracked project once. A project whose previous read has not reported yet is
    // skipped, so slow repositories never pile up reads.
    void refresh();
    // Something happened in the project (typing or output in one of its terminals, the user
    // looking at it): it is read soon, and polled at the base interval again.
    void nudge(const QString& project_id);
    // The project on screen. Once one is named, only it is polled on a timer: the others are
    // read when the kernel tells of a change, when nudged, and when shown.
    void set_shown(const QString& project_id);
    // Milliseconds until the project's next read (-1 when not tracked or a read is under way).
    qint64 rest_ms(const QString& project_id) const;
    // Stops for good: no read starts and nothing is reported from now on; running git children
    // are killed and waited for (up to 3 s).
    void shutdown();

    bool is_stopped() const;
    std::vector<std::pair<QString, QString>> tracked() const { return table_; }

  signals:
    // The state of one project, or none when its folder is not a repository or git failed.
    void updated(const QString& project_id, const std::optional<hd::GitInfo>& info);

  private:
    // Shared with the pool jobs, so a job that ends after the poller is gone touches nothing.
    struct Shared {
        std::atomic_bool stopped{false};
        std::mutex mutex;            // guards `poller` against the destructor
        GitPoller* poller = nullptr; // null once the poller is being destroyed
    };

    // When each project is read next, and how long it rested last.
    struct Plan {
        qint64 due = 0;
        int interval = 0;
        bool seen = false; // `last` holds a result
        std::optional<GitInfo> last;
    };

    void queue_read(const QString& project_id, const QString& cwd);
    void deliver(const QString& project_id, const QString& cwd, const std::optional<GitInfo>& info);
    void on_due();
    void arm();
    void watch(const QString& project_id, const QString& cwd);
    void unwatch(const QString& project_id);
    void on_path_changed(const QString& path);

    std::vector<std::pair<QString, QString>> table_; // project id -> folder, in tracking order
    std::map<QString, int> in_flight_;               // reads queued or running per project
    std::map<QString, Plan> plans_;
    std::map<QString, QStringList> watched_; // project id -> paths it watches
    QFileSystemWatcher* watcher_ = nullptr;
    QElapsedTimer clock_;
    int interval_ms_ = 5000;
    std::optional<QString> shown_;
    std::shared_ptr<Shared> shared_;
    QThreadPool* pool_ = nullptr;
    QTimer timer_;
};

} // namespace hd
