/*
 * Runs update checks on a one-thread pool and reports on the checker's own thread. The job fetches
 * and reads the feed, then queues finish(), which compares versions and emits the signals. The
 * cancel flag is the state both threads share; latest_ and stopped_ stay with the checker's
 * thread.
 */
#include "shell/updates_checker.h"

#include "shell/updates_fetch.h"

#include <QPointer>

namespace hd {

UpdateChecker::UpdateChecker(QObject* parent) : UpdateChecker(Options{}, parent) {}

UpdateChecker::UpdateChecker(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    pool_.setMaxThreadCount(1);
    timer_.setInterval(options_.interval_ms);
    connect(&timer_, &QTimer::timeout, this, [this] { check(false); });
    timer_.start();
    // The repeating timer first fires after a full interval, six hours by default, so an earlier
    // check is scheduled separately.
    QTimer::singleShot(options_.first_delay_ms, this, [this] { check(false); });
}

UpdateChecker::~UpdateChecker() {
    // Order matters: the flag ends a running fetch early, clear() drops waiting jobs, and the wait
    // keeps the members alive until the job returns.
    stop();
    pool_.clear();
    pool_.waitForDone();
}

void UpdateChecker::check(bool manual) {
    if (stopped_) return;
    if (!manual && !(options_.packaged && auto_enabled())) return;
    QPointer<UpdateChecker> self(this);
    auto cancel = cancel_;
    pool_.start([self, cancel, manual] {
        if (cancel->load()) return;
        const FeedFetch fetched = fetch_feed(QString(), TIMEOUT_S, cancel.get());
        const bool reached = fetched.feed.has_value();
        std::optional<Release> release = reached ? read_feed(*fetched.feed) : std::nullopt;
        if (cancel->load()) return;
        // The checker waits for this job before it goes away, so `self` is alive here; the queued
        // call is dropped if it is deleted before the call runs.
        QMetaObject::invokeMethod(
            self.data(),
            [self, release, reached, manual] {
                if (self) self->finish(release, reached, manual);
            },
            Qt::QueuedConnection);
    });
}

void UpdateChecker::finish(std::optional<Release> release, bool reached, bool manual) {
    if (stopped_) return;
    const QString current = options_.current_version;
    std::optional<Release> newer;
    if (release && is_newer(release->version, current)) newer = release;
    if (newer) {
        latest_ = newer;
        // A skipped version stays quiet on timed checks, but a manual check announces it again.
        if (manual || newer->version != skipped_version()) emit available(*newer);
    }
    if (manual) emit checked(newer, reached);
}

void UpdateChecker::stop() {
    stopped_ = true;
    cancel_->store(true);
    timer_.stop();
}

} // namespace hd
