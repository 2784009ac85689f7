// Unsaved edits in the workbench's editor: closing a tab asks first and does what the answer
// says, a save that fails keeps the tab, untouched tabs close at once, and the panel asks once
// for all of its unsaved tabs; files on a real sshd are uploaded before their tab closes.
#include "base/unsaved_changes.h"
#include "files/code_editor.h"
#include "files/remote_fs.h"
#include "files/workbench_panel.h"
#include "tests/support/dock_panel_parts.h"
#include "tests/support/modal_answer.h"
#include "tests/support/sandbox.h"
#include "tests/support/sshd_server.h"
#include "tests/support/test_main.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QtTest>
#include <memory>

using namespace hd;
using hd::test::ModalAnswer;

namespace {

// A tab's code view, once its file has been read off the UI thread.
CodeEdit* edit_at(EditorPane& pane, int index) {
    // The condition assigns while it polls, so the pointer is ready when the wait ends. Until the
    // text is loaded the view is no CodeEdit and the cast gives null, which is also what comes
    // back after 30 seconds without one.
    CodeEdit* e = nullptr;
    (void)QTest::qWaitFor([&] { return (e = qobject_cast<CodeEdit*>(pane.view(index))) != nullptr; }, 30000);
    return e;
}

// Clicks a tab's own ✕, as the user does.
void click_close(EditorPane& pane, int index) {
    auto* button = qobject_cast<QAbstractButton*>(pane.tabs()->tabButton(index, QTabBar::RightSide));
    // A failing check returns from this helper only; the calling test goes on, though it is
    // already marked as failed.
    QVERIFY(button);
    // click() runs the whole close at once, with any question opened inside the call. An answer
    // must therefore be prepared before this helper is used.
    button->click();
}

// Puts the text after whatever is there: "one\n" plus "two\n" gives two lines. It goes through the
// text cursor like typing, so it marks the tab as edited and can be undone.
void type_into(CodeEdit* edit, const QString& text) {
    QTextCursor c = edit->textCursor();
    c.movePosition(QTextCursor::End);
    edit->setTextCursor(c);
    edit->insertPlainText(text);
}

// Any word other than the two tested gives Cancel, so a misspelt choice in a data row would act as
// "cancel".
QMessageBox::StandardButton button_for(const QString& choice) {
    if (choice == QLatin1String("save")) return QMessageBox::Save;
    if (choice == QLatin1String("discard")) return QMessageBox::Discard;
    return QMessageBox::Cancel;
}

// A panel whose save never reports back (a host that stopped answering).
class HangingPanel : public DockPanel {
  public:
    HangingPanel() : DockPanel(QStringLiteral("hang"), QStringLiteral("#2dd4bf")) {}
    // Reports its one file at every call, saved or not, so the panel always gives reason to ask.
    QStringList unsaved_items() const override { return {QStringLiteral("far.txt")}; }
    // The callback is stored and not called, which keeps the caller waiting. The test can then
    // count the requests and answer one of them late.
    void save_unsaved(SaveDone done) override { kept.push_back(std::move(done)); }
    std::vector<SaveDone> kept;
};

} // namespace

class TestUnsavedEdits : public QObject {
    Q_OBJECT
    std::unique_ptr<test::Sandbox> box_;
    // Stays null until the one test that needs a host creates it. cleanup() does not reset it, so
    // the server is not tied to a single sandbox.
    std::unique_ptr<test::SshdServer> sshd_;

  private slots:
    void init() { box_ = std::make_unique<test::Sandbox>(); }
    void cleanup() {
        // Connections are cached beyond a single test, so they are dropped first, while the
        // sandbox they were made in still exists.
        drop_cached_connections();
        box_.reset();
    }

