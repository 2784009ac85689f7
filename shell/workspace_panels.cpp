// The workspace's panels: placing and wiring them, the active panel, closing, the change hook.
#include "agent_cli/agent_clis.h"
#include "agent_cli/claude_processes.h"
#include "base/desktop_open.h"
#include "base/docking.h"
#include "base/unsaved_changes.h"
#include "chat/chat_panel.h"
#include "chat/chat_view.h"
#include "device/browser_view.h"
#include "files/workbench_panel.h"
#include "shell/claude_md.h"
#include "shell/panel_kinds/browser.h"
#include "shell/panel_kinds/panel_kind.h"
#include "shell/panel_kinds/profiler.h"
#include "shell/panel_kinds/project.h"
#include "shell/panel_kinds/workbench.h"
#include "shell/project_workspace.h"
#include "terminal/dev_server.h"
#include "terminal/terminal.h"
#include "terminal/terminal_panel.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace hd {

std::vector<DockPanel*> ProjectWorkspace::all_panels() const {
    std::vector<DockPanel*> out;
    for (DockArea* area : docks())
        for (DockPanel* panel : area->panels())
            out.push_back(panel);
    return out;
}

std::vector<DockPanel*> ProjectWorkspace::panels_of_kind(const QString& kind, const DockArea* group) const {
    std::vector<DockPanel*> out;
    if (group && group_index(group) < 0) return out;
    for (DockArea* area : docks())
        if (!group || area == group)
            for (DockPanel* panel : area->panels())
                if (panel->kind() == kind) out.push_back(panel);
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

DockPanel* ProjectWorkspace::open_panel(const QString& kind, const Json& entry, DockArea* group) {
    const PanelKind* k = find_panel_kind(kind);
    DockArea* target = group_index(group) >= 0 ? group : dock();
    DockPanel* panel = k ? k->build(*this, entry, target) : nullptr;
    if (!panel) return nullptr;
    place_panel(panel, target, true);
    target->scroll_to(panel);
    k->focus_new(*panel);
    return panel;
}

bool ProjectWorkspace::open_offer(const QString& id) {
    for (const PanelOffer& offer : panel_offers())
        if (offer.id == id) {
            offer.open(*this);
            return true;
        }
    return false;
}

DockPanel* ProjectWorkspace::new_agents(DockArea* group) {
    return open_panel(QStringLiteral("agents"), Json::object(), group);
}

void ProjectWorkspace::make_active(DockPanel* panel) {
    if (!is_terminal(panel) || panel == active_) return;
    if (active_) active_->set_active(false);
    active_ = panel;
    panel->set_active(true);
}

void ProjectWorkspace::on_panel_activated(DockPanel* panel) {
    make_active(panel);
}

void ProjectWorkspace::close_panel(DockPanel* panel) {
    if (!panel) return;
    for (const QPointer<DockPanel>& p : closing_panels_)
        if (p == panel) return; // already closed or being closed (a hang-up asks again)
    // Unsaved edits (a workbench's tabs): the user may keep the panel, or save first. An agent at
    // work in it would be ended: the user says so first.
    const QPointer<DockPanel> asked(panel);
    if (!closing_ && (!may_end_agent(panel) || !asked)) return;
    for (const QPointer<DockPanel>& p : closing_panels_)
        if (p == panel) return; // closed meanwhile (its shell ended while the question was open)
    if (!closing_ && (!may_close_panels(this, {panel}) || !asked)) return;
    closing_panels_.emplace_back(panel);
    std::erase_if(closing_panels_, [](const QPointer<DockPanel>& p) { return p.isNull(); });
    DockArea* group = panel->dock_area();
    if (group_index(group) < 0) group = dock();
    const bool was_active = panel == active_;
    QWidget* focused = QApplication::focusWidget();
    const bool had_focus = focused && (focused == panel || panel->isAncestorOf(focused));
    DockPanel* heir = group ? focus_heir(group, panel) : nullptr;
    panel->shutdown();
    if (group) group->remove_panel(panel);
    panel->deleteLater();
    if (was_active) {
        active_ = nullptr;
        if (is_terminal(heir)) make_active(heir);
        for (DockPanel* p : all_panels())
            if (!active_ && p != panel && is_terminal(p)) make_active(p);
    }
    // The keys typed next must land somewhere: in the neighbour that takes the closed panel's place.
    // (Not while the workspace shuts down: its page is on its way out and must not pull the
    // keyboard back.)
    if (heir && !closing_ && (had_focus || was_active)) heir->focus_content();
    touch();
}

namespace {

// The agent at work in the panel ("Claude Code", "Codex"), and whether it is a chat's answer;
// "" when none is.
std::pair<QString, bool> agent_working_in(DockPanel* panel) {
    if (auto* t = qobject_cast<TerminalPanel*>(panel)) {
        const auto shell = t->terminal()->shell_pid();
        const QString cli = shell ? agent_cli_under(*shell, process_tree()) : QString();
        return {cli.isEmpty() ? QString() : agent_cli(cli).label, false};
    }
    if (auto* chat = qobject_cast<ChatPanel*>(panel); chat && chat->view() && chat->view()->busy())
        return {agent_cli(chat->view()->agent()).label, true};
    return {};
}

} // namespace

QString agent_at_work(DockPanel* panel) {
    const auto [agent, chat] = agent_working_in(panel);
    if (agent.isEmpty()) return {};
    return chat ? QStringLiteral("%1 is still answering in this chat. Closing the chat stops the answer.")
                      .arg(agent)
                : QStringLiteral("%1 is running in this terminal. Closing the terminal ends it.").arg(agent);
}

QString agents_at_work(const std::vector<DockPanel*>& panels) {
    QStringList agents;
    int busy = 0;
    QString one;
    for (DockPanel* panel : panels) {
        const auto [agent, chat] = agent_working_in(panel);
        if (agent.isEmpty()) continue;
        ++busy;
        if (!agents.contains(agent)) agents << agent;
        one = agent_at_work(panel);
    }
    if (busy <= 1) return one; // the very question closing that panel asks
    return QStringLiteral("%1 %2 at work in %3 panels of this group. Closing the group ends them.")
        .arg(agents.join(QStringLiteral(" and ")),
             agents.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"))
        .arg(busy);
}

bool ProjectWorkspace::may_end_agent(DockPanel* panel) {
    return may_end_agents({panel}, QStringLiteral("Close panel"));
}

bool ProjectWorkspace::may_end_agents(const std::vector<DockPanel*>& panels, const QString& title) {
    const QString question = agents_at_work(panels);
    if (question.isEmpty()) return true;
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    QPushButton* close = box.addButton(QStringLiteral("Close"), QMessageBox::AcceptRole);
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    return box.clickedButton() == close;
}

DockPanel* ProjectWorkspace::focus_heir(DockArea* group, DockPanel* closing) const {
    const QList<DockPanel*> order = group->panels();
    const int at = int(order.indexOf(closing));
    if (at < 0) return nullptr;
    // The nearest terminal, after then before; otherwise the next panel, else the one before.
    for (int step = 1; step < order.size(); ++step) {
        for (int i : {at + step, at - step})
            if (i >= 0 && i < order.size() && is_terminal(order[i])) return order[i];
    }
    if (at + 1 < order.size()) return order[at + 1];
    return at > 0 ? order[at - 1] : nullptr;
}

bool ProjectWorkspace::open_path(const QString& path, int line) {
    if (path.isEmpty() || !QFileInfo::exists(path)) return false;
    // A folder becomes a workbench; a file opens in the project's first one (else a new one).
    if (QFileInfo(path).isDir()) return new_workbench(path) != nullptr;
    const std::vector<WorkbenchPanel*> workbenches = panels<WorkbenchPanel>();
    WorkbenchPanel* target = workbenches.empty() ? new_workbench() : workbenches.front();
    if (!target) return open_with_desktop(path);
    target->open_file(path, line);
    for (DockArea* area : docks())
        if (area->panels().contains(target)) {
            set_group(group_index(area));
            area->scroll_to(target);
        }
    return true;
}

WorkbenchPanel* ProjectWorkspace::open_claude_md() {
    const ClaudeMd file = ensure_claude_md(project_.path, project_.name);
    if (!file) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("CLAUDE.md"), file.error, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText); // a folder name is never markup
        box.exec();
        return nullptr;
    }
    const std::vector<WorkbenchPanel*> workbenches = panels<WorkbenchPanel>();
    WorkbenchPanel* target = workbenches.empty() ? new_workbench() : workbenches.front();
    if (!target) return nullptr;
    target->open_file(file.path);
    // Unlike open_path, the shown group stays: a workbench of another group takes the file
    // without being brought into view.
    if (DockArea* group = target->dock_area()) group->scroll_to(target);
    return target;
}

