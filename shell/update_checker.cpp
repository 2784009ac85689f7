/*
 * Checks the release feed on a timer or on request, off the calling thread. check() queues the
 * fetch and finish() decides which signals the result deserves.
 */
#include "shell/update_checker.h"

#include "base/background_work.h"
#include "shell/feed_fetch.h"

#include <QPointer>

namespace hd {

UpdateChecker::UpdateChecker(QObject* parent) : UpdateChecker(Options{}, parent) {}

UpdateChecker::UpdateChecker(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    pool_.setMaxThreadCount(1);
    timer_.setInterval(options_.interval_ms);
    connect(&timer_, &QTimer::timeout, this, [this] { check(false); });
    timer_.start();
    // stop() does not cancel this one-shot; the stopped_ test in check() makes it harmless.
    QTimer::singleShot(options_.first_delay_ms, this, [this] { check(false); });
}

// Cancelling first lets a running fetch end early; then queued checks are dropped and the last one
// is waited for.
UpdateChecker::~UpdateChecker() {
    stop();
    pool_.clear();
    pool_.waitForDone();
}

void UpdateChecker::check(bool manual) {
    if (stopped_) return;
    if (!manual && !(options_.packaged && auto_enabled())) return;
    struct Checked {
        std::optional<Release> release;
        bool reached = false;
    };
    auto cancel = cancel_;
    run_in_background(
        this,
        [cancel] {
            // An empty result means cancelled, and finish() is not called. A failed fetch instead
            // arrives with reached false.
            if (cancel->load()) return std::optional<Checked>();
            const FeedFetch fetched = fetch_feed(QString(), TIMEOUT_S, cancel.get());
            Checked checked{fetched.feed ? read_feed(*fetched.feed) : std::nullopt, fetched.feed.has_value()};
            return cancel->load() ? std::optional<Checked>() : std::optional<Checked>(std::move(checked));
        },
        [this, manual](std::optional<Checked> checked) {
            if (checked) finish(checked->release, checked->reached, manual);
        },
        &pool_);
}

void UpdateChecker::finish(std::optional<Release> release, bool reached, bool manual) {
    if (stopped_) return;
    const QString current = options_.current_version;
    std::optional<Release> newer;
    if (release && is_newer(release->version, current)) newer = release;
    if (newer) {
        latest_ = newer;
        // A skipped version stays quiet on timed checks only; latest_ records it either way.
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
