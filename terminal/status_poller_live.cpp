// The poller's live query against the installed Claude Code.
#include "app/base/config.h"
#include "terminal/claude_status_live.h"
#include "terminal/status_poller.h"

#include <QStandardPaths>

namespace hd {

std::optional<UsageLimits> default_live_fetch(const std::atomic<bool>& cancel) {
    LiveQuery q;
    q.program = QStandardPaths::findExecutable(QStringLiteral("claude"));
    q.env = QProcessEnvironment::systemEnvironment();
    q.work_dir = cache_dir() + QStringLiteral("/usage-query");
    q.timeout_ms = 60000;
    q.cancel = &cancel;
    return fetch_live_usage(q);
}

} // namespace hd
