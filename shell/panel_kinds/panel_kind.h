#pragma once
// A panel kind: how the panels of one kind are built (new, or from a saved layout entry), wired
// to their workspace, written back, and told about window-wide changes. Each kind lives in a file
// of its own in this folder and is registered in registry.cpp; a kind that lands later is one
// more file and one more line there.
#include "base/json_io.h"
#include "base/window_keys.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace hd {

class DockArea;
class DockPanel;
class PanelContext;

// One way the user opens a panel of a kind: the workspace header's button and the window's
// Panel menu entry are both made from it, with its shortcut shown beside them.
struct PanelOffer {
    QString id;      // names the offer in code and tests ("terminal", "ssh")
    QString menu;    // the Panel menu's entry ("Chat", "SSH Host…")
    QString button;  // the header button's text ("+ Chat"); "" for no header button
    QString icon;    // a line icon: the header button then shows it instead of text
    QString tooltip; // the header button's; the shortcut is added to it
    WindowKey key;
    int menu_place = 0;   // order in the Panel menu, lowest first
    int header_place = 0; // order in the header, left to right
    int fold_rank = 0;    // which header buttons fold into the "⋯" menu first (lowest first)
    std::function<void(PanelContext&)> open;
};

class PanelKind {
  public:
    virtual ~PanelKind() = default;

    // The "kind" its panels write in the layout.
    virtual QString name() const = 0;
    // A panel of this kind from a layout entry: a saved one, or the few keys a new panel starts
    // from (a browser's "url"). It is wired to the context but not placed; none to skip the entry.
    virtual DockPanel* build(PanelContext& context, const Json& entry, DockArea* group) const = 0;
    // Where the keyboard goes when the user opens a new panel of this kind.
    virtual void focus_new(DockPanel& /*panel*/) const {}
    // How the user opens panels of this kind (none for a kind that only comes back from a layout).
    virtual std::vector<PanelOffer> offers() const { return {}; }
    // Reads what the panel shows again (a kind kept to one panel per project, shown again).
    virtual void reload(DockPanel& /*panel*/) const {}
    // The panel's layout entry.
    virtual Json serialize(const DockPanel& panel) const;
    // The live session file lists some kinds in their group: the list's key and the entry.
    virtual const char* live_list() const { return nullptr; }
    virtual Json live_entry(const DockPanel& panel) const;

    // Window-wide changes, panel by panel.
    virtual void apply_theme(DockPanel& panel) const;
    virtual void apply_agent(DockPanel& /*panel*/, const QString& /*agent*/) const {}
    virtual void set_font_size(DockPanel& /*panel*/, int /*size*/) const {}
};

// Adds a kind, or replaces the one of the same name. The program's own kinds are registered
// before the first look-up.
void register_panel_kind(std::unique_ptr<PanelKind> kind);
// The registered kind of that name, or none.
const PanelKind* find_panel_kind(const QString& name);
// The kind that brings a saved entry back. A kind this build lacks gets the stand-in that keeps
// the entry as it was saved; none for an entry that is not an object or names no kind.
const PanelKind* kind_for_entry(const Json& entry);
// The kind of a live panel (the stand-in's for a kind not registered).
const PanelKind& kind_of(const DockPanel& panel);
// Every registered kind, in registration order.
std::vector<const PanelKind*> panel_kinds();
// Every offer of every registered kind, in Panel menu order.
std::vector<PanelOffer> panel_offers();

} // namespace hd
