// Unsaved editor tabs when their panel, project or the window closes: one question for all of
// them, Save writes them first, Don't Save closes anyway, Cancel keeps everything, and a save
// that fails asks again so quitting still works.
#include "files/code_editor.h"
#include "files/workbench_panel.h"
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "tests/shell/window_options.h"
#include "tests/support/dock_panel_parts.h"
#include "tests/support/modal_answer.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QToolButton>

using hd::CodeEdit;
using hd::MainWindow;
using hd::ProjectWorkspace;
using hd::WorkbenchPanel;
using hd::test::ModalAnswer;
using hd::test::quiet_window_options;
using hd::test::Sandbox;

namespace {

// Opens the files in the workbench and types a line at the end of each.
void edit_files(WorkbenchPanel* wb, const QStringList& paths) {
    // Every file used here ends in a newline, so the typed text becomes a line of its own: "x =
    // 1\n" turns into "x = 1\nedited\n".
    for (const QString& p : paths) {
        wb->open_file(p);
        CodeEdit* e = nullptr; // the file is read off the UI thread
        // The assignment sits inside the condition on purpose: each poll asks for the current view
        // again until it is a CodeEdit. On a timeout the macro returns from this helper only, and
        // the calling test goes on.
        QTRY_VERIFY_WITH_TIMEOUT((e = qobject_cast<CodeEdit*>(wb->editor()->current_view())), 30000);
        e->moveCursor(QTextCursor::End);
        e->insertPlainText(QStringLiteral("edited\n"));
    }
}

// Any text other than "save" and "discard" falls through to Cancel, the choice that closes
// nothing.
QMessageBox::StandardButton button_for(const QString& choice) {
    if (choice == QLatin1String("save")) return QMessageBox::Save;
    if (choice == QLatin1String("discard")) return QMessageBox::Discard;
    return QMessageBox::Cancel;
}

// Compares addresses only and never looks into the panel, so it can also be asked about a panel
// that has been closed and destroyed.
bool holds(const ProjectWorkspace& ws, const hd::DockPanel* panel) {
    for (hd::DockPanel* p : ws.all_panels())
        if (p == panel) return true;
    return false;
}

} // namespace

