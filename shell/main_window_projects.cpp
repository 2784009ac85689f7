// The main window's projects: opening, showing, closing, saving and restoring them, the pollers'
// findings passed on to the list and the workspaces, teaching and bells.
#include "agent_cli/active_agent.h"
#include "agent_cli/agent_clis.h"
#include "agent_cli/status_poller.h"
#include "base/atomic_file.h"
#include "base/folder_dialog.h"
#include "base/live_session.h"
#include "base/session.h"
#include "base/unsaved_changes.h"
#include "device/inspector_window.h"
#include "shell/agent_context_teach.h"
#include "shell/bell_sounds.h"
#include "shell/folder_watch.h"
#include "shell/main_window.h"
#include "shell/notice_bar.h"
#include "shell/project_workspace.h"
#include "shell/sidebar.h"
#include "terminal/git_poller.h"
#include "terminal/git_status.h"
#include "terminal/terminal.h"
#include "terminal/terminal_panel.h"
#include "terminal/todo_board.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <cstdio>

namespace hd {

// An id that is not open gives null, and the lookup adds nothing to the map.
ProjectWorkspace* MainWindow::workspace(const QString& id) const {
    return workspaces_.value(id);
}

// Opens a folder as a project in a fixed order: the record joins projects_, its workspace joins
// workspaces_, signals and pollers are attached, the saved layout is restored, and only then is it
// selected. A folder that is already open is just selected, and the project returned is the open
// one, whatever `record` and `focus` say.
Project MainWindow::add_project(const QString& raw_path, const std::optional<Project>& record, bool focus) {
    const QString path = resolve_project_path(raw_path);
    // id_at_folder compares path strings exactly, so the path has to be resolved first; otherwise
    // two spellings of one folder could be opened twice.
    if (const auto open = projects_.id_at_folder(path)) {
        sidebar_->select(*open);
        return *projects_.project(*open);
    }
    // Read once and used three times below: for the colour, as the stored state that save()
    // compares with the file, and for the commands and layout to restore.
    const Json state = load_project_state(path);
    // What copies of the program killed in the middle of a save left behind.
    remove_stale_temp_files(project_dir(path) + QStringLiteral("/workspace.json"));
    remove_stale_temp_files(session_path(path));
    Project p;
    if (record) {
        // A record from the session keeps its id and colour; only its path is replaced, so that
        // later folder lookups compare resolved paths.
        p = *record;
        p.path = path;
    } else {
        // A missing colour reads as -1 and, like a negative one or 1000 and above, gives way to
        // next_color(). The range is tested on the long long, before the cast to int could cut a
        // huge number down to a plausible one.
        const long long stored = json_int(state, "color_index", -1);
        p = Project::make(path, {}, stored >= 0 && stored < 1000 ? int(stored) : projects_.next_color());
    }
    projects_.add(p, state); // its row in the list

    auto* ws = new ProjectWorkspace(p, font_size_, stack_);
    // The entry must exist before teach_when_ready() below, which finds the workspace through this
    // map to set its teach offer.
    workspaces_[p.id] = ws;
    ws->terminals().set_directory(terminal_directory_);
    // The lambdas capture this copy by value, because they run long after the local record is
    // gone.
    const QString id = p.id;
    connect(ws, &ProjectWorkspace::saveRequested, this, &MainWindow::save);
    connect(ws, &ProjectWorkspace::bellActivity, this, &MainWindow::on_bell);
    connect(ws, &ProjectWorkspace::teachRequested, this, [this, id] { teach_active_agent(id); });
    connect(ws, &ProjectWorkspace::sessionDeclared, this, [this](const QString& session) {
        if (status_) status_->note_session(session);
    });
    connect(ws, &ProjectWorkspace::todosRequested, this, &MainWindow::toggle_todo_board);
    connect(ws, &ProjectWorkspace::inspectRequested, this, &MainWindow::toggle_inspector);
    connect(ws, &ProjectWorkspace::todosChanged, this, [this] {
        if (todo_board_ && todo_board_->isVisible()) {
            if (const auto shown = shown_project_id()) {
                const Project& p = *projects_.project(*shown);
                todo_board_->load_project(p.name, p.path, p.hex());
            }
        }
    });
    connect(ws, &ProjectWorkspace::chatBusyChanged, this,
            [this, id](bool busy) { sidebar_->set_working(id, busy); });
    ws->watch_state_file();
    teach_when_ready(id);

    stack_->addWidget(ws);
    if (git_poller_) git_poller_->track(id, path);
    if (status_) status_->track(id, path);
    // A project without stored state starts with no layout; show_project() then gives it its first
    // terminal.
    if (!state.empty()) {
        if (const auto commands = json_member(state, "commands")) ws->set_commands(*commands);
        if (const auto layout = json_member(state, "layout"); layout && layout->is_object())
            ws->restore_layout(*layout);
    }
    sidebar_->refresh_figures(id);
    // restore() passes false and selects one project at the end, so the projects are not shown one
    // after another while they load.
    if (focus) sidebar_->select(id);
    return p;
}

// Each path is judged on its own: one that cannot be opened leaves a notice, and the loop goes on
// with the next.
void MainWindow::open_folders(const QStringList& paths) {
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            add_project(path);
            continue;
        }
        const QString why = info.exists()
                                ? QStringLiteral("“%1” is not a folder, so it was not opened.")
                                : QStringLiteral("The folder “%1” does not exist, so it was not opened.");
        // The notice names the absolute, cleaned path, so a relative argument shows where it was
        // looked up: “../x” given in /home/a/b is reported as /home/a/x.
        const QString text = why.arg(QDir::cleanPath(info.absoluteFilePath()));
        std::fprintf(stderr, "Harrowdeck: %s\n", text.toLocal8Bit().constData());
        notice_bar_->add(text);
    }
}

