#pragma once
// Watches Codex for the whole window, beside Claude Code's StatusPoller: the signed-in account and
// the newest rate limits, read from Codex's own files as soon as the event loop runs and then every
// 30 s, twice as long each time nothing changed (up to MAX_REST_MS) until a nudge() (someone works
// in a terminal). Those reads are small (three day folders, changed files only) and run on the UI
// thread, with the poller's own reader cache; the signals are emitted during refresh().
#include "agent_cli/codex_status_cache.h"

#include <QObject>
#include <QTimer>
#include <optional>

namespace hd {

class CodexPoller : public QObject {
    Q_OBJECT
  public:
    static constexpr int DEFAULT_INTERVAL_MS = 30000;
    static constexpr int MAX_REST_MS = 600000;

    explicit CodexPoller(int interval_ms = DEFAULT_INTERVAL_MS, QObject* parent = nullptr);

    // Reads both now: account first, then limits (nothing once stopped).
    void refresh();
    // Stops for good; nothing is emitted afterwards.
    void shutdown();
    // Back to the base interval.
    void nudge();
    int rest_ms() const { return timer_.interval(); }

  signals:
    void account(const hd::codex::OptionalAccount& account);
    void limits(const hd::codex::OptionalUsageLimits& limits);

  private:
    codex::UsageCache cache_; // kept for the poller's life
    QTimer timer_;
    int interval_ms_ = DEFAULT_INTERVAL_MS;
    bool read_once_ = false;
    codex::OptionalAccount last_account_;
    codex::OptionalUsageLimits last_limits_;
    bool stopped_ = false;
};

} // namespace hd
