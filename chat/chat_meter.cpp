/*
 * Formats one usage reading against the size of the context window, as a short label and as a
 * tooltip; both give an empty string when the context count is zero or less.
 */
#include "chat/chat_meter.h"

#include <QStringList>

namespace hd {

QString meter_text(const Usage& usage, long long window) {
    if (usage.context <= 0) return {};
    // The final % has no digit after it, so arg() leaves it as a percent sign.
    return QString::fromUtf8("ctx %1 · %2%")
        .arg(fmt_tokens(usage.context))
        .arg(usage_percent(usage.context, window));
}

QString meter_tooltip(const Usage& usage, long long window) {
    if (usage.context <= 0) return {};
    // Never negative: 210000 used of a 200000 window leaves 0, not -10000.
    const long long left = window > usage.context ? window - usage.context : 0;
    QStringList lines;
    lines << QStringLiteral("Context %1 of %2 (%3%)")
                 .arg(fmt_tokens(usage.context), fmt_tokens(window))
                 .arg(usage_percent(usage.context, window));
    lines << QStringLiteral("%1 left").arg(fmt_tokens(left));
    lines << QString();
    lines << QStringLiteral("Carried over (cached) %1").arg(fmt_tokens(usage.cache_read));
    lines << QStringLiteral("Added this turn %1").arg(fmt_tokens(usage.cache_write));
    lines << QStringLiteral("Uncached %1").arg(fmt_tokens(usage.fresh));
    lines << QString();
    // Only exactly one turn drops the "s": 0 gives "0 turns".
    lines << QStringLiteral("Output so far %1 over %2 turn%3")
                 .arg(fmt_tokens(usage.output))
                 .arg(usage.turns)
                 .arg(usage.turns == 1 ? "" : "s");
    if (!usage.model.isEmpty()) lines << QStringLiteral("Model %1").arg(usage.model);
    return lines.join(QLatin1Char('\n'));
}

} // namespace hd
