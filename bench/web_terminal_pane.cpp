// One web terminal (the xterm.js page) in a window of about a given grid size, for the
// whole-process figures beside the painted pane: `web_terminal_pane --cols 200 --rows 50
// --command "seq 1 100000; exit"`. The window closes when the shell ends.
#include "pane_options.h"
#include "terminal/web_terminal/web_terminal.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <cmath>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const hd::bench::PaneOptions options = hd::bench::read_pane_options(app);
    hd::WebTerminal term(QStringLiteral("bench"), QStringLiteral("bench"), options.cwd, 33, options.font,
                         options.command);
    term.setWindowTitle(QStringLiteral("web_terminal_pane"));
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(options.font);
    const QFontMetricsF metrics(font);
    const int cols = options.cols, rows = options.rows;
    // The page's cells come close to the font's advance and height; its margin is 4 by 2 pixels.
    term.resize(int(std::ceil(cols * metrics.horizontalAdvance(QLatin1Char('M')))) + 8,
                int(std::ceil(rows * metrics.height())) + 4);
    QObject::connect(&term, &hd::Terminal::exited, &app, &QApplication::quit);
    term.show();
    return app.exec();
}
