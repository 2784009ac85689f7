// The main window's toolbar, menu bar and shortcuts.
#include "agent_cli/active_agent.h"
#include "agent_cli/agent_clis.h"
#include "agents/agent_library.h"
#include "base/app_info.h"
#include "base/keys.h"
#include "base/palette.h"
#include "base/themes.h"
#include "base/window_keys.h"
#include "shell/main_window.h"

#include "shell/panel_kinds/panel_kind.h"
#include "shell/project_workspace.h"
#include "shell/sidebar.h"
#include "shell/toolbar_style.h"
#include "shell/update_prompt.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace hd {

// Makes one window-wide action and files it under its id in actions_, the table from which the
// toolbar and menus later fetch it. The toolbar, the menus and the keys thus share a single
// QAction, so its text, enabled state and handler are set in one place. Ids have to be unique: a
// second action with the same id would take over the table entry while the first stayed attached
// to the window with its shortcut. The returned pointer lets the caller adjust the action further.
QAction* MainWindow::window_action(const QString& id, const QString& text, std::optional<WindowKey> key,
                                   std::function<void()> slot) {
    auto* a = new QAction(text, this);
    a->setObjectName(id);
    if (key) {
        a->setShortcuts(window_keys(*key));
        // Anywhere in the window, toolbar or menu or neither.
        a->setShortcutContext(Qt::WindowShortcut);
    }
    // Qt only fires an action's shortcut when the action belongs to some widget. Adding it to the
    // window itself keeps the key working for actions that no toolbar or menu shows.
    addAction(a);
    connect(a, &QAction::triggered, this, std::move(slot));
    actions_.insert(id, a);
    return a;
}

QAction* MainWindow::window_action_of(const QString& id) const {
    // An unknown id gives null. The toolbar and menu builders use the result unchecked, so the ids
    // they pass must match those registered in build_actions.
    return actions_.value(id);
}

