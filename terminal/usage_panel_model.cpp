/*
 * Turns agent names, accounts, limits and context usage into the strings and numbers that the
 * usage widgets draw, without touching a widget. The agent helpers all go through agent_cli(), so
 * they agree on how a name is resolved. The current time is passed in wherever it matters, which
 * makes results depend on the arguments alone. The division functions work together: one names the
 * divisions, one places their edges and one tells whether an edge lies within the filled part.
 */
#include "terminal/usage_panel_model.h"

#include "agent_cli/agent_clis.h"

#include <QTime>
#include <algorithm>

namespace hd {

QString normalize_agent(const QString& agent) {
    return agent_cli(agent).name;
}

QString agent_label(const QString& agent) {
    return agent_cli(agent).label;
}

QString agent_button_text(const QString& agent) {
    return agent_label(agent) + QStringLiteral("  ▾");
}

QString agent_accent(const QString& agent) {
    return agent_cli(agent).accent;
}

QString usage_title(const QString& agent) {
    return agent_cli(agent).short_label.toString().toUpper() + QStringLiteral(" USAGE");
}

// No account gives two empty strings, which clears both lines. An account without a name is called
// by the part of its email before the @, and the plan is appended only if there is one.
std::pair<QString, QString> account_lines(const std::optional<Account>& account) {
    if (!account) return {};
    QString name = account->name;
    if (name.isEmpty()) name = account->email.section(QLatin1Char('@'), 0, 0);
    const QString first = account->plan.isEmpty() ? name : name + QStringLiteral("  ·  ") + account->plan;
    return {first, account->email};
}

LimitRowText limit_row_text(const std::optional<LimitFigures>& limit, const QDateTime& now) {
    LimitRowText text;
    if (!limit) {
        text.percent = QStringLiteral("—");
        return text;
    }
    text.percent = QString::number(limit->percent) + QLatin1Char('%');
    // Only the bar is clamped. A limit at 130 percent still reads "130%" beside a full bar.
    text.bar = std::clamp(limit->percent, 0, 100);
    text.reset = fmt_reset(limit->resets_at, now);
    return text;
}

namespace {

QString hour_label(const QDateTime& mark) {
    const int h = mark.time().hour();
    // Hours 0 and 12 both leave remainder 0 and must read 12: 0 gives "12a", 12 gives "12p" and 13
    // gives "1p".
    const int twelve = h % 12 == 0 ? 12 : h % 12;
    return QString::number(twelve) + (h < 12 ? QLatin1Char('a') : QLatin1Char('p'));
}

QString day_label(const QDate& date) {
    // English weekday abbreviations whatever the locale.
    static const char* const names[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
    // Qt counts weekdays from Monday as 1 to Sunday as 7, hence the minus one. The date must be
    // valid, as an invalid one reports 0.
    return QString::fromLatin1(names[date.dayOfWeek() - 1]);
}

} // namespace

// Labels run from oldest to newest, the last division ending at the reset. With no reset time or
// no unit the n labels stay blank, so the count still holds, and current is set only if now falls
// on a labelled hour or day.
DivisionLabels division_labels(DivisionUnit unit, int n, const std::optional<QDateTime>& resets_at,
                               const QDateTime& now) {
    DivisionLabels out;
    if (n <= 0) return out;
    out.labels.assign(size_t(n), QString());
    if (!resets_at || unit == DivisionUnit::None) return out;
    const QDateTime reset = resets_at->toLocalTime();
    const QDateTime local_now = now.toLocalTime();
    if (unit == DivisionUnit::Hour) {
        // Each label names the clock hour that holds the larger part of its division.
        QDateTime anchor(reset.date(), QTime(reset.time().hour(), 0), Qt::LocalTime);
        // For a reset at 14:20 the last division runs from 13:20 and lies mostly in hour 13, so
        // the anchor moves back to 13:00. Five divisions then read 9a, 10a, 11a, 12p, 1p. A reset
        // at 14:40 keeps 14:00.
        if (reset.time().minute() < 30) anchor = anchor.addSecs(-3600);
        const QDateTime this_hour(local_now.date(), QTime(local_now.time().hour(), 0), Qt::LocalTime);
        for (int k = 0; k < n; ++k) {
            const QDateTime mark = anchor.addSecs(-3600LL * (n - 1 - k));
            out.labels[size_t(k)] = hour_label(mark);
            if (mark == this_hour) out.current = k;
        }
    } else {
        QDate anchor = reset.date();
        // The same rule for days, with noon as the divide: a reset on Thursday at 09:00 ends a
        // division that is mostly Wednesday, so seven labels run from Th to We.
        if (reset.time() < QTime(12, 0)) anchor = anchor.addDays(-1);
        for (int k = 0; k < n; ++k) {
            const QDate mark = anchor.addDays(-(n - 1 - k));
            out.labels[size_t(k)] = day_label(mark);
            if (mark == local_now.date()) out.current = k;
        }
    }
    return out;
}

// Computes width × i ÷ divisions, rounded to the nearest whole pixel with ties going to the even
// number. For two divisions, the middle of width 5 (2.5) is 2 and that of width 7 (3.5) is 4. The
// 64-bit product cannot overflow for int arguments.
int division_x(int width, int i, int divisions) {
    if (divisions <= 0) return 0;
    const long long num = (long long)width * i;
    long long q = num / divisions;
    const long long twice_rest = 2 * (num % divisions);
    if (twice_rest > divisions || (twice_rest == divisions && q % 2 != 0)) ++q;
    return int(q);
}

// Multiplying both sides instead of dividing avoids rounding at the edge. With width 200 and value
// 30 in 0 to 100, x = 60 is inside and x = 61 is not. An empty range counts as unfilled, leaving
// only x at or below 0 inside.
bool division_in_fill(int x, int width, int value, int minimum, int maximum) {
    if (maximum <= minimum) return x <= 0;
    // x ≤ width × (value − minimum) ÷ (maximum − minimum), kept in whole numbers.
    return (long long)x * (maximum - minimum) <= (long long)width * (value - minimum);
}

ContextRows context_rows(const std::optional<Usage>& usage, bool running, const QString& project) {
    ContextRows out;
    const QString state = running ? QStringLiteral("running") : QStringLiteral("not running");
    // Usage with a context of zero is treated like no usage at all, so the bar keeps its default
    // and no token rows are added.
    if (!usage || usage->context == 0) {
        out.model_line = QStringLiteral("CONTEXT");
        out.headline = QStringLiteral("No session yet");
        out.rows = {{QStringLiteral("project"), project}, {QStringLiteral("claude"), state}};
        return out;
    }
    const Usage& u = *usage;
    out.model_line = u.model.isEmpty() ? QStringLiteral("CLAUDE") : u.model.toUpper();
    out.headline = fmt_tokens(u.context) + QStringLiteral(" / ") + fmt_tokens(u.window()) +
                   QStringLiteral("  ·  ") + QString::number(u.percent()) + QLatin1Char('%');
    out.bar = std::clamp(u.percent(), 0, 100);
    out.rows.emplace_back(QStringLiteral("free"), fmt_tokens(u.remaining()) + QStringLiteral(" left"));
    out.rows.emplace_back(QStringLiteral("conversation"), fmt_tokens(u.cache_read));
    // Zero counts for this row, the uncached tokens and the turns are left out, so the number of
    // rows varies and callers should not rely on fixed positions.
    if (u.cache_write > 0)
        out.rows.emplace_back(QStringLiteral("last turn added"), fmt_tokens(u.cache_write));
    if (u.fresh > 0) out.rows.emplace_back(QStringLiteral("uncached"), fmt_tokens(u.fresh));
    out.rows.emplace_back(QStringLiteral("output this session"), fmt_tokens(u.output));
    if (u.turns > 0) out.rows.emplace_back(QStringLiteral("turns"), QString::number(u.turns));
    out.rows.emplace_back(QStringLiteral("claude"), state);
    return out;
}

} // namespace hd
