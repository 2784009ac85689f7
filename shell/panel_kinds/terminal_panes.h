#pragma once
// A workspace's terminal panes: new ones placed in a group, the agent started in one, the Claude
// Code session each runs and the figures the status poll finds for it, and the workspace's part
// of the window's terminal directory. The workspace holds one and answers the terminal kind
// through it.
#include "shell/panel_kinds/terminal_context.h"

#include <QPointer>
#include <optional>
#include <vector>

namespace hd {

class ProjectWorkspace;
class Terminal;
class TerminalDirectory;
struct StatusSnapshot;

class TerminalPanes : public TerminalContext {
  public:
    explicit TerminalPanes(ProjectWorkspace& workspace) : workspace_(workspace) {}

    std::vector<TerminalPanel*> panels() const; // in panel order
    int count() const;
    // The active panel's terminal; none when the active panel is not a terminal.
    Terminal* active_terminal() const;

    // A new pane in the group (the shown one when none is given), placed but not focused.
    TerminalPanel* make_terminal(const QString& title = {},
                                 const std::optional<QString>& command = std::nullopt, bool new_column = true,
                                 DockArea* group = nullptr, const QString& terminal_id = {});
    // A pane in a new column of the shown group whose shell runs `command` first; active,
    // focused and scrolled to.
    TerminalPanel* terminal_in(const QString& title, const QString& command);
    // `scroll` off: the strip stays where it is (a terminal the program adds beside a restored
    // layout must not hide that layout's first column).
    Terminal* new_terminal(bool focus = true, bool scroll = true);
    // A pane below the active one, in its column.
    Terminal* split_down(bool focus = true);

    void start_agent(TerminalPanel* panel) override;
    // The Claude Code session the pane runs, kept for its restore ("" forgets it).
    void remember_session(TerminalPanel* panel, const QString& session_id);
    // Each pane's agent, session and usage from a status poll.
    void apply_claude_status(const StatusSnapshot& snapshot);

    // The window's terminal directory: the panes are listed there at once and again whenever one
    // comes, goes or moves (publish), until the workspace closes (withdraw).
    void set_directory(TerminalDirectory* directory);
    void publish();
    void withdraw();

    // Terminals made so far; numbers the default titles "zsh <n>". A restore starts it again.
    int counter = 0;

    int next_terminal_number() override { return ++counter; }
    void offer_dev_server(TerminalPanel* panel, const QString& url) override;
    // The address of the dev server a pane of the project found last, while that pane is open;
    // empty otherwise. A browser opened without an address shows it.
    QString found_dev_server() const;
    BrowserPanel* show_url(const QString& address, DockArea* group) override;
    void terminal_bell(DockPanel* panel, QWidget* terminal) override;
    void declare_session(const QString& session_id) override;
    void open_pane(bool below) override;

  private:
    ProjectWorkspace& workspace_;
    QPointer<TerminalDirectory> directory_;
    QString found_url_;
    QPointer<TerminalPanel> found_in_;
};

} // namespace hd
