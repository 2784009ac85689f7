// The docking frame: where a dragged panel lands, how columns appear and disappear, how wide
// they are, and the drop indicator, driven by real mouse events on real widgets.
#include "base/clickable_label.h"
#include "base/docking.h"
#include "base/palette.h"
#include "base/scroll_edge_hints.h"
#include "base/themes.h"
#include "tests/support/dock_panel_parts.h"
#include "tests/support/test_main.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

using namespace hd;
using hd::test::panel_close;
using hd::test::panel_strip;
using hd::test::panel_title;

// Lets a DropTarget travel in a QVariant, which is how the data tables below hand their values to
// QFETCH. The macro has to stand at global scope, outside the anonymous namespace that follows.
Q_DECLARE_METATYPE(hd::DropTarget)

namespace {

// Gives back a panel that has no parent yet, with the name serving as title, object name and
// content text. Whoever adds it to a column passes it on; a test that takes it out of the area
// again has to delete it itself.
DockPanel* make_panel(const QString& name) {
    auto* p = new DockPanel(name, QStringLiteral("#2dd4bf"));
    p->setObjectName(name);
    p->set_content(new QLabel(name));
    p->restyle();
    return p;
}

// Reads the titles and not the object names, so a renamed panel would show up under its new title
// in the layout texts.
QStringList names(const QList<DockPanel*>& panels) {
    QStringList out;
    for (DockPanel* p : panels)
        out << p->base_title();
    return out;
}

// Column by column, e.g. "A,B|C".
QString layout_of(DockArea& area) {
    // A column without panels adds an empty piece, so a leftover empty column is visible in a
    // comparison: "A|" instead of "A". An area without columns gives an empty text.
    QStringList cols;
    for (DockColumn* c : area.columns())
        cols << names(c->panels()).join(',');
    return cols.join('|');
}

// Runs whatever the last action left for later. Deferred deletes are sent by hand because
// processEvents() alone does not deliver them outside a running event loop. There are three rounds
// because handling one event may post the next, such as a layout pass after a column is deleted.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace

// Each test sets up its area with build(), acts on it through drag() or single mouse events, and
// reads the result with layout_of(). Positions are given in the coordinates of area->host(), which
// at_column() and mid_of() work out from the live widgets, so no test depends on fixed pixel
// positions of the columns. The hit test, indicator, wrap and reveal tests call plain functions
// with numbers and need no widgets.
class TestDocking : public QObject {
    Q_OBJECT

    std::unique_ptr<DockArea> area;
    // Looks up the panels made by build() and owns none of them. Panels a test adds later are not
    // in it, and looking up an unknown name gives a null pointer, so mid_of() and drag() take only
    // names from the build text.
    QMap<QString, DockPanel*> panel;

    // Builds the area from a layout text such as "A,B,C|D" and shows it.
    void build(const QString& spec, QSize size = {1800, 700}) {
        // The new area is made first, then the assignment destroys the previous one. The map is
        // cleared right after, because its pointers belong to panels of the old area.
        area = std::make_unique<DockArea>(QStringLiteral("#2dd4bf"));
        panel.clear();
        area->resize(size);
        // Empty parts between the bars are kept, empty names between the commas are skipped: "A|"
        // makes two columns, the second without panels.
        for (const QString& col : spec.split('|')) {
            DockColumn* column = area->add_column();
            for (const QString& n : col.split(',', Qt::SkipEmptyParts)) {
                panel[n] = make_panel(n);
                column->add_panel(panel[n]);
            }
        }
        area->show();
        // Widths, heights and mapped mouse positions mean something only once the window is on
        // screen and laid out, so the helper waits for that before a test measures anything.
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        settle();
    }

    // A point in host coordinates: column `c`, at `dx` from its left edge, at height `y`.
    QPoint at_column(int c, int dx, int y) const {
        // The column's x is taken at the time of the call. If a column moves or scrolls
        // afterwards, the point has to be asked for again.
        DockColumn* col = area->columns().at(c);
        return QPoint(col->x() + dx, y);
    }
    // `frac` runs from 0 at the panel's top to 1 at its bottom; what matters to a drop is which
    // side of 0.5 it lies on. A panel at y 300 with height 200 and 0.75 gives y 450, in its lower
    // half.
    QPoint mid_of(const QString& n, double frac) const {
        DockPanel* p = panel[n];
        const QPoint top = p->mapTo(area->host(), QPoint(0, 0));
        return QPoint(top.x() + p->width() / 2, top.y() + int(p->height() * frac));
    }