// Has to run before build_toolbar and build_menus, since both look their entries up by the ids
// registered here. The handlers ask for the shown project when triggered, not now, so the actions
// can be made before any project is open.
void MainWindow::build_actions() {
    window_action(QStringLiteral("newProject"), QStringLiteral("New Project…"), WindowKey::NewProject,
                  [this] { new_project_dialog(); });
    window_action(QStringLiteral("openFolder"), QStringLiteral("Open Folder…"), WindowKey::OpenFolder,
                  [this] { add_project_dialog(); });
    window_action(QStringLiteral("broadcast"), QStringLiteral("Broadcast…"), WindowKey::Broadcast,
                  [this] { broadcast_dialog(); });
    window_action(QStringLiteral("remoteAction"), QStringLiteral("Remote…"), WindowKey::Remote,
                  [this] { show_remote(); });
    window_action(QStringLiteral("closeProject"), QStringLiteral("Close Project"), WindowKey::CloseProject,
                  [this] { close_project(); });
    // Quitting goes through close(), so it passes closeEvent just as closing the window by its
    // frame does.
    QAction* quit = window_action(QStringLiteral("quit"), QStringLiteral("Quit Harrowdeck"), WindowKey::Quit,
                                  [this] { close(); });
    quit->setMenuRole(QAction::QuitRole);
    window_action(QStringLiteral("teachClaude"), QStringLiteral("Teach Claude"), std::nullopt,
                  [this] { teach_claude(); });
    window_action(QStringLiteral("keyboardShortcuts"), QStringLiteral("Keyboard Shortcuts"), std::nullopt,
                  [this] { open_keyboard_shortcuts(); });

    // Every way of opening a panel that a kind offers, for the shown project.
    for (const PanelOffer& offer : panel_offers()) {
        // The id is the offer's own with "panel_" in front, and build_menus builds the same string
        // to find the action again. The offer's id is captured by value because the handler
        // outlives the loop variable.
        window_action(QStringLiteral("panel_") + offer.id, offer.menu, offer.key, [this, id = offer.id] {
            const auto shown = shown_project_id();
            ProjectWorkspace* ws = shown ? workspace(*shown) : nullptr;
            // With no project shown, or none with a workspace, the action does nothing.
            if (!ws) return;
            ws->open_offer(id);
            sidebar_->refresh_figures(*shown);
        });
    }
    window_action(QStringLiteral("startAgent"), QStringLiteral("Start Claude Code"), WindowKey::StartAgent,
                  [this] { launch_agent(); });
    window_action(QStringLiteral("closeTerminal"), QStringLiteral("Close Terminal"), WindowKey::CloseTerminal,
                  [this] { close_terminal(); });

    window_action(QStringLiteral("todoBoard"), QStringLiteral("Todo Board"), WindowKey::TodoBoard,
                  [this] { toggle_todo_board(); });
    window_action(QStringLiteral("inspector"), QStringLiteral("Inspect Element"), WindowKey::Inspector,
                  [this] { toggle_inspector(); });
    window_action(QStringLiteral("fontBigger"), QStringLiteral("Bigger Text"), WindowKey::FontBigger,
                  [this] { zoom_font(1); });
    window_action(QStringLiteral("fontSmaller"), QStringLiteral("Smaller Text"), WindowKey::FontSmaller,
                  [this] { zoom_font(-1); });
    // zoom_font takes a difference, not a size, so the reset passes the distance back to the
    // default: three steps above it gives -3, and at the default it gives 0.
    window_action(QStringLiteral("fontReset"), QStringLiteral("Default Text Size"), WindowKey::FontReset,
                  [this] { zoom_font(DEFAULT_FONT_SIZE - font_size_); });
    window_action(QStringLiteral("nextProject"), QStringLiteral("Next Project"), WindowKey::NextProject,
                  [this] { step_project(1); });
    window_action(QStringLiteral("previousProject"), QStringLiteral("Previous Project"),
                  WindowKey::PreviousProject, [this] { step_project(-1); });

    // Alt+1 … picks a project by its row; the View menu lists them with their keys.
    for (int row = 0; row < 9; ++row) {
        // A row may have more than one key sequence, and each gets a shortcut of its own leading
        // to the same row.
        for (const QKeySequence& k : project_keys(row)) {
            auto* s = new QShortcut(k, this);
            s->setContext(Qt::WindowShortcut);
            connect(s, &QShortcut::activated, this, [this, row] {
                // The row is checked on each key press because projects come and go after the
                // shortcuts are made. With three projects open the valid rows are 0 to 2, so the
                // key for row 3 does nothing.
                if (row < projects_.count()) sidebar_->select(projects_.id_at(row));
            });
        }
    }
    // F10 opens the first menu, its first entry ready for the arrows and Enter.
    for (const QKeySequence& k : window_keys(WindowKey::Menus)) {
        auto* s = new QShortcut(k, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, &MainWindow::open_first_menu);
    }
}

// Activating the entry in the menu bar opens its menu. The first usable entry is then made active
// by hand, so that Enter works without pressing an arrow first.
void MainWindow::open_first_menu() {
    const QList<QAction*> menus = menuBar()->actions();
    if (menus.isEmpty() || !menus.first()->menu()) return;
    menuBar()->setActiveAction(menus.first());
    QMenu* menu = menus.first()->menu();
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isEnabled() && a->isVisible()) {
            // Separators and disabled or hidden entries are passed over, and the loop stops at the
            // first entry that can be chosen. If there is none, the menu stays open with nothing
            // active.
            menu->setActiveAction(a);
            break;
        }
}

