// ChatConversation's settings: each setter checks its value against its table and brings the
// change to the CLI, live where the running process takes it, else at the next launch or turn.
#include "chat/conversation_state.h"

#include "chat/chat_options.h"
#include "chat/codex_stream.h"
#include "chat/mode_switch.h"

#include <algorithm>

namespace hd {

bool is_model_choice(const QString& agent, const QString& alias) {
    if (agent == QLatin1String("codex")) {
        for (const auto& [id, label] : CODEX_MODEL_CHOICES)
            if (id == alias) return true;
        return false;
    }
    for (const auto& [id, label] : MODEL_CHOICES)
        if (id == alias) return true;
    return false;
}

bool ChatConversation::set_permission_mode(const QString& flag) {
    if (!find_mode(flag) || flag == d->permission_mode) return false;
    const QString before = d->permission_mode;
    d->permission_mode = flag;
    emit settingsChanged();
    const AgentProcess process = d->agent == QLatin1String("codex")
                                     ? (d->codex_running() ? AgentProcess::Busy : AgentProcess::None)
                                     : (!d->process_running() ? AgentProcess::None
                                        : d->busy             ? AgentProcess::Busy
                                                              : AgentProcess::Idle);
    const bool bypass_launched = d->launched_mode == QLatin1String("bypassPermissions");
    switch (route_mode_change(d->agent, process, bypass_launched, flag)) {
    case ModeRoute::NextStart:
        d->relaunch_after_turn = false;
        emit permissionModeApplied(flag);
        break;
    case ModeRoute::Live: {
        // Applied once the CLI says so; a refusal puts the mode back (handle_control_response).
        d->relaunch_after_turn = false;
        const QString id =
            d->write_control_id(Json{{"subtype", "set_permission_mode"}, {"mode", flag.toStdString()}});
        d->mode_requests[id.toStdString()] = {flag, before};
        break;
    }
    case ModeRoute::Relaunch:
        d->mode_before_relaunch = before;
        d->restart_process();
        d->add_note(QString::fromUtf8("%1 starts with your next message — Claude Code restarts in that mode "
                                      "and picks this conversation up again.")
                        .arg(find_mode(flag)->label));
        emit permissionModeApplied(flag);
        break;
    case ModeRoute::RelaunchAfterTurn:
        d->mode_before_relaunch = before;
        d->relaunch_after_turn = true;
        d->add_note(QString::fromUtf8("%1 starts with your next message — this answer finishes in %2, then "
                                      "Claude Code restarts in the new mode.")
                        .arg(find_mode(flag)->label, find_mode(before)->label));
        emit permissionModeApplied(flag);
        break;
    case ModeRoute::CancelTurn:
        d->restart_process();
        emit permissionModeApplied(flag);
        break;
    }
    emit changed();
    return true;
}

bool ChatConversation::set_model(const QString& alias) {
    if (!is_model_choice(d->agent, alias) || alias == d->model) return false;
    d->model = alias;
    if (!d->reported_model.isEmpty()) {
        d->reported_model.clear();
        emit modelChanged(QString());
    }
    emit settingsChanged();
    if (d->agent == QLatin1String("claude") && !d->busy && d->process_running()) {
        // The running CLI switches by its own command, keeping the session and its cache.
        const QString command =
            QStringLiteral("/model ") + (alias.isEmpty() ? QStringLiteral("default") : alias);
        d->push(FeedItem::bubble(QStringLiteral("user"), command));
        d->model_command = alias.isEmpty() ? QStringLiteral("default") : alias;
        d->set_busy(true);
        d->deliver_claude(command, {});
    } else {
        d->restart_process();
    }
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
    d->restart_process();
    emit changed();
    return true;
}

bool ChatConversation::set_shot_mode(const QString& key) {
    if (!find_shot_mode(key) || key == d->shot_mode) return false;
    d->shot_mode = key;
    d->shot_queue.clear();
    emit settingsChanged();
    d->restart_process();
    emit changed();
    return true;
}

bool ChatConversation::set_agent(const QString& agent) {
    if ((agent != QLatin1String("claude") && agent != QLatin1String("codex")) || agent == d->agent)
        return false;
    d->agent = agent;
    d->model.clear();
    d->kill_agent_processes();
    d->set_session(QString(), false);
    // What is on screen stays until a new conversation replaces it; the next message, though,
    // starts afresh with the new agent.
    d->forget_conversation();
    d->titled = false;
    d->set_busy(false);
    emit commandsChanged(commands());
    d->add_note(
        QString::fromUtf8("Switched to %1 — starting a new conversation.")
            .arg(agent == QLatin1String("codex") ? QStringLiteral("Codex") : QStringLiteral("Claude Code")));
    emit settingsChanged();
    emit changed();
    return true;
}

} // namespace hd
