// A card's handles driven by the pointer: a wire pulled from the "out" port and dropped on
// another card links the two, the "in" port pulls no wire, and the corner grip resizes the card
// (never below the smallest card).
#include "agents/agents_view.h"
#include "agents/flow_canvas.h"
#include "agents/flow_session.h"
#include "agents/task_card.h"
#include "tests/agents/agents_parts.h"
#include "tests/support/test_main.h"

#include <QTemporaryDir>

using namespace hd;
using namespace hd::test;

namespace {

// The links array starts out empty, so a link counted later can only come from the drag. Task a
// stands first in the array, which the grip test relies on when it reads tasks[0].
Json two_tasks() {
    return Json{{"title", "Two"},
                {"tasks",
                 {{{"id", "a"}, {"prompt", "first"}, {"x", 40}, {"y", 40}},
                  {{"id", "b"}, {"prompt", "second"}, {"x", 440}, {"y", 40}}}},
                {"links", Json::array()}};
}

// Presses at the middle of `handle`, moves by `by` in two steps and releases there.
void drag(QWidget* handle, QPoint by) {
    const QPoint start(handle->width() / 2, handle->height() / 2);
    // The target is fixed in global coordinates before the press, and each step maps it back
    // through the handle. The grip moves along with the corner it resizes, so a local position
    // worked out once would drift. With by = (60, 40) the pointer goes to start + (30, 20) and
    // then to start + (60, 40) on the screen, wherever the handle is by then.
    const QPoint global = handle->mapToGlobal(start);
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QTest::mouseMove(handle, handle->mapFromGlobal(global + by / 2));
    QTest::mouseMove(handle, handle->mapFromGlobal(global + by));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(global + by));
}

struct ShownView {
    // Members are destroyed in reverse order: the view, which was built on a reference to the
    // session, goes first, then the session, then the folder.
    QTemporaryDir project;
    std::unique_ptr<FlowSession> session;
    std::unique_ptr<AgentsView> view;
    ShownView() {
        session = std::make_unique<FlowSession>(project.path(), two_tasks());
        view = std::make_unique<AgentsView>(*session, QStringLiteral("#d97757"));
        view->resize(1200, 700);
        view->show();
    }
    TaskCard* card(const char* id) const {
        // The canvas is dereferenced unchecked, so the view must already hold one. The tests check
        // the returned card for null.
        return view->findChild<FlowCanvas*>()->card(QString::fromLatin1(id));
    }
    // Counts the links in the session's saved form, not the wires drawn on the canvas.
    int links() const { return int(session->flow_dict()["links"].size()); }
};

} // namespace

class TestCardHandles : public QObject {
    Q_OBJECT
  private slots:
    void a_wire_from_the_out_port_links_the_cards() {
        ShownView env;
        // Mapping to global positions needs a window that is laid out and on screen.
        QVERIFY(QTest::qWaitForWindowExposed(env.view.get()));
        TaskCard* a = env.card("a");
        TaskCard* b = env.card("b");
        QVERIFY(a && b);
        CardPort* out = card_out(*a);
        QVERIFY(out);
        // drag() starts at the middle of the handle, so the distance between the two middles makes
        // the release land on the middle of b.
        const QPoint onto_b = b->mapToGlobal(b->rect().center()) - out->mapToGlobal(out->rect().center());
        drag(out, onto_b);
        QCOMPARE(env.links(), 1);
        const Json link = env.session->flow_dict()["links"][0];
        QCOMPARE(QString::fromStdString(link.value("from", std::string())), QStringLiteral("a"));
        QCOMPARE(QString::fromStdString(link.value("to", std::string())), QStringLiteral("b"));
    }

    void the_in_port_pulls_no_wire() {
        ShownView env;
        QVERIFY(QTest::qWaitForWindowExposed(env.view.get()));
        TaskCard* a = env.card("a");
        TaskCard* b = env.card("b");
        QVERIFY(a && b);
        CardPort* in = card_in(*b);
        QVERIFY(in);
        drag(in, a->mapToGlobal(a->rect().center()) - in->mapToGlobal(in->rect().center()));
        QCOMPARE(env.links(), 0);
        // A release must not leave the port in a dragging state either.
        QVERIFY(!in->dragging());
    }

    void the_grip_resizes_the_card_data() {
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<QSize>("grown");
        QTest::newRow("larger") << QPoint(60, 40) << QSize(60, 40);
        // The negative size is a marker for the test body, not a size to add: it selects the
        // smallest card as the expected result.
        QTest::newRow("never below the smallest card") << QPoint(-2000, -2000) << QSize(-1, -1);
    }
    void the_grip_resizes_the_card() {
        QFETCH(QPoint, by);
        QFETCH(QSize, grown);
        ShownView env;
        QVERIFY(QTest::qWaitForWindowExposed(env.view.get()));
        TaskCard* a = env.card("a");
        QVERIFY(a);
        CornerGrip* grip = card_grip(*a);
        QVERIFY(grip);
        const QSize before = a->size();
        drag(grip, by);
        // For the first row, a card of W by H must end at W + 60 by H + 40.
        const QSize expected = grown.width() < 0 ? QSize(TASK_MIN_W, TASK_MIN_H) : before + grown;
        QCOMPARE(a->size(), expected);
        // The new size must reach the flow's data too. The default of 0 makes a missing key fail
        // the comparison.
        const Json task = env.session->flow_dict()["tasks"][0];
        QCOMPARE(task.value("w", 0), expected.width());
        QCOMPARE(task.value("h", 0), expected.height());
        // The grip stays in the corner.
        QCOMPARE(grip->geometry().bottomRight(), a->rect().bottomRight());
    }
};

HD_TEST_MAIN(TestCardHandles)
#include "tst_card_handles.moc"
