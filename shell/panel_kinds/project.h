#pragma once
// The project and profiler panel kinds: docked panels around the project-properties view and the
// profiler view, adding the kind, the title, the icon in the project colour, the restyle and the
// forwarding of the views' requests. Both save nothing beyond their kind: the form and the scan
// are always made fresh.
#include "base/docking_panel.h"
#include "base/json_io.h"
#include "shell/panel_kinds/panel_kind.h"

#include <QString>

namespace hd {

class ProjectView;
class ProfilerView;

class ProjectPanel : public DockPanel {
    Q_OBJECT
  public:
    static constexpr const char* KIND = "project";
    ProjectPanel(const QString& accent, const QString& root, QWidget* parent = nullptr);

    QString kind() const override { return QString::fromLatin1(KIND); }
    void restyle() override;
    Json serialize() const override { return Json{{"kind", KIND}}; }
    // Reads the project's files again and rebuilds the form.
    void reload();

    const QString root;
    ProjectView* const view;

  signals:
    void openRequested(const QString& path);
    void askRequested(const QString& prompt);

  private:
    void show_title();
};

class ProfilerPanel : public DockPanel {
    Q_OBJECT
  public:
    static constexpr const char* KIND = "profiler";
    ProfilerPanel(const QString& accent, const QString& root, QWidget* parent = nullptr);

    QString kind() const override { return QString::fromLatin1(KIND); }
    void restyle() override;
    Json serialize() const override { return Json{{"kind", KIND}}; }
    // Starts a new scan unless one is running.
    void reload();

    const QString root;
    ProfilerView* const view;

  signals:
    void openRequested(const QString& path, int line); // a finding's line, 0 for a file

  private:
    void show_title();
};

// Project panels for the project folder: their files open in a workbench, their requests go to
// Claude Code.
class ProjectKind : public PanelKind {
  public:
    QString name() const override { return QString::fromLatin1(ProjectPanel::KIND); }
    DockPanel* build(PanelContext& context, const Json& entry, DockArea* group) const override;
};

// Profiler panels for the project folder: a listed file opens in a workbench.
class ProfilerKind : public PanelKind {
  public:
    QString name() const override { return QString::fromLatin1(ProfilerPanel::KIND); }
    DockPanel* build(PanelContext& context, const Json& entry, DockArea* group) const override;
};

} // namespace hd
