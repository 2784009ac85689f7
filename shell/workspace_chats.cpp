// Chat panels in the workspace: opening one, handing one context, and the chat sessions each
// group has had.
#include "shell/project_workspace.h"

#include "agent_cli/active_agent.h"
#include "agents/agents_panel.h"
#include "base/docking.h"
#include "chat/chat_panel.h"
#include "chat/chat_view.h"
#include "shell/workspace_layout.h"

namespace hd {

ChatPanel* ProjectWorkspace::new_chat(DockArea* group) {
    return qobject_cast<ChatPanel*>(open_panel(QString::fromLatin1(ChatPanel::KIND),
                                               Json{{"agent", get_active_agent().toStdString()}}, group));
}

// The loop has no early exit, so the last idle chat wins: with idle, busy, idle, busy the third is
// taken, and with all four busy the fourth.
ChatPanel* ProjectWorkspace::send_to_chat(const QString& text, const QString& image_path) {
    DockArea* group = dock();
    const std::vector<ChatPanel*> chats = panels<ChatPanel>(group);
    ChatPanel* target = nullptr;
    // The last idle chat of the shown group, else its last one, else a new one.
    for (ChatPanel* chat : chats)
        if (!chat->view()->busy()) target = chat;
    if (!target && !chats.empty()) target = chats.back();
    if (!target) target = new_chat(group);
    target->view()->add_context(text, image_path.isEmpty() ? QStringList() : QStringList{image_path});
    group->scroll_to(target);
    return target;
}

// Const, yet it writes to each group's session list through the area pointers. A chat without a
// session id adds nothing, and repeated calls add no duplicates.
void ProjectWorkspace::claim_sessions() const {
    for (DockArea* area : docks())
        for (ChatPanel* chat : panels<ChatPanel>(area))
            hd::remember_session(area->sessions, chat->view()->session_id());
}

// Returns the group's own ids first, then those of all groups, so the second set contains the
// first. Claiming comes beforehand because a chat may have got its session id since the last call.
std::pair<QSet<QString>, QSet<QString>> ProjectWorkspace::session_scope(const DockArea* group) const {
    claim_sessions();
    // A group the workspace does not have is replaced by the shown one before its sessions are
    // read.
    if (group_index(group) < 0) group = dock();
    QSet<QString> mine(group->sessions.begin(), group->sessions.end());
    QSet<QString> claimed;
    for (DockArea* area : docks())
        for (const QString& id : area->sessions)
            claimed.insert(id);
    return {mine, claimed};
}

std::pair<QSet<QString>, QSet<QString>> ProjectWorkspace::session_scope_at(int index) const {
    const std::vector<DockArea*> groups = docks();
    return session_scope(index >= 0 && index < int(groups.size()) ? groups[size_t(index)] : dock());
}

void ProjectWorkspace::claim_session(int index, const QString& session_id) {
    if (session_id.isEmpty()) return;
    // Recorded before the group is looked up, so the id is held even when the return below finds
    // it already listed.
    held_elsewhere_.insert(session_id);
    const std::vector<DockArea*> groups = docks();
    DockArea* group = index >= 0 && index < int(groups.size()) ? groups[size_t(index)] : dock();
    if (!group || group->sessions.contains(session_id)) return;
    hd::remember_session(group->sessions, session_id);
    touch();
}

AgentsPanel* ProjectWorkspace::agents_panel(const QString& uid) const {
    // An empty uid would otherwise match the first panel that has none.
    if (uid.isEmpty()) return nullptr;
    for (DockPanel* panel : all_panels())
        if (auto* agents = qobject_cast<AgentsPanel*>(panel); agents && agents->uid() == uid) return agents;
    return nullptr;
}

} // namespace hd
