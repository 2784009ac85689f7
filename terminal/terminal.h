#pragma once
// What every terminal pane offers, whichever renderer draws it: the painted one
// (NativeTerminal) or the xterm.js page (WebTerminal). The workspace, the terminal
// panel, the git terminal and the main window use only this, so a pane of either kind fits
// everywhere.
#include "terminal/drops.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>

namespace hd {

class PtySession;

// The shell's lifecycle is the same for both renderers and lives here: the start (with the
// command queued before it typed once the prompt had time to show), a shell that fails at once
// (its message stays in the pane, and Enter starts it again), the hang-up. Everything reaches
// the shell through write(); a renderer only shows output and passes its own keys on.
class Terminal : public QWidget, public TerminalDropTarget {
    Q_OBJECT

  public:
    Terminal(const QString& project_id, const QString& project_name, const QString& cwd, int ansi,
             const QString& terminal_id, const std::optional<QString>& initial_command = std::nullopt,
             QWidget* parent = nullptr);
    ~Terminal() override;

    const QString& project_id() const { return project_id_; }
    const QString& project_name() const { return project_name_; }
    const QString& cwd() const { return cwd_; }
    int ansi() const { return ansi_; }
    // The pane's 8 hex digits; empty for the git terminal.
    const QString& terminal_id() const { return terminal_id_; }

    // The shell's process id; none before the start and after shutdown().
    std::optional<qint64> shell_pid() const;
    // Types the text into the shell unchanged, without Enter; dropped while no shell runs. After
    // a failed start, text with an Enter in it starts the shell again instead.
    void write(const QString& text) override;
    // focus_terminal(), paste_text(), put_at_prompt() and bracketed_paste_mode() come from the
    // drop target too: keyboard focus, a paste, dropped text that never runs on its own, and
    // whether the program asked for bracketed paste.

    // Trailing newlines removed, exactly one LF added.
    void send_command(const QString& command);
    // Before the start: kept as the initial command (a later call replaces it); after: sent.
    void queue_command(const QString& command);
    // The visible rows joined by "\n": at once and at full width in the painted terminal, later
    // and with trailing blanks trimmed in the web one ("" when its page cannot answer).
    virtual void read_screen(const std::function<void(const QString&)>& callback) = 0;
    virtual void apply_theme() = 0;
    virtual void set_font_size(int pixels) = 0;
    virtual int font_size() const = 0;
    // Hangs up the shell; exited is raised during the call.
    virtual void shutdown();
    // One of the terminal commands the key bindings name ("terminal.clear" …); false for others.
    virtual bool run_command(const QString& command) = 0;
    // Whether the shell has been started (commands given before wait for it).
    bool started() const { return started_; }
    // Started, but its shell is not running yet (it waits for the window, or for its turn to be
    // spawned): what is typed meanwhile waits in the terminal for the shell, and nothing else
    // reads the keyboard there yet.
    bool shell_pending() const;
    std::optional<QString> pending_command() const { return pending_command_; }
    // The shell could not start or ended at once: the pane keeps its message and offers a restart.
    bool shell_failed() const { return shell_failed_; }
    // Starts the shell anew after a failed start; nothing otherwise.
    void restart_shell();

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

  protected:
    // Starts the shell (once; a restart goes through restart_shell()).
    void start_shell();
    // The running session, for the renderer's sizes and reading; none without one.
    PtySession* session() const;
    // Key bytes for the shell: kept while the pane waits for the window to be drawn, dropped
    // while no shell runs.
    void write_keys(const QByteArray& bytes);
    // Hangs up and drops the session without a word. A renderer whose members the session's
    // reader uses calls it in its destructor, before they go.
    void end_session();

    // Joins a new session to the renderer: its output and its size. Nothing it raises arrives
    // before this returns.
    virtual void attach_session(PtySession& session) = 0;
    // Shows bytes in the pane as if the shell had written them (a failed start's message).
    virtual void show_local_output(const QByteArray& bytes) = 0;
    // The shell failed at once (true: its message is showing), or starts again (false).
    virtual void shell_failed_changed(bool /*failed*/) {}

  private:
    void begin_shell();
    void on_session_exited(PtySession* session, int status);

    const QString project_id_;
    const QString project_name_;
    const QString cwd_;
    const int ansi_;
    const QString terminal_id_;
    QPointer<PtySession> session_;
    std::optional<QString> pending_command_;
    bool started_ = false;
    bool waiting_for_window_ = false; // started while the window was not yet drawn
    QByteArray early_input_;          // typed meanwhile, for the shell once it runs
    bool shell_failed_ = false;
    QElapsedTimer shell_clock_;
    QMetaObject::Connection tap_connection_;
};

// What a pane shows when its shell could not start (`start_error`, already in the output) or
// ended at once with `status`, ending in the offer to start it again.
QString start_failure_text(const QString& start_error, int status);

// Strips trailing line breaks and adds one LF: what send_command() types.
QString command_line(const QString& command);

} // namespace hd
