// A project's workspace: its groups, their folders and commands, saving and restoring them.
#include "base/docking.h"
#include "base/live_session.h"
#include "base/session.h"
#include "shell/group_chip.h"
#include "shell/project_workspace.h"
#include "tests/shell/note_panel.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QMenu>
#include <QSignalSpy>

using hd::DockPanel;
using hd::Json;
using hd::ProjectWorkspace;
using hd::test::NotePanel;
using hd::test::Sandbox;

namespace {

// Lists the group names in position order, so one comparison checks the number, the order and the
// names of the groups.
QStringList names(const ProjectWorkspace& ws) {
    QStringList out;
    for (int i = 0; i < ws.group_count(); ++i)
        out << ws.group_name(i);
    return out;
}

// Gives the same folder, name and id on each call with the same sandbox. That lets a test build a
// second workspace for the same project, as the round trip does.
hd::Project make_project(const Sandbox& box) {
    const QString path = box.path("proj");
    QDir().mkpath(path);
    return hd::Project::make(path, "Demo", 2, "aaaaaaaaaaaa");
}

} // namespace

// The workspaces here are built on the stack and not shown, so nothing may depend on real sizes.
// Each test has its own sandbox, which keeps the state and session files of one test away from the
// next.
class WorkspaceGroupsTest : public QObject {
    Q_OBJECT
  private slots:
    // A restore can build note panels from stored entries just when their kind is registered, so
    // this has to run before the tests.
    void initTestCase() { hd::test::register_note_kind(); }

