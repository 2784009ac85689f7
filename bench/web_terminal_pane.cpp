// One web terminal (the xterm.js page) in a window of about a given grid size, for the
// whole-process figures beside the painted pane: `web_terminal_pane --cols 200 --rows 50
// --command "seq 1 100000; exit"`. The window closes when the shell ends.
#include "terminal/web_terminal/web_terminal.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <cmath>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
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
    hd::TerminalWidget term(QStringLiteral("bench"), QStringLiteral("bench"), cli.value("cwd"), 33,
                            cli.value("font").toInt(), command);
    term.setWindowTitle(QStringLiteral("web_terminal_pane"));
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(cli.value("font").toInt());
    const QFontMetricsF metrics(font);
    const int cols = cli.value("cols").toInt(), rows = cli.value("rows").toInt();
    // The page's cells come close to the font's advance and height; its margin is 4 by 2 pixels.
    term.resize(int(std::ceil(cols * metrics.horizontalAdvance(QLatin1Char('M')))) + 8,
                int(std::ceil(rows * metrics.height())) + 4);
    QObject::connect(&term, &hd::Terminal::exited, &app, &QApplication::quit);
    term.show();
    return app.exec();
}
