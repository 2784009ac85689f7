#pragma once
// The texts and figures of the usage-limits panel and the context popup, without widgets:
// agent choices, account lines, limit rows, division labels of the bars and the popup's rows.
#include "agent_cli/claude_status.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace hd {

inline constexpr const char* AGENT_TOOLTIP =
    "Click to switch which CLI answers every chat panel in every open project.";
inline constexpr const char* REFRESH_TOOLTIP = "Refresh Claude usage now";
inline constexpr const char* CLAUDE_EMPTY_TEXT = "no usage data";
inline constexpr const char* CODEX_EMPTY_TEXT = "usage detail not shown yet — send a message to learn it";
inline constexpr const char* FETCHING_TEXT = "fetching…";
inline constexpr const char* FETCH_FAILED_TEXT = "fetch failed";
// Signed in without a Claude plan (an API key): there are no plan limits, and a query for them
// failing is no fault.
inline constexpr const char* NO_PLAN_TEXT = "this account has no plan limits to show";

// A name of AGENT_CLIS; anything else is the first row's ("claude").
QString normalize_agent(const QString& agent);
QString agent_label(const QString& agent);
// "Claude Code  ▾".
QString agent_button_text(const QString& agent);
QString agent_accent(const QString& agent);
// "CLAUDE USAGE" or "CODEX USAGE".
QString usage_title(const QString& agent);

// The two account lines: "<name>  ·  <plan>" (the name falling back to the e-mail's local part)
// and the e-mail. Both empty without an account.
std::pair<QString, QString> account_lines(const std::optional<Account>& account);

// What a limit row shows of one limit: the percentage as reported and the reset time.
struct LimitFigures {
    int percent = 0;
    std::optional<QDateTime> resets_at; // UTC
};
struct LimitRowText {
    QString percent; // "—" or "<n>%"
    int bar = 0;     // the percentage held to 0…100
    QString reset;   // fmt_reset of the reset time
};
LimitRowText limit_row_text(const std::optional<LimitFigures>& limit, const QDateTime& now);

// The label unit of a row's divisions.
enum class DivisionUnit { None, Hour, Day };

struct DivisionLabels {
    std::vector<QString> labels; // one per division; all empty without a reset time
    int current = -1;            // the label whose mark is the current hour or today, or -1
};
// The labels of `n` divisions ending at `resets_at`, as local clock hours ("10a", "12p") or
// weekdays ("Mo"), with the one standing for `now` picked out.
DivisionLabels division_labels(DivisionUnit unit, int n, const std::optional<QDateTime>& resets_at,
                               const QDateTime& now);

// Where the i-th inner division line of a bar `width` px wide is drawn: width × i ÷ divisions
// to the nearest pixel, an exact half to the even neighbour.
int division_x(int width, int i, int divisions);
// Whether a line at x lies within the filled part of the bar.
bool division_in_fill(int x, int width, int value, int minimum, int maximum);

// The context popup.
struct ContextRows {
    QString model_line;
    QString headline;
    int bar = 0;
    std::vector<std::pair<QString, QString>> rows; // label, value
};
ContextRows context_rows(const std::optional<Usage>& usage, bool running, const QString& project);

} // namespace hd
