// Files changed on disk while their tab is open (an agent edits the same files all day): an
// untouched tab reloads by itself, a tab with edits says so and waits for Reload, Keep mine or
// Compare, and a save never writes over a newer file without that choice; locally (watched) and
// on a real sshd (checked before each save and when the tab is shown).
#include "files/code_editor.h"
#include "files/line_diff.h"
#include "files/remote_fs.h"
#include "files/ssh_profiles.h"
#include "tests/support/sandbox.h"
#include "tests/support/sshd_server.h"
#include "tests/support/test_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace hd;

namespace {

// Drives an EditorPane as a user and a second program would together: a tab opens a file, the file
// is rewritten behind it, and the checks compare the text, the banner, the saved and saveFailed
// signals and the bytes on disk. Order matters: typing before the rewrite makes an edited tab that
// has to ask, while a rewrite alone has to reload. Local files live in a sandbox made anew for
// each test row; host files go through an sshd and are also reached by their local path. WAIT, in
// milliseconds, bounds the waits for loading, watching and saving.
constexpr int WAIT = 30000;

// Runs the event loop until the view at this index is a CodeEdit, since a file's view can arrive
// after open_file returns. Gives null when WAIT runs out, so callers check the pointer first.
CodeEdit* wait_for_code(EditorPane& pane, int index = 0) {
    CodeEdit* e = nullptr;
    (void)QTest::qWaitFor([&] { return (e = qobject_cast<CodeEdit*>(pane.view(index))) != nullptr; }, WAIT);
    return e;
}

// Goes through the widget's own cursor, so the document counts as edited, just as with typed text.
void type_at_end(CodeEdit* e, const QString& text) {
    QTextCursor c = e->textCursor();
    c.movePosition(QTextCursor::End);
    e->setTextCursor(c);
    e->insertPlainText(text);
}

// Another program writing the file, as an agent's editor does: a new file renamed over it.
void rewrite(const QString& path, const QByteArray& bytes) {
    // The temporary file sits beside the target because rename replaces a file in one step only
    // within one file system.
    const QString temp = path + QStringLiteral(".agent");
    // A QVERIFY failing in this helper marks the test failed but returns only from the helper; the
    // calling test runs on.
    QVERIFY(test::write_text(temp, bytes));
    QVERIFY(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0);
}

// isVisibleTo(tab) asks whether the button would show if the tab did. Plain isVisible() would be
// false throughout, as these tests never show the pane. A hidden button comes back as null, like
// one that does not exist.
QPushButton* banner_button(FileTab* tab, const char* name) {
    auto* b = tab->findChild<QPushButton*>(QString::fromLatin1(name));
    return b && b->isVisibleTo(tab) ? b : nullptr;
}

} // namespace

class TestLostEdits : public QObject {
    Q_OBJECT
    std::unique_ptr<test::Sandbox> box_;
    // Started by the first host_file call and kept for later rows; tests on local files never pay
    // for it.
    std::unique_ptr<test::SshdServer> sshd_;

    // A file on the test sshd and its ssh location (the file is a file of this machine too).
    std::pair<QString, QString> host_file(const QByteArray& bytes) {
        // Returns an empty pair when the server, the saved connection or the file cannot be set
        // up, which the caller takes as a reason to skip. A server that failed to start is kept,
        // so it is not tried again.
        if (!sshd_) sshd_ = std::make_unique<test::SshdServer>();
        if (!sshd_->ok()) return {};
        test::SshdServer::add_known_host(QDir::homePath(), sshd_->known_hosts_line());
        Profile p;
        p.host = sshd_->host();
        p.port = sshd_->port();
        p.username = QStringLiteral("hdkey");
        p.private_key = sshd_->plain_key();
        if (!upsert(p)) return {};
        const QString local = sshd_->home_of(QStringLiteral("hdkey")) + QStringLiteral("/shared.txt");
        if (!test::write_text(local, bytes)) return {};
        return {local, QStringLiteral("ssh://hdkey@127.0.0.1:%1%2").arg(sshd_->port()).arg(local)};
    }

  private slots:
    void init() { box_ = std::make_unique<test::Sandbox>(); }
    void cleanup() {
        // Cached connections go first, so the next row cannot reuse one opened with a profile of
        // the sandbox being removed.
        drop_cached_connections();
        box_.reset();
    }