// Needs the actions from build_actions, and creates theme_group_, which build_menus reads for its
// own Theme menu. The order is therefore actions, toolbar, menus.
void MainWindow::build_toolbar() {
    toolbar_ = addToolBar(QStringLiteral("Main"));
    auto* style = new ToolbarStyle;
    // setStyle does not take ownership of a style, so the toolbar is made its parent and deletes
    // it along with itself.
    style->setParent(toolbar_);
    toolbar_->setStyle(style);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    name_label_ = new QLabel(QString::fromLatin1(APP_NAME), toolbar_);
    toolbar_->addWidget(name_label_);
    toolbar_->addSeparator();

    // The toolbar shows the menus' actions under shorter names, with their keys in the tooltip.
    auto add = [this](const QString& id, const QString& label, const QString& tip) {
        QAction* a = window_action_of(id);
        // Tool buttons show the icon text while menus show the action's text, so the same action
        // can read "New Project" here and "New Project…" in the File menu.
        a->setIconText(label);
        const QList<QKeySequence> keys = a->shortcuts();
        // Only the first key sequence is shown, in brackets after the tip. An action registered
        // without a key, such as teachClaude, gets the bare tip with no empty brackets.
        a->setToolTip(keys.isEmpty() ? tip : QStringLiteral("%1 (%2)").arg(tip, shortcut_text(keys.first())));
        toolbar_->addAction(a);
    };
    add(QStringLiteral("newProject"), QStringLiteral("New Project"),
        QStringLiteral("Create a new project folder from the parts you tick"));
    add(QStringLiteral("openFolder"), QStringLiteral("Open Folder"), QStringLiteral("Open a project folder"));
    // This id comes from the loop over panel_offers(), so an offer with the id "terminal_below"
    // must exist for the lookup to succeed.
    add(QStringLiteral("panel_terminal_below"), QStringLiteral("Stack Below"),
        QStringLiteral("A new terminal below the active one"));
    toolbar_->addSeparator();
    add(QStringLiteral("teachClaude"), QStringLiteral("Teach Claude"),
        QStringLiteral("Let Claude Code configure the shown project's workspace"));
    add(QStringLiteral("keyboardShortcuts"), QStringLiteral("Keyboard Shortcuts"),
        QStringLiteral("Edit the terminals' key bindings"));
    add(QStringLiteral("broadcast"), QStringLiteral("Broadcast"),
        QStringLiteral("Type one command into every project's active terminal"));
    add(QStringLiteral("remoteAction"), QStringLiteral("Remote"),
        QStringLiteral("Use this window from your phone"));
    toolbar_->addSeparator();

    auto* theme_button = new QToolButton(toolbar_);
    theme_button->setText(QStringLiteral("Theme"));
    theme_button->setPopupMode(QToolButton::InstantPopup);
    theme_button->setFocusPolicy(Qt::NoFocus); // a mouse button: never the keyboard's
    auto* theme_menu = new QMenu(theme_button);
    // The group belongs to the window and is kept in a member because its actions are shown twice,
    // under this button and in the menu bar's Theme menu.
    theme_group_ = new QActionGroup(this);
    theme_group_->setExclusive(true);
    for (const QString& name : themes::theme_names()) {
        QAction* action = theme_menu->addAction(name);
        action->setCheckable(true);
        action->setChecked(name == themes::current_name());
        theme_group_->addAction(action);
        connect(action, &QAction::triggered, this, [this, name] { set_theme(name); });
    }
    theme_button->setMenu(theme_menu);
    toolbar_->addWidget(theme_button);

    auto* spacer = new QWidget(toolbar_);
    // The empty widget takes up the spare width, which pushes whatever is added after it to the
    // far end of the toolbar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);
    // The toolbar shows or hides the widget through its action, so the prompt is handed that.
    if (update_prompt_) update_prompt_->set_toolbar_action(toolbar_->addWidget(update_prompt_->button()));
}

