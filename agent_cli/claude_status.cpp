/*
 * Works out how large a session's context window is, how full it is, and how token counts, reset
 * times and plan names read on screen. The window comes from a pinned size, the model id or the
 * largest context seen, in that order, and usage_percent then sets the current context against it.
 * The functions keep no state; the shorter overloads only fill in the configured window size or
 * the current time and pass on to the full ones.
 */
#include "agent_cli/claude_status.h"

#include "base/config.h"

#include <QLocale>
#include <algorithm>
#include <cstdio>

namespace hd {

namespace {

// Model-id prefixes that run with a one-million-token window.
constexpr const char* LONG_CONTEXT_MODELS[] = {
    "claude-fable-5",  "claude-mythos-5", "claude-opus-5",   "claude-opus-4-6",
    "claude-opus-4-7", "claude-opus-4-8", "claude-sonnet-5", "claude-sonnet-4-6",
};
// Compared with the lower-cased id, so it must stay in lower case itself, as must the prefixes
// above.
constexpr const char* LONG_CONTEXT_MARK = "[1m]";

} // namespace

long long context_window(const QString& model, long long peak, std::optional<long long> pinned) {
    // The peak wins over a smaller pinned size: pinned to 200000 with a peak of 250000, the window
    // is 250000, so a context already seen always fits.
    if (pinned) return std::max(*pinned, peak);
    const QString id = model.toLower();
    if (id.contains(QLatin1String(LONG_CONTEXT_MARK))) return WINDOW_LARGE;
    for (const char* prefix : LONG_CONTEXT_MODELS)
        if (id.startsWith(QLatin1String(prefix))) return WINDOW_LARGE;
    // For an unlisted model the peak decides: 200000 still fits the small window, 200001 means the
    // large one.
    return peak <= WINDOW_SMALL ? WINDOW_SMALL : WINDOW_LARGE;
}

long long context_window(const QString& model, long long peak) {
    return context_window(model, peak, get_context_window());
}

int usage_percent(long long context, long long window) {
    if (context <= 0 || window <= 0) return 0;
    // Leaving here also keeps a full window from going through the rounding below.
    if (context >= window) return 100;
    // Exact integer rounding: a binary double would misjudge the halves.
    const long long scaled = context * 100;
    // With a window of 200, a context of 1 is 0.5 %: q is 0, twice the remainder equals the
    // window, and even 0 stays. A context of 3 is 1.5 %: q is 1, odd, and goes up to 2.
    long long q = scaled / window;
    const long long twice_rem = (scaled % window) * 2;
    if (twice_rem > window || (twice_rem == window && (q % 2) == 1)) ++q;
    return int(std::min<long long>(q, 100));
}

QString fmt_tokens(long long n) {
    // The clamp also bounds the length of the text, so it fits the buffer.
    n = std::clamp(n, 0LL, MAX_TOKEN_COUNT);
    char buf[64];
    if (n >= 1000000)
        std::snprintf(buf, sizeof buf, "%.1fM", double(n) / 1e6);
    else if (n >= 10000)
        std::snprintf(buf, sizeof buf, "%.0fk", double(n) / 1e3);
    else if (n >= 1000)
        std::snprintf(buf, sizeof buf, "%.1fk", double(n) / 1e3);
    else
        std::snprintf(buf, sizeof buf, "%lld", n);
    return QString::fromLatin1(buf);
}

QString fmt_reset(const std::optional<QDateTime>& when, const QDateTime& now) {
    if (!when || !when->isValid()) return {};
    // A time exactly equal to `now` counts as reached.
    if (*when <= now) return QStringLiteral("resetting\u2026");
    const QLocale c = QLocale::c();
    const QDateTime local = when->toLocalTime();
    const QString clock = c.toString(local.time(), QStringLiteral("h:mm AP"));
    // Counts calendar days in local time, not spans of 24 hours: at 11 PM, a reset at 1 AM is
    // already "tomorrow".
    const qint64 days = now.toLocalTime().date().daysTo(local.date());
    if (days <= 0) return QStringLiteral("resets ") + clock;
    if (days == 1) return QStringLiteral("resets tomorrow ") + clock;
    if (days <= 7)
        return QStringLiteral("resets ") + c.toString(local.date(), QStringLiteral("ddd")) +
               QLatin1Char(' ') + clock;
    return QStringLiteral("resets ") + c.toString(local.date(), QStringLiteral("MMM d")) + QLatin1Char(' ') +
           clock;
}

QString fmt_reset(const std::optional<QDateTime>& when) {
    return fmt_reset(when, QDateTime::currentDateTimeUtc());
}

QString title_case(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool start = true;
    for (const QChar ch : text) {
        if (ch.isLetter()) {
            out += start ? ch.toUpper() : ch.toLower();
            start = false;
        } else {
            out += ch;
            // Digits and signs start a new word too, so "max5x" becomes "Max5X".
            start = true;
        }
    }
    return out;
}

} // namespace hd