    void an_untouched_tab_reloads_by_itself() {
        const QString path = box_->path(QStringLiteral("notes.md"));
        QVERIFY(test::write_text(path, "one\ntwo\n"));
        EditorPane pane;
        pane.open_file(path);
        CodeEdit* e = wait_for_code(pane);
        QVERIFY(e);
        // Set before the first rewrite so that it covers both reloads; the zero at the end shows
        // that taking in the disk's text is not reported as a save.
        QSignalSpy saved_spy(e->file(), &EditorDocument::saved);
        rewrite(path, "one\ntwo\nthree (by an agent)\n");
        QTRY_COMPARE_WITH_TIMEOUT(e->toPlainText(), QStringLiteral("one\ntwo\nthree (by an agent)\n"), WAIT);
        QVERIFY(!pane.has_unsaved());
        QCOMPARE(pane.tab(0)->banner_text(), QString());
        // It goes on being watched: a second change, in place this time, arrives too.
        QVERIFY(test::write_text(path, "rewritten\n"));
        QTRY_COMPARE_WITH_TIMEOUT(e->toPlainText(), QStringLiteral("rewritten\n"), WAIT);
        QCOMPARE(saved_spy.count(), 0);
    }

    void an_edited_tab_asks_data() {
        QTest::addColumn<QString>("answer"); // "reload", "keep"
        QTest::newRow("reload") << "reload";
        QTest::newRow("keep mine") << "keep";
    }
    // Both rows share the path up to the refused save, then part: reload gives up the typed line,
    // keep gives up the other program's.
    void an_edited_tab_asks() {
        QFETCH(QString, answer);
        const QString path = box_->path(QStringLiteral("main.py"));
        QVERIFY(test::write_text(path, "print(1)\n"));
        EditorPane pane;
        QSignalSpy failed(&pane, &EditorPane::saveFailed);
        pane.open_file(path);
        CodeEdit* e = wait_for_code(pane);
        QVERIFY(e);
        // Typed before the rewrite, because a tab without edits would take the new text and show
        // no banner.
        type_at_end(e, QStringLiteral("print(2)  # mine\n"));
        rewrite(path, "print(1)\nprint('theirs')\n");
        FileTab* tab = pane.tab(0);
        QTRY_COMPARE_WITH_TIMEOUT(tab->banner_text(), QStringLiteral("main.py changed on disk."), WAIT);
        QCOMPARE(e->toPlainText(), QStringLiteral("print(1)\nprint(2)  # mine\n")); // nothing of mine lost
        QVERIFY(banner_button(tab, "bannerReload") && banner_button(tab, "bannerKeep") &&
                banner_button(tab, "bannerCompare"));
        // A save now would write over their change: it is refused, and says why.
        e->save();
        // Argument 0 of the signal is not looked at; argument 1 carries the sentence for the user.
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, WAIT);
        QVERIFY(failed.at(0).at(1).toString().contains(QStringLiteral("changed on disk")));
        QCOMPARE(test::read_bytes(path), QByteArray("print(1)\nprint('theirs')\n"));

