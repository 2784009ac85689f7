// The project view: saving a box on Enter or when it is left, refusals shown in red with the file's
// value put back, rebuilds that keep the focus, its own writes told apart from outside edits, and
// the cards it draws (icons four to a row, capped censuses, the empty project, requests for Claude
// Code and for opening files).
#include "base/desktop_open.h"
#include "project_tools/project_view.h"
#include "tests/project_tools/stack_fixture.h"
#include "tests/support/test_main.h"

#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

using hd::ProjectView;
using hd::test::read_bytes;
using hd::test::write_text;

namespace {

const QString ACCENT = QStringLiteral("#2dd4bf");
// The version line ends in a comment, so comparing the whole file after a save also proves that
// the comment and the neighbouring lines survive.
const QByteArray PUBSPEC = "name: tide\ndescription: Tide tables\nversion: 1.0.0+1 # release\nflutter:\n";

// A temporary project with a focused view over it. Members are destroyed in reverse order, so the
// spy goes before the view it listens to, and the view before the folder it watches.
struct Shown {
    QTemporaryDir dir;
    std::unique_ptr<ProjectView> view;
    std::unique_ptr<QSignalSpy> reloads;

    // The pubspec has to be on disk before open(), because the view reads the project while it is
    // being constructed.
    explicit Shown(const QByteArray& pubspec = PUBSPEC) {
        write_text(dir.path() + "/tide/pubspec.yaml", pubspec);
        open();
    }
    // The spy can be attached only once the view exists, so the read done by the constructor is
    // not counted and the reload count starts from 0.
    void open() {
        view = std::make_unique<ProjectView>(root(), ACCENT);
        reloads = std::make_unique<QSignalSpy>(view.get(), &ProjectView::reloaded);
        view->resize(640, 900);
        view->show();
        // A widget reports hasFocus() only inside the active window, and several tests rest on
        // that, so the window is activated and given time to become so.
        view->activateWindow();
        (void)QTest::qWaitForWindowActive(view.get());
    }
    QString root() const { return dir.path() + "/tide"; }
    QString pubspec() const { return root() + "/pubspec.yaml"; }
    // Looks the box up on each call. A rebuild may put another widget behind the same key, so a
    // pointer kept from before a reload must not be used after it.
    QLineEdit* box(const char* key) const { return view->edit_for(QString::fromLatin1(key)); }
    // Types into a box and finishes the edit with Enter.
    void type(const char* key, const QString& text, bool enter = true) const {
        // Selecting everything first makes the first typed key replace the old value. Passing
        // false for enter leaves the edit unfinished, with the keyboard still in the box.
        QLineEdit* b = box(key);
        b->setFocus();
        b->selectAll();
        // keyClicks() with an empty text sends no key, so the selected value would stay; Backspace
        // removes it.
        if (text.isEmpty()) QTest::keyClick(b, Qt::Key_Backspace);
        QTest::keyClicks(b, text);
        if (enter) QTest::keyClick(b, Qt::Key_Return);
    }
};

// Uses isHidden() and not isVisible(), so labels of a view that was never shown are still
// collected, while labels hidden on purpose are left out.
QStringList texts_of(const QWidget* root, const QString& object_name) {
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>(object_name))
        if (!l->isHidden()) out << l->text();
    return out;
}

} // namespace

