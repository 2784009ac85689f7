// Sideways wheel and trackpad movement over a widget that keeps the wheel for itself reaches
// the group strip that holds it.
#include "base/docking.h"
#include "base/wheel_bubble.h"
#include "tests/support/test_main.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace hd;

namespace {

// Like a terminal: takes every wheel event, scrolls itself vertically, hands dx on.
class WheelKeeper : public QWidget {
  public:
    // Sum of the vertical deltas received, standing in for the widget's own scrolling.
    int vertical = 0;
    // What the last bubble_horizontal call returned; stays false if no event had a sideways part.
    bool bubbled = false;
    using QWidget::QWidget;

  protected:
    void wheelEvent(QWheelEvent* event) override {
        const QPoint d = wheel_deltas(event);
        // A purely vertical event never reaches the strip, because the call is skipped when dx is
        // 0.
        if (d.x() != 0) bubbled = bubble_horizontal(this, d.x());
        vertical += d.y();
        // Accepting stops Qt from passing the event on to the parents, so the strip can move only
        // through bubble_horizontal.
        event->accept();
    }
};

// Builds an event at the target's centre with no buttons, modifiers or scroll phase, so only the
// two deltas differ between rows.
QWheelEvent wheel(QWidget* target, QPoint pixel, QPoint angle) {
    const QPointF pos = QPointF(target->rect().center());
    return QWheelEvent(pos, target->mapToGlobal(pos), pixel, angle, Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
}

} // namespace

class TestWheelBubble : public QObject {
    Q_OBJECT

  private slots:
    void deltas_data() {
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("slow trackpad swipe") << QPoint(3, 0) << QPoint(0, 0) << QPoint(3, 0);
        // With no pixel delta the angle delta is used unscaled: one notch, 120, stays 120.
        QTest::newRow("notched wheel") << QPoint(0, 0) << QPoint(0, 120) << QPoint(0, 120);
        QTest::newRow("pixel wins over angle") << QPoint(2, -5) << QPoint(16, -40) << QPoint(2, -5);
        // The choice is made for the whole point, not per axis: the angle's 120 sideways must not
        // slip in beside a pixel dy of 7.
        QTest::newRow("pixel with only dy still wins") << QPoint(0, 7) << QPoint(120, 0) << QPoint(0, 7);
        QTest::newRow("nothing") << QPoint(0, 0) << QPoint(0, 0) << QPoint(0, 0);
    }
    void deltas() {
        QFETCH(QPoint, pixel);
        QFETCH(QPoint, angle);
        QFETCH(QPoint, expected);
        QWidget w;
        const QWheelEvent e = wheel(&w, pixel, angle);
        QCOMPARE(wheel_deltas(&e), expected);
    }

    // The new value is start - dx, held within the bar's range: 10 - 40 = -30 stops at 0, 300 -
    // 120 = 180 and 300 + 120 = 420.
    void bubble_moves_the_bar_within_range_data() {
        QTest::addColumn<int>("start"); // -1: the maximum
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("expected"); // -1: the maximum
        QTest::newRow("40 at 10 stops at 0") << 10 << 40 << 0;
        QTest::newRow("-40 at the maximum stays there") << -1 << -40 << -1;
        QTest::newRow("positive dx scrolls toward the left end") << 300 << 120 << 180;
        QTest::newRow("negative dx toward the right end") << 300 << -120 << 420;
    }
    void bubble_moves_the_bar_within_range() {
        QFETCH(int, start);
        QFETCH(int, dx);
        QFETCH(int, expected);
        QScrollArea area;
        area.resize(400, 300);
        auto* content = new QWidget;
        content->resize(2000, 280);
        auto* inner = new QLabel(QStringLiteral("x"), content);
        area.setWidget(content);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QScrollBar* bar = area.horizontalScrollBar();
        // The range is known only once the area has been laid out. It must exceed 500 so that 420
        // is reached without being clamped.
        QVERIFY(bar->maximum() > 500);
        bar->setValue(start < 0 ? bar->maximum() : start);
        // The result is true even when the bar is already at its end and can't move: it tells that
        // a scroll area was found, not that it scrolled.
        QVERIFY(bubble_horizontal(inner, dx));
        QCOMPARE(bar->value(), expected < 0 ? bar->maximum() : expected);
    }

