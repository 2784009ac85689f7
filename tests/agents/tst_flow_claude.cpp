// Flows run task by task through the real `claude` against the mock model server: answers handed
// on along success, failure and always links, what a layout file may put on the command line,
// the run's log lines, and stopping without leaving a `claude` behind.
#include "agents/flow_runner.h"
#include "agents/flow_session.h"
#include "agents/task_launcher.h"
#include "tests/agents/agents_parts.h"
#include "tests/agents/flow_entries.h"
#include "tests/support/run_recorder.h"
#include "tests/support/test_main.h"

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

using hd::Flow;
using hd::FlowRunner;
using hd::FlowSession;
using hd::Json;
using hd::TaskLauncher;
using namespace hd::test;

namespace {

// The arguments of one taskLogged signal, kept in the order of arrival.
struct LogLine {
    QString task, kind, text;
    bool error;
};

// A sandboxed `claude` against a mock server, a project folder, and a flow session of a flow read
// from `entry`, without a window: its runner and launcher are what the program runs a flow with.
struct FlowEnv {
    Sandbox sandbox;
    std::unique_ptr<MockModelServer> server;
    QTemporaryDir base;
    QString project;
    std::unique_ptr<FlowSession> session;
    QList<LogLine> log;
    QList<bool> finished;
    QStringList started;

    FlowEnv(const Json& script, const Json& entry) {
        server = std::make_unique<MockModelServer>(script);
        // The variables are set before the session exists, so any claude it starts later works
        // against the mock server.
        apply_vars(sandbox, claude_vars(*server));
        // The blank in the name checks that the path survives being handed to the process in one
        // piece. The folder has to be created, as QTemporaryDir only makes its own.
        project = base.filePath(QStringLiteral("my project"));
        QDir().mkpath(project);
        session = std::make_unique<FlowSession>(project, entry);
        // The lambdas hold this and have no receiver object, so they stay connected for as long as
        // the session lives, and the FlowEnv must not move meanwhile.
        QObject::connect(session.get(), &FlowSession::taskLogged,
                         [this](const QString& t, const QString& k, const QString& x, bool e) {
                             log << LogLine{t, k, x, e};
                         });
        QObject::connect(runner(), &FlowRunner::finished, [this](bool ok) { finished << ok; });
        QObject::connect(runner(), &FlowRunner::taskStarted, [this](const QString& id) { started << id; });
    }
    // The lists are declared after the session and are therefore destroyed before it. Shutting
    // down here, while they still exist, keeps late signals from writing into destroyed lists.
    ~FlowEnv() { session->shutdown(); }
    FlowRunner* runner() const { return session->runner(); }
    // The full name is needed because this method hides the helper of the same name.
    TaskLauncher* launcher() const { return hd::test::launcher(*session); }
    const std::shared_ptr<Flow>& flow() const { return session->flow(); }
    bool ok() const { return server->ok(); }
    bool wait_end(int timeout_ms = 240000) {
        // Waits for the finished signal and returns at once if it has already come, so a run that
        // ends early is not missed.
        return wait_for([&] { return !finished.isEmpty(); }, timeout_ms);
    }
    // The bodies of the model calls, as text.
    QStringList bodies() const {
        QStringList out;
        // The bodies are JSON text, in which quotes and line breaks are escaped, so the tests
        // search for plain pieces without either.
        for (const Json& call : server->model_calls())
            out << QString::fromStdString(call["body"].dump());
        return out;
    }
    bool some_body_has(const QString& text) const {
        for (const QString& b : bodies())
            if (b.contains(text)) return true;
        return false;
    }
    // Keeps the order of the log, so value(0) is the first line of that kind and last() the
    // closing one. last() needs a list that is not empty.
    QStringList lines_of(const QString& task, const QString& kind) const {
        QStringList out;
        for (const LogLine& l : log)
            if (l.task == task && l.kind == kind) out << l.text;
        return out;
    }
};

} // namespace

