#pragma once
// Panels of kinds whose tools this build lacks (agents, workbench, device, or
// a kind it does not know at all). A saved layout may hold them; each comes back as a quiet
// stand-in that writes its saved entry back unchanged, so opening the project here never loses
// what a fuller build saved.
#include "base/docking_panel.h"
#include "base/json_io.h"
#include "shell/panel_kinds/panel_kind.h"

#include <QString>
#include <span>

namespace hd {

struct KeptKind {
    const char* kind;
    const char* title; // the strip's title
    const char* icon;  // line icon in the project colour
};
// The kinds a fuller build has, with their strip's title and icon, in no particular order. Any
// other kind is kept too, under its own name.
std::span<const KeptKind> kept_kinds();

class KeptPanel : public DockPanel {
    Q_OBJECT
  public:
    // `entry` is the saved layout entry; its "kind" names the kind.
    KeptPanel(const Json& entry, const QString& accent, QWidget* parent = nullptr);

    QString kind() const override { return kind_; }
    void restyle() override;
    Json serialize() const override { return entry_; } // exactly as it was saved
    // Takes an entry edited outside the program (a flow Claude Code rewrote in workspace.json),
    // so the next save does not undo the edit; false when it is not an object of this kind or
    // holds nothing new.
    bool adopt(const Json& entry);

  private:
    void show_title();

    QLabel* note_ = nullptr; // keptNote: says the tools are missing here

    Json entry_;
    QString kind_;
    QString icon_name_;
};

// Hands a group's stored agents entries (its "columns" as read from workspace.json) to the
// group's stand-in agents panels, matching by title first; true when any of them took one.
bool adopt_kept_flows(const QList<DockPanel*>& group_panels, const Json& columns);

// The kind of every stand-in: it builds one for any entry that names a kind.
class StandInKind : public PanelKind {
  public:
    QString name() const override { return {}; } // answers for every kind not registered
    DockPanel* build(PanelContext& context, const Json& entry, DockArea* group) const override;
};

} // namespace hd