    // Press on the strip of `n`, move through `via` (host coordinates), release at the last one.
    void drag(const QString& n, const QList<QPoint>& via) {
        // Every event goes to the strip itself, even when the point lies far outside it, as it
        // does while a pressed widget holds the mouse.
        QFrame* strip = panel_strip(*panel[n]);
        const QPoint start = strip->rect().center();
        QTest::mousePress(strip, Qt::LeftButton, {}, start);
        for (const QPoint& p : via) {
            // Goes from host to global to strip coordinates anew at each step, because the strip's
            // own position may change during the drag while the host point is what the test means.
            QTest::mouseMove(strip, strip->mapFromGlobal(area->host()->mapToGlobal(p)));
        }
        // Without any points this is a plain click: press and release at the same place. Otherwise
        // the last point is mapped again, for the position the strip has at the release.
        const QPoint end =
            via.isEmpty() ? start : strip->mapFromGlobal(area->host()->mapToGlobal(via.last()));
        QTest::mouseRelease(strip, Qt::LeftButton, {}, end);
        // Emptied columns are deleted later and the layout follows after that, so the result is
        // read only once those events have run.
        settle();
    }

  private slots:
    void hit_test_table_data() {
        // Each row is a point and the place it should resolve to. With `new_column` set, `column`
        // is the position where the new column goes in; otherwise `index` is the place among the
        // panels of an existing column.
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<DropTarget>("expected");
        // Two columns: [0, 680] with panels at 0..300 and 300..600, [680, 1360] with none.
        QTest::newRow("left band of first column") << 44 << 100 << DropTarget{0, 0, true};
        // Pins the width of the band from both sides: offsets up to 44 ask for a new column, 45
        // already counts as being over the panels.
        QTest::newRow("45 px in is no longer the band") << 45 << 100 << DropTarget{0, 0, false};
        // 680 - 636 = 44, so the right band is as wide as the left one. The new column goes after
        // this one, hence position 1 and not 0.
        QTest::newRow("right band of first column") << 636 << 100 << DropTarget{1, 0, true};
        // The first panel runs from 0 to 300, so its middle is at 150. A point above it inserts
        // before the panel, one below it inserts after: 149 gives index 0, 151 gives index 1.
        QTest::newRow("upper half of first panel") << 300 << 149 << DropTarget{0, 0, false};
        QTest::newRow("lower half of first panel") << 300 << 151 << DropTarget{0, 1, false};
        // The second panel's middle is at 300 + 150 = 450. 590 lies below both middles, so the
        // index equals the number of panels, which means at the end.
        QTest::newRow("below every middle") << 300 << 590 << DropTarget{0, 2, false};
        // x 680 ends the first column and starts the second. A new column there goes in at
        // position 1 from either side.
        QTest::newRow("shared edge goes to the first column") << 680 << 100 << DropTarget{1, 0, true};
        // x 1000 is 320 in from the column's left edge, well clear of both bands. With no middles
        // to compare with, the index is 0.
        QTest::newRow("empty column") << 1000 << 10 << DropTarget{1, 0, false};
        QTest::newRow("free space right of the last") << 1500 << 10 << DropTarget{2, 0, true};
        // Outside the columns on the left counts as free space too: the new column goes last, at
        // position 2, and not first.
        QTest::newRow("left of the first column") << -20 << 10 << DropTarget{2, 0, true};
        // Only x has to hit a column. A height outside it is still compared with the middles, and
        // -500 lies above the first one at 150.
        QTest::newRow("y far above the strip still counts") << 300 << -500 << DropTarget{0, 0, false};
    }
    void hit_test_table() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(DropTarget, expected);
        std::vector<ColumnGeom> cols(2);
        // Each inner pair is a panel's top and height, so {300, 300} covers 300 to 600. The
        // table's rows are worked out from these numbers; changing them here means redoing the
        // rows.
        cols[0] = {0, 680, 0, {{0, 300}, {300, 300}}};
        cols[1] = {680, 680, 0, {}};
        const DropTarget got = hit_test(cols, {x, y});
        // Compared field by field, so a failing row says which part is wrong and shows both
        // numbers.
        QCOMPARE(got.column, expected.column);
        QCOMPARE(got.index, expected.index);
        QCOMPARE(got.new_column, expected.new_column);
    }

    void hit_test_without_columns() {
        // With nothing to hit, any drop makes the first column, at position 0. The indicator still
        // has a place: a bar 3 wide centred on x 0, which therefore starts at -1.
        QCOMPARE(hit_test({}, {100, 100}), (DropTarget{0, 0, true}));
        QCOMPARE(indicator_rect({}, DropTarget{0, 0, true}, 500), QRect(-1, 0, 3, 500));
    }