void MainWindow::add_project_dialog() {
    const QString folder = ask_folder(this, QStringLiteral("Open project folder"), config().home);
    if (!folder.isEmpty()) add_project(folder);
}

// Makes the project current both in projects_ and in the page stack, and brings the tool windows,
// the window title and the keyboard along. An id without a workspace changes nothing.
void MainWindow::show_project(const QString& id) {
    ProjectWorkspace* ws = workspaces_.value(id);
    if (!ws) return;
    if (todo_board_) {
        // Hidden and pointed at the project now shown, ready for its next showing.
        todo_board_->hide();
        // The dereference relies on workspaces_ and projects_ holding the same ids: add_project()
        // fills both and close_project() empties both.
        const Project& shown = *projects_.project(id);
        todo_board_->load_project(shown.name, shown.path, shown.hex());
    }
    if (inspector_) {
        inspector_->hide();
        const Project& shown = *projects_.project(id);
        inspector_->load(shown.path, shown.hex(), shown.name);
    }
    // The keyboard leaves the page going away for a neutral place first: left to itself, it
    // would wander to whatever takes it next in the window (a button a Space then presses).
    // Someone stepping through the project list with the arrows keeps it there.
    const bool keys_in_list = sidebar_->hasFocus();
    // Only focus inside the stack is moved; a field elsewhere in the window keeps the keyboard at
    // this step.
    if (QWidget* focused = QApplication::focusWidget(); focused && stack_->isAncestorOf(focused))
        stack_->setFocus(Qt::OtherFocusReason);
    projects_.set_current(id);
    stack_->setCurrentWidget(ws);
    sidebar_->set_activity(id, false);
    // What changed while the user looked elsewhere shows soon; only this project is polled.
    if (git_poller_) git_poller_->set_shown(id);
    const Project& p = *projects_.project(id);
    // Both values go into one arg() call, which fills the places in a single pass. With two
    // chained calls, a project name containing “%2” would be taken for a place itself.
    setWindowTitle(titled(QStringLiteral("%1  (%2)").arg(p.name, p.path)));
    // A project gets its first terminal when it is shown, not when it is opened, and one whose
    // terminals were all closed gets a new one at its next showing. A missing folder gets none.
    if (ws->terminals().count() == 0 && p.exists()) {
        // Beside what the project had, shown from its first column.
        ws->terminals().new_terminal(true, false);
        sidebar_->refresh_figures(id);
    }
    if (!keys_in_list) ws->give_keyboard();
}

