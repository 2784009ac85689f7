#include "chat/chat_backend.h"

#include "chat/claude_backend.h"
#include "chat/codex_backend.h"

namespace hd {

std::unique_ptr<ChatBackend> make_chat_backend(const QString& agent, ConversationState& state) {
    if (agent == QLatin1String("claude")) return std::make_unique<ClaudeBackend>(state);
    if (agent == QLatin1String("codex")) return make_codex_backend(state);
    return nullptr;
}

} // namespace hd
