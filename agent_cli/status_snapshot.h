#pragma once
// One status snapshot of Claude Code for the whole window: built by the poller's snapshot job,
// never changed afterwards, shared with every receiver.
#include "agent_cli/claude_processes.h"
#include "agent_cli/claude_status.h"

#include <QMetaType>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace hd {

struct RecentSessions {
    // Tracked project folder (as tracked) → session id → start, for its 8 newest transcripts.
    std::map<QString, std::map<QString, double>> first;
    // Live `claude` pid → process start. Both in seconds since the epoch, so they compare.
    std::unordered_map<Pid, double> starts;
};

struct StatusSnapshot {
    ProcessTree processes;                          // children and comm
    std::map<QString, std::optional<Usage>> usages; // project id → newest transcript's usage
    std::unordered_map<Pid, QString> sessions;      // live `claude` pid → session id
    std::map<QString, Usage> by_session;            // session id → usage
    RecentSessions recent;

    const std::unordered_map<Pid, std::vector<Pid>>& children() const { return processes.children; }
    const std::unordered_map<Pid, QString>& comm() const { return processes.comm; }
};

using StatusSnapshotPtr = std::shared_ptr<const StatusSnapshot>;

} // namespace hd

Q_DECLARE_METATYPE(hd::StatusSnapshotPtr)