// Each slot makes its own temporary folder, so the slots can run alone or in another order without
// seeing each other's files.
class ProjectViewTest : public QObject {
    Q_OBJECT
  private slots:
    // A row holds the typed text, then what must be true afterwards: the bytes of the file, the
    // status text and its colour, the text in the box, and the number of rebuilds.
    void save_outcomes_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("rebuilds");
        QTest::newRow("same value writes nothing and says nothing") << "1.0.0+1" << PUBSPEC << ""
                                                                    << ""
                                                                    << "1.0.0+1" << 0;
        QTest::newRow("emptied box gets its value back") << "" << PUBSPEC << ""
                                                         << ""
                                                         << "1.0.0+1" << 0;
        QTest::newRow("refused value shows the hint in red")
            << "one point two" << PUBSPEC
            << QString::fromUtf8("like 1.4.0+12 — the +N after the plus is the build number")
            << QString::fromLatin1(ProjectView::BAD) << "1.0.0+1" << 0;
        // The expected bytes differ from PUBSPEC in the number alone: the line becomes "version:
        // 1.4.0+12 # release".
        QTest::newRow("saved value in green")
            << "1.4.0+12" << QByteArray(PUBSPEC).replace("1.0.0+1", "1.4.0+12")
            << QString::fromUtf8("Version → 1.4.0+12   ·   pubspec.yaml")
            << QString::fromLatin1(ProjectView::OK) << "1.4.0+12" << 1;
    }
    void save_outcomes() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, file);
        QFETCH(QString, status);
        QFETCH(QString, color);
        QFETCH(QString, box);
        QFETCH(int, rebuilds);
        Shown s;
        QCOMPARE(s.reloads->count(), 0); // the first read happens before anyone listens
        s.type("flutter.version", typed);
        // Waits only when a rebuild is due. Waiting for a count of 0 would succeed at once and
        // prove nothing, so those rows rely on the check at the end.
        if (rebuilds) QTRY_COMPARE(s.reloads->count(), rebuilds);
        QCOMPARE(read_bytes(s.pubspec()), file);
        QCOMPARE(s.view->status()->text(), status);
        // Rows without a status leave the colour empty, and there is nothing to look for in the
        // style sheet then.
        if (!color.isEmpty()) QVERIFY(s.view->status()->styleSheet().contains(color));
        QCOMPARE(s.box("flutter.version")->text(), box);
        // The rebuilt form keeps the keyboard in the box of the same key.
        QTRY_VERIFY(s.box("flutter.version")->hasFocus());
        // Counted again after the focus wait, during which events ran: a second rebuild set off by
        // the view's own write would show up here.
        QCOMPARE(s.reloads->count(), rebuilds);
    }

    // Leaving the box has to save just as Enter does, and one edit must cause one rebuild, not one
    // for the write and another for the focus change.
    void leaving_the_box_saves_it_once() {
        Shown s;
        s.type("flutter.description", "Tide tables for sailors", false);
        s.box("flutter.version")->setFocus(); // click away
        QTRY_COMPARE(s.reloads->count(), 1);
        QVERIFY(read_bytes(s.pubspec()).contains("description: Tide tables for sailors\n"));
        // The rebuild must not pull the keyboard back to the description box that was edited; it
        // stays in the box the user moved to.
        QTRY_VERIFY(s.box("flutter.version")->hasFocus());
    }

    void own_write_is_not_an_outside_change() {
        Shown s;
        // A second watcher on the same file shows when the system's notice has arrived. Without
        // it, the checks for "no reload" could pass merely because the notice was late.
        QFileSystemWatcher mine({s.pubspec()});
        QSignalSpy noticed(&mine, &QFileSystemWatcher::fileChanged);
        s.type("flutter.version", "2.0.0");
        QTRY_COMPARE(s.reloads->count(), 1);
        // The notice of that write has reached this process: the view let it pass.
        QTRY_VERIFY(noticed.count() >= 1);
        // Gives a notice still queued for the view a chance to be handled before the view is asked
        // whether it plans a reload.
        QCoreApplication::processEvents();
        QVERIFY(!s.view->reload_pending());
        QCOMPARE(s.reloads->count(), 1);
        QCOMPARE(s.view->watched_files(), QStringList({s.pubspec()}));
    }

    void outside_edits_rebuild_the_form_once() {
        Shown s;
        // With a quiet time of 0 the view cannot take these writes for its own, though they come
        // right after it was built.
        s.view->set_self_write_quiet_ms(0); // long after the view's own last write
        QByteArray text = PUBSPEC;
        for (const char* v : {"1.1.0", "1.2.0", "1.3.0"}) {
            text = QByteArray(PUBSPEC).replace("1.0.0+1", v);
            QVERIFY(write_text(s.pubspec(), text));
        }
        // The reload is seen pending before it runs. That delay lets the three writes share one
        // rebuild, which must show the last value, 1.3.0.
        QTRY_VERIFY(s.view->reload_pending());
        QTRY_COMPARE(s.reloads->count(), 1);
        QCOMPARE(s.box("flutter.version")->text(), QStringLiteral("1.3.0"));
        QVERIFY(!s.view->reload_pending());
        // A file replaced by renaming is watched again after the rebuild.
        QVERIFY(write_text(s.pubspec() + ".new", QByteArray(PUBSPEC).replace("1.0.0+1", "7.0.0")));
        // QFile::rename() refuses to replace an existing file, hence the C call.
        // QFileSystemWatcher drops a path whose file was replaced, so the view has to add it
        // again.
        QVERIFY(::rename(QFile::encodeName(s.pubspec() + ".new").constData(),
                         QFile::encodeName(s.pubspec()).constData()) == 0);
        QTRY_COMPARE(s.reloads->count(), 2);
        QCOMPARE(s.box("flutter.version")->text(), QStringLiteral("7.0.0"));
        // An ordinary write after the rename: the third reload can come only if the new file is
        // being watched.
        QVERIFY(write_text(s.pubspec(), PUBSPEC));
        QTRY_COMPARE(s.reloads->count(), 3);
    }

    void outside_edit_while_typing_drops_the_half_typed_text() {
        Shown s;
        s.view->set_self_write_quiet_ms(0);
        // Leaves "9.9" in the box without Enter, so the outside write arrives in the middle of an
        // edit.
        s.type("flutter.version", "9.9", false);
        QVERIFY(write_text(s.pubspec(), QByteArray(PUBSPEC).replace("1.0.0+1", "3.0.0")));
        QTRY_COMPARE(s.reloads->count(), 1);
        QCOMPARE(s.box("flutter.version")->text(), QStringLiteral("3.0.0"));
        QTRY_VERIFY(s.box("flutter.version")->hasFocus());
        // Replacing a box that has the focus could count as leaving it. The file must still hold
        // 3.0.0, which shows that the half-typed "9.9" was not saved over it.
        QCOMPARE(read_bytes(s.pubspec()), QByteArray(PUBSPEC).replace("1.0.0+1", "3.0.0"));
        QCOMPARE(s.view->status()->text(), QString());
    }

    // PUBSPEC has a name, a description and a version but counts as two, because the Dart package
    // name is changed by asking Claude. Without the description one is left, which also tests the
    // singular wording.
    void header_counts_editable_settings_data() {
        QTest::addColumn<QByteArray>("pubspec");
        QTest::addColumn<QString>("line");
        QTest::newRow("two") << PUBSPEC
                             << QString::fromUtf8(
                                    "2 settings editable here — press Enter or click away to save");
        QTest::newRow("one") << QByteArray("name: x\nversion: 1.0.0\nflutter:\n")
                             << QString::fromUtf8(
                                    "1 setting editable here — press Enter or click away to save");
    }
    void header_counts_editable_settings() {
        QFETCH(QByteArray, pubspec);
        QFETCH(QString, line);
        Shown s(pubspec);
        QVERIFY(texts_of(s.view.get(), "dim").contains(line));
        QCOMPARE(texts_of(s.view.get(), "bigtitle"), QStringList({"Flutter app"}));
    }

    void requests_for_claude_and_for_files() {
        Shown s;
        QSignalSpy asks(s.view.get(), &ProjectView::askRequested);
        QSignalSpy opens(s.view.get(), &ProjectView::openRequested);
        QPushButton* ask = nullptr;
        QPushButton* open = nullptr;
        for (QPushButton* b : s.view->findChildren<QPushButton*>()) {
            if (b->text() == "Ask Claude") ask = b;
            // The same file name can label more than one button, so the first one found is kept.
            if (b->text() == "pubspec.yaml" && !open) open = b;
        }
        QVERIFY(ask && open);
        QCOMPARE(open->toolTip(), QStringLiteral("Open pubspec.yaml"));
        // A button that takes no focus leaves the keyboard in the box being edited, so pressing it
        // does not count as leaving that box.
        QVERIFY(ask->focusPolicy() == Qt::NoFocus);
        ask->click();
        QCOMPARE(asks.count(), 1);
        const QString request = asks[0][0].toString();
        QVERIFY(request.startsWith("Rename this Flutter project's Dart package"));
        QVERIFY(request.endsWith("\n\n(Asked from harrowdeck's Project panel for tide.)"));
        open->click();
        QCOMPARE(opens.count(), 1);
        QCOMPARE(opens[0][0].toString(), s.pubspec());
    }

    void icons_four_to_a_row_and_clicks_open_them() {
        QTemporaryDir dir;
        QVERIFY(hd::test::copy_stack_fixture("flutter_app", dir.path()));
        QStringList opened;
        // Records the paths so that no real program is started. The function refers to a local
        // list, so it is taken out again at the end of the test.
        hd::set_desktop_opener([&](const QString& path) {
            opened << path;
            return true;
        });
        ProjectView view(dir.path(), ACCENT);
        view.show();
        const QList<QLabel*> art = view.findChildren<QLabel*>("iconart");
        QCOMPARE(art.size(), 5);
        // Rows of four: the fifth tile starts the second row.
        QGridLayout* grid = nullptr;
        // The view may hold other grids, so the right one is known by its first cell, which must
        // contain an icon label.
        for (QGridLayout* g : view.findChildren<QGridLayout*>())
            if (g->itemAtPosition(0, 0) && g->itemAtPosition(0, 0)->widget() &&
                g->itemAtPosition(0, 0)->widget()->findChild<QLabel*>("iconart"))
                grid = g;
        QVERIFY(grid);
        // Five icons fill columns 0 to 3 of row 0 and then cell (1, 0), so cell (1, 1) has to be
        // empty.
        QVERIFY(grid->itemAtPosition(0, 3) && grid->itemAtPosition(1, 0));
        QVERIFY(!grid->itemAtPosition(1, 1));
        QTest::mouseClick(art[0], Qt::LeftButton);
        QCOMPARE(opened, QStringList({dir.path() + "/assets/icon/icon.png"}));
        QVERIFY(!art[0]->pixmap().isNull());
        QCOMPARE(art[0]->toolTip(),
                 dir.path() + "/assets/icon/icon.png\nClick to open · right-click for more");
        hd::set_desktop_opener({});
    }

    void asset_census_shows_its_cap() {
        QTemporaryDir dir;
        // 401 files of 4 bytes are one more than the cap, so the note reads "400+ files", and
        // about 1600 bytes read as "1.6 KB".
        for (int i = 0; i < 401; ++i)
            write_text(QStringLiteral("%1/assets/a%2.bin").arg(dir.path()).arg(i), "1234");
        write_text(dir.path() + "/public/one.txt", "x");
        ProjectView view(dir.path(), ACCENT);
        const QStringList notes = texts_of(&view, "note");
        QVERIFY2(notes.contains(QString::fromUtf8("400+ files · 1.6 KB")), qPrintable(notes.join("|")));
        QVERIFY(notes.contains(QString::fromUtf8("1 file · 1 B")));
        QVERIFY(notes.contains("found"));
    }

    void a_stack_file_that_is_not_toml_says_why_on_its_card() {
        QTemporaryDir dir;
        write_text(dir.path() + "/pyproject.toml", "[project]\nname = \"a\"\n[project]\n");
        ProjectView view(dir.path(), ACCENT);
        const QStringList shown = texts_of(&view, "problem");
        QVERIFY2(shown.contains(
                     "pyproject.toml is not valid TOML (line 3, column 1: error while parsing table header: "
                     "cannot redefine existing table 'project'), so nothing in it is shown or edited "
                     "here. Fix the file and its values come back."),
                 qPrintable(shown.join("|")));
    }

    void nothing_to_show() {
        QTemporaryDir dir;
        write_text(dir.path() + "/notes.md", "# notes\n");
        ProjectView view(dir.path(), ACCENT);
        QSignalSpy asks(&view, &ProjectView::askRequested);
        QCOMPARE(texts_of(&view, "bigtitle"), QStringList({"Project"}));
        QVERIFY(texts_of(&view, "cardtitle").contains("NOTHING TO SHOW"));
        // If no button has this text nothing is clicked, and the count of requests below fails.
        for (QPushButton* b : view.findChildren<QPushButton*>())
            if (b->text() == "Ask Claude what this project is") b->click();
        QCOMPARE(asks.count(), 1);
        QCOMPARE(asks[0][0].toString(),
                 QStringLiteral(
                     "What kind of project is this, and where does it keep its app name, version and any "
                     "package or bundle identifier? List the files and the keys."));
        // No file supplied a property here, so there is nothing to watch.
        QVERIFY(view.watched_files().isEmpty());
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in a .cpp file and
// not in a header.
HD_TEST_MAIN(ProjectViewTest)
#include "tst_project_view.moc"

using namespace hd::props; // the project-properties records
