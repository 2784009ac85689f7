// The main window's projects: opening, colours, closing, saving and restoring.
#include "base/config.h"
#include "base/docking.h"
#include "base/keys.h"
#include "base/live_session.h"
#include "base/session.h"
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "shell/sidebar.h"
#include "tests/shell/note_panel.h"
#include "tests/shell/sidebar_parts.h"
#include "tests/shell/window_options.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QScrollBar>
#include <QStackedWidget>

using hd::Json;
using hd::MainWindow;
using hd::test::NotePanel;
using hd::test::quiet_window_options;
using hd::test::Sandbox;

namespace {} // namespace

// Several tests come in two halves: a window in an inner scope changes and saves something, then a
// second window is built from the files alone. The scope matters, because the first window must be
// gone before the second one reads.
class MainWindowProjectsTest : public QObject {
    Q_OBJECT
  private slots:
    // The stored layouts in these tests contain panels of kind "note". The kind is registered
    // before any window is built, so that such entries can be turned back into panels.
    void initTestCase() { hd::test::register_note_kind(); }

    void restored_layout_is_shown_from_its_first_column() {
        // A saved column beside the terminal the window adds (the project had none) is wider
        // together than the strip: the strip starts at the saved column, not scrolled to the end.
        Sandbox box;
        const QString folder = box.make_folder("proj");
        // Written before the project is added, so add_project() finds a stored layout to restore:
        // one group with one column, 680 wide, holding a note.
        QVERIFY(hd::save_project_state(
            folder,
            hd::parse_json(R"({"version": 1, "name": "proj", "color_index": 0, "layout": {"t": "groups",
                "active": 0, "groups": [{"name": "Main", "commands": [], "columns": [
                {"w": 680, "sizes": [], "panels": [{"kind": "note", "text": "saved"}]}]}]}})")));
        MainWindow w(quiet_window_options());
        // At this width the strip beside the sidebar cannot hold the 680 of the saved column and
        // the terminal's column together, so there is something to scroll.
        w.resize(1100, 700);
        w.add_project(folder);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        hd::ProjectWorkspace* ws = w.workspace(w.project_ids()[0]);
        QCOMPARE(ws->terminals().count(), 1);
        hd::DockArea* strip = ws->dock();
        QCOMPARE(strip->columns().size(), 2);
        // Laid out: the two columns are wider than the strip's view.
        QTRY_VERIFY(strip->columns()[1]->x() >= 680);
        QTRY_VERIFY(strip->horizontalScrollBar()->maximum() > 0);
        // Lets a scroll that is still queued happen before the position is read, so a late jump to
        // the end would be caught.
        QCoreApplication::processEvents();
        QCOMPARE(strip->horizontalScrollBar()->value(), 0);
        // Checks the place on screen as well as the scroll bar: the first column's left edge is
        // the viewport's left edge.
        QCOMPARE(strip->columns()[0]->mapTo(strip->viewport(), QPoint()).x(), 0);
    }

    void opening_a_folder_twice_through_a_link() {
        Sandbox box;
        const QString real = box.make_folder("real");
        QVERIFY(QFile::link(real, box.path("link")));
        MainWindow w(quiet_window_options());
        const hd::Project a = w.add_project(real);
        // The same folder by another spelling, through the link and with a slash at the end. The
        // equal id shows that the path is resolved before the project is looked up.
        const hd::Project b = w.add_project(box.path("link") + "/");
        QCOMPARE(b.id, a.id);
        QCOMPARE(w.project_ids().size(), 1);
        QCOMPARE(w.shown_project_id().value_or(""), a.id);
        // The title carries the name of the real folder, not that of the link.
        QVERIFY(w.windowTitle().contains("real  ("));
    }