        if (answer == QLatin1String("reload")) {
            banner_button(tab, "bannerReload")->click();
            QTRY_COMPARE_WITH_TIMEOUT(e->toPlainText(), QStringLiteral("print(1)\nprint('theirs')\n"), WAIT);
            QVERIFY(!pane.has_unsaved());
            QCOMPARE(tab->banner_text(), QString());
            return;
        }
        // The banner has to be gone as soon as click() returns, as the next line does not wait.
        // Keeping writes nothing by itself: the tab stays unsaved until the save below.
        banner_button(tab, "bannerKeep")->click();
        QCOMPARE(tab->banner_text(), QString());
        QVERIFY(pane.has_unsaved());
        QSignalSpy saved(e->file(), &EditorDocument::saved);
        e->save();
        // wait() counts only signals that arrive after it is called, so this relies on save()
        // finishing later, from the event loop.
        QVERIFY(saved.wait(WAIT));
        QCOMPARE(test::read_bytes(path), QByteArray("print(1)\nprint(2)  # mine\n"));
        QVERIFY(!pane.has_unsaved());
    }

    void a_save_never_writes_over_a_newer_file() {
        // The file changes and the save comes before the watcher has said a word.
        const QString path = box_->path(QStringLiteral("race.txt"));
        QVERIFY(test::write_text(path, "base\n"));
        EditorPane pane;
        pane.open_file(path);
        CodeEdit* e = wait_for_code(pane);
        QVERIFY(e);
        type_at_end(e, QStringLiteral("mine\n"));
        // No event loop runs between the typing, this write and the save, so no notice of the
        // change can be delivered first. The save has to find it by looking at the file.
        QVERIFY(test::write_text(path, "base\ntheirs, a moment ago\n"));
        QSignalSpy failed(e->file(), &EditorDocument::saveFailed);
        e->save();
        QVERIFY(failed.wait(WAIT));
        QCOMPARE(test::read_bytes(path), QByteArray("base\ntheirs, a moment ago\n"));
        // The refused save also records what it found, and the typed text stays in the tab.
        QCOMPARE(e->file()->on_disk(), EditorDocument::OnDisk::Changed);
        QVERIFY(pane.has_unsaved());
    }

    void compare_shows_what_differs() {
        const QString path = box_->path(QStringLiteral("cmp.txt"));
        QVERIFY(test::write_text(path, "a\nb\nc\n"));
        EditorPane pane;
        pane.open_file(path);
        CodeEdit* e = wait_for_code(pane);
        QVERIFY(e);
        // Blocks count from 0, so block 1 is the line "b", and a cursor made from a block stands
        // at its start: the line becomes "B, mine b".
        QTextCursor c(e->document()->findBlockByNumber(1));
        c.insertText(QStringLiteral("B, mine "));
        rewrite(path, "a\nb\nc\nd from disk\n");
        QTRY_VERIFY_WITH_TIMEOUT(banner_button(pane.tab(0), "bannerCompare"), WAIT);
        // click() has to return while the dialog is open; one that ran its own loop here would
        // block the test.
        banner_button(pane.tab(0), "bannerCompare")->click();
        QDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = pane.tab(0)->findChild<QDialog*>(QStringLiteral("compareDialog"))),
                                 WAIT);
        const QString shown =
            dialog->findChild<QPlainTextEdit*>(QStringLiteral("compareText"))->toPlainText();
        // The disk is the old side and the tab the new one, so a line found only on disk shows
        // with a minus.
        QVERIFY2(shown.contains(QStringLiteral("-b\n+B, mine b\n")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("-d from disk\n")), qPrintable(shown));
        dialog->close();
    }

    void unified_diff_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("diff");
        // Equal texts give an empty string, without even the two header lines.
        QTest::newRow("same") << "a\nb\n"
                              << "a\nb\n"
                              << "";
        QTest::newRow("one line changed") << "a\nb\nc\n"
                                          << "a\nX\nc\n"
                                          << "--- old\n+++ new\n@@ -1,3 +1,3 @@\n a\n-b\n+X\n c\n";
        QTest::newRow("far apart: two hunks") << "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n"
                                              << "one\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\ntwelve\n"
                                              << "--- old\n+++ new\n@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n "
                                                 "4\n@@ -9,4 +9,4 @@\n 9\n 10\n 11\n-12\n+twelve\n";
    }
    void unified_diff() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        // The hd:: is needed: inside the class the plain name means this slot.
        QTEST(hd::unified_diff(before, after, QStringLiteral("old"), QStringLiteral("new")), "diff");
    }

    void files_on_a_host_data() {
        QTest::addColumn<bool>("edited");
        QTest::newRow("untouched tab") << false;
        QTest::newRow("edited tab") << true;
    }
    void files_on_a_host() {
        QFETCH(bool, edited);
        const auto [local, url] = host_file("first\n");
        if (url.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no test sshd: ") + (sshd_ ? sshd_->error() : QString())));
        EditorPane pane;
        pane.open_file(url);
        CodeEdit* e = wait_for_code(pane);
        QVERIFY(e);
        QCOMPARE(e->toPlainText(), QStringLiteral("first\n"));
        if (edited) type_at_end(e, QStringLiteral("mine\n"));
        // A host's files are not watched; a later time (hosts give whole seconds) and another size.
        QVERIFY(test::write_text(local, "first\nsecond, by someone on the host\n"));
        {
            // setFileTime needs an open file, and ReadWrite opens it without emptying it. The
            // block closes it before the tab looks.
            QFile f(local);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(
                f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        }
        if (!edited) {
            e->file()->check_disk(); // what showing the tab again does
            QTRY_COMPARE_WITH_TIMEOUT(e->toPlainText(),
                                      QStringLiteral("first\nsecond, by someone on the host\n"), WAIT);
            QVERIFY(!pane.has_unsaved());
            return;
        }
        // The save checks the host's file first and leaves it alone.
        QSignalSpy failed(e->file(), &EditorDocument::saveFailed);
        // check_disk is not called in this row, so the refusal has to come from the save's own
        // look at the host.
        e->save();
        QVERIFY(failed.wait(WAIT));
        QVERIFY(failed.at(0).at(1).toString().contains(QStringLiteral("changed on disk")));
        QCOMPARE(test::read_bytes(local), QByteArray("first\nsecond, by someone on the host\n"));
        QTRY_COMPARE_WITH_TIMEOUT(pane.tab(0)->banner_text(), QStringLiteral("shared.txt changed on disk."),
                                  WAIT);
        // Keep mine: the next save writes over it.
        banner_button(pane.tab(0), "bannerKeep")->click();
        QSignalSpy saved(e->file(), &EditorDocument::saved);
        e->save();
        QVERIFY(saved.wait(WAIT));
        // The other person's second line is gone, as the user chose, and the typed line follows
        // the text first loaded.
        QCOMPARE(test::read_bytes(local), QByteArray("first\nmine\n"));
    }
};

// The Q_OBJECT class is defined in a source file, so its moc output has to be included after it.
HD_TEST_MAIN(TestLostEdits)
#include "tst_lost_edits.moc"
