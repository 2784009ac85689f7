#pragma once
// What the terminal kind alone asks of the workspace: numbering new panes, starting the agent
// from a pane's button, a dev server a pane found, a bell, and a restored pane's session for the
// status poller. Only the terminal kind includes this; the other kinds see a name at most.
#include <QString>

class QWidget;

namespace hd {

class BrowserPanel;
class DockArea;
class DockPanel;
class TerminalPanel;

class TerminalContext {
  public:
    // The next default terminal number ("zsh <n>"); a restore starts again from 1.
    virtual int next_terminal_number() = 0;
    // The pane's start button: the active agent, typed into its shell.
    virtual void start_agent(TerminalPanel* panel) = 0;
    // The pane's shell printed a dev server's address: offered unless its group shows it.
    virtual void offer_dev_server(TerminalPanel* panel, const QString& url) = 0;
    // An address from the pane, shown in the group's browser.
    virtual BrowserPanel* show_url(const QString& address, DockArea* group) = 0;
    virtual void terminal_bell(DockPanel* panel, QWidget* terminal) = 0;
    virtual void declare_session(const QString& session_id) = 0;
    // A pane the user asked for, with the keyboard: in a new column of the shown group, or below
    // the active pane. A project folder that is gone is said so instead.
    virtual void open_pane(bool below) = 0;

  protected:
    ~TerminalContext() = default;
};

} // namespace hd