// An empty id stands for the shown project, and `ask` set to false skips both questions.
// Everything that can still be refused comes before the first change, so a “No” leaves the project
// exactly as it was.
void MainWindow::close_project(const QString& project_id, bool ask) {
    const QString id = project_id.isEmpty() ? shown_project_id().value_or(QString()) : project_id;
    ProjectWorkspace* ws = workspaces_.value(id);
    if (!ws) return;
    const int terminals = ws->terminals().count();
    const Project p = *projects_.project(id);
    if (ask && terminals > 0) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Close project"),
                        QStringLiteral("Close “%1” and its %2 terminal(s)?").arg(p.name).arg(terminals),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setTextFormat(Qt::PlainText); // a folder name is never markup
        if (box.exec() != QMessageBox::Yes) return;
    }
    if (ask) {
        const std::vector<DockPanel*> panels = ws->all_panels();
        // The id is looked up again after the question, because the project may have been closed
        // while it was waiting for an answer, and `ws` must not be used then.
        if (!may_close_panels(this, panels) || !workspaces_.contains(id)) return;
    }
    // Noted before the heir is selected, since that changes the current page.
    const bool was_shown = stack_->currentWidget() == ws;
    // The row above takes over (the one below for the first row), and it is shown before this
    // page leaves the stack, so no third project flashes up in between.
    const QString heir = projects_.heir_of(id);
    if (was_shown && !heir.isEmpty()) {
        sidebar_->select(heir); // shows it
    }
    ws->shutdown();
    stack_->removeWidget(ws);
    // Deleted only once control is back in the event loop, so a close that began in a signal of
    // the page or one of its children can still return through them.
    ws->deleteLater();
    if (git_poller_) git_poller_->untrack(id);
    if (status_) status_->untrack(id);
    workspaces_.remove(id);
    if (teach_watch_) teach_watch_->unwatch(id);
    projects_.remove(id); // and its row in the list
    // With other projects left, the heir is already on screen; the empty page is needed only after
    // the last one.
    if (was_shown && projects_.count() == 0) {
        stack_->setCurrentWidget(empty_state_);
        setWindowTitle(titled(QStringLiteral("Claude Code workspace for fullstack devs")));
    }
    save();
}

// While held, save() merely notes that it was asked. Releasing the hold runs one save on the next
// turn of the event loop, however many were asked for. This is a flag and not a count, so the
// first release ends the hold.
void MainWindow::hold_saves(bool held) {
    saves_held_ = held;
    if (held || !save_pending_) return;
    QTimer::singleShot(0, this, [this] {
        // Tested again because the hold may have returned, or another save may have run, before
        // the timer fires.
        if (save_pending_ && !saves_held_ && !restoring_session_) save();
    });
}

