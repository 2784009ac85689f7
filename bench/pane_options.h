#pragma once
// The command line both terminal panes of the whole-process figures take (terminal_pane and
// web_terminal_pane): the grid to size the window to, the font size, what to type into the shell
// and where it starts.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QString>
#include <optional>

namespace hd::bench {

struct PaneOptions {
    int cols = 200;
    int rows = 50;
    int font = 13; // pixels
    std::optional<QString> command;
    QString cwd;
};

inline PaneOptions read_pane_options(const QApplication& app) {
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({"cols", "Grid columns.", "n", "200"});
    cli.addOption({"rows", "Grid rows.", "n", "50"});
    cli.addOption({"font", "Font size in pixels.", "px", "13"});
    cli.addOption({"command", "Typed into the shell once it starts.", "text"});
    cli.addOption({"cwd", "Working folder.", "path", QDir::currentPath()});
    cli.process(app);
    PaneOptions out;
    out.cols = cli.value("cols").toInt();
    out.rows = cli.value("rows").toInt();
    out.font = cli.value("font").toInt();
    if (cli.isSet("command")) out.command = cli.value("command");
    out.cwd = cli.value("cwd");
    return out;
}

} // namespace hd::bench
