#pragma once
// The agents panel kind: flows of agent tasks from their saved entry; a new panel starts with one
// blank task on its canvas. The panel itself is the agents part's.
#include "shell/panel_kinds/panel_kind.h"

#include <QList>

namespace hd {

class AgentsKind : public PanelKind {
  public:
    QString name() const override;
    // A saved entry is the flow's; an entry without "tasks" or "steps" is a new panel.
    DockPanel* build(PanelContext& context, const Json& entry, DockArea* group) const override;
    void focus_new(DockPanel& panel) const override;
    std::vector<PanelOffer> offers() const override;
    void set_font_size(DockPanel& panel, int size) const override;
};

} // namespace hd
