// CodexTurn against the real `codex exec --json` and the mock model server: new, resumed and
// review turns, the sandbox each permission mode asks for, and the ways a turn fails.
#include "agent_cli/cli_locator.h"
#include "agent_cli/codex_cli.h"
#include "chat/codex_invocation.h"
#include "chat/codex_turn.h"
#include "tests/support/run_recorder.h"
#include "tests/support/test_main.h"
#include "tests/support/test_paths.h"

#include <QProcess>
#include <QTemporaryDir>

using hd::Json;
using namespace hd::test;

namespace {

bool git(const QString& dir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("git"), args);
    // False when git cannot be started, runs longer than 30 seconds or exits with an error.
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// A project that is a git repository with one uncommitted change (codex works in repositories).
bool make_repo(const QString& dir) {
    // The chain stops at the first step that fails. The name and email go into the repository's
    // own config, so the commit does not depend on an identity set up on the machine. The last
    // write comes after the commit and leaves the added line `two` as the uncommitted change.
    return git(dir, {"init", "-q"}) && git(dir, {"config", "user.email", "t@example.com"}) &&
           git(dir, {"config", "user.name", "Test"}) &&
           write_text(dir + QStringLiteral("/app.txt"), "one\n") && git(dir, {"add", "."}) &&
           git(dir, {"commit", "-qm", "init"}) && write_text(dir + QStringLiteral("/app.txt"), "one\ntwo\n");
}

std::string body(const Json& call) {
    // Searching the whole serialised request finds a text wherever it sits in the structure.
    // dump() escapes quotes and newlines, so the texts searched for should contain neither.
    return call["body"].dump();
}

// (Kept out of the test class: moc misreads quotes inside macro arguments.)
QByteArray failed_turn_script() {
    // `cat` returns only at the end of standard input, so the events are printed once that input
    // has been closed. The other scripts begin the same way.
    return "cat > /dev/null\n"
           R"(echo '{"type":"thread.started","thread_id":"01a278bc-e063-7633-a807-5bb25ecd4b06"}')"
           "\n"
           R"(echo '{"type":"turn.failed","error":{"message":"quota exhausted"}}')"
           "\nexit 1\n";
}

QByteArray one_event_script(const QByteArray& line) {
    // The line is put between single quotes for the shell and so must not contain one. The
    // turn.completed after it lets the turn count as finished, and carries no usage.
    return "cat > /dev/null\necho '" + line + "'\necho '{\"type\":\"turn.completed\"}'\n";
}

QByteArray bare_events_script() {
    return "cat > /dev/null\n"
           R"(echo '{"type":"thread.started","thread_id":"01a278bc-e063-7633-a807-5bb25ecd4b06"}')"
           "\n"
           R"(echo '{"type":"thread.started"}')"
           "\n"
           R"(echo '{"type":"error"}')"
           "\n"
           R"(echo '{"type":"item.started","item":{"type":"agent_message","text":"early"}}')"
           "\n"
           R"(echo '{"type":"item.completed","item":{"type":"agent_message","text":" once "}}')"
           "\n"
           R"(echo '{"type":"turn.completed","usage":{"input_tokens":100,"output_tokens":20}}')"
           "\n";
}

QByteArray unfinished_turn_script() {
    // Exits with 0 but never sends turn.completed, so the exit code alone would suggest success.
    return "cat > /dev/null\n"
           R"(echo '{"type":"item.completed","item":{"type":"agent_message","text":"half"}}')"
           "\nexit 0\n";
}

} // namespace

// Tests that build an Env run the real command against a scripted model server; those that call
// install_fake_cli replay fixed events from a shell script and need neither server nor repository.
// In both, the recorder is attached before start(), because a turn can report and end while
// start() is still running, as failures_before_start shows.
class TestCodexTurn : public QObject {
    Q_OBJECT

    struct Env {
        // Members are destroyed in reverse order, so the home goes before the server it was built
        // from, and the sandbox goes last.
        Sandbox sandbox;
        std::unique_ptr<MockModelServer> server;
        std::unique_ptr<CodexHome> home;
        QTemporaryDir project;
        bool ok = false;
        explicit Env(const Json& script) {
            server = std::make_unique<MockModelServer>(script);
            // Returning here leaves `home` null and `ok` false, which is why each test checks
            // `env.ok` before doing anything else.
            if (!server->ok()) return;
            home = std::make_unique<CodexHome>(*server);
            apply_vars(sandbox, codex_vars(*home));
            ok = home->ok() && make_repo(project.path());
        }
    };

