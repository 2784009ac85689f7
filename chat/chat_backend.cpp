/*
 * Maps an agent's name to a new backend bound to the caller's conversation state, which is held by
 * reference and must outlive the backend.
 */
#include "chat/chat_backend.h"

#include "agent_cli/agent_clis.h"
#include "chat/claude_backend.h"
#include "chat/codex_backend.h"

namespace hd {

std::unique_ptr<ChatBackend> make_chat_backend(const QString& agent, ConversationState& state) {
    const AgentCli* cli = find_agent_cli(agent);
    if (!cli) return nullptr;
    switch (cli->id) {
    case AgentId::Claude:
        return std::make_unique<ClaudeBackend>(state);
    case AgentId::Codex:
        return make_codex_backend(state);
    }
    return nullptr;
}

} // namespace hd
