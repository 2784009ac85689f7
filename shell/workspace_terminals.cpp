// The workspace's terminals: placing them, agent starts and pane status.
#include "agent_cli/claude_processes.h"
#include "agent_cli/claude_status.h"
#include "agent_cli/status_snapshot.h"
#include "base/docking.h"
#include "base/live_session.h"
#include "base/session.h"
#include "chat/chat_panel.h"
#include "chat/chat_view.h"
#include "shell/pane_status.h"
#include "shell/panel_kinds/terminal.h"
#include "shell/workspace.h"
#include "shell/workspace_ask.h"
#include "terminal/git_terminal.h"
#include "terminal/saved_commands.h"
#include "terminal/terminal.h"
#include "terminal/terminal_panel.h"

#include <QMainWindow>
#include <QMessageBox>

namespace hd {
namespace {

// Gives null for a null panel as well as for one of another kind, so callers need only one check.
TerminalPanel* as_terminal(DockPanel* panel) {
    return dynamic_cast<TerminalPanel*>(panel);
}

} // namespace

// Keeps the order of all_panels(), group by group; apply_claude_status relies on one such list to
// pair panels with their matches by index.
std::vector<TerminalPanel*> ProjectWorkspace::terminal_panels() const {
    std::vector<TerminalPanel*> out;
    for (DockPanel* panel : all_panels())
        if (TerminalPanel* t = as_terminal(panel)) out.push_back(t);
    return out;
}

int ProjectWorkspace::terminal_count() const {
    return int(terminal_panels().size());
}

Terminal* ProjectWorkspace::active_terminal() const {
    TerminalPanel* t = as_terminal(active_.data());
    return t ? t->terminal : nullptr;
}

// Only builds and places the panel. Making it active, focusing it and scrolling to it are left to
// the callers, which differ in what they want. A group that group_index does not know is replaced
// by dock().
TerminalPanel* ProjectWorkspace::make_terminal(const QString& title, const std::optional<QString>& command,
                                               bool new_column, DockArea* group, const QString& terminal_id) {
    DockArea* target = group_index(group) >= 0 ? group : dock();
    TerminalPanel* panel = TerminalKind::make(*this, title, command, target, terminal_id);
    place_panel(panel, target, new_column);
    return panel;
}

// A null panel counts as not active, even while no terminal is active and active_ is null too.
void ProjectWorkspace::terminal_bell(DockPanel* panel, QWidget* terminal) {
    emit bellActivity(project.id, panel && panel == active_, terminal);
}

TerminalPanel* ProjectWorkspace::terminal_in(const QString& title, const QString& command) {
    TerminalPanel* panel = make_terminal(title, command, true, nullptr, {});
    make_active(panel);
    panel->terminal->focus_terminal();
    dock()->scroll_to(panel);
    return panel;
}

Terminal* ProjectWorkspace::new_terminal(bool focus, bool scroll) {
    TerminalPanel* panel = make_terminal({}, std::nullopt, true, nullptr, {});
    make_active(panel);
    if (focus) panel->terminal->focus_terminal();
    if (scroll) dock()->scroll_to(panel);
    return panel->terminal;
}

// Puts a new terminal in the active one's column. With no active terminal there is no column to
// join, so it gets a column of its own in dock().
Terminal* ProjectWorkspace::split_down(bool focus) {
    // Taken from the active terminal, not from the group on show, because the split belongs next
    // to that terminal.
    DockArea* group = active_ ? active_->dock_area() : nullptr;
    if (group_index(group) < 0) group = dock();
    DockColumn* column = active_ && group ? group->column_of(active_) : nullptr;
    TerminalPanel* panel = make_terminal({}, std::nullopt, column == nullptr, group, {});
    // place_panel names no column, so the dock area may have put the panel in another one; it is
    // then moved. The target column still holds the active terminal, so it is not empty while the
    // new panel is taken out.
    if (column && group->column_of(panel) != column) {
        group->remove_panel(panel);
        group->add_panel(panel, column, false);
    }
    make_active(panel);
    if (focus) panel->terminal->focus_terminal();
    return panel->terminal;
}

// Starts whichever agent get_active_agent() names, Codex or else Claude Code, by queueing its
// command in the panel's terminal. Nothing is queued while another program holds the foreground.
void ProjectWorkspace::start_claude(TerminalPanel* panel) {
    if (!panel) return;
    // Typed into a pager, an editor or a running agent, the command would be keys for it.
    if (const QString busy = foreground_program(panel->terminal); !busy.isEmpty()) {
        const bool codex = get_active_agent() == QLatin1String("codex");
        QMessageBox::information(
            this, codex ? QStringLiteral("Codex") : QStringLiteral("Claude Code"),
            QStringLiteral("“%1” is running in this terminal. Quit it first, then start %2 "
                           "again, or start it in a new terminal.")
                .arg(busy, codex ? QStringLiteral("Codex") : QStringLiteral("Claude Code")));
        return;
    }
    if (get_active_agent() == QLatin1String("codex")) {
        panel->terminal->queue_command(codex_command());
        return;
    }
    // Emptied before the command is queued, so the next apply_claude_status does not hand
    // match_panes the pane's previous conversation as the remembered one. The Codex branch above
    // leaves the stored id alone.
    remember_session(panel, QString());
    panel->terminal->queue_command(claude_command());
}

QString agent_at_work(DockPanel* panel) {
    auto agent_name = [](const QString& agent) {
        return agent == QLatin1String("codex") ? QStringLiteral("Codex") : QStringLiteral("Claude Code");
    };
    if (auto* t = as_terminal(panel)) {
        const auto shell = t->terminal->shell_pid();
        const QString cli = shell ? agent_cli_under(*shell, process_tree()) : QString();
        if (cli.isEmpty()) return {};
        return QStringLiteral("%1 is running in this terminal. Closing the terminal ends it.")
            .arg(agent_name(cli));
    }
    if (auto* chat = qobject_cast<ChatPanel*>(panel); chat && chat->view && chat->view->busy())
        return QStringLiteral("%1 is still answering in this chat. Closing the chat stops the answer.")
            .arg(agent_name(chat->view->agent()));
    return {};
}

// Sets the panel's field and the saved copy together, keyed by project path and panel uid, so the
// two agree. An empty id is saved as well, which is how start_claude clears the old one. The panel
// must not be null.
void ProjectWorkspace::remember_session(TerminalPanel* panel, const QString& session_id) {
    panel->claude_session = session_id;
    save_pane_session(project.path, panel->uid, session_id);
}

// Spreads one snapshot over the terminals: it gathers what each pane remembers and runs, lets
// match_panes assign sessions to panes, then updates each panel from its match. The panel list is
// read once at the top because panes and matches follow its order.
void ProjectWorkspace::apply_claude_status(const StatusSnapshot& snapshot) {
    const std::vector<TerminalPanel*> panels = terminal_panels();
    std::vector<PaneClaude> panes;
    for (TerminalPanel* p : panels) {
        PaneClaude pane;
        pane.remembered = p->claude_session;
        if (const auto shell = p->terminal->shell_pid())
            pane.claude_pid = claude_pid(*shell, snapshot.processes);
        panes.push_back(pane);
    }
    // A project with no entry in the snapshot gives an empty map, so matching still runs, without
    // start times from here.
    const auto first = snapshot.recent.first.find(project.path);
    const std::map<QString, double> began =
        first == snapshot.recent.first.end() ? std::map<QString, double>() : first->second;
    // A chat's conversation is never a pane's, however close their start times.
    std::set<QString> held;
    for (DockPanel* panel : all_panels())
        if (auto* chat = qobject_cast<ChatPanel*>(panel);
            chat && chat->view && !chat->view->session_id().isEmpty())
            held.insert(chat->view->session_id());
    const std::vector<PaneMatch> matches =
        match_panes(panes, snapshot.sessions, began, snapshot.recent.starts, held);
    for (size_t i = 0; i < panels.size(); ++i) {
        const PaneMatch& m = matches[i];
        // remember_session also saves, so it runs only for a match that asks for it, not on each
        // snapshot.
        if (m.remember) remember_session(panels[i], m.session);
        std::optional<Usage> usage;
        if (const auto it = snapshot.by_session.find(m.session);
            !m.session.isEmpty() && it != snapshot.by_session.end())
            usage = it->second;
        // Usage is passed on only while the pane is running. A stopped pane whose session still
        // has an entry in by_session gets nullopt, so old figures are not shown as current.
        panels[i]->set_claude(m.running, m.running ? usage : std::nullopt);
        const auto shell = panels[i]->terminal->shell_pid();
        // Asked of the process tree, not of the match, so this flag is set independently of
        // m.running. A panel without a shell pid counts as running no agent.
        panels[i]->set_agent_running(shell && runs_agent_cli(*shell, snapshot.processes));
    }
}

// The git terminal is made on the first non-empty command and reused afterwards. It is parked at
// the centre only on creation, so later commands do not call park again.
void ProjectWorkspace::run_git_command(const QString& command) {
    if (command.isEmpty()) return;
    if (!git_term_) {
        // In the window's content layer, where the todo board floats too, so that raising it
        // brings it above an open board.
        QWidget* layer = this;
        // The central widget serves as the layer only if it contains this workspace; otherwise the
        // workspace itself does.
        if (auto* main = qobject_cast<QMainWindow*>(window());
            main && main->centralWidget() && main->centralWidget()->isAncestorOf(this))
            layer = main->centralWidget();
        git_term_ = new GitTerminal(project, font_size_, layer);
        git_term_->park(QStringLiteral("center"));
    }
    git_term_->run(command);
}

} // namespace hd
