/*
 * Searches the AGENT_CLIS table in row order, by exact name or by process command. The find
 * functions report a miss as nullptr, while agent_cli() turns it into the first row.
 */
#include "agent_cli/agent_clis.h"

#include <algorithm>

namespace hd {

bool AgentCli::offers_model(const QString& id) const {
    return std::any_of(models.begin(), models.end(), [&id](const ModelChoice& c) { return c.first == id; });
}

QString AgentCli::model_blurb_of(const QString& id) const {
    if (id.isEmpty()) return {};
    for (const auto& [key, text] : model_blurbs)
        if (key == id) return text;
    return {};
}

// The character before the name must be a slash, so "/usr/bin/claude" matches "claude" but
// "myclaude" does not.
bool AgentCli::is_process(const QString& comm) const {
    return comm == process_name || (comm.endsWith(process_name) && comm.size() > process_name.size() &&
                                    comm.at(comm.size() - process_name.size() - 1) == QLatin1Char('/'));
}

const AgentCli* find_agent_cli(const QString& name) {
    for (const AgentCli& cli : AGENT_CLIS)
        if (name == cli.name) return &cli;
    return nullptr;
}

const AgentCli& agent_cli(const QString& name) {
    const AgentCli* cli = find_agent_cli(name);
    return cli ? *cli : AGENT_CLIS.front();
}

const AgentCli* agent_cli_of_process(const QString& comm) {
    for (const AgentCli& cli : AGENT_CLIS)
        if (cli.is_process(comm)) return &cli;
    return nullptr;
}

} // namespace hd
