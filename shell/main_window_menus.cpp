// The main window's toolbar, menu bar and shortcuts.
#include "agents/agent_library.h"
#include "base/app_info.h"
#include "base/keys.h"
#include "base/palette.h"
#include "base/themes.h"
#include "base/window_keys.h"
#include "shell/main_window.h"
#include "shell/sidebar.h"
#include "shell/toolbar_style.h"
#include "shell/update_prompt.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>

namespace hd {

void MainWindow::build_toolbar() {
    toolbar_ = addToolBar(QStringLiteral("Main"));
    auto* style = new ToolbarStyle;
    style->setParent(toolbar_);
    toolbar_->setStyle(style);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    name_label_ = new QLabel(QString::fromLatin1(APP_NAME), toolbar_);
    toolbar_->addWidget(name_label_);
    toolbar_->addSeparator();

    QAction* create =
        toolbar_->addAction(QStringLiteral("New Project"), this, &MainWindow::new_project_dialog);
    create->setShortcuts(window_keys(WindowKey::NewProject));
    create->setToolTip(QStringLiteral("Create a new project folder from the parts you tick (%1)")
                           .arg(shortcut_text(create->shortcut())));
    addAction(create);
    QAction* open = toolbar_->addAction(QStringLiteral("Open Folder"), this, &MainWindow::add_project_dialog);
    open->setShortcuts(window_keys(WindowKey::OpenFolder));
    open->setToolTip(QStringLiteral("Open a project folder (%1)").arg(shortcut_text(open->shortcut())));
    addAction(open);
    QAction* below = toolbar_->addAction(QStringLiteral("Stack Below"), this, &MainWindow::split_down);
    below->setShortcuts(window_keys(WindowKey::StackBelow));
    addAction(below);
    toolbar_->addSeparator();
    toolbar_->addAction(QStringLiteral("Teach Claude"), this, [this] { teach_claude(); });
    toolbar_->addAction(QStringLiteral("Keyboard Shortcuts"), this, &MainWindow::open_keyboard_shortcuts);
    QAction* broadcast =
        toolbar_->addAction(QStringLiteral("Broadcast"), this, &MainWindow::broadcast_dialog);
    broadcast->setShortcuts(window_keys(WindowKey::Broadcast));
    addAction(broadcast);
    QAction* remote = toolbar_->addAction(QStringLiteral("Remote"), this, &MainWindow::show_remote);
    remote->setObjectName(QStringLiteral("remoteAction"));
    remote->setShortcuts(window_keys(WindowKey::Remote));
    remote->setToolTip(
        QStringLiteral("Use this window from your phone (%1)").arg(shortcut_text(remote->shortcut())));
    addAction(remote);
    toolbar_->addSeparator();

    auto* theme_button = new QToolButton(toolbar_);
    theme_button->setText(QStringLiteral("Theme"));
    theme_button->setPopupMode(QToolButton::InstantPopup);
    auto* theme_menu = new QMenu(theme_button);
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
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);
    // The toolbar shows or hides the widget through its action, so the prompt is handed that.
    if (update_prompt_) update_prompt_->set_toolbar_action(toolbar_->addWidget(update_prompt_->button()));
}

