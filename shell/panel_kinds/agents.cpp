#include "shell/panel_kinds/agents.h"

#include "agents/agents_panel.h"
#include "agents/agents_view.h"
#include "agents/flow_canvas.h"
#include "agents/prompt_edit.h"
#include "agents/task_card.h"
#include "base/models.h"
#include "shell/panel_kinds/panel_context.h"
#include "shell/workspace_ask.h"

#include <QPointer>

namespace hd {

QString AgentsKind::name() const {
    return QString::fromLatin1(AgentsPanel::KIND);
}

DockPanel* AgentsKind::build(PanelContext& context, const Json& entry, DockArea*) const {
    // Either key is enough to count as saved. An entry such as {"kind": "agents"} has neither, so
    // the panel gets no entry and starts with a blank task.
    const bool saved = entry.is_object() && (entry.contains("tasks") || entry.contains("steps"));
    auto* panel = new AgentsPanel(context.panel_project().hex(), context.panel_project().path,
                                  saved ? entry : Json(), context.font_size());
    // A new panel shows its canvas with one blank task, not the front door.
    if (!saved) panel->view()->canvas()->add_task();
    // As the receiver of each connection, this object ends them when it is destroyed, so the
    // lambdas holding a reference to the context are not called after that.
    QObject* owner = context.context_object();
    QObject::connect(panel, &AgentsPanel::changed, owner, [&context] { context.panel_changed(); });
    QObject::connect(panel, &AgentsPanel::askRequested, owner, [&context, panel](const QString& text) {
        // The panel can be closed while the question is pending. The guarded pointer then turns
        // null and the outcome is dropped.
        QPointer<AgentsPanel> guard(panel);
        context.ask_claude(text, [guard](AskOutcome outcome) {
            if (!guard) return;
            if (outcome == AskOutcome::Declined)
                guard->view()->ask_answered(false, QString());
            else if (outcome == AskOutcome::TimedOut)
                guard->view()->ask_answered(false, ask_timeout_text());
            else if (outcome == AskOutcome::Asking)
                guard->view()->ask_answered(false, ask_screen_text());
            else if (outcome == AskOutcome::Ended)
                guard->view()->ask_answered(false, ask_ended_text());
        });
    });
    QObject::connect(panel, &AgentsPanel::todosChanged, owner, [&context] { context.todos_changed(); });
    QObject::connect(panel, &AgentsPanel::openRequested, owner,
                     [&context](const QString& path, int line) { context.open_path(path, line); });
    return panel;
}

void AgentsKind::focus_new(DockPanel& panel) const {
    // Focus goes to the prompt of the selected card. With another kind of panel, or no card
    // selected, nothing happens.
    if (auto* agents = qobject_cast<AgentsPanel*>(&panel))
        if (TaskCard* card = agents->view()->canvas()->selected()) card->prompt()->setFocus();
}

void AgentsKind::set_font_size(DockPanel& panel, int size) const {
    if (auto* agents = qobject_cast<AgentsPanel*>(&panel)) agents->set_font_size(size);
}

std::vector<PanelOffer> AgentsKind::offers() const {
    PanelOffer agents{
        .id = QStringLiteral("agents"),
        .menu = QStringLiteral("Agents"),
        .button = QStringLiteral("+ Agents"),
        .tooltip = QStringLiteral(
            "A flow of agent tasks, run one after another — each told what the one before it found"),
        .key = WindowKey::AgentsPanel,
        .menu_place = 30,
        .header_place = 80,
        .fold_rank = 5};
    agents.open = [](PanelContext& c) { c.open_new_panel(QStringLiteral("agents"), Json::object()); };
    return {agents};
}

} // namespace hd