// The message boxes are modal, so the closing call does not return until one is answered. Each
// test therefore arranges its answer with answer_next_box first, then closes, and then reads from
// the ModalAnswer how often a box was seen and what it said.
class WorkspaceUnsavedTest : public QObject {
    Q_OBJECT
  private slots:
    void closing_a_workbench_with_two_unsaved_tabs_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written");
        // Save and Don't Save both close the panel, and only the content on disk tells them apart;
        // that is why "closed" and "written" are separate columns.
        QTest::newRow("save") << "save" << true << true;
        QTest::newRow("don't save") << "discard" << true << false;
        QTest::newRow("cancel") << "cancel" << false << false;
    }
    void closing_a_workbench_with_two_unsaved_tabs() {
        QFETCH(QString, choice);
        QFETCH(bool, closed);
        QFETCH(bool, written);
        Sandbox box;
        const QString dir = box.make_folder("proj");
        const QStringList files{dir + "/a.py", dir + "/b.py"};
        for (const QString& f : files)
            QVERIFY(hd::test::write_text(f, "x = 1\n"));
        ProjectWorkspace ws(hd::Project::make(dir, "Proj", 0, "bbbbbbbbbbbb"));
        WorkbenchPanel* wb = ws.new_workbench(dir);
        QVERIFY(wb);
        edit_files(wb, files);
        // The panel may be deleted by the close. A QPointer becomes null when that happens, while
        // the plain pointer would keep its old value.
        QPointer<WorkbenchPanel> guard(wb);
        ModalAnswer answer;
        hd::test::answer_next_box(&answer, QMessageBox::RejectRole, button_for(choice));
        hd::test::panel_close(*wb)->click(); // the panel's own close button
        QCOMPARE(answer.seen, 1);
        // Seen once with a count of 2: the tabs share one question, and the informative text names
        // the files one per line.
        QCOMPARE(answer.text, QStringLiteral("Save changes to 2 files?"));
        QVERIFY(answer.informative.contains("a.py\nb.py"));
        // The workspace must have let go of the panel right after the click, whereas its deletion
        // is polled for at the end, since it may come only once the event loop runs.
        QCOMPARE(holds(ws, wb), !closed);
        for (const QString& f : files)
            QCOMPARE(hd::test::read_bytes(f),
                     written ? QByteArray("x = 1\nedited\n") : QByteArray("x = 1\n"));
        // Guard is tested first so that the editor is reached only through a panel that still
        // exists.
        if (!closed) QVERIFY(guard && guard->editor()->has_unsaved());
        QTRY_COMPARE(guard.isNull(), closed);
    }

    void panels_without_unsaved_edits_close_at_once() {
        Sandbox box;
        const QString dir = box.make_folder("proj");
        QVERIFY(hd::test::write_text(dir + "/a.py", "x = 1\n"));
        ProjectWorkspace ws(hd::Project::make(dir, "Proj", 0, "bbbbbbbbbbbb"));
        WorkbenchPanel* wb = ws.new_workbench(dir);
        wb->open_file(dir + "/a.py");
        ModalAnswer answer;
        // Arranged although no box is expected. If one did open, Cancel would keep the panel and
        // the count would be 1, so the test would fail instead of hanging on an unanswered
        // question.
        hd::test::answer_next_box(&answer, QMessageBox::RejectRole, QMessageBox::Cancel);
        hd::test::panel_close(*wb)->click();
        QVERIFY(!holds(ws, wb));
        // Lets queued events run before the count is read, so a box opened slightly later would be
        // noticed as well.
        QCoreApplication::processEvents();
        QCOMPARE(answer.seen, 0);
    }

    void closing_a_group_asks_for_its_panels() {
        Sandbox box;
        const QString dir = box.make_folder("proj");
        QVERIFY(hd::test::write_text(dir + "/g.txt", "g\n"));
        ProjectWorkspace ws(hd::Project::make(dir, "Proj", 0, "bbbbbbbbbbbb"));
        // The new group gets index 1, after the one the workspace starts with, and that is the
        // index both close_group calls below use.
        hd::DockArea* second = ws.add_group("second");
        WorkbenchPanel* wb = ws.new_workbench(dir, second);
        QVERIFY(wb);
        edit_files(wb, {dir + "/g.txt"});
        ModalAnswer cancel;
        hd::test::answer_next_box(&cancel, QMessageBox::RejectRole, QMessageBox::Cancel);
        ws.close_group(1);
        QCOMPARE(cancel.seen, 1);
        QCOMPARE(cancel.text, QStringLiteral("Save changes to g.txt?"));
        QCOMPARE(ws.group_count(), 2);
        QVERIFY(holds(ws, wb));
        // Cancel left the group in place, so index 1 is still valid. A fresh ModalAnswer starts
        // its own count, which keeps the two questions apart.
        ModalAnswer save;
        hd::test::answer_next_box(&save, QMessageBox::AcceptRole, QMessageBox::Save);
        ws.close_group(1);
        QCOMPARE(save.seen, 1);
        QCOMPARE(ws.group_count(), 1);
        QCOMPARE(hd::test::read_bytes(dir + "/g.txt"), QByteArray("g\nedited\n"));
    }

    void quitting_with_an_unsaved_tab_asks() {
        Sandbox box;
        const QString dir = box.make_folder("proj");
        const QString file = dir + "/main.c";
        QVERIFY(hd::test::write_text(file, "int main;\n"));
        MainWindow w(quiet_window_options());
        const hd::Project p = w.add_project(dir);
        w.show();
        WorkbenchPanel* wb = w.workspace(p.id)->new_workbench(dir);
        edit_files(wb, {file});
        // Cancel: the window stays, and so do the edits.
        ModalAnswer cancel;
        hd::test::answer_next_box(&cancel, QMessageBox::RejectRole, QMessageBox::Cancel);
        // close() returns false when the window refuses the close event, which is how Cancel shows
        // up here.
        QVERIFY(!w.close());
        QCOMPARE(cancel.seen, 1);
        QCOMPARE(cancel.text, QStringLiteral("Save changes to main.c?"));
        QVERIFY(w.isVisible());
        QVERIFY(wb->editor()->has_unsaved());
        QCOMPARE(hd::test::read_bytes(file), QByteArray("int main;\n"));
        // Save: written, then the window goes.
        ModalAnswer save;
        hd::test::answer_next_box(&save, QMessageBox::AcceptRole, QMessageBox::Save);
        QVERIFY(w.close());
        QCOMPARE(save.seen, 1);
        QCOMPARE(hd::test::read_bytes(file), QByteArray("int main;\nedited\n"));
    }

    void a_save_that_fails_does_not_hold_the_quit_forever() {
        Sandbox box;
        const QString dir = box.make_folder("proj");
        const QStringList files{dir + "/ok.txt", dir + "/locked.txt"};
        for (const QString& f : files)
            QVERIFY(hd::test::write_text(f, "before\n"));
        MainWindow w(quiet_window_options());
        const hd::Project p = w.add_project(dir);
        w.show();
        edit_files(w.workspace(p.id)->new_workbench(dir), files);
        // The permissions are taken away only after both files were opened and edited, so the
        // editor meets the read-only file first when it saves.
        QVERIFY(QFile::setPermissions(files[1], QFile::ReadOwner | QFile::ReadGroup));
        ModalAnswer first, second;
        // The second box opens inside the same close() call, so there is no point in the test body
        // where its answer could be arranged. The callback does it once the first box has been
        // dealt with.
        first.then = [&] {
            hd::test::answer_next_box(&second, QMessageBox::DestructiveRole, QMessageBox::Discard);
        };
        hd::test::answer_next_box(&first, QMessageBox::AcceptRole, QMessageBox::Save);
        QVERIFY(w.close());
        QCOMPARE(first.text, QStringLiteral("Save changes to 2 files?"));
        // Asked again for what is still unsaved, with the reason.
        QCOMPARE(second.seen, 1);
        QCOMPARE(second.text, QStringLiteral("Save changes to locked.txt?"));
        QVERIFY2(second.informative.contains("read-only"), qPrintable(second.informative));
        // The failure of one file does not undo the other: ok.txt was written by the first answer,
        // and Don't Save in the second box gives up only the edits to locked.txt.
        QCOMPARE(hd::test::read_bytes(files[0]), QByteArray("before\nedited\n"));
        QCOMPARE(hd::test::read_bytes(files[1]), QByteArray("before\n"));
    }

    void closing_the_project_asks_too() {
        Sandbox box;
        const QString dir = box.make_folder("proj");
        QVERIFY(hd::test::write_text(dir + "/a.txt", "a\n"));
        MainWindow w(quiet_window_options());
        const hd::Project p = w.add_project(dir);
        w.show();
        edit_files(w.workspace(p.id)->new_workbench(dir), {dir + "/a.txt"});
        QVERIFY(w.workspace(p.id)->terminals().count() > 0); // so the terminals' question comes first
        // Chains the two answers: Yes to the question about the terminals arranges the answer to
        // the unsaved files. The inner lambda copies the pointer and the button, because it runs
        // after this helper has returned.
        auto answer_terminals_then = [](ModalAnswer* terminals, ModalAnswer* unsaved,
                                        QMessageBox::StandardButton button) {
            terminals->then = [unsaved, button] {
                hd::test::answer_next_box(unsaved, QMessageBox::RejectRole, button);
            };
            hd::test::answer_next_box(terminals, QMessageBox::YesRole, QMessageBox::Yes);
        };
        ModalAnswer terminals, unsaved;
        answer_terminals_then(&terminals, &unsaved, QMessageBox::Cancel);
        w.close_project(p.id);
        // Agreeing to end the terminals is not enough to close the project; Cancel at the second
        // question still keeps it in the window.
        QTRY_COMPARE(unsaved.seen, 1);
        QCOMPARE(unsaved.text, QStringLiteral("Save changes to a.txt?"));
        QCOMPARE(w.project_ids(), QStringList{p.id});
        // A new pair, because the first two have already counted a box each. This time Don't Save
        // lets the project go and leaves the file as it was.
        ModalAnswer terminals2, unsaved2;
        answer_terminals_then(&terminals2, &unsaved2, QMessageBox::Discard);
        w.close_project(p.id);
        QCOMPARE(unsaved2.seen, 1);
        QVERIFY(w.project_ids().isEmpty());
        QCOMPARE(hd::test::read_bytes(dir + "/a.txt"), QByteArray("a\n"));
    }
};

// As the test class is defined in this source file, its moc output is included right below;
// without it the Q_OBJECT parts would be undefined at link time.
HD_TEST_MAIN(WorkspaceUnsavedTest)
#include "tst_workspace_unsaved.moc"