    void no_scroll_area_no_change() {
        QWidget top;
        auto* child = new QLabel(&top);
        QVERIFY(!bubble_horizontal(child, 50));
        QVERIFY(!bubble_horizontal(&top, 50));
        // A null start widget is allowed and gives false.
        QVERIFY(!bubble_horizontal(nullptr, 50));
    }

    void nearest_scroll_area_wins() {
        QScrollArea outer;
        auto* mid = new QScrollArea;
        auto* leaf = new QLabel(QStringLiteral("leaf"));
        leaf->setFixedSize(3000, 100);
        mid->setWidget(leaf);
        mid->setFixedSize(300, 150);
        auto* holder = new QWidget;
        holder->setFixedSize(3000, 200);
        // The inner area joins its holder before the outer one is shown, so it becomes visible and
        // is laid out along with it.
        mid->setParent(holder);
        outer.setWidget(holder);
        outer.resize(500, 260);
        outer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&outer));
        outer.horizontalScrollBar()->setValue(100);
        mid->horizontalScrollBar()->setValue(100);
        // Both areas have room to scroll, so a call that went too far up would show. Only the
        // inner bar moves: 100 - 60 = 40.
        QVERIFY(bubble_horizontal(leaf, 60));
        QCOMPARE(mid->horizontalScrollBar()->value(), 40);
        QCOMPARE(outer.horizontalScrollBar()->value(), 100);
    }

    void sideways_over_a_docked_wheel_keeper_scrolls_the_strip_data() {
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<int>("moved"); // how far the strip scrolls to the right
        QTest::addColumn<int>("vertical");
        QTest::newRow("trackpad swipe left") << QPoint(-90, 0) << QPoint(0, 0) << 90 << 0;
        // One event is split between the two: 3 sideways to the strip, 5 down the widget's own
        // count.
        QTest::newRow("slow diagonal trackpad") << QPoint(-3, 5) << QPoint(0, 0) << 3 << 5;
        QTest::newRow("horizontal wheel notch") << QPoint(0, 0) << QPoint(-120, 0) << 120 << 0;
        QTest::newRow("vertical wheel stays with the widget") << QPoint(0, 0) << QPoint(0, -120) << 0 << -120;
    }
    void sideways_over_a_docked_wheel_keeper_scrolls_the_strip() {
        QFETCH(QPoint, pixel);
        QFETCH(QPoint, angle);
        QFETCH(int, moved);
        QFETCH(int, vertical);
        DockArea area(QStringLiteral("#38bdf8"));
        area.resize(900, 500);
        // The second of four panels is the target, so the wheel lands on a widget inside a strip
        // wider than the window.
        WheelKeeper* keeper = nullptr;
        for (int i = 0; i < 4; ++i) {
            auto* panel = new DockPanel(QStringLiteral("shell %1").arg(i), QStringLiteral("#38bdf8"));
            auto* body = new WheelKeeper;
            if (i == 1) keeper = body;
            panel->set_content(body);
            area.add_panel(panel, nullptr, true);
        }
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QScrollBar* bar = area.horizontalScrollBar();
        // The strip's range may settle only after more events, hence the retry. Above 1000 there
        // is room for the furthest row, 500 + 120 = 620.
        QTRY_VERIFY(bar->maximum() > 1000);
        bar->setValue(500);
        QWheelEvent e = wheel(keeper, pixel, angle);
        // sendEvent delivers directly and returns when the handler is done, so the checks below
        // need no waiting.
        QApplication::sendEvent(keeper, &e);
        QVERIFY(e.isAccepted());
        QCOMPARE(bar->value(), 500 + moved);
        QCOMPARE(keeper->vertical, vertical);
        // A sideways part must have found the strip, and a vertical-only event must not have
        // tried.
        QCOMPARE(keeper->bubbled, moved != 0);
    }
};

HD_TEST_MAIN(TestWheelBubble)
#include "tst_wheel_bubble.moc"
