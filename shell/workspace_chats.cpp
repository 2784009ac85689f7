// Chat panels in the workspace: opening one, handing one context, and the chat sessions each
// group has had.
#include "shell/workspace.h"

#include "base/docking.h"
#include "chat/chat_panel.h"
#include "chat/chat_view.h"
#include "shell/workspace_layout.h"

namespace hd {

ChatPanel* ProjectWorkspace::new_chat(DockArea* group) {
    return qobject_cast<ChatPanel*>(open_panel(QString::fromLatin1(ChatPanel::KIND),
                                               Json{{"agent", get_active_agent().toStdString()}}, group));
}

ChatPanel* ProjectWorkspace::send_to_chat(const QString& text, const QString& image_path) {
    DockArea* group = dock();
    const std::vector<ChatPanel*> chats = panels<ChatPanel>(group);
    ChatPanel* target = nullptr;
    // The last idle chat of the shown group, else its last one, else a new one.
    for (ChatPanel* chat : chats)
        if (!chat->view->busy()) target = chat;
    if (!target && !chats.empty()) target = chats.back();
    if (!target) target = new_chat(group);
    target->view->add_context(text, image_path.isEmpty() ? QStringList() : QStringList{image_path});
    group->scroll_to(target);
    return target;
}

void ProjectWorkspace::claim_sessions() const {
    for (DockArea* area : docks())
        for (ChatPanel* chat : panels<ChatPanel>(area))
            hd::remember_session(area->sessions, chat->view->session_id());
}

std::pair<QSet<QString>, QSet<QString>> ProjectWorkspace::session_scope(const DockArea* group) const {
    claim_sessions();
    if (group_index(group) < 0) group = dock();
    QSet<QString> mine(group->sessions.begin(), group->sessions.end());
    QSet<QString> claimed;
    for (DockArea* area : docks())
        for (const QString& id : area->sessions)
            claimed.insert(id);
    return {mine, claimed};
}

} // namespace hd
