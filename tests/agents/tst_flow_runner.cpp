// FlowRunner's ordering of the work, with hooks that end a task at once or from the event loop:
// which tasks run, in what order, with which prompt, and how a run ends and stops.
#include "agents/flow_runner.h"
#include "tests/support/run_recorder.h"
#include "tests/support/test_main.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

using hd::Flow;
using hd::FlowRunner;
using hd::Json;

namespace {

// Builds a flow from short strings. Task "a" gets the prompt "do a"; a link is written "a>b" or,
// with a condition, "a>fix:failure". Tasks and links keep the order given, which the order tests
// rely on.
std::shared_ptr<Flow> make_flow(const QStringList& names, const QStringList& links = {}) {
    Json tasks = Json::array();
    for (const QString& n : names)
        tasks.push_back({{"id", n.toStdString()}, {"prompt", ("do " + n).toStdString()}});
    Json ls = Json::array();
    for (const QString& l : links) {
        // Splits at either mark: "a>fix:failure" gives a, fix and failure, while "a>b" gives two
        // parts and falls back to "success" below. A link string without ">" would have no
        // parts[1] to read.
        const QStringList parts = l.split(QRegularExpression(QStringLiteral("[>:]")));
        ls.push_back({{"from", parts[0].toStdString()},
                      {"to", parts[1].toStdString()},
                      {"when", parts.value(2, QStringLiteral("success")).toStdString()}});
    }
    return Flow::from_dict(Json{{"tasks", tasks}, {"links", ls}});
}

// Runs tasks: each answers "<id>-answer" with code 0, or the code given in `codes`; at once
// (before the hook returns) or from the event loop.
struct Harness {
    // Shared with the runner, so a test can edit the flow while a run is under way.
    std::shared_ptr<Flow> flow;
    // Exit code by task id; an id without an entry ends with 0.
    QMap<QString, int> codes;
    bool at_once = true;
    // Ids in the order the task hook was called, so a task that was announced but not handed to
    // the hook is missing here.
    QStringList ran;
    QMap<QString, QString> prompts;
    // The callback of the task being held, with its id below. There is room for one, which is
    // enough while one task runs at a time.
    FlowRunner::Done held;
    QString held_id;
    bool hold = false; // keep the task running until release()
    int cancels = 0;
    // One entry per finished signal, so comparing the whole list also catches a run that ends
    // twice.
    QList<bool> finished;
    // Declared last and therefore destroyed first, while the members its hooks write to still
    // exist.
    std::unique_ptr<FlowRunner> runner;

    // The hooks and the signal connection capture this, so a harness has to stay at the address
    // where it was built. Without with_cancel the runner receives an empty cancel hook.
    explicit Harness(std::shared_ptr<Flow> f, bool with_cancel = true) : flow(std::move(f)) {
        FlowRunner::Cancel cancel;
        // Counts the request but does not end the task; a test has to call release() to play the
        // task reporting back.
        if (with_cancel) cancel = [this] { ++cancels; };
        runner = std::make_unique<FlowRunner>(
            flow,
            [this](const hd::TaskPtr& task, const QString& prompt, FlowRunner::Done done) {
                ran << task->id;
                prompts[task->id] = prompt;
                // Read afresh on each call, so a test can hold the first task, clear the flag, and
                // let the following ones end by themselves.
                if (hold) {
                    held = std::move(done);
                    held_id = task->id;
                    return;
                }
                const int code = codes.value(task->id, 0);
                const QString answer = task->id + QStringLiteral("-answer");
                // Calling done here re-enters the runner before the hook has returned. The timer
                // variant captures copies of what it needs, so it reports on a later pass of the
                // event loop without touching this stack frame.
                if (at_once)
                    done(code, answer);
                else
                    QTimer::singleShot(0, [done, code, answer] { done(code, answer); });
            },
            cancel);
        QObject::connect(runner.get(), &FlowRunner::finished, [this](bool ok) { finished << ok; });
    }
    // Waits for both the signal and the idle state. Entries in finished stay from run to run, so a
    // test that runs twice has to clear the list in between.
    bool wait_end() {
        return hd::test::wait_for([&] { return !finished.isEmpty() && !runner->running(); }, 10000);
    }
    // Ends the held task. The callback is moved out and the member cleared before the call,
    // because done may start the next task at once and the hook may then store a new callback in
    // held; clearing afterwards would throw that one away.
    void release(int code = 0) {
        auto done = std::move(held);
        held = nullptr;
        done(code, held_id + QStringLiteral("-answer"));
    }
};

} // namespace

