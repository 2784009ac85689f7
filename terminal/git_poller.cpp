#include "terminal/git_poller.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaObject>
#include <QThreadPool>
#include <algorithm>
#include <limits>

namespace hd {
namespace {

constexpr qint64 NEVER = std::numeric_limits<qint64>::max();
constexpr qint64 FIRST_REST_FACTOR = 16; // 80 s after a project's first read, with the 5 s interval

// The same state on screen: the last commit's relative date ("(5 minutes ago)") ages on its own
// and is no change of the repository.
QString commit_without_age(const QString& last_commit) {
    const int open = last_commit.lastIndexOf(QStringLiteral(" ("));
    return open < 0 ? last_commit : last_commit.left(open);
}

bool same_state(const std::optional<GitInfo>& a, const std::optional<GitInfo>& b) {
    if (!a || !b) return !a && !b;
    GitInfo x = *a, y = *b;
    x.last_commit = commit_without_age(x.last_commit);
    y.last_commit = commit_without_age(y.last_commit);
    return x == y;
}

} // namespace

GitPoller::GitPoller(int interval_ms, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()), pool_(new QThreadPool) {
    watcher_ = new QFileSystemWatcher(this);
    interval_ms_ = std::max(0, interval_ms);
    shared_->poller = this;
    pool_->setMaxThreadCount(3);
    clock_.start();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &GitPoller::on_due);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &GitPoller::on_path_changed);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &GitPoller::on_path_changed);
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
    Plan& plan = plans_[project_id];
    plan = Plan{};
    plan.interval = interval_ms_;
    plan.due = clock_.elapsed() + interval_ms_;
    watch(project_id, cwd);
    queue_read(project_id, cwd);
}

void GitPoller::untrack(const QString& project_id) {
    std::erase_if(table_, [&](const auto& row) { return row.first == project_id; });
    plans_.erase(project_id);
    unwatch(project_id);
    arm();
}

void GitPoller::refresh() {
    if (is_stopped()) return;
    for (const auto& [id, cwd] : table_) {
        auto it = in_flight_.find(id);
        if (it != in_flight_.end() && it->second > 0) continue;
        queue_read(id, cwd);
    }
}

void GitPoller::nudge(const QString& project_id) {
    auto it = plans_.find(project_id);
    if (it == plans_.end() || is_stopped()) return;
    it->second.interval = interval_ms_;
    it->second.due = std::min(it->second.due, clock_.elapsed() + SETTLE_MS);
    arm();
}

void GitPoller::set_shown(const QString& project_id) {
    shown_ = project_id;
    nudge(project_id);
}

qint64 GitPoller::rest_ms(const QString& project_id) const {
    auto it = plans_.find(project_id);
    if (it == plans_.end()) return -1;
    if (auto f = in_flight_.find(project_id); f != in_flight_.end() && f->second > 0) return -1;
    if (it->second.due == NEVER) return -1;
    return std::max<qint64>(0, it->second.due - clock_.elapsed());
}

void GitPoller::on_due() {
    if (is_stopped()) return;
    const qint64 now = clock_.elapsed();
    for (const auto& [id, cwd] : table_) {
        auto plan = plans_.find(id);
        if (plan == plans_.end() || plan->second.due > now) continue;
        auto it = in_flight_.find(id);
        if (it != in_flight_.end() && it->second > 0) continue;
        queue_read(id, cwd);
    }
    arm();
}

// One timer for every project, set for the earliest read due that is not under way.
void GitPoller::arm() {
    if (is_stopped()) return;
    std::optional<qint64> next;
    for (const auto& [id, cwd] : table_) {
        auto it = in_flight_.find(id);
        if (it != in_flight_.end() && it->second > 0) continue;
        auto plan = plans_.find(id);
        if (plan == plans_.end() || plan->second.due == NEVER) continue;
        if (!next || plan->second.due < *next) next = plan->second.due;
    }
    if (!next) {
        timer_.stop();
        return;
    }
    timer_.start(int(std::clamp<qint64>(*next - clock_.elapsed(), 0, MAX_REST_MS)));
}

void GitPoller::watch(const QString& project_id, const QString& cwd) {
    unwatch(project_id);
    // What git changes for every commit, checkout, stage, fetch or pull (its lock files come and
    // go in .git and in the refs folders), and the project folder, where new and deleted files
    // show. Edits inside existing files are found by the nudges and the resting poll.
    QStringList paths;
    const QString git = QDir(cwd).filePath(QStringLiteral(".git"));
    for (const QString& path :
         {cwd, git, git + QStringLiteral("/refs/heads"), git + QStringLiteral("/refs/remotes")})
        if (QFileInfo(path).isDir()) paths << path;
    if (paths.isEmpty()) return;
    for (const QString& path : paths)
        if (!watcher_->directories().contains(path)) watcher_->addPath(path);
    watched_[project_id] = paths;
}

void GitPoller::unwatch(const QString& project_id) {
    auto it = watched_.find(project_id);
    if (it == watched_.end()) return;
    const QStringList paths = it->second;
    watched_.erase(it);
    for (const QString& path : paths) {
        const bool shared = std::any_of(watched_.begin(), watched_.end(),
                                        [&](const auto& w) { return w.second.contains(path); });
        if (!shared) watcher_->removePath(path);
    }
}

void GitPoller::on_path_changed(const QString& path) {
    for (const auto& [id, paths] : watched_)
        if (paths.contains(path)) nudge(id);
}

void GitPoller::shutdown() {
    if (shared_->stopped.exchange(true)) return;
    timer_.stop();
    watcher_->removePaths(watcher_->directories());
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
    if (auto p = plans_.find(project_id); p != plans_.end()) {
        Plan& plan = p->second;
        // Unchanged: rest twice as long next time; changed: back to the base interval.
        const qint64 longest = std::max(interval_ms_, MAX_REST_MS);
        if (!plan.seen)
            // Just opened: the kernel's notices and the nudges tell of the changes that matter,
            // so the first rest is already a long one.
            plan.interval = int(std::min<qint64>(qint64(interval_ms_) * FIRST_REST_FACTOR, longest));
        else if (same_state(plan.last, info))
            plan.interval = int(std::min<qint64>(std::max(plan.interval * 2LL, 1LL), longest));
        else
            plan.interval = interval_ms_;
        if (interval_ms_ == 0) plan.interval = 0;
        plan.seen = true;
        plan.last = info;
        // Only the project on screen rests on a timer (all of them while none is named).
        plan.due = !shown_ || *shown_ == project_id ? clock_.elapsed() + plan.interval : NEVER;
        // A folder made a repository since: its .git folder is watched from now on.
        const QString git = QDir(cwd).filePath(QStringLiteral(".git"));
        auto w = watched_.find(project_id);
        if (info && (w == watched_.end() || !w->second.contains(git)) && QFileInfo(git).isDir())
            watch(project_id, cwd);
        arm();
    }
    emit updated(project_id, info);
}

} // namespace hd
