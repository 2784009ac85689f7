#include "shell/panel_kinds/project.h"

#include "base/line_icons.h"
#include "base/models.h"
#include "project_tools/profiler_view.h"
#include "project_tools/project_view.h"
#include "shell/panel_kinds/panel_context.h"

using namespace hd::props; // the project-properties records

namespace hd {

ProjectPanel::ProjectPanel(const QString& accent_color, const QString& root_folder, QWidget* parent)
    : DockPanel(QStringLiteral("Project"), accent_color, parent), root(root_folder),
      view(new ProjectView(root_folder, accent_color, this)) {
    set_content(view);
    connect(view, &ProjectView::openRequested, this, &ProjectPanel::openRequested);
    connect(view, &ProjectView::askRequested, this, &ProjectPanel::askRequested);
    connect(view, &ProjectView::reloaded, this, &ProjectPanel::show_title);
    show_title();
    restyle();
}

void ProjectPanel::show_title() {
    const QString name = view->profile().title.isEmpty() ? QStringLiteral("Project") : view->profile().title;
    set_title(QStringLiteral("Project · ") + name);
    const QString tip = QStringLiteral("%1 — %2").arg(name, root);
    title->setToolTip(tip);
    strip->setToolTip(tip);
}

void ProjectPanel::restyle() {
    DockPanel::restyle();
    icon->setPixmap(line_icon(QStringLiteral("settings"), 12, accent));
    view->restyle(accent);
}

void ProjectPanel::reload() {
    view->reload();
}

ProfilerPanel::ProfilerPanel(const QString& accent_color, const QString& root_folder, QWidget* parent)
    : DockPanel(QStringLiteral("Profiler"), accent_color, parent), root(root_folder),
      view(new ProfilerView(root_folder, accent_color, this)) {
    set_content(view);
    connect(view, &ProfilerView::openRequested, this, &ProfilerPanel::openRequested);
    connect(view, &ProfilerView::reloaded, this, &ProfilerPanel::show_title);
    show_title();
    restyle();
}

void ProfilerPanel::show_title() {
    const size_t files = view->report().files.size();
    const size_t findings = view->report().findings.size();
    const size_t flagged = files + findings;
    set_title(flagged > 0 ? QStringLiteral("Profiler · %1").arg(flagged) : QStringLiteral("Profiler"));
    const QString tip =
        QStringLiteral("%1 large file(s), %2 possible security issue(s)").arg(files).arg(findings);
    title->setToolTip(tip);
    strip->setToolTip(tip);
}

void ProfilerPanel::restyle() {
    DockPanel::restyle();
    icon->setPixmap(line_icon(QStringLiteral("profiler"), 12, accent));
    view->restyle(accent);
}

void ProfilerPanel::reload() {
    view->reload();
}

DockPanel* ProjectKind::build(PanelContext& context, const Json&, DockArea*) const {
    auto* panel = new ProjectPanel(context.panel_project().hex(), context.panel_project().path);
    QObject* owner = context.context_object();
    QObject::connect(panel, &ProjectPanel::openRequested, owner,
                     [&context](const QString& path) { context.open_path(path); });
    QObject::connect(panel, &ProjectPanel::askRequested, owner,
                     [&context](const QString& prompt) { context.ask_claude(prompt); });
    return panel;
}

DockPanel* ProfilerKind::build(PanelContext& context, const Json&, DockArea*) const {
    auto* panel = new ProfilerPanel(context.panel_project().hex(), context.panel_project().path);
    QObject::connect(panel, &ProfilerPanel::openRequested, context.context_object(),
                     [&context](const QString& path, int line) { context.open_path(path, line); });
    return panel;
}

} // namespace hd
