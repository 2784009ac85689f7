#pragma once
// The set-up of the tests of where the keyboard goes: the window shown and made active as the
// desktop does for a window just opened, one project on screen, where the keys are now, and
// whether a terminal shows what was typed.
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "terminal/terminal.h"
#include "tests/shell/window_options.h"
#include "tests/support/sandbox.h"
#include "tests/terminal/terminal_screen.h"

#include <QApplication>
#include <QTest>

namespace hd::test {

// Whether `text` stands on the screen, also when the row it was typed on wrapped (a prompt with a
// long working folder in it).
inline bool on_screen(Terminal* t, const QString& text) {
    return screen_of(t).remove(QLatin1Char('\n')).contains(text);
}

// The widget the keys go to now.
inline QWidget* focused() {
    return QApplication::focusWidget();
}

// Shows `w` and waits until it is the active window.
inline bool show_active(QWidget& w) {
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

// A window with one project shown and asked to be active (the test waits for that), the keyboard
// in its first terminal.
struct ShownProject {
    explicit ShownProject(Sandbox& box) : window(quiet_window_options()) {
        window.resize(1200, 800);
        window.add_project(box.make_folder("proj"));
        window.show();
        window.activateWindow();
    }
    ProjectWorkspace* workspace() { return window.workspace(window.shown_project_id().value_or(QString())); }
    MainWindow window;
};

} // namespace hd::test
