#pragma once
// Panels of kinds whose tools this build lacks (agents, project, profiler). A saved layout may
// hold them; each comes back as a quiet stand-in that writes its saved entry back unchanged, so
// opening the project here never loses what a fuller build saved.
#include "app/base/docking_panel.h"
#include "app/base/json_io.h"

#include <QString>
#include <span>

namespace hd {

struct KeptKind {
    const char* kind;
    const char* title; // the strip's title
    const char* icon;  // line icon in the project colour
};
// The kinds kept this way, in no particular order.
std::span<const KeptKind> kept_kinds();

class KeptPanel : public DockPanel {
    Q_OBJECT
  public:
    // `entry` is the saved layout entry; its "kind" must be one of kept_kinds().
    KeptPanel(const Json& entry, const QString& accent, QWidget* parent = nullptr);

    QString kind() const override { return kind_; }
    void restyle() override;
    Json serialize() const override { return entry_; } // exactly as it was saved
    // Takes an entry edited outside the program (a flow Claude Code rewrote in workspace.json),
    // so the next save does not undo the edit; false when it is not an object of this kind or
    // holds nothing new.
    bool adopt(const Json& entry);

    QLabel* note = nullptr;

  private:
    void show_title();

    Json entry_;
    QString kind_;
    QString icon_name_;
};

// Hands a group's stored agents entries (its "columns" as read from workspace.json) to the
// group's stand-in agents panels, matching by title first; true when any of them took one.
bool adopt_kept_flows(const QList<DockPanel*>& group_panels, const Json& columns);

} // namespace hd