    // The numbers are rows in the order of adding. Closing row 2 of three leaves row 1 as the
    // heir; row 0 has nothing above it, so row 1 takes over.
    void closing_the_shown_project_shows_the_row_above_data() {
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("shown_after");
        QTest::newRow("middle row: the one above") << 1 << 0;
        QTest::newRow("last row: the one above") << 2 << 1;
        QTest::newRow("first row: the one below") << 0 << 1;
    }
    void closing_the_shown_project_shows_the_row_above() {
        QFETCH(int, closed);
        QFETCH(int, shown_after);
        Sandbox box;
        MainWindow w(quiet_window_options());
        QStringList ids;
        for (const char* name : {"one", "two", "three"})
            ids << w.add_project(box.make_folder(name)).id;
        w.show_project(ids[closed]);
        QCOMPARE(w.shown_project_id().value_or(""), ids[closed]);
        // Every project the window shows on the way, in order: only the heir may appear.
        QStringList seen;
        auto* stack = w.findChild<QStackedWidget*>();
        QVERIFY(stack);
        // Connected after show_project(), so only the switches made by closing are recorded. The
        // id is read inside the signal, which means the window must already know the heir when the
        // stack changes to it.
        connect(stack, &QStackedWidget::currentChanged, this,
                [&] { seen << w.shown_project_id().value_or("-"); });
        // With false the window asks nothing. The project has a terminal, and a question box would
        // block the test.
        w.close_project(ids[closed], false);
        const QString heir = ids[shown_after];
        QCOMPARE(w.shown_project_id().value_or(""), heir);
        // Exactly one entry: passing through another project on the way would show it for a moment
        // and add a second one.
        QCOMPARE(seen, QStringList({heir}));
        QCOMPARE(w.sidebar()->current_project_id().value_or(""), heir);
        QVERIFY(w.windowTitle().endsWith(QString(" — Harrowdeck")));
        QCOMPARE(w.windowTitle().count("Harrowdeck"), 1);
    }

    void colours_wrap_and_stored_ones_win() {
        Sandbox box;
        MainWindow w(quiet_window_options());
        for (int i = 0; i < 8; ++i)
            QCOMPARE(w.add_project(box.make_folder(QString("p%1").arg(i))).color_index, i);
        // There are eight colours, numbered 0 to 7. The ninth project gets 8 mod 8 = 0 and the
        // tenth 9 mod 8 = 1.
        QCOMPARE(w.add_project(box.make_folder("ninth")).color_index, 0);
        QCOMPARE(w.add_project(box.make_folder("tenth")).color_index, 1);
        const QString rose = box.make_folder("rose");
        // By counting on, this eleventh project would get 10 mod 8 = 2, so a result of 3 can only
        // come from the stored state.
        QVERIFY(hd::save_project_state(rose, Json{{"version", 1}, {"name", "ignored"}, {"color_index", 3}}));
        const hd::Project p = w.add_project(rose);
        QCOMPARE(p.color_index, 3);
        QCOMPARE(p.name, QString("rose")); // the folder's name, not a stored one
    }

    void a_missing_folder_still_opens() {
        Sandbox box;
        MainWindow w(quiet_window_options());
        // box.path() only names the place, while make_folder() creates it, so this project's
        // folder does not exist.
        const hd::Project p = w.add_project(box.path("never-made"));
        QVERIFY(!p.exists());
        QVERIFY(w.project_ids().contains(p.id));
    }

    void closing_projects() {
        Sandbox box;
        MainWindow w(quiet_window_options());
        const hd::Project a = w.add_project(box.make_folder("a"));
        QCOMPARE(w.workspace(a.id)->terminals().count(), 1); // shown with its folder there: a terminal opens
        // A project whose folder is gone gets no terminal, so closing it asks nothing (a question
        // box would block this test).
        const hd::Project gone = w.add_project(box.path("gone"));
        QCOMPARE(w.workspace(gone.id)->terminals().count(), 0);
        // Called without false, so the window is free to ask; with no terminal in the project it
        // has no reason to.
        w.close_project(gone.id);
        QCOMPARE(w.project_ids(), QStringList({a.id}));
        QCOMPARE(w.shown_project_id().value_or(""), a.id);
        // An empty id stands for the shown project, here a. It has a terminal, so false is needed
        // to keep the question away.
        w.close_project(QString(), false);
        QVERIFY(w.project_ids().isEmpty());
        QVERIFY(!w.shown_project_id());
    }