// Writes each project's state into its own folder, then the session that lists them all. In
// between it compares each file with the stored state, the content this program last read or
// wrote, so that edits made from outside are taken over and not overwritten.
void MainWindow::save() {
    if (shutting_down_) return;
    // During a restore the list is only partly filled, and saving it would write a session without
    // the projects still to come. The request is kept and carried out afterwards.
    if (restoring_session_ || saves_held_) {
        save_pending_ = true;
        return;
    }
    save_pending_ = false;
    Json entries = Json::array();
    bool late_edit = false;
    for (const QString& id : projects_.ids()) {
        const Project& p = *projects_.project(id);
        ProjectWorkspace* ws = workspaces_.value(id);
        const Json on_disk = load_project_state(p.path);
        // An agent's edit whose settle time has not passed yet would be lost under this save.
        if (on_disk != projects_.stored_state(id) && ws->take_over_outside_edit(on_disk)) ws->sync_session();
        // Serialized only after an outside edit has been taken over, so that the layout written
        // already contains it.
        const Json layout = projects_.layout_to_save(id, ws->serialize_layout(), on_disk);
        Json entry = p.to_dict();
        bool stored_in_project = false;
        if (p.exists()) {
            const Json state = projects_.state_to_save(id, layout);
            Json replaced;
            stored_in_project = save_project_state(p.path, state, &replaced);
            if (stored_in_project) {
                // Recorded only when the write worked. If it did not match the file, the next save
                // would mistake this program's own output for an outside edit.
                projects_.set_stored_state(id, state);
                // Written from outside between the read above and the replace: take it over now.
                if (replaced != on_disk && ws->take_over_outside_edit(replaced)) late_edit = true;
            }
        }
        // The session carries the layout only for a folder that is missing or could not be
        // written; restore() falls back on it.
        if (!stored_in_project) entry["layout"] = layout;
        entries.push_back(entry);
    }
    Json session = Json::object();
    // Window geometry is raw bytes, so it is kept as hex text that JSON can hold; restore() turns
    // it back with fromHex.
    session["geometry"] = QString::fromLatin1(saveGeometry().toHex()).toStdString();
    const auto shown = shown_project_id();
    session["active"] = shown ? Json(shown->toStdString()) : Json();
    session["renderer"] = renderer_choice_.toStdString();
    session["font_size"] = font_size_;
    session["projects"] = entries;
    save_session(session);
    // The files just written lack the late edit, so the workspaces are synced and everything is
    // saved once more. The second pass finds the files equal to the stored state and ends there,
    // unless another outside write falls into the same gap.
    if (late_edit) {
        for (ProjectWorkspace* ws : workspaces_)
            ws->sync_session();
        save();
    }
}

// Rebuilds the window from the session: first font size, renderer and geometry, then the projects,
// then the one that was shown. Saves asked for on the way are held back by restoring_session_ and
// made as one at the end.
void MainWindow::restore() {
    restoring_session_ = true;
    save_pending_ = false;
    const Json session = load_session();
    // A size of 0, below zero or not a number would give an unusable window.
    const long long size = json_int(session, "font_size", DEFAULT_FONT_SIZE);
    // Sizes from 1 to 200 are kept, while 0, -3 or 500 become the default. This has to come before
    // the projects, whose workspaces are constructed with font_size_.
    font_size_ = size > 0 && size <= 200 ? int(size) : DEFAULT_FONT_SIZE;
    const QString renderer = json_string(session, "renderer");
    // The saved choice is remembered even when the configuration pins the renderer, so the next
    // save() writes it back instead of losing it; only applying it is skipped.
    if (!renderer.isEmpty()) renderer_choice_ = normalize_renderer(renderer);
    if (!config().renderer_pinned && !renderer.isEmpty()) set_renderer(renderer);
    const QString geometry = json_string(session, "geometry");
    geometry_restored_ = !geometry.isEmpty() && restoreGeometry(QByteArray::fromHex(geometry.toLatin1()));
    fit_to_screen(geometry_restored_);
    start_size_ = QWidget::size();

    // to_restore() returns a finished list of its own, so adding projects inside the loop does not
    // disturb it.
    for (const OpenProjects::Saved& saved : projects_.to_restore(session)) {
        const Project p = add_project(saved.record.path, saved.record, false);
        ProjectWorkspace* ws = workspaces_.value(p.id);
        if (!p.exists()) {
            // No terminals in a folder that is not there; its layout waits for it.
            if (saved.layout) projects_.set_missing_layout(p.id, *saved.layout);
            sidebar_->refresh_figures(p.id);
            continue;
        }
        // add_project restored the project's own layout; a layout kept in the session stands in
        // when the folder could not be written.
        const Json state = load_project_state(p.path);
        if (!json_member(state, "layout").value_or(Json()).is_object() && saved.layout)
            ws->restore_layout(*saved.layout);
        sidebar_->refresh_figures(p.id);
    }
    const QString active = json_string(session, "active");
    // The saved id may belong to an entry that was not restored; the first row is shown instead,
    // and with no projects nothing is selected.
    if (workspaces_.contains(active))
        sidebar_->select(active);
    else if (projects_.count() > 0)
        sidebar_->select(projects_.id_at(0));
    // Cleared before the pending save, which would otherwise only be noted again.
    restoring_session_ = false;
    if (save_pending_) save();
}