class TestFlowClaude : public QObject {
    Q_OBJECT

  private slots:
    void chain_hands_the_answer_on_and_logs_the_run() {
        // The answer of a holds a marker that stands nowhere in the prompt of b, so finding it in
        // b's request proves the handover.
        FlowEnv env(
            Json{{"answers",
                  {{{"when", "do-task-A"},
                    {"text", "alpha found CANARY-7"},
                    {"usage", {{"input_tokens", 4000}, {"output_tokens", 500}}}},
                   {{"when", "do-task-B"}, {"text", "beta summarised"}}}}},
            Json{{"tasks", {task("a", "do-task-A"), task("b", "do-task-B")}}, {"links", {wire("a", "b")}}});
        QVERIFY2(env.ok(), qPrintable(env.server->error()));
        env.session->run_flow();
        QVERIFY(env.runner()->running());
        QVERIFY(env.wait_end());
        QCOMPARE(env.finished, QList<bool>{true});
        // The order counts: b may only start once a has answered.
        QCOMPARE(env.started, (QStringList{"a", "b"}));
        QCOMPARE(env.runner()->result(QStringLiteral("a")), QStringLiteral("alpha found CANARY-7"));
        QCOMPARE(env.runner()->result(QStringLiteral("b")), QStringLiteral("beta summarised"));
        // B was asked its own prompt plus A's answer, under the head line.
        bool handed = false;
        // Each matching body overwrites the result, so the last request for b decides, and both
        // the head line and the marker must be in that same request.
        for (const QString& body : env.bodies())
            if (body.contains(QStringLiteral("do-task-B")))
                handed = body.contains(QStringLiteral("Here is what the previous step produced:")) &&
                         body.contains(QStringLiteral("CANARY-7"));
        QVERIFY(handed);
        // The log: a start line, the agent's text, the end line with time, tokens and cost.
        QCOMPARE(env.lines_of(QStringLiteral("a"), QStringLiteral("note")).value(0),
                 QString::fromUtf8("plain Claude · working…"));
        QCOMPARE(env.lines_of(QStringLiteral("a"), QStringLiteral("text")),
                 QStringList{"alpha found CANARY-7"});
        // With 4000 tokens in and 500 out, a line such as "done · 2.3s · 4.5k tokens · $0.02"
        // fits. The pattern leaves the numbers open, as time and cost vary.
        const QString end = env.lines_of(QStringLiteral("a"), QStringLiteral("note")).last();
        QVERIFY2(QRegularExpression(
                     QString::fromUtf8("^done · [0-9]+\\.[0-9]s · [0-9.]+k tokens · \\$[0-9]+\\.[0-9]{2}$"))
                     .match(end)
                     .hasMatch(),
                 qPrintable(end));
    }

