#pragma once
// The profiler panel kind: a docked panel around the profiler view, adding the kind, the title
// with the count of flagged files, the icon in the project colour, the restyle and the forwarding
// of the view's requests. It saves nothing beyond its kind: the scan is always made fresh.
#include "base/docking_panel.h"
#include "base/json_io.h"
#include "shell/panel_kinds/panel_kind.h"

#include <QString>

namespace hd {

class ProfilerView;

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

    const QString& root() const { return root_; }
    ProfilerView* view() const { return view_; }

  signals:
    void openRequested(const QString& path, int line); // a finding's line, 0 for a file

  private:
    void show_title();

    const QString root_;
    ProfilerView* const view_;
};

// Profiler panels for the project folder: a listed file opens in a workbench.
class ProfilerKind : public PanelKind {
  public:
    QString name() const override { return QString::fromLatin1(ProfilerPanel::KIND); }
    DockPanel* build(PanelContext& context, const Json& entry, DockArea* group) const override;
    std::vector<PanelOffer> offers() const override;
    void reload(DockPanel& panel) const override;
};

} // namespace hd
