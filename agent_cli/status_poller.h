#pragma once
// Watches Claude Code for the whole window: a status snapshot every poll interval, and the slow
// live limit query (`claude -p /usage`) 1.5 s after start, every 5 minutes and on request. Both
// run off the UI thread, each on a one-thread pool of its own; results arrive as queued signals.
// While nothing the window shows changes and no Claude Code runs under its shells, the snapshots
// come four times as far apart each time (up to MAX_REST_MS); a change, or a nudge() (someone works in
// a terminal), brings them back to the poll interval.
#include "agent_cli/status_snapshot.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace hd {

class StatusPoller : public QObject {
    Q_OBJECT
  public:
    // The live query: blocks up to its time-out; `cancel` set means give up (and end the child).
    using LiveFetch = std::function<std::optional<UsageLimits>(const std::atomic<bool>& cancel)>;

    static constexpr int DEFAULT_INTERVAL_MS = 2000;
    static constexpr int LIVE_INTERVAL_MS = 300000;
    static constexpr int FIRST_LIVE_DELAY_MS = 1500;
    static constexpr int SHUTDOWN_WAIT_MS = 3000;
    static constexpr int MAX_REST_MS = 60000;

    explicit StatusPoller(int interval_ms = DEFAULT_INTERVAL_MS, QObject* parent = nullptr,
                          LiveFetch live_fetch = {});
    ~StatusPoller() override;

    void track(const QString& project_id, const QString& path);
    void untrack(const QString& project_id);
    void note_session(const QString& session_id);
    // Queues one snapshot job (nothing once stopped).
    void refresh();
    // Asks for a live query whose end is reported through liveFinished; false once stopped.
    bool refresh_live();
    // Stops for good: timers off, waiting jobs dropped, a running live child ended, then up to
    // 3 s per pool for the running jobs. Nothing is emitted afterwards.
    void shutdown();
    // Something happened in a terminal: snapshots come every poll interval again.
    void nudge();
    // The time between snapshots now.
    int rest_ms() const;

  signals:
    void snapshot(const hd::StatusSnapshotPtr& snapshot);
    void limits(const hd::OptionalUsageLimits& limits);
    void account(const hd::OptionalAccount& account);
    void liveFinished(bool ok);

  private:
    struct Shared;
    struct SnapshotMemory;
    void timed_live();
    void queue_live_locked();
    void on_tick();
    void queue_snapshot();
    void rest(bool lively);

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<SnapshotMemory> memory_;
    std::vector<std::pair<QString, QString>> tracked_; // id → path, in tracking order
    LiveFetch live_fetch_;
    // Owned, but left to finish on their own when a job outlives the shutdown wait.
    std::unique_ptr<QThreadPool> snapshot_pool_;
    std::unique_ptr<QThreadPool> live_pool_;
    int interval_ms_ = DEFAULT_INTERVAL_MS;
    QTimer poll_timer_;
    QTimer live_timer_;
};

// The live query of the installed Claude Code: `claude -p /usage` in an empty folder of our own
// (a project folder would get the query's session transcript as its newest).
std::optional<UsageLimits> default_live_fetch(const std::atomic<bool>& cancel);

} // namespace hd
