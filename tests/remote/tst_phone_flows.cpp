// Phones watching and driving the desktop's agent flows, against the local relay with scripted
// phones and the real `claude` against the mock model server: a flow opened with its newest log
// lines, its runs started from the start tasks, from one task on or for one task alone, and
// stopped; task status and log lines reaching every phone once as they happen; "gone" when its
// panel closes; and a disconnect that leaves the run going on the desktop.
#include "agents/agents_panel.h"
#include "agents/flow_runner.h"
#include "agents/flow_session.h"
#include "agents/run_log_store.h"
#include "base/secret_store.h"
#include "remote/agents_bridge.h"
#include "remote/phone_bridges.h"
#include "remote/phone_terminals.h"
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "shell/window_for_phones.h"
#include "tests/agents/agents_parts.h"
#include "tests/remote/phone_relay_fixture.h"
#include "tests/shell/window_options.h"
#include "tests/support/mock_model_server.h"
#include "tests/support/run_recorder.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

using namespace hd;
using hd::test::ScriptedPhone;
using namespace hd::test;

namespace {

constexpr int RUN_WAIT = 240'000;

Json task(const char* id, const char* prompt) {
    return Json{{"id", id}, {"prompt", prompt}};
}

// A chain a → b, and after b's failure a task h whose answer never comes (so a whole run never
// reaches it).
Json flow_entry() {
    return Json{{"kind", "agents"},
                {"title", "Phone flow"},
                {"tasks", {task("a", "do-task-A"), task("b", "do-task-B"), task("h", "do-hang-H")}},
                {"links",
                 {{{"from", "a"}, {"to", "b"}, {"when", "success"}},
                  {{"from", "b"}, {"to", "h"}, {"when", "failure"}}}}};
}

Json model_script() {
    return Json{{"answers",
                 {{{"when", "do-task-A"}, {"text", "alpha says CANARY-1"}},
                  {{"when", "do-task-B"}, {"text", "beta says CANARY-2"}},
                  {{"when", "do-hang-H"}, {"hang", true}}}}};
}

// The "agents" frames a phone got, of one op ("" for all).
QList<Json> agents_frames(const ScriptedPhone& phone, const QString& op = {}) {
    QList<Json> out;
    for (const Json& f : phone.of_type(QStringLiteral("agents")))
        if (op.isEmpty() || QString::fromStdString(f.value("op", std::string())) == op) out << f;
    return out;
}

// How often the phone was sent a log line of this text.
int log_count(const ScriptedPhone& phone, const QString& text) {
    int n = 0;
    for (const Json& f : agents_frames(phone, QStringLiteral("log")))
        if (QString::fromStdString(f["item"]["text"]).contains(text)) ++n;
    return n;
}

QString status_of(const Json& status, const char* task) {
    return QString::fromStdString(status["statuses"].value(task, std::string()));
}

} // namespace

class TestPhoneFlows : public QObject, hd::test::PhoneRelayFixture {
    Q_OBJECT
    std::unique_ptr<hd::test::Sandbox> sandbox_;
    std::unique_ptr<hd::test::MockModelServer> server_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<remote::PhoneTerminals> terminals_;
    std::unique_ptr<remote::PhoneBridges> bridges_;
    QPointer<AgentsPanel> panel_;