class TestFlowRunner : public QObject {
    Q_OBJECT

  private slots:
    // Columns are the tasks, the links, the ids that exit with 1, the ids passed to start, the
    // follow flag, then the expected order and outcome. An empty start list leaves the choice of
    // starting tasks to the runner.
    void order_of_work_data() {
        QTest::addColumn<QStringList>("tasks");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<QStringList>("ran");
        QTest::addColumn<bool>("ok");
        QTest::newRow("chain") << QStringList{"a", "b", "c"} << QStringList{"a>b", "b>c"} << QStringList{}
                               << QStringList{} << true << QStringList{"a", "b", "c"} << true;
        // x and y have no incoming link and both start; z has to wait for x. The result x, y, z
        // shows y running ahead of the task x released.
        QTest::newRow("several starts in task order")
            << QStringList{"x", "y", "z"} << QStringList{"x>z"} << QStringList{} << QStringList{} << true
            << QStringList{"x", "y", "z"} << true;
        QTest::newRow("diamond runs the join once")
            << QStringList{"a", "b", "c", "d"} << QStringList{"a>b", "a>c", "b>d", "c>d"} << QStringList{}
            << QStringList{} << true << QStringList{"a", "b", "c", "d"} << true;
        // d is fed by b and e. After a, b and c have run, b's link is satisfied, but e is still to
        // come, so the order is a, b, c, e, d and not a, b, c, d, e.
        QTest::newRow("join waits for the longer path")
            << QStringList{"a", "b", "c", "d", "e"} << QStringList{"a>b", "a>c", "b>d", "c>e", "e>d"}
            << QStringList{} << QStringList{} << true << QStringList{"a", "b", "c", "e", "d"} << true;
        // a fails, so its success link to ok is passed over and its failure link to fix fires. A
        // failure that some link takes up does not fail the run.
        QTest::newRow("failure arm runs and the run still succeeds")
            << QStringList{"a", "ok", "fix"} << QStringList{"a>ok", "a>fix:failure"} << QStringList{"a"}
            << QStringList{} << true << QStringList{"a", "fix"} << true;
        QTest::newRow("failure arm of a success never runs")
            << QStringList{"a", "ok", "fix"} << QStringList{"a>ok", "a>fix:failure"} << QStringList{}
            << QStringList{} << true << QStringList{"a", "ok"} << true;
        // An "always" link also counts as handling the failure: a exits with 1, b runs, and the
        // run ends true.
        QTest::newRow("always runs either way")
            << QStringList{"a", "b"} << QStringList{"a>b:always"} << QStringList{"a"} << QStringList{} << true
            << QStringList{"a", "b"} << true;
        // Nothing takes up a's failure, so b is left out and the run ends false. The unconnected
        // pair c and d still runs to its end.
        QTest::newRow("unhandled failure stops its branch, others run")
            << QStringList{"a", "b", "c", "d"} << QStringList{"a>b", "c>d"} << QStringList{"a"}
            << QStringList{} << true << QStringList{"a", "c", "d"} << false;
        // d has links from b and fix, but fix does not run when a succeeds. The join must not wait
        // for an arm that can no longer fire, or the run would hang or end without d.
        QTest::newRow("join fed by a failure arm that does not fire")
            << QStringList{"a", "b", "fix", "d"} << QStringList{"a>b", "a>fix:failure", "b>d", "fix>d"}
            << QStringList{} << QStringList{} << true << QStringList{"a", "b", "d"} << true;
        // Without follow, the links are ignored: the tasks run in the order given, c before a, and
        // b is not pulled in.
        QTest::newRow("follow false runs exactly the given tasks")
            << QStringList{"a", "b", "c"} << QStringList{"a>b", "b>c"} << QStringList{}
            << QStringList{"c", "a"} << false << QStringList{"c", "a"} << true;
        // b runs although a failed and their link asks for success, since follow is off. The
        // failure still makes the run end false.
        QTest::newRow("follow false fails when one fails")
            << QStringList{"a", "b"} << QStringList{"a>b"} << QStringList{"a"} << QStringList{"a", "b"}
            << false << QStringList{"a", "b"} << false;
        // Starting at b follows the link on to c but does not go back to a.
        QTest::newRow("run from the middle")
            << QStringList{"a", "b", "c"} << QStringList{"a>b", "b>c"} << QStringList{} << QStringList{"b"}
            << true << QStringList{"b", "c"} << true;
        QTest::newRow("ids naming no task are dropped")
            << QStringList{"a", "b"} << QStringList{} << QStringList{} << QStringList{"zz", "b"} << true
            << QStringList{"b"} << true;
    }
    void order_of_work() {
        QFETCH(QStringList, tasks);
        QFETCH(QStringList, links);
        QFETCH(QStringList, failing);
        QFETCH(QStringList, start);
        QFETCH(bool, follow);
        QFETCH(QStringList, ran);
        QFETCH(bool, ok);
        // Both ways a hook may report: before it returns, and later from the event loop.
        for (bool at_once : {true, false}) {
            // A fresh harness for each way of reporting, so the recorded ids and finished signals
            // of the first pass do not leak into the second.
            Harness h(make_flow(tasks, links));
            h.at_once = at_once;
            for (const QString& f : failing)
                h.codes[f] = 1;
            QVERIFY(h.runner->start(start, follow));
            QVERIFY(h.wait_end());
            QCOMPARE(h.ran, ran);
            // Checks the outcome and that finished was emitted exactly once.
            QCOMPARE(h.finished, QList<bool>{ok});
            for (const QString& id : ran)
                QCOMPARE(h.runner->status(id),
                         QString::fromLatin1(failing.contains(id) ? hd::FAILED : hd::OK));
        }
    }

