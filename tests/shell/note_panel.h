#pragma once
// A small panel kind that persists one note, so tests can save and restore layouts with panels
// in them without starting shells.
#include "base/docking_panel.h"
#include "base/models.h"
#include "shell/panel_kinds/panel_context.h"
#include "shell/panel_kinds/panel_kind.h"

namespace hd::test {

class NotePanel : public DockPanel {
  public:
    static constexpr const char* KIND = "note";
    NotePanel(const QString& text, const QString& accent) : DockPanel(text, accent) {}
    QString kind() const override { return QString::fromLatin1(KIND); }
    Json serialize() const override { return Json{{"kind", KIND}, {"text", base_title().toStdString()}}; }
    void shutdown() override { ++shutdowns; }
    int shutdowns = 0;
};

class NoteKind : public PanelKind {
  public:
    QString name() const override { return QString::fromLatin1(NotePanel::KIND); }
    DockPanel* build(PanelContext& context, const Json& entry, DockArea*) const override {
        return new NotePanel(json_string(entry, "text"), context.panel_project().hex());
    }
};

inline void register_note_kind() {
    register_panel_kind(std::make_unique<NoteKind>());
}

} // namespace hd::test
