// The main window's own actions on its workspaces: terminals opened, split below and closed by
// shortcut, the active panel, close requests, font zoom, theme and agent reaching every
// workspace, and quitting (menu, shortcut, signal) with the save before the shutdown.
#include "agent_cli/active_agent.h"
#include "agent_cli/claude_processes.h"
#include "base/config.h"
#include "base/desktop_open.h"
#include "base/docking.h"
#include "base/keys.h"
#include "base/live_session.h"
#include "base/palette.h"
#include "base/session.h"
#include "base/themes.h"
#include "chat/chat_input.h"
#include "chat/chat_panel.h"
#include "chat/chat_view.h"
#include "device/inspector_window.h"
#include "files/workbench_panel.h"
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "terminal/git_terminal.h"
#include "terminal/native_terminal.h"
#include "terminal/terminal_keybindings.h"
#include "terminal/terminal_panel.h"
#include "terminal/todo_board.h"
#include "tests/chat/chat_view_parts.h"
#include "tests/device/fake_device.h"
#include "tests/shell/note_panel.h"
#include "tests/shell/window_options.h"
#include "tests/support/modal_answer.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_main.h"
#include "tests/terminal/terminal_panel_parts.h"

#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QPushButton>
#include <csignal>

using hd::DockPanel;
using hd::Json;
using hd::MainWindow;
using hd::ProjectWorkspace;
using hd::TerminalPanel;
using hd::test::NotePanel;
using hd::test::quiet_window_options;
using hd::test::Sandbox;

namespace {

// Upper limit for waits on real processes, such as shells starting or the whole program running
// and exiting. QTRY_VERIFY_WITH_TIMEOUT returns as soon as its condition holds, so the large value
// costs time only when a check fails.
constexpr int WAIT_MS = 60000;

// Returns once the window is exposed, because key clicks, isVisible() and grabs need a window that
// is really on screen. It returns a bool instead of checking by itself: QVERIFY leaves only the
// function it stands in, so the test has to make the check.
bool show(MainWindow& w) {
    w.resize(1400, 800);
    w.show();
    return QTest::qWaitForWindowExposed(&w);
}

// Widens the pointer to the base class, so that QCOMPARE gets a DockPanel pointer to hold against
// active_panel().
DockPanel* as_panel(TerminalPanel* t) {
    return t;
}

// Counts the terminals in the project's state on disk, over all groups and columns, not those open
// in a window. That lets a test tell what was saved from what is still running, even after the
// shells are gone or when the window lives in another process.
int saved_terminals(const QString& project) {
    int n = 0;
    const Json layout = hd::load_project_state(project)["layout"];
    // Indexing the temporary adds a null "layout" when none is stored. Looking up "groups" in a
    // const null value is not allowed, so the count stops at 0, which also lets a test poll this
    // before the first save.
    if (!layout.is_object()) return 0;
    for (const Json& g : layout["groups"])
        for (const Json& c : g["columns"])
            for (const Json& p : c["panels"])
                if (hd::json_string(p, "kind") == QLatin1String("terminal")) ++n;
    return n;
}

// Finds the action by its visible text, one level below the menu bar. It gives null when the text
// changes or the action moves into a submenu, so the caller checks the result before using it.
QAction* quit_action(MainWindow& w) {
    for (QAction* menu : w.menuBar()->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->text() == QLatin1String("Quit Harrowdeck")) return a;
    return nullptr;
}

} // namespace

