#include "terminal/git_poller.h"

#include <QMetaObject>
#include <QThreadPool>
#include <algorithm>

namespace hd {

GitPoller::GitPoller(int interval_ms, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()), pool_(new QThreadPool) {
    shared_->poller = this;
    pool_->setMaxThreadCount(3);
    timer_.setInterval(interval_ms);
    connect(&timer_, &QTimer::timeout, this, &GitPoller::refresh);
    timer_.start();
}

GitPoller::~GitPoller() {
    shutdown();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->poller = nullptr;
    }
    // Jobs are cancelled, so they end quickly; one that somehow does not must not hang quit, so
    // its pool is left to it rather than waited for without end.
    if (pool_->waitForDone(3000)) delete pool_;
}

bool GitPoller::is_stopped() const {
    return shared_->stopped.load();
}

void GitPoller::track(const QString& project_id, const QString& cwd) {
    auto it =
        std::find_if(table_.begin(), table_.end(), [&](const auto& row) { return row.first == project_id; });
    if (it != table_.end())
        it->second = cwd;
    else
        table_.emplace_back(project_id, cwd);
    queue_read(project_id, cwd);
}

void GitPoller::untrack(const QString& project_id) {
    std::erase_if(table_, [&](const auto& row) { return row.first == project_id; });
}

void GitPoller::refresh() {
    if (is_stopped()) return;
    for (const auto& [id, cwd] : table_) {
        auto it = in_flight_.find(id);
        if (it != in_flight_.end() && it->second > 0) continue;
        queue_read(id, cwd);
    }
}

void GitPoller::shutdown() {
    if (shared_->stopped.exchange(true)) return;
    timer_.stop();
    pool_->clear();
    pool_->waitForDone(3000);
}

void GitPoller::queue_read(const QString& project_id, const QString& cwd) {
    if (is_stopped()) return;
    ++in_flight_[project_id];
    std::shared_ptr<Shared> shared = shared_;
    pool_->start([shared, project_id, cwd]() {
        if (shared->stopped.load()) return;
        std::optional<GitInfo> info = read_git_info(cwd, &shared->stopped);
        std::lock_guard lock(shared->mutex);
        if (shared->stopped.load() || !shared->poller) return;
        // Hand the result to the UI thread; the poller emits it there unless it stopped meanwhile.
        QMetaObject::invokeMethod(
            shared->poller,
            [poller = shared->poller, project_id, cwd, info = std::move(info)]() {
                poller->deliver(project_id, cwd, info);
            },
            Qt::QueuedConnection);
    });
}

void GitPoller::deliver(const QString& project_id, const QString& cwd, const std::optional<GitInfo>& info) {
    auto it = in_flight_.find(project_id);
    if (it != in_flight_.end() && --it->second <= 0) in_flight_.erase(it);
    if (is_stopped()) return;
    // A read of a folder the project no longer uses would show the wrong branch until the next tick.
    auto row =
        std::find_if(table_.begin(), table_.end(), [&](const auto& r) { return r.first == project_id; });
    if (row != table_.end() && row->second != cwd) return;
    emit updated(project_id, info);
}

} // namespace hd
