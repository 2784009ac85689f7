// What the user types after showing another project lands in that project's terminal: after
// Alt+digit, Control+PageDown/PageUp and a click on the project list, at start after the session
// comes back, and after the shown project closes. Nothing typed presses a button on the way.
#include "base/docking.h"
#include "shell/group_chip.h"
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "shell/sidebar.h"
#include "terminal/terminal.h"
#include "terminal/terminal_panel.h"
#include "tests/shell/keyboard_window.h"
#include "tests/support/test_main.h"
#include "tests/terminal/terminal_screen.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>

using hd::MainWindow;
using hd::ProjectWorkspace;
using hd::TerminalPanel;
using hd::test::focused;
using hd::test::on_screen;
using hd::test::quiet_window_options;
using hd::test::Sandbox;
using hd::test::screen_of;
using hd::test::show_active;

namespace {

// Types into whichever widget has the keyboard and reads the outcome from a terminal's screen, so
// keys that land elsewhere make the test fail. The tests with a terminal keep one order: bring the
// project up, wait for the focus, wait for the shell, type an echo line, look for its output. The
// focus is awaited first because type_line sends its keys wherever the focus is at that moment.
// The last test shows a project without a terminal and checks that its workspace takes the keys
// instead.
constexpr int WAIT_MS = 30000;

// Types a line where the keyboard is, as the desktop would deliver it, Enter included.
void type_line(const QString& text) {
    QTest::keyClicks(focused(), text);
    // The focus is asked for again, so Enter goes where the keyboard is after the text, even if
    // the text moved it.
    QTest::keyClick(focused(), Qt::Key_Return);
}

// A process id alone is not enough, since the shell may not have printed yet; something other than
// blanks must be on the screen too.
bool shell_ready(TerminalPanel* panel) {
    return panel->terminal()->shell_pid().has_value() && !screen_of(panel->terminal()).trimmed().isEmpty();
}

} // namespace

class KeyboardHomeTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { qputenv("SHELL", "/bin/bash"); }

    void typing_after_a_project_switch_reaches_its_terminal_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("typed_there_before");
        // Two histories times four ways give eight rows. With only a and b in the window, both
        // Ctrl+PageDown and Ctrl+PageUp have to lead from a to b, so one of them must wrap round
        // the end of the list.
        for (bool before : {false, true}) {
            const char* history = before ? "last typed in its first terminal" : "never typed in";
            QTest::addRow("Alt+2, %s", history) << "alt" << before;
            QTest::addRow("Ctrl+PageDown, %s", history) << "next" << before;
            QTest::addRow("Ctrl+PageUp, %s", history) << "previous" << before;
            QTest::addRow("a click on its row, %s", history) << "click" << before;
        }
    }
    void typing_after_a_project_switch_reaches_its_terminal() {
        QFETCH(QString, way);
        QFETCH(bool, typed_there_before);
        Sandbox box;
        MainWindow w(quiet_window_options());
        w.resize(1300, 800);
        const hd::Project a = w.add_project(box.make_folder("a"));
        // b opens in the background, as restored projects do: its panes never had the keys.
        const hd::Project b = w.add_project(box.make_folder("b project"), std::nullopt, false);
        ProjectWorkspace* wb = w.workspace(b.id);
        wb->terminals().new_terminal(false);
        wb->terminals().new_terminal(false);
        QVERIFY(show_active(w));
        ProjectWorkspace* wa = w.workspace(a.id);
        QTRY_COMPARE(focused(), static_cast<QWidget*>(wa->terminals().panels()[0]->terminal()));
        TerminalPanel* expected = wb->terminals().panels()[1]; // the active one
        if (typed_there_before) {
            // In b the user typed into its first terminal, then clicked its group chip (which
            // keeps the keys), then went back to a.
            w.sidebar()->select(b.id);
            // This is deliberately not panels()[1], the terminal expected otherwise, so a switch
            // that ignored where the user last typed would fail here.
            expected = wb->terminals().panels()[0];
            expected->terminal()->setFocus();
            QTRY_COMPARE(focused(), static_cast<QWidget*>(expected->terminal()));
            QTest::mouseClick(wb->chip(0), Qt::LeftButton);
            QTest::keyClick(focused(), Qt::Key_1, Qt::AltModifier);
            // The window must really be back on a, or the switch under test below would start from
            // b and prove nothing.
            QCOMPARE(w.shown_project_id().value_or(""), a.id);
            QTRY_COMPARE(focused(), static_cast<QWidget*>(wa->terminals().panels()[0]->terminal()));
        }

        if (way == "alt") QTest::keyClick(focused(), Qt::Key_2, Qt::AltModifier);
        if (way == "next") QTest::keyClick(focused(), Qt::Key_PageDown, Qt::ControlModifier);
        if (way == "previous") QTest::keyClick(focused(), Qt::Key_PageUp, Qt::ControlModifier);
        if (way == "click") {
            hd::Sidebar* list = w.sidebar();
            // The row's rectangle is in viewport coordinates, so the click goes to the viewport;
            // item(1) is the second row, b.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(1)).center());
        }
        QCOMPARE(w.shown_project_id().value_or(""), b.id);
        // The test sets no focus after the switch: the window has to bring it to the terminal by
        // itself.
        QTRY_COMPARE(focused(), static_cast<QWidget*>(expected->terminal()));
        QTRY_VERIFY_WITH_TIMEOUT(shell_ready(expected), WAIT_MS);
        // The shell works out $((40+2)), so "typed after 42 switch" can appear only as output. The
        // typed line itself, echoed on the screen, still shows the sum and does not match.
        type_line(QStringLiteral("echo typed after $((40+2)) switch"));
        QTRY_VERIFY2_WITH_TIMEOUT(on_screen(expected->terminal(), "typed after 42 switch"),
                                  qPrintable(screen_of(expected->terminal())), WAIT_MS);
        QVERIFY(!QApplication::activeModalWidget()); // no Space pressed a button on the way
    }

    void after_the_session_comes_back_the_shown_terminal_has_the_keys() {
        Sandbox box;
        const QString a = box.make_folder("a"), b = box.make_folder("b");
        QString shown;
        {
            // The inner block destroys this window before the second is built, so the two never
            // live side by side. The id is kept outside because it is needed afterwards.
            MainWindow first(quiet_window_options());
            first.add_project(a);
            shown = first.add_project(b).id;
            first.save();
        }
        MainWindow w(quiet_window_options());
        // No project is added to this window: what it shows comes from what the first one saved,
        // with b shown as the last added.
        QCOMPARE(w.shown_project_id().value_or(""), shown);
        QVERIFY(show_active(w));
        ProjectWorkspace* ws = w.workspace(shown);
        QTRY_COMPARE(ws->terminals().count(), 1);
        hd::Terminal* terminal = ws->terminals().panels()[0]->terminal();
        QTRY_COMPARE(focused(), static_cast<QWidget*>(terminal));
        QTRY_VERIFY_WITH_TIMEOUT(shell_ready(ws->terminals().panels()[0]), WAIT_MS);
        // As above, the sum keeps the echoed command from passing for its output: only a shell
        // that ran the line prints 42.
        type_line(QStringLiteral("echo back at $((6*7)) start"));
        QTRY_VERIFY2_WITH_TIMEOUT(on_screen(terminal, "back at 42 start"), qPrintable(screen_of(terminal)),
                                  WAIT_MS);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void after_the_shown_project_closes_the_next_one_has_the_keys() {
        Sandbox box;
        MainWindow w(quiet_window_options());
        w.resize(1300, 800);
        const hd::Project a = w.add_project(box.make_folder("a"));
        const hd::Project b = w.add_project(box.make_folder("b"));
        QVERIFY(show_active(w));
        // Project b needs its terminal up before it is closed, so that a live panel goes away and
        // the keys have to move to a.
        QTRY_COMPARE(w.workspace(b.id)->terminals().count(), 1);
        w.close_project(b.id, false);
        QCOMPARE(w.shown_project_id().value_or(""), a.id);
        hd::Terminal* terminal = w.workspace(a.id)->terminals().panels()[0]->terminal();
        QTRY_COMPARE(focused(), static_cast<QWidget*>(terminal));
        QTRY_VERIFY_WITH_TIMEOUT(shell_ready(w.workspace(a.id)->terminals().panels()[0]), WAIT_MS);
        type_line(QStringLiteral("echo after $((40+2)) close"));
        QTRY_VERIFY2_WITH_TIMEOUT(on_screen(terminal, "after 42 close"), qPrintable(screen_of(terminal)),
                                  WAIT_MS);
    }

    void a_space_with_nothing_to_type_into_presses_no_button() {
        // A project whose folder went away has no terminal: the keys still stay off the buttons.
        Sandbox box;
        MainWindow w(quiet_window_options());
        const hd::Project a = w.add_project(box.make_folder("a"));
        const QString gone = box.make_folder("gone");
        const hd::Project b = w.add_project(gone, std::nullopt, false);
        // The folder goes after b was added in the background but before b is first shown, which
        // is why no terminal is expected below.
        QVERIFY(QDir(gone).removeRecursively());
        QVERIFY(show_active(w));
        QTest::keyClick(focused(), Qt::Key_2, Qt::AltModifier);
        QCOMPARE(w.shown_project_id().value_or(""), b.id);
        QCOMPARE(w.workspace(b.id)->terminals().count(), 0);
        // With no terminal to take them, the keys rest on the workspace widget itself, where stray
        // typing presses nothing.
        QTRY_COMPARE(focused(), static_cast<QWidget*>(w.workspace(b.id)));
        // Space presses a focused QPushButton, so it is the key that would show a wrong focus. The
        // text typed next holds two more spaces.
        QTest::keyClick(focused(), Qt::Key_Space);
        QTest::keyClicks(focused(), QStringLiteral("npm run dev"));
        // An open modal dialog would be the visible trace of a button pressed by one of those
        // spaces.
        QVERIFY(!QApplication::activeModalWidget());
        // The project list's New and Open are the mouse's: the keyboard never stops on them.
        for (QPushButton* button : w.findChildren<QPushButton*>(QStringLiteral("sidebarNew")))
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        for (QPushButton* button : w.findChildren<QPushButton*>(QStringLiteral("sidebarOpen")))
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        // Project a matters only as the one shown at first, so that Alt+2 is a real switch.
        Q_UNUSED(a);
    }
};

HD_TEST_MAIN(KeyboardHomeTest)
#include "tst_keyboard_home.moc"
