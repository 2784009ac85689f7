/*
 * Reads the Codex account and limits on a timer and emits both on each refresh, changed or not.
 * The first read is queued with a zero timer, so the creator can connect to the signals before it
 * runs.
 */
#include "agent_cli/codex_poller.h"

#include "agent_cli/codex_status_readers.h"

#include <algorithm>

namespace hd {

CodexPoller::CodexPoller(int interval_ms, QObject* parent) : QObject(parent), interval_ms_(interval_ms) {
    timer_.setInterval(interval_ms);
    connect(&timer_, &QTimer::timeout, this, &CodexPoller::refresh);
    timer_.start();
    QTimer::singleShot(0, this, &CodexPoller::refresh);
}

void CodexPoller::refresh() {
    if (stopped_) return;
    codex::OptionalAccount acct = codex::read_account(cache_);
    codex::OptionalUsageLimits lim = codex::read_usage_limits(cache_);
    const bool same = read_once_ && acct == last_account_ && lim == last_limits_;
    read_once_ = true;
    last_account_ = acct;
    last_limits_ = lim;
    // With a base of 30000 ms, unchanged answers give 60000, 120000, 240000, 480000 and then
    // 600000. A base above MAX_REST_MS is its own cap.
    const int next =
        same ? std::min(timer_.interval() * 2, std::max(interval_ms_, MAX_REST_MS)) : interval_ms_;
    if (next > 0 && next != timer_.interval()) timer_.setInterval(next);
    emit account(acct);
    emit limits(lim);
}

void CodexPoller::nudge() {
    if (stopped_ || timer_.interval() <= interval_ms_) return;
    timer_.setInterval(interval_ms_);
}

void CodexPoller::shutdown() {
    stopped_ = true;
    timer_.stop();
}

} // namespace hd