    // Follows prompts through a chain and a join. A task's own prompt comes first, then a heading,
    // then the answers of the tasks that fed it.
    void answers_are_handed_on_in_link_order() {
        Harness h(make_flow({"a", "b", "c", "d", "e"}, {"a>b", "a>c", "b>d", "c>e", "e>d"}));
        h.at_once = false;
        QVERIFY(h.runner->start());
        QVERIFY(h.wait_end());
        QCOMPARE(h.prompts["a"], QStringLiteral("do a"));
        QCOMPARE(h.prompts["b"],
                 QStringLiteral("do b\n\nHere is what the previous step produced:\n\na-answer"));
        // The join waited for e, and got both answers: nothing dropped.
        QCOMPARE(h.prompts["d"],
                 QStringLiteral(
                     "do d\n\nHere is what the previous step produced:\n\nb-answer\n\n---\n\ne-answer"));
        // b-answer comes first because the link b to d is listed ahead of e to d. The same list,
        // joined by the "---" separator, makes up the prompt checked above.
        QCOMPARE(h.runner->upstream_results(QStringLiteral("d")), (QStringList{"b-answer", "e-answer"}));
        QCOMPARE(h.runner->result(QStringLiteral("e")), QStringLiteral("e-answer"));
    }

    // A non-zero exit does not discard the answer: the repairing task needs it to see what went
    // wrong.
    void failure_arm_is_handed_the_failed_answer() {
        Harness h(make_flow({"a", "fix"}, {"a>fix:failure"}));
        h.codes["a"] = 1;
        QVERIFY(h.runner->start());
        QVERIFY(h.wait_end());
        QVERIFY(h.prompts["fix"].endsWith(QStringLiteral("a-answer")));
    }

    // A new run starts with no results. If a's answer survived from the first run, b would be
    // handed output that this run did not produce.
    void running_from_the_middle_hands_nothing_from_an_earlier_run() {
        Harness h(make_flow({"a", "b"}, {"a>b"}));
        QVERIFY(h.runner->start());
        QVERIFY(h.wait_end());
        QVERIFY(h.prompts["b"].contains(QStringLiteral("a-answer")));
        // The first run's entry would otherwise already meet half of the condition in wait_end.
        h.finished.clear();
        QVERIFY(h.runner->start({QStringLiteral("b")}));
        QVERIFY(h.wait_end());
        QCOMPARE(h.prompts["b"], QStringLiteral("do b"));
        // a ended OK in the first run; back at IDLE, it shows that starting again also resets
        // tasks the new run leaves out.
        QCOMPARE(h.runner->status(QStringLiteral("a")), QString::fromLatin1(hd::IDLE));
    }

    // A refused start returns false, emits no finished signal and leaves the runner idle. Unknown
    // ids are dropped first, so a list holding nothing but "zz" comes to the same as having no
    // work.
    void nothing_to_run_is_refused() {
        Harness empty(std::make_shared<Flow>());
        QVERIFY(!empty.runner->start());
        QVERIFY(empty.finished.isEmpty());
        Harness h(make_flow({"a"}));
        QVERIFY(!h.runner->start({QStringLiteral("zz")}));
        QVERIFY(!h.runner->running());
    }

