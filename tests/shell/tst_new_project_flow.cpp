// The window's New Project flow end to end with the real `git`: the folder is scaffolded off the
// window's thread, opened as a project named as asked, with one group per part (folder, saved
// commands, chat over a terminal, workbench, device for Android) saved into its workspace.json;
// a folder that already has a layout keeps it; failures are told and list no project.
#include "base/config.h"
#include "base/docking.h"
#include "base/session.h"
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "shell/sidebar.h"
#include "terminal/terminal_panel.h"
#include "tests/shell/window_options.h"
#include "tests/support/modal_answer.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QStandardPaths>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using hd::Json;
using hd::MainWindow;
using hd::Pick;
using hd::test::ModalAnswer;
using hd::test::quiet_window_options;
using hd::test::Sandbox;

namespace {

Pick pick(const char* key, std::map<QString, QString> answers = {}) {
    const hd::Template* t = hd::find_template(QString::fromLatin1(key));
    return Pick(t, t->folder, std::move(answers));
}

QStringList kinds_of(hd::DockArea* area) {
    QStringList out;
    for (hd::DockPanel* p : area->panels())
        out << p->kind();
    return out;
}

// Runs the flow and waits for its end; the id it ended with.
QString create(MainWindow& w, const MainWindow::NewProjectRequest& request) {
    QSignalSpy done(&w, &MainWindow::newProjectFinished);
    w.create_new_project(request);
    if (!done.wait(60000)) return QStringLiteral("(timed out)");
    return done.first().first().toString();
}

bool session_lists(const QString& path) {
    const Json session = hd::load_session();
    for (const Json& entry : session.value("projects", Json::array()))
        if (hd::json_string(entry, "path") == path) return true;
    return false;
}

} // namespace

