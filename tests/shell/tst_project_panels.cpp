// The project and profiler panels in a workspace: their titles from what the views found, one of
// each per project from the header buttons, saved entries that come back, and the views'
// requests reaching the workspace (open a path, ask Claude Code).
#include "base/desktop_open.h"
#include "files/code_editor.h"
#include "files/workbench_panel.h"
#include "project_tools/profiler_view.h"
#include "project_tools/project_view.h"
#include "shell/panel_kinds/profiler.h"
#include "shell/panel_kinds/project.h"
#include "shell/project_workspace.h"
#include "tests/support/dock_panel_parts.h"
#include "tests/support/modal_answer.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QPushButton>
#include <QSignalSpy>

using hd::Json;
using hd::ProfilerPanel;
using hd::ProjectPanel;
using hd::ProjectWorkspace;
using hd::test::Sandbox;
using hd::test::write_text;

namespace {

// Makes the sandbox folder, named unlike the project ("tide app" against "Tide", and with a space
// in it), and gives the project a fixed id. The folder is made before the pubspec is written into
// it.
hd::Project make_project(const Sandbox& box, const QByteArray& pubspec = {}) {
    const QString path = box.path("tide app");
    QDir().mkpath(path);
    // Without a pubspec the folder stays plain, which the profiler tests use; with one that has a
    // flutter key the project is read as a Flutter app.
    if (!pubspec.isEmpty()) write_text(path + "/pubspec.yaml", pubspec);
    return hd::Project::make(path, "Tide", 2, "aaaaaaaaaaaa");
}

// Finds a button by how its tooltip begins, so the rest of the tip may change freely. The first
// match wins and no match gives nullptr, so callers check before clicking.
QPushButton* header_button(const ProjectWorkspace& ws, const QString& tip_start) {
    for (QPushButton* b : ws.findChildren<QPushButton*>())
        if (b->toolTip().startsWith(tip_start)) return b;
    return nullptr;
}

} // namespace

class ProjectPanelsTest : public QObject {
    Q_OBJECT
  private slots:
    void project_panel_title_follows_the_files() {
        Sandbox box;
        const hd::Project p = make_project(box, "name: tide\nversion: 1.0.0\nflutter:\n");
        // The title is checked straight after construction with no wait, so the panel has to read
        // the project's files in its constructor.
        ProjectPanel panel(p.hex(), p.path);
        QCOMPARE(panel.base_title(), QString::fromUtf8("Project · Flutter app"));
        QCOMPARE(hd::test::panel_title(panel)->toolTip(), QString::fromUtf8("Flutter app — ") + p.path);
        // Only the kind is saved. The title and path are left out, so a restored panel has to work
        // them out again from its project.
        HD_COMPARE_JSON(panel.serialize(), (Json{{"kind", "project"}}));
        QCOMPARE(panel.kind(), QStringLiteral("project"));
        // The files change: a re-read retitles the panel.
        QFile::remove(p.path + "/pubspec.yaml");
        panel.reload();
        // The first word is the panel's fixed prefix, the second is what a folder without a
        // pubspec counts as.
        QCOMPARE(panel.base_title(), QString::fromUtf8("Project · Project"));
    }

    void profiler_panel_title_counts_what_was_flagged() {
        Sandbox box;
        const hd::Project p = make_project(box);
        // One file earns both marks: the shell=True line is the security issue, and 1 + 600 = 601
        // lines make it a large file. The title adds the two up, hence the 2 expected below.
        write_text(p.path + "/deploy.py",
                   "subprocess.run(c, shell=True)\n" + QByteArray("x\n").repeated(600));
        ProfilerPanel panel(p.hex(), p.path);
        QCOMPARE(panel.base_title(), QStringLiteral("Profiler")); // until the first scan lands
        QTRY_COMPARE(panel.base_title(), QString::fromUtf8("Profiler · 2"));
        QCOMPARE(hd::test::panel_title(panel)->toolTip(),
                 QStringLiteral("1 large file(s), 1 possible security issue(s)"));
        HD_COMPARE_JSON(panel.serialize(), (Json{{"kind", "profiler"}}));
    }

    void header_buttons_show_one_panel_each() {
        Sandbox box;
        // Declared after the sandbox, so the workspace is destroyed first, while its project
        // folder still exists.
        ProjectWorkspace ws(make_project(box, "name: tide\nversion: 1.0.0\nflutter:\n"));
        QPushButton* settings = header_button(ws, "This project's settings");
        QPushButton* profiler = header_button(ws, "Profiler — files worth splitting");
        QVERIFY(settings && profiler);
        QCOMPARE(settings->width(), 30);
        settings->click();
        const std::vector<hd::DockPanel*> one = ws.all_panels();
        QCOMPARE(int(one.size()), 1);
        auto* panel = qobject_cast<ProjectPanel*>(one[0]);
        QVERIFY(panel);
        // Pressed again: the same panel, read again (a version bumped meanwhile shows).
        write_text(ws.project().path + "/pubspec.yaml", "name: tide\nversion: 2.0.0\nflutter:\n");
        // The new version is looked up right after this click without waiting, so the second press
        // has to re-read the files before it returns.
        settings->click();
        QCOMPARE(int(ws.all_panels().size()), 1);
        QCOMPARE(panel->view()->edit_for("flutter.version")->text(), QStringLiteral("2.0.0"));

        // The panel in another group: that group is shown.
        ws.add_group("Other");
        // Adding a group also switches to it. The project panel stays behind in group 0, which
        // sets up the next check.
        QCOMPARE(ws.active_group(), 1);
        // Returns the existing panel instead of making a second one, and as a side effect brings
        // its group to the front.
        QCOMPARE(ws.show_project_panel(), panel);
        QCOMPARE(ws.active_group(), 0);

        profiler->click();
        profiler->click();
        int profilers = 0;
        for (hd::DockPanel* p : ws.all_panels())
            if (qobject_cast<ProfilerPanel*>(p)) ++profilers;
        QCOMPARE(profilers, 1);
        // Scans run in the background, so this waits for the last one to end before the workspace
        // is shut down and the sandbox goes away.
        QTRY_COMPARE(hd::running_profiler_scans(), 0);
        ws.shutdown();
    }

