// TaskRun against the real `claude` and the mock model server; a scripted fake CLI only for what
// the real one cannot be made to do (a crash mid-stream, bytes that are not UTF-8, odd exits).
#include "agent_cli/claude_cli.h"
#include "agent_cli/cli_locator.h"
#include "chat/task_run.h"
#include "tests/support/run_recorder.h"
#include "tests/support/test_main.h"
#include "tests/support/test_paths.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <unistd.h>

using hd::Json;
using namespace hd::test;

namespace {

// Runs agent tasks from start to finish and compares what a RunRecord collected (texts, tools,
// outputs, usages, notes, dones) with the exact values expected. The environment and the `claude`
// to be found are set up first, then the record is attached, and only then is the run started,
// because some failures are reported before start returns. Tests with the real CLI also look at
// the requests the mock server received, which shows what reached the model. Those with a fake CLI
// get their input from the shell scripts built below. A recurring rule is that a run ends with one
// done, whatever goes wrong.
const char* const INIT =
    R"({"type":"system","subtype":"init","session_id":"11111111-2222-3333-4444-555555555555"})";
// One assistant frame with a single text block. Scripts that print it without a result after it
// show what a run falls back on as its answer.
const char* const SAID =
    R"({"type":"assistant","message":{"id":"m1","content":[{"type":"text","text":"partial work"}]}})";

// Accepts only the lower-case 8-4-4-4-12 form. The real CLI picks its own session id, so a test
// can check the shape but not the value.
bool is_uuid(const QString& s) {
    static const QRegularExpression re(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return re.match(s).hasMatch();
}

// (Kept out of the test class: moc misreads quotes inside macro arguments.)
QByteArray crash_script() {
    // The `cat` reads the prompt to its end before anything is printed. `kill -9 $$` makes the
    // shell kill itself, so the process ends by a signal, with no exit code of its own and no
    // result line.
    return QByteArray("cat > /dev/null\necho '") + INIT + "'\necho '" + SAID + "'\nkill -9 $$\n";
}

QByteArray bad_utf8_script() {
    // Doubled backslashes leave the escapes for the shell's printf to turn into bytes. The first
    // printf gives three lines a reader must skip: plain text, an empty line, and `[1]`, which is
    // valid JSON but not an object. The later "mystery" frame is a well-formed object of an
    // unknown type.
    return QByteArray(
        "cat > /dev/null\n"
        "printf 'not json\\n\\n[1]\\n'\n"
        "printf '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"bad "
        "\\xff byte\"}]}}\\n'\n"
        "printf '{\"type\":\"mystery\"}\\n'\n"
        // a result split across two writes, in the middle of a UTF-8 sequence
        "printf '{\"type\":\"result\",\"result\":\"caf\\xc3'\nsleep 0.2\n"
        "printf '\\xa9\",\"total_cost_usd\":0.5,\"usage\":{\"input_tokens\":7}}\\n'\n");
}

// The data is made while the script runs, zero bytes turned into `x`, so the script itself stays a
// few lines long. The bare `echo` supplies the line feed that finally ends the long line.
QByteArray huge_line_script() {
    // 80 MB without a line feed, then a normal result.
    return "cat > /dev/null\nhead -c 80000000 /dev/zero | tr '\\0' 'x'\necho\n"
           R"(echo '{"type":"result","result":"survived"}')"
           "\n";
}

// The rows of fake_exit_without_result_data pick these by index, so their order matters. They
// don't read standard input themselves; the test puts the `cat` line in front.
QList<QByteArray> exit_scripts() {
    return {QByteArray("echo '") + SAID + "'\necho first >&2\necho 'second line' >&2\nexit 2\n",
            QByteArray("echo '") + SAID + "'\nexit 0\n",
            QByteArray(R"(echo '{"type":"result","is_error":true,"subtype":"error_max_turns"}')"
                       "\nexit 1\n")};
}

} // namespace

// QtTest runs each private slot as a test, except that a slot ending in `_data` supplies the rows
// for the one it is named after.
class TestTaskRun : public QObject {
    Q_OBJECT

