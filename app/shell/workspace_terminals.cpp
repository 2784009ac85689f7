// The workspace's terminals: making, placing and wiring them, agent starts and pane status.
#include "app/base/docking.h"
#include "app/base/live_session.h"
#include "app/base/session.h"
#include "app/shell/pane_status.h"
#include "app/shell/workspace.h"
#include "app/shell/workspace_ask.h"
#include "chat/chat_panel.h"
#include "chat/chat_view.h"
#include "terminal/claude_status.h"
#include "terminal/git_terminal.h"
#include "terminal/native_terminal.h"
#include "terminal/saved_commands.h"
#include "terminal/status_snapshot.h"
#include "terminal/terminal_panel.h"

#include <QMessageBox>
#include <QUuid>

namespace hd {
namespace {

// The text form starts with eight hex digits before its first hyphen, so the id is those digits
// alone, such as "3f9a01bc".
QString new_terminal_id() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

// Gives null for a null panel as well as for a panel of another class, so callers test the result
// instead of the argument. It goes by the C++ type, where is_terminal goes by the kind string.
TerminalPanel* as_terminal(DockPanel* panel) {
    return dynamic_cast<TerminalPanel*>(panel);
}

} // namespace

// Keeps the order of all_panels: area by area, then panel by panel within each area.
std::vector<TerminalPanel*> ProjectWorkspace::terminal_panels() const {
    std::vector<TerminalPanel*> out;
    for (DockPanel* panel : all_panels())
        if (TerminalPanel* t = as_terminal(panel)) out.push_back(t);
    return out;
}

int ProjectWorkspace::terminal_count() const {
    return int(terminal_panels().size());
}

NativeTerminalWidget* ProjectWorkspace::active_terminal() const {
    TerminalPanel* t = as_terminal(active_.data());
    return t ? t->terminal : nullptr;
}

// Builds the widget and its panel, wires both to the workspace and places the panel. It neither
// activates nor focuses it; callers do that afterwards. A group that is not one of this
// workspace's falls back to dock(), and the working directory is taken from the area finally
// chosen.
TerminalPanel* ProjectWorkspace::make_terminal(const QString& title, const std::optional<QString>& command,
                                               bool new_column, DockArea* group, const QString& terminal_id) {
    // Counts titled terminals too, so the default names can skip numbers: after one titled
    // terminal, the next untitled one is "zsh 2".
    ++terminal_counter;
    DockArea* target = group_index(group) >= 0 ? group : dock();
    const QString id = terminal_id.isEmpty() ? new_terminal_id() : terminal_id;
    auto* widget = new NativeTerminalWidget(project.id, project.name, group_cwd(target), project.ansi(),
                                            font_size_, command, nullptr, id);
    const QString name = title.isEmpty() ? QStringLiteral("zsh %1").arg(terminal_counter) : title;
    auto* panel = new TerminalPanel(widget, name, project.hex(), project.name, project.path);
    // The lambdas below live as long as the workspace and the sender, which may be longer than the
    // panel. The guard turns null once the panel is destroyed, so a late signal does not reach a
    // dangling pointer.
    QPointer<TerminalPanel> guard(panel);
    connect(panel, &TerminalPanel::commandsChanged, this, &ProjectWorkspace::touch);
    connect(panel, &TerminalPanel::claudeRequested, this, [this](TerminalPanel* p) { start_claude(p); });
    connect(panel, &TerminalPanel::devServerFound, this, &ProjectWorkspace::offer_dev_server);
    connect(panel, &TerminalPanel::webUrlRequested, this,
            [this, guard](const QString& url) { show_url(url, guard ? guard->dock_area() : nullptr); });
    connect(widget, &NativeTerminalWidget::exited, this, [this, guard](NativeTerminalWidget*) {
        if (guard) close_panel(guard);
    });
    connect(widget, &NativeTerminalWidget::focusGained, this, [this, guard](NativeTerminalWidget*) {
        if (guard) make_active(guard);
    });
    connect(widget, &NativeTerminalWidget::bellRang, this, [this, guard](NativeTerminalWidget* w) {
        // The signal goes out even when the panel is gone; the flag is then false, as for a pane
        // that is not the active one.
        emit bellActivity(project.id, guard && guard == active_, w);
    });
    place_panel(panel, target, new_column);
    return panel;
}

TerminalPanel* ProjectWorkspace::terminal_in(const QString& title, const QString& command) {
    TerminalPanel* panel = make_terminal(title, command, true, nullptr, {});
    make_active(panel);
    panel->terminal->focus_terminal();
    dock()->scroll_to(panel);
    return panel;
}

NativeTerminalWidget* ProjectWorkspace::new_terminal(bool focus) {
    TerminalPanel* panel = make_terminal({}, std::nullopt, true, nullptr, {});
    make_active(panel);
    if (focus) panel->terminal->focus_terminal();
    dock()->scroll_to(panel);
    return panel->terminal;
}

// Opens a terminal in the active panel's column. Without an active panel, or when its column is
// not found in the group, the new terminal gets a column of its own.
NativeTerminalWidget* ProjectWorkspace::split_down(bool focus) {
    DockArea* group = active_ ? active_->dock_area() : nullptr;
    if (group_index(group) < 0) group = dock();
    DockColumn* column = active_ && group ? group->column_of(active_) : nullptr;
    TerminalPanel* panel = make_terminal({}, std::nullopt, column == nullptr, group, {});
    // make_terminal can be told whether to open a column but not which one to use, so the panel
    // may land in another column of the group and is then moved to the wanted one.
    if (column && group->column_of(panel) != column) {
        group->remove_panel(panel);
        group->add_panel(panel, column, false);
    }
    make_active(panel);
    if (focus) panel->terminal->focus_terminal();
    return panel->terminal;
}

// Queues the start command of the chosen agent in the panel's terminal, unless another program
// holds its foreground.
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
    // A new start begins without a remembered conversation; apply_claude_status stores the new id
    // once a match asks for it. The Codex branch has returned by now and leaves the remembered id
    // alone.
    remember_session(panel, QString());
    panel->terminal->queue_command(claude_command());
}

