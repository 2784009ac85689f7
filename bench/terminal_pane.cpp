// One painted terminal in a window of a given grid size, for the whole-process figures and for
// trying programs by hand: `terminal_pane --cols 200 --rows 50 --command "seq 1 100000; exit"`.
// The window closes when the shell ends.
#include "pane_options.h"
#include "terminal/native_terminal.h"

#include <QApplication>
#include <cmath>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const hd::bench::PaneOptions options = hd::bench::read_pane_options(app);
    hd::NativeTerminal term(QStringLiteral("bench"), QStringLiteral("bench"), options.cwd, 33, options.font,
                            options.command);
    term.setWindowTitle(QStringLiteral("terminal_pane"));
    term.resize(int(std::ceil(options.cols * term.painter().cell_width())),
                int(std::ceil(options.rows * term.painter().cell_height())));
    QObject::connect(&term, &hd::NativeTerminal::exited, &app, &QApplication::quit);
    term.show();
    return app.exec();
}