    void failure_and_always_arms() {
        // Every request not scripted for a task fails, so the first task fails (after the CLI's own
        // retries) and its failure arm runs; the success arm never does.
        FlowEnv env(
            Json{{"answers",
                  {{{"when", "do-task-FIX"}, {"text", "fixed it"}},
                   {{"when", "do-task-ALWAYS"}, {"text", "cleaned up"}},
                   {{"when", "do-task-OK"}, {"text", "should not run"}}}},
                 {"default",
                  {{"error",
                    {{"status", 400}, {"type", "invalid_request_error"}, {"message", "mock refuses"}}}}}},
            Json{{"tasks",
                  {task("a", "do-task-A"), task("ok", "do-task-OK"), task("fix", "do-task-FIX"),
                   task("always", "do-task-ALWAYS")}},
                 {"links", {wire("a", "ok"), wire("a", "fix", "failure"), wire("fix", "always", "always")}}});
        QVERIFY2(env.ok(), qPrintable(env.server->error()));
        env.session->run_flow();
        QVERIFY(env.runner()->running());
        QVERIFY(env.wait_end());
        // After a fails, its failure arm runs, then the task behind the always link; ok is passed
        // over.
        QCOMPARE(env.started, (QStringList{"a", "fix", "always"}));
        // A failure that an arm handles does not spoil the run.
        QCOMPARE(env.finished, QList<bool>{true});
        QCOMPARE(env.runner()->status(QStringLiteral("a")), QString::fromLatin1(hd::FAILED));
        // A task on an arm not taken stays idle instead of being marked as failed.
        QCOMPARE(env.runner()->status(QStringLiteral("ok")), QString::fromLatin1(hd::IDLE));
        QCOMPARE(env.runner()->status(QStringLiteral("fix")), QString::fromLatin1(hd::OK));
        // The server's side confirms it: no request for the skipped task was ever made.
        QVERIFY(!env.some_body_has(QStringLiteral("do-task-OK")));
        // The fix was handed what the failed task said.
        bool told = false;
        // A failed task hands its result on in the same way as a successful one, under the same
        // head line.
        for (const QString& body : env.bodies())
            if (body.contains(QStringLiteral("do-task-FIX")))
                told = body.contains(QStringLiteral("Here is what the previous step produced:"));
        QVERIFY(told);
        QVERIFY(env.lines_of(QStringLiteral("a"), QStringLiteral("note"))
                    .last()
                    .startsWith(QStringLiteral("failed (")));
    }

    // Each row adds one field to an otherwise runnable task, so the refusal can only be due to
    // that field.
    void what_a_layout_file_may_not_put_on_the_command_line_data() {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("refusal");
        // A name starting with dashes would be read by the CLI as an option of its own.
        QTest::newRow("agent that is an option")
            << QByteArray(R"({"agent": "--dangerously-skip-permissions"})") << "is not a usable agent name";
        QTest::newRow("agent with a blank")
            << QByteArray(R"({"agent": "rev iewer"})") << "is not a usable agent name";
        // The blank and the semicolon make this no plain model name, whatever a shell would do
        // with it.
        QTest::newRow("model with a shell word")
            << QByteArray(R"({"model": "opus; rm -rf ~"})") << "is not a model";
        QTest::newRow("model that is an option")
            << QByteArray(R"({"model": "--permission-mode=bypassPermissions x"})") << "is not a model";
        // The test creates this folder, so the refusal is for its place; the last row covers a
        // folder that is missing.
        QTest::newRow("folder outside the project")
            << QByteArray(R"({"cwd": "../elsewhere"})") << "is outside this project";
        QTest::newRow("absolute folder outside")
            << QByteArray(R"({"cwd": "/tmp"})") << "is outside this project";
        QTest::newRow("folder that is missing")
            << QByteArray(R"({"cwd": "nope"})") << "is not a directory under this project.";
    }
    void what_a_layout_file_may_not_put_on_the_command_line() {
        QFETCH(QByteArray, extra);
        QFETCH(QString, refusal);
        FlowEnv env(Json{{"answers", Json::array()}},
                    Json{{"tasks", {task("a", "do-task-A", Json::parse(extra.toStdString()))}}});
        QVERIFY2(env.ok(), qPrintable(env.server->error()));
        QDir(env.base.path()).mkpath(QStringLiteral("elsewhere"));
        env.session->run_flow();
        // The run is still going when run_flow() returns: even a refusal is reported later,
        // through the event loop.
        QVERIFY(env.runner()->running());
        // No claude has to start here, so a much shorter limit is enough.
        QVERIFY(env.wait_end(30000));
        // No failure link handles the task, so the failure spoils the whole run, unlike in the
        // test above.
        QCOMPARE(env.finished, QList<bool>{false});
        QCOMPARE(env.runner()->status(QStringLiteral("a")), QString::fromLatin1(hd::FAILED));
        // The refusal is the task's result as well as a log line.
        QVERIFY2(env.runner()->result(QStringLiteral("a")).contains(refusal),
                 qPrintable(env.runner()->result(QStringLiteral("a"))));
        // The reason is logged as an error line, followed by the end line for code 1.
        const QStringList notes = env.lines_of(QStringLiteral("a"), QStringLiteral("note"));
        QVERIFY(notes.join(QLatin1Char('|')).contains(refusal));
        QVERIFY(notes.last().startsWith(QStringLiteral("failed (1)")));
        // Neither a process nor a model call may exist, which shows that the check comes before
        // anything is started.
        QVERIFY(env.launcher()->findChildren<QProcess*>().isEmpty());
        QVERIFY(env.server->model_calls().isEmpty());
    }

