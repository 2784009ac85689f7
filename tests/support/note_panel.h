#pragma once
// A small panel kind that persists one note, so tests can save and restore layouts with panels
// in them without starting shells.
#include "app/base/docking_panel.h"
#include "app/shell/workspace.h"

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

inline void register_note_kind() {
    ProjectWorkspace::register_kind(QString::fromLatin1(NotePanel::KIND),
                                    [](ProjectWorkspace& ws, const Json& entry, DockArea*) -> DockPanel* {
                                        return new NotePanel(json_string(entry, "text"), ws.project.hex());
                                    });
}

} // namespace hd::test