  private slots:
    void new_turn_runs_a_command_and_answers() {
        // The first answer asks for a tool, so the command's output has to go back to the model
        // before the second answer is given. That makes two model calls for one turn.
        Env env(Json{{"answers",
                      {{{"text", "Running it."},
                        {"tool", {{"name", "exec_command"}, {"input", {{"cmd", "echo codex-turn-hi"}}}}},
                        {"usage", {{"input_tokens", 100}, {"output_tokens", 20}}}},
                       {{"text", "It printed hi."}}}}});
        QVERIFY(env.ok);
        hd::CodexTurn turn(env.project.path());
        RunRecord rec;
        rec.attach(&turn);
        QVERIFY(turn.start(QStringLiteral("-c please run echo"))); // a message that looks like an option
        QVERIFY(rec.wait_done());
        QCOMPARE(rec.dones.size(), 1);
        // The final text joins both messages with a blank line, while `texts` holds them one by
        // one.
        QCOMPARE(rec.dones[0], qMakePair(0, QStringLiteral("Running it.\n\nIt printed hi.")));
        QCOMPARE(rec.texts, (QStringList{"Running it.", "It printed hi."}));
        QCOMPARE(rec.tools.size(), 1);
        QCOMPARE(rec.tools[0].first, QStringLiteral("Shell"));
        // Only the start and the command itself are checked, which leaves room for a shell wrapped
        // around the command.
        QVERIFY2(rec.tools[0].second.startsWith(QString::fromUtf8("Shell — ")) &&
                     rec.tools[0].second.contains(QStringLiteral("echo codex-turn-hi")),
                 qPrintable(rec.tools[0].second));
        // value(0) gives a default pair when nothing was recorded, so the comparison fails instead
        // of indexing an empty list. The newline that echo prints is gone from the output.
        QCOMPARE(rec.outputs.value(0), qMakePair(QStringLiteral("codex-turn-hi"), false));
        QVERIFY(!rec.usages.isEmpty());
        QCOMPARE(rec.usages.last().second, 0.0);
        QCOMPARE(rec.usages.last().first, turn.tokens());
        // The first answer alone accounts for 100 + 20 = 120 tokens; the second call may add to
        // that.
        QVERIFY(turn.tokens() >= 120);
        QVERIFY(hd::is_thread_id(turn.session_id()));
        const auto calls = env.server->model_calls();
        QCOMPARE(calls.size(), 2);
        QVERIFY(body(calls[0]).find("-c please run echo") != std::string::npos);
        // The default mode runs in the read-only sandbox.
        QVERIFY(body(calls[0]).find("`sandbox_mode` is `read-only`") != std::string::npos);
        // Shows that the command's result was sent back to the model and not just displayed.
        QVERIFY(body(calls[1]).find("function_call_output") != std::string::npos);
    }

    void resumed_turn_continues_the_thread() {
        Env env(
            Json{{"answers", {{{"text", "First answer, remember 4242."}}, {{"text", "Second answer."}}}}});
        QVERIFY(env.ok);
        // Declared outside the block so that the id outlives the first turn, which is destroyed
        // before the second begins. The id is all that the second turn object is given of the
        // first.
        QString thread;
        {
            hd::CodexTurn first(env.project.path());
            RunRecord rec;
            rec.attach(&first);
            QVERIFY(first.start(QStringLiteral("first message")));
            QVERIFY(rec.wait_done());
            QCOMPARE(rec.dones.value(0).first, 0);
            thread = first.session_id();
        }
        QVERIFY(hd::is_thread_id(thread));
        hd::CodexTurn second(env.project.path());
        RunRecord rec;
        rec.attach(&second);
        QVERIFY(second.start(QStringLiteral("second message"), thread, QStringLiteral("acceptEdits"),
                             QStringLiteral("gpt-5.5")));
        QVERIFY(rec.wait_done());
        QCOMPARE(rec.dones.value(0), qMakePair(0, QStringLiteral("Second answer.")));
        QCOMPARE(second.session_id(), thread);
        const auto calls = env.server->model_calls();
        QCOMPARE(calls.size(), 2);
        const std::string resumed = body(calls[1]);
        // The earlier exchange came along: the thread was resumed, not started anew.
        QVERIFY(resumed.find("first message") != std::string::npos);
        QVERIFY(resumed.find("remember 4242") != std::string::npos);
        QVERIFY(resumed.find("second message") != std::string::npos);
        // This is the sandbox that `acceptEdits` asks for.
        QVERIFY(resumed.find("`sandbox_mode` is `workspace-write`") != std::string::npos);
        // With a default, a request without a model gives an empty string and a failed comparison.
        QCOMPARE(calls[1]["body"].value("model", ""), std::string("gpt-5.5"));
    }

