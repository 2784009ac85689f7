// A flow of 1,000 tasks and 999 links, as a layout file hands it to the agents view: it reads and
// writes back whole, only the tasks near the part shown get cards (the others are drawn as
// outlines, their wires too), and scrolling, edits, statuses and wires work on tasks whose cards
// are made late or were put back to outlines.
#include "agents/agents_view.h"
#include "agents/flow_canvas.h"
#include "agents/flow_session.h"
#include "agents/prompt_edit.h"
#include "agents/task_card.h"
#include "tests/agents/agents_parts.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace hd;
using namespace hd::test;

namespace {

constexpr int TASKS = 1000;
constexpr int PER_ROW = 25;

QString id_of(int i) {
    return QStringLiteral("t%1").arg(i, 4, 10, QLatin1Char('0'));
}

// Rows of 25 cards, each linked to the next.
Json large_flow() {
    Json tasks = Json::array(), links = Json::array();
    for (int i = 0; i < TASKS; ++i) {
        tasks.push_back({{"id", id_of(i).toStdString()},
                         {"prompt", QStringLiteral("prompt %1").arg(i).toStdString()},
                         {"x", 40 + (i % PER_ROW) * 380},
                         {"y", 40 + (i / PER_ROW) * 260}});
        if (i > 0) links.push_back({{"from", id_of(i - 1).toStdString()}, {"to", id_of(i).toStdString()}});
    }
    return Json{{"title", "Large"}, {"tasks", tasks}, {"links", links}};
}

struct ShownView {
    QTemporaryDir project;
    std::unique_ptr<FlowSession> session;
    std::unique_ptr<AgentsView> view;
    ShownView() {
        session = std::make_unique<FlowSession>(project.path(), large_flow());
        view = std::make_unique<AgentsView>(*session, QStringLiteral("#d97757"));
        view->resize(1200, 800);
        view->show();
        view->activateWindow();
    }
    FlowCanvas* canvas() const { return view->canvas(); }
    void scroll_to(int x, int y) const {
        agents_scroll(*view)->horizontalScrollBar()->setValue(x);
        agents_scroll(*view)->verticalScrollBar()->setValue(y);
    }
    bool shown_on_screen() const { return agents_scroll(*view)->viewport()->isVisible(); }
};

} // namespace

class LargeFlowTest : public QObject {
    Q_OBJECT
  private slots:
    void reads_and_writes_back_whole() {
        ShownView env;
        const Json in = large_flow(), out = env.session->flow_dict();
        QCOMPARE(int(out["tasks"].size()), TASKS);
        QCOMPARE(int(out["links"].size()), TASKS - 1);
        for (int i = 0; i < TASKS; i += 97) {
            QVERIFY(out["tasks"][i]["id"] == in["tasks"][i]["id"]);
            QVERIFY(out["tasks"][i]["prompt"] == in["tasks"][i]["prompt"]);
            QVERIFY(out["tasks"][i]["x"] == in["tasks"][i]["x"]);
            QVERIFY(out["tasks"][i]["y"] == in["tasks"][i]["y"]);
        }
        QVERIFY(out["links"][TASKS - 2]["from"] == in["links"][TASKS - 2]["from"]);
        QVERIFY(out["links"][TASKS - 2]["to"] == in["links"][TASKS - 2]["to"]);
    }

    // Cards near the part shown, none far from it; scrolling to the far corner makes that
    // corner's cards where their tasks are and puts the first ones back to outlines.
    void cards_follow_the_part_shown() {
        ShownView env;
        QTRY_VERIFY(env.shown_on_screen());
        FlowCanvas* canvas = env.canvas();
        QVERIFY(canvas->made_card(id_of(0)));
        QVERIFY(!canvas->made_card(id_of(TASKS - 1)));
        QVERIFY2(canvas->card_list().size() < 100, qPrintable(QString::number(canvas->card_list().size())));

        env.scroll_to(agents_scroll(*env.view)->horizontalScrollBar()->maximum(),
                      agents_scroll(*env.view)->verticalScrollBar()->maximum());
        QTRY_VERIFY(canvas->made_card(id_of(TASKS - 1)));
        TaskCard* last = canvas->made_card(id_of(TASKS - 1));
        const TaskPtr task = env.session->flow()->task(id_of(TASKS - 1));
        QCOMPARE(last->geometry(), QRect(task->x, task->y, task->w, task->h));
        QCOMPARE(last->prompt()->toPlainText(), QStringLiteral("prompt %1").arg(TASKS - 1));
        QTRY_VERIFY(!canvas->made_card(id_of(0)));
        QVERIFY(canvas->card_list().size() < 100);
    }

