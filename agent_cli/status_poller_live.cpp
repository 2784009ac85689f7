// The poller's live query against the installed Claude Code.
#include "agent_cli/claude_cli.h"
#include "agent_cli/claude_status_live.h"
#include "agent_cli/status_poller.h"
#include "base/config.h"

namespace hd {

std::optional<UsageLimits> default_live_fetch(const std::atomic<bool>& cancel) {
    LiveQuery q;
    q.program = claude_cli::cli();
    q.env = claude_cli::qt_env();
    // Not the program's working folder: the CLI records even this query as a session there.
    q.work_dir = cache_dir() + QStringLiteral("/usage-query");
    q.timeout_ms = 60000;
    q.cancel = &cancel;
    return fetch_live_usage(q);
}

} // namespace hd