class NewProjectFlowTest : public QObject {
    Q_OBJECT
  private slots:
    void creates_and_opens_the_project() {
        Sandbox box;
        // git, and no adb: the Android part's device panel keeps to itself.
        const QString bin = box.make_folder("bin");
        QVERIFY(QFile::link(QStandardPaths::findExecutable("git"), bin + "/git"));
        box.set_env("PATH", QFile::encodeName(bin));
        MainWindow w(quiet_window_options());
        ModalAnswer unexpected;
        hd::test::answer_next_box(&unexpected, QMessageBox::AcceptRole);
        MainWindow::NewProjectRequest r;
        r.path = box.path("Acme Delivery");
        r.title = "Acme Delivery";
        r.picks = hd::unique_folders({pick("flutter"), pick("android"),
                                      pick("backend", {{"language", "python"}, {"database", "postgres"}})});
        r.intro.description = "Parcels.";
        QSignalSpy done(&w, &MainWindow::newProjectFinished);
        w.create_new_project(r);
        // The work runs off the window's thread: nothing is listed until it is done.
        QVERIFY(w.creating_project());
        QVERIFY(w.project_ids().isEmpty());
        QVERIFY(done.wait(60000));
        const QString id = done.first().first().toString();
        QCOMPARE(unexpected.seen, 0);
        QVERIFY(!w.creating_project());

        QCOMPARE(w.project_ids(), QStringList{id});
        QCOMPARE(w.shown_project_id().value_or(""), id);
        const hd::Project& p = *w.project(id);
        QCOMPARE(p.name, QStringLiteral("Acme Delivery"));
        QCOMPARE(p.path, QFileInfo(r.path).canonicalFilePath());
        hd::ProjectWorkspace* ws = w.workspace(id);
        QCOMPARE(ws->group_count(), 3);
        QCOMPARE(ws->active_group(), 0);
        const QStringList names{"App", "Android", "Backend"};
        const QStringList folders{"app", "android", "server"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(ws->group_name(i), names[i]);
            QCOMPARE(ws->group_cwd_at(i), p.path + "/" + folders[i]);
        }
        const std::vector<hd::DockArea*> areas = ws->docks();
        QCOMPARE(kinds_of(areas[0]), (QStringList{"chat", "terminal", "workbench"}));
        QCOMPARE(kinds_of(areas[1]), (QStringList{"chat", "terminal", "workbench", "device"}));
        QCOMPARE(kinds_of(areas[2]), (QStringList{"chat", "terminal", "workbench"}));
        QCOMPARE(ws->terminals().panels().front()->base_title(), QStringLiteral("app"));
        // The backend's saved commands, the database one with its own password on loopback.
        const Json& backend = *areas[2]->commands;
        QCOMPARE(int(backend.size()), 5);
        QCOMPARE(hd::json_string(backend[0], "title"), QStringLiteral("Set Python up here"));
        QVERIFY(hd::json_string(backend[4], "command").contains(" -p 127.0.0.1:5432:5432 "));

        // Saved at once: the layout is in the project's workspace.json, the project in the session.
        const Json state = hd::load_project_state(p.path);
        QCOMPARE(hd::json_string(state, "name"), QStringLiteral("Acme Delivery"));
        const Json& groups = state["layout"]["groups"];
        QCOMPARE(int(groups.size()), 3);
        QCOMPARE(hd::json_string(groups[1], "cwd"), QStringLiteral("android"));
        const Json& wb = groups[0]["columns"][1]["panels"][0];
        QCOMPARE(hd::json_string(wb, "kind"), QStringLiteral("workbench"));
        // The tree keeps the template's width; the editor takes what the column leaves it.
        QCOMPARE(wb["split"].size(), size_t(2));
        QCOMPARE(wb["split"][0].get<int>(), 200);
        QCOMPARE(hd::json_string(groups[1]["columns"][2]["panels"][0], "kind"), QStringLiteral("device"));
        QVERIFY(session_lists(p.path));

        // On disk: the parts, the README and a repository.
        QVERIFY(QFileInfo::exists(p.path + "/android/README.md"));
        QVERIFY(hd::test::read_bytes(p.path + "/README.md").startsWith("# Acme Delivery\n\nParcels.\n"));
        QProcess git;
        git.setWorkingDirectory(p.path);
        git.start("git", {"rev-parse", "--is-inside-work-tree"});
        QVERIFY(git.waitForFinished(20000));
        QCOMPARE(git.readAllStandardOutput().trimmed(), QByteArray("true"));
    }

    // While the scaffold waits on git, the window keeps running and a box says what is being
    // done; the project comes once git is through.
    void stays_responsive_while_git_runs() {
        Sandbox box;
        const QString fifo = box.path("gitconfig.fifo");
        QVERIFY(::mkfifo(QFile::encodeName(fifo), 0600) == 0);
        // git reads its global configuration from the pipe and waits there until it is let go.
        box.set_env("GIT_CONFIG_GLOBAL", QFile::encodeName(fifo));
        MainWindow w(quiet_window_options());
        w.show();
        QSignalSpy done(&w, &MainWindow::newProjectFinished);
        MainWindow::NewProjectRequest r;
        r.path = box.path("slow");
        r.title = "Slow";
        r.picks = {pick("web")};
        w.create_new_project(r);
        QProgressDialog* progress = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((progress = w.findChild<QProgressDialog*>()) && progress->isVisible() &&
                                     progress->labelText().contains("git init"),
                                 20000);
        QVERIFY(done.isEmpty());
        QVERIFY(w.project_ids().isEmpty());
        // Still answering: the window handles a second request by only raising the box.
        w.new_project_dialog();
        QVERIFY(w.creating_project());

        std::atomic<bool> stop{false};
        std::thread release([&] {
            // Every open of the pipe by git gets an empty file.
            while (!stop) {
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        const bool finished = done.wait(30000);
        stop = true;
        release.join();
        QVERIFY(finished);
        const QString id = done.first().first().toString();
        QVERIFY(w.workspace(id));
        QTRY_VERIFY(!w.findChild<QProgressDialog*>() || !w.findChild<QProgressDialog*>()->isVisible());
        QVERIFY(QFileInfo(box.path("slow/.git")).isDir());
    }

    // A folder reused for a new project keeps the layout it already has.
    void a_saved_layout_wins() {
        Sandbox box;
        const QString path = box.make_folder("reused");
        Json layout =
            Json::parse(R"({"t": "groups", "active": 0, "groups": [{"name": "Mine", "commands": ["make"],
            "columns": [{"w": 600, "sizes": [700], "panels": [{"kind": "terminal", "title": "own", "claude": false}]}]}]})");
        Json state = Json::object();
        state["version"] = 1;
        state["name"] = "reused";
        state["color_index"] = 3;
        state["layout"] = layout;
        QVERIFY(hd::save_project_state(path, state));
        MainWindow w(quiet_window_options());
        ModalAnswer notes;
        hd::test::answer_next_box(&notes, QMessageBox::AcceptRole);
        MainWindow::NewProjectRequest r;
        r.path = path;
        r.title = "Reused";
        r.git = false;
        r.picks = {pick("web")};
        const QString id = create(w, r);
        QVERIFY(w.workspace(id));
        QCOMPARE(w.project(id)->color_index, 3);
        QCOMPARE(w.workspace(id)->group_count(), 1);
        QCOMPARE(w.workspace(id)->group_name(0), QStringLiteral("Mine"));
        QCOMPARE(w.workspace(id)->terminals().panels().size(), size_t(1));
        QVERIFY(QFileInfo::exists(path + "/web/README.md"));
    }

