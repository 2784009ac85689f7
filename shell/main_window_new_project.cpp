// The main window's New Project flow: the dialog, the scaffold on a pool thread behind a
// progress box, then the new folder opened as a project with the parts' layout.
#include "base/background_work.h"
#include "base/session.h"
#include "project_tools/new_project_dialog.h"
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "shell/sidebar.h"

#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>

namespace hd {

void MainWindow::new_project_dialog() {
    if (creating_project_) {
        if (new_project_progress_) new_project_progress_->raise();
        return;
    }
    const QString accent = QString::fromLatin1(PALETTE[size_t(projects_.next_color()) % PALETTE.size()].hex);
    NewProjectDialog dialog(accent, this);
    if (dialog.exec() != QDialog::Accepted) return;
    NewProjectRequest request;
    request.path = dialog.project_path();
    request.title = dialog.project_title();
    request.picks = dialog.picks();
    request.git = dialog.wants_git();
    request.intro = dialog.intro();
    create_new_project(request);
}

void MainWindow::create_new_project(const NewProjectRequest& request) {
    if (creating_project_) return;
    creating_project_ = true;
    // Copying large starting files and `git init` may take a while: the work runs off this
    // thread and the box says what it is doing.
    auto* box = new QProgressDialog(this);
    box->setWindowTitle(QStringLiteral("New project"));
    box->setLabelText(QStringLiteral("Creating “%1”…").arg(request.title));
    box->setRange(0, 0);
    box->setCancelButton(nullptr);
    box->setMinimumDuration(300);
    box->setWindowModality(Qt::WindowModal);
    box->setAutoClose(false);
    box->setAutoReset(false);
    new_project_progress_ = box;

    run_in_background(
        this,
        [request, box = QPointer<QProgressDialog>(box)] {
            ScaffoldOptions options;
            options.progress = [box](const QString& step) {
                deliver_to(box, [box, step] { box->setLabelText(step); });
            };
            return scaffold(request.path, request.title, request.picks, request.git, request.intro, options);
        },
        [this, request](const Created& created) { finish_new_project(request, created); });
}

void MainWindow::finish_new_project(const NewProjectRequest& request, const Created& created) {
    creating_project_ = false;
    if (new_project_progress_) {
        new_project_progress_->close();
        new_project_progress_->deleteLater();
    }
    if (shutting_down_) return;

    QStringList lines = created.problems;
    lines << created.notes;
    // No git is no problem for the project, but the user asked for a history and has none.
    if (created.git_failed()) lines << created.git + QLatin1Char('.');
    const bool made = QFileInfo(created.root).isDir();
    if (!created.problems.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("New project"), lines.join(QLatin1Char('\n')),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    } else if (!lines.isEmpty()) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("New project"),
                        lines.join(QLatin1Char('\n')), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    if (!made || shutting_down_) {
        emit newProjectFinished(QString());
        return;
    }

    // A folder reused for a new project may hold a layout of its own: that one comes back.
    const QString path = resolve_project_path(created.root);
    if (const auto open = projects_.id_at_folder(path)) {
        sidebar_->select(*open);
        emit newProjectFinished(*open);
        return;
    }
    const Json state = load_project_state(path);
    const long long stored = json_int(state, "color_index", -1);
    const Project record = Project::make(path, request.title,
                                         stored >= 0 && stored < 1000 ? int(stored) : projects_.next_color());
    // Opened without focus first: showing a project with no terminal would open one before the
    // parts' layout arrives.
    const Project p = add_project(path, record, false);
    ProjectWorkspace* ws = workspaces_.value(p.id);
    const bool has_layout = json_member(state, "layout").value_or(Json()).is_object();
    if (ws && !has_layout) ws->restore_layout(build_layout(request.picks));
    sidebar_->select(p.id);
    save();
    emit newProjectFinished(p.id);
}

} // namespace hd