    void invalid_thread_id_starts_a_new_conversation() {
        Env env(Json{{"answers", {{{"text", "Fresh."}}}}});
        QVERIFY(env.ok);
        hd::CodexTurn turn(env.project.path());
        RunRecord rec;
        rec.attach(&turn);
        // The id is spelled like a command-line option. It must not stop the turn: a note says
        // that a new conversation starts, and the session id afterwards is a valid one.
        QVERIFY(turn.start(QStringLiteral("hello"),
                           QStringLiteral("--dangerously-bypass-approvals-and-sandbox")));
        QVERIFY(rec.wait_done());
        QCOMPARE(rec.dones.value(0).first, 0);
        QVERIFY(rec.notes.first().contains(QStringLiteral("starts a new conversation")));
        QVERIFY(hd::is_thread_id(turn.session_id()));
    }

    void review_turns_look_at_the_working_tree() {
        // Each `when` text ties an answer to a matching request, so order does not decide: the
        // first review below gets the second entry.
        Env env(Json{
            {"answers",
             {{{"when", "check the naming"}, {"text", "Review: names are fine."}},
              {{"when", "Review the current code changes"}, {"text", "Review: app.txt gained a line."}}}}});
        QVERIFY(env.ok);
        {
            hd::CodexTurn review(env.project.path());
            RunRecord rec;
            rec.attach(&review);
            // A thread id is never passed to a review, and an empty prompt does not fail it.
            QVERIFY(review.start(QString(), QStringLiteral("01a278bc-e063-7633-a807-5bb25ecd4b06"),
                                 QStringLiteral("bypassPermissions"), {}, {}, true));
            QVERIFY(rec.wait_done());
            QCOMPARE(rec.dones.value(0), qMakePair(0, QStringLiteral("Review: app.txt gained a line.")));
        }
        {
            hd::CodexTurn review(env.project.path());
            RunRecord rec;
            rec.attach(&review);
            // With a prompt, the review follows that text, and the answer tied to it comes back.
            QVERIFY(
                review.start(QStringLiteral("check the naming"), {}, QStringLiteral("plan"), {}, {}, true));
            QVERIFY(rec.wait_done());
            QCOMPARE(rec.dones.value(0), qMakePair(0, QStringLiteral("Review: names are fine.")));
        }
        const auto calls = env.server->model_calls();
        // A review may make more than one request, so the count is a lower bound and the checks
        // look at the first and the last call.
        QVERIFY(calls.size() >= 2);
        QVERIFY(body(calls.first()).find("`sandbox_mode` is `danger-full-access`") != std::string::npos);
        QVERIFY(body(calls.last()).find("check the naming") != std::string::npos);
    }

    void failures_before_start_data() {
        // Values streamed into a row must follow the order of these columns. A plain string
        // literal is stored as a QString, which fits the text columns.
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<bool>("no_cli");
        QTest::addColumn<bool>("review");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing cli") << "hi"
                                     << "" << true << false
                                     << QString::fromUtf8(hd::codex_cli::NOT_INSTALLED);
        // Two spaces, so a message of nothing but blanks counts as empty.
        QTest::newRow("empty message") << "  "
                                       << "" << false << false << "This message is empty.";
        QTest::newRow("missing folder")
            << "hi"
            << "/no/such/folder" << false << false << "`/no/such/folder` is not a directory.";
        // The prompt is empty here too, but a review may go without one, so the folder has to be
        // the reason given.
        QTest::newRow("review in a missing folder")
            << ""
            << "/no/such/folder" << false << true << "`/no/such/folder` is not a directory.";
    }
    void failures_before_start() {
        QFETCH(QString, prompt);
        QFETCH(QString, cwd);
        QFETCH(bool, no_cli);
        QFETCH(bool, review);
        QFETCH(QString, message);
        Sandbox sandbox;
        QTemporaryDir empty_bin;
        if (no_cli) {
            // The command is hidden in two ways, by a PATH holding only an empty folder and by a
            // probe that finds nothing. reset() follows so that an earlier lookup is not used
            // again.
            sandbox.set_env("PATH", empty_bin.path().toUtf8());
            hd::codex_cli::locator().set_probe([] { return QString(); });
            hd::codex_cli::locator().reset();
        } else {
            sandbox.set_env("PATH", (hd::test::node_bin() + QStringLiteral(":/usr/bin:/bin")).toUtf8());
        }
        QTemporaryDir project;
        hd::CodexTurn turn(project.path());
        RunRecord rec;
        rec.attach(&turn);
        // Nothing waits after this call, so the note and the single end with code 1 must both have
        // arrived by the time start() returns false.
        QVERIFY(!turn.start(prompt, {}, QStringLiteral("default"), {}, cwd, review));
        QCOMPARE(rec.notes, QStringList{message});
        QCOMPARE(rec.dones.size(), 1);
        QCOMPARE(rec.dones[0], qMakePair(1, message));
        // The turn has no process object among its children, so it was turned down before anything
        // was launched.
        QVERIFY(turn.findChildren<QProcess*>().isEmpty());
        // The locator is shared beyond this test, so the replaced probe has to be taken out again
        // for the tests that follow.
        if (no_cli) {
            hd::codex_cli::locator().set_probe(nullptr);
            hd::codex_cli::locator().reset();
        }
    }

