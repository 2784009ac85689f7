/*
 * Formats byte counts and whole numbers as short text for display.
 */
#include "base/number_text.h"

#include <algorithm>

namespace hd {

QString human_size(long long bytes) {
    static const char* const UNITS[] = {"B", "KB", "MB", "GB"};
    double n = double(bytes);
    int unit = 0;
    // Stops at GB, so larger sizes just grow: 1536 gives 1.5 KB, 2048 GB stays in GB.
    while (n >= 1024 && unit < 3) {
        n /= 1024;
        ++unit;
    }
    if (unit == 0) return QStringLiteral("%1 B").arg(bytes);
    return QStringLiteral("%1 %2").arg(n, 0, 'f', 1).arg(QLatin1String(UNITS[unit]));
}

QString compact_size(long long bytes) {
    if (bytes >= 1048576) return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral("MB");
    // Whole KB, rounded down but at least 1.
    return QString::number(std::max<long long>(1, bytes / 1024)) + QStringLiteral("KB");
}

QString with_commas(long long n) {
    QString digits = QString::number(n < 0 ? -n : n);
    // Works from the right so earlier positions stay valid: 1234567 gets commas at 4, then 1.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

} // namespace hd
