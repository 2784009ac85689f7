/*
 * Wraps a ProfilerView in a dock panel and describes that panel to the workspace. The kind's build
 * makes the panel from the context's project and connects its open requests to the context. The
 * view's reloaded signal leads back to show_title, so the counts in the strip follow the latest
 * report. The menu offer goes through show_one_panel, which reuses a panel the project already
 * has.
 */
#include "shell/panel_kinds/profiler.h"

#include "base/line_icons.h"
#include "base/models.h"
#include "project_tools/profiler_view.h"
#include "shell/panel_kinds/panel_context.h"

namespace hd {

ProfilerPanel::ProfilerPanel(const QString& accent_color, const QString& root_folder, QWidget* parent)
    : DockPanel(QStringLiteral("Profiler"), accent_color, parent), root_(root_folder),
      view_(new ProfilerView(root_folder, accent_color, this)) {
    set_content(view_);
    connect(view_, &ProfilerView::openRequested, this, &ProfilerPanel::openRequested);
    connect(view_, &ProfilerView::reloaded, this, &ProfilerPanel::show_title);
    // Called directly so the strip has its title and tooltip without waiting for a reloaded
    // signal.
    show_title();
    restyle();
}

void ProfilerPanel::show_title() {
    const size_t files = view_->report().files.size();
    const size_t findings = view_->report().findings.size();
    // Both lists count: 3 files and 2 findings give "Profiler · 5", while the tooltip keeps them
    // apart.
    const size_t flagged = files + findings;
    set_title(flagged > 0 ? QStringLiteral("Profiler · %1").arg(flagged) : QStringLiteral("Profiler"));
    const QString tip =
        QStringLiteral("%1 large file(s), %2 possible security issue(s)").arg(files).arg(findings);
    title_label()->setToolTip(tip);
    strip()->setToolTip(tip);
}

void ProfilerPanel::restyle() {
    DockPanel::restyle();
    icon_label()->setPixmap(line_icon(QStringLiteral("profiler"), 12, accent()));
    view_->restyle(accent());
}

void ProfilerPanel::reload() {
    view_->reload();
}

// The entry is ignored because a saved one holds nothing but the kind.
DockPanel* ProfilerKind::build(PanelContext& context, const Json&, DockArea*) const {
    auto* panel = new ProfilerPanel(context.panel_project().hex(), context.panel_project().path);
    // With context_object() as receiver, Qt drops the connection when that object dies, so the
    // captured context must live at least as long.
    QObject::connect(panel, &ProfilerPanel::openRequested, context.context_object(),
                     [&context](const QString& path, int line) { context.open_path(path, line); });
    return panel;
}

std::vector<PanelOffer> ProfilerKind::offers() const {
    PanelOffer profiler{
        .id = QStringLiteral("profiler"),
        .menu = QStringLiteral("Profiler"),
        .icon = QStringLiteral("profiler"),
        .tooltip = QStringLiteral("Profiler — files worth splitting up before an agent loads them "
                                  "whole, and lines that look like a hardcoded secret or a risky call"),
        .key = WindowKey::ProfilerPanel,
        .menu_place = 90,
        .header_place = 20,
        .fold_rank = 3};
    profiler.open = [](PanelContext& c) { c.show_one_panel(QString::fromLatin1(ProfilerPanel::KIND)); };
    return {profiler};
}

void ProfilerKind::reload(DockPanel& panel) const {
    // A panel of another class makes the cast null and is left alone.
    if (auto* profiler = qobject_cast<ProfilerPanel*>(&panel)) profiler->reload();
}

} // namespace hd
