#pragma once
// Which Claude Code conversation each terminal pane of a project is having, from one status
// snapshot. A pane shows its own conversation's figures or none, never the project's newest.
#include "agent_cli/claude_processes.h"

#include <QString>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace hd {

struct PaneClaude {
    std::optional<Pid> claude_pid; // the claude under the pane's shell, if any
    QString remembered;            // the session the pane was last known to run
};

struct PaneMatch {
    bool running = false;
    QString session;       // "" when unknown
    bool remember = false; // a new session id to store for the pane
};

// A transcript may begin up to 5 s before its process started (clock skew), at most 1 h after.
inline constexpr double MATCH_BEFORE_S = 5.0;
inline constexpr double MATCH_AFTER_S = 3600.0;

// The session a claude started at `started` is taken to write, among `began` (session → time its
// transcript began): the earliest within the bounds; none when nothing fits.
std::optional<QString> match_session(const std::map<QString, double>& began, double started);

// Both passes over a project's panes in panel order: first the panes whose session is named by
// the CLI's own registry (~/.claude/sessions/<pid>.json, taken as it is) or remembered (and
// still among the known ones), then the rest by start time. A session in `held` (the program's
// chats hold it) is never matched or taken from memory: only the registry can give it to a pane.
std::vector<PaneMatch> match_panes(const std::vector<PaneClaude>& panes,
                                   const std::unordered_map<Pid, QString>& sessions,
                                   std::map<QString, double> began,
                                   const std::unordered_map<Pid, double>& starts,
                                   const std::set<QString>& held = {});

} // namespace hd
