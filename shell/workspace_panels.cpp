// The workspace's panels: placing and wiring them, the active panel, closing, the change hook.
#include "agent_cli/claude_processes.h"
#include "base/desktop_open.h"
#include "base/docking.h"
#include "base/unsaved_changes.h"
#include "chat/chat_panel.h"
#include "chat/chat_view.h"
#include "device/browser_view.h"
#include "files/workbench_panel.h"
#include "shell/panel_kinds/browser.h"
#include "shell/panel_kinds/panel_kind.h"
#include "shell/panel_kinds/profiler.h"
#include "shell/panel_kinds/project.h"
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
    if (heir && (had_focus || was_active)) heir->focus_content();
    touch();
}

QString agent_at_work(DockPanel* panel) {
    auto agent_name = [](const QString& agent) {
        return agent == QLatin1String("codex") ? QStringLiteral("Codex") : QStringLiteral("Claude Code");
    };
    if (auto* t = qobject_cast<TerminalPanel*>(panel)) {
        const auto shell = t->terminal()->shell_pid();
        const QString cli = shell ? agent_cli_under(*shell, process_tree()) : QString();
        if (cli.isEmpty()) return {};
        return QStringLiteral("%1 is running in this terminal. Closing the terminal ends it.")
            .arg(agent_name(cli));
    }
    if (auto* chat = qobject_cast<ChatPanel*>(panel); chat && chat->view() && chat->view()->busy())
        return QStringLiteral("%1 is still answering in this chat. Closing the chat stops the answer.")
            .arg(agent_name(chat->view()->agent()));
    return {};
}

bool ProjectWorkspace::may_end_agent(DockPanel* panel) {
    const QString question = agent_at_work(panel);
    if (question.isEmpty()) return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Close panel"), question, QMessageBox::NoButton,
                    this);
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

WorkbenchPanel* ProjectWorkspace::new_workbench(const QString& root, DockArea* group) {
    Json entry = Json{{"restored", false}};
    if (!root.isEmpty()) entry["root"] = root.toStdString();
    return qobject_cast<WorkbenchPanel*>(open_panel(QStringLiteral("workbench"), entry, group));
}

WorkbenchPanel* ProjectWorkspace::new_remote_workbench() {
    const std::optional<Profile> chosen = ask_remote_location(this, project_.hex());
    if (!chosen) return nullptr;
    WorkbenchPanel* panel = new_workbench();
    if (panel) panel->open_profile(*chosen);
    return panel;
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

namespace {

// The first panel of the type in panel order, re-read, its group shown and scrolled to.
template <typename Panel> Panel* show_first(ProjectWorkspace& ws) {
    for (Panel* panel : ws.panels<Panel>()) {
        panel->reload();
        DockArea* group = panel->dock_area();
        const int index = ws.group_index(group);
        if (index >= 0 && index != ws.active_group()) ws.set_group(index);
        if (group) group->scroll_to(panel);
        return panel;
    }
    return nullptr;
}

} // namespace

ProjectPanel* ProjectWorkspace::show_project_panel() {
    if (ProjectPanel* shown = show_first<ProjectPanel>(*this)) return shown;
    return new_project_panel();
}

ProjectPanel* ProjectWorkspace::new_project_panel(DockArea* group) {
    return qobject_cast<ProjectPanel*>(
        open_panel(QString::fromLatin1(ProjectPanel::KIND), Json::object(), group));
}

ProfilerPanel* ProjectWorkspace::show_profiler_panel() {
    if (ProfilerPanel* shown = show_first<ProfilerPanel>(*this)) return shown;
    return new_profiler_panel();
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

BrowserPanel* ProjectWorkspace::new_browser(const QString& address, DockArea* group) {
    QString url = address;
    if (url.isEmpty()) {
        // Asked for no page in particular: the dev server a terminal found is the likely one,
        // unless this group's browser shows it already (then a second page is wanted).
        DockArea* target = group_index(group) >= 0 ? group : dock();
        const QString found = terminals_.found_dev_server();
        QStringList shown;
        for (BrowserPanel* browser : panels<BrowserPanel>(target))
            shown << browser->web()->url();
        if (!found.isEmpty() && should_offer(found, shown)) url = found;
    }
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
