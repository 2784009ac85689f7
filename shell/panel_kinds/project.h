#pragma once
// The project panel kind: a docked panel around the project-properties view, adding the kind, the
// title, the icon in the project colour, the restyle and the forwarding of the view's requests.
// It saves nothing beyond its kind: the form is always made fresh.
#include "base/docking_panel.h"
#include "base/json_io.h"
#include "shell/panel_kinds/panel_kind.h"

#include <QString>

namespace hd {

class ProjectView;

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

    const QString& root() const { return root_; }
    ProjectView* view() const { return view_; }

  signals:
    void openRequested(const QString& path);
    void askRequested(const QString& prompt);

  private:
    void show_title();

    const QString root_;
    ProjectView* const view_;
};

// Project panels for the project folder: their files open in a workbench, their requests go to
// Claude Code.
class ProjectKind : public PanelKind {
  public:
    QString name() const override { return QString::fromLatin1(ProjectPanel::KIND); }
    DockPanel* build(PanelContext& context, const Json& entry, DockArea* group) const override;
    std::vector<PanelOffer> offers() const override;
    void reload(DockPanel& panel) const override;
};

} // namespace hd
