// A panel kind joins the program with one registration: the workspace opens, wires, saves,
// restores and updates its panels without knowing anything of it.
#include "base/docking.h"
#include "base/docking_panel.h"
#include "shell/panel_kinds/panel_context.h"
#include "shell/panel_kinds/panel_kind.h"
#include "shell/project_workspace.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QSignalSpy>

using hd::DockArea;
using hd::DockPanel;
using hd::Json;
using hd::PanelContext;
using hd::ProjectWorkspace;
using hd::test::Sandbox;

namespace {

// A counter kept in the layout, with a key of its own the workspace has never heard of.
class TallyPanel : public DockPanel {
    Q_OBJECT
  public:
    // One string serves as the kind a panel reports, the "kind" key it saves and the name its
    // TallyKind registers. If they differed, a saved entry would no longer lead back to this kind.
    static constexpr const char* KIND = "tally";
    // Missing keys are fine: count falls back to 0 and extra to null, which serialize() then
    // leaves out instead of writing a null.
    TallyPanel(const Json& entry, const QString& folder, const QString& accent)
        : DockPanel(QStringLiteral("Tally"), accent), count(entry.value("count", 0)),
          extra(entry.value("extra", Json())), folder(folder) {}
    QString kind() const override { return QString::fromLatin1(KIND); }
    Json serialize() const override {
        Json out{{"kind", KIND}, {"count", count}};
        if (!extra.is_null()) out["extra"] = extra;
        return out;
    }
    // The count goes up before the signal, so a slot that serializes the panel at once already
    // sees the new value.
    void bump() {
        ++count;
        emit changed();
    }
    int count = 0;
    Json extra;
    QString folder;
    QString agent;
    int font = 0;
    bool focused = false;

  signals:
    void changed();
};

// Holds no state of its own: what differs between panels lives in the TallyPanel. The unchecked
// casts below rely on being handed only panels that this kind built.
class TallyKind : public hd::PanelKind {
  public:
    QString name() const override { return QString::fromLatin1(TallyPanel::KIND); }
    DockPanel* build(PanelContext& context, const Json& entry, DockArea* group) const override {
        // Refused before anything is allocated or connected, so a null return leaves nothing to
        // undo. A count of 0, or none at all, is accepted.
        if (entry.value("count", 0) < 0) return nullptr; // a kind may refuse an entry
        auto* panel = new TallyPanel(entry, context.group_cwd(group), context.panel_project().hex());
        // The lambda keeps a reference to the context, so the context must outlive the connection.
        // Qt drops the connection when either the panel or context_object() is destroyed.
        QObject::connect(panel, &TallyPanel::changed, context.context_object(),
                         [&context] { context.panel_changed(); });
        return panel;
    }
    void focus_new(DockPanel& panel) const override { static_cast<TallyPanel&>(panel).focused = true; }
    void apply_agent(DockPanel& panel, const QString& agent) const override {
        static_cast<TallyPanel&>(panel).agent = agent;
    }
    void set_font_size(DockPanel& panel, int size) const override {
        static_cast<TallyPanel&>(panel).font = size;
    }
};

// mkpath also creates the missing parent, so the project folder and its web subfolder both exist
// before a workspace uses them.
hd::Project make_project(const Sandbox& box) {
    const QString path = box.path("proj");
    QDir().mkpath(path + "/web");
    return hd::Project::make(path, "Demo", 1, "dddddddddddd");
}

// The pointers are borrowed from the workspace and must not be used after it is gone.
std::vector<TallyPanel*> tallies(const ProjectWorkspace& ws) {
    std::vector<TallyPanel*> out;
    for (DockPanel* p : ws.all_panels())
        if (auto* t = qobject_cast<TallyPanel*>(p)) out.push_back(t);
    return out;
}

} // namespace

class PanelKindRegistryTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this once before the other slots, so the kind is registered before any
    // workspace here asks for it.
    void initTestCase() { hd::register_panel_kind(std::make_unique<TallyKind>()); }

    void a_registered_kind_opens_saves_and_comes_back() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        ws.add_group(QStringLiteral("Web"));
        // Has to come before open_panel, because the panel copies its group's folder once, while
        // it is being built.
        ws.set_group_cwd(1, ws.project().path + "/web");
        auto* opened = qobject_cast<TallyPanel*>(
            ws.open_panel(QStringLiteral("tally"), Json{{"count", 2}, {"extra", {{"deep", {1, 2.5, "x"}}}}}));
        QVERIFY(opened);
        QVERIFY(opened->focused);
        QCOMPARE(opened->folder, ws.project().path + "/web"); // built in the shown group's folder
        QCOMPARE(ws.group_index(opened->dock_area()), 1);

        // Its own signal reaches the change hook through the wiring the kind made.
        QSignalSpy saves(&ws, &ProjectWorkspace::saveRequested);
        // The spy was attached after the panel opened, so the one signal counted below comes from
        // this bump, which takes the count from 2 to 3.
        opened->bump();
        QCOMPARE(saves.count(), 1);

        // Window-wide changes reach it through its kind.
        ws.apply_agent(QStringLiteral("codex"));
        ws.set_font_size(17);
        QCOMPARE(opened->agent, QStringLiteral("codex"));
        QCOMPARE(opened->font, 17);

        const Json saved = ws.serialize_layout();
        const Json entry = saved["groups"][1]["columns"][0]["panels"][0];
        // Agent and font were set above but are missing here, since serialize() writes only kind,
        // count and extra.
        HD_COMPARE_JSON(entry,
                        hd::parse_json(R"({"kind": "tally", "count": 3, "extra": {"deep": [1, 2.5, "x"]}})"));

        // The next start: the same entry, in the same group, wired again.
        Sandbox again;
        ProjectWorkspace next(make_project(again));
        next.restore_layout(saved);
        const std::vector<TallyPanel*> back = tallies(next);
        QCOMPARE(int(back.size()), 1);
        QCOMPARE(next.group_index(back[0]->dock_area()), 1);
        QVERIFY(!back[0]->focused); // only a panel the user opens takes the keyboard
        HD_COMPARE_JSON(next.serialize_layout()["groups"][1]["columns"][0]["panels"][0], entry);
        QSignalSpy next_saves(&next, &ProjectWorkspace::saveRequested);
        back[0]->bump();
        QCOMPARE(next_saves.count(), 1);
        // The saved 3 plus one bump gives 4, so the restored panel carries on from its saved
        // count.
        HD_COMPARE_JSON(next.serialize_layout()["groups"][1]["columns"][0]["panels"][0]["count"], Json(4));
    }

    void a_kind_that_refuses_an_entry_leaves_no_column() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        // The count of -1 is refused, which empties the first column; only the 400 wide one with
        // count 5 remains.
        ws.restore_layout(
            hd::parse_json(R"({"t": "groups", "active": 0, "groups": [{"name": "Main", "columns": [
            {"w": 500, "panels": [{"kind": "tally", "count": -1}]},
            {"w": 400, "panels": [{"kind": "tally", "count": 5}]}]}]})"));
        QCOMPARE(ws.docks()[0]->columns().size(), 1);
        QCOMPARE(int(tallies(ws).size()), 1);
        QCOMPARE(tallies(ws)[0]->count, 5);
        // A refused entry and an unknown kind both give null, and neither adds a panel to the one
        // restored.
        QVERIFY(!ws.open_panel(QStringLiteral("tally"), Json{{"count", -1}}));
        QVERIFY(!ws.open_panel(QStringLiteral("no such kind")));
        QCOMPARE(int(ws.all_panels().size()), 1);
    }
};

HD_TEST_MAIN(PanelKindRegistryTest)
#include "tst_panel_kind_registry.moc"
