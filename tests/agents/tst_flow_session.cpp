// A flow session without any window, with the real `claude` against the mock model server: runs
// that hand answers on along the links, what phones are sent of a flow, and outside edits of the
// layout file taken in between runs but never mid-run and never to work unsupervised.
#include "agents/flow_session.h"
#include "agents/run_log_store.h"
#include "tests/agents/flow_entries.h"
#include "tests/support/run_recorder.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

using hd::FlowSession;
using hd::Json;
using namespace hd::test;

namespace {

// Runs flows through a FlowSession and judges them by the runner's statuses, the requests the mock
// server recorded and the session's own JSON. A test builds one SessionEnv from a script of model
// answers and a flow entry. The order in its constructor matters: the server comes first because
// the variables are made from it, and they must be in place before the session is built. Runs go
// on in the background, so a test starts one, waits for the runner to go idle and only then reads
// the outcome. Members are destroyed in reverse order, the session before the project folder, the
// server and the sandbox.
struct SessionEnv {
    Sandbox sandbox;
    std::unique_ptr<MockModelServer> server;
    QTemporaryDir project;
    std::unique_ptr<FlowSession> session;

    SessionEnv(const Json& script, const Json& entry) {
        server = std::make_unique<MockModelServer>(script);
        apply_vars(sandbox, claude_vars(*server));
        session = std::make_unique<FlowSession>(project.path(), entry);
        // The installed agents are read off the UI thread; the tests start from a session that has them.
        wait_for([&] { return session->agents_known(); }, 60000);
    }
    // The destructor body runs before any member is destroyed, so the server and the project
    // folder still exist while the session shuts down.
    ~SessionEnv() { session->shutdown(); }
    bool ok() const { return server->ok(); }
    // Watches only the runner's flag and gives false on a timeout. A run whose tasks failed goes
    // idle too, so callers check the statuses afterwards.
    bool wait_idle(int timeout_ms = 240000) {
        return wait_for([&] { return !session->runner()->running(); }, timeout_ms);
    }
    // Turns each recorded request into one JSON string that tests can search for a prompt. Dumping
    // escapes quotes and line breaks, so the words searched for should be plain, like CANARY-9.
    QStringList bodies() const {
        QStringList out;
        for (const Json& call : server->model_calls())
            out << QString::fromStdString(call["body"].dump());
        return out;
    }
};

} // namespace

class TestFlowSession : public QObject {
    Q_OBJECT

  private slots:
    void a_chain_hands_b_its_prompt_and_a_s_answer() {
        // CANARY-9 stands only in the scripted answer to a, in neither prompt, so finding it in
        // b's request proves that a's answer was handed on.
        SessionEnv env(
            Json{{"answers",
                  {{{"when", "do-task-A"}, {"text", "alpha found CANARY-9"}},
                   {{"when", "do-task-B"}, {"text", "beta done"}}}}},
            Json{{"tasks", {task("a", "do-task-A"), task("b", "do-task-B")}}, {"links", {wire("a", "b")}}});
        QVERIFY2(env.ok(), qPrintable(env.server->error()));
        env.session->run_flow();
        QVERIFY(env.wait_idle());
        // Starts false, so the check also fails when no request carried b's prompt at all. With
        // several such requests the last one decides.
        bool handed = false;
        for (const QString& body : env.bodies())
            if (body.contains(QStringLiteral("do-task-B")))
                handed = body.contains(QStringLiteral("CANARY-9"));
        QVERIFY(handed);
        QCOMPARE(env.session->runner()->status(QStringLiteral("b")), QString::fromLatin1(hd::OK));
        // The whole road, from the start to the answers handed on, without a widget.
        QVERIFY(QApplication::allWidgets().isEmpty());
    }

    void a_failure_arm_runs_only_on_failure() {
        // The prompt of a matches no "when" and so gets the default, a 400 error. Task ok does
        // have an answer waiting, so if it stays idle that is due to the link and not to the
        // server.
        SessionEnv env(
            Json{{"answers",
                  {{{"when", "do-task-FIX"}, {"text", "fixed"}}, {{"when", "do-task-OK"}, {"text", "no"}}}},
                 {"default",
                  {{"error",
                    {{"status", 400}, {"type", "invalid_request_error"}, {"message", "mock refuses"}}}}}},
            Json{{"tasks", {task("a", "do-task-A"), task("ok", "do-task-OK"), task("fix", "do-task-FIX")}},
                 {"links", {wire("a", "ok"), wire("a", "fix", "failure")}}});
        QVERIFY2(env.ok(), qPrintable(env.server->error()));
        env.session->run_flow();
        QVERIFY(env.wait_idle());
        // QTRY polls while events are handled, which lets the status text follow a little after
        // the runner has gone idle.
        QTRY_VERIFY(env.session->status_text().startsWith(QString::fromUtf8("done · ")));
        QCOMPARE(env.session->runner()->status(QStringLiteral("a")), QString::fromLatin1(hd::FAILED));
        QCOMPARE(env.session->runner()->status(QStringLiteral("ok")), QString::fromLatin1(hd::IDLE));
        QCOMPARE(env.session->runner()->status(QStringLiteral("fix")), QString::fromLatin1(hd::OK));
        // The idle status alone could hide a task that was started and then reset; the absence of
        // its prompt from all requests rules that out.
        for (const QString& body : env.bodies())
            QVERIFY(!body.contains(QStringLiteral("do-task-OK")));
    }

