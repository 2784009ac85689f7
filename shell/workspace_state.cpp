// The workspace's saved state: the layout in workspace.json, its restore, the live session file
// and the take-over of outside edits.
#include "base/docking.h"
#include "base/live_session.h"
#include "base/session.h"
#include "shell/group_chip.h"
#include "shell/panel_kinds/kept.h"
#include "shell/panel_kinds/panel_kind.h"
#include "shell/project_workspace.h"
#include "shell/state_file_watch.h"
#include "shell/workspace_layout.h"
#include "terminal/saved_commands.h"

#include <QSplitter>
#include <QTimer>

namespace hd {

Json ProjectWorkspace::serialize_layout() const {
    claim_sessions();
    WorkspaceLayout layout;
    layout.active = active_group();
    for (int i = 0; i < group_count(); ++i) {
        DockArea* area = docks()[size_t(i)];
        LayoutGroup group;
        group.name = names_[i];
        group.commands = *area->commands;
        group.cwd = area->cwd;
        group.sessions = area->sessions;
        for (DockColumn* column : area->columns()) {
            LayoutColumn c;
            c.width = column->own_width();
            for (int s : column->sizes())
                c.sizes.push_back(s);
            for (DockPanel* panel : column->panels())
                c.panels.push_back(kind_of(*panel).serialize(*panel));
            group.columns.push_back(std::move(c));
        }
        layout.groups.push_back(std::move(group));
    }
    return write_layout(layout);
}

void ProjectWorkspace::restore_columns(DockArea* group, const LayoutGroup& stored) {
    for (const LayoutColumn& c : stored.columns) {
        DockColumn* column = nullptr; // made with its first panel, so a column of skipped kinds never exists
        for (const Json& entry : c.panels) {
            const PanelKind* kind = kind_for_entry(entry);
            DockPanel* panel = kind ? kind->build(*this, entry, group) : nullptr;
            if (!panel) continue;
            // A builder may have placed the panel in a column of its own; bring it here. Taking
            // it out prunes that column, so ours is made only once the panel is out.
            if (DockArea* holder = panel->dock_area()) holder->remove_panel(panel);
            if (!column) column = group->add_column(-1, c.width);
            connect(panel, &DockPanel::closeRequested, this, &ProjectWorkspace::close_panel,
                    Qt::UniqueConnection);
            group->add_panel(panel, column, false);
        }
        if (column && !c.sizes.empty()) {
            QList<int> sizes;
            for (int s : c.sizes)
                sizes << s;
            column->set_sizes(sizes);
        }
    }
    group->prune();
}

void ProjectWorkspace::restore_layout(const Json& stored) {
    const std::optional<WorkspaceLayout> layout = read_layout(stored);
    if (!layout) return;
    restoring_ = true;
    touched_while_restoring_ = false;
    terminals_.counter = 0;
    for (size_t i = 0; i < layout->groups.size(); ++i) {
        const LayoutGroup& g = layout->groups[i];
        DockArea* area = nullptr;
        if (i == 0) {
            area = docks()[0];
            if (!g.name.isEmpty()) rename_group(0, g.name);
        } else {
            area = add_group(g.name, false);
        }
        *area->commands = g.commands;
        area->cwd = g.cwd;
        area->sessions = g.sessions;
        mark_group_cwd(int(i));
        restore_columns(area, g);
    }
    rebuild_chip_row();
    set_group(layout->active);
    QTimer::singleShot(0, this, [this] { restyle_chips(); });
    for (DockPanel* panel : all_panels())
        if (is_terminal(panel)) {
            make_active(panel);
            break;
        }
    restoring_ = false;
    if (touched_while_restoring_) touch();
}

Json ProjectWorkspace::session_groups() const {
    Json groups = Json::array();
    for (int i = 0; i < group_count(); ++i) {
        DockArea* area = docks()[size_t(i)];
        Json group = Json::object();
        group["index"] = i;
        group["name"] = names_[i].toStdString();
        group["cwd"] = group_cwd_at(i).toStdString();
        group["ssh"] = Json::array();
        // Each listed kind's list is there even when empty ("terminals", then "browsers").
        for (const PanelKind* kind : panel_kinds())
            if (const char* list = kind->live_list()) group[list] = Json::array();
        for (DockPanel* panel : area->panels()) {
            const PanelKind& kind = kind_of(*panel);
            // A kind answers null for a panel it does not list (a workbench on a local folder).
            if (const char* list = kind.live_list())
                if (Json entry = kind.live_entry(*panel); !entry.is_null())
                    group[list].push_back(std::move(entry));
        }
        groups.push_back(group);
    }
    return groups;
}

void ProjectWorkspace::sync_session() {
    if (closing_) return;
    write_session(project_.path, session_groups(), std::max(0, active_group()));
}

void ProjectWorkspace::watch_state_file() {
    if (state_watch_) return;
    state_watch_ = new StateFileWatch(project_.path, this);
    connect(state_watch_, &StateFileWatch::settled, this, &ProjectWorkspace::adopt_outside_edit);
}

void ProjectWorkspace::adopt_outside_edit() {
    if (!take_over_outside_edit(load_project_state(project_.path))) return;
    // Written back at once: the live session file agents read carries the new names, and the
    // stored file gets the window's panels and widths again instead of the editor's.
    touch();
}

bool ProjectWorkspace::take_over_outside_edit(const Json& state) {
    const std::vector<OutsideGroup> groups = outside_groups(state);
    bool changed = false;
    for (size_t i = 0; i < groups.size(); ++i) {
        const OutsideGroup& g = groups[i];
        if (!g.present) continue;
        if (int(i) < group_count()) {
            DockArea* area = docks()[i];
            if (!g.name.isEmpty() && g.name != names_[int(i)]) {
                names_[int(i)] = g.name;
                chips_[i]->setText(g.name);
                changed = true;
            }
            if (g.commands != *area->commands) {
                *area->commands = g.commands; // the group's terminals read this same list
                changed = true;
            }
            if (g.cwd != area->cwd) {
                area->cwd = g.cwd;
                mark_group_cwd(int(i));
                changed = true;
            }
            // Flows of panels whose tools this build lacks still take an outside edit.
            if (adopt_kept_flows(area->panels(), g.columns)) changed = true;
        } else {
            // A new group carries its commands and folder from the moment it exists, so the save
            // its creation causes already holds them. Outside edits never create panels.
            const bool was_ready = ready_;
            ready_ = false;
            DockArea* area =
                add_group(g.name.isEmpty() ? QStringLiteral("group %1").arg(i + 1) : g.name, false);
            ready_ = was_ready;
            *area->commands = g.commands;
            area->cwd = g.cwd;
            mark_group_cwd(group_count() - 1);
            changed = true;
        }
    }
    if (changed) restyle_chips();
    return changed;
}

} // namespace hd
