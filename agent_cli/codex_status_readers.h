#pragma once
// Codex's usage, rate limits and account, read from its rollout files
// (<codex home>/sessions/YYYY/MM/DD/rollout-*.jsonl) and login file (<codex home>/auth.json).
// Read-only; the login token itself never leaves the reader.
#include "agent_cli/codex_status_cache.h"

#include "base/json_io.h"

#include <QDate>
#include <QStringList>
#include <optional>

namespace hd::codex {

// $CODEX_HOME when set, else ~/.codex (where the CLI keeps its files).
QString codex_home();
QString sessions_root();
QString login_file();

// Rollout files of the day folders of `today` and the two days before, newest first.
QStringList recent_rollouts(const QDate& today = QDate::currentDate());

// Reads (or continues reading) one rollout; none when it cannot be read.
std::optional<RolloutState> read_rollout(const QString& file, UsageCache& cache);

// The most recently written rollout whose session ran in `path` (both resolved through links),
// in whichever day folder it is (a resumed thread writes to the folder it began in).
std::optional<Usage> read_usage(const QString& path, UsageCache& cache);
// The newest rate-limit figures among the rollouts.
std::optional<UsageLimits> read_usage_limits(UsageCache& cache);
// The account in the login file's identity token; none without an e-mail.
std::optional<Account> read_account(UsageCache& cache);

// A limit from one "primary"/"secondary" entry; none without "used_percent".
std::optional<Limit> limit_from(const Json& entry);

} // namespace hd::codex