    void folders_the_user_chose_and_folders_inside_run() {
        FlowEnv env(Json{{"answers",
                          {{{"when", "do-task-OUT"}, {"text", "ran outside"}},
                           {{"when", "do-task-IN"}, {"text", "ran inside"}}}}},
                    Json{{"tasks",
                          {task("out", "do-task-OUT", {{"cwd", "../elsewhere"}}),
                           task("in", "do-task-IN", {{"cwd", "sub dir"}})}}});
        QVERIFY2(env.ok(), qPrintable(env.server->error()));
        // Both folders must exist before the run starts, because a missing one is refused.
        QVERIFY(QDir(env.base.path()).mkpath(QStringLiteral("elsewhere")));
        QVERIFY(QDir(env.project).mkpath(QStringLiteral("sub dir")));
        // The same folder is refused in the test above. This flag is the whole difference: a
        // folder the user typed may lie outside the project, one from a layout file may not.
        env.flow()->task(QStringLiteral("out"))->cwd_from_user = true; // typed on the card
        env.session->run_flow();
        QVERIFY(env.runner()->running());
        QVERIFY(env.wait_end());
        QCOMPARE(env.finished, QList<bool>{true});
        // Links in the path are resolved, since claude reports its real working folder. This has
        // to come after the folders are made: a missing one gives an empty string, which every
        // body contains.
        const QString outside = QFileInfo(env.base.filePath(QStringLiteral("elsewhere"))).canonicalFilePath();
        const QString inside = QFileInfo(env.project + QStringLiteral("/sub dir")).canonicalFilePath();
        bool out_there = false, in_there = false;
        for (const QString& body : env.bodies()) {
            // The request tells the model the working folder, so the body shows where claude
            // really ran.
            if (body.contains(QStringLiteral("do-task-OUT"))) out_there = body.contains(outside);
            if (body.contains(QStringLiteral("do-task-IN"))) in_there = body.contains(inside);
        }
        QVERIFY(out_there);
        QVERIFY(in_there);
    }

    void an_agent_with_a_blank_prompt_gets_the_go_ahead() {
        // The answer has no "when", so it serves whatever is asked; the checks look at the
        // requests instead.
        FlowEnv env(Json{{"answers", {{{"text", "reviewed as told"}}}}},
                    Json{{"tasks", {task("a", "", {{"agent", "reviewer"}})}}});
        QVERIFY2(env.ok(), qPrintable(env.server->error()));
        // The agent's file lies in the project's .claude/agents folder, where claude looks the
        // name up, and has to be there before the run.
        QVERIFY(write_text(env.project + QStringLiteral("/.claude/agents/reviewer.md"),
                           "---\nname: reviewer\ndescription: Reviews\n---\nYou are MARKER-REVIEWER.\n"));
        env.session->run_flow();
        QVERIFY(env.runner()->running());
        QVERIFY(env.wait_end());
        QCOMPARE(env.finished, QList<bool>{true});
        // The marker stands only in the agent's file, so finding it shows that claude ran as that
        // agent.
        QVERIFY(env.some_body_has(QStringLiteral("MARKER-REVIEWER")));
        // An empty prompt would give claude nothing to do, so a standing sentence is sent in its
        // place.
        QVERIFY(env.some_body_has(QStringLiteral("do what you are for")));
        QCOMPARE(env.lines_of(QStringLiteral("a"), QStringLiteral("note")).value(0),
                 QString::fromUtf8("reviewer · working…"));
    }

