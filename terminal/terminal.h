#pragma once
// What every terminal pane offers, whichever renderer draws it: the painted one
// (NativeTerminalWidget) or the xterm.js page (TerminalWidget). The workspace, the terminal
// panel, the git terminal and the main window use only this, so a pane of either kind fits
// everywhere.
#include "terminal/drops.h"

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>

namespace hd {

class Terminal : public QWidget, public TerminalDropTarget {
    Q_OBJECT

  public:
    Terminal(const QString& project_id, const QString& project_name, const QString& cwd, int ansi,
             const QString& terminal_id, QWidget* parent = nullptr);
    ~Terminal() override;

    const QString project_id;
    const QString project_name;
    const QString cwd;
    const int ansi;
    const QString terminal_id; // the pane's 8 hex digits; empty for the git terminal

    // The shell's process id; none before the start and after shutdown().
    virtual std::optional<qint64> shell_pid() const = 0;
    // write(), focus_terminal(), paste_text() and bracketed_paste_mode() come from the drop target:
    // text typed unchanged (dropped while no shell runs), keyboard focus, a paste that never runs
    // on its own, and whether the program asked for bracketed paste.

    // Trailing newlines removed, exactly one LF added.
    virtual void send_command(const QString& command) = 0;
    // Before the start: kept as the initial command (a later call replaces it); after: sent.
    virtual void queue_command(const QString& command) = 0;
    // The visible rows joined by "\n": at once and at full width in the painted terminal, later
    // and with trailing blanks trimmed in the web one ("" when its page cannot answer).
    virtual void read_screen(const std::function<void(const QString&)>& callback) = 0;
    virtual void apply_theme() = 0;
    virtual void set_font_size(int pixels) = 0;
    virtual int font_size() const = 0;
    // Hangs up the shell; exited is raised during the call.
    virtual void shutdown() = 0;
    // One of the terminal commands the key bindings name ("terminal.clear" …); false for others.
    virtual bool run_command(const QString& command) = 0;
    // Whether the shell has been started (commands given before wait for it).
    virtual bool started() const = 0;
    virtual std::optional<QString> pending_command() const = 0;

    // Sees every piece of output, in order, on whichever thread parses it: the painted terminal's
    // reader, so a slow UI thread never holds the output up. It must neither block nor touch
    // widgets. An empty one removes it; once this returns, the previous one is not called again.
    using OutputTap = std::function<void(std::string_view bytes)>;
    virtual void set_output_tap(OutputTap tap);

  signals:
    void exited(hd::Terminal* widget);
    void focusGained(hd::Terminal* widget);
    void bellRang(hd::Terminal* widget);
    // The shell's output decoded; raised only while something listens.
    void outputReceived(const QString& text);
    // The same output as the pseudo-terminal delivered it.
    void outputBytes(const QByteArray& bytes);
    // The shell could not start or ended at once; the pane stays with the reason.
    void shellFailed(hd::Terminal* widget);
    // A full-screen program switched to the alternate screen (true) or back.
    void altScreenChanged(bool on);

  private:
    QMetaObject::Connection tap_connection_;
};

// Strips trailing line breaks and adds one LF: what send_command() types.
QString command_line(const QString& command);

} // namespace hd