    ProjectWorkspace* workspace() const { return window_->workspace(window_->project_ids().first()); }
    FlowSession* flow_session() const { return panel_->session(); }
    QString flow() const { return panel_->uid(); }
    std::unique_ptr<ScriptedPhone> phone() { return unlocked_phone(); }
    void send(ScriptedPhone& p, const char* op, Json extra = Json::object()) {
        Json frame{{"t", "agents"}, {"op", op}, {"flow", flow().toStdString()}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            frame[it.key()] = it.value();
        p.send(frame);
    }
    // Waits for the n-th "agents" frame of this op; null on time-out.
    static Json wait_op(const ScriptedPhone& p, const QString& op, int n = 1, int msecs = 60'000) {
        Json found;
        (void)QTest::qWaitFor(
            [&] {
                const QList<Json> frames = agents_frames(p, op);
                if (frames.size() < n) return false;
                found = frames[n - 1];
                return true;
            },
            msecs);
        return found;
    }
    // Waits for a "status" frame that says the run is over.
    static Json wait_run_end(const ScriptedPhone& p) {
        Json found;
        (void)QTest::qWaitFor(
            [&] {
                const QList<Json> frames = agents_frames(p, QStringLiteral("status"));
                bool started = false;
                for (const Json& f : frames) {
                    if (f["running"].get<bool>())
                        started = true;
                    else if (started)
                        found = f;
                }
                return !found.is_null();
            },
            RUN_WAIT);
        return found;
    }

  private slots:
    void initTestCase() { keep_tokens_in_memory(); }

    void init() {
        sandbox_ = std::make_unique<hd::test::Sandbox>();
        server_ = std::make_unique<hd::test::MockModelServer>(model_script());
        QVERIFY2(server_->ok(), qPrintable(server_->error()));
        hd::test::apply_vars(*sandbox_, hd::test::claude_vars(*server_));
        QVERIFY(start_relay());
        QVERIFY(remote::set_device_password(PASSWORD));
        dir_ = std::make_unique<QTemporaryDir>();
        const QString project = dir_->path() + QStringLiteral("/flows");
        QVERIFY(QDir().mkpath(project));
        window_ = std::make_unique<MainWindow>(hd::test::quiet_window_options());
        window_->add_project(project);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        panel_ = qobject_cast<AgentsPanel*>(workspace()->open_panel(QStringLiteral("agents"), flow_entry()));
        QVERIFY(panel_);
        QCOMPARE(flow_session()->flow()->tasks.size(), std::size_t(3));
        session_ = std::make_unique<remote::RemoteSession>();
        // As in the window: the snapshot goes to each phone the relay announces.
        terminals_ = std::make_unique<remote::PhoneTerminals>(session_.get(), window_->window_for_phones());
        bridges_ = std::make_unique<remote::PhoneBridges>(session_.get(), window_->window_for_phones());
        QVERIFY(go_online());
    }
    void cleanup() {
        if (panel_) flow_session()->stop_run();
        bridges_.reset();
        terminals_.reset();
        session_.reset();
        window_.reset();
        stop_relay();
        server_.reset();
        dir_.reset();
        sandbox_.reset();
    }

    // Two phones open the flow: each open is answered with the flow's state, sent to both; a run
    // started from one phone sends each status change and each log line once to each phone, as
    // it happens, and a later open carries the newest log lines of each task.
    void phones_open_watch_and_run_a_flow() {
        auto one = phone();
        auto two = phone();
        QVERIFY(one && two);
        send(*one, "open");
        send(*two, "open");
        for (ScriptedPhone* p : {one.get(), two.get()}) {
            const Json state = wait_op(*p, QStringLiteral("state"), 2);
            QVERIFY(!state.is_null());
            QCOMPARE(QString::fromStdString(state["flow"]), flow());
            QCOMPARE(QString::fromStdString(state["title"]), QStringLiteral("Phone flow"));
            QCOMPARE(state["running"].get<bool>(), false);
            QCOMPARE(state["tasks"].size(), std::size_t(3));
            QCOMPARE(QString::fromStdString(state["tasks"][0]["status"]), QStringLiteral("idle"));
        }
        QCOMPARE(bridges_->agents()->wired(), QStringList{flow()});

        send(*one, "run");
        for (ScriptedPhone* p : {one.get(), two.get()}) {
            const Json end = wait_run_end(*p);
            QVERIFY2(!end.is_null(), "the run never ended on the phone");
            QCOMPARE(QString::fromStdString(end["flow"]), flow());
            QCOMPARE(status_of(end, "a"), QStringLiteral("ok"));
            QCOMPARE(status_of(end, "b"), QStringLiteral("ok"));
            QCOMPARE(status_of(end, "h"), QStringLiteral("idle"));
            QVERIFY(end.contains("tone") && end.contains("note"));
            QCOMPARE(log_count(*p, QStringLiteral("CANARY-1")), 1);
            QCOMPARE(log_count(*p, QStringLiteral("CANARY-2")), 1);
            // a ran while b waited, then b: seen in that order.
            bool a_running = false, b_after = false;
            for (const Json& s : agents_frames(*p, QStringLiteral("status"))) {
                if (status_of(s, "a") == QLatin1String("running")) a_running = true;
                if (status_of(s, "b") == QLatin1String("running"))
                    b_after = a_running && status_of(s, "a") == "ok";
            }
            QVERIFY(a_running && b_after);
            // Each log line names its task and has the view's kind.
            for (const Json& l : agents_frames(*p, QStringLiteral("log"))) {
                QVERIFY(QStringList({"a", "b"}).contains(QString::fromStdString(l["task"])));
                QVERIFY(l["item"].contains("k") && l["item"]["error"].is_boolean());
            }
        }

        // The newest 24 lines of a task whose log is longer; how many were left out is said.
        for (int i = 0; i < 30; ++i)
            flow_session()->log().add(QStringLiteral("h"), QStringLiteral("h"), QStringLiteral("text"),
                                      QStringLiteral("line %1").arg(i));
        const int states = int(agents_frames(*one, QStringLiteral("state")).size());
        send(*one, "open");
        const Json state = wait_op(*one, QStringLiteral("state"), states + 1);
        QVERIFY(!state.is_null());
        Json h;
        for (const Json& t : state["tasks"])
            if (t["id"] == "h") h = t;
        QCOMPARE(h["log"].size(), std::size_t(remote::AgentsBridge::LOG_REPLAY));
        QCOMPARE(QString::fromStdString(h["log"].back()["text"]), QStringLiteral("line 29"));
        QCOMPARE(h["trimmed"].get<int>(), 30 - remote::AgentsBridge::LOG_REPLAY);
        Json a;
        for (const Json& t : state["tasks"])
            if (t["id"] == "a") a = t;
        QCOMPARE(QString::fromStdString(a["status"]), QStringLiteral("ok"));
    }

    // "task" runs one task alone, or that task and everything wired after it; without a task id
    // it only wires the flow. A second "run" during a run changes nothing.
    void a_phone_runs_from_one_task() {
        QFETCH(QString, task);
        QFETCH(bool, follow);
        QFETCH(QString, a_status);
        QFETCH(QString, b_status);
        auto p = phone();
        QVERIFY(p);
        send(*p, "task", Json{{"task", task.toStdString()}, {"follow", follow}});
        if (task.isEmpty()) {
            send(*p, "open");
            QVERIFY(!wait_op(*p, QStringLiteral("state")).is_null());
            QCOMPARE(agents_frames(*p, QStringLiteral("status")).size(), 0);
            QCOMPARE(bridges_->agents()->wired(), QStringList{flow()});
            QVERIFY(!flow_session()->runner()->running());
            return;
        }
        send(*p, "run");
        const Json end = wait_run_end(*p);
        QVERIFY(!end.is_null());
        QCOMPARE(status_of(end, "a"), a_status);
        QCOMPARE(status_of(end, "b"), b_status);
        QCOMPARE(status_of(end, "h"), QStringLiteral("idle"));
        // The run began once: one status turning running on.
        int starts = 0;
        bool was = false;
        for (const Json& s : agents_frames(*p, QStringLiteral("status"))) {
            const bool running = s["running"].get<bool>();
            if (running && !was) ++starts;
            was = running;
        }
        QCOMPARE(starts, 1);
    }
    void a_phone_runs_from_one_task_data() {
        QTest::addColumn<QString>("task");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<QString>("a_status");
        QTest::addColumn<QString>("b_status");
        QTest::newRow("alone") << "a" << false << "ok"
                               << "idle";
        QTest::newRow("and what follows") << "a" << true << "ok"
                                          << "ok";
        QTest::newRow("the last alone") << "b" << false << "idle"
                                        << "ok";
        QTest::newRow("no task id") << "" << true << "idle"
                                    << "idle";
    }

    // A phone stops a run whose task never answers: the task ends "stopped" and the phone hears it.
    void a_phone_stops_a_run() {
        auto p = phone();
        QVERIFY(p);
        send(*p, "task", Json{{"task", "h"}, {"follow", false}});
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const Json& s : agents_frames(*p, QStringLiteral("status")))
                    if (status_of(s, "h") == QLatin1String("running")) return true;
                return false;
            },
            RUN_WAIT));
        QVERIFY(flow_session()->runner()->running());
        send(*p, "stop");
        const Json end = wait_run_end(*p);
        QVERIFY(!end.is_null());
        QCOMPARE(status_of(end, "h"), QStringLiteral("stopped"));
        QTRY_VERIFY_WITH_TIMEOUT(!flow_session()->runner()->running(), 60'000);
    }

    // Closing the panel on the desktop says "gone" once; a flow id no open project holds (a
    // closed panel's, an unknown one, one shaped like a path, none at all) is answered "gone".
    void a_closed_or_unknown_flow_is_gone() {
        auto p = phone();
        QVERIFY(p);
        const QString id = flow();
        send(*p, "open");
        QVERIFY(!wait_op(*p, QStringLiteral("state")).is_null());
        workspace()->close_panel(panel_);
        const Json gone = wait_op(*p, QStringLiteral("gone"));
        QVERIFY(!gone.is_null());
        QCOMPARE(QString::fromStdString(gone["flow"]), id);
        QTRY_VERIFY_WITH_TIMEOUT(panel_.isNull(), 30'000);
        QVERIFY(bridges_->agents()->wired().isEmpty());
        const QStringList others{id, QStringLiteral("deadbeef"), QStringLiteral("../") + id, QString()};
        for (const QString& other : others)
            p->send(Json{{"t", "agents"}, {"op", "open"}, {"flow", other.toStdString()}});
        const Json last = wait_op(*p, QStringLiteral("gone"), 1 + int(others.size()));
        QVERIFY(!last.is_null());
        const QList<Json> all = agents_frames(*p, QStringLiteral("gone"));
        QCOMPARE(all.size(), 1 + int(others.size()));
        for (int i = 0; i < others.size(); ++i)
            QCOMPARE(QString::fromStdString(all[i + 1]["flow"]), others[i]);
        QCOMPARE(agents_frames(*p, QStringLiteral("state")).size(), 1);
    }

    // Stopping the relay session while a flow runs: the run goes on, its events stop, and a
    // phone that names the flow again after the reconnect follows it again.
    void a_disconnect_leaves_the_run_going() {
        auto p = phone();
        QVERIFY(p);
        send(*p, "task", Json{{"task", "h"}, {"follow", false}});
        QVERIFY(QTest::qWaitFor(
            [&] { return flow_session()->runner()->status(QStringLiteral("h")) == "running"; }, RUN_WAIT));
        QVERIFY(!wait_op(*p, QStringLiteral("status")).is_null());
        session_->stop();
        QVERIFY(bridges_->agents()->wired().isEmpty());
        QVERIFY(flow_session()->runner()->running());
        session_->start();
        QTRY_COMPARE_WITH_TIMEOUT(session_->status(), QStringLiteral("online"), 30'000);
        QVERIFY(p->unlock(PASSWORD)); // announced again, and challenged
        p->clear();
        // Unwired: the desktop's stop reaches no phone.
        flow_session()->stop_run();
        QTRY_VERIFY_WITH_TIMEOUT(!flow_session()->runner()->running(), 60'000);
        send(*p, "open");
        const Json state = wait_op(*p, QStringLiteral("state"));
        QVERIFY(!state.is_null());
        QCOMPARE(agents_frames(*p, QStringLiteral("status")).size(), 0);
        QCOMPARE(state["running"].get<bool>(), false);
        // Wired again: a run from the phone is followed.
        send(*p, "task", Json{{"task", "a"}, {"follow", false}});
        const Json end = wait_run_end(*p);
        QVERIFY(!end.is_null());
        QCOMPARE(status_of(end, "a"), QStringLiteral("ok"));
    }
};

HD_TEST_MAIN(TestPhoneFlows)
#include "tst_phone_flows.moc"
