#pragma once
// The workbench panel kind: a file tree beside the code editor, from {"root", "tabs", "split"}.
#include "shell/panel_kinds/panel_kind.h"

namespace hd {

class WorkbenchPanel;

class WorkbenchKind : public PanelKind {
  public:
    QString name() const override { return QStringLiteral("workbench"); }
    // A root that is neither an ssh location nor an existing folder becomes the group's working
    // folder; tabs whose file is gone are dropped; "split" applies when it has two sizes. A
    // restored folder on a host waits for the user before it logs in with their keys.
    DockPanel* build(PanelContext& context, const Json& entry, DockArea* group) const override;
    std::vector<PanelOffer> offers() const override;
    const char* live_list() const override { return "ssh"; }
    Json live_entry(const DockPanel& panel) const override;
    void apply_theme(DockPanel& panel) const override;
    void set_font_size(DockPanel& panel, int size) const override;

    // A new workbench on a saved connection the user picks in the connection form; none when
    // the form is cancelled.
    static WorkbenchPanel* open_remote(PanelContext& context);
};

} // namespace hd
