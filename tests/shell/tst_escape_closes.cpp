// Escape closes what floats over the panels and leaves pages laid over a panel: the todo board
// (the keys go back to the terminal they came from) and a chat's past conversations.
#include "chat/chat_input.h"
#include "chat/chat_panel.h"
#include "chat/chat_view.h"
#include "chat/history_view.h"
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "terminal/terminal.h"
#include "terminal/terminal_panel.h"
#include "terminal/todo_board.h"
#include "terminal/todo_column_list.h"
#include "tests/chat/chat_view_parts.h"
#include "tests/shell/window_options.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QLineEdit>
#include <QStackedWidget>

using hd::MainWindow;
using hd::ProjectWorkspace;
using hd::test::quiet_window_options;
using hd::test::Sandbox;

// Drives a real main window with synthetic keys and checks two things after each Escape: what is
// shown and which widget has the keyboard. Each test builds its own Sandbox and window, adds a
// project and waits for the window to become active before asking about focus, because
// QApplication::focusWidget is null while no widget of the application has the focus. Changes of
// focus and page are polled with the QTRY macros, which keep the event loop turning until the
// condition holds or time runs out.
class EscapeClosesTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before the first window is made, so SHELL has the same value on every machine.
    void initTestCase() { qputenv("SHELL", "/bin/bash"); }

    void escape_closes_the_todo_board_data() {
        QTest::addColumn<bool>("clicked_into");
        QTest::newRow("opened by its key") << false;
        QTest::newRow("after a click on one of its columns") << true;
    }
    void escape_closes_the_todo_board() {
        QFETCH(bool, clicked_into);
        Sandbox box;
        MainWindow w(quiet_window_options());
        w.resize(1300, 800);
        const hd::Project p = w.add_project(box.make_folder("proj"));
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        ProjectWorkspace* ws = w.workspace(p.id);
        QTRY_COMPARE(ws->terminals().count(), 1);
        hd::Terminal* terminal = ws->terminals().panels()[0]->terminal();
        // The terminal must hold the keys before the board opens: the last check expects them back
        // in this very widget.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(terminal));
        QTest::keyClick(terminal, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
        hd::TodoBoard* board = w.todo_board();
        QVERIFY(board && board->isVisible());
        if (clicked_into) {
            // A scroll area gets its mouse events on its viewport, so the click is sent there and
            // not to the column itself.
            QTest::mouseClick(board->column(QStringLiteral("doing"))->viewport(), Qt::LeftButton);
        }
        QTRY_VERIFY(board->isAncestorOf(QApplication::focusWidget()));
        // Escape goes to the focused widget inside the board, not to the board, so the key has to
        // work from there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!board->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(terminal));
    }

    void escape_leaves_the_past_conversations() {
        Sandbox box;
        MainWindow w(quiet_window_options());
        w.resize(1300, 800);
        const hd::Project p = w.add_project(box.make_folder("proj"));
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        ProjectWorkspace* ws = w.workspace(p.id);
        hd::ChatPanel* chat = ws->new_chat();
        QVERIFY(chat);
        hd::ChatView* view = chat->view();
        QStackedWidget* stack = hd::test::chat_stack(*view);
        hd::HistoryView* history = hd::test::chat_history(*view);
        // A new chat opens on its past conversations; the button shows them again.
        QTRY_COMPARE(stack->currentWidget(), static_cast<QWidget*>(history));
        // Round 0 leaves the page the chat opened on, round 1 the page brought back by the button,
        // so Escape is tried after both ways in.
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {
                hd::test::history_button(*view)->click();
                QTRY_COMPARE(stack->currentWidget(), static_cast<QWidget*>(history));
                // After the button the search for focus is the view's own work: its line edit must
                // have the keys without the test setting them, as round 0 does.
                QTRY_COMPARE(QApplication::focusWidget(),
                             static_cast<QWidget*>(history->findChild<QLineEdit*>()));
            } else {
                history->findChild<QLineEdit*>()->setFocus();
                QTRY_VERIFY(history->isAncestorOf(QApplication::focusWidget()));
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(stack->currentWidget() != history);
            QTRY_VERIFY(view->isAncestorOf(QApplication::focusWidget()));
        }
    }
};

HD_TEST_MAIN(EscapeClosesTest)
#include "tst_escape_closes.moc"