void MainWindow::on_snapshot(const StatusSnapshotPtr& snapshot) {
    if (!snapshot) return;
    for (const QString& id : projects_.ids()) {
        const auto it = snapshot->usages.find(id);
        // A project absent from the snapshot has its old usage cleared, not kept.
        projects_.set_usage(id, it == snapshot->usages.end() ? std::nullopt : it->second); // the row follows
        // No null test: projects_ and workspaces_ must name the same projects whenever the event
        // loop can deliver a snapshot.
        workspaces_.value(id)->terminals().apply_claude_status(*snapshot);
    }
}

// No info clears the label. A result that arrives after its project was closed does nothing, as
// neither lookup finds the id.
void MainWindow::on_git(const QString& id, const std::optional<GitInfo>& info) {
    const QString text = info ? info->label() : QString();
    projects_.set_git_label(id, text);
    if (ProjectWorkspace* ws = workspaces_.value(id))
        ws->set_git_label(text, info ? info->tooltip() : QString());
}

// teach_check() has three answers. True ends the watch, marks the project taught and hides the
// offer; false keeps the watch and shows the offer; no answer keeps the watch and leaves the offer
// as it is.
void MainWindow::teach_when_ready(const QString& id) {
    const Project* p = project(id);
    if (!p || !p->exists()) return;
    const std::optional<bool> has_file = teach_check(p->path, get_active_agent());
    if (teach_watch_) {
        // Watched until taught: then nothing is looked at again until the agent is switched.
        if (has_file && *has_file)
            teach_watch_->unwatch(id);
        else
            teach_watch_->watch(id, p->path);
    }
    if (!has_file) return;
    if (*has_file) projects_.set_taught(id, true);
    if (ProjectWorkspace* ws = workspaces_.value(id)) ws->set_teach_visible(!*has_file);
}

void MainWindow::teach_claude(const QString& project_id) {
    const QString id = project_id.isEmpty() ? shown_project_id().value_or(QString()) : project_id;
    // The hd:: is needed because the member of the same name hides the free function. An unknown
    // id passes a null project, and the contains() test keeps the lookup below from giving a null
    // workspace.
    if (hd::teach_claude(this, project(id)) && workspaces_.contains(id)) {
        projects_.set_taught(id, true);
        workspaces_.value(id)->set_teach_visible(false);
    }
}

void MainWindow::teach_codex(const QString& project_id) {
    const QString id = project_id.isEmpty() ? shown_project_id().value_or(QString()) : project_id;
    if (hd::teach_codex(this, project(id)) && workspaces_.contains(id)) {
        projects_.set_taught(id, true);
        workspaces_.value(id)->set_teach_visible(false);
    }
}

void MainWindow::teach_active_agent(const QString& project_id) {
    // An agent added to AgentId needs its own case here; without one the request would do nothing.
    switch (agent_cli(get_active_agent()).id) {
    case AgentId::Codex:
        teach_codex(project_id);
        return;
    case AgentId::Claude:
        teach_claude(project_id);
        return;
    }
}

