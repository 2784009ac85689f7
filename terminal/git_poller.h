#pragma once
// Re-reads the git state of every open project in the background: its own pool of three
// threads, a read every interval and one at once for a newly tracked project. Results arrive
// on the UI thread.
#include "terminal/git_status.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QThreadPool;

namespace hd {

class GitPoller : public QObject {
    Q_OBJECT
  public:
    explicit GitPoller(int interval_ms = 5000, QObject* parent = nullptr);
    ~GitPoller() override;

    // Polls this project's folder from now on (replacing an earlier folder) and reads it at once.
    void track(const QString& project_id, const QString& cwd);
    // Stops polling the project. A read already under way may still report it once.
    void untrack(const QString& project_id);
    // Reads every tracked project once. A project whose previous read has not reported yet is
    // skipped, so slow repositories never pile up reads.
    void refresh();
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

    void queue_read(const QString& project_id, const QString& cwd);
    void deliver(const QString& project_id, const QString& cwd, const std::optional<GitInfo>& info);

    std::vector<std::pair<QString, QString>> table_; // project id -> folder, in tracking order
    std::map<QString, int> in_flight_;               // reads queued or running per project
    std::shared_ptr<Shared> shared_;
    QThreadPool* pool_ = nullptr;
    QTimer timer_;
};

} // namespace hd