    void stop_leaves_no_claude_behind() {
        // The server never finishes its answer, so the run can only end by being stopped. The
        // always link would start b after any end of a, which makes it the hardest case for a
        // stop.
        FlowEnv env(Json{{"answers", {{{"hang", true}}}}},
                    Json{{"tasks", {task("a", "do-task-A"), task("b", "do-task-B")}},
                         {"links", {wire("a", "b", "always")}}});
        QVERIFY2(env.ok(), qPrintable(env.server->error()));
        env.session->run_flow();
        QVERIFY(env.runner()->running());
        // The first model call proves that claude is up and waiting, so the stop hits a live
        // process and not one still starting.
        QVERIFY(wait_for([&] { return !env.server->model_calls().isEmpty(); }, 180000));
        QProcess* process = env.launcher()->findChild<QProcess*>();
        QVERIFY(process);
        // The id is read before the stop, since the process object gives 0 once the process has
        // ended and may itself be gone.
        const qint64 pid = process->processId();
        QVERIFY(pid > 0);
        env.runner()->stop();
        QVERIFY(env.wait_end(60000));
        QCOMPARE(env.finished, QList<bool>{false});
        QCOMPARE(env.runner()->status(QStringLiteral("a")), QString::fromLatin1(hd::STOPPED));
        // The stop must hold back even the always link, so b is neither started nor marked.
        QCOMPARE(env.runner()->status(QStringLiteral("b")), QString::fromLatin1(hd::IDLE));
        QCOMPARE(env.started, QStringList{"a"});
        // Signal 0 sends nothing and only asks whether the process exists. The call fails once it
        // has ended and been reaped, which can take a moment, hence the wait.
        QVERIFY(wait_for([&] { return ::kill(pid_t(pid), 0) != 0; }, 10000));
        // A stopped task is logged with -1, where a refused one has 1.
        QVERIFY(env.lines_of(QStringLiteral("a"), QStringLiteral("note"))
                    .last()
                    .startsWith(QStringLiteral("failed (-1)")));
    }

    void a_launcher_that_goes_mid_run_ends_the_run() {
        Sandbox sandbox;
        MockModelServer server(Json{{"answers", {{{"hang", true}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        apply_vars(sandbox, claude_vars(server));
        QTemporaryDir project;
        auto flow = Flow::from_dict(Json{{"tasks", {task("a", "do-task-A")}}});
        // Held by pointer so that the test can destroy it in the middle of the run, while the
        // runner lives on.
        auto launcher = std::make_unique<TaskLauncher>(project.path());
        // The runner reaches the launcher only through these two hooks and does not own it, so its
        // end has to be reported and cannot be noticed by the runner itself.
        FlowRunner runner(flow, launcher->run_hook(flow), launcher->cancel_hook());
        QList<bool> finished;
        QObject::connect(&runner, &FlowRunner::finished, [&](bool ok) { finished << ok; });
        QVERIFY(runner.start());
        QVERIFY(wait_for([&] { return !server.model_calls().isEmpty(); }, 180000));
        const qint64 pid = launcher->findChild<QProcess*>()->processId();
        // The list is compared right after this line without a wait, so the destructor itself has
        // to report the running task as ended, with no help from the event loop.
        launcher.reset();
        // Never stuck "running".
        QCOMPARE(finished, QList<bool>{false});
        QVERIFY(!runner.running());
        // Nobody asked for a stop, so the task counts as failed and not as stopped.
        QCOMPARE(runner.status(QStringLiteral("a")), QString::fromLatin1(hd::FAILED));
        // Destroying the launcher must end its claude too, and the id read earlier is all that is
        // left to check it by.
        QVERIFY(wait_for([&] { return ::kill(pid_t(pid), 0) != 0; }, 10000));
    }
};

HD_TEST_MAIN(TestFlowClaude)
#include "tst_flow_claude.moc"
