#pragma once
// One open project's page: a header over a stack of groups. A group is a named strip of docked
// columns (a DockArea) with its own working folder, saved commands and chat sessions. Only the
// workspace places and closes panels; their kinds (panel_kinds/) make and wire them.
//
// Written in parts: this file's .cpp (header, groups, folders, git, fan-out, shutdown),
// workspace_panels.cpp (placing panels, the active panel, the change hook), workspace_chats.cpp
// (sending to a chat, and the chat sessions of each group), workspace_ask.cpp (asking Claude
// Code), workspace_snapshot.cpp (what phones see) and workspace_state.cpp (the saved layout and
// the live session file); its terminal panes are panel_kinds/terminal_panes.h's. How each kind of panel is
// built, wired and written is the kind's own (panel_kinds/); the workspace is the context they are built in.
#include "agent_cli/agent_clis.h"
#include "base/config.h"
#include "base/docking_panel.h"
#include "base/json_io.h"
#include "base/models.h"
#include "shell/panel_kinds/panel_context.h"
#include "shell/panel_kinds/terminal_panes.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QFrame;

namespace hd {

class AgentsPanel;
class BrowserPanel;
class ElidedLabel;
class FoldingButtonRow;
class WorkbenchPanel;
class ChatPanel;
class ProfilerPanel;
class ProjectPanel;
class DockArea;
class DockPanel;
class GitTerminal;
class GroupChip;
class Terminal;
class TerminalPanel;
class StateFileWatch;

// True when the project's folder is there; otherwise says "Missing folder" in a warning box.
// What closing the panel would end, as the question to the user: Claude Code or Codex running in
// a terminal, or a chat's agent in the middle of an answer; "" when nothing is at work.
QString agent_at_work(DockPanel* panel);
// The same for several panels about to close together (a group): the one panel's question when
// one is at work.
QString agents_at_work(const std::vector<DockPanel*>& panels);

bool folder_present_or_warn(QWidget* parent, const Project& project);

class ProjectWorkspace : public QWidget, public PanelContext {
    Q_OBJECT
  public:
    explicit ProjectWorkspace(const Project& project, int font_size = DEFAULT_FONT_SIZE,
                              QWidget* parent = nullptr);
    ~ProjectWorkspace() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  public:
    const Project& project() const { return project_; }
    int font_size() const override { return font_size_; }

    // Groups.
    DockArea* dock() const; // the shown group
    std::vector<DockArea*> docks() const;
    int group_count() const;
    int active_group() const;
    int group_index(const DockArea* area) const; // -1 when not one of ours
    QString group_name(int index) const;
    GroupChip* chip(int index) const;
    DockArea* add_group(const QString& name = {}, bool activate = true);
    void set_group(int index);
    void rename_group(int index, const QString& name); // a blank name changes nothing
    void ask_rename_group(int index);
    void close_group(int index);
    // The absolute folder where a group's new panes start; any other value means the shown group.
    QString group_cwd(const DockArea* area = nullptr) const override;
    QString group_cwd_at(int index) const;
    void set_group_cwd(int index, const QString& path);
    void ask_group_cwd(int index);
    Json commands() const;                   // the shown group's saved commands
    void set_commands(const Json& commands); // the first group's, from an older project state

    // Header.
    void restyle_header();
    void set_teach_visible(bool missing);
    void set_teach_label(const QString& agent);
    void set_git_label(const QString& text, const QString& detail = {});
    QLabel* git_label() const;
    FoldingButtonRow* header_buttons() const { return fold_row_; }
    QPushButton* teach_button() const { return teach_btn_; }

