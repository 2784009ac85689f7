/*
 * Assembles the main window, connects its parts and handles what concerns the window as a whole:
 * theme, font size, floating panels, fitting to the screen, keyboard focus and closing. build()
 * creates everything in one pass, and from then on signals and Qt events drive the rest. Many
 * actions first ask shown_project_id() which project is in view and do nothing, or fall back, when
 * there is none. Parts that are optional or made on first use are held as pointers that may be
 * null, so they are tested before use. closeEvent() asks about unsaved work, then saves, then
 * stops the parts, in that order.
 */
#include "shell/main_window.h"
#include "agent_cli/active_agent.h"
#include "remote/phone_terminals.h"
#include "shell/window_for_phones.h"

#include "agent_cli/codex_poller.h"
#include "agent_cli/status_poller.h"
#include "base/app_info.h"
#include "base/background_work.h"
#include "base/desktop_open.h"
#include "base/keys.h"
#include "base/notices.h"
#include "base/palette.h"
#include "base/qt_palette.h"
#include "base/themes.h"
#include "base/unsaved_changes.h"
#include "base/window_keys.h"
#include "device/control_server.h"
#include "device/inspector_window.h"
#include "device/web_device.h"
#include "shell/bell_sounds.h"
#include "shell/folder_watch.h"
#include "shell/notice_bar.h"
#include "shell/page_request_prompt.h"
#include "shell/project_workspace.h"
#include "shell/sidebar.h"
#include "shell/sidebar_header.h"
#include "shell/update_checker.h"
#include "shell/update_prompt.h"
#include "shell/window_fit.h"
#include "terminal/git_poller.h"
#include "terminal/shell_env.h"
#include "terminal/terminal_activity.h"
#include "terminal/terminal_keybindings.h"
#include "terminal/todo_board.h"
#include "terminal/usage_limits_panel.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace hd {

MainWindow::MainWindow(QWidget* parent) : MainWindow(Options{}, parent) {}

MainWindow::MainWindow(Options options, QWidget* parent) : QMainWindow(parent) {
    build(options);
}

MainWindow::~MainWindow() {
    // An empty sink replaces the one build() installed, so later notices are no longer sent
    // towards a bar that is about to be destroyed.
    set_notice_sink({});
    // It reads the window through window_for_phones_, which goes before the window's children.
    delete phone_terminals_;
    phone_terminals_ = nullptr;
}

