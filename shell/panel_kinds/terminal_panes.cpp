// The workspace's terminal panes: placing them, agent starts, sessions and pane status.
#include "shell/panel_kinds/terminal_panes.h"

#include "agent_cli/active_agent.h"
#include "agent_cli/agent_clis.h"
#include "agent_cli/claude_processes.h"
#include "agent_cli/claude_status.h"
#include "agent_cli/status_snapshot.h"
#include "base/config.h"
#include "base/docking.h"
#include "base/live_session.h"
#include "base/session.h"
#include "chat/chat_panel.h"
#include "chat/chat_view.h"
#include "device/browser_view.h"
#include "shell/pane_status.h"
#include "shell/panel_kinds/browser.h"
#include "shell/panel_kinds/terminal.h"
#include "shell/project_workspace.h"
#include "shell/workspace_ask.h"
#include "terminal/dev_server.h"
#include "terminal/terminal.h"
#include "terminal/terminal_directory.h"
#include "terminal/terminal_panel.h"

#include <QMessageBox>

namespace hd {

std::vector<TerminalPanel*> TerminalPanes::panels() const {
    return workspace_.panels<TerminalPanel>();
}

int TerminalPanes::count() const {
    return int(panels().size());
}

Terminal* TerminalPanes::active_terminal() const {
    auto* t = qobject_cast<TerminalPanel*>(workspace_.active_panel());
    return t ? t->terminal() : nullptr;
}

// group_index gives -1 for null and for an area outside this workspace, so both cases fall back to
// the shown group. The area is settled once and used twice, so the pane is built for the same
// group that place_panel then puts it in.
TerminalPanel* TerminalPanes::make_terminal(const QString& title, const std::optional<QString>& command,
                                            bool new_column, DockArea* group, const QString& terminal_id) {
    DockArea* target = workspace_.group_index(group) >= 0 ? group : workspace_.dock();
    TerminalPanel* panel = TerminalKind::make(workspace_, title, command, target, terminal_id);
    workspace_.place_panel(panel, target, new_column);
    return panel;
}

TerminalPanel* TerminalPanes::terminal_in(const QString& title, const QString& command) {
    TerminalPanel* panel = make_terminal(title, command, true, nullptr, {});
    workspace_.make_active(panel);
    panel->terminal()->focus_terminal();
    // The null group passed to make_terminal stands for the shown one, so dock() is the area the
    // pane was placed in.
    workspace_.dock()->scroll_to(panel);
    return panel;
}

Terminal* TerminalPanes::new_terminal(bool focus, bool scroll) {
    TerminalPanel* panel = make_terminal({}, std::nullopt, true, nullptr, {});
    workspace_.make_active(panel);
    if (focus) panel->terminal()->focus_terminal();
    if (scroll) workspace_.dock()->scroll_to(panel);
    return panel->terminal();
}

void TerminalPanes::open_pane(bool below) {
    // Below the active pane a folder that is gone just opens nothing; a new column says why.
    if (below) {
        if (workspace_.project().exists()) split_down(true);
        return;
    }
    if (folder_present_or_warn(&workspace_, workspace_.project())) new_terminal(true);
}

// Takes the group and column from the active panel. Without an active panel, or with one outside
// the workspace's groups, the shown group is used, and a pane that finds no column to join opens a
// new one.
Terminal* TerminalPanes::split_down(bool focus) {
    DockPanel* active = workspace_.active_panel();
    DockArea* group = active ? active->dock_area() : nullptr;
    if (workspace_.group_index(group) < 0) group = workspace_.dock();
    DockColumn* column = active && group ? group->column_of(active) : nullptr;
    TerminalPanel* panel = make_terminal({}, std::nullopt, column == nullptr, group, {});
    // Placement may have put the pane in a different column from the active panel's. It is then
    // taken out and added to the wanted column; when it already landed there, nothing moves.
    if (column && group->column_of(panel) != column) {
        group->remove_panel(panel);
        group->add_panel(panel, column, false);
    }
    workspace_.make_active(panel);
    if (focus) panel->terminal()->focus_terminal();
    return panel->terminal();
}

void TerminalPanes::start_agent(TerminalPanel* panel) {
    if (!panel) return;
    // Typed into a pager, an editor or a running agent, the command would be keys for it.
    const AgentCli& cli = agent_cli(get_active_agent());
    // This check runs before anything is changed, so a refused start leaves the pane's remembered
    // session as it was.
    if (const QString busy = foreground_program(panel->terminal()); !busy.isEmpty()) {
        QMessageBox::information(
            &workspace_, cli.label,
            QStringLiteral("“%1” is running in this terminal. Quit it first, then start %2 "
                           "again, or start it in a new terminal.")
                .arg(busy, cli.label));
        return;
    }
    // A fresh start is a new conversation: the pane's session is learned again from the poller.
    // Sessions of an agent the poller does not follow are left as they are.
    if (cli.status_polled) remember_session(panel, QString());
    panel->terminal()->queue_command(cli.start_command);
}

// The id is kept in two places: on the panel, where apply_claude_status reads it back as the
// remembered session, and in the saved state under the project's path and the pane's uid.
void TerminalPanes::remember_session(TerminalPanel* panel, const QString& session_id) {
    panel->set_claude_session(session_id);
    save_pane_session(workspace_.project().path, panel->uid(), session_id);
}

// Builds one PaneClaude per terminal, lets match_panes decide which session belongs to which pane,
// then writes the results back by index. The panel list is taken once at the start, so both loops
// walk the same panes in the same order.
void TerminalPanes::apply_claude_status(const StatusSnapshot& snapshot) {
    const std::vector<TerminalPanel*> terminals = panels();
    std::vector<PaneClaude> panes;
    for (TerminalPanel* p : terminals) {
        PaneClaude pane;
        pane.remembered = p->claude_session();
        // A pane without a shell pid is still added to the list, only without a process looked up
        // for it. Leaving it out would shift the later panes against their matches.
        if (const auto shell = p->terminal()->shell_pid())
            pane.claude_pid = claude_pid(*shell, snapshot.processes);
        panes.push_back(pane);
    }
    // Start times are kept per project path; a project with no entry in the snapshot gets an empty
    // map.
    const auto first = snapshot.recent.first.find(workspace_.project().path);
    const std::map<QString, double> began =
        first == snapshot.recent.first.end() ? std::map<QString, double>() : first->second;
    // A chat's conversation (a panel's or a phone's) is never a pane's, however close their start
    // times.
    std::set<QString> held;
    for (ChatPanel* chat : workspace_.panels<ChatPanel>())
        if (chat->view() && !chat->view()->session_id().isEmpty()) held.insert(chat->view()->session_id());
    for (const QString& id : workspace_.held_elsewhere())
        held.insert(id);
    const std::vector<PaneMatch> matches =
        match_panes(panes, snapshot.sessions, began, snapshot.recent.starts, held);
    // Relies on match_panes returning one match per pane, in the order the panes were given.
    for (size_t i = 0; i < terminals.size(); ++i) {
        const PaneMatch& m = matches[i];
        if (m.remember) remember_session(terminals[i], m.session);
        std::optional<Usage> usage;
        // The lookup runs before the test for an empty session, but its result is used only when
        // the id is set and found. Otherwise the pane has no usage figures.
        if (const auto it = snapshot.by_session.find(m.session);
            !m.session.isEmpty() && it != snapshot.by_session.end())
            usage = it->second;
        // Figures are passed on only while the match says running, so those of an ended session do
        // not stay on the pane.
        terminals[i]->set_claude(m.running, m.running ? usage : std::nullopt);
        const auto shell = terminals[i]->terminal()->shell_pid();
        // Judged from the shell's processes alone, apart from the session match, so a pane with no
        // matched session can still count as running an agent.
        terminals[i]->set_agent_running(shell && runs_agent_cli(*shell, snapshot.processes));
    }
}

void TerminalPanes::set_directory(TerminalDirectory* directory) {
    directory_ = directory;
    publish();
}

void TerminalPanes::publish() {
    // The closing test matters during shutdown: panes going away change the layout, which calls
    // publish again, and the project must not return to the directory it was withdrawn from.
    if (!directory_ || workspace_.closing()) return;
    std::vector<Terminal*> terminals;
    for (TerminalPanel* panel : panels())
        terminals.push_back(panel->terminal());
    directory_->set_project(workspace_.project().id, workspace_.project().name, terminals);
}

void TerminalPanes::withdraw() {
    if (directory_) directory_->remove_project(workspace_.project().id);
    directory_ = nullptr;
}

void TerminalPanes::offer_dev_server(TerminalPanel* panel, const QString& url) {
    if (!panel) return;
    // Recorded before deciding on the offer, so found_dev_server knows the address even when it is
    // not offered. A later find in another pane replaces both values.
    found_url_ = url;
    found_in_ = panel;
    DockArea* group = panel->dock_area();
    if (workspace_.group_index(group) < 0) group = workspace_.dock();
    // Only browsers in the pane's own group count as showing the address already; one in another
    // group does not enter the decision.
    QStringList shown;
    for (BrowserPanel* browser : workspace_.panels<BrowserPanel>(group))
        shown << browser->web()->url();
    if (should_offer(url, shown)) panel->offer_url(url);
}

QString TerminalPanes::found_dev_server() const {
    // A pane that closed took its server with it (its shell, and so the server, ended).
    if (!found_in_) return {};
    // The pointer alone is not enough: close_group takes a panel out of its area and deletes it
    // later, so for a while the object exists without being open. It counts as open only while it
    // sits in a column of one of the workspace's groups.
    DockArea* area = found_in_->dock_area();
    const bool open = area && area->column_of(found_in_) && workspace_.group_index(area) >= 0;
    return open ? found_url_ : QString();
}

BrowserPanel* TerminalPanes::show_url(const QString& address, DockArea* group) {
    return workspace_.show_url(address, group);
}

void TerminalPanes::terminal_bell(DockPanel* panel, QWidget* terminal) {
    emit workspace_.bellActivity(workspace_.project().id, panel && panel == workspace_.active_panel(),
                                 terminal);
}

void TerminalPanes::declare_session(const QString& session_id) {
    emit workspace_.sessionDeclared(session_id);
}

} // namespace hd