    void cancel_ends_with_minus_one_once() {
        Env env(Json{{"answers", {{{"hang", true}}}}});
        QVERIFY(env.ok);
        hd::CodexTurn turn(env.project.path());
        RunRecord rec;
        rec.attach(&turn);
        QVERIFY(turn.start(QStringLiteral("never answered")));
        // Waits, for up to two minutes, until the request has reached the server, so that cancel()
        // hits a turn in progress and not one still starting.
        QVERIFY(wait_for([&] { return !env.server->model_calls().isEmpty(); }, 120000));
        turn.cancel();
        QVERIFY(rec.wait_done());
        // Cancelling a turn that has already ended must not report a second end.
        turn.cancel();
        rec.wait_done(300);
        QCOMPARE(rec.dones.size(), 1);
        QCOMPARE(rec.dones[0].first, -1);
    }

    void api_error_is_a_failure_said_once() {
        const Json error = {
            {"status", 400}, {"type", "invalid_request_error"}, {"message", "mock quota gone"}};
        // The list of answers is empty, so each request gets the default, which is the error.
        Env env(Json{{"answers", Json::array()}, {"default", {{"error", error}}}});
        QVERIFY(env.ok);
        hd::CodexTurn turn(env.project.path());
        RunRecord rec;
        rec.attach(&turn);
        QVERIFY(turn.start(QStringLiteral("hi")));
        QVERIFY(rec.wait_done());
        QCOMPARE(rec.dones.size(), 1);
        // The exact code is left open; it just has to differ from success.
        QVERIFY(rec.dones[0].first != 0);
        // filter() keeps the notes that contain the text, so the reason may stand inside a longer
        // sentence but must appear in only one note.
        QCOMPARE(rec.notes.filter(QStringLiteral("mock quota gone")).size(), 1);
    }

    void failed_turn_reports_its_reason() {
        Sandbox sandbox;
        QVERIFY(install_fake_cli(sandbox, sandbox.path("bin"), "codex", failed_turn_script()));
        hd::CodexTurn turn(sandbox.root());
        RunRecord rec;
        rec.attach(&turn);
        QVERIFY(turn.start(QStringLiteral("go")));
        QVERIFY(rec.wait_done());
        QCOMPARE(rec.dones.value(0).first, 1);
        QVERIFY(rec.notes.contains(QStringLiteral("quota exhausted")));
        // The id from thread.started is kept even though the turn failed.
        QCOMPARE(turn.session_id(), QStringLiteral("01a278bc-e063-7633-a807-5bb25ecd4b06"));
    }

    void bare_events_follow_their_rules() {
        Sandbox sandbox;
        QVERIFY(install_fake_cli(sandbox, sandbox.path("bin"), "codex", bare_events_script()));
        hd::CodexTurn turn(sandbox.root());
        RunRecord rec;
        rec.attach(&turn);
        QVERIFY(turn.start(QStringLiteral("go")));
        QVERIFY(rec.wait_done());
        // A thread.started without an id keeps the one before; an error without a message has
        // its own sentence; a message only counts once it is completed.
        QCOMPARE(turn.session_id(), QStringLiteral("01a278bc-e063-7633-a807-5bb25ecd4b06"));
        QCOMPARE(rec.notes, QStringList{QStringLiteral("Codex reported an error.")});
        // The event text is `" once "`, so the surrounding spaces are trimmed, and `early` from
        // item.started does not appear.
        QCOMPARE(rec.texts, QStringList{QStringLiteral("once")});
        // The single usage entry is the sum of both counts, 100 + 20.
        QCOMPARE(rec.usages, (QList<QPair<long long, double>>{qMakePair(120LL, 0.0)}));
        QCOMPARE(rec.dones.value(0), qMakePair(0, QStringLiteral("once")));
    }