    void indicator_table_data() {
        QTest::addColumn<DropTarget>("target");
        QTest::addColumn<QRect>("expected");
        // The bar is 3 thick and centred on the edge it marks. The second column starts at 680, so
        // the bar covers 679 to 681 and takes the full height of 500 passed in.
        QTest::newRow("new column before the second") << DropTarget{1, 0, true} << QRect(679, 0, 3, 500);
        // There is no column at position 2 to take a left edge from, so the right edge of the last
        // one is used: 680 + 680 = 1360, less 1.
        QTest::newRow("new column past the last") << DropTarget{2, 0, true} << QRect(1359, 0, 3, 500);
        QTest::newRow("insert above the first panel") << DropTarget{0, 0, false} << QRect(0, -1, 680, 3);
        // Index 1 is the line where the first panel ends and the second begins, at 300. The bar
        // lies across it from 299 and is as wide as the column.
        QTest::newRow("insert between") << DropTarget{0, 1, false} << QRect(0, 299, 680, 3);
        // An index past the last panel uses that panel's bottom, 300 + 300 = 600, less 1.
        QTest::newRow("insert at the bottom") << DropTarget{0, 2, false} << QRect(0, 599, 680, 3);
        // With no panel to go by, the bar lies at the top of the column.
        QTest::newRow("insert into an empty column") << DropTarget{1, 0, false} << QRect(680, -1, 680, 3);
    }
    void indicator_table() {
        QFETCH(DropTarget, target);
        QFETCH(QRect, expected);
        std::vector<ColumnGeom> cols(2);
        cols[0] = {0, 680, 0, {{0, 300}, {300, 300}}};
        cols[1] = {680, 680, 0, {}};
        QCOMPARE(indicator_rect(cols, target, 500), expected);
    }

    void insert_index_in_own_column() {
        // The target index is counted while the dragged panel is still in the column. Taking out
        // panel 0 moves everything behind it up by one, so target 2 becomes 1. A panel that sits
        // at or behind the target shifts nothing, and one from another column, passed as nullopt,
        // leaves the index alone.
        QCOMPARE(adjusted_insert_index(2, 0), 1);
        QCOMPARE(adjusted_insert_index(0, 2), 0);
        QCOMPARE(adjusted_insert_index(1, 1), 1);
        QCOMPARE(adjusted_insert_index(3, std::nullopt), 3);
    }

