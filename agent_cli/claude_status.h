#pragma once
// Claude Code's usage records and the formatters every meter and limit row uses.
// Plain immutable values: safe to hand from a worker thread to the UI thread.
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <optional>

namespace hd {

// The two context-window sizes, smallest first.
inline constexpr long long WINDOW_SMALL = 200000;
inline constexpr long long WINDOW_LARGE = 1000000;

// The window of a model (`pinned` is the size pinned by HARROWDECK_CONTEXT_WINDOW, if any):
// the pinned size (never below the peak); else 1M for a "[1m]" id or a long-context family;
// else the first of 200k and 1M that holds the peak.
long long context_window(const QString& model, long long peak, std::optional<long long> pinned);
// The same with the pinned size of the running configuration.
long long context_window(const QString& model, long long peak = 0);

// 100 × context ÷ window to the nearest whole number (an exact half to the even neighbour),
// capped at 100; 0 without context or without a window.
int usage_percent(long long context, long long window);

// Token usage of one Claude Code session.
struct Usage {
    long long context = 0;     // the latest turn's input: fresh + cache read + cache write
    long long output = 0;      // output tokens summed over the session
    QString model;             // the model id the session last named
    long long cache_read = 0;  // the latest turn's cache-read input tokens
    long long cache_write = 0; // the latest turn's cache-creation input tokens
    long long fresh = 0;       // the latest turn's uncached input tokens
    long long turns = 0;       // usage-bearing messages counted
    long long peak = 0;        // the largest context seen

    long long window() const { return context_window(model, peak); }
    int percent() const { return usage_percent(context, window()); }
    long long remaining() const {
        const long long r = window() - context;
        return r > 0 ? r : 0;
    }
    bool operator==(const Usage&) const = default;
};

// One rate-limit window.
struct Limit {
    int percent = 0;
    std::optional<QDateTime> resets_at; // UTC
    bool operator==(const Limit&) const = default;
};

// Claude Code's rate limits.
struct UsageLimits {
    std::optional<Limit> five_hour;
    std::optional<Limit> seven_day;
    long long fetched_at_ms = 0; // 0 when not recorded
    bool operator==(const UsageLimits&) const = default;
};

// The signed-in account.
struct Account {
    QString email;
    QString name;
    QString plan;
    bool operator==(const Account&) const = default;
};

// What the pollers' signals carry.
using OptionalUsageLimits = std::optional<UsageLimits>;
using OptionalAccount = std::optional<Account>;

// The most tokens any one count can hold: far above every model's window and a long session's
// output, far below where sums of counts overflow. A count above it is not a real count.
inline constexpr long long MAX_TOKEN_COUNT = 1'000'000'000'000LL;

// "999", "1.0k", "46k", "1.2M"; below 0 shows as 0, above MAX_TOKEN_COUNT as that.
QString fmt_tokens(long long n);

// When a limit lifts, as local clock text: "", "resetting…", "resets 3:05 PM",
// "resets tomorrow 3:05 PM", "resets Fri 3:05 PM", "resets Jul 18 3:05 PM".
QString fmt_reset(const std::optional<QDateTime>& when);
// The same against a given "now" (tests, and callers that format many rows at once).
QString fmt_reset(const std::optional<QDateTime>& when, const QDateTime& now);

// Title-cases a plan type: each letter that starts the text or follows a non-letter upper-cased,
// every other letter lower-cased ("team_plus" → "Team_Plus").
QString title_case(const QString& text);

} // namespace hd

Q_DECLARE_METATYPE(hd::OptionalUsageLimits)
Q_DECLARE_METATYPE(hd::OptionalAccount)