    // Changes something of each kind that has to survive: a group name, a panel, the font size,
    // the order of the projects and which one is shown.
    void save_and_restore_round_trip() {
        Sandbox box;
        const QString a = box.make_folder("a"), b = box.make_folder("b");
        QString shown;
        {
            MainWindow w(quiet_window_options());
            w.add_project(a);
            hd::ProjectWorkspace* ws = w.workspace(w.project_ids()[0]);
            ws->rename_group(0, "Front");
            ws->place_panel(new NotePanel("note a", ws->project().hex()));
            const hd::Project pb = w.add_project(b);
            shown = pb.id;
            // From the default 13 this gives the 15 that the second window must start with.
            w.zoom_font(+2);
            w.save();
        }
        // Read from the project's own state before the second window exists, so it shows what the
        // first one saved.
        const Json stored = hd::load_project_state(a);
        QCOMPARE(stored["layout"]["groups"][0]["name"].get<std::string>(), std::string("Front"));
        MainWindow again(quiet_window_options());
        QCOMPARE(again.project_ids().size(), 2);
        QCOMPARE(again.font_size(), 15);
        // The project added last was on screen when saving, so it comes back shown although it is
        // second in the list.
        QCOMPARE(again.shown_project_id().value_or(""), shown);
        hd::ProjectWorkspace* ws = again.workspace(again.project_ids()[0]);
        QCOMPARE(ws->group_name(0), QString("Front"));
        // The note, and the terminal that showing the project opened in it.
        QStringList kinds;
        for (hd::DockPanel* panel : ws->all_panels())
            kinds << panel->kind();
        QCOMPARE(kinds, QStringList({"terminal", "note"}));
    }

    void save_takes_over_an_edit_that_has_not_settled() {
        // An agent's edit written just before some change saves must not be overwritten unseen.
        Sandbox box;
        const QString a = box.make_folder("a");
        MainWindow w(quiet_window_options());
        w.add_project(a);
        // Brings the file and the window to the same state, so that the edit below is the only
        // difference between them.
        w.save();
        // The edit starts from the stored state and changes it in three ways: a new name, a
        // command and a whole new group. The columns are left alone, so the window's terminal is
        // still part of it.
        Json edit = hd::load_project_state(a);
        edit["layout"]["groups"][0]["name"] = "Front";
        edit["layout"]["groups"][0]["commands"] = Json::array({"make"});
        edit["layout"]["groups"].push_back(
            Json{{"name", "Agent"}, {"commands", Json::array()}, {"columns", Json::array()}});
        QVERIFY(hd::save_project_state(a, edit));
        // save() has to compare the file with what the window knows and take the edit over before
        // writing. Writing straight away would put the old name back and drop the new group.
        w.save(); // at once, well within the settle time of the file watch
        hd::ProjectWorkspace* ws = w.workspace(w.project_ids()[0]);
        QCOMPARE(ws->group_count(), 2);
        QCOMPARE(ws->group_name(0), QString("Front"));
        QCOMPARE(ws->group_name(1), QString("Agent"));
        // Read back from disk: the save that took the edit over must also have written it out
        // again in full.
        const Json after = hd::load_project_state(a)["layout"];
        QCOMPARE(after["groups"][1]["name"].get<std::string>(), std::string("Agent"));
        HD_COMPARE_JSON(after["groups"][0]["commands"], Json::array({"make"}));
        QCOMPARE(int(after["groups"][0]["columns"].size()), 1); // the window's terminal stays
        // The live session file that agents read has the new names too.
        const Json live = hd::read_json_file(hd::session_path(a));
        QCOMPARE(live["windows"].back()["groups"][1]["name"].get<std::string>(), std::string("Agent"));

        // A save with nothing written from outside leaves a group closed on screen closed.
        ws->close_group(1);
        QCOMPARE(ws->group_count(), 1);
        // There is no save() before this: closing a group stores the layout by itself. The file
        // still had both groups until then, and the one on screen must win, or the closed group
        // would return.
        QCOMPARE(int(hd::load_project_state(a)["layout"]["groups"].size()), 1);
    }

