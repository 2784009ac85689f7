/*
 * Builds terminal panes and connects them to the workspace. A saved entry goes through build,
 * which works out the Claude Code command, session and id to restore, and then through make, which
 * creates the widget and its panel and wires their signals. General events such as closing or
 * activating a pane go to PanelContext, while agent, dev server, address and bell events go to
 * TerminalContext. Both are captured by reference, so they must outlive the connections bound to
 * the context object.
 */
#include "shell/panel_kinds/terminal.h"

#include "agent_cli/claude_resumable.h"
#include "base/live_session.h"
#include "base/models.h"
#include "base/session.h"
#include "shell/folding_button_row.h"
#include "shell/panel_kinds/panel_context.h"
#include "shell/panel_kinds/terminal_context.h"
#include "terminal/saved_commands.h"
#include "terminal/terminal.h"
#include "terminal/terminal_factory.h"
#include "terminal/terminal_panel.h"

#include <QPointer>
#include <QUuid>

namespace hd {
namespace {

QString new_terminal_id() {
    // The first 8 characters are the hex digits before the UUID's first hyphen: "3f2a91bc-…"
    // becomes "3f2a91bc".
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

} // namespace

QString TerminalKind::name() const {
    return QString::fromLatin1(TerminalPanel::KIND);
}

TerminalPanel* TerminalKind::make(PanelContext& context, const QString& title,
                                  const std::optional<QString>& command, DockArea* group,
                                  const QString& terminal_id) {
    TerminalContext& terminals = context.terminal_context();
    // Taken even when a title is given, so titled panes use up numbers too: if the first restored
    // pane has a title, an untitled second one is "zsh 2".
    const int number = terminals.next_terminal_number();
    const Project& project = context.panel_project();
    const QString id = terminal_id.isEmpty() ? new_terminal_id() : terminal_id;
    Terminal* widget = make_terminal(TerminalArgs{project.id, project.name, context.group_cwd(group),
                                                  project.ansi(), context.font_size(), command, nullptr, id});
    const QString name = title.isEmpty() ? QStringLiteral("zsh %1").arg(number) : title;
    auto* panel = new TerminalPanel(widget, name, project.hex(), project.name, project.path);
    // The widget's signals below are bound to the owner's lifetime, not the panel's. The guard
    // turns null once the panel is destroyed, so a late signal doesn't reach a dead panel.
    QPointer<TerminalPanel> guard(panel);
    QObject* owner = context.context_object();
    QObject::connect(panel, &TerminalPanel::commandsChanged, owner, [&context] { context.panel_changed(); });
    QObject::connect(panel, &TerminalPanel::agentRequested, owner,
                     [&terminals](TerminalPanel* p) { terminals.start_agent(p); });
    QObject::connect(
        panel, &TerminalPanel::devServerFound, owner,
        [&terminals](TerminalPanel* p, const QString& url) { terminals.offer_dev_server(p, url); });
    QObject::connect(panel, &TerminalPanel::webUrlRequested, owner, [&terminals, guard](const QString& url) {
        // The group is asked for when the address arrives rather than captured from the parameter,
        // so a pane that has moved uses the group it is in now.
        terminals.show_url(url, guard ? guard->dock_area() : nullptr);
    });
    QObject::connect(widget, &Terminal::exited, owner, [&context, guard](Terminal*) {
        if (guard) context.close_panel(guard);
    });
    QObject::connect(widget, &Terminal::focusGained, owner, [&context, guard](Terminal*) {
        if (guard) context.make_active(guard);
    });
    // The bell is passed on without a check of the guard, so terminal_bell can be given a null
    // panel.
    QObject::connect(widget, &Terminal::bellRang, owner,
                     [&terminals, guard](Terminal* w) { terminals.terminal_bell(guard.data(), w); });
    return panel;
}

// Only an entry with "claude" set gets a command; otherwise it stays unset and the pane starts
// with a plain shell. The session is looked up under the saved terminal id, before that id may be
// swapped for a new one.
DockPanel* TerminalKind::build(PanelContext& context, const Json& entry, DockArea* group) const {
    const QString project_path = context.panel_project().path;
    const QString terminal_id = json_string(entry, "terminal_id");
    std::optional<QString> command;
    QString session;
    if (json_bool(entry, "claude", false)) {
        session = load_pane_session(project_path, terminal_id);
        // The session stored for the pane wins; the entry's own key is the fallback.
        if (session.isEmpty()) session = json_string(entry, "claude_session");
        // Text that isn't a session id is dropped here, before it can be passed on for the
        // command.
        if (!is_session_id(session)) session.clear();
        const QString cwd = context.group_cwd(group);
        const bool resumable = !session.isEmpty() && session_resumable(cwd, session);
        // The folder is checked only when there is no session id. A resumable session passes (id,
        // true, false), one that can't be resumed (id, false, false), and no session passes an
        // empty id, false and the folder's answer.
        command = restored_claude_command(session, resumable, session.isEmpty() && folder_resumable(cwd));
        // Must come after the command is made, which still receives the old id. Clearing it keeps
        // the pane from being tied to that session and declared below.
        if (!resumable) session.clear(); // a new conversation gets its id from the status poll
    }
    // Another running copy with this project open already has a pane of that id.
    const QString id = terminal_ids_of_others(project_path).contains(terminal_id) ? QString() : terminal_id;
    TerminalPanel* panel = make(context, json_string(entry, "title"), command, group, id);
    panel->set_claude_session(session);
    if (json_bool(entry, "claude", false)) panel->keep_restored_claude();
    // Reached only with a session that is being resumed, since the others were cleared above.
    if (!session.isEmpty()) context.terminal_context().declare_session(session);
    return panel;
}

void TerminalKind::focus_new(DockPanel& panel) const {
    // The keyboard goes to the terminal widget inside the panel, not to the panel itself.
    if (auto* t = qobject_cast<TerminalPanel*>(&panel)) t->terminal()->focus_terminal();
}

Json TerminalKind::live_entry(const DockPanel& panel) const {
    // The id and the claude flag come from the panel's saved form, but the title is base_title(),
    // read from the panel directly.
    const Json entry = panel.serialize();
    return Json{{"id", json_string(entry, "terminal_id").toStdString()},
                {"title", panel.base_title().toStdString()},
                {"claude", json_bool(entry, "claude", false)}};
}

void TerminalKind::apply_theme(DockPanel& panel) const {
    if (auto* t = qobject_cast<TerminalPanel*>(&panel)) t->terminal()->apply_theme();
    // This override replaces the default, so it has to restyle the panel itself after the terminal
    // has taken the theme.
    panel.restyle();
}

void TerminalKind::apply_agent(DockPanel& panel, const QString& agent) const {
    if (auto* t = qobject_cast<TerminalPanel*>(&panel)) t->set_agent_label(agent);
}

void TerminalKind::set_font_size(DockPanel& panel, int size) const {
    if (auto* t = qobject_cast<TerminalPanel*>(&panel)) t->terminal()->set_font_size(size);
}

std::vector<PanelOffer> TerminalKind::offers() const {
    PanelOffer pane{.id = QStringLiteral("terminal"),
                    .menu = QStringLiteral("Terminal"),
                    .button = QStringLiteral("+ Terminal"),
                    .tooltip = QStringLiteral("New terminal"),
                    .key = WindowKey::NewTerminal,
                    .menu_place = 10,
                    .header_place = 90,
                    .fold_rank = FoldingButtonRow::KEEP_RANK + 1}; // folds last
    pane.open = [](PanelContext& c) { c.terminal_context().open_pane(false); };
    // Only in the Panel menu (and the toolbar's Stack Below).
    PanelOffer below{.id = QStringLiteral("terminal_below"),
                     .menu = QStringLiteral("Terminal Below"),
                     .key = WindowKey::StackBelow,
                     .menu_place = 15};
    // Shares open_pane with the offer above; true puts the new pane below the active one instead
    // of in a new column.
    below.open = [](PanelContext& c) { c.terminal_context().open_pane(true); };
    return {pane, below};
}

} // namespace hd
