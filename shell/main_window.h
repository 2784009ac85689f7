#pragma once
// The program's one window: the project list and its header on the left, one page per open
// project's workspace beside them, the toolbar, menus and shortcuts. It views the open projects
// (OpenProjects, which keeps the list) and owns their workspaces, the pollers and the update
// checker for the life of the process.
//
// Written in parts: main_window.cpp (building, looks, window-wide actions, shutdown),
// main_window_menus.cpp (toolbar, menus, shortcuts), main_window_projects.cpp (opening,
// showing, closing, saving and restoring projects; poller fan-out; teaching; bells),
// main_window_new_project.cpp (the New Project dialog, the scaffold and opening the new folder) and
// main_window_remote.cpp (the relay session and the Remote dialog).
#include "agent_cli/claude_status.h"
#include "agent_cli/status_snapshot.h"
#include "base/config.h"
#include "base/json_io.h"
#include "base/models.h"
#include "base/window_keys.h"
#include "project_tools/project_templates.h"
#include "shell/open_projects.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QLabel;
class QStackedWidget;
class QToolBar;

namespace hd {

class BellChime;
class CodexPoller;
class FolderWatch;
class GitPoller;
class NoticeBar;
class ProjectWorkspace;
class Sidebar;
class SidebarHeader;
class StatusPoller;
class TerminalDirectory;
class TodoBoard;
class InspectorWindow;
class UsageLimitsPanel;
class UpdateChecker;
class ControlServer;
class PageRequestPrompt;
class UpdatePrompt;
struct GitInfo;
class WindowForPhones;
namespace remote {
class DataBridge;
class PhoneBridges;
class PhoneDevice;
class PhoneTerminals;
class RemoteDialog;
class RemoteSession;
} // namespace remote

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    struct Options {
        bool pollers = true; // tests may run a window without the background pollers
        bool update_checker = true;
    };
    explicit MainWindow(QWidget* parent = nullptr);
    explicit MainWindow(Options options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Projects.
    Project add_project(const QString& path, const std::optional<Project>& record = std::nullopt,
                        bool focus = true);
    void add_project_dialog();
    // Folders named on the command line or handed over by a later start: each that is a folder
    // opens; for any other the window says it does not exist (or is no folder) and opens nothing.
    void open_folders(const QStringList& paths);
    // What the New Project dialog hands over for a project to be made.
    struct NewProjectRequest {
        QString path;
        QString title;
        std::vector<Pick> picks;
        bool git = true;
        Intro intro;
    };
    // The New Project flow: the dialog, then create_new_project with its answers.
    void new_project_dialog();
    // Scaffolds the project on a pool thread (the window stays usable, a progress box says what
    // is being done), then opens it with the parts' layout; newProjectFinished follows.
    void create_new_project(const NewProjectRequest& request);
    bool creating_project() const { return creating_project_; }
    void close_project(const QString& project_id = {}, bool ask = true);
    void show_project(const QString& project_id);
    std::optional<QString> shown_project_id() const { return projects_.current(); }
    QStringList project_ids() const { return projects_.ids(); }
    const Project* project(const QString& id) const { return projects_.project(id); }
    const OpenProjects& open_projects() const { return projects_; }
    ProjectWorkspace* workspace(const QString& id) const;
    void save();
    void restore();
    // While held, saves wait; released, one save that waited follows from the event loop. The
    // start holds them while it opens the folders and shows the window, so the session files
    // (each written through to the disk) are written after the shells have started.
    void hold_saves(bool held);

    // Window-wide actions.
    void zoom_font(int delta);
    int font_size() const { return font_size_; }
    void set_theme(const QString& name);
    void show_about();
    void teach_claude(const QString& project_id = {});
    void teach_codex(const QString& project_id = {});
    void teach_active_agent(const QString& project_id = {});
    void switch_agent(const QString& agent);
    // The renderer new terminals get from now on, and the one saved for the next start ("native"
    // or "xterm"); open terminals keep theirs.
    void choose_renderer(const QString& renderer);
    // What the session file keeps: the user's choice, never a renderer the environment pinned.
    QString saved_renderer() const { return renderer_choice_; }
    void on_bell(const QString& project_id, bool from_active_pane, QWidget* terminal);
    void toggle_todo_board();
    // The floating element inspector (made on first use), shown for the shown project or hidden.
    void toggle_inspector();
    InspectorWindow* inspector() const { return inspector_; }
    void new_terminal();
    void split_down();
    void close_terminal();
    void launch_agent();
    void broadcast_dialog();
    void broadcast(const QString& command);
    TodoBoard* todo_board() const { return todo_board_; }
    UsageLimitsPanel* usage_panel() const { return usage_panel_; }
    // The loopback control server, or none when its port was taken.
    ControlServer* control_server() const { return control_server_; }
    // Shows an address that came through the control port in a browser panel of the shown
    // project's active group (reusing one there) and raises the window.
    void open_requested_page(const QString& address);
    // Asks about addresses from callers of the control port whose user could not be told.
    PageRequestPrompt* page_request_prompt() const { return page_prompt_; }

    // Raises the window over others and gives it the keyboard (a folder handed over from a
    // second start).
    void bring_to_front();
    // Opens the key-binding file: in the shown project (its `open_path`), else with the desktop's
    // editor for text files.
    void open_keyboard_shortcuts();
    // The agent library of the shown project (one window at a time, raised when already open).
    void open_agent_library();
    // The relay session phones reach this window through (always made; connected while Remote is
    // on), and the Remote dialog (made on first use, then shown, raised and activated).
    remote::RemoteSession* remote_session() const { return remote_session_; }
    void show_remote();
    remote::RemoteDialog* remote_dialog() const { return remote_dialog_; }
    // What phones see of the window: its terminals and snapshot.
    remote::PhoneTerminals* phone_terminals() const { return phone_terminals_; }
    remote::PhoneBridges* phone_bridges() const { return phone_bridges_; }
    remote::PhoneDevice* phone_device() const { return phone_device_; }
    WindowForPhones* window_for_phones() const { return window_for_phones_.get(); }
    // Every terminal pane, in the order phones list them; the workspaces keep it up to date.
    TerminalDirectory* terminal_directory() const { return terminal_directory_; }
    // `text` with the program's name after it, the way X11 window titles carry it (Qt adds the
    // name itself unless the title already ends with it).
    static QString titled(const QString& text);

    // The window's actions by id ("newProject", "panel_chat", "todoBoard" …), as the menus hold them.
    QAction* window_action_of(const QString& id) const;
    // What F10 does: the menu bar's first menu, open.
    void open_first_menu();
    // Keeps the window inside the free area of the screen showing it (a size saved on a larger
    // screen or at another scale shrinks to fit); `keep_position` off leaves the place to the
    // window manager.
    void fit_to_screen(bool keep_position = true);

    Sidebar* sidebar() const { return sidebar_; }
    // The strip that says what went wrong with the program's own files.
    NoticeBar* notice_bar() const { return notice_bar_; }
    QString empty_state_html() const;
    void restyle();

  signals:
    // A New Project run ended: the project opened (or selected), or an empty id when none was.
    void newProjectFinished(const QString& project_id);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QPointer<QDialog> agent_library_;
    QString agent_library_project_;
    void build(Options options);
    void build_remote();
    void build_actions();
    void build_toolbar();
    void build_menus();
    // A window-wide action (the menus and the toolbar show it), found again by its id.
    QAction* window_action(const QString& id, const QString& text, std::optional<WindowKey> key,
                           std::function<void()> slot);
    void step_project(int delta);
    void teach_when_ready(const QString& project_id);
    void on_snapshot(const StatusSnapshotPtr& snapshot);
    void on_git(const QString& project_id, const std::optional<GitInfo>& info);
    void not_in_this_build(const QString& title, const QString& what);
    void finish_new_project(const NewProjectRequest& request, const Created& created);

    QHash<QString, QAction*> actions_;
    OpenProjects projects_;
    QHash<QString, ProjectWorkspace*> workspaces_; // by project id
    FolderWatch* teach_watch_ = nullptr;
    int font_size_ = DEFAULT_FONT_SIZE;
    QString renderer_choice_;
    bool shutting_down_ = false;
    // While the previous session comes back, saves wait and happen once at the end: a crash
    // half way must not leave a session file listing only the projects restored so far.
    bool restoring_session_ = false;
    bool saves_held_ = false;
    bool save_pending_ = false;
    bool creating_project_ = false;
    bool shown_once_ = false;
    bool keyboard_placed_ = false; // the first activation gave the shown project the keyboard
    bool geometry_restored_ = false;
    QSize start_size_; // what the start left the window at, fitted to its screen
    QPointer<QWidget> new_project_progress_;

    Sidebar* sidebar_ = nullptr;
    SidebarHeader* sidebar_header_ = nullptr;
    NoticeBar* notice_bar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* empty_state_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QLabel* name_label_ = nullptr;
    QActionGroup* theme_group_ = nullptr;
    GitPoller* git_poller_ = nullptr;
    StatusPoller* status_ = nullptr;
    CodexPoller* codex_status_ = nullptr;
    UpdateChecker* update_checker_ = nullptr;
    UpdatePrompt* update_prompt_ = nullptr;
    std::unique_ptr<BellChime> chime_;
    UsageLimitsPanel* usage_panel_ = nullptr;
    TodoBoard* todo_board_ = nullptr;
    InspectorWindow* inspector_ = nullptr;
    ControlServer* control_server_ = nullptr;
    PageRequestPrompt* page_prompt_ = nullptr;
    remote::RemoteSession* remote_session_ = nullptr;
    remote::RemoteDialog* remote_dialog_ = nullptr;
    QPointer<QWidget> remote_warning_;
    TerminalDirectory* terminal_directory_ = nullptr;
    std::unique_ptr<WindowForPhones> window_for_phones_;
    remote::PhoneTerminals* phone_terminals_ = nullptr;
    remote::PhoneBridges* phone_bridges_ = nullptr;
    remote::PhoneDevice* phone_device_ = nullptr;
    remote::DataBridge* data_bridge_ = nullptr;
};

} // namespace hd
