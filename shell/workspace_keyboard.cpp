// Where the keyboard goes in a workspace: it remembers the panel that last had it, and hands it
// back there when the project is shown again, so what the user types next is never lost.
#include "base/docking.h"
#include "shell/project_workspace.h"

#include <QApplication>

namespace hd {

void ProjectWorkspace::follow_keyboard() {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || !isAncestorOf(now)) return;
        for (QWidget* w = now; w && w != this; w = w->parentWidget())
            if (auto* panel = qobject_cast<DockPanel*>(w)) {
                keyboard_panel_ = panel;
                return;
            }
    });
}

DockPanel* ProjectWorkspace::keyboard_home() const {
    DockArea* shown = dock();
    if (!shown) return nullptr;
    const QList<DockPanel*> panels = shown->panels();
    auto in_shown_group = [&panels](DockPanel* panel) { return panel && panels.contains(panel); };
    if (in_shown_group(keyboard_panel_)) return keyboard_panel_;
    if (in_shown_group(active_)) return active_;
    for (DockPanel* panel : panels)
        if (is_terminal(panel)) return panel;
    return panels.isEmpty() ? nullptr : panels.first();
}

void ProjectWorkspace::give_keyboard() {
    if (DockPanel* home = keyboard_home())
        home->focus_content();
    else
        setFocus(Qt::OtherFocusReason);
}

} // namespace hd