void MainWindow::build(Options options) {
    setWindowTitle(titled(QStringLiteral("Claude Code workspace for fullstack devs")));
    resize(1400, 880);
    chime_ = std::make_unique<BellChime>();
    // Every shell started from here on carries the web-device variables while that mode is on.
    set_shell_env_source(&web_device::env_for_shell);

    // The notice bar spans the full width on top. Below it, the left column (header, sidebar,
    // usage panel) keeps its own width and the stack, with stretch 1, takes what remains.
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    notice_bar_ = new NoticeBar(central);
    outer->addWidget(notice_bar_);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    outer->addLayout(row, 1);
    auto* left = new QVBoxLayout();
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    sidebar_header_ = new SidebarHeader(central);
    sidebar_ = new Sidebar(central);
    sidebar_->view(&projects_);
    left->addWidget(sidebar_header_);
    left->addWidget(sidebar_, 1);
    usage_panel_ = new UsageLimitsPanel(central);
    left->addWidget(usage_panel_);
    row->addLayout(left);
    stack_ = new QStackedWidget(central);
    empty_state_ = new QLabel(stack_);
    empty_state_->setAlignment(Qt::AlignCenter);
    empty_state_->setTextFormat(Qt::RichText);
    empty_state_->setWordWrap(true);
    // A stacked widget shows the first page it is given, so this text is what is seen until
    // another page is made current.
    stack_->addWidget(empty_state_);
    row->addWidget(stack_, 1);
    setCentralWidget(central);

    // Notices from the state files, those of the start before the window existed first. Posted
    // from any thread; shown on this one.
    set_notice_sink([bar = QPointer<NoticeBar>(notice_bar_)](const QString& text) {
        deliver_to(bar, [bar, text] { bar->add(text); });
    });

    connect(sidebar_, &Sidebar::projectSelected, this, &MainWindow::show_project);
    connect(sidebar_, &Sidebar::projectCloseRequested, this,
            [this](const QString& id) { close_project(id); });
    connect(sidebar_, &Sidebar::openFolderRequested, this, &MainWindow::add_project_dialog);
    connect(sidebar_header_, &SidebarHeader::openRequested, this, &MainWindow::add_project_dialog);
    // The sidebar and its header both offer a new project, so one lambda serves the two
    // connections.
    auto new_project = [this] { new_project_dialog(); };
    connect(sidebar_, &Sidebar::newProjectRequested, this, new_project);
    connect(sidebar_header_, &SidebarHeader::newRequested, this, new_project);

    // Without this option git_poller_ and status_ are not created, which is why later uses test
    // them. The Codex poller further down is created either way.
    if (options.pollers) {
        git_poller_ = new GitPoller(5000, this);
        connect(git_poller_, &GitPoller::updated, this, &MainWindow::on_git);
        status_ = new StatusPoller(StatusPoller::DEFAULT_INTERVAL_MS, this);
        connect(status_, &StatusPoller::snapshot, this, &MainWindow::on_snapshot);
        connect(status_, &StatusPoller::limits, usage_panel_, &UsageLimitsPanel::set_limits);
        connect(status_, &StatusPoller::account, usage_panel_, &UsageLimitsPanel::set_account);
        connect(status_, &StatusPoller::liveFinished, usage_panel_, &UsageLimitsPanel::live_finished);
        // The panel asks for a refresh here and hears of its end through liveFinished above. With
        // status_ as the context object, the connection ends when the poller does.
        connect(usage_panel_, &UsageLimitsPanel::refreshRequested, status_,
                [this] { status_->refresh_live(); });
        // Left to the event loop, so the first reading does not hold up the rest of build().
        QTimer::singleShot(0, status_, &StatusPoller::refresh);
    }
    // Set before agentChanged is connected, so the starting choice cannot come back as a call to
    // switch_agent().
    usage_panel_->set_agent(get_active_agent());
    connect(usage_panel_, &UsageLimitsPanel::agentChanged, this, &MainWindow::switch_agent);

    // Codex keeps its account and limits in local files; reading them is quick.
    codex_status_ = new CodexPoller(CodexPoller::DEFAULT_INTERVAL_MS, this);
    connect(codex_status_, &CodexPoller::account, usage_panel_, &UsageLimitsPanel::set_codex_account);
    connect(codex_status_, &CodexPoller::limits, usage_panel_, &UsageLimitsPanel::set_codex_limits);

    // A project not yet taught is looked at again when its agent-context places change (the
    // kernel tells), not on a timer.
    teach_watch_ = new FolderWatch(this);
    connect(teach_watch_, &FolderWatch::changed, this, [this](const QString& id) {
        // The change may be reported after the project has been taught, so that is checked again
        // at this point.
        if (!projects_.taught(id)) teach_when_ready(id);
    });

    // Work in a project's terminals makes the resting pollers look again soon.
    if (TerminalActivity* activity = TerminalActivity::instance()) {
        connect(activity, &TerminalActivity::activity, this, [this](const QString& id) {
            // Only the git poller is told which project was active; the other two are nudged as a
            // whole.
            if (git_poller_) git_poller_->nudge(id);
            if (status_) status_->nudge();
            if (codex_status_) codex_status_->nudge();
        });
    }

    // The loopback port through which the Chrome shim and the agents open pages here; the
    // window goes on without it when another program holds the port.
    control_server_ = new ControlServer(this);
    if (control_server_->start()) {
        connect(control_server_, &ControlServer::openRequested, this, &MainWindow::open_requested_page);
        page_prompt_ = new PageRequestPrompt(this);
        // Two ways lead to a page: openRequested goes straight to open_requested_page(), while
        // openAsked passes through the prompt and reaches the same method only when openChosen is
        // emitted.
        connect(control_server_, &ControlServer::openAsked, page_prompt_, &PageRequestPrompt::ask);
        connect(page_prompt_, &PageRequestPrompt::openChosen, this, &MainWindow::open_requested_page);
    } else {
        qWarning("harrowdeck: the browser control port %d is taken; pages cannot be opened from outside",
                 web_device::control_port());
        // A port that is taken costs only this feature: no prompt is created, the pointer goes
        // back to null and the start goes on.
        delete control_server_;
        control_server_ = nullptr;
    }
    // The shim carries this run's ports, so it is written afresh at every start.
    if (web_device::is_enabled()) {
        QString error;
        // An empty result means the shim was not written, with the reason in error. That is logged
        // and does not stop the start.
        if (web_device::write_shim(&error).isEmpty()) qWarning("harrowdeck: %s", qPrintable(error));
    }

    build_remote();
    if (options.update_checker) {
        update_checker_ = new UpdateChecker(this);
        update_prompt_ = new UpdatePrompt(update_checker_, this);
    }
    // HARROWDECK_RENDERER sets this run's renderer only: what is saved stays the user's choice.
    renderer_choice_ = config().renderer_pinned ? QStringLiteral("native") : get_renderer();
    // The order counts from here on: restyle() uses the sidebar, its header, the notice bar and
    // the usage panel without testing them, so they must exist by now, and restore() runs last, on
    // a window that is already built and coloured.
    build_actions();
    build_toolbar();
    build_menus();
    restyle();
    restore();
}