    // A workspace that could rebuild none of its stored panels looks the same as an empty one.
    // Saving it must not wipe entries that are still in the file.
    void layout_without_panels_never_replaces_one_with_panels() {
        Sandbox box;
        const QString a = box.make_folder("a");
        QVERIFY(
            hd::save_project_state(a, hd::parse_json(R"({"version": 1, "layout": {"t": "groups", "active": 0,
            "groups": [{"name": "Main", "commands": [], "columns": [{"w": 500, "sizes": [1], "panels": [{"title": "no kind"}]}]},
                       {"name": "API", "commands": [], "columns": [{"w": 600, "sizes": [1], "panels": [{"kind": 7}]}]}]}})")));
        MainWindow w(quiet_window_options());
        // The first entry has no kind at all and the second has a number where a text belongs, so
        // neither can be made into a panel.
        w.add_project(a, std::nullopt,
                      false); // neither entry names a kind: the workspace comes up empty
        w.save();
        const Json after = hd::load_project_state(a)["layout"];
        QCOMPARE(int(after["groups"].size()), 2);
        // The width 600 was only in the stored layout, so finding it shows that the old columns
        // were kept.
        QCOMPARE(after["groups"][1]["columns"][0]["w"].get<int>(), 600);
    }

    // The project's state folder is the normal home of its layout. When that cannot be written,
    // the layout goes into the project's entry in the session file, and the next window reads it
    // from there.
    void unwritable_project_keeps_its_layout_in_the_session() {
        Sandbox box;
        const QString a = box.make_folder("a");
        {
            MainWindow w(quiet_window_options());
            w.add_project(a, std::nullopt, false);
            hd::ProjectWorkspace* ws = w.workspace(w.project_ids()[0]);
            ws->place_panel(new NotePanel("kept", ws->project().hex()));
            // With a plain file in place of the folder, no file can be created below that path,
            // not even by root, whom permissions would not stop.
            QVERIFY(QDir(a + "/.harrowdeck").removeRecursively());
            QVERIFY(hd::test::write_text(a + "/.harrowdeck", "a file in the way"));
            w.save();
        }
        const Json session = hd::load_session();
        QCOMPARE(session["projects"][0]["layout"]["groups"][0]["columns"][0]["panels"][0]["text"]
                     .get<std::string>(),
                 std::string("kept"));
        MainWindow again(quiet_window_options());
        QStringList kinds;
        for (hd::DockPanel* panel : again.workspace(again.project_ids()[0])->all_panels())
            kinds << panel->kind();
        // Only the note is asked for, since showing the project may add a terminal beside it.
        QVERIFY2(kinds.contains("note"), qPrintable(kinds.join(',')));
    }

    // A folder that is away for a while must not cost the user the project or its layout; only
    // closing the project takes it off the list.
    void missing_folders_stay_listed_until_removed() {
        Sandbox box;
        const QString a = box.make_folder("a"), gone = box.make_folder("gone");
        QString gone_id;
        {
            MainWindow w(quiet_window_options());
            w.add_project(a);
            gone_id = w.add_project(gone).id;
            // Its layout lives in the session entry (the folder cannot hold it).
            hd::ProjectWorkspace* ws = w.workspace(gone_id);
            ws->place_panel(new NotePanel("kept", ws->project().hex()));
            // The state folder is blocked so that the layout is stored in the session. Kept only
            // inside the project, it would vanish with the folder removed below.
            QVERIFY(QDir(gone + "/.harrowdeck").removeRecursively());
            QVERIFY(hd::test::write_text(gone + "/.harrowdeck", "a file in the way"));
            w.save();
        }
        QVERIFY(QDir(gone).removeRecursively()); // an unmounted disk, a renamed folder
        MainWindow again(quiet_window_options());
        // The first id is taken from the window itself, so this checks that there are two projects
        // and that the missing one kept both its id and its second place.
        QCOMPARE(again.project_ids(), QStringList({again.project_ids()[0], gone_id}));
        QCOMPARE(hd::test::row_meta(*again.sidebar()->row_widget(gone_id))->text(), QString("path missing"));
        QCOMPARE(again.workspace(gone_id)->terminals().count(), 0);
        // Showing a project normally opens its first terminal; without a folder it must stay
        // empty.
        again.show_project(gone_id);
        QCOMPARE(again.workspace(gone_id)->terminals().count(), 0);
        // This window could not read the folder, yet its save has to carry the entry over with
        // path and layout intact.
        again.save();
        Json session = hd::load_session();
        QCOMPARE(int(session["projects"].size()), 2);
        const Json& kept = session["projects"][1];
        HD_COMPARE_JSON(kept["path"], Json(gone.toStdString()));
        QVERIFY2(kept["layout"].dump().find("\"text\":\"kept\"") != std::string::npos, kept.dump().c_str());
        QVERIFY(!QFileInfo::exists(gone)); // never made again
        // Removed by the user: gone for good.
        again.close_project(gone_id, false);
        // Loaded again with no save() in between: closing the project has already written the
        // shorter list.
        session = hd::load_session();
        QCOMPARE(int(session["projects"].size()), 1);
        HD_COMPARE_JSON(session["projects"][0]["path"], Json(a.toStdString()));
    }

