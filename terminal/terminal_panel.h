#pragma once
// The docked panel around one shell: the project name as title, the group's saved commands, the
// agent's context use, a floating button that starts the active agent, the dev-server offer, and
// drops of files and todo cards typed at the prompt.
//
// Written in parts: terminal_panel.cpp (building, status, start button, drops, saving) and
// terminal_panel_menu.cpp (the saved-commands menu).
#include "agent_cli/agent_clis.h"
#include "agent_cli/claude_status.h"
#include "base/clickable_label.h"
#include "base/docking_panel.h"
#include "base/json_io.h"
#include "terminal/terminal.h"

#include <QElapsedTimer>
#include <QString>
#include <optional>

class QMenu;
class QMimeData;
class QPushButton;
class QToolButton;

namespace hd {

class ContextPopup;
class DevServerOffer;
class DevServerWatcher;

class TerminalPanel : public DockPanel {
    Q_OBJECT
  public:
    static constexpr const char* KIND = "terminal";

    TerminalPanel(Terminal* terminal, const QString& title, const QString& accent,
                  const QString& project_name, const QString& project_path = {}, QWidget* parent = nullptr);

    QString kind() const override { return QString::fromLatin1(KIND); }

    // The group's saved commands (through the dock area that holds the panel now), else the
    // panel's own list. Edits go to that list in place.
    Json& commands();
    void run_command(const QString& command);
    void set_claude(bool running, const std::optional<Usage>& usage);
    // A pane restored as running Claude Code is saved so until it is seen otherwise: until the
    // status poll finds Claude Code running there (from then on it tracks the poll), or finds it
    // absent for RESTORED_GRACE_MS after the shell typed its start command. A pane of a project
    // or group never shown, whose shell has not started, keeps it however long the program runs.
    void keep_restored_claude();
    static constexpr int RESTORED_GRACE_MS = 20000;
    // Whether an agent CLI (Claude Code or Codex) runs under this pane's shell, whatever the status
    // poll learned of its session; the start button stays hidden meanwhile.
    void set_agent_running(bool running);
    bool agent_running() const { return agent_running_; }
    // Captions the start button for that agent (Claude Code for a name outside AGENT_CLIS).
    void set_agent_label(const QString& agent);
    // Puts up the offer bar for a dev server (the workspace checked it is not shown already).
    void offer_url(const QString& url);
    void restyle() override;
    Json serialize() const override;
    void shutdown() override;
    void focus_content() override;

    // The saved-commands menu as the button opens it; the caller owns it.
    QMenu* build_commands_menu();
    // Asks for a command and its short name, then saves it in the group's list.
    void add_command();
    void remove_command(const QString& command);
    // Where the context popup of that size goes, below the status pill.
    QPoint context_popup_position(QSize popup) const;
    // Types a drop's text into the terminal (as a paste when the shell asked for bracketed
    // paste); false when the payload has nothing to type.
    bool type_drop(const QMimeData* payload);

    Terminal* terminal() const { return terminal_; }
    const QString& project_name() const { return project_name_; }
    const QString& project_path() const { return project_path_; }
    // The terminal's id, saved with the pane and named in the live session file.
    const QString& uid() const { return uid_; }
    // Whether the status poll last found Claude Code running under this pane's shell, and the
    // context use of its session then.
    bool claude_running() const { return claude_running_; }
    const std::optional<Usage>& usage() const { return usage_; }
    // The Claude Code session the pane runs or resumes; set and cleared by the workspace.
    const QString& claude_session() const { return claude_session_; }
    void set_claude_session(const QString& session) { claude_session_ = session; }

  signals:
    void commandsChanged();
    void agentRequested(hd::TerminalPanel* panel);
    void devServerFound(hd::TerminalPanel* panel, const QString& url);
    void webUrlRequested(const QString& url);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void show_commands_menu();
    void show_context_popup();
    void place_start_button();
    // Shows the start button only over a shell prompt: not while an agent CLI runs, nor over a
    // full-screen program (the alternate screen).
    void update_start_button();
    void redraw_pill();

    // Its parts, named for style sheets and tests: terminalCommands (the saved-commands button),
    // terminalPill (the context pill), terminalStart (the start button over the terminal),
    // ContextPopup (the pill's popup, made on the first click) and devServerOffer.
    Terminal* const terminal_;
    const QString project_name_;
    const QString project_path_;
    const QString uid_;
    bool claude_running_ = false;
    QString claude_session_;
    std::optional<Usage> usage_;
    QToolButton* cmd_btn_ = nullptr;
    ClickableLabel* st_claude_ = nullptr;
    QPushButton* start_btn_ = nullptr;
    ContextPopup* context_popup_ = nullptr;
    DevServerOffer* dev_offer_ = nullptr;
    DevServerWatcher* dev_watcher_ = nullptr;

    Json own_commands_ = Json::array();
    QString agent_ = AGENT_CLIS.front().name;
    bool agent_running_ = false;
    bool alt_screen_ = false;
    bool restored_claude_ = false;
    QElapsedTimer absent_since_; // Claude Code not found there since the shell typed its start
};

} // namespace hd