// The page opens in whichever project is in view when the request arrives. With none in view the
// request is dropped and the window is not raised.
void MainWindow::open_requested_page(const QString& address) {
    const std::optional<QString> shown = shown_project_id();
    ProjectWorkspace* ws = shown ? workspace(*shown) : nullptr;
    if (!ws) return;
    ws->show_url(address, ws->dock());
    bring_to_front();
}

QString MainWindow::empty_state_html() const {
    const Colors& c = colors();
    const QString dot = QStringLiteral("&nbsp;·&nbsp;");
    // The Linux form of each key, as the menus show it.
    auto key = [](WindowKey k) { return shortcut_text(window_keys(k).first()).toHtmlEscaped(); };
    // Only the first project's key is looked up and "–9" is added as text, so if that key reads
    // "Ctrl+1" the hint says "Ctrl+1–9 switch project".
    const QString hints = key(WindowKey::NewTerminal) + QStringLiteral(" new terminal") + dot +
                          QStringLiteral("drag a panel title to dock it") + dot + key(WindowKey::FontBigger) +
                          QStringLiteral(" / ") + key(WindowKey::FontSmaller) + QStringLiteral(" font size") +
                          dot + shortcut_text(project_keys(0).first()).toHtmlEscaped() +
                          QStringLiteral("–9 switch project");
    // The colours are written into the HTML, so restyle() has to build this text again after a
    // theme change. Passing all values in one arg() call fills the places in a single pass, so a
    // percent sign inside a value is not taken for a place to fill.
    return QStringLiteral("<div style=\"color:%1; font-size:14px;\" align=\"center\">"
                          "<p style=\"font-size:18px; color:%2;\">No projects open</p>"
                          "<p>New Project (%3) builds one from the stacks you tick, or open a folder you "
                          "already have (%4).</p>"
                          "<p style=\"font-size:12px;\">%5</p></div>")
        .arg(c.TEXT_MUTED, c.TEXT_DIM, key(WindowKey::NewProject), key(WindowKey::OpenFolder), hints);
}

// Can be called again at any time after build() has created the fixed parts. The name label,
// board, inspector and update prompt may be null and are tested.
void MainWindow::restyle() {
    const Colors& c = colors();
    apply_qt_palette();
    empty_state_->setText(empty_state_html());
    // A window's style sheet also reaches its child widgets, so the dialogs opened with this
    // window as parent take their colours from here. The values at the end fill %1 to %6 in order:
    // a colour added in the middle shifts the numbers of those after it.
    setStyleSheet(
        QStringLiteral(
            "QMainWindow, QStackedWidget { background: %1; }"
            "QMenuBar { background: %2; color: %3; }"
            "QMenuBar::item:selected { background: %4; }"
            "QMenu { background: %2; color: %6; border: 1px solid %5; padding: 4px; font-size: 12px; }"
            "QMenu::item { padding: 5px 24px 5px 12px; border-radius: 3px; }"
            "QMenu::item:selected { background: %4; }"
            "QMessageBox, QInputDialog { background: %2; color: %6; }"
            "QMessageBox QLabel, QInputDialog QLabel { color: %6; }"
            "QToolBar { background: %2; border: none; border-bottom: 1px solid %5; padding: 4px; spacing: "
            "2px; }"
            "QToolBar QToolButton { color: %3; font-size: 12px; padding: 5px 10px; border-radius: 4px; }"
            "QToolBar QToolButton:hover { background: %4; color: %6; }"
            "QToolBar QToolButton::menu-indicator { image: none; }"
            "QToolBar QToolButton#qt_toolbar_ext_button { padding: 0px; }"
            "QToolBar::separator { background: %5; width: 1px; margin: 4px 6px; }")
            .arg(c.SURFACE_TERM, c.SURFACE_CHROME, c.TEXT_DIM, c.SURFACE_HOVER, c.BORDER, c.TEXT));
    if (name_label_)
        name_label_->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px; font-weight: 700; letter-spacing: 0.3px;"
                           " background: transparent; padding: 0 10px 0 4px;")
                .arg(c.TEXT_DIM));
    sidebar_->restyle();
    sidebar_header_->restyle();
    notice_bar_->restyle();
    usage_panel_->restyle();
    if (todo_board_) todo_board_->restyle();
    if (inspector_) inspector_->restyle();
    if (update_prompt_) update_prompt_->restyle();
}

