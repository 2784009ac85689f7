#include "agents/agents_panel.h"

#include "agents/agents_view.h"
#include "agents/flow.h"
#include "agents/flow_runner.h"
#include "base/line_icons.h"
#include "base/plain_text.h"

#include <algorithm>

namespace hd {

AgentsPanel::AgentsPanel(const QString& accent_hex, const QString& project_path, const Json& entry,
                         int font_size, QWidget* parent)
    : DockPanel(QStringLiteral("Agents"), accent_hex, parent), uid_(new_id()) {
    static const char* const KNOWN[] = {"kind", "title", "tasks", "steps", "links", "unsupervised"};
    if (entry.is_object())
        for (auto it = entry.begin(); it != entry.end(); ++it)
            if (std::none_of(std::begin(KNOWN), std::end(KNOWN),
                             [&](const char* k) { return it.key() == k; }))
                kept_[it.key()] = it.value();
    view_ = new AgentsView(accent_hex, project_path, entry, std::max(font_size - 1, 9), this);
    set_content(view_);
    connect(view_, &AgentsView::changed, this, &AgentsPanel::changed);
    connect(view_, &AgentsView::askRequested, this, &AgentsPanel::askRequested);
    connect(view_, &AgentsView::todosChanged, this, &AgentsPanel::todosChanged);
    connect(view_, &AgentsView::openRequested, this, &AgentsPanel::openRequested);
    connect(view_, &AgentsView::titleChanged, this, &AgentsPanel::show_title);
    connect(view_, &AgentsView::changed, this, &AgentsPanel::show_title); // the task count in the tooltip
    show_title();
    restyle();
}

void AgentsPanel::show_title() {
    const QString t =
        view_->flow()->title.trimmed().isEmpty() ? QStringLiteral("Agents") : view_->flow()->title;
    set_title(t);
    const int n = int(view_->flow()->tasks.size());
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
    const Json flow = view_->flow_dict();
    for (auto it = flow.begin(); it != flow.end(); ++it)
        entry[it.key()] = it.value();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (!entry.contains(it.key())) entry[it.key()] = it.value();
    return entry;
}

void AgentsPanel::shutdown() {
    view_->shutdown();
}

void AgentsPanel::focus_content() {
    view_->setFocus();
}

bool AgentsPanel::adopt(const Json& entry) {
    if (!view_->adopt(entry)) return false;
    show_title();
    return true;
}

Json AgentsPanel::remote_summary() const {
    return Json{{"id", uid_.toStdString()},
                {"tasks", int(view_->flow()->tasks.size())},
                {"running", view_->runner()->running()}};
}

void AgentsPanel::set_font_size(int size) {
    view_->set_font_size(std::max(size - 1, 9));
}

} // namespace hd
