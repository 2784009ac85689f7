#pragma once
// The main window as most window tests want it: no git or agent-status pollers running beside
// the test, and no update check.
#include "shell/main_window.h"

namespace hd::test {

inline MainWindow::Options quiet_window_options() {
    MainWindow::Options o;
    o.pollers = false;
    o.update_checker = false;
    return o;
}

} // namespace hd::test