    void a_cycle_free_flow_without_starts_begins_at_the_first_task() {
        // Every task fed by a link is impossible without a cycle, so the fallback is for a flow
        // whose start tasks were all deleted mid-edit: here a single task with no links.
        Harness h(make_flow({"only"}));
        QVERIFY(h.runner->start());
        QVERIFY(h.wait_end());
        QCOMPARE(h.ran, QStringList{"only"});
    }

    void start_during_a_run_is_refused_and_the_run_goes_on() {
        Harness h(make_flow({"a", "b"}, {"a>b"}));
        // Keeps a open, so start returns with the run still under way.
        h.hold = true;
        QVERIFY(h.runner->start());
        QVERIFY(h.runner->running());
        QCOMPARE(h.runner->current(), QStringLiteral("a"));
        QVERIFY(!h.runner->start({QStringLiteral("b")}));
        QCOMPARE(h.runner->current(), QStringLiteral("a"));
        // Has to come before release(): a's end starts b, and with hold still set b would wait for
        // a release that does not come.
        h.hold = false;
        h.release();
        QVERIFY(h.wait_end());
        QCOMPARE(h.ran, (QStringList{"a", "b"}));
        QCOMPARE(h.finished, QList<bool>{true});
    }

    // A callback counts once. The repeat carries code 1 and another answer, so accepting it would
    // show up as a changed status, result or number of finished signals.
    void stray_and_repeated_callbacks_change_nothing() {
        Harness h(make_flow({"a", "b"}, {"a>b"}));
        h.hold = true;
        QVERIFY(h.runner->start());
        // Copied now because release() moves the held callback away.
        FlowRunner::Done first = h.held;
        h.hold = false;
        h.release(0);
        QVERIFY(h.wait_end());
        first(1, QStringLiteral("late")); // a second callback for a
        QCOMPARE(h.runner->status(QStringLiteral("a")), QString::fromLatin1(hd::OK));
        QCOMPARE(h.runner->result(QStringLiteral("a")), QStringLiteral("a-answer"));
        QCOMPARE(h.finished, QList<bool>{true});
        QVERIFY(!h.runner->running());
    }

    // With a cancel hook, stop() is a request: the run stays open until the task has reported. c
    // has no incoming link and would have been next, so its absence from ran shows that nothing
    // new begins after a stop.
    void stop_waits_for_the_cancelled_task() {
        Harness h(make_flow({"a", "b", "c"}, {"a>b"}));
        h.hold = true;
        QVERIFY(h.runner->start());
        h.runner->stop();
        QCOMPARE(h.cancels, 1);
        QVERIFY(h.finished.isEmpty()); // only after the task reports back
        QVERIFY(h.runner->running());
        h.release(-1);
        QCOMPARE(h.finished, QList<bool>{false});
        // The task reports -1, yet it reads as STOPPED and not FAILED, because the stop came
        // first. c was not reached and stays IDLE.
        QCOMPARE(h.runner->status(QStringLiteral("a")), QString::fromLatin1(hd::STOPPED));
        QCOMPARE(h.runner->status(QStringLiteral("c")), QString::fromLatin1(hd::IDLE));
        QCOMPARE(h.ran, QStringList{"a"});
        QVERIFY(!h.runner->running());
        h.runner->stop(); // idle: nothing
        QCOMPARE(h.finished.size(), 1);
    }

    // With no way to ask the task to end, the runner cannot count on a report, so it closes the
    // run inside stop() and marks the task itself.
    void stop_without_a_cancel_hook_ends_at_once() {
        Harness h(make_flow({"a", "b"}), false);
        h.hold = true;
        QVERIFY(h.runner->start());
        h.runner->stop();
        QCOMPARE(h.finished, QList<bool>{false});
        QVERIFY(!h.runner->running());
        QCOMPARE(h.runner->status(QStringLiteral("a")), QString::fromLatin1(hd::STOPPED));
        h.release(0); // the late callback is ignored
        QCOMPARE(h.finished.size(), 1);
        // The late report carries code 0, the same as a success; acting on it would have gone on
        // to b.
        QCOMPARE(h.ran, QStringList{"a"});
    }

