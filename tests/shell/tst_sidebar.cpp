// The project list: what each row says and shows, selection as projects come and go, the
// marks, the hover close button and the right-click menu.
#include "base/models.h"
#include "base/palette.h"
#include "base/themes.h"
#include "shell/plus_button.h"
#include "shell/sidebar.h"
#include "tests/shell/sidebar_parts.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <climits>

using namespace hd;
using namespace hd::test;

// Lets the optional travel through the test data table as a QVariant. The macro has to stand at
// global scope, outside any namespace.
Q_DECLARE_METATYPE(std::optional<hd::Usage>)

namespace {

// Sets only the two counts the meta line uses and leaves the rest at their defaults. It returns an
// optional so that the values fit the data column directly.
std::optional<Usage> usage(long long context, long long output) {
    Usage u;
    u.context = context;
    u.output = output;
    return u;
}

// Keeps the menu's order, so comparing with a list checks the order as well as the entries. A
// separator would show up as an empty string.
QStringList action_texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        out << a->text();
    return out;
}

// Needs the exact text, including the "…" character, and returns nullptr when there is none.
QAction* action_named(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Counts pixels close to `color` in a widget's picture.
int pixels_like(QWidget* w, const QColor& color) {
    const QImage img = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Each channel may be off by up to 39, which lets in softened edges: a red of 200
            // matches from 161 to 239. All three channels have to match.
            if (std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40 &&
                std::abs(c.blue() - color.blue()) < 40)
                ++n;
        }
    return n;
}

} // namespace