    void pointer_wrap_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("shift");
        QTest::newRow("inside") << 800 << 0;
        // The last pixel of a screen 1600 wide is 1599, so the pointer wraps one pixel before it,
        // at 1598. The shift is negative there because the pointer is to go back to the left.
        QTest::newRow("right edge - 1") << 1598 << -WRAP_JUMP;
        QTest::newRow("beyond the right edge") << 1700 << -WRAP_JUMP;
        QTest::newRow("left edge + 1") << 1 << WRAP_JUMP;
        // The counterpart of the row above: 1 still wraps, 2 no longer does.
        QTest::newRow("just inside the left") << 2 << 0;
    }
    void pointer_wrap() {
        QFETCH(int, x);
        QFETCH(int, shift);
        QCOMPARE(wrap_shift(x, QRect(0, 0, 1600, 1000)), shift);
        // An empty rectangle has no edges to wrap at, so the shift is 0 for every x in the table.
        QCOMPARE(wrap_shift(x, QRect()), 0);
    }

    // Where the strip scrolls to show a span whole: as little as it can, and with a column's left
    // edge at the strip's left where that still shows the span whole.
    void reveal_offsets_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QList<int>>("stops");
        QTest::addColumn<int>("expected");
        const QList<int> cols{0, 680, 1360, 2040}; // four columns 680 wide
        // The page shows 100 to 900 and the span 200 to 600 lies inside it, so the offset does not
        // change.
        QTest::newRow("already whole: stays") << 100 << 800 << 200 << 600 << QList<int>{} << 100;
        // The page shows 900 to 1700 and the span begins before it, at 680. Going back to its
        // start also shows its end, as 680 + 800 = 1480 is past 1360.
        QTest::newRow("left of the page: its start") << 900 << 800 << 680 << 1360 << cols << 680;
        // The end at 2040 needs an offset of at least 2040 - 1000 = 1040. The first column edge
        // from there on is 1360, which is also the span's own start.
        QTest::newRow("right of the page: the first edge that shows it whole")
            << 0 << 1000 << 1360 << 2040 << cols << 1360;
        // Here 2040 - 1500 = 540 is enough, so the edge at 680 comes first and the column before
        // the span stays in view as well.
        QTest::newRow("right, an earlier edge still shows it") << 0 << 1500 << 1360 << 2040 << cols << 680;
        // 680 wide does not fit in 500, so the span cannot be shown whole and its beginning wins.
        QTest::newRow("wider than the page: its start") << 0 << 500 << 680 << 1360 << cols << 680;
        // Without edges to stop at, the least offset is used as it is: 1300 - 800 = 500.
        QTest::newRow("no edges: just far enough") << 0 << 800 << 900 << 1300 << QList<int>{} << 500;
        QTest::newRow("no page yet: its start") << 0 << 0 << 680 << 1360 << cols << 680;
    }
    void reveal_offsets() {
        QFETCH(int, offset);
        QFETCH(int, page);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QList<int>, stops);
        QFETCH(int, expected);
        QCOMPARE(reveal_offset(offset, page, start, end, std::vector<int>(stops.begin(), stops.end())),
                 expected);
    }

    void a_lone_column_fills_the_strip() {
        build("A", {1500, 600});
        DockColumn* first = area->columns().at(0);
        // What is shown and what is stored differ here: width() is stretched to the visible width,
        // while own_width() stays at the default. Saving the stretched width would carry one
        // window's size into a layout.
        QCOMPARE(first->width(), area->viewport()->width());
        QCOMPARE(first->own_width(), COL_W); // what a layout saves
        QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
        area->resize(1700, 600);
        settle();
        QCOMPARE(first->width(), area->viewport()->width());
        // A neighbour comes: both at their own widths, side by side.
        DockPanel* b = make_panel("B");
        // The null column with `true` asks for a new column of its own; without the flag the panel
        // would join an existing one.
        area->add_panel(b, nullptr, true);
        settle();
        QCOMPARE(first->width(), COL_W);
        QCOMPARE(area->columns().at(1)->width(), COL_W);
        // It goes: the lone column fills again.
        area->remove_panel(b);
        delete b;
        settle();
        QCOMPARE(first->width(), area->viewport()->width());
        // Widened by hand past the strip: that is its own width now, and the strip scrolls.
        QFrame* edge = first->edge();
        // The grab moves with the edge as the column grows, so the press point is kept in global
        // coordinates and mapped back for each later event.
        const QPoint g = edge->mapToGlobal(QPoint(3, 100));
        QTest::mousePress(edge, Qt::LeftButton, {}, QPoint(3, 100));
        QTest::mouseMove(edge, edge->mapFromGlobal(g + QPoint(200, 0)));
        QTest::mouseRelease(edge, Qt::LeftButton, {}, edge->mapFromGlobal(g + QPoint(200, 0)));
        settle();
        // The drag starts from the width on screen, 1700, and not from the default that
        // own_width() gave before. Otherwise the edge would jump away from the pointer at the
        // first move.
        QCOMPARE(first->own_width(), 1700 + 200);
        QCOMPARE(first->width(), 1700 + 200);
        QTRY_VERIFY(area->horizontalScrollBar()->maximum() > 0);
    }

    void scroll_to_never_cuts_the_left_column() {
        build("A|B|C|D", {900, 600});
        QScrollBar* bar = area->horizontalScrollBar();
        // The scroll runs on a later turn of the event loop, which is why the value is polled
        // below and not compared at once.
        area->scroll_to(panel["C"]);
        // C whole, and the strip starts on C's left edge (not in the middle of B's text).
        QTRY_COMPARE(bar->value(), area->columns().at(2)->x());
        // Scrolled halfway into A: back to A's left edge.
        bar->setValue(300);
        // A begins left of the visible part, so the offset goes back to its start, 0.
        area->scroll_to(panel["A"]);
        QTRY_COMPARE(bar->value(), 0);
    }

    void a_panel_taking_the_keyboard_scrolls_into_view() {
        build("A|B|C|D", {900, 600});
        // Built by hand and not with make_panel(), because the panel needs a field that can take
        // the keyboard as its content.
        auto* d = new DockPanel(QStringLiteral("E"), QStringLiteral("#2dd4bf"));
        auto* field = new QLineEdit;
        d->set_content(field);
        d->restyle();
        area->add_panel(d, nullptr, true);
        QScrollBar* bar = area->horizontalScrollBar();
        // The range grows only after the new column is laid out. Setting the value before that
        // would test nothing, as the bar could not move.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(0);
        // A widget gets the focus only in the active window, so the checks on hasFocus() depend on
        // this.
        area->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(area.get()));
        // The program's own focus call leaves the strip where it is (it scrolls when it asks).
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        settle();
        QCOMPARE(bar->value(), 0);
        // A click (or Tab) into the panel brings it whole into view.
        field->clearFocus();
        // The reason is what differs from the call before, which used the default
        // Qt::OtherFocusReason. The focus was cleared first because a field that already has it
        // gets no new focus event.
        field->setFocus(Qt::MouseFocusReason);
        DockColumn* col = area->column_of(d);
        QTRY_VERIFY(col->x() >= bar->value() &&
                    col->x() + col->width() <= bar->value() + area->viewport()->width());
        // Scrolled away by hand, the strip stays put while the keyboard stays in the field.
        bar->setValue(0);
        // Gives a scroll that might still be waiting its chance to run; without it the check below
        // could pass too early.
        settle();
        QCOMPARE(bar->value(), 0);
    }

    void edge_marks_show_where_more_lies() {
        build("A|B|C", {900, 600});
        ScrollEdgeHints* hints = area->edge_hints();
        ScrollEdgeMark* left = hints->mark(Qt::LeftEdge);
        ScrollEdgeMark* right = hints->mark(Qt::RightEdge);
        // The strip scrolls sideways only, so there are marks for the left and right edge and a
        // null pointer for the top.
        QVERIFY(left && right && !hints->mark(Qt::TopEdge));
        QScrollBar* bar = area->horizontalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(0);
        QVERIFY(!left->isVisible());
        QVERIFY(right->isVisible());
        const QRect view = area->viewport()->geometry();
        QCOMPARE(right->geometry().right(), view.right());
        QCOMPARE(right->height(), view.height());
        QVERIFY(right->testAttribute(Qt::WA_TransparentForMouseEvents)); // clicks reach the panel
        // Halfway along, something is hidden on both sides, so both marks show.
        bar->setValue(bar->maximum() / 2);
        QVERIFY(left->isVisible() && right->isVisible());
        QCOMPARE(left->geometry().left(), view.left());
        bar->setValue(bar->maximum());
        QVERIFY(left->isVisible() && !right->isVisible());
        // The mark is drawn: a chevron in the dim text colour over a fade of the strip's colour.
        const QImage shot = left->grab().toImage();
        // One pixel lighter than 120, on a scale of 0 to 255, is enough. This relies on the
        // strip's own colour being darker than that, so that only the chevron can pass.
        bool chevron = false;
        for (int y = 0; y < shot.height() && !chevron; ++y)
            for (int x = 0; x < shot.width() && !chevron; ++x)
                chevron = shot.pixelColor(x, y).lightness() > 120;
        QVERIFY(chevron);
        // Everything fits: no marks.
        area->resize(2400, 600);
        // At 2400 the three columns fit side by side. The bar's maximum drops to 0, and with
        // nothing hidden both marks have to go, even the left one that was showing.
        settle();
        QCOMPARE(bar->maximum(), 0);
        QVERIFY(!left->isVisible() && !right->isVisible());
    }

    void short_press_only_activates() {
        build("A,B|C");
        QSignalSpy activated(panel["A"], &DockPanel::activated);
        QSignalSpy changed(area.get(), &DockArea::layoutChanged);
        QFrame* strip = panel_strip(*panel["A"]);
        const QPoint start = strip->rect().center();
        QTest::mousePress(strip, Qt::LeftButton, {}, start);
        QTest::mouseMove(strip, start + QPoint(3, 3)); // 6 px: not past the start distance
        // The indicator comes with the drag, so its absence shows that no drag has begun.
        QVERIFY(!area->drop_indicator()->isVisible());
        QTest::mouseRelease(strip, Qt::LeftButton, {}, start + QPoint(3, 3));
        settle();
        // The press alone activates and the release does not do so again. No layoutChanged
        // follows, so a plain click does not count as a change to the layout.
        QCOMPARE(activated.count(), 1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(layout_of(*area), QStringLiteral("A,B|C"));
    }

    void reorder_in_one_column_data() {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("over");
        QTest::addColumn<double>("frac");
        QTest::addColumn<QString>("expected");
        // Below B's middle is index 2 while A is still in place. Taking A out lowers it to 1, so A
        // lands between B and C.
        QTest::newRow("A over lower half of B") << "A"
                                                << "B" << 0.75 << "B,A,C";
        // Above B's middle is index 1, which becomes 0 once A is out: A goes back where it was.
        QTest::newRow("A over upper half of B") << "A"
                                                << "B" << 0.25 << "A,B,C";
        QTest::newRow("A below the middle of C") << "A"
                                                 << "C" << 0.9 << "B,C,A";
        // The target index 0 lies before C's own place, so removing C does not shift it.
        QTest::newRow("C above the middle of A") << "C"
                                                 << "A" << 0.1 << "C,A,B";
    }
    void reorder_in_one_column() {
        QFETCH(QString, dragged);
        QFETCH(QString, over);
        QFETCH(double, frac);
        QFETCH(QString, expected);
        build("A,B,C");
        drag(dragged, {mid_of(over, frac)});
        QCOMPARE(layout_of(*area), expected);
    }

    void drop_into_another_column() {
        build("A,B|C");
        QSignalSpy changed(area.get(), &DockArea::layoutChanged);
        // A comes from another column, so the index below C's middle, 1, is used without adjusting
        // it.
        drag("A", {mid_of("C", 0.9)});
        QCOMPARE(layout_of(*area), QStringLiteral("B|C,A"));
        // A move takes the panel out of one column and puts it into another, yet it is announced
        // once.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!area->drop_indicator()->isVisible());
    }

    void drop_near_an_edge_makes_a_column_data() {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("dx"); // from the column's left edge; negative: from its right edge
        QTest::addColumn<QString>("expected");
        QTest::newRow("left band of the second column") << "A,B|C"
                                                        << "A" << 1 << 20 << "B|A|C";
        // C is alone in its column. The new column goes in before it and the emptied one
        // disappears, so the text reads as before although the column is a different one.
        QTest::newRow("right band of the first column") << "A,B|C"
                                                        << "C" << 0 << -10 << "A,B|C";
        QTest::newRow("right band of the last column") << "A,B|C"
                                                       << "A" << 1 << -30 << "B|C|A";
        // The new column goes in at position 3, after C. Then the first column, which lost its
        // only panel, goes and the rest move up.
        QTest::newRow("last panel leaves: its column goes") << "A|B|C"
                                                            << "A" << 2 << -5 << "B|C|A";
        QTest::newRow("own column's left band keeps the order") << "A|B"
                                                                << "B" << 1 << 10 << "A|B";
    }
    void drop_near_an_edge_makes_a_column() {
        QFETCH(QString, spec);
        QFETCH(QString, dragged);
        QFETCH(int, column);
        QFETCH(int, dx);
        QFETCH(QString, expected);
        build(spec, {2400, 700});
        DockColumn* col = area->columns().at(column);
        // A negative `dx` is turned into an offset from the left: -30 in a column 680 wide would
        // be 650.
        const int x = dx >= 0 ? dx : col->width() + dx;
        drag(dragged, {at_column(column, x, 200)});
        QCOMPARE(layout_of(*area), expected);
        // The text alone would show an empty column as an empty piece; this states the rule
        // directly for each column that is left.
        for (DockColumn* c : area->columns())
            QVERIFY(c->count() > 0);
    }

    void own_column_gets_default_width_when_redocked() {
        build("A|B");
        area->columns().at(1)->setFixedWidth(400);
        settle();
        // The drop leaves the order as it was, so the width is the only sign that B now sits in a
        // new column: 400 belonged to the old one and went with it.
        drag("B", {at_column(1, 10, 200)});
        QCOMPARE(layout_of(*area), QStringLiteral("A|B"));
        QCOMPARE(area->columns().at(1)->width(), COL_W);
    }

    void drop_in_free_space_makes_last_column() {
        build("A,B|C");
        // The window is 1800 wide, so this point is still inside it but right of both columns.
        drag("A", {QPoint(1500, 100)});
        QCOMPARE(layout_of(*area), QStringLiteral("B|C|A"));
        // Left of the strip, with the strip at its start: also a new last column.
        drag("B", {QPoint(-60, 100)});
        QCOMPARE(layout_of(*area), QStringLiteral("C|A|B"));
    }

    void indicator_shows_the_target_during_the_drag() {
        build("A,B|C");
        QFrame* strip = panel_strip(*panel["A"]);
        // Done step by step and not with drag(), which releases at the end: the indicator has to
        // be examined while the button is down.
        QTest::mousePress(strip, Qt::LeftButton, {}, strip->rect().center());
        // Over column 1's left band: a vertical bar at that column's left edge, full height.
        const QPoint p = at_column(1, 10, 300);
        QTest::mouseMove(strip, strip->mapFromGlobal(area->host()->mapToGlobal(p)));
        QFrame* ind = area->drop_indicator();
        QVERIFY(ind->isVisible());
        // The indicator is placed in the coordinates of the area and not of the scrolling host, so
        // the column's edge is mapped to the area before comparing.
        const int left = area->columns().at(1)->mapTo(area.get(), QPoint(0, 0)).x();
        QCOMPARE(ind->geometry(), QRect(left - 1, 0, 3, area->viewport()->height()));
        // Over the lower half of C: a horizontal bar at C's bottom, as wide as the column.
        const QPoint q = mid_of("C", 0.8);
        QTest::mouseMove(strip, strip->mapFromGlobal(area->host()->mapToGlobal(q)));
        const QRect cr = panel["C"]->geometry();
        const QPoint ctop = panel["C"]->mapTo(area.get(), QPoint(0, 0));
        // The line after C is C's bottom edge, top plus height. The bar is 3 thick and centred on
        // it, hence the 1 taken off.
        QCOMPARE(ind->geometry(),
                 QRect(ctop.x(), ctop.y() + cr.height() - 1, area->columns().at(1)->width(), 3));
        // Back near the press point: the last target stays and is where the drop goes.
        QTest::mouseMove(strip, strip->rect().center() + QPoint(1, 1));
        // The start distance counts only for beginning a drag. Coming back within it neither ends
        // the drag nor clears the target, so the release still drops A below C.
        QVERIFY(ind->isVisible());
        QTest::mouseRelease(strip, Qt::LeftButton, {}, strip->rect().center() + QPoint(1, 1));
        settle();
        QVERIFY(!ind->isVisible());
        QCOMPARE(layout_of(*area), QStringLiteral("B|C,A"));
    }

    void panel_outside_an_area_activates_but_stays() {
        std::unique_ptr<DockPanel> lone(make_panel("L"));
        lone->resize(300, 200);
        lone->show();
        QVERIFY(QTest::qWaitForWindowExposed(lone.get()));
        QSignalSpy activated(lone.get(), &DockPanel::activated);
        // Without an area there is nowhere to dock. The press still activates the panel, and a
        // move of 200 by 140, far past the start distance, leaves no drag behind after the
        // release.
        QTest::mousePress(panel_strip(*lone), Qt::LeftButton, {}, QPoint(50, 10));
        QTest::mouseMove(panel_strip(*lone), QPoint(250, 150));
        QTest::mouseRelease(panel_strip(*lone), Qt::LeftButton, {}, QPoint(250, 150));
        QCOMPARE(activated.count(), 1);
        QVERIFY(!lone->is_dragging());
    }

    void press_on_the_body_activates_through_the_area() {
        build("A|B");
        QSignalSpy spy(area.get(), &DockArea::panelActivated);
        DockPanel* b = make_panel("X");
        area->add_panel(b, area->columns().at(0));
        settle();
        // 5 px above the bottom is on the body, well below the strip. The panel was added after
        // the area was built, so this also covers panels that join later.
        QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, b->height() - 5));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<DockPanel*>(), b);
    }

    void add_and_remove_panels() {
        // Never shown: adding, removing and looking up panels works without a window on screen.
        area = std::make_unique<DockArea>(QStringLiteral("#fbbf24"));
        QSignalSpy changed(area.get(), &DockArea::layoutChanged);
        DockPanel* a = make_panel("A");
        area->add_panel(a); // no column yet: makes the first
        QCOMPARE(area->columns().size(), 1);
        DockPanel* b = make_panel("B");
        area->add_panel(b); // into the last column
        DockPanel* c = make_panel("C");
        area->add_panel(c, nullptr, true);
        QCOMPARE(layout_of(*area), QStringLiteral("A,B|C"));
        // One signal for each add, whether or not it made a column. The two removals below bring
        // the count to 5.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(area->column_of(b), area->columns().at(0));
        QCOMPARE(names(area->panels()), QStringList({"A", "B", "C"}));

        area->remove_panel(b); // the column keeps A
        QCOMPARE(layout_of(*area), QStringLiteral("A|C"));
        area->remove_panel(c); // the last panel of its column: the column goes
        settle();
        QCOMPARE(layout_of(*area), QStringLiteral("A"));
        QCOMPARE(changed.count(), 5);
        QVERIFY(!area->column_of(c));
        // remove_panel() hands the panel back without deleting it, so both are deleted here. A
        // stays with the area.
        delete b;
        delete c;
    }

    void heights_wait_for_a_column_on_screen() {
        // A column of a project or group not shown yet keeps the heights it was given, instead
        // of scaling them to the placeholder size of a splitter never laid out.
        QWidget host;
        host.resize(700, 900);
        auto* row = new QHBoxLayout(&host);
        auto* column = new DockColumn(600, &host);
        row->addWidget(column);
        column->add_panel(make_panel("A"));
        column->add_panel(make_panel("B"));
        // 500 to 250 is a ratio of 2 to 1. Until the column is shown, sizes() gives back exactly
        // these numbers.
        column->set_sizes({500, 250});
        QCOMPARE(column->sizes(), QList<int>({500, 250}));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_VERIFY(column->splitter()->sizes().value(0) > 0);
        const QList<int> shown = column->sizes();
        QCOMPARE(shown.size(), 2);
        // On screen the heights are fitted to the real space, so 500 and 250 do not survive as
        // pixels but their ratio does. The tolerance of 0.1 leaves room for rounding to whole
        // pixels.
        QVERIFY2(qAbs(double(shown[0]) / shown[1] - 2.0) < 0.1,
                 qPrintable(QString("%1 / %2").arg(shown[0]).arg(shown[1])));
    }

    void column_widths() {
        DockArea a;
        QCOMPARE(a.add_column()->width(), COL_W);
        // A width below the minimum is raised to it and not refused. The constructor does the
        // same, as the last check shows with 10.
        QCOMPARE(a.add_column(-1, 100)->width(), COL_MIN_W);
        DockColumn* first = a.add_column(0, 500);
        QCOMPARE(a.columns().first(), first);
        QCOMPARE(DockColumn(10).width(), COL_MIN_W);
    }

    void column_width_drag_data() {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("expected");
        QTest::newRow("wider") << 120 << COL_W + 120;
        QTest::newRow("narrower") << -200 << COL_W - 200;
        QTest::newRow("never below the minimum") << -600 << COL_MIN_W;
    }
    void column_width_drag() {
        QFETCH(int, dx);
        QFETCH(int, expected);
        build("A|B");
        DockColumn* col = area->columns().at(0);
        QFrame* edge = col->edge();
        // The grab lies inside the column along its right edge, over the full height. It is
        // checked again after the drag, since it has to move along with the new width.
        QCOMPARE(edge->geometry(), QRect(col->width() - GRAB_W, 0, GRAB_W, col->height()));
        QSignalSpy changed(area.get(), &DockArea::layoutChanged);
        const QPoint start(3, 100);
        QTest::mousePress(edge, Qt::LeftButton, {}, start);
        // Move in global terms: the grab moves with the column's edge as it resizes.
        const QPoint g = edge->mapToGlobal(start);
        QTest::mouseMove(edge, edge->mapFromGlobal(g + QPoint(dx, 0)));
        QTest::mouseRelease(edge, Qt::LeftButton, {}, edge->mapFromGlobal(g + QPoint(dx, 0)));
        settle();
        QCOMPARE(col->width(), expected);
        // A changed width is not reported as a changed layout; whoever listens to layoutChanged
        // does not hear of it.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(edge->geometry(), QRect(col->width() - GRAB_W, 0, GRAB_W, col->height()));
    }

    void scroll_to_brings_a_column_into_view() {
        build("A|B|C|D", {900, 600});
        QScrollBar* bar = area->horizontalScrollBar();
        QVERIFY(bar->maximum() > 0);
        DockPanel* e = make_panel("E");
        area->add_panel(e, nullptr, true);
        area->scroll_to(e);
        // E's column is the last one, so showing it whole takes the bar to its end.
        QTRY_COMPARE(bar->value(), bar->maximum());
        area->scroll_to(panel["A"]);
        QTRY_COMPARE(bar->value(), 0);
        area->scroll_to(panel["C"]);
        QTRY_VERIFY(bar->value() > 0);
        // The column's x is in host coordinates; taking off the scroll offset gives its place in
        // the visible part, where 0 is the left edge.
        const int c_left = area->columns().at(2)->x() - bar->value();
        QVERIFY(c_left >= 0 && c_left + COL_W <= area->viewport()->width() + 40);
        // Gone before the next turn: nothing happens.
        DockPanel* f = make_panel("F");
        area->add_panel(f);
        area->scroll_to(f);
        // The request to scroll is still waiting when the panel is deleted. The later turn has to
        // notice that and leave the dead pointer alone; settle() makes that turn happen here.
        delete f;
        settle();
    }

    void restyle_follows_the_theme() {
        build("A|B");
        panel["A"]->set_active(true);
        themes::apply(QStringLiteral("Solarized Light"), false);
        // The area and the panels are restyled separately: applying a theme and calling the area's
        // restyle() is followed by one call for each panel.
        area->restyle();
        for (DockPanel* p : area->panels())
            p->restyle();
        settle();
        const QImage strip = panel_strip(*panel["B"])->grab().toImage();
        // Sampled in the middle and near the top, away from the title, the buttons and the bottom
        // line, so that only the background is met.
        QCOMPARE(strip.pixelColor(strip.width() / 2, 5).name(), colors().SURFACE_CHROME);
        // Active: the bottom line is the accent; inactive: the border colour.
        const QImage active = panel_strip(*panel["A"])->grab().toImage();
        // The accent comes from make_panel() and not from the theme, so it stays the same after
        // the change.
        QCOMPARE(active.pixelColor(active.width() / 2, active.height() - 1).name(),
                 QStringLiteral("#2dd4bf"));
        QCOMPARE(strip.pixelColor(strip.width() / 2, strip.height() - 1).name(), colors().BORDER);
        const QImage col = area->columns().at(0)->grab().toImage();
        QCOMPARE(col.pixelColor(col.width() - 1, col.height() / 2).name(), colors().BORDER);
        // The theme is shared by the whole program, so it is set back for the tests that run after
        // this one.
        themes::apply(QStringLiteral("One Dark"), false);
    }

    void clickable_label() {
        ClickableLabel label(QStringLiteral("<b>ctx</b>"));
        QSignalSpy clicked(&label, &ClickableLabel::clicked);
        QTest::mousePress(&label, Qt::RightButton);
        QCOMPARE(clicked.count(), 0);
        // The signal comes with the press, without waiting for a release, and only for the left
        // button.
        QTest::mousePress(&label, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
    }

    void serialize_and_title() {
        DockPanel p(QStringLiteral("Shell"), QStringLiteral("#a78bfa"));
        QCOMPARE(QString::fromStdString(p.serialize()["kind"].get<std::string>()), QStringLiteral("panel"));
        p.set_title(QStringLiteral("zsh"));
        QCOMPARE(p.base_title(), QStringLiteral("zsh"));
        QCOMPARE(panel_title(p)->text(), QStringLiteral("zsh"));
        auto* readout = new ClickableLabel(QStringLiteral("ctx"));
        p.add_to_strip(readout);
        // Things added to the strip go in directly before the close button, which stays last of
        // the two, and the title keeps its place at index 1.
        QCOMPARE(p.strip_row()->indexOf(readout), p.strip_row()->indexOf(panel_close(p)) - 1);
        QCOMPARE(p.strip_row()->indexOf(panel_title(p)), 1);
        QSignalSpy close(&p, &DockPanel::closeRequested);
        // The close button only asks: the panel emits closeRequested and leaves the closing to its
        // listener. That matters here, as `p` lives on the stack and must not be deleted.
        QTest::mouseClick(panel_close(p), Qt::LeftButton);
        QCOMPARE(close.count(), 1);
    }

    void scrollbar_style_colours() {
        const QString qss = scrollbar_qss();
        QVERIFY(qss.contains(colors().SURFACE_SIDEBAR));
        QVERIFY(qss.contains(QStringLiteral("#4b4b52")));
        QVERIFY(qss.contains(colors().TEXT_MUTED));
        // Colours passed in replace the defaults completely, so the fixed grey found in the
        // default style must not turn up here.
        const QString own = scrollbar_qss("#010101", "#020202", "#030303");
        QVERIFY(own.contains("#010101") && own.contains("#020202") && own.contains("#030303"));
        QVERIFY(!own.contains("#4b4b52"));
    }

    // Qt Test calls this after every test function and after each data row, also when one fails,
    // so no area outlives its row. settle() then carries out deletes that are still waiting.
    void cleanup() {
        area.reset();
        settle();
    }
};

HD_TEST_MAIN(TestDocking)
#include "tst_docking.moc"
