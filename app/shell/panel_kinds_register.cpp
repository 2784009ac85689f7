/*
 * Tells the workspace how to rebuild panels from saved layout entries by registering a builder for
 * each kind. The browser builder reads the address from the entry and wires the panel to its
 * workspace, while the kept kinds share one builder body that passes the entry on whole.
 */
#include "app/shell/panel_kinds_register.h"

#include "app/shell/panel_kinds.h"
#include "app/shell/panel_kinds_kept.h"
#include "app/shell/workspace.h"

namespace hd {

void register_panel_kinds() {
    ProjectWorkspace::register_kind(QString::fromLatin1(BrowserPanel::KIND),
                                    [](ProjectWorkspace& ws, const Json& entry, DockArea*) -> DockPanel* {
                                        auto* panel =
                                            new BrowserPanel(ws.project.hex(), json_string(entry, "url"));
                                        ws.wire_panel(panel);
                                        return panel;
                                    });
    // Kinds whose tools are not in this build come back as stand-ins that keep their entry.
    for (const KeptKind& k : kept_kinds())
        ProjectWorkspace::register_kind(QString::fromLatin1(k.kind),
                                        [](ProjectWorkspace& ws, const Json& entry, DockArea*) -> DockPanel* {
                                            // The panel finds its kind in the entry itself, so the
                                            // lambda needs no capture of the loop variable.
                                            return new KeptPanel(entry, ws.project.hex());
                                        });
}

} // namespace hd
