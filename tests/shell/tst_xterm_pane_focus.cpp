// In the web (xterm.js) renderer a new pane takes the keyboard the way a painted one does: made by
// the window's shortcut or the header's "+ Terminal", or given it by its start button, what the
// user types next lands in that pane's shell, without a click into it first.
#include "base/config.h"
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "terminal/terminal_panel.h"
#include "terminal/web_terminal/web_terminal.h"
#include "tests/shell/window_options.h"
#include "tests/support/test_main.h"
#include "tests/support/web_sandbox.h"
#include "tests/terminal/terminal_panel_parts.h"
#include "tests/terminal/terminal_screen.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest>

using hd::MainWindow;
using hd::ProjectWorkspace;
using hd::TerminalPanel;
using hd::test::quiet_window_options;
using hd::test::Sandbox;
using hd::test::screen_of;

namespace {

constexpr int WAIT_MS = 60000;

const bool shared_contexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

hd::WebTerminal* web(TerminalPanel* panel) {
    return qobject_cast<hd::WebTerminal*>(panel->terminal());
}

bool shell_ready(TerminalPanel* panel) {
    hd::WebTerminal* t = web(panel);
    return t && t->page_ready() && t->shell_pid() && !screen_of(t, WAIT_MS).trimmed().isEmpty();
}

// Types a command at whatever has the keyboard and waits for its answer in `panel`.
bool typed_into(TerminalPanel* panel, const QString& tag) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !panel->terminal()->isAncestorOf(focused)) {
        qWarning("the keyboard is in %s", focused ? focused->metaObject()->className() : "nothing");
        return false;
    }
    QTest::keyClicks(focused, QStringLiteral("echo %1-$((6*7))").arg(tag));
    QTest::keyClick(focused, Qt::Key_Return);
    const bool ok =
        QTest::qWaitFor([&] { return screen_of(panel->terminal(), WAIT_MS).contains(tag + "-42"); }, WAIT_MS);
    if (!ok) qWarning("%s", qPrintable(screen_of(panel->terminal(), WAIT_MS)));
    return ok;
}

QPushButton* header_button(ProjectWorkspace* ws, const QString& text) {
    for (QPushButton* b : ws->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

} // namespace

class XtermPaneFocusTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { qputenv("SHELL", "/bin/bash"); }

    void new_web_panes_take_the_keyboard() {
        Sandbox box;
        box.set_env("HARROWDECK_RENDERER", QByteArray("xterm"));
        hd::load_config();
        MainWindow w(quiet_window_options());
        w.resize(1400, 800);
        w.add_project(box.make_folder("proj"));
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        ProjectWorkspace* ws = w.workspace(w.project_ids()[0]);
        QTRY_COMPARE_WITH_TIMEOUT(ws->terminals().count(), 1, WAIT_MS);
        TerminalPanel* first = ws->terminals().panels()[0];
        QVERIFY(web(first));
        QTRY_VERIFY_WITH_TIMEOUT(shell_ready(first), WAIT_MS);

        // The window's shortcut, pressed with the keyboard in the first pane.
        first->terminal()->focus_terminal();
        QTRY_VERIFY_WITH_TIMEOUT(first->terminal()->isAncestorOf(QApplication::focusWidget()), WAIT_MS);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE_WITH_TIMEOUT(ws->terminals().count(), 2, WAIT_MS);
        TerminalPanel* second = ws->terminals().panels()[1];
        QTRY_VERIFY_WITH_TIMEOUT(shell_ready(second), WAIT_MS);
        QVERIFY(typed_into(second, "by-shortcut"));

        // The header's "+ Terminal".
        QPushButton* plus = header_button(ws, "+ Terminal");
        QVERIFY(plus);
        QTest::mouseClick(plus, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ws->terminals().count(), 3, WAIT_MS);
        TerminalPanel* third = ws->terminals().panels()[2];
        QTRY_VERIFY_WITH_TIMEOUT(shell_ready(third), WAIT_MS);
        QVERIFY(typed_into(third, "by-button"));

        // The start button of a pane that does not have the keyboard.
        QVERIFY(hd::test::start_button(*first)->isVisible());
        QTest::mouseClick(hd::test::start_button(*first), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(first->terminal()->isAncestorOf(QApplication::focusWidget()), WAIT_MS);
        QVERIFY(typed_into(first, "by-start"));
        box.set_env("HARROWDECK_RENDERER", std::nullopt);
        hd::load_config();
    }
};

HD_TEST_MAIN(XtermPaneFocusTest)
#include "tst_xterm_pane_focus.moc"