    // Panels.
    std::vector<DockPanel*> all_panels() const; // group by group, column by column, top to bottom
    // The panels of one kind in that order: of one group, or of every group when none is given
    // (none for a group that is not ours).
    std::vector<DockPanel*> panels_of_kind(const QString& kind, const DockArea* group = nullptr) const;
    // The same for the kind whose panel class is `Panel` (a stand-in keeping an entry of that
    // kind this build cannot show is left out).
    template <typename Panel> std::vector<Panel*> panels(const DockArea* group = nullptr) const {
        std::vector<Panel*> out;
        for (DockPanel* panel : panels_of_kind(QString::fromLatin1(Panel::KIND), group))
            if (auto* typed = qobject_cast<Panel*>(panel)) out.push_back(typed);
        return out;
    }
    DockPanel* active_panel() const { return active_.data(); }
    // Puts a panel into a group (the shown one when none is given).
    void place_panel(DockPanel* panel, DockArea* group = nullptr, bool new_column = true);
    // A new panel of a registered kind from the few keys it starts from, in a new column of the
    // group (the shown one when none is given), scrolled to and focused; none for an unknown kind.
    DockPanel* open_panel(const QString& kind, const Json& entry = Json::object(), DockArea* group = nullptr);
    // Opens a panel the way its kind offers it (the header button and the Panel menu entry of
    // that id); false for an id no kind offers.
    bool open_offer(const QString& id);
    void close_panel(DockPanel* panel) override;
    // Asks before a panel whose agent is at work closes (true: go ahead).
    bool may_end_agent(DockPanel* panel);
    bool may_end_agents(const std::vector<DockPanel*>& panels, const QString& title);
    // Shows a file or folder of the project. Until the file workbench exists, the desktop's own
    // application for it opens it. A path that does not exist does nothing. True when opened.
    bool open_path(const QString& path, int line = 0) override;
    // The header's "CLAUDE.md": the project's CLAUDE.md (made with the project's name as its
    // heading when missing) in the first workbench of the project, whichever group holds it and
    // without showing that group; else in a new workbench in the shown group. When the file
    // cannot be made, the user is told why and nothing opens (none is returned).
    WorkbenchPanel* open_claude_md();
    // The panel of `group` that gets the keyboard when `closing` goes.
    DockPanel* focus_heir(DockArea* group, DockPanel* closing) const;
    void close_active();
    void make_active(DockPanel* panel) override;
    // Where the keyboard goes when the project is shown: the panel of the shown group that last
    // had it, else the active terminal, else the group's first terminal, else its first panel.
    DockPanel* keyboard_home() const;
    // Gives it the keyboard; with nothing to type into, the workspace itself takes the keys, so
    // none press a button somewhere else in the window.
    void give_keyboard();

    // Browsers. A new one goes into a new column of the group (the shown one when none is
    // given) with its address bar focused; show_url reuses the group's first browser.
    // A device panel in a new column of the shown group; it picks a connected device itself
    // when no serial is given.
    DockPanel* new_device(const QString& serial = {});
    BrowserPanel* new_browser(const QString& address = {}, DockArea* group = nullptr);
    BrowserPanel* show_url(const QString& address, DockArea* group = nullptr);

    // The project and profiler panels, one per project from the header: show_* re-reads the
    // first one there is (showing its group), else opens one in the shown group.
    ProjectPanel* show_project_panel();
    ProjectPanel* new_project_panel(DockArea* group = nullptr);
    ProfilerPanel* show_profiler_panel();
    ProfilerPanel* new_profiler_panel(DockArea* group = nullptr);

    // Chats. A new one runs the active agent in the group's folder, in a new column, with its
    // message box focused; send_to_chat hands text (and an image) to the shown group's chat.
    ChatPanel* new_chat(DockArea* group = nullptr);
    // A new agents panel (one blank task on its canvas) in a new column of the group.
    DockPanel* new_agents(DockArea* group = nullptr);
    ChatPanel* send_to_chat(const QString& text, const QString& image_path = {}) override;
    // Adds every chat's current conversation to its group's session list (newest 200 kept).
    void claim_sessions() const;
    // A group's session scope: the ids it has had, and those any group of the project has had.
    std::pair<QSet<QString>, QSet<QString>> session_scope(const DockArea* group) const override;
    // The same by the group's index (the shown group's for one out of range).
    std::pair<QSet<QString>, QSet<QString>> session_scope_at(int index) const;
    // A conversation held elsewhere (a phone's) took this session id: it joins the group's
    // sessions (the shown group's for an index out of range) and the layout is saved.
    void claim_session(int index, const QString& session_id);
    // The session ids claimed that way since the project opened: never a pane's.
    const QSet<QString>& held_elsewhere() const { return held_elsewhere_; }
    // The agents panel with this id (its `uid`), in any group; none when there is none.
    AgentsPanel* agents_panel(const QString& uid) const;

    // Workbenches: a file tree beside the code editor, on a local folder (the group's working
    // folder when none is given) or, from "+ SSH", on a saved connection the user picks.
    WorkbenchPanel* new_workbench(const QString& root = {}, DockArea* group = nullptr);
    WorkbenchPanel* new_remote_workbench();
    void open_terminal(const QString& title, const QString& command) override {
        terminals_.terminal_in(title, command);
    }

    // Terminals: new panes, the agent started in one, their sessions and status.
    TerminalPanes& terminals() { return terminals_; }
    const TerminalPanes& terminals() const { return terminals_; }
    // Hands a job to Claude Code: typed with Enter into the pane where it runs, else, once the
    // user agrees, into a pane where it is started for it (workspace_ask.cpp).
    void ask_claude(const QString& prompt, AskReply reply = {}) override;
    // Git commands run in the project's floating git terminal, never in a pane.
    void run_git_command(const QString& command);
    GitTerminal* git_terminal() const;

