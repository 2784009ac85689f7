/*
 * Formats a window length in the largest unit that divides it evenly: 10080 gives 7d, 300 gives
 * 5h, 90 gives 90m.
 */
#include "agent_cli/codex_status.h"

namespace hd::codex {

QString fmt_window(long long minutes) {
    if (minutes <= 0) return QStringLiteral("\u2014");
    if (minutes % 1440 == 0) return QString::number(minutes / 1440) + QLatin1Char('d');
    if (minutes % 60 == 0) return QString::number(minutes / 60) + QLatin1Char('h');
    return QString::number(minutes) + QLatin1Char('m');
}

} // namespace hd::codex