  private slots:
    void real_claude_reports_text_tool_output_usage_and_answer() {
        Sandbox sandbox;
        // Two answers for two model calls: the first asks for a Bash command, the second is given
        // once the tool has run. The two-line command and the spaces around the final text are
        // there to check the shortening and trimming below.
        MockModelServer server(Json{
            {"answers",
             {{{"text", "I'll check."},
               {"tool", {{"name", "Bash"}, {"input", {{"command", "echo task-output-hi\n# second line"}}}}},
               {"usage",
                {{"input_tokens", 100},
                 {"output_tokens", 20},
                 {"cache_read_input_tokens", 50},
                 {"cache_creation_input_tokens", 10}}}},
              {{"text", "  Final **answer** here.  "}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        apply_vars(sandbox, claude_vars(server));
        QTemporaryDir project;
        hd::TaskRun run(project.path());
        RunRecord rec;
        rec.attach(&run);
        QVERIFY(run.start(QStringLiteral("Run the echo, then answer.")));
        QVERIFY(run.running());
        QVERIFY(rec.wait_done());
        QCOMPARE(rec.dones.size(), 1);
        QCOMPARE(rec.dones[0].first, 0);
        // The spaces around the mock's text are gone, both here and in the recorded texts, while
        // the Markdown stars are kept.
        QCOMPARE(rec.dones[0].second, QStringLiteral("Final **answer** here."));
        QCOMPARE(rec.texts, (QStringList{"I'll check.", "Final **answer** here."}));
        QCOMPARE(rec.tools.size(), 1);
        QCOMPARE(rec.tools[0].first, QStringLiteral("Bash"));
        // Only the first line of the command goes into the label; `# second line` is dropped.
        QCOMPARE(rec.tools[0].second, QString::fromUtf8("Bash — echo task-output-hi"));
        QCOMPARE(rec.outputs.size(), 1);
        QCOMPARE(rec.outputs[0], qMakePair(QStringLiteral("task-output-hi"), false));
        // The first message came as two frames repeating its usage: counted once (100+1+50+10).
        QVERIFY(!rec.usages.isEmpty());
        QCOMPARE(rec.usages.first().first, 161LL);
        // 322 is 2 × 161, the total that would appear if both frames of the first message were
        // counted.
        for (const auto& u : rec.usages)
            QVERIFY(u.first != 322LL);
        // The result's own totals and price come last and are what the run keeps.
        QVERIFY(run.cost() > 0.0);
        QCOMPARE(rec.usages.last(), qMakePair(run.tokens(), run.cost()));
        QVERIFY(run.tokens() > 0);
        QVERIFY(is_uuid(run.session_id()));
        QVERIFY(!run.running());
        // The prompt went in as plain text on standard input.
        const auto calls = server.model_calls();
        // One call for the prompt and one that follows the tool's output.
        QCOMPARE(calls.size(), 2);
        QVERIFY(calls[0]["body"].dump().find("Run the echo, then answer.") != std::string::npos);
    }

    void cancel_ends_with_minus_one_once() {
        Sandbox sandbox;
        // The model never answers, so the run can't finish by itself before the cancel.
        MockModelServer server(Json{{"answers", {{{"hang", true}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        apply_vars(sandbox, claude_vars(server));
        QTemporaryDir project;
        hd::TaskRun run(project.path());
        RunRecord rec;
        rec.attach(&run);
        QVERIFY(run.start(QStringLiteral("never answered")));
        // Waiting for the first request makes sure that the CLI is up and in the middle of its
        // work, so this is not a cancel during startup.
        QVERIFY(wait_for([&] { return !server.model_calls().isEmpty(); }, 120000));
        run.cancel();
        QVERIFY(rec.wait_done());
        // Cancelling a run that has already ended must not add a second done.
        run.cancel();
        rec.wait_done(300);
        QCOMPARE(rec.dones.size(), 1);
        QCOMPARE(rec.dones[0].first, -1);
        QVERIFY(!run.running());
    }

    // With no process to stop, the first cancel ends the run at once, with -1 and an empty answer
    // and without waiting on events. The run is then used up: a later start returns false and
    // reports nothing more.
    void cancel_before_start_and_twice() {
        hd::TaskRun run(QStringLiteral("/tmp"));
        RunRecord rec;
        rec.attach(&run);
        run.cancel();
        run.cancel();
        QCOMPARE(rec.dones.size(), 1);
        QCOMPARE(rec.dones[0], qMakePair(-1, QString()));
        QVERIFY(!run.start(QStringLiteral("too late")));
        QCOMPARE(rec.dones.size(), 1);
    }

    // Each row breaks one condition and keeps the others good, so the expected message doesn't
    // depend on the order in which start checks them.
    void failures_before_start_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<bool>("no_cli");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing cli") << "do it"
                                     << "" << true
                                     << QString::fromUtf8(
                                            "`claude` isn't on PATH — install the Claude Code CLI to "
                                            "run agent tasks.");
        QTest::newRow("blank prompt")
            << " \n\t "
            << "" << false
            << QString::fromUtf8("This task is empty — type what the agent should do, "
                                 "then run it again.");
        QTest::newRow("missing folder")
            << "do it"
            << "no/such/sub" << false
            << QStringLiteral("`no/such/sub` is not a directory under this project.");
    }
    void failures_before_start() {
        QFETCH(QString, prompt);
        QFETCH(QString, cwd);
        QFETCH(bool, no_cli);
        QFETCH(QString, message);
        Sandbox sandbox;
        QTemporaryDir empty_bin;
        if (no_cli) {
            sandbox.set_env("PATH", empty_bin.path().toUtf8());
            // The locator is shared by the whole test program and not owned by the sandbox. Its
            // probe is therefore replaced here and put back at the end, or later tests would go on
            // finding no CLI.
            hd::claude_cli::locator().set_probe([] { return QString(); });
            hd::claude_cli::locator().reset();
        } else {
            sandbox.set_env("PATH", (hd::test::node_bin() + QStringLiteral(":/usr/bin:/bin")).toUtf8());
        }
        QTemporaryDir project;
        hd::TaskRun run(project.path());
        RunRecord rec;
        rec.attach(&run);
        QVERIFY(!run.start(prompt, {}, {}, cwd));
        // Both came before start returned, and no process was made.
        QCOMPARE(rec.notes, QStringList{message});
        QCOMPARE(rec.dones.size(), 1);
        // The same message serves as the note and as the answer, with code 1.
        QCOMPARE(rec.dones[0], qMakePair(1, message));
        QVERIFY(!run.running());
        // A run's process is its QProcess child, so an empty list shows that none was created.
        QVERIFY(run.findChildren<QProcess*>().isEmpty());
        if (no_cli) {
            hd::claude_cli::locator().set_probe(nullptr);
            hd::claude_cli::locator().reset();
        }
    }

    void relative_folder_is_taken_under_the_project() {
        Sandbox sandbox;
        MockModelServer server(Json{{"answers", {{{"text", "in sub"}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        apply_vars(sandbox, claude_vars(server));
        QTemporaryDir project;
        QVERIFY(QDir(project.path()).mkpath(QStringLiteral("sub/dir")));
        hd::TaskRun run(project.path());
        RunRecord rec;
        rec.attach(&run);
        // After the prompt come the agent, the model, the folder and the unsupervised flag; the
        // empty braces leave the agent unset.
        QVERIFY(
            run.start(QStringLiteral("where am I"), {}, QStringLiteral("sonnet"), QStringLiteral("sub/dir")));
        QVERIFY(rec.wait_done());
        QCOMPARE(rec.dones.value(0).first, 0);
        const auto calls = server.model_calls();
        QVERIFY(!calls.isEmpty());
        const std::string body = calls[0]["body"].dump();
        // The request body contains the CLI's working folder, so the full path in it shows that
        // `sub/dir` was joined to the project path and used.
        QVERIFY(body.find((project.path() + QStringLiteral("/sub/dir")).toStdString()) != std::string::npos);
        // The model alias reached the CLI, which asked the server for a Sonnet model.
        QVERIFY(calls[0]["body"].value("model", "").find("sonnet") != std::string::npos);
    }

    void agent_of_the_project_is_used() {
        Sandbox sandbox;
        MockModelServer server(Json{{"answers", {{{"text", "reviewed"}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        apply_vars(sandbox, claude_vars(server));
        QTemporaryDir project;
        // The marker stands only in the agent's file and not in the prompt, so finding it in the
        // first request proves that the file's instructions were loaded.
        QVERIFY(write_text(
            project.filePath(QStringLiteral(".claude/agents/reviewer.md")),
            "---\nname: reviewer\ndescription: Reviews code\n---\nYou are the MARKER-REVIEWER agent.\n"));
        hd::TaskRun run(project.path());
        RunRecord rec;
        rec.attach(&run);
        QVERIFY(run.start(QStringLiteral("review this"), QStringLiteral("reviewer")));
        QVERIFY(rec.wait_done());
        // `value(0)` on an empty list gives a default pair instead of failing an assertion, and
        // that pair's empty text would still not match.
        QCOMPARE(rec.dones.value(0), qMakePair(0, QStringLiteral("reviewed")));
        const auto calls = server.model_calls();
        QVERIFY(!calls.isEmpty());
        QVERIFY(calls[0]["body"].dump().find("MARKER-REVIEWER") != std::string::npos);
    }

    void unsupervised_as_root_shows_the_refusal() {
        if (::geteuid() != 0) QSKIP("only root is refused");
        Sandbox sandbox;
        MockModelServer server(Json{{"answers", {{{"text", "should not run"}}}}});
        apply_vars(sandbox, claude_vars(server, false));
        // Clears a value that may come from the environment the tests run in, since with it set
        // root would be let through.
        sandbox.set_env("IS_SANDBOX", std::nullopt);
        QTemporaryDir project;
        hd::TaskRun run(project.path());
        RunRecord rec;
        rec.attach(&run);
        QVERIFY(run.start(QStringLiteral("write a file"), {}, {}, {}, true));
        QVERIFY(rec.wait_done());
        QCOMPARE(rec.dones.size(), 1);
        QVERIFY(rec.dones[0].first != 0);
        QVERIFY2(rec.notes.join(QLatin1Char('\n')).contains(QStringLiteral("cannot be used with root")),
                 qPrintable(rec.notes.join(QLatin1Char('|'))));
        // Nothing was said, so the refusal is the run's answer too.
        QVERIFY(rec.dones[0].second.contains(QStringLiteral("cannot be used with root")));
        // The refusal came before any request, so the mock's answer was never used.
        QVERIFY(server.model_calls().isEmpty());
    }

    void unsupervised_writes_without_asking() {
        Sandbox sandbox;
        QTemporaryDir project;
        // The path is needed before the server is made, because the scripted Write call contains
        // it; the expected label is built from it as well.
        const QString target = project.filePath(QStringLiteral("made.txt"));
        MockModelServer server(
            Json{{"answers",
                  {{{"tool",
                     {{"name", "Write"},
                      {"input", {{"file_path", target.toStdString()}, {"content", "made\n"}}}}}},
                   {{"text", "Wrote it."}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        apply_vars(sandbox, claude_vars(server, true)); // IS_SANDBOX=1, for root
        hd::TaskRun run(project.path());
        RunRecord rec;
        rec.attach(&run);
        QVERIFY(run.start(QStringLiteral("write made.txt"), {}, {}, {}, true));
        QVERIFY(rec.wait_done());
        QCOMPARE(rec.dones.value(0), qMakePair(0, QStringLiteral("Wrote it.")));
        QCOMPARE(rec.tools.value(0).second, QString::fromUtf8("Write — ") + target);
        // The file on disk is the proof: the tool was not just announced but ran, with nobody
        // there to approve it.
        QCOMPARE(read_bytes(target), QByteArray("made\n"));
    }

    void api_error_is_a_failure_with_its_reason() {
        Sandbox sandbox;
        // With no answers listed, the very first call already gets the default, a 400 error.
        MockModelServer server(
            Json{{"answers", Json::array()},
                 {"default",
                  {{"error",
                    {{"status", 400}, {"type", "invalid_request_error"}, {"message", "mock refuses"}}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        apply_vars(sandbox, claude_vars(server));
        QTemporaryDir project;
        hd::TaskRun run(project.path());
        RunRecord rec;
        rec.attach(&run);
        QVERIFY(run.start(QStringLiteral("hi")));
        QVERIFY(rec.wait_done());
        QCOMPARE(rec.dones.size(), 1);
        QVERIFY(rec.dones[0].first != 0);
        QVERIFY2(rec.notes.join(QLatin1Char('\n')).contains(QStringLiteral("mock refuses")),
                 qPrintable(rec.notes.join(QLatin1Char('|'))));
    }

    // ---- a scripted fake `claude` for what the real one cannot be made to do ----

    void fake_crash_mid_stream_is_a_failure() {
        Sandbox sandbox;
        QVERIFY(install_fake_cli(sandbox, sandbox.path("bin"), "claude", crash_script()));
        hd::TaskRun run(sandbox.root());
        RunRecord rec;
        rec.attach(&run);
        QVERIFY(run.start(QStringLiteral("go")));
        QVERIFY(rec.wait_done());
        QCOMPARE(rec.dones.size(), 1);
        // 128 + 9 = 137, the shell's way of giving death by signal 9 as an exit code. No result
        // arrived, so the last text said becomes the answer.
        QCOMPARE(rec.dones[0], qMakePair(128 + 9, QStringLiteral("partial work")));
        QVERIFY(rec.notes.contains(QStringLiteral("`claude` was killed (signal 9).")));
        // The id came with the init frame, so it is known even though the run crashed.
        QCOMPARE(run.session_id(), QStringLiteral("11111111-2222-3333-4444-555555555555"));
    }

    void fake_bad_utf8_and_junk_lines_are_read_through() {
        Sandbox sandbox;
        QVERIFY(install_fake_cli(sandbox, sandbox.path("bin"), "claude", bad_utf8_script()));
        hd::TaskRun run(sandbox.root());
        RunRecord rec;
        rec.attach(&run);
        QVERIFY(run.start(QStringLiteral("go")));
        QVERIFY(rec.wait_done());
        // The byte 0xFF is never valid in UTF-8 and becomes U+FFFD, whose own encoding is EF BF
        // BD. The rest of the line is kept, and the junk lines add no text.
        QCOMPARE(rec.texts, QStringList{QString::fromUtf8("bad \xEF\xBF\xBD byte")});
        // The two bytes of `é`, C3 and A9, arrive in separate writes. Decoding each piece by
        // itself would spoil both halves, so the bytes have to be joined before they are decoded.
        QCOMPARE(rec.dones.value(0), qMakePair(0, QString::fromUtf8("café")));
        // The result gives only `input_tokens`; the counts it leaves out add nothing.
        QCOMPARE(run.tokens(), 7LL);
        QCOMPARE(run.cost(), 0.5);
    }

    void fake_exit_without_result_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("note");
        // The script's own code is kept, and the last stderr line must be a note by itself,
        // because `contains` on a string list compares whole entries.
        QTest::newRow("exit 2, two stderr lines") << exit_scripts()[0] << 2 << "second line";
        // Exit code 0 is not enough for success: without a result frame the run reports 1.
        QTest::newRow("exit 0 without a result")
            << exit_scripts()[1] << 1 << "`claude` ended without a result.";
        QTest::newRow("error result") << exit_scripts()[2] << 1 << "Stopped: error_max_turns";
    }
    void fake_exit_without_result() {
        QFETCH(QByteArray, script);
        QFETCH(int, code);
        QFETCH(QString, note);
        Sandbox sandbox;
        QVERIFY(install_fake_cli(sandbox, sandbox.path("bin"), "claude", "cat > /dev/null\n" + script));
        hd::TaskRun run(sandbox.root());
        RunRecord rec;
        rec.attach(&run);
        QVERIFY(run.start(QStringLiteral("go")));
        QVERIFY(rec.wait_done());
        QCOMPARE(rec.dones.size(), 1);
        QCOMPARE(rec.dones[0].first, code);
        QVERIFY2(rec.notes.contains(note), qPrintable(rec.notes.join(QLatin1Char('|'))));
    }

    void fake_that_cannot_be_executed_still_ends_once() {
        Sandbox sandbox;
        const QString bin = sandbox.path("bin");
        // The file exists and is executable, but its interpreter doesn't, so it can be found and
        // still fails when it is executed.
        QVERIFY(write_text(bin + QStringLiteral("/claude"), "#!/nonexistent/interpreter\n"));
        QFile::setPermissions(bin + QStringLiteral("/claude"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // PATH holds only this folder, so no real `claude` can be picked up instead.
        sandbox.set_env("PATH", bin.toUtf8());
        hd::TaskRun run(sandbox.root());
        RunRecord rec;
        rec.attach(&run);
        // The return value is left unchecked on purpose: what counts is that one done with a
        // non-zero code and some note arrive.
        run.start(QStringLiteral("go"));
        QVERIFY(rec.wait_done());
        QCOMPARE(rec.dones.size(), 1);
        QVERIFY(rec.dones[0].first != 0);
        QVERIFY(!rec.notes.isEmpty());
    }

    void huge_line_does_not_stall_the_run() {
        Sandbox sandbox;
        // 80 MB without a line feed, then a normal result: the reader drops the runaway line.
        QVERIFY(install_fake_cli(sandbox, sandbox.path("bin"), "claude", huge_line_script()));
        hd::TaskRun run(sandbox.root());
        RunRecord rec;
        rec.attach(&run);
        QVERIFY(run.start(QStringLiteral("go")));
        QVERIFY(rec.wait_done());
        // This answer comes from the line after the huge one, so reading picked up again at the
        // next line feed.
        QCOMPARE(rec.dones.value(0), qMakePair(0, QStringLiteral("survived")));
    }

    void destroying_a_running_run_kills_its_process() {
        Sandbox sandbox;
        // `exec` replaces the shell with `sleep`, so the recorded pid is that of the sleeping
        // process and not of a parent shell.
        QVERIFY(install_fake_cli(sandbox, sandbox.path("bin"), "claude", "exec sleep 300\n"));
        // Declared outside the block so that the record outlives the run it is attached to.
        RunRecord rec;
        qint64 pid = 0;
        {
            hd::TaskRun run(sandbox.root());
            rec.attach(&run);
            QVERIFY(run.start(QStringLiteral("go")));
            QVERIFY(wait_for([&] { return run.findChild<QProcess*>()->processId() > 0; }));
            // Copied now, because the QProcess is destroyed together with the run.
            pid = run.findChild<QProcess*>()->processId();
        }
        QVERIFY(pid > 0);
        // Signal 0 sends nothing and only asks whether the pid exists. A dead child that has not
        // been reaped still counts as existing, so this also needs the process to have been waited
        // for.
        QVERIFY(wait_for([&] { return ::kill(pid_t(pid), 0) != 0; }, 10000));
    }
};

HD_TEST_MAIN(TestTaskRun)
#include "tst_task_run.moc"