    // taskStarted is emitted before the hook is called, so a listener can stop the run in between.
    // b then ends as STOPPED without reaching the hook, and the run closes with no callback to
    // wait for.
    void stop_from_a_listener_before_the_task_begins() {
        Harness h(make_flow({"a", "b"}));
        QObject::connect(h.runner.get(), &FlowRunner::taskStarted, h.runner.get(), [&](const QString& id) {
            if (id == QLatin1String("b")) h.runner->stop();
        });
        // Hooks report at once here, so the stop happens inside this call; start still returns
        // true because the run did begin.
        QVERIFY(h.runner->start());
        QVERIFY(h.wait_end());
        QCOMPARE(h.ran, QStringList{"a"});
        QCOMPARE(h.finished, QList<bool>{false});
        QCOMPARE(h.runner->status(QStringLiteral("b")), QString::fromLatin1(hd::STOPPED));
    }

    // Each done call arrives while the hook is still on the stack, and the runner has to move on
    // without finishing twice or skipping a task. b's failure has no link to take it up, so c runs
    // but the run ends false.
    void hook_reporting_at_once_walks_on_and_finishes_once() {
        Harness h(make_flow({"a", "b", "c"}));
        h.codes["b"] = 127;
        QSignalSpy started(h.runner.get(), &FlowRunner::taskStarted);
        QSignalSpy ended(h.runner.get(), &FlowRunner::taskFinished);
        QVERIFY(h.runner->start());
        // Everything happened inside start.
        QCOMPARE(h.ran, (QStringList{"a", "b", "c"}));
        QCOMPARE(h.finished, QList<bool>{false});
        QCOMPARE(started.size(), 3);
        QCOMPARE(ended.size(), 3);
        // Second taskFinished signal, second argument: b's exit code, passed on unchanged.
        QCOMPARE(ended[1][1].toInt(), 127);
        QCOMPARE(h.runner->status(QStringLiteral("b")), QString::fromLatin1(hd::FAILED));
    }

    // A listener that asks running() from taskFinished must not see a gap between a and b. The
    // samples are true after a, with b still to come, and false after b, so the runner is already
    // idle when it announces the last task.
    void the_run_reads_as_running_between_chained_tasks() {
        Harness h(make_flow({"a", "b"}, {"a>b"}));
        h.at_once = false;
        QList<bool> running_at_end;
        QObject::connect(h.runner.get(), &FlowRunner::taskFinished, h.runner.get(),
                         [&](const QString&, int) { running_at_end << h.runner->running(); });
        QVERIFY(h.runner->start());
        QVERIFY(h.wait_end());
        QCOMPARE(running_at_end, (QList<bool>{true, false}));
    }

    // The runner has to look at the flow as it stands when a task ends, not at a copy made at the
    // start. Both halves edit the flow while a is held.
    void the_live_flow_is_read() {
        Harness h(make_flow({"a", "b", "c"}, {"a>b"}));
        h.hold = true;
        QVERIFY(h.runner->start());
        // While a runs: b is re-worded, c is linked after a instead of b, and b is then deleted.
        h.flow->task(QStringLiteral("b"))->prompt = QStringLiteral("changed");
        QVERIFY(h.flow->link(QStringLiteral("a"), QStringLiteral("c")));
        // a is about to succeed, so turning its link to b into a failure link keeps b from
        // running. The new link to c is followed instead, giving a, c.
        h.flow->find_link(QStringLiteral("a"), QStringLiteral("b"))->when = QStringLiteral("failure");
        h.hold = false;
        h.release(0);
        QVERIFY(h.wait_end());
        QCOMPARE(h.ran, (QStringList{"a", "c"}));

        // Three unlinked tasks would all run. b is removed while it is still waiting for its turn,
        // and the runner has to pass over it and go on to c.
        Harness g(make_flow({"a", "b", "c"}));
        g.hold = true;
        QVERIFY(g.runner->start());
        QVERIFY(g.flow->remove_task(QStringLiteral("b")));
        g.hold = false;
        g.release(0);
        QVERIFY(g.wait_end());
        QCOMPARE(g.ran, (QStringList{"a", "c"}));
    }

    // A task may report after its runner is gone. The callback is kept outside the inner scope, so
    // it outlives the runner, which is destroyed while a is still open.
    void destroyed_runner_ignores_a_late_callback() {
        FlowRunner::Done held;
        {
            auto flow = make_flow({"a"});
            FlowRunner runner(flow,
                              [&](const hd::TaskPtr&, const QString&, FlowRunner::Done d) { held = d; });
            QVERIFY(runner.start());
        }
        held(0, QStringLiteral("late")); // must not touch the destroyed runner
        // There is no state left to compare; getting here without a crash is the check.
        QVERIFY(true);
    }
};

HD_TEST_MAIN(TestFlowRunner)
#include "tst_flow_runner.moc"
