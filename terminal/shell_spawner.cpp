/*
 * Queued shell starts pass from the calling thread to one worker thread, which spawns them one at
 * a time and posts each outcome back to this object's thread. The mutex guards the queue, the hold
 * flag and the counts both threads use, and the condition variable wakes the worker when one of
 * them changes. A hold works at two points: admit() turns panes away before they queue anything,
 * and the worker's wait condition stops jobs already queued.
 */
#include "terminal/shell_spawner.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <unistd.h>
#include <utility>

namespace hd {

ShellSpawner* ShellSpawner::instance() {
    static QPointer<ShellSpawner> spawner;
    // The QPointer turns null when the application object deletes its child, so a call during late
    // shutdown gets null rather than a dangling pointer.
    if (!spawner && QCoreApplication::instance()) spawner = new ShellSpawner(QCoreApplication::instance());
    return spawner.data();
}

ShellSpawner::ShellSpawner(QObject* parent) : QObject(parent) {
    thread_ = std::thread([this] { run(); });
}

ShellSpawner::~ShellSpawner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The join waits out a spawn in progress. After it no other thread touches the queue, so the
    // leftover descriptors are closed without the lock; those jobs' callbacks are never called.
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    for (const auto& job : queue_)
        if (job->slave_fd >= 0) ::close(job->slave_fd);
}

quint64 ShellSpawner::queue(SpawnPlan plan, int slave_fd, Cancelled cancelled, Done done) {
    auto job = std::make_shared<Job>();
    job->plan = std::move(plan);
    job->slave_fd = slave_fd;
    job->cancelled = std::move(cancelled);
    job->done = std::move(done);
    quint64 id = 0;
    {
        std::lock_guard lock(mutex_);
        id = job->id = next_id_++;
        queue_.push_back(std::move(job));
    }
    wake_.notify_all();
    return id;
}

void ShellSpawner::hurry(quint64 id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(queue_.begin(), queue_.end(), [id](const auto& job) { return job->id == id; });
    // A job that is missing here has already been taken by the worker.
    if (it == queue_.end() || it == queue_.begin()) return;
    std::shared_ptr<Job> job = *it;
    queue_.erase(it);
    queue_.push_front(std::move(job));
}

void ShellSpawner::hold(int max_ms) {
    {
        std::lock_guard lock(mutex_);
        held_ = true;
        begun_while_held_ = 0;
    }
    admitted_while_held_ = 0;
    QTimer::singleShot(max_ms, this, &ShellSpawner::release);
}

void ShellSpawner::release() {
    bool was_held = false;
    {
        std::lock_guard lock(mutex_);
        was_held = std::exchange(held_, false);
    }
    wake_.notify_all();
    // The expose and the timeout may both call this; only the call that ends the hold emits.
    if (was_held) emit released();
}

bool ShellSpawner::admit() {
    if (!held()) return true;
    // The first call during a hold sees 0 and passes; the second sees 1 and must wait.
    return admitted_while_held_++ == 0;
}

namespace {

// Calls back once the window is exposed (its first frame is drawn by then: Qt paints a widget
// window while it handles its first expose).
class ExposeWatch : public QObject {
  public:
    ExposeWatch(QWindow* window, std::function<void()> exposed)
        : QObject(window), window_(window), exposed_(std::move(exposed)) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Expose && exposed_) {
            // After the expose is handled, when the frame is out.
            QTimer::singleShot(0, window_, std::exchange(exposed_, {}));
            deleteLater();
        }
        // False lets the window still handle its own expose.
        return false;
    }

  private:
    QWindow* window_;
    std::function<void()> exposed_;
};

} // namespace

void ShellSpawner::release_when_exposed(QWindow* window) {
    if (!window || window->isExposed()) {
        release();
        return;
    }
    new ExposeWatch(window, [spawner = QPointer<ShellSpawner>(this)] {
        if (spawner) spawner->release();
    });
}

bool ShellSpawner::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

int ShellSpawner::waiting() const {
    std::lock_guard lock(mutex_);
    return int(queue_.size()) + in_flight_;
}

void ShellSpawner::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // With three jobs queued during a hold, the first runs and raises the count to 1, then the
        // worker sleeps until release() clears the flag.
        wake_.wait(lock,
                   [this] { return stopping_ || (!queue_.empty() && (!held_ || begun_while_held_ < 1)); });
        if (stopping_) return;
        std::shared_ptr<Job> job = std::move(queue_.front());
        queue_.pop_front();
        if (held_) ++begun_while_held_;
        ++in_flight_;
        // Spawning without the lock keeps queue() and hurry() from blocking the UI thread.
        lock.unlock();

        // Checked once: a cancel after this point still gets its callback.
        const bool skipped = job->cancelled && job->cancelled->load();
        SpawnOutcome outcome;
        if (!skipped) outcome = spawn_on_pty(job->plan);
        if (job->slave_fd >= 0) ::close(job->slave_fd);
        job->slave_fd = -1;
        if (skipped) {
            lock.lock();
            --in_flight_;
            continue;
        }
        QMetaObject::invokeMethod(
            this,
            [this, job, outcome] {
                {
                    std::lock_guard guard(mutex_);
                    // Lowered before the callback, so waiting() called from there no longer counts
                    // this job.
                    --in_flight_;
                }
                if (job->done) job->done(outcome);
            },
            Qt::QueuedConnection);
        lock.lock();
    }
}

} // namespace hd