    // An edit typed into a card made on demand reaches the flow, stays when the card is put back
    // to an outline (once it has lost the keyboard) and shows when the card is made again; so
    // does a status set while the task had no card.
    void edits_and_statuses_survive_cards_made_late() {
        ShownView env;
        QTRY_VERIFY(env.shown_on_screen());
        QVERIFY(QTest::qWaitForWindowActive(env.view.get()));
        FlowCanvas* canvas = env.canvas();
        const QString far = id_of(TASKS - 3);
        canvas->reveal(far);
        TaskCard* card = canvas->card(far);
        QVERIFY(card);
        card->prompt()->setFocus();
        QTRY_VERIFY(card->prompt()->hasFocus());
        card->prompt()->moveCursor(QTextCursor::End);
        QTest::keyClicks(card->prompt(), QStringLiteral(" more"));
        QCOMPARE(env.session->flow()->task(far)->prompt, QStringLiteral("prompt %1 more").arg(TASKS - 3));
        QCOMPARE(
            QString::fromStdString(env.session->flow_dict()["tasks"][TASKS - 3]["prompt"].get<std::string>()),
            QStringLiteral("prompt %1 more").arg(TASKS - 3));

        // The card being typed in is kept however far the canvas scrolls.
        env.scroll_to(0, 0);
        QVERIFY(canvas->made_card(far));
        canvas->select_card(nullptr);
        env.view->setFocus();
        canvas->set_status([&](const QString& id) {
            return QString::fromLatin1(id == far || id == id_of(TASKS - 1) ? OK : IDLE);
        });
        canvas->refresh_cards();
        QTRY_VERIFY(!canvas->made_card(far));
        QCOMPARE(env.session->flow()->task(far)->prompt, QStringLiteral("prompt %1 more").arg(TASKS - 3));

        env.scroll_to(agents_scroll(*env.view)->horizontalScrollBar()->maximum(),
                      agents_scroll(*env.view)->verticalScrollBar()->maximum());
        QTRY_VERIFY(canvas->made_card(far));
        QCOMPARE(canvas->made_card(far)->prompt()->toPlainText(),
                 QStringLiteral("prompt %1 more").arg(TASKS - 3));
        QCOMPARE(canvas->made_card(far)->status(), QString::fromLatin1(OK));
        QCOMPARE(canvas->made_card(id_of(TASKS - 1))->status(), QString::fromLatin1(OK));
    }

    // A wire between two tasks drawn as outlines is found where it is drawn and can be removed;
    // a card removed that had never been made takes its links with it.
    void wires_and_removals_on_tasks_without_cards() {
        ShownView env;
        QTRY_VERIFY(env.shown_on_screen());
        FlowCanvas* canvas = env.canvas();
        const QString a = id_of(TASKS / 2), b = id_of(TASKS / 2 + 1);
        QVERIFY(!canvas->made_card(a) && !canvas->made_card(b));
        const TaskPtr ta = env.session->flow()->task(a), tb = env.session->flow()->task(b);
        const QPointF middle =
            wire_path(port_point(*ta, QStringLiteral("out")), port_point(*tb, QStringLiteral("in")))
                .pointAtPercent(0.5);
        const auto hit = canvas->link_at(middle.toPoint());
        QVERIFY(hit);
        QCOMPARE(hit->first, a);
        QCOMPARE(hit->second, b);
        canvas->remove_link(a, b);
        QCOMPARE(int(env.session->flow()->links.size()), TASKS - 2);

        const QString gone = id_of(TASKS / 3);
        QVERIFY(!canvas->made_card(gone));
        canvas->remove_card(canvas->card(gone));
        QVERIFY(!env.session->flow()->task(gone));
        QCOMPARE(int(env.session->flow()->tasks.size()), TASKS - 1);
        QCOMPARE(int(env.session->flow()->links.size()), TASKS - 4);
        QTRY_VERIFY(!canvas->made_card(gone));
    }
};

HD_TEST_MAIN(LargeFlowTest)
#include "tst_large_flow.moc"
