#pragma once
// The live rate limits: `claude -p /usage` and its plain-text report.
#include "agent_cli/claude_status.h"

#include <QProcessEnvironment>
#include <QString>
#include <atomic>
#include <optional>

namespace hd {

// The limits named by a `/usage` report ("Current session: 12% used, resets Jul 18 at 11:20pm
// (Asia/Manila)"); none when neither a session nor a week line is there. `fetched_at_ms` is
// left 0. `now` is the moment the reset dates are placed around.
std::optional<UsageLimits> parse_usage_report(const QString& text, const QDateTime& now);

// A reset read from a report's words, as UTC; none for an unknown month or a date that does
// not exist. A date more than 180 days back is taken to be next year's.
std::optional<QDateTime> parse_reset(const QString& month, int day, int hour, int minute, bool pm,
                                     const QString& zone, const QDateTime& now);

struct LiveQuery {
    QString program;         // the `claude` executable; "" gives none at once
    QProcessEnvironment env; // its environment
    QString work_dir;        // where it runs (a folder of our own, not a project)
    int timeout_ms = 60000;
    const std::atomic<bool>* cancel = nullptr; // set: the child is ended and the answer is none
};

// Runs `<program> -p /usage` and parses its report; blocks up to the time-out, so never on the
// UI thread. The figures carry the current time as `fetched_at_ms`.
std::optional<UsageLimits> fetch_live_usage(const LiveQuery& query);

} // namespace hd
