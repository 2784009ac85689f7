/*
 * Runs the configured program with `-p /usage`, waits for it in short slices while watching the
 * cancel flag and the time-out, and turns the text it prints into rate limits. A single regular
 * expression finds the session and week lines, and the reset words of each go through
 * `parse_reset`, which settles the zone and the missing year and answers in UTC. Parsing needs no
 * process: the text and the current moment are passed in. Failures come back as none.
 */
#include "agent_cli/claude_status_live.h"

#include "agent_cli/child_lifetime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>

namespace hd {

namespace {

const QRegularExpression& usage_line() {
    // The reset part is optional, so a line with only a percentage still matches; `[^\n]*?` keeps
    // the search for "resets" from running into the next line.
    static const QRegularExpression re(
        QStringLiteral("Current\\s+(session|week)(?:\\s+\\([^)]*\\))?:\\s*(\\d+)%\\s*used"
                       "(?:[^\\n]*?resets\\s+([A-Za-z]{3})\\s+(\\d{1,2})\\s+at\\s+(\\d{1,2})"
                       "(?::(\\d{2}))?\\s*(am|pm)(?:\\s+\\(([^)]*)\\))?)?"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

int month_number(const QString& word) {
    static const char* const MONTHS[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    const QString w = word.toLower();
    for (int i = 0; i < 12; ++i)
        if (w == QLatin1String(MONTHS[i])) return i + 1;
    return 0;
}

} // namespace

std::optional<QDateTime> parse_reset(const QString& month, int day, int hour, int minute, bool pm,
                                     const QString& zone_name, const QDateTime& now) {
    const int m = month_number(month);
    if (m == 0 || minute < 0 || minute > 59) return std::nullopt;
    // 12-hour clock: 12am gives 0, 12pm gives 12, 11pm gives 23.
    const int h = hour % 12 + (pm ? 12 : 0);
    QTimeZone zone;
    if (!zone_name.isEmpty()) zone = QTimeZone(zone_name.trimmed().toUtf8());
    // Reached with an empty zone name as well as an unknown one.
    if (!zone.isValid()) {
        // The machine's offset now (UTC when even that is unknown).
        const int offset = now.toLocalTime().offsetFromUtc();
        zone = QTimeZone(offset);
        if (!zone.isValid()) zone = QTimeZone::utc();
    }
    // The year must be the zone's own: 20:00 UTC on 31 December is already 1 January in Manila.
    const QDateTime here = now.toTimeZone(zone);
    auto at_year = [&](int year) -> std::optional<QDateTime> {
        const QDate d(year, m, day);
        if (!d.isValid()) return std::nullopt;
        const QDateTime t(d, QTime(h, minute), zone);
        if (!t.isValid()) return std::nullopt;
        return t;
    };
    std::optional<QDateTime> t = at_year(here.date().year());
    if (!t) return std::nullopt;
    // On 30 December 2025 "Jan 2" first becomes 2 January 2025, 362 days back, so 2026 is taken; a
    // reset a few days past keeps its year.
    if (*t < here.addDays(-180)) t = at_year(here.date().year() + 1);
    if (!t) return std::nullopt;
    return t->toUTC();
}

std::optional<UsageLimits> parse_usage_report(const QString& text, const QDateTime& now) {
    UsageLimits out;
    auto it = usage_line().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch mt = it.next();
        const bool session = mt.captured(1).compare(QLatin1String("session"), Qt::CaseInsensitive) == 0;
        std::optional<Limit>& slot = session ? out.five_hour : out.seven_day;
        // The first line for each window wins; a later week line with another label in parentheses
        // is ignored.
        if (slot) continue;
        Limit l;
        l.percent = int(std::min<qlonglong>(mt.captured(2).toLongLong(), 1000000));
        if (!mt.captured(3).isEmpty()) {
            const int minute = mt.captured(6).isEmpty() ? 0 : mt.captured(6).toInt();
            // An unreadable reset leaves only the time empty; the percentage is still kept.
            l.resets_at = parse_reset(mt.captured(3), mt.captured(4).toInt(), mt.captured(5).toInt(), minute,
                                      mt.captured(7).compare(QLatin1String("pm"), Qt::CaseInsensitive) == 0,
                                      mt.captured(8), now);
        }
        slot = l;
    }
    if (!out.five_hour && !out.seven_day) return std::nullopt;
    return out;
}

std::optional<UsageLimits> fetch_live_usage(const LiveQuery& q) {
    if (q.program.isEmpty()) return std::nullopt;
    if (q.cancel && q.cancel->load()) return std::nullopt;
    QProcess p;
    p.setProgram(q.program);
    p.setArguments({QStringLiteral("-p"), QStringLiteral("/usage")});
    p.setProcessEnvironment(q.env);
    if (!q.work_dir.isEmpty()) {
        QDir().mkpath(q.work_dir);
        p.setWorkingDirectory(q.work_dir);
    }
    // With no input to read, the child meets end of file instead of waiting for someone to type.
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    tie_to_program(p);
    p.start();
    if (!p.waitForStarted(10000)) return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    // Wait in short slices so a shutdown can end the child at once.
    while (!p.waitForFinished(100)) {
        // A false return can also mean the child has already ended, not just that the slice ran
        // out.
        if (p.state() == QProcess::NotRunning) break;
        if ((q.cancel && q.cancel->load()) || clock.elapsed() > q.timeout_ms) {
            p.kill();
            p.waitForFinished(2000);
            return std::nullopt;
        }
    }
    if (p.exitStatus() != QProcess::NormalExit) return std::nullopt;
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // A failing exit code alone is not fatal: any text printed is still parsed.
    if (p.exitCode() != 0 && text.trimmed().isEmpty()) return std::nullopt;
    std::optional<UsageLimits> l = parse_usage_report(text, QDateTime::currentDateTimeUtc());
    if (l) l->fetched_at_ms = QDateTime::currentMSecsSinceEpoch();
    return l;
}

} // namespace hd