    void outside_edits_are_adopted_but_never_unsupervise_and_never_mid_run() {
        // The scripted answer hangs, which keeps the run going until stop_run and leaves time to
        // offer an edit in the middle of it.
        SessionEnv env(Json{{"answers", {{{"hang", true}}}}},
                       Json{{"title", "F"}, {"tasks", {task("a", "wait forever")}}});
        QVERIFY2(env.ok(), qPrintable(env.server->error()));
        Json own = env.session->flow_dict();
        own["kind"] = "agents";
        QVERIFY(!env.session->adopt(own)); // its own entry: unchanged
        QVERIFY(!env.session->adopt(Json::array()));
        Json edited = Json{{"kind", "agents"},
                           {"title", "F2"},
                           {"tasks", {task("a", "wait forever"), task("n", "new")}},
                           {"unsupervised", true}};
        // Must be set up before adopt, as a spy counts only the signals sent after it was made.
        QSignalSpy titles(env.session.get(), &FlowSession::titleChanged);
        QVERIFY(env.session->adopt(edited));
        QCOMPARE(titles.size(), 1);
        QCOMPARE(int(env.session->flow()->tasks.size()), 2);
        QCOMPARE(env.session->runner()->status(QStringLiteral("n")), QString::fromLatin1(hd::IDLE));
        QVERIFY(!env.session->flow()->unsupervised); // only the user turns it on, in the panel
        QVERIFY(env.session->asking_unsupervised());
        // During a run: declined, then taken when the run ends.
        env.session->run_one(QStringLiteral("a"));
        // A recorded model call shows that the agent has started and reached the server, so the
        // next adopt truly falls inside a run.
        QVERIFY(wait_for([&] { return !env.server->model_calls().isEmpty(); }, 180000));
        // This edit drops the running task a and puts z in its place, so taking it at once would
        // pull the task from under its own run.
        Json during = Json{{"kind", "agents"}, {"title", "F3"}, {"tasks", {task("z", "later")}}};
        QVERIFY(!env.session->adopt(during));
        QCOMPARE(env.session->flow()->title, QStringLiteral("F2"));
        env.session->stop_run();
        QVERIFY(env.wait_idle(60000));
        // No second adopt is made: the entry declined during the run was kept and is applied once
        // the run has ended.
        QTRY_COMPARE(env.session->flow()->title, QStringLiteral("F3"));
        QVERIFY(env.session->flow()->task(QStringLiteral("z")));
    }

    void phones_get_the_snapshot_and_the_run_status() {
        // The tasks are listed b first while the link goes from a to b, so list order and walk
        // order differ and the snapshot shows which one it uses.
        SessionEnv env(Json{{"answers", Json::array()}},
                       Json{{"title", "Snap"},
                            {"tasks", {task("b", "second"), task("a", "first", {{"agent", "nobody"}})}},
                            {"links", {wire("a", "b")}}});
        // Adds l0 to l29. A limit of 24 keeps the newest lines, l6 to l29, and reports the other 6
        // as trimmed.
        for (int i = 0; i < 30; ++i)
            env.session->log().add(QStringLiteral("a"), QStringLiteral("nobody"), QStringLiteral("note"),
                                   QStringLiteral("l%1").arg(i));
        const Json snap = env.session->remote_snapshot(24);
        QCOMPARE(QString::fromStdString(snap["title"].get<std::string>()), QStringLiteral("Snap"));
        QCOMPARE(QString::fromStdString(snap["tasks"][0]["id"].get<std::string>()),
                 QStringLiteral("a")); // walk order
        QCOMPARE(snap["tasks"][0]["missing"].get<bool>(), true);
        QCOMPARE(snap["tasks"][0]["trimmed"].get<int>(), 6);
        QCOMPARE(int(snap["tasks"][0]["log"].size()), 24);
        QCOMPARE(QString::fromStdString(snap["tasks"][0]["log"][0]["text"].get<std::string>()),
                 QStringLiteral("l6"));
        // A limit of 0 means no limit, not an empty log.
        QCOMPARE(int(env.session->remote_snapshot(0)["tasks"][0]["log"].size()), 30);
        QCOMPARE(QString::fromStdString(snap["note"].get<std::string>()),
                 QStringLiteral("1 agent not installed"));
        QCOMPARE(QString::fromStdString(snap["tone"].get<std::string>()), QStringLiteral("bad"));
        const Json status = env.session->run_status();
        QCOMPARE(QString::fromStdString(status["statuses"]["b"].get<std::string>()), QStringLiteral("idle"));
        QCOMPARE(status["running"].get<bool>(), false);
    }
};

HD_TEST_MAIN(TestFlowSession)
#include "tst_flow_session.moc"