WorkbenchPanel* ProjectWorkspace::new_workbench(const QString& root, DockArea* group) {
    Json entry = Json{{"restored", false}};
    if (!root.isEmpty()) entry["root"] = root.toStdString();
    return qobject_cast<WorkbenchPanel*>(open_panel(QStringLiteral("workbench"), entry, group));
}

WorkbenchPanel* ProjectWorkspace::new_remote_workbench() {
    return WorkbenchKind::open_remote(*this);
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

// ---- project and profiler panels

// The first panel of the kind in panel order, re-read, its group shown and scrolled to.
DockPanel* ProjectWorkspace::show_one_panel(const QString& kind) {
    const std::vector<DockPanel*> existing = panels_of_kind(kind);
    if (existing.empty()) return open_panel(kind);
    DockPanel* panel = existing.front();
    kind_of(*panel).reload(*panel);
    DockArea* group = panel->dock_area();
    const int index = group_index(group);
    if (index >= 0 && index != active_group()) set_group(index);
    if (group) group->scroll_to(panel);
    return panel;
}

ProjectPanel* ProjectWorkspace::show_project_panel() {
    return qobject_cast<ProjectPanel*>(show_one_panel(QString::fromLatin1(ProjectPanel::KIND)));
}

ProjectPanel* ProjectWorkspace::new_project_panel(DockArea* group) {
    return qobject_cast<ProjectPanel*>(
        open_panel(QString::fromLatin1(ProjectPanel::KIND), Json::object(), group));
}

ProfilerPanel* ProjectWorkspace::show_profiler_panel() {
    return qobject_cast<ProfilerPanel*>(show_one_panel(QString::fromLatin1(ProfilerPanel::KIND)));
}

ProfilerPanel* ProjectWorkspace::new_profiler_panel(DockArea* group) {
    return qobject_cast<ProfilerPanel*>(
        open_panel(QString::fromLatin1(ProfilerPanel::KIND), Json::object(), group));
}

// ---- devices

DockPanel* ProjectWorkspace::new_device(const QString& serial) {
    return open_panel(QStringLiteral("device"), Json{{"serial", serial.toStdString()}});
}

// ---- browsers

QString ProjectWorkspace::page_for_new_browser(DockArea* group) {
    // Asked for no page in particular: the dev server a terminal found is the likely one, unless
    // this group's browser shows it already (then a second page is wanted).
    DockArea* target = group_index(group) >= 0 ? group : dock();
    const QString found = terminals_.found_dev_server();
    QStringList shown;
    for (BrowserPanel* browser : panels<BrowserPanel>(target))
        shown << browser->web()->url();
    return !found.isEmpty() && should_offer(found, shown) ? found : QString();
}

BrowserPanel* ProjectWorkspace::new_browser(const QString& address, DockArea* group) {
    const QString url = address.isEmpty() ? page_for_new_browser(group) : address;
    return qobject_cast<BrowserPanel*>(
        open_panel(QString::fromLatin1(BrowserPanel::KIND), Json{{"url", url.toStdString()}}, group));
}

BrowserPanel* ProjectWorkspace::show_url(const QString& address, DockArea* group) {
    DockArea* target = group_index(group) >= 0 ? group : dock();
    const std::vector<BrowserPanel*> shown = panels<BrowserPanel>(target);
    // A dev server restarted from the same terminal announces itself again: reuse, never copy.
    if (shown.empty()) return new_browser(address, target);
    shown.front()->web()->load(address);
    target->scroll_to(shown.front());
    return shown.front();
}

} // namespace hd