void MainWindow::build_menus() {
    // Linux desktops have no application menu: the window carries its own, with Quit.
    QMenu* app_menu = menuBar()->addMenu(QString::fromLatin1(APP_NAME));
    app_menu->addAction(QStringLiteral("New Project…"), this, &MainWindow::new_project_dialog);
    QAction* open =
        app_menu->addAction(QStringLiteral("Open Folder…"), this, &MainWindow::add_project_dialog);
    open->setShortcuts(window_keys(WindowKey::OpenFolder));
    // The menu shows the keys; the toolbar's action answers them (two would cancel each other out).
    open->setShortcutContext(Qt::WidgetShortcut);
    QAction* remote = app_menu->addAction(QStringLiteral("Remote…"), this, &MainWindow::show_remote);
    remote->setShortcuts(window_keys(WindowKey::Remote));
    remote->setShortcutContext(Qt::WidgetShortcut);
    QAction* close = app_menu->addAction(QStringLiteral("Close Project"), this, [this] { close_project(); });
    close->setShortcuts(window_keys(WindowKey::CloseProject));
    app_menu->addSeparator();
    QAction* quit = app_menu->addAction(QStringLiteral("Quit Harrowdeck"), this, &QMainWindow::close);
    quit->setShortcuts(window_keys(WindowKey::Quit));
    quit->setMenuRole(QAction::QuitRole);
    // Shortcuts work anywhere in the window, toolbar or not.
    for (QAction* a : {close, quit}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }

    // Which renderer draws new terminals; ticked is the one they get now.
    QMenu* renderer_menu = app_menu->addMenu(QStringLiteral("Terminal Renderer"));
    renderer_menu->setObjectName(QStringLiteral("rendererMenu"));
    renderer_menu->setToolTipsVisible(true);
    auto* renderers = new QActionGroup(renderer_menu);
    renderers->setExclusive(true);
    const std::pair<const char*, const char*> choices[] = {{"native", "Painted"},
                                                           {"xterm", "xterm.js (web page)"}};
    for (const auto& [name, label] : choices) {
        QAction* a = renderer_menu->addAction(QString::fromUtf8(label));
        a->setCheckable(true);
        a->setData(QString::fromLatin1(name));
        a->setToolTip(
            QStringLiteral("New terminals are drawn this way, also after a restart; open ones keep theirs"));
        renderers->addAction(a);
        connect(a, &QAction::triggered, this,
                [this, renderer = QString::fromLatin1(name)] { choose_renderer(renderer); });
    }
    QAction* pinned = renderer_menu->addAction(QStringLiteral("HARROWDECK_RENDERER set this run’s renderer"));
    pinned->setEnabled(false);
    connect(renderer_menu, &QMenu::aboutToShow, this, [renderers, pinned] {
        for (QAction* a : renderers->actions())
            a->setChecked(a->data().toString() == get_renderer());
        pinned->setVisible(config().renderer_pinned);
    });
    app_menu->insertMenu(close, renderer_menu);

    QMenu* agents_menu = menuBar()->addMenu(QStringLiteral("Agents"));
    agents_menu->addAction(QStringLiteral("Agent Library…"), this, &MainWindow::open_agent_library);

    QMenu* theme_menu = menuBar()->addMenu(QStringLiteral("Theme"));
    for (QAction* a : theme_group_->actions())
        theme_menu->addAction(a);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    QAction* about = help->addAction(QStringLiteral("About Harrowdeck"), this, &MainWindow::show_about);
    about->setMenuRole(QAction::AboutRole);
    if (update_prompt_) {
        help->addAction(update_prompt_->check_action());
        help->addAction(update_prompt_->auto_action());
    }
}

void MainWindow::build_shortcuts() {
    auto shortcut = [this](const QList<QKeySequence>& keys, auto slot) {
        for (const QKeySequence& k : keys) {
            auto* s = new QShortcut(k, this);
            s->setContext(Qt::WindowShortcut);
            connect(s, &QShortcut::activated, this, slot);
        }
    };
    shortcut(window_keys(WindowKey::FontBigger), [this] { zoom_font(1); });
    shortcut(window_keys(WindowKey::FontSmaller), [this] { zoom_font(-1); });
    shortcut(window_keys(WindowKey::FontReset), [this] { zoom_font(DEFAULT_FONT_SIZE - font_size_); });
    shortcut(window_keys(WindowKey::TodoBoard), [this] { toggle_todo_board(); });
    shortcut(window_keys(WindowKey::Inspector), [this] { toggle_inspector(); });
    shortcut(window_keys(WindowKey::StartAgent), [this] { launch_agent(); });
    shortcut(window_keys(WindowKey::NewTerminal), [this] { new_terminal(); });
    shortcut(window_keys(WindowKey::CloseTerminal), [this] { close_terminal(); });
    shortcut(window_keys(WindowKey::NextProject), [this] { step_project(1); });
    shortcut(window_keys(WindowKey::PreviousProject), [this] { step_project(-1); });
    for (int row = 0; row < 9; ++row) {
        shortcut(project_keys(row), [this, row] {
            if (row < order_.size()) sidebar_->select(order_[row]);
        });
    }
}

void MainWindow::open_agent_library() {
    const auto shown = shown_project_id();
    const Project* p = shown ? project(*shown) : nullptr;
    if (!p) return;
    if (agent_library_ && agent_library_project_ == p->id) {
        agent_library_->raise();
        agent_library_->activateWindow();
        return;
    }
    if (agent_library_) agent_library_->close();
    if (agent_library_) return; // it kept unsaved edits open
    auto* library = new agents::AgentLibrary(p->hex(), p->path, this);
    library->setAttribute(Qt::WA_DeleteOnClose);
    agent_library_ = library;
    agent_library_project_ = p->id;
    library->show();
}

void MainWindow::step_project(int delta) {
    if (order_.isEmpty()) return;
    const auto shown = shown_project_id();
    const int at = shown ? int(order_.indexOf(*shown)) : -1;
    const int size = int(order_.size());
    sidebar_->select(order_[((at < 0 ? 0 : at + delta) % size + size) % size]);
}

} // namespace hd