    // Refusals: a file where the folder should be ends with the warning and no project; no git
    // on PATH says so and still opens the project; a folder already open is only selected.
    void refusals() {
        Sandbox box;
        MainWindow w(quiet_window_options());
        const QString file = box.path("taken");
        QVERIFY(hd::test::write_text(file, "mine"));
        ModalAnswer warning;
        hd::test::answer_next_box(&warning, QMessageBox::AcceptRole);
        MainWindow::NewProjectRequest r;
        r.path = file;
        r.title = "Taken";
        r.picks = {pick("web")};
        QCOMPARE(create(w, r), QString());
        QCOMPARE(warning.seen, 1);
        QCOMPARE(warning.title, QStringLiteral("New project"));
        QCOMPARE(warning.icon, QMessageBox::Warning);
        QCOMPARE(warning.text, "Could not create " + file + ": File exists");
        QVERIFY(w.project_ids().isEmpty());
        QVERIFY(!session_lists(file));

        const QByteArray path_env = qgetenv("PATH");
        const QString empty_bin = box.make_folder("bin");
        qputenv("PATH", QFile::encodeName(empty_bin));
        ModalAnswer no_git;
        hd::test::answer_next_box(&no_git, QMessageBox::AcceptRole);
        r.path = box.path("nogit");
        r.title = "No git";
        const QString id = create(w, r);
        qputenv("PATH", path_env);
        QCOMPARE(no_git.seen, 1);
        QCOMPARE(no_git.icon, QMessageBox::Information);
        QCOMPARE(no_git.text, QStringLiteral("git init failed: git was not found on PATH."));
        QVERIFY(w.workspace(id));
        QCOMPARE(w.project(id)->name, QStringLiteral("No git"));

        // Again onto the open folder: only selected, its workspace as it was.
        const QString other = w.add_project(box.make_folder("other")).id;
        QCOMPARE(w.shown_project_id().value_or(""), other);
        ModalAnswer again;
        hd::test::answer_next_box(&again, QMessageBox::AcceptRole);
        r.git = false;
        r.picks = {pick("web"), pick("admin")};
        QCOMPARE(create(w, r), id);
        QCOMPARE(w.project_ids().size(), 2);
        QCOMPARE(w.shown_project_id().value_or(""), id);
        QCOMPARE(w.workspace(id)->group_count(), 1);
    }
};

HD_TEST_MAIN(NewProjectFlowTest)
#include "tst_new_project_flow.moc"
