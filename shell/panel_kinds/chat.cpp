#include "shell/panel_kinds/chat.h"

#include "agent_cli/active_agent.h"
#include "agent_cli/agent_clis.h"
#include "base/config.h"
#include "base/docking.h"
#include "base/models.h"
#include "chat/chat_conversation.h"
#include "chat/chat_panel.h"
#include "chat/chat_view.h"
#include "chat/history_view.h"
#include "shell/panel_kinds/panel_context.h"
#include "shell/workspace_layout.h"

namespace hd {

QString ChatKind::name() const {
    return QString::fromLatin1(ChatPanel::KIND);
}

DockPanel* ChatKind::build(PanelContext& context, const Json& entry, DockArea* group) const {
    auto* panel = new ChatPanel(context.panel_project().hex(), context.group_cwd(group),
                                json_string(entry, "session_id"), json_string(entry, "permission_mode"),
                                json_string(entry, "model"), json_string(entry, "shot_mode"),
                                json_string(entry, "agent"), json_string(entry, "tools"));
    // A saved conversation stays with the agent that had it, so its thread is still resumed;
    // only an empty chat follows the agent switch.
    const QString active = get_active_agent();
    if (panel->view()->agent() != active && !panel->view()->conversation()->has_conversation())
        panel->view()->conversation()->set_agent(active);
    // The history lists what the panel's group had and what no group had, asked afresh each
    // time it reads (the panel may have moved to another group).
    panel->view()->set_session_scope([&context, panel]() -> std::optional<SessionScope> {
        auto [mine, claimed] = context.session_scope(panel->dock_area());
        return SessionScope{std::move(mine), std::move(claimed)};
    });
    QObject* owner = context.context_object();
    QObject::connect(panel, &ChatPanel::changed, owner, [&context] { context.panel_changed(); });
    QObject::connect(panel, &ChatPanel::busyChanged, owner,
                     [&context](bool busy) { context.panel_busy_changed(busy); });
    return panel;
}

void ChatKind::focus_new(DockPanel& panel) const {
    if (auto* chat = qobject_cast<ChatPanel*>(&panel)) chat->view()->focus_input();
}

void ChatKind::apply_agent(DockPanel& panel, const QString& agent) const {
    auto* chat = qobject_cast<ChatPanel*>(&panel);
    if (!chat) return;
    ChatConversation* conversation = chat->view()->conversation();
    // A chat that is having a conversation keeps its agent (and says so); new and empty ones
    // take the switch.
    if (!conversation->has_conversation()) {
        conversation->set_agent(agent);
    } else if (conversation->agent() != agent && find_agent_cli(agent)) {
        conversation->add_note(QString::fromUtf8("This conversation stays with %1; new chats use %2.")
                                   .arg(agent_cli(conversation->agent()).label, agent_cli(agent).label));
    }
}

std::vector<PanelOffer> ChatKind::offers() const {
    PanelOffer chat{
        .id = QStringLiteral("chat"),
        .menu = QStringLiteral("Chat"),
        .button = QStringLiteral("+ Chat"),
        .tooltip = QStringLiteral("A chat window running Claude Code — messages and replies, not a terminal"),
        .key = WindowKey::ChatPanel,
        .menu_place = 20,
        .header_place = 70,
        .fold_rank = 11};
    chat.open = [](PanelContext& c) {
        c.open_new_panel(QStringLiteral("chat"), Json{{"agent", get_active_agent().toStdString()}});
    };
    return {chat};
}

} // namespace hd
