/*
 * Answers phones' questions from the live window. phone_state() builds the snapshot by calling
 * project_json() for each project and adding the theme and the last reported account and limits.
 * The other methods find a project's workspace and pass the request on to it, with an empty result
 * or no action when there is none.
 */
#include "shell/window_for_phones.h"

#include "agents/agents_panel.h"
#include "base/themes.h"
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "shell/sidebar.h"

namespace hd {

Json WindowForPhones::project_json(const QString& id) {
    const OpenProjects& open = window_.open_projects();
    const Project* p = open.project(id);
    ProjectWorkspace* ws = window_.workspace(id);
    // A project without a workspace gives JSON null, which phone_state() leaves out of the list.
    if (!p || !ws) return nullptr;
    const std::optional<QString> current = window_.sidebar()->current_project_id();
    Json out{{"id", p->id.toStdString()},
             {"name", p->name.toStdString()},
             {"path", p->path.toStdString()},
             {"color", p->hex().toStdString()},
             {"git", open.git_label(id).toStdString()},
             {"missing", !p->exists()},
             {"active", current && *current == id},
             {"bell", window_.sidebar()->has_activity(id)},
             {"todos", todos_.todos(p->path)}};
    // The two figures appear together or not at all; a context of 0 counts as nothing to show yet.
    if (const auto usage = open.usage(id); usage && usage->context != 0) {
        out["ctx"] = usage->context;
        out["out"] = usage->output;
    }
    const Json groups = ws->remote_snapshot();
    for (auto it = groups.begin(); it != groups.end(); ++it)
        out[it.key()] = it.value();
    return out;
}

Json WindowForPhones::phone_state() {
    Json projects = Json::array();
    for (const QString& id : window_.project_ids()) {
        Json project = project_json(id);
        if (!project.is_null()) projects.push_back(std::move(project));
    }
    Json state{{"projects", projects}, {"theme", remote::theme_json(themes::current())}};
    if (account_) state["account"] = remote::account_json(*account_);
    if (limits_) state["limits"] = remote::limits_json(*limits_);
    return state;
}

// Flow ids come without a project, so the workspaces are searched in turn and the first panel that
// matches wins. The result is null when no workspace has one.
FlowSession* WindowForPhones::flow_session(const QString& flow_id) const {
    if (flow_id.isEmpty()) return nullptr;
    for (const QString& id : window_.project_ids())
        if (ProjectWorkspace* ws = window_.workspace(id))
            if (AgentsPanel* panel = ws->agents_panel(flow_id)) return panel->session();
    return nullptr;
}

QStringList WindowForPhones::open_project_ids() const {
    QStringList out;
    for (const QString& id : window_.project_ids())
        if (window_.workspace(id)) out << id;
    return out;
}

// No value means the project has no workspace here; a group without a folder of its own falls back
// to the project's path.
std::optional<QString> WindowForPhones::group_folder(const QString& project_id, int group) const {
    ProjectWorkspace* ws = project_id.isEmpty() ? nullptr : window_.workspace(project_id);
    if (!ws) return std::nullopt;
    const QString cwd = ws->group_cwd_at(group);
    return cwd.isEmpty() ? ws->project().path : cwd;
}

void WindowForPhones::claim_session(const QString& project_id, int group, const QString& session_id) {
    if (ProjectWorkspace* ws = project_id.isEmpty() ? nullptr : window_.workspace(project_id))
        ws->claim_session(group, session_id);
}

std::pair<QSet<QString>, QSet<QString>> WindowForPhones::session_scope(const QString& project_id,
                                                                       int group) const {
    if (ProjectWorkspace* ws = project_id.isEmpty() ? nullptr : window_.workspace(project_id))
        return ws->session_scope_at(group);
    // Both sets are empty, the same as for a group with nothing in scope, so callers cannot tell
    // an unknown project from the result.
    return {};
}

} // namespace hd