// Changes the panel's field and the stored copy together, so the two agree. An empty id means no
// conversation is remembered.
void ProjectWorkspace::remember_session(TerminalPanel* panel, const QString& session_id) {
    panel->claude_session = session_id;
    save_pane_session(project.path, panel->uid, session_id);
}

// Hands all terminals to match_panes in one call, then gives each panel its own result by
// position.
void ProjectWorkspace::apply_claude_status(const StatusSnapshot& snapshot) {
    const std::vector<TerminalPanel*> panels = terminal_panels();
    std::vector<PaneClaude> panes;
    // Every panel adds an entry, even one without a shell process, because panes[i] and later
    // matches[i] must belong to panels[i]. Skipping one would shift the status of all that follow.
    for (TerminalPanel* p : panels) {
        PaneClaude pane;
        pane.remembered = p->claude_session;
        if (const auto shell = p->terminal->shell_pid())
            pane.claude_pid = claude_pid(*shell, snapshot.processes);
        panes.push_back(pane);
    }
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
        // Stored only when the match asks for it, so a status update does not by itself rewrite
        // the remembered id.
        if (m.remember) remember_session(panels[i], m.session);
        std::optional<Usage> usage;
        if (const auto it = snapshot.by_session.find(m.session);
            !m.session.isEmpty() && it != snapshot.by_session.end())
            usage = it->second;
        // Usage is shown only while the agent runs; a pane matched to a session that has stopped
        // gets none, even if the snapshot has figures for it.
        panels[i]->set_claude(m.running, m.running ? usage : std::nullopt);
    }
}

// The git terminal is made and parked at the first non-empty command, then reused for later ones.
void ProjectWorkspace::run_git_command(const QString& command) {
    if (command.isEmpty()) return;
    if (!git_term_) {
        git_term_ = new GitTerminal(project, font_size_, this);
        git_term_->park(QStringLiteral("center"));
    }
    git_term_->run(command);
}

// Registers the builder that build_saved_panel calls for entries of kind "terminal".
void ProjectWorkspace::register_terminal_kind() {
    register_kind(QStringLiteral("terminal"),
                  [](ProjectWorkspace& ws, const Json& entry, DockArea* group) -> DockPanel* {
                      const QString terminal_id = json_string(entry, "terminal_id");
                      std::optional<QString> command;
                      QString session;
                      // The pane's stored session wins over the one in the layout entry, which
                      // serves only when the store has none. Whichever is found must pass
                      // is_session_id before it reaches the resume command; otherwise it is
                      // emptied. Entries without the flag get no command.
                      if (json_bool(entry, "claude", false)) {
                          session = load_pane_session(ws.project.path, terminal_id);
                          if (session.isEmpty()) session = json_string(entry, "claude_session");
                          if (!is_session_id(session)) session.clear();
                          command = resume_command(session);
                      }
                      // Another running copy with this project open already has a pane of that id.
                      const QString id = terminal_ids_of_others(ws.project.path).contains(terminal_id)
                                             ? QString()
                                             : terminal_id;
                      // An empty id makes make_terminal draw a new one. The session was looked up
                      // under the saved id before that, so the panel keeps it either way.
                      TerminalPanel* panel =
                          ws.make_terminal(json_string(entry, "title"), command, true, group, id);
                      // Set directly, not through remember_session, so restoring a pane does not
                      // write to the session store.
                      panel->claude_session = session;
                      if (!session.isEmpty()) emit ws.sessionDeclared(session);
                      return panel;
                  });
}

} // namespace hd
