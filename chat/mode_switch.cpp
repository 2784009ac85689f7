/*
 * Picks how a new permission mode reaches the agent; the checks run in order, so Codex never gets
 * Live or a relaunch, and without a process the target mode is not looked at.
 */
#include "chat/mode_switch.h"

#include "agent_cli/agent_clis.h"

namespace hd {

ModeRoute route_mode_change(const QString& agent, AgentProcess process, bool bypass_launched,
                            const QString& to) {
    if (agent_cli(agent).id == AgentId::Codex)
        return process == AgentProcess::Busy ? ModeRoute::CancelTurn : ModeRoute::NextStart;
    if (process == AgentProcess::None) return ModeRoute::NextStart;
    if (to != QLatin1String("bypassPermissions") || bypass_launched) return ModeRoute::Live;
    return process == AgentProcess::Busy ? ModeRoute::RelaunchAfterTurn : ModeRoute::Relaunch;
}

} // namespace hd