// Expects build_actions and build_toolbar to have run. Entries whose text, tick or number depends
// on the current state are brought up to date in aboutToShow handlers, so nothing has to notify
// the menus when that state changes.
void MainWindow::build_menus() {
    // Linux desktops have no application menu: the window carries its own, with Quit. Each menu
    // opens with Alt and its underlined letter, the first also with F10.
    auto add = [this](QMenu* menu, const QString& id) { menu->addAction(window_action_of(id)); };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    add(file, QStringLiteral("newProject"));
    add(file, QStringLiteral("openFolder"));
    file->addSeparator();
    add(file, QStringLiteral("broadcast"));
    add(file, QStringLiteral("remoteAction"));
    file->addSeparator();

    // Which renderer draws new terminals; ticked is the one they get now.
    QMenu* renderer_menu = file->addMenu(QStringLiteral("Terminal Renderer"));
    renderer_menu->setObjectName(QStringLiteral("rendererMenu"));
    // A QMenu ignores its actions' tooltips unless this is switched on.
    renderer_menu->setToolTipsVisible(true);
    auto* renderers = new QActionGroup(renderer_menu);
    renderers->setExclusive(true);
    const std::pair<const char*, const char*> choices[] = {{"native", "Painted"},
                                                           {"xterm", "xterm.js (web page)"}};
    for (const auto& [name, label] : choices) {
        QAction* a = renderer_menu->addAction(QString::fromUtf8(label));
        a->setCheckable(true);
        // The data holds the renderer's internal name, which is compared with get_renderer() when
        // the menu opens. The visible label can be reworded without affecting that.
        a->setData(QString::fromLatin1(name));
        a->setToolTip(
            QStringLiteral("New terminals are drawn this way, also after a restart; open ones keep theirs"));
        renderers->addAction(a);
        connect(a, &QAction::triggered, this,
                [this, renderer = QString::fromLatin1(name)] { choose_renderer(renderer); });
    }
    QAction* pinned = renderer_menu->addAction(QStringLiteral("HARROWDECK_RENDERER set this run’s renderer"));
    pinned->setEnabled(false);
    // The tick is read afresh at each opening. setChecked does not emit triggered, so updating it
    // does not call choose_renderer.
    connect(renderer_menu, &QMenu::aboutToShow, this, [renderers, pinned] {
        for (QAction* a : renderers->actions())
            a->setChecked(a->data().toString() == get_renderer());
        pinned->setVisible(config().renderer_pinned);
    });
    add(file, QStringLiteral("closeProject"));
    file->addSeparator();
    add(file, QStringLiteral("quit"));

    QMenu* panel = menuBar()->addMenu(QStringLiteral("&Panel"));
    panel->setObjectName(QStringLiteral("panelMenu"));
    for (const PanelOffer& offer : panel_offers())
        add(panel, QStringLiteral("panel_") + offer.id);
    panel->addSeparator();
    add(panel, QStringLiteral("startAgent"));
    add(panel, QStringLiteral("closeTerminal"));
    // The active agent can change while the program runs, so the entry is renamed just before the
    // menu appears. The text given in build_actions holds until the first opening.
    connect(panel, &QMenu::aboutToShow, this, [this] {
        window_action_of(QStringLiteral("startAgent"))
            ->setText(QStringLiteral("Start ") + QString(agent_cli(get_active_agent()).label));
    });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    add(view, QStringLiteral("todoBoard"));
    add(view, QStringLiteral("inspector"));
    view->addSeparator();
    add(view, QStringLiteral("fontBigger"));
    add(view, QStringLiteral("fontSmaller"));
    add(view, QStringLiteral("fontReset"));
    view->addSeparator();
    add(view, QStringLiteral("nextProject"));
    add(view, QStringLiteral("previousProject"));
    // The open projects by row, with the keys that show them (the keys belong to the window's
    // shortcuts; here they are only shown).
    QMenu* projects = view->addMenu(QStringLiteral("Projects"));
    projects->setObjectName(QStringLiteral("projectsMenu"));
    connect(projects, &QMenu::aboutToShow, this, [this, projects] {
        // clear() also deletes the actions this menu owns, so the previous opening's entries and
        // their connections do not pile up.
        projects->clear();
        for (int row = 0; row < projects_.count(); ++row) {
            const QString id = projects_.id_at(row);
            // The handler keeps the project's id rather than its row, so it does not depend on
            // positions in the list.
            QAction* a =
                projects->addAction(projects_.project(id)->name, this, [this, id] { sidebar_->select(id); });
            a->setCheckable(true);
            // An empty optional equals no id, so nothing is ticked when no project is shown.
            a->setChecked(shown_project_id() == id);
            // Only rows 0 to 8 have shortcuts in build_actions, so a tenth project is listed
            // without a key.
            if (row < 9) {
                a->setShortcuts(project_keys(row));
                // With the narrow widget context the key shown here does not compete with the
                // window's QShortcut for the same sequence. Two window-wide owners would make it
                // ambiguous, and Qt would then not emit the normal activated signal.
                a->setShortcutContext(Qt::WidgetShortcut);
            }
        }
        if (projects_.count() == 0)
            projects->addAction(QStringLiteral("No projects open"))->setEnabled(false);
    });

    QMenu* agents_menu = menuBar()->addMenu(QStringLiteral("&Agents"));
    agents_menu->addAction(QStringLiteral("Agent Library…"), this, &MainWindow::open_agent_library);
    add(agents_menu, QStringLiteral("teachClaude"));

    QMenu* theme_menu = menuBar()->addMenu(QStringLiteral("&Theme"));
    // These are the very actions under the toolbar's Theme button, so both places show the same
    // tick and run the same handler.
    for (QAction* a : theme_group_->actions())
        theme_menu->addAction(a);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    add(help, QStringLiteral("keyboardShortcuts"));
    help->addSeparator();
    QAction* about = help->addAction(QStringLiteral("About Harrowdeck"), this, &MainWindow::show_about);
    about->setMenuRole(QAction::AboutRole);
    if (update_prompt_) {
        help->addAction(update_prompt_->check_action());
        help->addAction(update_prompt_->auto_action());
    }

    // A menu opened with F10 and closed again (Escape) leaves the keys with the menu bar, or with
    // nothing: they go back to the shown project.
    for (QAction* top : menuBar()->actions())
        if (QMenu* menu = top->menu())
            connect(menu, &QMenu::aboutToHide, this, [this] {
                // aboutToHide arrives before the menu has gone. Waiting for the next turn of the
                // event loop lets the popup close, a neighbouring menu open and the focus settle
                // before the checks below.
                QTimer::singleShot(0, this, [this] {
                    // Another popup is open, for instance after moving along the menu bar with the
                    // arrows, so the keyboard stays with it.
                    if (QApplication::activePopupWidget()) return;
                    // A widget other than the menu bar already holds the window's focus, and it
                    // keeps it.
                    if (QWidget* keys = focusWidget(); keys && keys != menuBar()) return;
                    const auto shown = shown_project_id();
                    if (ProjectWorkspace* ws = shown ? workspace(*shown) : nullptr) ws->give_keyboard();
                });
            });
}

void MainWindow::open_agent_library() {
    const auto shown = shown_project_id();
    const Project* p = shown ? project(*shown) : nullptr;
    if (!p) return;
    // The library window is tied to the project it was opened for, so it is only raised when that
    // same project is shown.
    if (agent_library_ && agent_library_project_ == p->id) {
        agent_library_->raise();
        agent_library_->activateWindow();
        return;
    }
    if (agent_library_) agent_library_->close();
    if (agent_library_) return; // it kept unsaved edits open
    auto* library = new agents::AgentLibrary(p->hex(), p->path, this);
    // Closing destroys the window, and agent_library_, being a QPointer, then turns null by
    // itself, so a later call makes a new one.
    library->setAttribute(Qt::WA_DeleteOnClose);
    agent_library_ = library;
    agent_library_project_ = p->id;
    library->show();
}

// Moves by delta from the current project, 1 and -1 being the values the Next and Previous actions
// pass. With no projects open there is nothing to step to, so stepped() is not asked. The choice
// goes through the sidebar, as it does for the row keys and the Projects menu.
void MainWindow::step_project(int delta) {
    if (projects_.count() > 0) sidebar_->select(projects_.stepped(delta));
}

} // namespace hd
