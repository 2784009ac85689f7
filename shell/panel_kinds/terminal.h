#pragma once
// The terminal panel kind: panes from their saved entry (resuming the Claude Code session they
// last ran), new panes, and their wiring to the workspace. The panel itself is the terminal part's.
#include "shell/panel_kinds/panel_kind.h"

#include <optional>

namespace hd {

class TerminalPanel;

class TerminalKind : public PanelKind {
  public:
    QString name() const override;
    // From {"title", "claude", "terminal_id"} and the older "claude_session".
    DockPanel* build(PanelContext& context, const Json& entry, DockArea* group) const override;
    void focus_new(DockPanel& panel) const override;
    std::vector<PanelOffer> offers() const override;
    const char* live_list() const override { return "terminals"; }
    Json live_entry(const DockPanel& panel) const override; // {"id", "title", "claude"}
    void apply_theme(DockPanel& panel) const override;
    void apply_agent(DockPanel& panel, const QString& agent) const override;
    void set_font_size(DockPanel& panel, int size) const override;

    // A new pane in the group's folder, wired but not placed; "zsh <n>" without a title, a new
    // id without one. The command is typed once the shell runs.
    static TerminalPanel* make(PanelContext& context, const QString& title,
                               const std::optional<QString>& command, DockArea* group,
                               const QString& terminal_id);
};

} // namespace hd
