#include "agent_cli/status_poller.h"

#include "agent_cli/claude_status_account.h"
#include "agent_cli/claude_status_transcripts.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <map>
#include <set>

namespace hd {

// State shared by the UI thread and both jobs, under one lock. Jobs hold it too, so one that
// outlives the poller touches nothing freed and, finding `stopped`, emits nothing.
struct StatusPoller::Shared {
    QMutex lock;
    std::set<QString> declared;
    std::optional<UsageLimits> live;
    bool announce = false;
    bool live_in_flight = false;
    bool stopped = false;
    int snapshots_waiting = 0;
    std::atomic<bool> cancel{false}; // read by the live child's wait loop
    StatusPoller* poller = nullptr;  // valid while !stopped
};

// What the window shows of a snapshot, to tell whether anything changed since the last one:
// the figures, and the `claude` processes under this program's own shells (those of other
// programs come and go without concern to us).
struct SnapshotDigest {
    std::map<QString, std::optional<Usage>> usages;
    std::map<QString, Usage> by_session;
    std::map<QString, std::map<QString, double>> first;
    std::map<Pid, QString> our_claudes;
    std::optional<UsageLimits> limits;
    std::optional<Account> account;
    bool operator==(const SnapshotDigest&) const = default;
};

// The snapshot job's own memory: touched only by snapshot jobs, which never overlap.
struct StatusPoller::SnapshotMemory {
    UsageCache usage;
    std::unordered_map<Pid, QString> session_ids;
    std::optional<SnapshotDigest> last;
};

namespace {

using Projects = std::vector<std::pair<QString, QString>>;

void build_snapshot(const Projects& projects, const std::set<QString>& declared, StatusSnapshot& s,
                    UsageCache& cache, std::unordered_map<Pid, QString>& ids) {
    s.processes = process_tree();
    s.sessions = session_ids(s.processes, ids);

    std::vector<QString> wanted;
    for (const auto& [pid, sid] : s.sessions)
        wanted.push_back(sid);
    wanted.insert(wanted.end(), declared.begin(), declared.end());

    // Every transcript the snapshot may need is read first, several at once; the look-ups below
    // then answer from the cache.
    std::map<QString, std::map<QString, double>> starts_of;
    std::vector<QString> paths;
    std::vector<QString> sids = wanted;
    for (const auto& [id, path] : projects) {
        paths.push_back(path);
        if (s.recent.first.count(path) || starts_of.count(path)) continue;
        auto starts = session_starts(path, 8);
        for (const auto& [sid, when] : starts)
            sids.push_back(sid);
        starts_of.emplace(path, std::move(starts));
    }
    read_project_transcripts(paths, sids, cache);

    for (const auto& [id, path] : projects)
        s.usages[id] = read_usage(path, cache);
    for (const QString& sid : wanted) {
        if (s.by_session.count(sid)) continue;
        for (const auto& [id, path] : projects) {
            if (const auto u = read_session_usage(path, sid, cache)) {
                s.by_session.emplace(sid, *u);
                break;
            }
        }
    }
    for (const auto& [id, path] : projects) {
        if (s.recent.first.count(path)) continue;
        auto starts = std::move(starts_of[path]);
        for (const auto& [sid, when] : starts) {
            if (s.by_session.count(sid)) continue;
            if (const auto u = read_session_usage(path, sid, cache)) s.by_session.emplace(sid, *u);
        }
        s.recent.first.emplace(path, std::move(starts));
    }
    std::vector<Pid> claudes;
    for (const auto& [pid, comm] : s.processes.comm)
        if (is_claude(comm)) claudes.push_back(pid);
    s.recent.starts = process_starts(claudes);
}

// `claude` processes among the descendants of this process.
std::map<Pid, QString> our_claudes(const StatusSnapshot& s) {
    std::map<Pid, QString> out;
    std::vector<Pid> todo{Pid(QCoreApplication::applicationPid())};
    std::set<Pid> seen;
    while (!todo.empty()) {
        const Pid pid = todo.back();
        todo.pop_back();
        if (!seen.insert(pid).second) continue;
        auto kids = s.processes.children.find(pid);
        if (kids == s.processes.children.end()) continue;
        for (Pid kid : kids->second) {
            auto comm = s.processes.comm.find(kid);
            if (comm != s.processes.comm.end() && is_claude(comm->second)) {
                auto sid = s.sessions.find(kid);
                out[kid] = sid == s.sessions.end() ? QString() : sid->second;
            }
            todo.push_back(kid);
        }
    }
    return out;
}

} // namespace

StatusPoller::StatusPoller(int interval_ms, QObject* parent, LiveFetch live_fetch)
    : QObject(parent), shared_(std::make_shared<Shared>()), memory_(std::make_shared<SnapshotMemory>()),
      live_fetch_(live_fetch ? std::move(live_fetch) : LiveFetch(default_live_fetch)),
      snapshot_pool_(std::make_unique<QThreadPool>()), live_pool_(std::make_unique<QThreadPool>()) {
    qRegisterMetaType<StatusSnapshotPtr>();
    qRegisterMetaType<OptionalUsageLimits>();
    qRegisterMetaType<OptionalAccount>();
    shared_->poller = this;
    snapshot_pool_->setMaxThreadCount(1);
    live_pool_->setMaxThreadCount(1);
    interval_ms_ = interval_ms > 0 ? interval_ms : DEFAULT_INTERVAL_MS;
    poll_timer_.setInterval(interval_ms_);
    connect(&poll_timer_, &QTimer::timeout, this, &StatusPoller::on_tick);
    live_timer_.setInterval(LIVE_INTERVAL_MS);
    connect(&live_timer_, &QTimer::timeout, this, &StatusPoller::timed_live);
    poll_timer_.start();
    live_timer_.start();
    QTimer::singleShot(FIRST_LIVE_DELAY_MS, this, &StatusPoller::timed_live);
}

StatusPoller::~StatusPoller() {
    shutdown();
    // A job still running past the wait finishes on its own; destroying its pool would block
    // until it does, so the pool is let go (only ever at quit).
    if (snapshot_pool_->activeThreadCount() > 0) (void)snapshot_pool_.release();
    if (live_pool_->activeThreadCount() > 0) (void)live_pool_.release();
}

void StatusPoller::track(const QString& project_id, const QString& path) {
    for (auto& entry : tracked_) {
        if (entry.first == project_id) {
            entry.second = path;
            return;
        }
    }
    tracked_.emplace_back(project_id, path);
}

void StatusPoller::untrack(const QString& project_id) {
    std::erase_if(tracked_, [&](const auto& e) { return e.first == project_id; });
}

void StatusPoller::note_session(const QString& session_id) {
    if (session_id.isEmpty()) return;
    QMutexLocker l(&shared_->lock);
    shared_->declared.insert(session_id);
}

void StatusPoller::rest(bool lively) {
    // While Claude Code runs under our shells, or anything shown changed, every interval; else
    // four times as long each time (2, 8, 32 s), up to MAX_REST_MS.
    const int next =
        lively ? interval_ms_ : std::min(poll_timer_.interval() * 4, std::max(interval_ms_, MAX_REST_MS));
    if (next != poll_timer_.interval()) poll_timer_.setInterval(next);
}

void StatusPoller::nudge() {
    if (poll_timer_.interval() <= interval_ms_) return;
    poll_timer_.setInterval(interval_ms_);
    if (poll_timer_.isActive()) poll_timer_.start();
}

int StatusPoller::rest_ms() const {
    return poll_timer_.interval();
}

void StatusPoller::on_tick() {
    // A tick while a job still waits adds nothing: that job will read everything anyway.
    {
        QMutexLocker l(&shared_->lock);
        if (shared_->stopped || shared_->snapshots_waiting > 0) return;
    }
    queue_snapshot();
}

void StatusPoller::refresh() {
    queue_snapshot();
}

void StatusPoller::queue_snapshot() {
    {
        QMutexLocker l(&shared_->lock);
        if (shared_->stopped) return;
        ++shared_->snapshots_waiting;
    }
    snapshot_pool_->start([shared = shared_, memory = memory_, projects = tracked_]() {
        std::set<QString> declared;
        {
            QMutexLocker l(&shared->lock);
            --shared->snapshots_waiting;
            if (shared->stopped) return;
            declared = shared->declared;
        }
        auto snap = std::make_shared<StatusSnapshot>();
        build_snapshot(projects, declared, *snap, memory->usage, memory->session_ids);
        const std::optional<UsageLimits> cached = read_usage_limits(memory->usage);
        const std::optional<Account> acct = read_account(memory->usage);
        SnapshotDigest digest{snap->usages,       snap->by_session, snap->recent.first,
                              our_claudes(*snap), cached,           acct};
        const bool busy = !digest.our_claudes.empty();
        const bool changed = !memory->last || !(*memory->last == digest);
        memory->last = std::move(digest);

        QMutexLocker l(&shared->lock);
        if (shared->stopped) return;
        std::optional<UsageLimits> chosen = cached;
        if (shared->live && (!cached || shared->live->fetched_at_ms > cached->fetched_at_ms))
            chosen = shared->live;
        StatusSnapshotPtr done = std::move(snap);
        // Delivered on the UI thread, and only while the poller still runs.
        QMetaObject::invokeMethod(
            shared->poller,
            [shared, done, chosen, acct, changed, busy]() {
                StatusPoller* p = nullptr;
                {
                    QMutexLocker l2(&shared->lock);
                    if (shared->stopped) return;
                    p = shared->poller;
                }
                p->rest(changed || busy);
                emit p->snapshot(done);
                emit p->limits(chosen);
                emit p->account(acct);
            },
            Qt::QueuedConnection);
    });
}

void StatusPoller::timed_live() {
    QMutexLocker l(&shared_->lock);
    if (shared_->stopped || shared_->live_in_flight) return;
    queue_live_locked();
}

bool StatusPoller::refresh_live() {
    QMutexLocker l(&shared_->lock);
    if (shared_->stopped) return false;
    shared_->announce = true;
    if (!shared_->live_in_flight) queue_live_locked();
    return true;
}

void StatusPoller::queue_live_locked() {
    shared_->live_in_flight = true;
    live_pool_->start([shared = shared_, fetch = live_fetch_]() {
        const std::optional<UsageLimits> got = shared->cancel.load() ? std::nullopt : fetch(shared->cancel);
        QMutexLocker l(&shared->lock);
        shared->live_in_flight = false;
        if (shared->stopped) return;
        if (got) shared->live = got;
        const bool announce = std::exchange(shared->announce, false);
        QMetaObject::invokeMethod(
            shared->poller,
            [shared, got, announce]() {
                StatusPoller* p = nullptr;
                {
                    QMutexLocker l2(&shared->lock);
                    if (shared->stopped) return;
                    p = shared->poller;
                }
                if (got) emit p->limits(got);
                if (announce) emit p->liveFinished(got.has_value());
            },
            Qt::QueuedConnection);
    });
}

void StatusPoller::shutdown() {
    {
        QMutexLocker l(&shared_->lock);
        if (shared_->stopped) return;
        shared_->stopped = true;
    }
    shared_->cancel.store(true); // ends a running `claude -p /usage` at once
    poll_timer_.stop();
    live_timer_.stop();
    snapshot_pool_->clear();
    live_pool_->clear();
    snapshot_pool_->waitForDone(SHUTDOWN_WAIT_MS);
    live_pool_->waitForDone(SHUTDOWN_WAIT_MS);
}

} // namespace hd
