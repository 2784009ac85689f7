/*
 * Puts a ProjectView in a dock panel and links it to the workspace. Requests travel from the view
 * through the panel's own signals to the context, which opens the path or hands the prompt to
 * Claude Code. Each reloaded signal from the view refreshes the strip from the current profile.
 */
#include "shell/panel_kinds/project.h"

#include "base/line_icons.h"
#include "base/models.h"
#include "project_tools/project_view.h"
#include "shell/panel_kinds/panel_context.h"

using namespace hd::props; // the project-properties records

namespace hd {

// root_ is kept beside the view because the tooltip shows it. The restyle call at the end runs
// this class's version, since virtual calls in a constructor don't reach a subclass.
ProjectPanel::ProjectPanel(const QString& accent_color, const QString& root_folder, QWidget* parent)
    : DockPanel(QStringLiteral("Project"), accent_color, parent), root_(root_folder),
      view_(new ProjectView(root_folder, accent_color, this)) {
    set_content(view_);
    connect(view_, &ProjectView::openRequested, this, &ProjectPanel::openRequested);
    connect(view_, &ProjectView::askRequested, this, &ProjectPanel::askRequested);
    connect(view_, &ProjectView::reloaded, this, &ProjectPanel::show_title);
    show_title();
    restyle();
}

void ProjectPanel::show_title() {
    const QString name =
        view_->profile().title.isEmpty() ? QStringLiteral("Project") : view_->profile().title;
    set_title(QStringLiteral("Project · ") + name);
    // The two-argument arg() fills both places in one pass, so a project name that itself contains
    // "%2" is not replaced by the folder. A profile titled "Shop" in /work/shop gives "Shop —
    // /work/shop".
    const QString tip = QStringLiteral("%1 — %2").arg(name, root_);
    title_label()->setToolTip(tip);
    strip()->setToolTip(tip);
}

void ProjectPanel::restyle() {
    // The base restyle doesn't know the view, so the icon and the view are given the accent here.
    DockPanel::restyle();
    icon_label()->setPixmap(line_icon(QStringLiteral("settings"), 12, accent()));
    view_->restyle(accent());
}

void ProjectPanel::reload() {
    view_->reload();
}

DockPanel* ProjectKind::build(PanelContext& context, const Json&, DockArea*) const {
    auto* panel = new ProjectPanel(context.panel_project().hex(), context.panel_project().path);
    QObject* owner = context.context_object();
    // No line is passed, so open_path gets its default 0 and leaves the caret where it was.
    QObject::connect(panel, &ProjectPanel::openRequested, owner,
                     [&context](const QString& path) { context.open_path(path); });
    // No reply callback is given: the panel doesn't hear how the job went.
    QObject::connect(panel, &ProjectPanel::askRequested, owner,
                     [&context](const QString& prompt) { context.ask_claude(prompt); });
    return panel;
}

std::vector<PanelOffer> ProjectKind::offers() const {
    // Place 80 lists it before the profiler's 90 in the Panel menu, and fold rank 4 makes its
    // header button fold after the profiler's 3.
    PanelOffer settings{.id = QStringLiteral("project"),
                        .menu = QStringLiteral("Project Settings"),
                        .icon = QStringLiteral("settings"),
                        .tooltip = QStringLiteral(
                            "This project's settings — app name, version, package id, icons and assets"),
                        .key = WindowKey::ProjectPanel,
                        .menu_place = 80,
                        .header_place = 10,
                        .fold_rank = 4};
    settings.open = [](PanelContext& c) { c.show_one_panel(QString::fromLatin1(ProjectPanel::KIND)); };
    return {settings};
}

void ProjectKind::reload(DockPanel& panel) const {
    if (auto* project = qobject_cast<ProjectPanel*>(&panel)) project->reload();
}

} // namespace hd