    // Fan-out of window-wide changes.
    void apply_theme();
    void apply_agent(const QString& agent);
    void set_font_size(int size);

    // What phones see of the workspace: {"active_group", "groups": [{"name", "cwd", "columns":
    // [{"panels": [{"kind", "title", "active", and the kind's own keys}]}]}]}.
    Json remote_snapshot() const;

    // The saved layout (null when nothing is worth keeping) and its restore into a fresh workspace.
    Json serialize_layout() const;
    void restore_layout(const Json& layout);
    // The group entries of the live session file, and its rewrite.
    Json session_groups() const;
    void sync_session();
    // Starts noticing outside edits of workspace.json and taking over what they may change.
    void watch_state_file();
    void adopt_outside_edit(); // takes the edit over and writes it back
    // Takes over what an outside edit of `state` may change, without saving; true when anything
    // changed. The window calls it before a save would overwrite an edit not yet taken over.
    bool take_over_outside_edit(const Json& state);

    // Hangs up every shell and shuts every panel; nothing saves from here on.
    void shutdown();
    bool closing() const { return closing_; }
    bool restoring() const { return restoring_; }

  signals:
    // The change hook: the window saves every project's layout and the session.
    void saveRequested();
    void bellActivity(const QString& project_id, bool from_active_pane, QWidget* terminal);
    void teachRequested();
    void todosRequested();
    void inspectRequested();
    void todosChanged();
    void chatBusyChanged(bool busy);
    // A restored pane's session, so the status poller reads its figures while it sits idle.
    void sessionDeclared(const QString& session_id);

  protected:
    // The change hook: rewrite the live session file and ask the window to save.
    void touch();
    void on_panel_activated(DockPanel* panel);
    bool is_terminal(const DockPanel* panel) const;

    // What the panel kinds ask of the workspace.
    QObject* context_object() override { return this; }
    const Project& panel_project() const override { return project_; }
    void panel_changed() override { touch(); }
    void panel_busy_changed(bool busy) override { emit chatBusyChanged(busy); }
    TerminalContext& terminal_context() override { return terminals_; }
    void todos_changed() override { emit todosChanged(); }
    DockPanel* open_new_panel(const QString& kind, const Json& entry) override {
        return open_panel(kind, entry);
    }
    DockPanel* show_one_panel(const QString& kind) override;
    QWidget* dialog_parent() override { return this; }
    QString page_for_new_browser() override { return page_for_new_browser(nullptr); }

  private:
    QString page_for_new_browser(DockArea* group);
    void build_header();
    void follow_keyboard();
    void show_git_menu();
    void restyle_chips();
    void rebuild_chip_row();
    void mark_group_cwd(int index);
    void wire_group(DockArea* area);
    void restore_columns(DockArea* group, const struct LayoutGroup& stored);

    const Project project_;
    int font_size_ = DEFAULT_FONT_SIZE;
    bool ready_ = false;
    bool closing_ = false;
    bool restoring_ = false; // saves wait until the restore is over, then happen once
    bool touched_while_restoring_ = false;
    QPointer<DockPanel> active_;
    QPointer<DockPanel> keyboard_panel_; // the panel that last had the keyboard
    QSet<QString> held_elsewhere_;
    QStackedWidget* stack_ = nullptr;
    QStringList names_;
    std::vector<GroupChip*> chips_;
    std::vector<QPointer<DockPanel>> closing_panels_;
    StateFileWatch* state_watch_ = nullptr;
    // Floats over the window's whole content (above the todo board too); shown and hidden with
    // this workspace.
    QPointer<GitTerminal> git_term_;
    bool git_term_hidden_with_us_ = false;

    QFrame* header_ = nullptr;
    QLabel* dot_ = nullptr;
    QLabel* name_label_ = nullptr;
    ElidedLabel* git_label_ = nullptr;
    FoldingButtonRow* fold_row_ = nullptr;
    QHBoxLayout* chip_row_ = nullptr;
    QPushButton* add_group_btn_ = nullptr;
    QPushButton* teach_btn_ = nullptr;
    QPushButton* git_btn_ = nullptr;
    QPushButton* todo_btn_ = nullptr;
    std::vector<std::pair<QPushButton*, QString>> icon_buttons_; // and their line icons
    QPushButton* claude_md_btn_ = nullptr;
    std::vector<QPushButton*> header_buttons_;
    QString teach_agent_ = AGENT_CLIS.front().name;
    TerminalPanes terminals_{*this};
};

} // namespace hd
