// ChatConversation's settings: each setter checks its value against its table and brings the
// change to the CLI, live where the running process takes it, else at the next launch or turn.
#include "chat/chat_conversation.h"

#include "chat/chat_options.h"
#include "chat/conversation_state.h"

#include <algorithm>

namespace hd {

bool ChatConversation::set_permission_mode(const QString& flag) {
    if (!find_mode(flag) || flag == d->permission_mode) return false;
    const QString before = d->permission_mode;
    d->permission_mode = flag;
    emit settingsChanged();
    d->backend->apply_mode(flag, before);
    emit changed();
    return true;
}

bool ChatConversation::set_model(const QString& alias) {
    if (!d->backend->is_model_choice(alias) || alias == d->model) return false;
    d->model = alias;
    if (!d->reported_model.isEmpty()) {
        d->reported_model.clear();
        emit modelChanged(QString());
    }
    emit settingsChanged();
    d->backend->apply_model(alias);
    emit changed();
    return true;
}

bool ChatConversation::set_tools(const ToolSet& chosen) {
    ToolSet tools = chosen;
    if (tools) {
        // Only names the CLI has (its own report, else the table): the list becomes one
        // argument of its command line.
        const std::optional<QStringList> reported = cli_tools();
        tools->removeIf([&reported](const QString& name) {
            if (is_task_tool(name)) return false;
            return reported ? !reported->contains(name) : !is_known_tool(name);
        });
        if (tools->isEmpty() && !chosen->isEmpty()) return false; // nothing but unknown names
        std::sort(tools->begin(), tools->end());
        tools->erase(std::unique(tools->begin(), tools->end()), tools->end());
    }
    if (tools == d->tools) return false;
    d->tools = tools;
    emit settingsChanged();
    d->backend->restart();
    emit changed();
    return true;
}

bool ChatConversation::set_shot_mode(const QString& key) {
    if (!find_shot_mode(key) || key == d->shot_mode) return false;
    d->shot_mode = key;
    d->shot_queue.clear();
    emit settingsChanged();
    d->backend->restart();
    emit changed();
    return true;
}

bool ChatConversation::set_agent(const QString& agent) {
    if (agent == d->backend->agent()) return false;
    std::unique_ptr<ChatBackend> next = make_chat_backend(agent, *d);
    if (!next) return false;
    d->model.clear();
    d->backend->drop();
    d->backend = std::move(next);
    d->set_session(QString(), false);
    // What is on screen stays until a new conversation replaces it; the next message, though,
    // starts afresh with the new agent.
    d->forget_conversation();
    d->titled = false;
    d->set_busy(false);
    emit commandsChanged(commands());
    d->add_note(QString::fromUtf8("Switched to %1 — starting a new conversation.").arg(d->backend->label()));
    emit settingsChanged();
    emit changed();
    return true;
}

} // namespace hd
