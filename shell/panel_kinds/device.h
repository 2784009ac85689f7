#pragma once
// The device panel kind: Android panels from their saved entry ({"serial"}), in the project colour.
// The panel itself is the device part's.
#include "shell/panel_kinds/panel_kind.h"

namespace hd {

class DeviceKind : public PanelKind {
  public:
    QString name() const override;
    // The saved "serial" ("" when missing) is the device the panel looks for first; keys a later
    // build may add are written back as they were.
    DockPanel* build(PanelContext& context, const Json& entry, DockArea* group) const override;
    std::vector<PanelOffer> offers() const override;
};

} // namespace hd