    void new_workspace_has_main_and_a_live_entry() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        QCOMPARE(names(ws), QStringList({"Main"}));
        QCOMPARE(ws.active_group(), 0);
        // Read directly after construction: the workspace writes its live entry by itself, without
        // waiting for a save to be requested.
        const Json live = hd::read_json_file(hd::session_path(ws.project().path));
        QCOMPARE(int(live["windows"].size()), 1);
        QCOMPARE(QString::fromStdString(live["windows"][0]["groups"][0]["name"].get<std::string>()),
                 QString("Main"));
    }

    // The number in a new name is the count of groups including the new one. After "group 2" is
    // closed two groups remain, so the next is the third and is called "group 3" again. Names can
    // therefore repeat and do not identify a group.
    void new_groups_are_numbered() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        ws.add_group();
        ws.add_group();
        QCOMPARE(names(ws), QStringList({"Main", "group 2", "group 3"}));
        // Adding a group also shows it, so the last one added, at position 2, is the active one.
        QCOMPARE(ws.active_group(), 2);
        ws.close_group(1);
        ws.add_group();
        QCOMPARE(names(ws), QStringList({"Main", "group 3", "group 3"}));
    }

    // Surrounding blanks are trimmed, and a name with nothing left is ignored, so a group keeps
    // its old name. The chip must follow the new name at once.
    void renaming() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        ws.rename_group(0, "   ");
        QCOMPARE(ws.group_name(0), QString("Main"));
        ws.rename_group(0, "  API  ");
        QCOMPARE(ws.group_name(0), QString("API"));
        QCOMPARE(ws.chip(0)->text(), QString("API"));
        ws.rename_group(7, "x"); // out of range: nothing
    }

    void closing_groups() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        ws.close_group(0);
        QCOMPARE(ws.group_count(), 1); // the last group always stays
        ws.add_group("b");
        ws.add_group("c");
        // Needed because adding "c" left that group shown; the next close is meant to hit the
        // shown group, "b".
        ws.set_group(1);
        ws.close_group(1); // the shown one: the group taking its place is shown
        QCOMPARE(names(ws), QStringList({"Main", "c"}));
        QCOMPARE(ws.group_name(ws.active_group()), QString("c"));
        ws.close_group(1); // the shown last one: the one before is shown
        QCOMPARE(ws.group_name(ws.active_group()), QString("Main"));
    }

    // The chip was made at position 2 and its group moves to position 1 when "b" closes. A chip
    // that remembered its first position would ask for a group that no longer exists.
    void chips_follow_positions_after_a_close() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        ws.add_group("b");
        ws.add_group("c");
        hd::GroupChip* chip_c = ws.chip(2);
        ws.close_group(1);
        chip_c->click();
        QCOMPARE(ws.group_name(ws.active_group()), QString("c"));
    }

    // A folder inside the project is stored relative to it, the project folder itself as an empty
    // string, and one outside as a full path. group_cwd() turns this back into a full path and
    // falls back to the project folder when the stored one is not on disk.
    void working_folders() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        const QString proj = ws.project().path;
        QVERIFY(QDir().mkpath(proj + "/web"));
        ws.set_group_cwd(0, proj);
        QCOMPARE(ws.docks()[0]->cwd, QString());
        // Builds the menu anew on each call, because its entries depend on the folder set at that
        // moment. The caller owns the menu from make_menu(), so the texts are copied out before it
        // is deleted.
        auto entries = [&] {
            std::unique_ptr<QMenu> menu(ws.chip(0)->make_menu());
            QStringList texts;
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) texts << a->text();
            return texts;
        };
        QVERIFY(!entries().contains("Use the project root"));
        ws.set_group_cwd(0, proj + "/web");
        QCOMPARE(ws.docks()[0]->cwd, QString("web"));
        QCOMPARE(ws.group_cwd(), proj + "/web");
        QVERIFY(entries().contains("Use the project root"));
        QCOMPARE(ws.chip(0)->toolTip(), "New panes start in " + proj + "/web");
        ws.set_group_cwd(0, "~/elsewhere");
        // The folder is kept although it does not exist, with "~" replaced by the sandbox's home.
        // Existence matters when the folder is looked up, not when it is set.
        QCOMPARE(ws.docks()[0]->cwd, box.home() + "/elsewhere");
        QCOMPARE(ws.group_cwd(), proj); // it does not exist: the project folder
        ws.set_group_cwd(0, "web");
        // Removing the folder after setting it shows that existence is checked on each lookup: the
        // stored "web" is unchanged, but the answer becomes the project folder.
        QVERIFY(QDir(proj + "/web").removeRecursively());
        QCOMPARE(ws.group_cwd(), proj);
        // A position with no group behind it also gives the project folder.
        QCOMPARE(ws.group_cwd_at(99), proj);
    }

    void changes_ask_for_a_save() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        QSignalSpy saves(&ws, &ProjectWorkspace::saveRequested);
        ws.add_group();
        ws.set_group(0);
        ws.set_group(0); // showing the shown group saves too
        ws.rename_group(1, "x");
        ws.set_group_cwd(1, "/tmp");
        ws.set_group_cwd(1, "/tmp"); // no change: no save
        ws.close_group(1);
        // The sum is 2 for adding, 1 for each of the two set_group calls, 1 for the rename, 1 for
        // the first folder change, 0 for the repeated one and 1 for the close.
        QCOMPARE(saves.count(), 7); // adding a group shows it (one save) and then saves once more
    }

    // A workspace with neither panels nor commands has nothing worth storing and gives null. One
    // command is enough for a full layout, and the blank command is dropped on the way.
    void empty_workspace_serialises_to_null() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        QVERIFY(ws.serialize_layout().is_null());
        ws.set_commands(Json::array({"npm test", "  "}));
        const Json layout = ws.serialize_layout();
        QVERIFY(layout.is_object());
        HD_COMPARE_JSON(layout["groups"][0]["commands"], Json::array({"npm test"}));
        HD_COMPARE_JSON(layout["groups"][0]["columns"], Json::array());
    }

    void save_and_restore_round_trip() {
        Sandbox box;
        Json saved;
        {
            // Lives in its own scope, so it is gone before the second workspace for the same
            // project is made; just the saved layout passes between them.
            ProjectWorkspace ws(make_project(box));
            ws.set_commands(Json::array({"make"}));
            ws.place_panel(new NotePanel("one", ws.project().hex()));
            ws.place_panel(new NotePanel("two", ws.project().hex()));
            ws.docks()[0]->add_panel(new NotePanel("under two", ws.project().hex()));
            // Adding the group also shows it, which is why position 1 is expected as the active
            // group after the restore.
            ws.add_group("API");
            QVERIFY(QDir().mkpath(ws.project().path + "/api"));
            ws.set_group_cwd(1, ws.project().path + "/api");
            // Set directly on the group, so that the comparison of the two layouts covers the
            // remembered sessions too.
            ws.docks()[1]->sessions = {"s1"};
            ws.place_panel(new NotePanel("three", ws.project().hex()), ws.docks()[1]);
            saved = ws.serialize_layout();
        }
        ProjectWorkspace fresh(make_project(box));
        // Connected before the restore, so that a save for each restored group or panel would show
        // up in the count.
        QSignalSpy saves(&fresh, &ProjectWorkspace::saveRequested);
        fresh.restore_layout(saved);
        QCOMPARE(saves.count(), 1); // held back during the restore, then once
        // Panel heights depend on the window's real size, so compare the rest.
        auto without_sizes = [](Json layout) {
            for (Json& g : layout["groups"])
                for (Json& c : g["columns"])
                    c.erase("sizes");
            return layout;
        };
        // The helper takes its layout by value, so the sizes are erased from copies and the saved
        // layout stays whole.
        HD_COMPARE_JSON(without_sizes(fresh.serialize_layout()), without_sizes(saved));
        QCOMPARE(names(fresh), QStringList({"Main", "API"}));
        QCOMPARE(fresh.active_group(), 1);
    }

    // Entries whose kind is missing, a number or empty build no panel, and neither does the bare
    // string "junk". The middle column is left with nothing and disappears, so three stored
    // columns become two while the order of the good panels stays.
    void entries_of_no_kind_are_skipped_and_their_column_goes() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        ws.restore_layout(hd::parse_json(R"({"t": "groups", "active": 0, "groups": [{"name": "", "columns": [
            {"w": 500, "panels": [{"kind": "note", "text": "a"}]},
            {"w": 500, "panels": [{"title": "no kind"}, {"kind": 7}, {"kind": ""}]},
            {"w": 400, "panels": [{"kind": "note", "text": "c"}, "junk"]}]}]})"));
        QCOMPARE(ws.group_name(0), QString("Main")); // an empty first name keeps "Main"
        QCOMPARE(ws.docks()[0]->columns().size(), 2);
        QStringList order;
        for (DockPanel* p : ws.all_panels())
            order << p->base_title();
        QCOMPARE(order, QStringList({"a", "c"}));
    }

    void closing_a_panel_once() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        auto* note = new NotePanel("n", ws.project().hex());
        ws.place_panel(note);
        // Turns null when the panel is deleted. The panel is still readable right after
        // close_panel(), since its deletion waits for the event loop, and that is why the end of
        // the test polls.
        QPointer<NotePanel> guard(note);
        ws.close_panel(note);
        ws.close_panel(note); // a second request while it is being closed does nothing
        QCOMPARE(note->shutdowns, 1);
        QCOMPARE(ws.docks()[0]->columns().size(), 0);
        QTRY_VERIFY(guard.isNull());
    }

    // The state file is written behind the workspace's back and then adopted. Names, commands,
    // folders and new groups come from the file, while the open panels and the shown group stay as
    // they are.
    void outside_edits_take_names_commands_folders_and_groups() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        ws.place_panel(new NotePanel("kept", ws.project().hex()));
        QVERIFY(hd::save_project_state(ws.project().path,
                                       hd::parse_json(R"({"version": 1, "layout": {"t": "groups",
            "active": 1, "groups": [
              {"name": "Frontend", "commands": ["npm run dev"], "cwd": "web", "columns": []},
              {"name": "", "commands": [{"title": "T", "command": "make test"}], "cwd": "",
               "columns": [{"panels": [{"kind": "note", "text": "never built"}]}]}]}})")));
        ws.adopt_outside_edit();
        // The second group has an empty name in the file, so it is named by its position.
        QCOMPARE(names(ws), QStringList({"Frontend", "group 2"}));
        HD_COMPARE_JSON(*ws.docks()[0]->commands, Json::array({"npm run dev"}));
        // The folder "web" was not created in this test; the stored value is taken over without
        // asking whether it exists.
        QCOMPARE(ws.docks()[0]->cwd, QString("web"));
        HD_COMPARE_JSON(*ws.docks()[1]->commands,
                        hd::parse_json(R"([{"title": "T", "command": "make test"}])"));
        QCOMPARE(int(ws.all_panels().size()), 1); // panels never come from the file
        QCOMPARE(ws.active_group(), 0);           // nor does the shown group
    }

    void shutdown_stops_saving_and_clears_the_live_entry() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        auto* note = new NotePanel("n", ws.project().hex());
        ws.place_panel(note);
        // Connected before shutdown(), so a save requested during the shutdown itself would fail
        // the test too.
        QSignalSpy saves(&ws, &ProjectWorkspace::saveRequested);
        ws.shutdown();
        QCOMPARE(note->shutdowns, 1);
        ws.add_group();
        QCOMPARE(saves.count(), 0);
        // Checked after add_group(), so it also shows that a late change does not write the live
        // entry again.
        QVERIFY(!QFileInfo::exists(hd::session_path(ws.project().path)));
    }
};

HD_TEST_MAIN(WorkspaceGroupsTest)
#include "tst_workspace_groups.moc"
