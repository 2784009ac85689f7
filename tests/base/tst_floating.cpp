// Floating overlays: dragged by their header, resized by the corner grip, parked at named
// places and never leaving their parent, with real mouse events.
#include "base/floating.h"
#include "tests/support/find_part.h"
#include "tests/support/test_main.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace hd;

namespace {

// The panel makes its own grip and the tests reach it by object name, so renaming that object
// breaks every test that uses the grip.
CornerGrip* grip_of(const FloatingPanel& panel) {
    return test::find_part<CornerGrip>(panel, "floatingGrip");
}

// A panel 300 by 200 with a minimum of 200 by 150 and a header 24 high. The positions and sizes
// expected in the tests are worked out from these numbers. The header is handed over last, once it
// exists and has its place in the layout.
struct Board : FloatingPanel {
    QLabel* head;
    explicit Board(QWidget* parent) : FloatingPanel(parent) {
        setMinimumSize(200, 150);
        resize(300, 200);
        auto* layout = new QVBoxLayout(this);
        head = new QLabel(QStringLiteral("Todo"), this);
        head->setFixedHeight(24);
        layout->addWidget(head);
        layout->addStretch(1);
        set_header(head);
    }
};

} // namespace

class TestFloating : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Owned by `window` as its child, so it goes when the window does and is valid only after
    // build().
    Board* board = nullptr;

    // Replacing the window also deletes the board of the previous row. The parent is shown and
    // exposed before show_panel(), so that the board is placed against a parent that has its final
    // size.
    void build(QSize size = {1000, 700}) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        board = new Board(window.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        board->show_panel();
    }

    // Drag the header: press at `from` (header coordinates), move and release by `by`.
    void drag_header(QPoint from, QPoint by) {
        // `from` is where the header is held. It stays the reference for the moves, so only the
        // difference to it moves the panel.
        QTest::mousePress(board->head, Qt::LeftButton, {}, from);
        // One move per step: each move is measured inside the (moving) header.
        QTest::mouseMove(board->head, from + by);
        QTest::mouseRelease(board->head, Qt::LeftButton, {}, from + by);
    }

  private slots:
    void park_positions_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QSize>("parent");
        QTest::addColumn<QPoint>("expected");
        const QSize p(1000, 700);
        // Parking keeps 16 px from the edges: 1000 - 300 - 16 = 684 from the left and 16 from the
        // top.
        QTest::newRow("topright") << "topright" << p << QPoint(1000 - 300 - 16, 16);
        QTest::newRow("bottomright") << "bottomright" << p << QPoint(684, 700 - 200 - 16);
        QTest::newRow("topleft") << "topleft" << p << QPoint(16, 16);
        QTest::newRow("bottomleft") << "bottomleft" << p << QPoint(16, 484);
        QTest::newRow("center") << "center" << p << QPoint(350, 250);
        // Half of 1001 - 300 is 350.5 and half of 701 - 200 is 250.5; both lose the fraction.
        QTest::newRow("center rounds down") << "center" << QSize(1001, 701) << QPoint(350, 250);
        QTest::newRow("unknown name is topright") << "middle" << p << QPoint(684, 16);
        // Centring would give (250 - 300) / 2 = -25. A negative position is raised to 0, so the
        // top left corner, and with it the header, stays reachable.
        QTest::newRow("larger than the parent") << "center" << QSize(250, 120) << QPoint(0, 0);
        QTest::newRow("larger than the parent, bottomright")
            << "bottomright" << QSize(250, 120) << QPoint(0, 0);
    }
    void park_positions() {
        QFETCH(QString, where);
        QFETCH(QSize, parent);
        QFETCH(QPoint, expected);
        build(parent);
        board->park(where);
        QCOMPARE(board->pos(), expected);
    }

    void park_without_parent_does_nothing() {
        Board lone(nullptr);
        // Without a parent there are no bounds to park in or clamp to, so both calls have to leave
        // the position alone.
        lone.move(40, 50);
        lone.park(QStringLiteral("center"));
        lone.clamp();
        QCOMPARE(lone.pos(), QPoint(40, 50));
    }

    void header_drag_moves_the_panel() {
        build();
        board->move(100, 100);
        QCOMPARE(board->head->cursor().shape(), Qt::OpenHandCursor);
        QCOMPARE(board->head->toolTip(), QStringLiteral("Drag to move — stays inside the window"));
        QTest::mousePress(board->head, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(board->head->cursor().shape(), Qt::ClosedHandCursor);
        // Held at (20, 10) and moved to (70, 40), the panel goes by (50, 30), from (100, 100) to
        // (150, 130).
        QTest::mouseMove(board->head, QPoint(70, 40));
        QCOMPARE(board->pos(), QPoint(150, 130));
        // Measured in the header's new place: (30, 20) less the held point (20, 10) is another
        // (10, 10), not a way back from (70, 40).
        QTest::mouseMove(board->head, QPoint(30, 20)); // header moved with the panel
        QCOMPARE(board->pos(), QPoint(160, 140));
        QTest::mouseRelease(board->head, Qt::LeftButton, {}, QPoint(30, 20));
        QCOMPARE(board->head->cursor().shape(), Qt::OpenHandCursor);
        // Moves without a press do nothing.
        QTest::mouseMove(board->head, QPoint(90, 90));
        QCOMPARE(board->pos(), QPoint(160, 140));
    }

    void header_drag_stays_inside_data() {
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<QPoint>("expected");
        // The furthest x that keeps the panel inside is 1000 - 300 = 700. The y of 100 is
        // unaffected, as each direction is limited by itself.
        QTest::newRow("past the right edge") << QPoint(5000, 0) << QPoint(700, 100);
        QTest::newRow("past the bottom") << QPoint(0, 5000) << QPoint(100, 500);
        QTest::newRow("past the top-left") << QPoint(-5000, -5000) << QPoint(0, 0);
    }
    void header_drag_stays_inside() {
        QFETCH(QPoint, by);
        QFETCH(QPoint, expected);
        build();
        board->move(100, 100);
        drag_header(QPoint(20, 10), by);
        QCOMPARE(board->pos(), expected);
    }

    void parent_shrink_pulls_the_panel_back() {
        build();
        board->park(QStringLiteral("bottomright"));
        QCOMPARE(board->pos(), QPoint(684, 484));
        // The board does not move by itself when the window shrinks; it is pulled to 600 - 300 =
        // 300 and 400 - 200 = 200. The resize may reach it a little later, so the position is
        // polled.
        window->resize(600, 400);
        QTRY_COMPARE(board->pos(), QPoint(300, 200));
        // Smaller than the panel: it sits at 0 and reaches past the far edge.
        window->resize(250, 120);
        QTRY_COMPARE(board->pos(), QPoint(0, 0));
        // Only the position is adjusted. The panel keeps its size even when the parent is smaller.
        QCOMPARE(board->size(), QSize(300, 200));
    }

    void grip_follows_the_corner() {
        build();
        QCOMPARE(grip_of(*board)->size(), QSize(14, 14));
        // The grip is 14 px square and placed 16 px from the corner, which leaves a gap of 2 px.
        QCOMPARE(grip_of(*board)->pos(), QPoint(300 - 16, 200 - 16));
        board->resize(420, 260);
        QCOMPARE(grip_of(*board)->pos(), QPoint(420 - 16, 260 - 16));
        QCOMPARE(grip_of(*board)->cursor().shape(), Qt::SizeFDiagCursor);
    }

    void grip_resize_data() {
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<QPoint>("pos");
        QTest::newRow("bigger") << QPoint(100, 50) << QSize(400, 250) << QPoint(100, 100);
        // The size stops at the minimum while the position stays: the top left corner is the fixed
        // one.
        QTest::newRow("stops at the minimum") << QPoint(-500, -500) << QSize(200, 150) << QPoint(100, 100);
        // 300 + 2000 = 2300 is wider than the parent, and the size is not limited by it. Such a
        // panel cannot fit at x 100, so it is moved to 0.
        QTest::newRow("beyond the parent") << QPoint(2000, 0) << QSize(2300, 200) << QPoint(0, 100);
    }
    void grip_resize() {
        QFETCH(QPoint, by);
        QFETCH(QSize, expected);
        QFETCH(QPoint, pos);
        build();
        board->move(100, 100);
        CornerGrip* g = grip_of(*board);
        const QPoint start(7, 7);
        // The grip moves with the corner as the panel grows, so the start is kept in global
        // coordinates and each event is mapped back into the grip.
        const QPoint global = g->mapToGlobal(start);
        QTest::mousePress(g, Qt::LeftButton, {}, start);
        QTest::mouseMove(g, g->mapFromGlobal(global + by));
        QTest::mouseRelease(g, Qt::LeftButton, {}, g->mapFromGlobal(global + by));
        QCOMPARE(board->size(), expected);
        QCOMPARE(board->pos(), pos);
        QCOMPARE(grip_of(*board)->pos(), QPoint(expected.width() - 16, expected.height() - 16));
    }

    void grip_draws_two_strokes() {
        build();
        const QImage img = grip_of(*board)->grab().toImage();
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) == QColor(QStringLiteral("#71717a"))) ++inked;
        // Only pixels of exactly the stroke colour count; blended ones at the edges of a line do
        // not. The two points below then check one place each.
        QVERIFY2(inked >= 6, qPrintable(QString::number(inked)));
        QCOMPARE(img.pixelColor(12, 11), QColor(QStringLiteral("#71717a")));
        QCOMPARE(img.pixelColor(9, 10), QColor(QStringLiteral("#71717a")));
    }

    void show_panel_raises_above_siblings() {
        build();
        auto* other = new QLabel(QStringLiteral("sibling"), window.get());
        other->show();
        other->raise();
        board->show_panel();
        // Qt keeps a parent's children in stacking order and raise() moves a widget to the end, so
        // the last child is the one on top.
        QCOMPARE(window->children().last(), board);
        other->raise();
        // A press on the header is enough to bring the board up again; no move is needed.
        QTest::mousePress(board->head, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(board->head, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(window->children().last(), board);
    }

    void follows_a_new_parent() {
        build();
        QWidget other;
        other.resize(400, 300);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        board->setParent(&other);
        board->move(100, 100);
        // The new parent's size now sets the limits: 320 - 300 = 20 and 220 - 200 = 20, so the
        // board is pulled back from (100, 100).
        other.resize(320, 220);
        QCoreApplication::processEvents();
        QCOMPARE(board->pos(), QPoint(20, 20));
        // `other` is destroyed at the end of the test and would delete the board as its child, so
        // the board goes back to the window first.
        board->setParent(window.get());
    }
};

HD_TEST_MAIN(TestFloating)
#include "tst_floating.moc"