// The folder lasts for the whole run while the list is built anew in each test, so a project
// folder made by one test still exists in later ones. A test that needs a missing path has to use
// a name no other test creates.
class TestSidebar : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<Sidebar> list;
    QList<Project> projects;

    // With `exists` false the folder is not made, which is how a test gets a row whose path is
    // missing.
    Project make(const QString& name, int color, bool exists = true) {
        const QString path = dir.filePath(name);
        if (exists) QDir().mkpath(path);
        return Project::make(path, name, color);
    }

    // Makes projects proj0, proj1 and so on, each with its index as its colour number, and shows
    // the list, because visibility and pixel checks need a window on screen.
    void build(int n = 3) {
        list = std::make_unique<Sidebar>();
        // The height leaves empty space under the few rows. Other tests rely on it when they
        // right-click at y 300 or sample a pixel at y 350.
        list->resize(Sidebar::WIDTH, 400);
        projects.clear();
        for (int i = 0; i < n; ++i) {
            projects << make(QStringLiteral("proj%1").arg(i), i);
            list->add_project(projects.last());
        }
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    }
    // Looks in the test's own list, which removing a row does not change. After row 0 is removed,
    // id(2) still names the third project.
    QString id(int i) const { return projects.at(i).id; }

  private slots:
    void meta_line_data() {
        QTest::addColumn<std::optional<Usage>>("u");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("text");
        // A missing path hides the counts even when there are some.
        QTest::newRow("missing wins") << usage(45600, 1200) << true << "path missing";
        QTest::newRow("no usage") << std::optional<Usage>() << false << "no session";
        // The context count decides whether there is a session at all, so output alone does not
        // make one.
        QTest::newRow("context 0 with output") << usage(0, 800) << false << "no session";
        // A zero output drops only its own part and keeps the context.
        QTest::newRow("output 0") << usage(45600, 0) << false << "ctx 46k";
        // Context is rounded to whole thousands, 45600 to 46k, while output keeps one decimal,
        // 1200 to 1.2k.
        QTest::newRow("both") << usage(45600, 1200) << false << "ctx 46k · out 1.2k";
        // From a million on, one decimal is kept: 1250000 is 1.25M and shows as 1.2M. Below a
        // thousand the number is shown as it is.
        QTest::newRow("large and small") << usage(1250000, 999) << false << "ctx 1.2M · out 999";
        // Counts from a damaged transcript: at the 64-bit limit, below zero, beyond any real one.
        QTest::newRow("context at the limit") << usage(LLONG_MAX, -2) << false << "no session";
        QTest::newRow("negative context") << usage(-5, 100) << false << "no session";
        QTest::newRow("negative output") << usage(45600, -2) << false << "ctx 46k";
        // An impossible output is dropped like a zero one and does not spoil the context next to
        // it.
        QTest::newRow("output at the limit") << usage(45600, LLONG_MAX) << false << "ctx 46k";
        // A million million still counts as real and is shown in full, 10^12 / 10^6 = 1000000.0M,
        // unlike the 64-bit limit above.
        QTest::newRow("largest real count") << usage(1000000000000LL, 1) << false << "ctx 1000000.0M · out 1";
    }
    void meta_line() {
        QFETCH(std::optional<Usage>, u);
        QFETCH(bool, missing);
        QFETCH(QString, text);
        const MetaLine line = project_meta_line(u, missing);
        QCOMPARE(line.text, text);
        QCOMPARE(line.missing, missing);
    }

    void pulse_runs_up_and_down() {
        Pulse p;
        // Each step moves by 0.15 and is held at the ends: 0.9 + 0.15 would be 1.05 and becomes
        // 1.0, and 0.4 - 0.15 would be 0.25 and becomes 0.3. After either end the direction turns.
        const QList<double> want = {0.45, 0.6, 0.75, 0.9, 1.0, 0.85, 0.7, 0.55, 0.4, 0.3, 0.45};
        for (double w : want) {
            p.step();
            // Repeated sums of 0.15 are not exact in floating point, so the values are compared
            // with a small tolerance.
            QVERIFY2(std::abs(p.opacity - w) < 1e-6, qPrintable(QString::number(p.opacity)));
        }
    }

    void working_indicator_resumes_where_it_stopped() {
        build(1);
        list->set_working(id(0), true);
        SidebarRow* r = list->row_widget(id(0));
        QVERIFY(row_working(*r)->isVisible());
        QVERIFY(row_working(*r)->running());
        QCOMPARE(row_working(*r)->toolTip(), QStringLiteral("Claude is working in this project"));
        // The 80 ms timer really steps it.
        QTRY_VERIFY(row_working(*r)->pulse().opacity > 0.3);
        list->set_working(id(0), false);
        QVERIFY(!row_working(*r)->isVisible());
        // With the timer stopped, only the loop below steps the pulse. It is sure to end, since
        // every round passes 0.75 on the way up: 0.3, 0.45, 0.6, 0.75.
        QVERIFY(!row_working(*r)->running());
        // Steer to 0.75 rising, stop, start: the next tick gives 0.9.
        while (!(std::abs(row_working(*r)->pulse().opacity - 0.75) < 1e-6 && row_working(*r)->pulse().rising))
            row_working(*r)->tick();
        // On and off again without returning to the event loop, so no timer tick can come in
        // between and the pulse has to be exactly where it was.
        list->set_working(id(0), true);
        list->set_working(id(0), false);
        QCOMPARE(row_working(*r)->pulse().rising, true);
        // From 0.75 rising, one tick gives 0.9. A pulse that began again at 0.3 would give 0.45.
        row_working(*r)->tick();
        QVERIFY(std::abs(row_working(*r)->pulse().opacity - 0.9) < 1e-6);
        // The dot is drawn in the project's colour.
        list->set_working(id(0), true);
        // Polled because the dot fades in and out, and at its faintest its pixels may be too far
        // from the full colour to be counted.
        QTRY_VERIFY(pixels_like(row_working(*r), QColor(projects[0].hex())) > 0);
    }

    void rows_start_as_no_session_or_path_missing() {
        list = std::make_unique<Sidebar>();
        const Project here = make(QStringLiteral("here"), 0);
        // Not made with build(), because one of the two folders has to be absent.
        const Project gone = make(QStringLiteral("gone"), 1, false);
        list->add_project(here);
        list->add_project(gone);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        QCOMPARE(row_meta(*list->row_widget(here.id))->text(), QStringLiteral("no session"));
        SidebarRow* g = list->row_widget(gone.id);
        QCOMPARE(row_meta(*g)->text(), QStringLiteral("path missing"));
        QVERIFY(g->missing());
        QVERIFY(pixels_like(row_meta(*g), QColor(MISSING_RED)) > 0);
        // The last argument is the missing flag. While it is set, new counts do not replace the
        // message.
        list->update_tokens(gone.id, usage(45600, 1200), true);
        QCOMPARE(row_meta(*g)->text(), QStringLiteral("path missing"));
        // The folder is still absent here, yet the message goes away: the row follows the flag it
        // is handed and does not look at the disk itself.
        list->update_tokens(gone.id, usage(45600, 1200), false);
        QCOMPARE(row_meta(*g)->text(), QStringLiteral("ctx 46k · out 1.2k"));
        QVERIFY(!g->missing());
        // The red has to go with the message, or an ordinary meta line would look like an error.
        QCOMPARE(pixels_like(row_meta(*g), QColor(MISSING_RED)), 0);
        list->update_tokens(QStringLiteral("000000000000"), usage(1, 1), false); // no such row
    }

    void row_shows_colour_name_and_layout() {
        build(2);
        SidebarRow* r = list->row_widget(id(1));
        QCOMPARE(row_name(*r)->text(), QStringLiteral("proj1"));
        QCOMPARE(row_chip(*r)->text(), QStringLiteral("●"));
        QVERIFY(pixels_like(row_chip(*r), QColor(projects[1].hex())) > 0);
        QCOMPARE(list->visualItemRect(list->item(1)).height(), Sidebar::ROW_H);
        QVERIFY(r->height() >= Sidebar::ROW_H - 1); // less the item's bottom line
        // The row may be up to 20 pixels narrower than the list, which leaves room for frame and
        // margins.
        QVERIFY(r->width() >= Sidebar::WIDTH - 20);
        QCOMPARE(list->width(), Sidebar::WIDTH);
    }

    void long_names_end_in_an_ellipsis_with_the_whole_name_as_tooltip() {
        list = std::make_unique<Sidebar>();
        const QString long_name =
            QStringLiteral("a-project-name-far-too-long-for-the-project-list-to-show-whole");
        const Project p = make(long_name, 0);
        list->add_project(p);
        const Project short_one = make(QStringLiteral("short"), 1);
        list->add_project(short_one);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        SidebarRow* r = list->row_widget(p.id);
        // The name can only be shortened once the row has its real width, so this waits for the
        // layout.
        QTRY_VERIFY(row_name(*r)->text().endsWith(QStringLiteral("…")));
        // Without its last character, the ellipsis, the text has to be the beginning of the name:
        // it is cut at the end and not in the middle.
        QVERIFY(long_name.startsWith(row_name(*r)->text().chopped(1)));
        QCOMPARE(row_name(*r)->toolTip(), long_name);
        QCOMPARE(row_name(*r)->full_text(), long_name);
        SidebarRow* s = list->row_widget(short_one.id);
        QCOMPARE(row_name(*s)->text(), QStringLiteral("short"));
        // The tooltip is only there when something was cut off; a name that fits has none.
        QVERIFY(row_name(*s)->toolTip().isEmpty());
    }

    void adding_selects_nothing() {
        list = std::make_unique<Sidebar>();
        // Watches from before the first row is added, since a list widget could make its first row
        // current on its own.
        QSignalSpy spy(list.get(), &Sidebar::projectSelected);
        list->add_project(make(QStringLiteral("a"), 0));
        list->add_project(make(QStringLiteral("b"), 1));
        QCOMPARE(spy.count(), 0);
        QVERIFY(!list->current_project_id());
    }

    void select_and_click_raise_selection() {
        build(3);
        QSignalSpy spy(list.get(), &Sidebar::projectSelected);
        list->select(id(1));
        QCOMPARE(list->current_project_id(), std::optional<QString>(id(1)));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.last().at(0).toString(), id(1));
        // An unknown id changes nothing and raises no signal.
        list->select(QStringLiteral("ffffffffffff"));
        QCOMPARE(spy.count(), 1);
        // A click on the row's name reaches the list through the row widget.
        QTest::mouseClick(row_name(*list->row_widget(id(2))), Qt::LeftButton);
        QCOMPARE(list->current_project_id(), std::optional<QString>(id(2)));
        QCOMPARE(spy.last().at(0).toString(), id(2));
    }

    void removing_moves_the_selection_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("expected"); // -1: nothing current and nothing raised
        QTest::addColumn<bool>("raised");
        QTest::newRow("current in the middle: the one above") << 1 << 1 << 0 << true;
        QTest::newRow("current last: the one above") << 2 << 2 << 1 << true;
        QTest::newRow("current first: the one below") << 0 << 0 << 1 << true;
        QTest::newRow("another row: current stays") << 2 << 0 << 2 << false;
    }
    // The indexes in the table are those from before the removal. In "current first", row 0 is
    // removed and proj1 takes over, which id(1) still names afterwards.
    void removing_moves_the_selection() {
        QFETCH(int, current);
        QFETCH(int, removed);
        QFETCH(int, expected);
        QFETCH(bool, raised);
        build(3);
        list->select(id(current));
        // Set up after the select() above, so that only signals caused by the removal are counted.
        QSignalSpy spy(list.get(), &Sidebar::projectSelected);
        list->remove_project(id(removed));
        QCOMPARE(list->count(), 2);
        QVERIFY(!list->row_widget(id(removed)));
        QCOMPARE(list->current_project_id(), std::optional<QString>(id(expected)));
        // When another row is removed the current project stays the same, so no signal may be
        // raised even though its row number changes from 2 to 1.
        QCOMPARE(spy.count(), raised ? 1 : 0);
        if (raised) QCOMPARE(spy.at(0).at(0).toString(), id(expected));
    }

    void removing_the_only_row_raises_nothing() {
        build(1);
        list->select(id(0));
        QSignalSpy spy(list.get(), &Sidebar::projectSelected);
        list->remove_project(id(0));
        // An unknown id, here on an already empty list, is ignored.
        list->remove_project(QStringLiteral("abcdefabcdef"));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(list->count(), 0);
        QVERIFY(!list->current_project_id());
    }

    void bell_mark() {
        build(2);
        SidebarRow* r = list->row_widget(id(0));
        QVERIFY(!row_bell(*r)->isVisible());
        QVERIFY(!list->has_activity(id(0)));
        list->set_activity(id(0), true);
        QVERIFY(row_bell(*r)->isVisible());
        QVERIFY(list->has_activity(id(0)));
        // The second row is there to show that the mark stays with its own project.
        QVERIFY(!list->has_activity(id(1)));
        QCOMPARE(row_bell(*r)->toolTip(), QStringLiteral("A terminal here finished or needs input"));
        QVERIFY(pixels_like(row_bell(*r), QColor(projects[0].hex())) > 0);
        list->set_activity(id(0), false);
        QVERIFY(!row_bell(*r)->isVisible());
        QVERIFY(!list->has_activity(id(0)));
        QVERIFY(!list->has_activity(QStringLiteral("nope")));
        // Marks for projects that are not in the list have to be ignored without a crash; there is
        // nothing else to check here.
        list->set_activity(QStringLiteral("nope"), true);
        list->set_working(QStringLiteral("nope"), true);
    }

    void close_button_shows_on_hover_and_keeps_its_space() {
        build(2);
        SidebarRow* r = list->row_widget(id(1));
        QVERIFY(!row_close(*r)->isVisible());
        // Measured while the button is hidden, to compare with the width once it shows.
        const int name_width = row_name(*r)->width();
        // The hover events are made by hand and sent to the row, so the test does not depend on
        // where the real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), r->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(r, &enter);
        QVERIFY(row_close(*r)->isVisible());
        // Lets any pending layout run first; otherwise the width below could still be the old one
        // and hide a shift of the name.
        QCoreApplication::processEvents();
        QCOMPARE(row_name(*r)->width(), name_width);
        QSignalSpy close(list.get(), &Sidebar::projectCloseRequested);
        QTest::mouseClick(row_close(*r), Qt::LeftButton);
        QCOMPARE(close.count(), 1);
        QCOMPARE(close.at(0).at(0).toString(), id(1));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(r, &leave);
        QVERIFY(!row_close(*r)->isVisible());
        QCOMPARE(row_close(*r)->toolTip(), QStringLiteral("Remove this project from the list"));
    }

    void context_menu_entries() {
        build(2);
        const QPoint on_row = list->visualItemRect(list->item(1)).center();
        // The caller owns the returned menu, hence the unique_ptr. Triggering its actions directly
        // tests them without opening it.
        std::unique_ptr<QMenu> row_menu(list->context_menu_at(on_row));
        QCOMPARE(action_texts(row_menu.get()), QStringList({"Remove Project"}));
        QSignalSpy close(list.get(), &Sidebar::projectCloseRequested);
        action_named(row_menu.get(), "Remove Project")->trigger();
        QCOMPARE(close.count(), 1);
        QCOMPARE(close.at(0).at(0).toString(), id(1));

        // A point below both rows, where the menu offers ways to add a project instead of removing
        // one.
        std::unique_ptr<QMenu> empty(list->context_menu_at(QPoint(20, 300)));
        QCOMPARE(action_texts(empty.get()), QStringList({"New Project…", "Open Folder…"}));
        QSignalSpy fresh(list.get(), &Sidebar::newProjectRequested);
        QSignalSpy open(list.get(), &Sidebar::openFolderRequested);
        action_named(empty.get(), "New Project…")->trigger();
        action_named(empty.get(), "Open Folder…")->trigger();
        QCOMPARE(fresh.count(), 1);
        QCOMPARE(open.count(), 1);
    }

    void right_click_on_a_row_opens_its_menu() {
        build(2);
        SidebarRow* r = list->row_widget(id(0));
        QSignalSpy close(list.get(), &Sidebar::projectCloseRequested);
        QStringList seen;
        // Set up before the right click, because the open menu keeps sendEvent from returning
        // until it is closed. The timer fires inside the menu's own event loop, reads the entries
        // and closes it.
        QTimer::singleShot(0, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Without a menu the list of texts stays empty, so the comparison below fails.
            if (!menu) return;
            seen = action_texts(menu);
            // Return triggers the active entry, so one is made active first. This closes the menu
            // and also raises the close request checked at the end.
            menu->setActiveAction(menu->actions().first());
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // Right click on the row's name: the event goes up through the row to the list.
        const QPoint p = row_name(*r)->rect().center();
        QContextMenuEvent ev(QContextMenuEvent::Mouse, p, row_name(*r)->mapToGlobal(p));
        QApplication::sendEvent(row_name(*r), &ev);
        QCOMPARE(seen, QStringList({"Remove Project"}));
        QCOMPARE(close.count(), 1);
        QCOMPARE(close.at(0).at(0).toString(), id(0));
    }

    void right_press_does_not_switch_projects() {
        build(2);
        list->select(id(0));
        QSignalSpy spy(list.get(), &Sidebar::projectSelected);
        // Pressed on the row that is not selected, since a list view by default also changes its
        // current row on a right press.
        QTest::mousePress(row_name(*list->row_widget(id(1))), Qt::RightButton);
        QTest::mouseRelease(row_name(*list->row_widget(id(1))), Qt::RightButton);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(list->current_project_id(), std::optional<QString>(id(0)));
    }

    void restyle_follows_the_theme() {
        build(1);
        themes::apply(QStringLiteral("Solarized Light"), false);
        // The list does not pick up the new palette by itself in this test; restyle() is called
        // after the theme is applied.
        list->restyle();
        QCoreApplication::processEvents();
        const QImage img = list->grab().toImage();
        // This point is below the only row, so it shows the list's own background. The last
        // column, checked next, is the line at its right edge.
        QCOMPARE(img.pixelColor(100, 350).name(), colors().SURFACE_SIDEBAR);
        QCOMPARE(img.pixelColor(img.width() - 1, 350).name(), colors().BORDER);
        // The chip keeps the project's colour under any theme.
        QVERIFY(pixels_like(row_chip(*list->row_widget(id(0))), QColor(projects[0].hex())) > 0);
        // The theme is shared by the whole process, so it is set back for the tests that follow.
        // The second restyle also shows that the list can change more than once.
        themes::apply(QStringLiteral("One Dark"), false);
        list->restyle();
        QCOMPARE(list->grab().toImage().pixelColor(100, 350).name(), colors().SURFACE_SIDEBAR);
    }

    void header() {
        SidebarHeader h;
        h.resize(Sidebar::WIDTH, 34);
        QCOMPARE(h.height(), 34);
        QCOMPARE(header_caption(h)->text(), QStringLiteral("PROJECTS"));
        // "＋ New", its plus drawn in the label's colour rather than taken from a (CJK) font.
        QCOMPARE(header_new(h)->text(), QStringLiteral("New"));
        // Drawn at the button's own icon size, so the sampled pixels are those of the icon the
        // user sees.
        const QImage plus = header_new(h)->icon().pixmap(header_new(h)->iconSize()).toImage();
        QVERIFY(!plus.isNull());
        // The height is used for both coordinates, which hits the crossing of the plus even if the
        // picture is wider than it is high. The corner checked next has to be transparent, so that
        // the button's background shows through.
        QCOMPARE(plus.pixelColor(plus.height() / 2, plus.height() / 2).name(), colors().TEXT_DIM);
        QCOMPARE(plus.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(header_new(h)->toolTip(), QStringLiteral("Create a new project folder and workspace"));
        QCOMPARE(header_open(h)->text(), QStringLiteral("Open"));
        // Only the start and the closing "O)" are checked, because the way a shortcut is written
        // between them differs between platforms.
        QVERIFY(header_open(h)->toolTip().startsWith(QStringLiteral("Open a folder that already exists (")));
        QVERIFY(header_open(h)->toolTip().contains(QStringLiteral("O)")));
        QSignalSpy fresh(&h, &SidebarHeader::newRequested);
        QSignalSpy open(&h, &SidebarHeader::openRequested);
        QTest::mouseClick(header_new(h), Qt::LeftButton);
        QTest::mouseClick(header_open(h), Qt::LeftButton);
        QCOMPARE(fresh.count(), 1);
        QCOMPARE(open.count(), 1);
        h.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h));
        themes::apply(QStringLiteral("Solarized Light"), false);
        h.restyle();
        QCOMPARE(h.grab().toImage().pixelColor(100, 10).name(), colors().SURFACE_SIDEBAR);
        // Sets the shared theme back, as the restyle test does.
        themes::apply(QStringLiteral("One Dark"), false);
    }

    // Qt Test calls this after each test function and each data row, also after a failure, so no
    // list outlives its test.
    void cleanup() { list.reset(); }
};

HD_TEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
