#include "agent_cli/active_agent.h"

#include "base/config.h"
#include "base/json_io.h"

namespace hd {

QString get_active_agent() {
    return load_setting_string(ACTIVE_AGENT) == QLatin1String("codex") ? QStringLiteral("codex")
                                                                       : QStringLiteral("claude");
}

void set_active_agent(const QString& agent) {
    if (agent == QLatin1String("claude") || agent == QLatin1String("codex"))
        save_setting(ACTIVE_AGENT, to_json(agent));
}

} // namespace hd
