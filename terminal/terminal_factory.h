#pragma once
// The one place a terminal pane's renderer is chosen: the renderer in force (get_renderer():
// "native" paints, anything else is the xterm.js page) when the pane or git terminal is made. The
// web renderer lives in a library of its own, which hands its maker in at start-up, so this
// folder's binaries never link the web engine; without it every pane is painted.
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

// Sets the maker of web terminals (an empty one takes it away).
void set_web_terminal_maker(TerminalMaker maker);
bool web_terminal_available();

// A new pane of the renderer in force.
Terminal* make_terminal(const TerminalArgs& args);
// A new pane of the named renderer ("native", else the web one when available).
Terminal* make_terminal(const QString& renderer, const TerminalArgs& args);

} // namespace hd
