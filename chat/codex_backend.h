#pragma once
// The Codex backend of a chat: one `codex exec --json` turn per message resuming the thread (a
// review is a turn of its own that leaves thread and meter alone), and the local answers to
// "/status" and "/usage". Its class lives in codex_backend.cpp; nothing outside needs more than
// the interface.
#include "chat/chat_backend.h"

#include <memory>

namespace hd {

std::unique_ptr<ChatBackend> make_codex_backend(ConversationState& state);

} // namespace hd