    // The first column is raw JSON that is pasted into the session file, which is why the text
    // value brings its own quotes.
    void font_size_from_the_session_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("after_zoom_in");
        // Loading does not clamp, but zooming does: 40 is taken as it is, then 40 + 1 = 41 is cut
        // to the maximum of 32. Unusable values fall back to 13, and one step gives 14.
        QTest::newRow("40 stays unclamped") << QByteArray("40") << 40 << 32;
        QTest::newRow("zero is unusable") << QByteArray("0") << 13 << 14;
        QTest::newRow("negative") << QByteArray("-3") << 13 << 14;
        QTest::newRow("text") << QByteArray("\"big\"") << 13 << 14;
        QTest::newRow("at the top") << QByteArray("32") << 32 << 32;
    }
    void font_size_from_the_session() {
        QFETCH(QByteArray, stored);
        QFETCH(int, size);
        QFETCH(int, after_zoom_in);
        Sandbox box;
        // The session file is written by hand before any window exists, so its folder has to be
        // made first.
        QVERIFY(hd::ensure_dirs());
        QVERIFY(hd::test::write_text(hd::session_file(), "{\"font_size\": " + stored + "}"));
        MainWindow w(quiet_window_options());
        QCOMPARE(w.font_size(), size);
        w.zoom_font(+1);
        QCOMPARE(w.font_size(), after_zoom_in);
    }

    // The renderer can come from the environment or from the session file. The first half sets
    // them against each other, and the environment must win; the second half removes the variable,
    // and the session's value counts.
    void renderer_pinned_by_the_environment() {
        Sandbox box;
        QVERIFY(hd::ensure_dirs());
        QVERIFY(hd::test::write_text(hd::session_file(), R"({"renderer": "native"})"));
        box.set_env("HARROWDECK_RENDERER", QByteArray("xterm"));
        // The variable is read by load_config(), so each change to the environment needs another
        // call before the next window is built.
        hd::load_config();
        { MainWindow w(quiet_window_options()); }
        QCOMPARE(hd::get_renderer(), QString("xterm"));
        box.set_env("HARROWDECK_RENDERER", std::nullopt);
        hd::load_config();
        QVERIFY(hd::test::write_text(hd::session_file(), R"({"renderer": "xterm"})"));
        { MainWindow w(quiet_window_options()); }
        QCOMPARE(hd::get_renderer(), QString("xterm"));
    }

    void project_shortcut_rows() {
        Sandbox box;
        MainWindow w(quiet_window_options());
        const hd::Project a = w.add_project(box.make_folder("a"));
        w.add_project(box.make_folder("b"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The digit is the row counted from 1. Project b was added last and is on screen, so the
        // key really has to switch to a.
        QTest::keyClick(&w, Qt::Key_1, hd::CMD);
        QCOMPARE(w.shown_project_id().value_or(""), a.id);
        QTest::keyClick(&w, Qt::Key_9, hd::CMD); // no ninth row: nothing
        QCOMPARE(w.shown_project_id().value_or(""), a.id);
    }
};

HD_TEST_MAIN(MainWindowProjectsTest)
#include "tst_main_window_projects.moc"
