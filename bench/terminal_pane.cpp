// One painted terminal in a window of a given grid size, for the whole-process figures and for
// trying programs by hand: `terminal_pane --cols 200 --rows 50 --command "seq 1 100000; exit"`.
// The window closes when the shell ends.
#include "terminal/native_terminal.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <cmath>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({"cols", "Grid columns.", "n", "200"});
    cli.addOption({"rows", "Grid rows.", "n", "50"});
    cli.addOption({"font", "Font size in pixels.", "px", "13"});
    cli.addOption({"command", "Typed into the shell once it starts.", "text"});
    cli.addOption({"cwd", "Working folder.", "path", QDir::currentPath()});
    cli.process(app);

    std::optional<QString> command;
    if (cli.isSet("command")) command = cli.value("command");
    hd::NativeTerminalWidget term(QStringLiteral("bench"), QStringLiteral("bench"), cli.value("cwd"), 33,
                                  cli.value("font").toInt(), command);
    term.setWindowTitle(QStringLiteral("terminal_pane"));
    const int cols = cli.value("cols").toInt(), rows = cli.value("rows").toInt();
    term.resize(int(std::ceil(cols * term.painter().cell_width())),
                int(std::ceil(rows * term.painter().cell_height())));
    QObject::connect(&term, &hd::NativeTerminalWidget::exited, &app, &QApplication::quit);
    term.show();
    return app.exec();
}
