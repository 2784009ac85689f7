#pragma once
// The chat panel kind: chats from their saved entry, in their group's folder, with the active
// agent. The panel itself is the chat part's.
#include "shell/panel_kinds/panel_kind.h"

namespace hd {

class ChatKind : public PanelKind {
  public:
    QString name() const override;
    // From {"session_id", "permission_mode", "model", "shot_mode", "agent", "tools"}, each ""
    // when missing. One saved with another agent than the active one starts afresh with the
    // active agent; its conversation stays listed in the group.
    DockPanel* build(PanelContext& context, const Json& entry, DockArea* group) const override;
    void focus_new(DockPanel& panel) const override; // the message box
    std::vector<PanelOffer> offers() const override;
    void apply_agent(DockPanel& panel, const QString& agent) const override;
};

} // namespace hd
