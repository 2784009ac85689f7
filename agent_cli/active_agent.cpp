/*
 * Reads and writes one setting, checking the name against AGENT_CLIS both ways, so an unknown
 * stored name still yields a valid row.
 */
#include "agent_cli/active_agent.h"

#include "agent_cli/agent_clis.h"
#include "base/config.h"
#include "base/json_io.h"

namespace hd {

QString get_active_agent() {
    return agent_cli(load_setting_string(ACTIVE_AGENT)).name;
}

void set_active_agent(const QString& agent) {
    if (find_agent_cli(agent)) save_setting(ACTIVE_AGENT, to_json(agent));
}

} // namespace hd
