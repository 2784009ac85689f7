#pragma once
// The signed-in account and the cached rate-limit figures of Claude Code's account file
// (~/.claude.json). Read-only; parsed again only when the file changes.
#include "agent_cli/claude_status_cache.h"

#include <optional>

namespace hd {

// ~/.claude.json
QString account_file();

// "cachedUsageUtilization" of the account file; none when the file is missing or not JSON.
std::optional<UsageLimits> read_usage_limits(UsageCache& cache);
// "oauthAccount" of the account file; none without an e-mail address.
std::optional<Account> read_account(UsageCache& cache);

// The plan name of an organisation type ("claude_max" → "Max", unknown types title-cased).
QString plan_name(const QString& organization_type);

// An ISO-8601 date and time; one written without an offset is read as UTC (the figures come
// from the server, which speaks UTC).
std::optional<QDateTime> parse_iso_time(const QString& text);

} // namespace hd
