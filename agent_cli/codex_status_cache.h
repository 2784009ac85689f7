#pragma once
// The caller-owned memory of the Codex readers: each rollout read so far (with what is needed
// to read only what was appended since) and the login file's account.
#include "agent_cli/codex_rollout_index.h"
#include "agent_cli/codex_status.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace hd::codex {

struct RolloutState {
    std::string cwd;
    std::string model;
    Usage usage;
    bool counted = false;                   // any usage-bearing token count seen
    std::optional<std::string> rate_limits; // the last "rate_limits" object, as JSON text
};

struct RolloutEntry {
    qint64 mtime_ns = -1;
    qint64 size = -1;
    quint64 inode = 0;
    qint64 offset = 0;   // bytes consumed: everything up to the last line feed
    RolloutState state;  // of the consumed lines
    RolloutState answer; // including a final line without a line feed
};

struct LoginEntry {
    qint64 mtime_ns = -1;
    qint64 size = -1;
    Account account;
};

struct UsageCache {
    std::unordered_map<std::string, RolloutEntry> rollouts; // keyed by path
    std::optional<LoginEntry> login;
    RolloutIndex index; // every rollout, wherever its day folder
};

} // namespace hd::codex
