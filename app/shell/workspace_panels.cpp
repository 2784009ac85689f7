// The workspace's panels: placing and wiring them, the active panel, closing, the change hook.
#include "app/base/docking.h"
#include "app/shell/workspace.h"

#include <QHash>

namespace hd {
namespace {

QHash<QString, ProjectWorkspace::PanelBuilder>& builders() {
    static QHash<QString, ProjectWorkspace::PanelBuilder> table;
    return table;
}

} // namespace

void ProjectWorkspace::register_kind(const QString& kind, PanelBuilder builder) { builders()[kind] = std::move(builder); }

std::vector<DockPanel*> ProjectWorkspace::all_panels() const {
    std::vector<DockPanel*> out;
    for (DockArea* area : docks())
        for (DockPanel* panel : area->panels()) out.push_back(panel);
    return out;
}

bool ProjectWorkspace::is_terminal(const DockPanel* panel) const {
    return panel && panel->kind() == QLatin1String("terminal");
}

void ProjectWorkspace::place_panel(DockPanel* panel, DockArea* group, bool new_column) {
    DockArea* target = group_index(group) >= 0 ? group : dock();
    connect(panel, &DockPanel::closeRequested, this, &ProjectWorkspace::close_panel);
    target->add_panel(panel, nullptr, new_column);
}

void ProjectWorkspace::make_active(DockPanel* panel) {
    if (!is_terminal(panel) || panel == active_) return;
    if (active_) active_->set_active(false);
    active_ = panel;
    panel->set_active(true);
}

void ProjectWorkspace::on_panel_activated(DockPanel* panel) { make_active(panel); }

void ProjectWorkspace::close_panel(DockPanel* panel) {
    if (!panel) return;
    for (const QPointer<DockPanel>& p : closing_panels_)
        if (p == panel) return; // already closed or being closed (a hang-up asks again)
    closing_panels_.emplace_back(panel);
    std::erase_if(closing_panels_, [](const QPointer<DockPanel>& p) { return p.isNull(); });
    DockArea* group = panel->dock_area();
    if (group_index(group) < 0) group = dock();
    const bool was_active = panel == active_;
    panel->shutdown();
    if (group) group->remove_panel(panel);
    panel->deleteLater();
    if (was_active) {
        active_ = nullptr;
        for (DockPanel* p : all_panels())
            if (p != panel && is_terminal(p)) {
                make_active(p);
                break;
            }
    }
    touch();
}

void ProjectWorkspace::close_active() {
    if (active_) close_panel(active_);
}

void ProjectWorkspace::touch() {
    if (!ready_ || closing_) return;
    if (restoring_) {
        // A crash half way through a restore must not leave a half-written layout behind.
        touched_while_restoring_ = true;
        return;
    }
    sync_session();
    emit saveRequested();
}

// Used by the state part to bring a saved entry back.
DockPanel* build_saved_panel(ProjectWorkspace& workspace, const Json& entry, DockArea* group) {
    if (!entry.is_object()) return nullptr;
    const auto kind = entry.find("kind");
    if (kind == entry.end() || !kind->is_string()) return nullptr;
    const auto it = builders().find(QString::fromStdString(kind->get<std::string>()));
    if (it == builders().end()) return nullptr; // a kind this build does not have is skipped
    return (*it)(workspace, entry, group);
}

} // namespace hd