void MainWindow::set_theme(const QString& name) {
    themes::apply(name, true);
    // The tick follows the theme now in force rather than the name passed in, so the menu agrees
    // with what is on screen even if the two differ.
    if (theme_group_)
        for (QAction* a : theme_group_->actions())
            a->setChecked(a->text() == themes::current_name());
    restyle();
    // Covers the workspaces out of view as well, so switching to one later does not bring back the
    // old colours.
    for (ProjectWorkspace* ws : workspaces_)
        ws->apply_theme();
}

QString MainWindow::titled(const QString& text) {
    return text + QStringLiteral(" — ") + QString::fromLatin1(APP_NAME);
}

void MainWindow::bring_to_front() {
    // show() alone leaves a minimized window minimized, so that state is undone first. raise()
    // then changes the stacking and activateWindow() asks for the keyboard, which the window
    // manager may refuse.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::open_keyboard_shortcuts() {
    load_keybindings(); // writes the defaults when there is no file yet
    const QString path = keybindings_file();
    const auto id = shown_project_id();
    // Prefers the shown project's workspace and turns to the desktop's program only when no
    // project is in view. The workspace pointer is not tested, so a shown project must always have
    // its entry in workspaces_.
    const bool opened = id ? workspaces_.value(*id)->open_path(path) : open_with_desktop(path);
    if (!opened)
        QMessageBox::warning(this, QStringLiteral("Keyboard Shortcuts"),
                             QStringLiteral("No program is set to open text files. The key bindings are "
                                            "in %1.")
                                 .arg(path));
}

void MainWindow::zoom_font(int delta) {
    // The size stops at the limits: one below MAX_FONT_SIZE, a delta of 2 gives just the maximum.
    // Another step up from there changes nothing and returns early, without touching the terminals
    // or saving.
    const int size = std::clamp(font_size_ + delta, MIN_FONT_SIZE, MAX_FONT_SIZE);
    if (size == font_size_) return;
    font_size_ = size;
    for (ProjectWorkspace* ws : workspaces_)
        ws->set_font_size(size);
    save();
}

void MainWindow::show_about() {
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("About Harrowdeck"));
    const QIcon icon = windowIcon().isNull() ? QApplication::windowIcon() : windowIcon();
    // With no icon set on the window or the application, the box goes without a picture.
    if (!icon.isNull()) box.setIconPixmap(icon.pixmap(96, 96));
    const Colors& c = colors();
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<div style=\"font-size:15px; font-weight:600;\">Harrowdeck</div>"
                               "<div style=\"color:%1; font-size:12px;\">Version %2</div>")
                    .arg(c.TEXT_DIM, QString::fromLatin1(APP_VERSION)));
    box.setInformativeText(
        QStringLiteral("<div style=\"color:%1; font-size:12px;\"><p>%2</p>"
                       "<p>Made by <b>%3</b>.</p></div>")
            .arg(c.TEXT_DIM, QString::fromLatin1(TAGLINE), QString::fromLatin1(DEVELOPER)));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void MainWindow::toggle_todo_board() {
    const auto id = shown_project_id();
    if (!id) return;
    // One board serves all projects, made on first use and kept after that. It is a child of the
    // central widget but in none of its layouts, so it takes no room from them.
    if (!todo_board_) {
        todo_board_ = new TodoBoard(centralWidget());
        todo_board_->park(QStringLiteral("center"));
    }
    if (todo_board_->isVisible()) {
        todo_board_->hide();
        return;
    }
    // Loaded at each showing, because the board may still hold the project that was in view last
    // time. The pointer is used untested: a shown id has to be known to projects_.
    const Project& p = *projects_.project(*id);
    todo_board_->load_project(p.name, p.path, p.hex());
    todo_board_->show_panel(); // with the keyboard, so Escape closes it again
}

void MainWindow::toggle_inspector() {
    const auto id = shown_project_id();
    if (!id) return;
    // The connection is made inside this block so that there is just one, however often the panel
    // is toggled. Made outside it, each toggle would add another and one press of Send would
    // deliver the element several times.
    if (!inspector_) {
        inspector_ = new InspectorWindow(centralWidget());
        inspector_->park(QStringLiteral("topright"));
        // The element goes to a chat of whichever project is shown when Send is pressed.
        connect(inspector_, &InspectorWindow::sendRequested, this,
                [this](const QString& text, const QString& image) {
                    if (const auto shown = shown_project_id())
                        if (ProjectWorkspace* ws = workspaces_.value(*shown)) ws->send_to_chat(text, image);
                });
    }
    if (inspector_->isVisible()) {
        inspector_->hide();
        return;
    }
    const Project& p = *projects_.project(*id);
    // Loaded again at each showing, since another project may have come into view while the panel
    // was hidden.
    inspector_->load(p.path, p.hex(), p.name);
    inspector_->show_panel();
}

