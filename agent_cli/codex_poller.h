#pragma once
// Watches Codex for the whole window, beside Claude Code's StatusPoller: the signed-in account and
// the newest rate limits, read from Codex's own files as soon as the event loop runs and then every
// 30 s. Those reads are small (three day folders, changed files only) and run on the UI thread,
// with the poller's own reader cache; the signals are emitted during refresh().
#include "agent_cli/codex_status_cache.h"

#include <QObject>
#include <QTimer>
#include <optional>

namespace hd {

class CodexPoller : public QObject {
    Q_OBJECT
  public:
    static constexpr int DEFAULT_INTERVAL_MS = 30000;

    explicit CodexPoller(int interval_ms = DEFAULT_INTERVAL_MS, QObject* parent = nullptr);

    // Reads both now: account first, then limits (nothing once stopped).
    void refresh();
    // Stops for good; nothing is emitted afterwards.
    void shutdown();

  signals:
    void account(const hd::codex::OptionalAccount& account);
    void limits(const hd::codex::OptionalUsageLimits& limits);

  private:
    codex::UsageCache cache_; // kept for the poller's life
    QTimer timer_;
    bool stopped_ = false;
};

} // namespace hd
