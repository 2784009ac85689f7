#pragma once
// How a change of the permission mode reaches the agent CLI, as a pure function of the chat's
// state, so every case can be checked on its own.
#include <QString>

namespace hd {

// What runs when the mode changes.
enum class AgentProcess {
    None, // nothing runs: the next start takes the new mode
    Idle, // a Claude Code process waits for the next message
    Busy, // a turn is in flight (a Claude Code process, or a Codex run)
};

enum class ModeRoute {
    NextStart,         // nothing to do now: the next launch or turn carries the mode
    Live,              // one control request on the running process's standard input
    Relaunch,          // end the process now; the next message resumes the session in the new mode
    RelaunchAfterTurn, // let the turn finish, then end the process as for Relaunch
    CancelTurn,        // a Codex run in flight is cancelled; the next turn takes the mode
};

// `bypass_launched`: the running Claude Code process was started in bypassPermissions, the only
// way a running `claude -p` accepts being switched to it later (it answers anything else with
// "bypass_not_launched").
ModeRoute route_mode_change(const QString& agent, AgentProcess process, bool bypass_launched,
                            const QString& to);

} // namespace hd