// The agent must be set first, since teach_when_ready() asks for the active one. What was taught
// counts for one agent only, so every project is forgotten and checked again.
void MainWindow::switch_agent(const QString& agent) {
    set_active_agent(agent);
    for (ProjectWorkspace* ws : workspaces_)
        ws->apply_agent(get_active_agent());
    projects_.forget_taught();
    for (const QString& id : projects_.ids())
        teach_when_ready(id);
}

void MainWindow::choose_renderer(const QString& renderer) {
    renderer_choice_ = normalize_renderer(renderer);
    set_renderer(renderer_choice_);
    save();
}

void MainWindow::on_bell(const QString& id, bool from_active_pane, QWidget* terminal) {
    // Being looked at takes all three: the project shown, its active pane and the window in front.
    // A bell from a second pane of the shown project is still reported.
    if (shown_project_id() == id && from_active_pane && isActiveWindow()) return; // the user is looking at it
    sidebar_->set_activity(id, true);
    // A duration of 0 keeps the alert up until the window is activated.
    QApplication::alert(this, 0);
    // The guarded pointer turns null if the terminal is destroyed during the 200 ms wait, and is
    // null from the start if the widget is no Terminal.
    QPointer<Terminal> pane = qobject_cast<Terminal*>(terminal);
    QTimer::singleShot(200, this, [this, pane] {
        if (!pane) return; // closed meanwhile: nothing is played
        pane->read_screen([this](const QString& screen) { chime_->play(classify_bell_screen(screen)); });
    });
}

} // namespace hd

namespace hd {

void MainWindow::new_terminal() {
    const auto id = shown_project_id();
    if (!id) return;
    if (!folder_present_or_warn(this, *projects_.project(*id))) return;
    workspaces_.value(*id)->terminals().new_terminal(true);
    sidebar_->refresh_figures(*id);
}

void MainWindow::split_down() {
    const auto id = shown_project_id();
    if (!id || !projects_.project(*id)->exists()) return;
    workspaces_.value(*id)->terminals().split_down(true);
    sidebar_->refresh_figures(*id);
}

void MainWindow::close_terminal() {
    const auto id = shown_project_id();
    if (!id) return;
    ProjectWorkspace* ws = workspaces_.value(*id);
    if (ws->terminals().count() == 0) return;
    ws->close_active();
    sidebar_->refresh_figures(*id);
}

// Starts the agent in the active panel if that is a terminal, otherwise in a new one. The active
// panel may be of another kind, so it is looked for among the terminal panels instead of being
// cast.
void MainWindow::launch_agent() {
    const auto id = shown_project_id();
    if (!id) return;
    ProjectWorkspace* ws = workspaces_.value(*id);
    TerminalPanel* target = nullptr;
    for (TerminalPanel* t : ws->terminals().panels())
        if (t == ws->active_panel()) target = t;
    if (!target) {
        ws->terminals().new_terminal(true);
        // Searched a second time, now that the new terminal may have become the active panel.
        for (TerminalPanel* t : ws->terminals().panels())
            if (t == ws->active_panel()) target = t;
    }
    ws->terminals().start_agent(target);
}

void MainWindow::broadcast_dialog() {
    if (projects_.count() == 0) return;
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, QStringLiteral("Broadcast command"),
        QStringLiteral("Run in the active terminal of all %1 project(s):").arg(projects_.count()),
        QLineEdit::Normal, QString(), &ok);
    if (ok && !text.trimmed().isEmpty()) broadcast(text.trimmed());
}

// Projects whose folder is missing are passed over, and one without an active terminal gets a new
// one for the command.
void MainWindow::broadcast(const QString& command) {
    for (const QString& id : projects_.ids()) {
        if (!projects_.project(id)->exists()) continue;
        ProjectWorkspace* ws = workspaces_.value(id);
        Terminal* terminal = ws->terminals().active_terminal();
        if (!terminal) terminal = ws->terminals().new_terminal(false);
        terminal->queue_command(command);
        sidebar_->refresh_figures(id);
    }
}

} // namespace hd