void MainWindow::fit_to_screen(bool keep_position) {
    // The window manager decides the size in these two states, so they are left as they are.
    if (isMaximized() || isFullScreen()) return;
    // The screen under the window's centre decides, even if the window reaches onto a second one.
    // A centre that lies on no screen, as after a monitor was unplugged, falls back to the
    // window's own screen.
    QScreen* shows = QGuiApplication::screenAt(geometry().center());
    if (!shows) shows = screen();
    if (!shows) return;
    // Before the window is on screen there is no handle, or its margins are still zero, so an
    // assumed frame stands in. Once real margins are known they are used.
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull()) frame = assumed_frame(shows->devicePixelRatio());
    const QRect fitted = fit_window(geometry(), shows->availableGeometry(), frame, keep_position);
    // With keep_position the whole rectangle is applied. Otherwise only the size is, and the
    // placement stays with the window manager. When nothing had to change, neither branch runs, so
    // no needless geometry change is made.
    if (keep_position && fitted != geometry())
        setGeometry(fitted);
    else if (fitted.size() != size())
        resize(fitted.size());
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_once_) return;
    // Set before the size is compared, so the second fitting gets one chance, at the first show.
    // Hiding and showing the window later does not bring it back.
    shown_once_ = true;
    // Now on its screen, with the frame the window manager gave it: fitted once more, unless it
    // was given a size of its own since the start.
    if (size() != start_size_) return;
    // Left to the event loop, so the window is not resized from inside its own show event.
    QTimer::singleShot(0, this, [this] { fit_to_screen(geometry_restored_); });
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // This event comes both when the window gains activation and when it loses it;
    // isActiveWindow() lets only the gain through.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
    // Back from another program (an outside editor, say): the shown project's git state is read.
    if (git_poller_)
        if (const std::optional<QString> shown = shown_project_id()) git_poller_->nudge(*shown);
    if (keyboard_placed_) return;
    // Set now rather than inside the timer, so a second activation before it fires cannot queue
    // the step twice.
    keyboard_placed_ = true;
    // At start nothing has had the keyboard yet, and the toolkit would hand it to the first
    // thing in the window that takes it: the shown project's terminal takes it instead.
    QTimer::singleShot(0, this, [this] {
        const auto shown = shown_project_id();
        ProjectWorkspace* ws = shown ? workspace(*shown) : nullptr;
        // Looked up when the timer fires, not when it is set, because the focus may have moved in
        // between. If it already lies inside the shown workspace it stays there.
        QWidget* focused = QApplication::focusWidget();
        if (ws && !(focused && ws->isAncestorOf(focused))) ws->give_keyboard();
    });
}

void MainWindow::not_in_this_build(const QString& title, const QString& what) {
    QMessageBox::information(this, title, what);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Once the parts have been stopped, a further close event goes straight to accept(), with no
    // second question, save or shutdown.
    if (!shutting_down_) {
        // One question for every unsaved editor tab of every project.
        std::vector<DockPanel*> panels;
        for (const QString& id : projects_.ids())
            for (DockPanel* p : workspaces_.value(id)->all_panels())
                panels.push_back(p);
        // Asked before anything is saved or stopped, so that a refusal leaves the window working
        // as it was.
        if (!may_close_panels(this, panels)) {
            event->ignore();
            return;
        }
        // Cleared just ahead of save(), so a hold still set at closing does not apply to this last
        // one. Saving comes before the shutdowns, while the workspaces are still running.
        saves_held_ = false;
        save();
        shutting_down_ = true;
        if (git_poller_) git_poller_->shutdown();
        if (status_) status_->shutdown();
        // Not tested, unlike its neighbours, because build() creates this poller whatever the
        // options are.
        codex_status_->shutdown();
        if (update_checker_) update_checker_->stop();
        if (inspector_) inspector_->stop();
        // The workspaces go last, after the pollers that watch their projects. Each id in
        // projects_ must have a workspace here, as the pointer is used untested.
        for (const QString& id : projects_.ids())
            workspaces_.value(id)->shutdown();
    }
    event->accept();
}

} // namespace hd
