#pragma once
// Codex's usage records (the twins of Claude Code's, same field names so any meter shows
// either) and the rate-limit window formatter. Plain immutable values.
#include "agent_cli/claude_status.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <optional>

namespace hd::codex {

inline constexpr long long DEFAULT_CONTEXT_WINDOW = 200000;

struct Usage {
    long long context = 0;                     // the latest turn's input tokens (cached ones included)
    long long output = 0;                      // the session's output tokens as the latest turn reported them
    QString model;                             // the model of the latest turn context that names one
    long long cache_read = 0;                  // the latest turn's cached input (a part of context)
    long long cache_write = 0;                 // the latest turn's cache-write input
    long long fresh = 0;                       // context − cache_read
    long long turns = 0;                       // token counts read
    long long peak = 0;                        // the largest context seen
    long long window = DEFAULT_CONTEXT_WINDOW; // as the CLI reported it

    int percent() const { return usage_percent(context, window); }
    long long remaining() const { return window > context ? window - context : 0; }
    bool operator==(const Usage&) const = default;
};

struct Limit {
    int percent = 0;
    std::optional<QDateTime> resets_at; // UTC
    int window_minutes = 0;             // 0 when not reported
    bool operator==(const Limit&) const = default;
};

struct UsageLimits {
    std::optional<Limit> primary;
    std::optional<Limit> secondary;
    long long fetched_at_ms = 0; // modification time of the rollout they came from
    bool operator==(const UsageLimits&) const = default;
};

using Account = hd::Account;

// What the Codex poller's signals carry.
using OptionalUsageLimits = std::optional<UsageLimits>;
using OptionalAccount = hd::OptionalAccount;

// A window length as a short tag: "—", "7d", "5h", "90m".
QString fmt_window(long long minutes);

} // namespace hd::codex

Q_DECLARE_METATYPE(hd::codex::OptionalUsageLimits)
