// The workspace as phones see it.
#include "agents/agents_panel.h"
#include "base/docking.h"
#include "shell/project_workspace.h"
#include "terminal/terminal.h"
#include "terminal/terminal_panel.h"

namespace hd {

namespace {

// The base fields go out for every kind, and only terminal and agents panels add more. The caller
// decides the active flag, since a panel is compared with the workspace's active one there.
Json panel_summary(const DockPanel* panel, bool active) {
    Json out{{"kind", panel->kind().toStdString()},
             {"title", panel->base_title().toStdString()},
             {"active", active}};
    if (const auto* terminal = dynamic_cast<const TerminalPanel*>(panel)) {
        // A terminal panel always sends an id; it is an empty string when the panel holds no
        // terminal.
        out["id"] = terminal->terminal() ? terminal->terminal()->terminal_id().toStdString() : std::string();
        out["claude"] = terminal->claude_running();
        // ctx and pct come as a pair or not at all: with no usage, or a context of 0, both keys
        // are absent, so a reader must treat them as optional.
        if (terminal->usage() && terminal->usage()->context > 0) {
            out["ctx"] = terminal->usage()->context;
            out["pct"] = terminal->usage()->percent();
        }
    } else if (const auto* agents = dynamic_cast<const AgentsPanel*>(panel)) {
        const Json summary = agents->remote_summary();
        // Merged flat into the panel's own object, so a summary key called kind, title or active
        // would replace the value set above.
        for (auto it = summary.begin(); it != summary.end(); ++it)
            out[it.key()] = it.value();
    }
    return out;
}

} // namespace

Json ProjectWorkspace::remote_snapshot() const {
    Json groups = Json::array();
    const std::vector<DockArea*> areas = docks();
    // The index ties it together: area i, its name and its folder share it, and active_group
    // counts the same way as this array.
    for (int i = 0; i < int(areas.size()); ++i) {
        Json columns = Json::array();
        for (DockColumn* column : areas[std::size_t(i)]->columns()) {
            Json panels = Json::array();
            for (DockPanel* panel : column->panels())
                panels.push_back(panel_summary(panel, panel == active_.data()));
            columns.push_back(Json{{"panels", panels}});
        }
        groups.push_back(Json{{"name", group_name(i).toStdString()},
                              {"cwd", group_cwd_at(i).toStdString()},
                              {"columns", columns}});
    }
    return Json{{"active_group", active_group()}, {"groups", groups}};
}

} // namespace hd
