#pragma once
// The one place a terminal pane's renderer is chosen: the renderer in force (get_renderer():
// "native" paints, anything else is the xterm.js page) when the pane or git terminal is made. The
// web renderer lives in the web engine module (base/web_engine_loader.h), loaded when the
// first web terminal is made, so no binary of this folder links the web engine; where the module
// cannot be loaded the pane is painted, and standard error says so once.
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace hd {

class Terminal;

struct TerminalArgs {
    QString project_id;
    QString project_name;
    QString cwd;
    int ansi = 0;
    int font_size = 13;
    std::optional<QString> initial_command;
    QWidget* parent = nullptr;
    QString terminal_id;
};

using TerminalMaker = std::function<Terminal*(const TerminalArgs&)>;

// Sets a maker of web terminals that goes before the module's (an empty one takes it away).
void set_web_terminal_maker(TerminalMaker maker);
// Whether web terminals can be made; loads the web engine module.
bool web_terminal_available();

// A new pane of the renderer in force.
Terminal* make_terminal(const TerminalArgs& args);
// A new pane of the named renderer ("native", else the web one when available).
Terminal* make_terminal(const QString& renderer, const TerminalArgs& args);

} // namespace hd
