/*
 * Binds one flow session to one view inside a dock panel. The constructor sets aside the entry
 * keys it does not know, builds the session from the entry and then the view on that session, so
 * the session has to come first and outlive the view. A change in the session goes out as the
 * panel's own signal and also refreshes the title and its tooltip.
 */
#include "agents/agents_panel.h"

#include "agents/agents_view.h"
#include "agents/flow.h"
#include "agents/flow_runner.h"
#include "agents/flow_session.h"
#include "base/line_icons.h"
#include "base/plain_text.h"

#include <algorithm>

namespace hd {

AgentsPanel::AgentsPanel(const QString& accent_hex, const QString& project_path, const Json& entry,
                         int font_size, QWidget* parent)
    : DockPanel(QStringLiteral("Agents"), accent_hex, parent), uid_(new_id()) {
    // A key the flow starts to save has to be listed here too, or its loaded value would come back
    // from kept_ whenever the flow leaves it out.
    static const char* const KNOWN[] = {"kind", "title", "tasks", "steps", "links", "unsupervised"};
    if (entry.is_object())
        for (auto it = entry.begin(); it != entry.end(); ++it)
            if (std::none_of(std::begin(KNOWN), std::end(KNOWN),
                             [&](const char* k) { return it.key() == k; }))
                kept_[it.key()] = it.value();
    session_ = new FlowSession(project_path, entry, this);
    view_ = new AgentsView(*session_, accent_hex, std::max(font_size - 1, 9), this);
    set_content(view_);
    connect(session_, &FlowSession::changed, this, &AgentsPanel::changed);
    connect(view_, &AgentsView::askRequested, this, &AgentsPanel::askRequested);
    connect(view_, &AgentsView::todosChanged, this, &AgentsPanel::todosChanged);
    connect(view_, &AgentsView::openRequested, this, &AgentsPanel::openRequested);
    connect(session_, &FlowSession::titleChanged, this, &AgentsPanel::show_title);
    connect(session_, &FlowSession::changed, this, &AgentsPanel::show_title); // the task count in the tooltip
    show_title();
    restyle();
}

AgentsPanel::~AgentsPanel() {
    // The view draws the session: it goes first.
    delete view_;
    view_ = nullptr;
}

void AgentsPanel::show_title() {
    const FlowPtr& flow = session_->flow();
    // A title of nothing but spaces counts as none; any other is shown untrimmed.
    const QString t = flow->title.trimmed().isEmpty() ? QStringLiteral("Agents") : flow->title;
    set_title(t);
    const int n = int(flow->tasks.size());
    title_label()->setToolTip(
        plain_tip(t + QString::fromUtf8(" — ") + QStringLiteral("%1 task%2").arg(n).arg(n == 1 ? "" : "s")));
}

void AgentsPanel::restyle() {
    DockPanel::restyle();
    icon_label()->setPixmap(line_icon(QStringLiteral("agents"), 12, accent()));
    view_->restyle(accent());
}

Json AgentsPanel::serialize() const {
    Json entry = DockPanel::serialize();
    // Merged in order of precedence: the flow's keys overwrite the dock's, while kept keys fill in
    // just the names still absent, so a loaded value cannot replace a live one.
    const Json flow = session_->flow_dict();
    for (auto it = flow.begin(); it != flow.end(); ++it)
        entry[it.key()] = it.value();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (!entry.contains(it.key())) entry[it.key()] = it.value();
    return entry;
}

void AgentsPanel::shutdown() {
    // The view goes first: it closes its library window, whose signals lead into the session.
    view_->shutdown();
    session_->shutdown();
}

void AgentsPanel::focus_content() {
    view_->setFocus();
}

bool AgentsPanel::adopt(const Json& entry) {
    // The title is redrawn here only if the flow was taken.
    if (!session_->adopt(entry)) return false;
    show_title();
    return true;
}

Json AgentsPanel::remote_summary() const {
    return Json{{"id", uid_.toStdString()},
                {"tasks", int(session_->flow()->tasks.size())},
                {"running", session_->runner()->running()}};
}

void AgentsPanel::set_font_size(int size) {
    view_->set_font_size(std::max(size - 1, 9));
}

} // namespace hd