    void exit_without_a_finished_turn_is_a_failure() {
        Sandbox sandbox;
        QVERIFY(install_fake_cli(sandbox, sandbox.path("bin"), "codex", unfinished_turn_script()));
        hd::CodexTurn turn(sandbox.root());
        RunRecord rec;
        rec.attach(&turn);
        QVERIFY(turn.start(QStringLiteral("go")));
        QVERIFY(rec.wait_done());
        // The process exited with 0, yet the turn ends with 1 because no turn.completed came. The
        // text received so far is still handed over.
        QCOMPARE(rec.dones.value(0), qMakePair(1, QStringLiteral("half")));
        QVERIFY(rec.notes.contains(QStringLiteral("`codex` ended without finishing its turn.")));
    }

    void recorded_stream_events_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("failed");
        // item.completed rows check the output and its failed flag, item.started rows the tool's
        // label. An empty tool or output column means that it is not checked.
        QTest::newRow("command ok, no output")
            << QByteArray(R"({"type":"item.completed","item":{"type":"command_execution","exit_code":0}})")
            << ""
            << "(no output)" << false;
        QTest::newRow("command failed, no output")
            << QByteArray(R"({"type":"item.completed","item":{"type":"command_execution","exit_code":1}})")
            << ""
            << "(failed, no output)" << true;
        // Without an exit code the command does not count as failed.
        QTest::newRow("command without exit code")
            << QByteArray(
                   R"({"type":"item.completed","item":{"type":"command_execution","aggregated_output":"x"}})")
            << ""
            << "x" << false;
        // The second change has no kind, but its path is listed all the same.
        QTest::newRow("two changed files")
            << QByteArray(
                   R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"a","kind":"update"},{"path":"b"}]}})")
            << ""
            << "a, b" << false;
        // Failure comes from the status here, not from an exit code, and the placeholder stays
        // `(no output)`, unlike the one for a failed command.
        QTest::newRow("failed change")
            << QByteArray(
                   R"({"type":"item.completed","item":{"type":"file_change","status":"failed","changes":[]}})")
            << ""
            << "(no output)" << true;
        // The kind of the change picks the tool's name: `add` gives Write here and `delete` gives
        // Delete in the next row.
        QTest::newRow("added file is Write")
            << QByteArray(
                   R"({"type":"item.started","item":{"type":"file_change","changes":[{"path":"n.txt","kind":"add"}]}})")
            << QString::fromUtf8("Write — n.txt") << "" << false;
        QTest::newRow("deleted file is Delete")
            << QByteArray(
                   R"({"type":"item.started","item":{"type":"file_change","changes":[{"path":"o.txt","kind":"delete"}]}})")
            << QString::fromUtf8("Delete — o.txt") << "" << false;
        QTest::newRow("command as a word list")
            << QByteArray(
                   R"({"type":"item.started","item":{"type":"command_execution","command":["ls","-la"]}})")
            << QString::fromUtf8("Shell — ls -la") << "" << false;
    }
    void recorded_stream_events() {
        QFETCH(QByteArray, line);
        QFETCH(QString, tool);
        QFETCH(QString, output);
        QFETCH(bool, failed);
        Sandbox sandbox;
        QVERIFY(install_fake_cli(sandbox, sandbox.path("bin"), "codex", one_event_script(line)));
        hd::CodexTurn turn(sandbox.root());
        RunRecord rec;
        rec.attach(&turn);
        QVERIFY(turn.start(QStringLiteral("go")));
        QVERIFY(rec.wait_done());
        // Holds for the rows with a failed command or change as well: a failed step does not make
        // the turn fail.
        QCOMPARE(rec.dones.value(0).first, 0);
        if (!tool.isEmpty()) QCOMPARE(rec.tools.value(0).second, tool);
        if (!output.isEmpty()) QCOMPARE(rec.outputs.value(0), qMakePair(output, failed));
        QVERIFY(rec.usages.isEmpty()); // a turn.completed without usage reports none
    }
};

HD_TEST_MAIN(TestCodexTurn)
#include "tst_codex_turn.moc"