    void saved_entries_come_back_as_real_panels() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box, "name: tide\nversion: 1.0.0\nflutter:\n"));
        // The saved shape is groups, then columns, then panels. The project kind is listed twice
        // on purpose: the one-panel rule belongs to the header buttons and must not drop entries
        // on restore.
        const Json layout = Json{
            {"t", "groups"},
            {"active", 0},
            {"groups",
             Json::array({Json{
                 {"name", "Main"},
                 {"commands", Json::array()},
                 {"columns", Json::array({Json{{"w", 600},
                                               {"sizes", Json::array()},
                                               {"panels", Json::array({Json{{"kind", "project"}},
                                                                       Json{{"kind", "profiler"}},
                                                                       Json{{"kind", "project"}}})}}})}}})}};
        ws.restore_layout(layout);
        const std::vector<hd::DockPanel*> panels = ws.all_panels();
        QCOMPARE(int(panels.size()), 3); // a layout with two project panels keeps both
        // The order of the panels has to match the saved list. The third one is checked through
        // the round trip below.
        QVERIFY(qobject_cast<ProjectPanel*>(panels[0]) && qobject_cast<ProfilerPanel*>(panels[1]));
        HD_COMPARE_JSON(
            ws.serialize_layout()["groups"][0]["columns"][0]["panels"],
            Json::array({Json{{"kind", "project"}}, Json{{"kind", "profiler"}}, Json{{"kind", "project"}}}));
        QTRY_COMPARE(hd::running_profiler_scans(), 0);
        ws.shutdown();
    }

    void requests_reach_the_workspace() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box, "name: tide\nversion: 1.0.0\nflutter:\n"));
        QStringList opened;
        // Swaps the opener of outside programs for a recorder, so a stray call shows up in the
        // list instead of starting something on the desktop. It holds a reference to a local, so
        // it is taken out again before the test ends.
        hd::set_desktop_opener([&](const QString& path) {
            opened << path;
            return true;
        });
        ProjectPanel* panel = ws.show_project_panel();
        // A file opens in a workbench of the project, not in an outside program.
        emit panel->view()->openRequested(ws.project().path + "/pubspec.yaml");
        // The signal is handled directly, so the workbench already exists when the emit returns.
        QCOMPARE(int(ws.panels<hd::WorkbenchPanel>().size()), 1);
        QVERIFY(opened.isEmpty());
        emit panel->view()->openRequested(ws.project().path + "/gone.txt"); // nothing to open
        QCOMPARE(int(ws.panels<hd::WorkbenchPanel>().size()), 1);
        QVERIFY(opened.isEmpty());

        // Without Claude Code running, the workspace asks first.
        hd::test::ModalAnswer answer;
        // The answer is arranged before the click, because the box comes up in response to it and
        // nobody is there to press Cancel.
        hd::test::answer_next_box(&answer, QMessageBox::RejectRole, QMessageBox::Cancel);
        for (QPushButton* b : panel->view()->findChildren<QPushButton*>())
            if (b->text() == "Ask Claude") b->click();
        // Exactly one box is expected, so this also shows that the button does not ask twice.
        QTRY_COMPARE(answer.seen, 1);
        QCOMPARE(answer.title, QStringLiteral("Ask Claude"));
        QVERIFY(answer.text.contains("Rename this Flutter project's Dart package"));

        ProfilerPanel* profiler = ws.show_profiler_panel();
        emit profiler->view()->openRequested(ws.project().path + "/pubspec.yaml", 2); // a finding's line
        QCOMPARE(int(ws.panels<hd::WorkbenchPanel>().size()), 1); // the same workbench takes it
        QVERIFY(opened.isEmpty());
        hd::CodeEdit* code = nullptr;
        // The file may still be loading, so the current view is polled until it is a code editor.
        // The assignment inside the condition keeps the pointer for the caret check.
        QTRY_VERIFY_WITH_TIMEOUT((code = qobject_cast<hd::CodeEdit*>(
                                      ws.panels<hd::WorkbenchPanel>().front()->editor()->current_view())),
                                 30000);
        QCOMPARE(code->textCursor().blockNumber(), 1); // the caret on line 2
        hd::set_desktop_opener({});
        QTRY_COMPARE(hd::running_profiler_scans(), 0);
        ws.shutdown();
    }

    void closing_a_scanning_profiler_panel() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        // Spreads 2000 small files over 20 folders, so file 45 becomes d5/f45.py. The amount is
        // meant to keep the scan busy until the panel is closed.
        for (int i = 0; i < 2000; ++i)
            write_text(QStringLiteral("%1/d%2/f%3.py").arg(ws.project().path).arg(i % 20).arg(i),
                       "eval(x)\n");
        ProfilerPanel* panel = ws.new_profiler_panel();
        // Guards the test's point: if the scan were already over, closing the panel would prove
        // nothing.
        QVERIFY(panel->view()->scanning());
        ws.close_panel(panel);
        QTRY_COMPARE(int(ws.all_panels().size()), 0);
        // The scan has to finish or stop by itself after its panel is gone, without touching the
        // destroyed view.
        QTRY_COMPARE(hd::running_profiler_scans(), 0);
        ws.shutdown();
    }
};

HD_TEST_MAIN(ProjectPanelsTest)
#include "tst_project_panels.moc"

using namespace hd::props; // the project-properties records