    // on_disk is the whole file afterwards: "one\n" was there before, and only Save may add the
    // typed "two\n".
    void closing_an_edited_tab_asks_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QByteArray>("on_disk");
        QTest::newRow("save") << "save" << true << QByteArray("one\ntwo\n");
        QTest::newRow("don't save") << "discard" << true << QByteArray("one\n");
        QTest::newRow("cancel") << "cancel" << false << QByteArray("one\n");
    }
    void closing_an_edited_tab_asks() {
        QFETCH(QString, choice);
        QFETCH(bool, closed);
        QFETCH(QByteArray, on_disk);
        // The "<b>" in the name must come out as plain characters in the tab and in the question,
        // not as bold text.
        const QString path = box_->path(QStringLiteral("notes <b>.txt"));
        QVERIFY(test::write_text(path, "one\n"));
        EditorPane pane;
        pane.open_file(path);
        type_into(edit_at(pane, 0), QStringLiteral("two\n"));
        // The bullet in front of the file name marks a tab with unsaved edits.
        QCOMPARE(pane.tabs()->tabText(0), QStringLiteral("• notes <b>.txt"));
        ModalAnswer answer;
        // Prepared before the click, because click_close() does not return until the question has
        // been answered.
        test::answer_next_box(&answer, QMessageBox::RejectRole, button_for(choice));
        click_close(pane, 0);
        QCOMPARE(answer.seen, 1);
        QCOMPARE(answer.title, QStringLiteral("Unsaved changes"));
        QCOMPARE(answer.text, QStringLiteral("Save changes to notes <b>.txt?"));
        QVERIFY(answer.informative.contains(QStringLiteral("lost if you don't save")));
        // Save writes in the background and the tab goes only after that, so the count is waited
        // for. With Cancel the count is 1 from the start and the check passes at once.
        QTRY_COMPARE_WITH_TIMEOUT(pane.count(), closed ? 0 : 1, 30000); // a save lands first
        QCOMPARE(test::read_bytes(path), on_disk);
        // Cancel has to keep the edit too, not just the tab.
        if (!closed) QVERIFY(pane.has_unsaved());
    }

    void the_question_offers_save_dont_save_and_cancel() {
        const QString path = box_->path(QStringLiteral("a.txt"));
        QVERIFY(test::write_text(path, "a"));
        EditorPane pane;
        pane.open_file(path);
        type_into(edit_at(pane, 0), QStringLiteral("b"));
        QStringList buttons;
        QTimer watch;
        // The click blocks in the question's own event loop, so the box can be examined only from
        // a timer that fires inside that loop.
        connect(&watch, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The timer may fire before the box is up; it then simply tries again 20 ms later.
            if (!box) return;
            // Stopped before the checks, so the list of buttons is filled only once.
            watch.stop();
            // The "&" marks a keyboard shortcut in a button's text and is not part of the wording,
            // so it is taken out.
            for (QAbstractButton* b : box->buttons())
                buttons << b->text().remove(QLatin1Char('&'));
            // The cast gives both sides the same pointer type, which QCOMPARE needs:
            // defaultButton() returns a QPushButton, button() a QAbstractButton.
            QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Save));
            QCOMPARE(box->escapeButton(), box->button(QMessageBox::Cancel));
            QTest::keyClick(box, Qt::Key_Escape);
        });
        watch.start(20);
        click_close(pane, 0);
        // Platforms place these buttons in different orders, so the texts are compared sorted.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"Cancel", "Don't Save", "Save"}));
        QCOMPARE(pane.count(), 1); // Escape is Cancel
    }

    void untouched_tabs_close_without_a_question_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("edit_and_undo");
        QTest::newRow("text") << QByteArray("plain\n") << false;
        // Typing and then undoing leads back to the saved text, which must count as untouched and
        // not as edited.
        QTest::newRow("text edited back") << QByteArray("plain\n") << true;
        // The length is given because the data holds a zero byte; without it the array would end
        // after "a".
        QTest::newRow("binary notice") << QByteArray("a\0b", 3) << false;
    }
    void untouched_tabs_close_without_a_question() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, edit_and_undo);
        const QString path = box_->path(QStringLiteral("f.dat"));
        QVERIFY(test::write_text(path, bytes));
        EditorPane pane;
        pane.open_file(path);
        if (edit_and_undo) {
            type_into(edit_at(pane, 0), QStringLiteral("x"));
            QVERIFY(pane.has_unsaved());
            edit_at(pane, 0)->undo();
            QVERIFY(!pane.has_unsaved());
        }
        ModalAnswer answer;
        // No question is expected, but an answer is prepared all the same. If one did open, it
        // would be pressed and counted instead of stopping the run for good.
        test::answer_next_box(&answer, QMessageBox::AcceptRole, QMessageBox::Save);
        click_close(pane, 0);
        // Checked without a wait: with nothing to save, the tab has to be gone when the click
        // returns.
        QCOMPARE(pane.count(), 0);
        // Lets a question that was only queued open now, so that the count of 0 below means
        // something.
        QCoreApplication::processEvents();
        QCOMPARE(answer.seen, 0);
        QCOMPARE(test::read_bytes(path), bytes);
    }

    void a_save_that_fails_keeps_the_tab_data() {
        QTest::addColumn<bool>("read_only"); // else the file's folder is gone
        QTest::newRow("read-only file") << true;
        QTest::newRow("folder removed") << false;
    }
    void a_save_that_fails_keeps_the_tab() {
        QFETCH(bool, read_only);
        const QString dir = box_->make_folder(QStringLiteral("work"));
        const QString path = dir + QStringLiteral("/locked.txt");
        QVERIFY(test::write_text(path, "old\n"));
        WorkbenchPanel panel(QStringLiteral("#2dd4bf"), dir);
        panel.open_file(path);
        EditorPane& pane = *panel.editor();
        // Set up before the save, since a spy records only the signals sent after it was made.
        QSignalSpy failed(&pane, &EditorPane::saveFailed);
        // edit_at() waits until the file has been read, so locking or removing it afterwards
        // affects the save and not the loading.
        type_into(edit_at(pane, 0), QStringLiteral("new\n"));
        if (read_only)
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        else
            QVERIFY(QDir(dir).removeRecursively());
        ModalAnswer answer;
        test::answer_next_box(&answer, QMessageBox::AcceptRole, QMessageBox::Save);
        click_close(pane, 0);
        QCOMPARE(answer.seen, 1);
        // The save reports its failure later through the event loop, so the signal is waited for
        // and not expected straight after the click.
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
        QCOMPARE(pane.count(), 1);
        // The typed text must still be in the tab, because after a failed save that is the only
        // place it exists.
        QVERIFY(pane.has_unsaved());
        // The panel's readout says why.
        QVERIFY2(!panel.readout_text().isEmpty(), qPrintable(failed.at(0).at(1).toString()));
        if (read_only) {
            QVERIFY2(failed.at(0).at(1).toString().contains(QStringLiteral("read-only")),
                     qPrintable(failed.at(0).at(1).toString()));
            QCOMPARE(test::read_bytes(path), QByteArray("old\n"));
            // A save must not get round the lock by making the file writable: the owner's write
            // bit is still off.
            QCOMPARE(QFile::permissions(path) & QFile::WriteOwner, QFileDevice::Permissions());
        }
        // Saving through the strip's button fails the same way, and the tab stays.
        edit_at(pane, 0)->save();
        // The count goes from 1 to 2, so the second attempt reports by itself and is not swallowed
        // because the first one failed.
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 30000);
        QCOMPARE(pane.count(), 1);
    }

    // may_close and written differ for "don't save": the panel may go, but nothing reaches the
    // disk.
    void the_panel_asks_once_for_all_its_unsaved_tabs_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("may_close");
        QTest::addColumn<bool>("written");
        QTest::newRow("save") << "save" << true << true;
        QTest::newRow("don't save") << "discard" << true << false;
        QTest::newRow("cancel") << "cancel" << false << false;
    }
    void the_panel_asks_once_for_all_its_unsaved_tabs() {
        QFETCH(QString, choice);
        QFETCH(bool, may_close);
        QFETCH(bool, written);
        const QString dir = box_->make_folder(QStringLiteral("proj"));
        QStringList paths;
        for (const char* name : {"main.rs", "lib.rs", "README.md"}) {
            paths << dir + QLatin1Char('/') + QLatin1String(name);
            QVERIFY(test::write_text(paths.back(), "fn x() {}\n"));
        }
        WorkbenchPanel panel(QStringLiteral("#2dd4bf"), dir);
        for (const QString& p : paths)
            panel.open_file(p);
        // Only the first two of the three tabs are edited. README.md is the control that must be
        // neither listed nor written.
        type_into(edit_at(*panel.editor(), 0), QStringLiteral("// a\n"));
        type_into(edit_at(*panel.editor(), 1), QStringLiteral("// b\n"));
        // File names without their folder, in the order of the tabs.
        QCOMPARE(panel.unsaved_items(), (QStringList{"main.rs", "lib.rs"}));
        QVERIFY(hd::test::panel_title(panel)->text().startsWith(QStringLiteral("• ")));
        ModalAnswer answer;
        test::answer_next_box(&answer, QMessageBox::RejectRole, button_for(choice));
        // Returns only after the saves have ended, which is why the files can be read below
        // without waiting.
        QCOMPARE(may_close_panels(&panel, {&panel}), may_close);
        QCOMPARE(answer.seen, 1);
        // With several files the question gives their number and lists the names in the smaller
        // text; with one file it names that file directly.
        QCOMPARE(answer.text, QStringLiteral("Save changes to 2 files?"));
        QVERIFY(answer.informative.contains(QStringLiteral("main.rs\nlib.rs")));
        QVERIFY(!answer.informative.contains(QStringLiteral("README")));
        QCOMPARE(test::read_bytes(paths[0]),
                 written ? QByteArray("fn x() {}\n// a\n") : QByteArray("fn x() {}\n"));
        QCOMPARE(test::read_bytes(paths[1]),
                 written ? QByteArray("fn x() {}\n// b\n") : QByteArray("fn x() {}\n"));
        QCOMPARE(test::read_bytes(paths[2]), QByteArray("fn x() {}\n"));
        // Don't Save allows the close but leaves the edits in the tabs, so has_unsaved() is false
        // only after a real save.
        QCOMPARE(panel.editor()->has_unsaved(), !written);
        QCOMPARE(panel.editor()->count(), 3); // the workspace closes the panel; its tabs stay till then
    }

    void a_failed_save_asks_again_with_the_reason() {
        const QString dir = box_->make_folder(QStringLiteral("proj"));
        const QString path = dir + QStringLiteral("/ro.txt");
        QVERIFY(test::write_text(path, "keep\n"));
        WorkbenchPanel panel(QStringLiteral("#2dd4bf"), dir);
        panel.open_file(path);
        type_into(edit_at(*panel.editor(), 0), QStringLiteral("more\n"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        ModalAnswer first, second;
        // Both questions open within the one may_close_panels() call, so the second answer has to
        // be prepared from inside the first.
        first.then = [&] {
            test::answer_next_box(&second, QMessageBox::DestructiveRole, QMessageBox::Discard);
        };
        test::answer_next_box(&first, QMessageBox::AcceptRole, QMessageBox::Save);
        QVERIFY(may_close_panels(&panel, {&panel})); // Don't Save the second time
        QCOMPARE(first.seen, 1);
        QCOMPARE(second.seen, 1);
        // The same question comes back after the failure, now with the reason in front, so the
        // user can still give up the edit or cancel.
        QCOMPARE(second.text, QStringLiteral("Save changes to ro.txt?"));
        QVERIFY2(second.informative.startsWith(QStringLiteral("Saving failed:\n")),
                 qPrintable(second.informative));
        QVERIFY(second.informative.contains(QStringLiteral("read-only")));
        // The second answer was Don't Save, so the file keeps its old text although closing is
        // allowed.
        QCOMPARE(test::read_bytes(path), QByteArray("keep\n"));
    }

    void a_save_that_never_ends_can_be_left() {
        HangingPanel panel;
        ModalAnswer second;
        QTimer stop;
        // Save; then, once the wait shows, Stop Waiting; then Don't Save.
        connect(&stop, &QTimer::timeout, this, [&] {
            // The waiting dialog is looked up among all top-level windows, and only a visible one
            // counts. Null means that it is not up yet and the timer tries again.
            QProgressDialog* progress = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible()) progress = p;
            if (!progress) return;
            stop.stop();
            // Prepared before the button is clicked, because leaving the wait leads straight to
            // the second question.
            test::answer_next_box(&second, QMessageBox::DestructiveRole, QMessageBox::Discard);
            // The click ends the lambda through return, so QFAIL is reached only when no button
            // has that text.
            for (QPushButton* b : progress->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("Stop Waiting")) return b->click();
            QFAIL("no Stop Waiting button");
        });
        ModalAnswer first;
        // The timer starts once the first question is answered; before that there is no wait to
        // look for.
        first.then = [&] { stop.start(20); };
        test::answer_next_box(&first, QMessageBox::AcceptRole, QMessageBox::Save);
        QVERIFY(may_close_panels(nullptr, {&panel}));
        // One request in all: leaving the wait and answering Don't Save must not ask the panel to
        // save again.
        QCOMPARE(int(panel.kept.size()), 1);
        QCOMPARE(second.seen, 1);
        QVERIFY2(second.informative.contains(QStringLiteral("The save did not finish.")),
                 qPrintable(second.informative));
        panel.kept.front()(true, {}); // a late answer is harmless
    }

    void a_file_on_a_host_closes_once_uploaded() {
        // Made at first use, so the other tests in this class run without starting a server.
        if (!sshd_) sshd_ = std::make_unique<test::SshdServer>();
        if (!sshd_->ok()) QSKIP(qPrintable(QStringLiteral("no test sshd: ") + sshd_->error()));
        // The known hosts entry goes into the home folder of this test's sandbox, so that the
        // server's key is already known when the panel connects.
        test::SshdServer::add_known_host(QDir::homePath(), sshd_->known_hosts_line());
        Profile p;
        p.host = sshd_->host();
        p.port = sshd_->port();
        p.username = QStringLiteral("hdkey");
        p.private_key = sshd_->plain_key();
        // The URL below holds no key, so the connection is saved first to let its private key be
        // found by host, user and port.
        QVERIFY(bool(upsert(p)));
        // The server runs on this machine, so its home folder is also a local path. The test can
        // prepare the file and read the upload back without using ssh.
        const QString local = sshd_->home_of(QStringLiteral("hdkey")) + QStringLiteral("/remote.txt");
        QVERIFY(test::write_text(local, "host\n"));
        // The path follows the port directly, which gives a valid URL because it starts with a
        // slash.
        const QString url = QStringLiteral("ssh://hdkey@127.0.0.1:%1%2").arg(sshd_->port()).arg(local);
        EditorPane pane;
        pane.open_file(url);
        // Connecting comes before the tab, so for a file on a host the tab itself has to be waited
        // for.
        QTRY_COMPARE_WITH_TIMEOUT(pane.count(), 1, 20000);
        type_into(edit_at(pane, 0), QStringLiteral("edit\n"));
        ModalAnswer answer;
        test::answer_next_box(&answer, QMessageBox::AcceptRole, QMessageBox::Save);
        click_close(pane, 0);
        QCOMPARE(answer.text, QStringLiteral("Save changes to remote.txt?"));
        QCOMPARE(pane.count(), 1); // still uploading
        // The tab goes only after the upload has succeeded, so the file can be compared right
        // after this without another wait.
        QTRY_COMPARE_WITH_TIMEOUT(pane.count(), 0, 20000);
        QCOMPARE(test::read_bytes(local), QByteArray("host\nedit\n"));
    }
};

HD_TEST_MAIN(TestUnsavedEdits)
#include "tst_unsaved_edits.moc"
