#include "agent_cli/codex_poller.h"

#include "agent_cli/codex_status_readers.h"

namespace hd {

CodexPoller::CodexPoller(int interval_ms, QObject* parent) : QObject(parent) {
    timer_.setInterval(interval_ms);
    connect(&timer_, &QTimer::timeout, this, &CodexPoller::refresh);
    timer_.start();
    QTimer::singleShot(0, this, &CodexPoller::refresh);
}

void CodexPoller::refresh() {
    if (stopped_) return;
    emit account(codex::read_account(cache_));
    emit limits(codex::read_usage_limits(cache_));
}

void CodexPoller::shutdown() {
    stopped_ = true;
    timer_.stop();
}

} // namespace hd