// Each test makes its Sandbox before its window or program run. Locals are destroyed in reverse
// order, so the sandbox outlives whatever still works with its folders; keep that order in new
// tests.
class MainWindowActionsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // The SIGTERM test recognises shells by "bash" in their command name, so the SHELL of
        // whoever runs the tests must not decide. It is set before the first window can start a
        // terminal.
        qputenv("SHELL", "/bin/bash");
        hd::test::register_note_kind();
    }

    // Follows three things after each key press: the number of terminals, the dock's columns and
    // the active panel. The window is shown first, since the keys go to the window and not
    // straight to a method.
    void terminals_open_split_below_and_close_by_shortcut() {
        Sandbox box;
        MainWindow w(quiet_window_options());
        const hd::Project p = w.add_project(box.make_folder("a"));
        QVERIFY(show(w));
        ProjectWorkspace* ws = w.workspace(p.id);
        // No key opened this one: adding a project whose folder exists shows it and gives it its
        // first terminal.
        QCOMPARE(ws->terminals().count(), 1);
        QTest::keyClick(&w, Qt::Key_T, hd::CMD); // a new column, active
        QCOMPARE(ws->terminals().count(), 2);
        TerminalPanel* second = ws->terminals().panels()[1];
        QCOMPARE(ws->active_panel(), as_panel(second));
        QCOMPARE(ws->dock()->columns().size(), 2);
        QTest::keyClick(&w, Qt::Key_D, hd::CMD | Qt::ShiftModifier); // below the active one
        QCOMPARE(ws->terminals().count(), 3);
        TerminalPanel* third = ws->terminals().panels()[2];
        // Still two columns for three terminals: the split stacks the new pane under the second
        // one instead of adding a column.
        QCOMPARE(ws->dock()->columns().size(), 2);
        QCOMPARE(ws->dock()->column_of(third), ws->dock()->column_of(second));
        QCOMPARE(ws->active_panel(), as_panel(third));
        QTest::keyClick(&w, Qt::Key_W, hd::CMD); // closes the active one
        // The check is retried while events run, so the pane may leave the list some time after
        // the key press was handled.
        QTRY_COMPARE(ws->terminals().count(), 2);
        // The neighbour takes over (and gets the keys): the one above it in its column.
        QCOMPARE(ws->active_panel(), as_panel(second));
        // Neither press names a pane. The second can close the last terminal only if the first one
        // passed the active role on to it.
        QTest::keyClick(&w, Qt::Key_W, hd::CMD);
        QTest::keyClick(&w, Qt::Key_W, hd::CMD);
        QTRY_COMPARE(ws->terminals().count(), 0);
        QCOMPARE(ws->dock()->columns().size(), 0);
        QVERIFY(!ws->active_panel());
        QTest::keyClick(&w, Qt::Key_W, hd::CMD); // nothing left: nothing happens
        QCOMPARE(ws->terminals().count(), 0);
        // Split with no active terminal: a new column in the shown group.
        QTest::keyClick(&w, Qt::Key_D, hd::CMD | Qt::ShiftModifier);
        QCOMPARE(ws->terminals().count(), 1);
        QCOMPARE(ws->active_panel(), as_panel(ws->terminals().panels()[0]));
    }

    // Emits the inspector's signal by hand instead of picking an element on a device, then follows
    // the text and the picture into the chat. The same inspector object is used throughout, so the
    // title checks show it being pointed at another project, not built anew.
    void inspector_hands_an_element_to_a_chat_of_the_shown_project() {
        Sandbox box;
        hd::test::FakeAdb adb(box); // the inspector lists devices; the machine's adb server stays out of it
        MainWindow w(quiet_window_options());
        const hd::Project a = w.add_project(box.make_folder("a"));
        const hd::Project b = w.add_project(box.make_folder("b"), std::nullopt, false);
        QVERIFY(show(w));
        w.show_project(a.id);
        // The project header's Inspect button shows it.
        QPushButton* inspect = nullptr;
        // The button is found by its label. Inside this loop b is a button and hides the project b
        // declared above.
        for (QPushButton* b : w.workspace(a.id)->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Inspect")) inspect = b;
        QVERIFY(inspect);
        inspect->click();
        hd::InspectorWindow* inspector = w.inspector();
        QVERIFY(inspector && inspector->isVisible());
        QCOMPARE(inspector->findChild<QLabel*>("inspectorTitle")->text(),
                 QStringLiteral("Inspect element — a"));
        const QString crop = box.root() + "/crop.png";
        // Writes a real picture to the path that the signal carries, so the chat has an actual
        // file to take as its attachment.
        QVERIFY(QImage(40, 30, QImage::Format_RGB32).save(crop));
        emit inspector->sendRequested(QStringLiteral("**Element on the Android screen**"), crop);
        ProjectWorkspace* ws = w.workspace(a.id);
        // No chat was opened before, so the single one found in the dock was made by the request
        // itself.
        const auto chats = ws->panels<hd::ChatPanel>(ws->dock());
        QCOMPARE(chats.size(), size_t(1));
        QCOMPARE(hd::test::chat_input(*chats[0]->view())->toPlainText(),
                 QStringLiteral("**Element on the Android screen**\n"));
        QCOMPARE(chats[0]->view()->pending().size(), 1);
        // Text in the input, one pending picture and a view that is not busy: the element is laid
        // out for the user to finish the message, and nothing has been sent.
        QVERIFY(!chats[0]->view()->busy());
        // Another project shown: the inspector hides and points at it.
        w.show_project(b.id);
        QVERIFY(!inspector->isVisible());
        // The first toggle brings the hidden inspector back for project b, the second one below
        // hides it again.
        w.toggle_inspector();
        QCOMPARE(inspector->findChild<QLabel*>("inspectorTitle")->text(),
                 QStringLiteral("Inspect element — b"));
        w.toggle_inspector();
        QVERIFY(!inspector->isVisible());
    }

    // The board and the git terminal are siblings in one parent widget, so their stacking order
    // alone decides which one covers the other.
    void git_terminal_opens_above_the_todo_board() {
        Sandbox box;
        MainWindow w(quiet_window_options());
        const hd::Project p = w.add_project(box.make_folder("a"));
        QVERIFY(show(w));
        ProjectWorkspace* ws = w.workspace(p.id);
        // The board is opened first, so the git terminal has to come up above something already on
        // screen.
        w.toggle_todo_board();
        hd::TodoBoard* board = w.todo_board();
        QVERIFY(board && board->isVisible());
        ws->run_git_command(QStringLiteral("git status"));
        hd::GitTerminal* git = ws->git_terminal();
        QVERIFY(git && git->isVisible());
        // Where the two overlap, the git terminal is the one on top.
        QWidget* layer = git->parentWidget();
        QCOMPARE(board->parentWidget(), layer);
        // Both rectangles are in the coordinates of the shared parent checked just above, so they
        // can be intersected directly. An empty overlap would make the stacking check below
        // meaningless.
        const QRect both = git->geometry().intersected(board->geometry());
        QVERIFY(!both.isEmpty());
        // childAt() gives the innermost visible child at the point, which may be a widget inside
        // the git terminal. That is why an ancestor counts as a match too.
        QWidget* top = layer->childAt(both.center());
        QVERIFY(top == git || git->isAncestorOf(top));
        // It goes and comes back with its project's workspace.
        ws->hide();
        QVERIFY(!git->isVisible());
        ws->show();
        QVERIFY(git->isVisible());
        git->shutdown();
    }

    void a_missing_folder_gets_no_terminal() {
        Sandbox box;
        MainWindow w(quiet_window_options());
        const QString path = box.make_folder("a");
        const hd::Project p = w.add_project(path);
        // Removed only after the project was added: the folder has to be there first for the
        // project to get the one terminal that is counted at the end.
        QVERIFY(QDir(path).removeRecursively());
        hd::test::ModalAnswer box_seen;
        // Arranged before the call, since new_terminal() puts up a message box and the test could
        // not answer it while waiting for the call to return.
        hd::test::answer_next_box(&box_seen, QMessageBox::AcceptRole);
        w.new_terminal();
        QCOMPARE(box_seen.seen, 1);
        QCOMPARE(box_seen.title, QString("Missing folder"));
        QCOMPARE(box_seen.text, path + " no longer exists.");
        w.split_down(); // says nothing
        // This is the terminal from before the folder went away; neither new_terminal() nor
        // split_down() added another.
        QCOMPARE(w.workspace(p.id)->terminals().count(), 1);
    }

    // Emits the panels' own signals in place of clicks, so the window need not be shown.
    void only_terminals_become_active_and_close_requests_close() {
        Sandbox box;
        MainWindow w(quiet_window_options());
        const hd::Project p = w.add_project(box.make_folder("a"));
        ProjectWorkspace* ws = w.workspace(p.id);
        TerminalPanel* term = ws->terminals().panels()[0];
        auto* note = new NotePanel("note", p.hex());
        ws->place_panel(note);
        // Turns null when the note is deleted, so the deletion can be checked without touching the
        // freed object.
        QPointer<NotePanel> guard(note);
        emit note->activated(note);
        QCOMPARE(ws->active_panel(), as_panel(term));
        ws->terminals().new_terminal(false);
        emit term->activated(term);
        QCOMPARE(ws->active_panel(), as_panel(term));
        emit note->closeRequested(note); // its ✕
        // The count is still readable right after the request because the note must not be deleted
        // inside its own signal; the deletion comes later, through the event loop, and the next
        // line waits for it.
        QCOMPARE(note->shutdowns, 1);
        QTRY_VERIFY(guard.isNull());
        emit term->closeRequested(term);
        QTRY_COMPARE(ws->terminals().count(), 1);
        QCOMPARE(ws->active_panel(), as_panel(ws->terminals().panels()[0]));
    }

    void zoom_theme_and_agent_reach_every_workspace() {
        Sandbox box;
        MainWindow w(quiet_window_options());
        const hd::Project a = w.add_project(box.make_folder("a"));
        const hd::Project b = w.add_project(box.make_folder("b")); // shown; a stays hidden
        w.workspace(a.id)->terminals().new_terminal(false);
        QVERIFY(show(w));
        QList<TerminalPanel*> panes;
        for (const QString& id : {a.id, b.id})
            for (TerminalPanel* t : w.workspace(id)->terminals().panels())
                panes << t;
        // Two in a, the one from opening and the one added above, and one in b.
        QCOMPARE(panes.size(), 3);

        // The default size is 13, so +3 gives 16 in all panes, those of the hidden project
        // included.
        w.zoom_font(+3);
        for (TerminalPanel* t : panes)
            QCOMPARE(t->terminal()->font_size(), 16);
        for (const QString& id : {a.id, b.id})
            QCOMPARE(w.workspace(id)->font_size(), 16);
        // There is no save() here: zooming itself stores the size. The fallback of 0 makes a
        // missing entry fail the check.
        QCOMPARE(hd::json_int(hd::load_session(), "font_size", 0), 16LL);
        // 16 + 100 is far past the limit, so every pane has to stop at the maximum.
        w.zoom_font(+100);
        for (TerminalPanel* t : panes)
            QCOMPARE(t->terminal()->font_size(), hd::MAX_FONT_SIZE);

        w.set_theme("Solarized Light");
        QCOMPARE(hd::themes::current_name(), QString("Solarized Light"));
        // Read after set_theme(), since the terminal colours change with the theme.
        const QColor background = hd::TERMINAL_THEME.color("background");
        for (const QString& id : {a.id, b.id}) {
            // Each project is shown in turn because its terminals need a laid-out size before they
            // can be grabbed; the retry below waits for that.
            w.show_project(id);
            for (TerminalPanel* t : w.workspace(id)->terminals().panels()) {
                QTRY_VERIFY(t->terminal()->width() > 10);
                const QImage shot = t->terminal()->grab().toImage();
                QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() - 4),
                         background); // clear of cursor and text
            }
        }
        for (const QString& id : {a.id, b.id})
            QVERIFY(w.workspace(id)->styleSheet().contains(hd::colors().SURFACE_TERM, Qt::CaseInsensitive));

        w.switch_agent("codex");
        QCOMPARE(hd::get_active_agent(), QString("codex"));
        for (TerminalPanel* t : panes)
            QCOMPARE(hd::test::start_button(*t)->text(), QString("Codex"));
        for (const QString& id : {a.id, b.id})
            QCOMPARE(w.workspace(id)->teach_button()->text(), QString("Teach Codex"));
        w.switch_agent("claude");
        for (TerminalPanel* t : panes)
            QCOMPARE(hd::test::start_button(*t)->text(), QString("Claude Code"));
        // The theme is process-wide state, not part of the window, so it is set back for the tests
        // that follow.
        hd::themes::apply("One Dark", true);
    }

    void keyboard_shortcuts_opens_the_binding_file() {
        Sandbox box;
        QStringList opened;
        // Records the path instead of starting a desktop program, and returns true as if the file
        // had been opened. The function holds a reference to the local list, so it is taken out
        // again at the end of the test.
        hd::set_desktop_opener([&](const QString& path) {
            opened << path;
            return true;
        });
        MainWindow w(quiet_window_options());
        // The file must be absent first, so that its size further down proves that opening it also
        // wrote it.
        QVERIFY(!QFileInfo::exists(hd::keybindings_file()));
        w.open_keyboard_shortcuts(); // no project: straight to the desktop
        QCOMPARE(opened, QStringList({hd::keybindings_file()}));
        QVERIFY(QFileInfo(hd::keybindings_file()).size() > 0); // written first
        const hd::Project a = w.add_project(box.make_folder("a"));
        w.open_keyboard_shortcuts(); // through the project's open_path: into a workbench's editor
        // Still one entry: with a project shown, the second call did not go to the desktop.
        QCOMPARE(opened.size(), 1);
        const auto workbenches = w.workspace(a.id)->panels<hd::WorkbenchPanel>();
        QCOMPARE(int(workbenches.size()), 1);
        QCOMPARE(workbenches.front()->open_paths(), QStringList({hd::keybindings_file()}));
        hd::set_desktop_opener({});
    }

    // Both ways of quitting run through the same body and must leave the same files behind.
    void quit_saves_then_shuts_down_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("menu") << "menu";
        QTest::newRow("shortcut") << "shortcut";
    }
    void quit_saves_then_shuts_down() {
        QFETCH(QString, how);
        Sandbox box;
        const QString path = box.make_folder("a");
        QList<qint64> shells;
        {
            MainWindow w(quiet_window_options());
            const hd::Project p = w.add_project(path);
            QVERIFY(show(w));
            ProjectWorkspace* ws = w.workspace(p.id);
            ws->terminals().new_terminal(false);
            ws->terminals().split_down(false);
            // One from opening the project, one new column and one split.
            QCOMPARE(ws->terminals().count(), 3);
            for (TerminalPanel* t : ws->terminals().panels()) {
                // A pane has no process id until its shell has started. The ids are noted now
                // because the panes are gone by the time the processes are checked.
                QTRY_VERIFY_WITH_TIMEOUT(t->terminal()->shell_pid().has_value(), WAIT_MS);
                shells << *t->terminal()->shell_pid();
            }
            // The live session file exists while the window runs, which gives its absence after
            // quitting a meaning.
            QVERIFY(QFileInfo::exists(hd::session_path(path)));
            if (how == "menu") {
                QAction* quit = quit_action(w);
                QVERIFY(quit);
                // The Linux form first, so the menu shows it; the Super form answers too.
                QCOMPARE(quit->shortcut(), QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Q));
                QVERIFY(quit->shortcuts().contains(QKeySequence(hd::CMD | Qt::Key_Q)));
                quit->trigger();
            } else {
                QTest::keyClick(&w, Qt::Key_Q, hd::CMD);
            }
            QTRY_VERIFY(!w.isVisible());
            // Saved before the shells were hung up: all three panes are in the layout.
            QCOMPARE(saved_terminals(path), 3);
            QVERIFY(hd::test::wait_processes_gone(shells));
            QCOMPARE(ws->terminals().count(), 0); // each hang-up closed its pane, without saving
            QVERIFY(!QFileInfo::exists(hd::session_path(path)));
            const QByteArray stored = hd::test::read_bytes(hd::project_dir(path) + "/workspace.json");
            // By now the window holds no panes, so saving would replace the good layout with an
            // empty one. A changed group and an explicit save() must therefore leave the stored
            // bytes as they were.
            ws->add_group("after");
            w.save();
            QCOMPARE(hd::test::read_bytes(hd::project_dir(path) + "/workspace.json"), stored);
        }
        // Built after the first window is destroyed, from the files alone. All three terminals
        // return although each pane had closed during the shutdown.
        MainWindow again(quiet_window_options());
        QCOMPARE(again.workspace(again.project_ids().value(0))->terminals().count(), 3);
    }

    // Runs the real program as a separate process, so its state can be followed only through the
    // files it writes and the process table.
    void sigterm_saves_and_shuts_down_the_program() {
        Sandbox box;
        const QString path = box.make_folder("proj");
        hd::test::ProgramRun run({path});
        // Opened and shown, the project gets a terminal, and that change is saved.
        QVERIFY2(run.wait_until(
                     [&] { return saved_terminals(path) == 1 && QFileInfo::exists(hd::session_path(path)); },
                     WAIT_MS),
                 run.peek_stderr().constData());
        QList<qint64> shells;
        QVERIFY(run.wait_until(
            [&] {
                // The process table is read anew at each poll, and only direct children with
                // "bash" in their name count. The wait ends at the first poll that finds one, so
                // no id is added twice.
                const hd::ProcessTree tree = hd::process_tree();
                const auto it = tree.children.find(run.pid());
                if (it == tree.children.end()) return false;
                for (hd::Pid pid : it->second)
                    if (tree.comm.count(pid) && tree.comm.at(pid).contains("bash")) shells << pid;
                return !shells.isEmpty();
            },
            WAIT_MS));
        run.signal(SIGTERM);
        const auto result = run.wait_for_exit(WAIT_MS);
        QVERIFY(result.finished);
        // Finished with code 0: the signal led to an orderly quit instead of killing the process.
        QCOMPARE(result.exit_code, 0);
        QCOMPARE(saved_terminals(path), 1);
        QVERIFY(!QFileInfo::exists(hd::session_path(path))); // its live entry left with it
        QVERIFY(hd::test::wait_processes_gone(shells));
        const Json session = hd::load_session();
        QCOMPARE(int(session["projects"].size()), 1);
    }
};

// The class with Q_OBJECT is declared in this .cpp file, so the code moc generates for it has to
// be included below, after the declaration.
HD_TEST_MAIN(MainWindowActionsTest)
#include "tst_main_window_actions.moc"
