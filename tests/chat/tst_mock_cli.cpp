// The real agent CLIs against the mock model server: a plain answer and one tool call round trip
// for each, checked from both ends (what the CLI printed, what the server received).
#include "tests/support/mock_model_server.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using hd::Json;
using namespace hd::test;

namespace {

// What one CLI process left behind. The defaults describe a process that never started: exit_code
// is -1 and finished is false, so the usual check "finished and exit code 0" fails for it just as
// it does for a timeout.
struct CliRun {
    int exit_code = -1;
    bool finished = false;
    QList<Json> events;
    QByteArray err;
};

// Blocks until the CLI is done: up to 20 seconds for the start and 180 seconds for the run. The
// input goes in whole before any output is read, and the events come from standard output only,
// while standard error is kept for failure messages.
CliRun run_cli(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               const QString& cwd, const QByteArray& input) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd);
    p.start(program, args);
    CliRun run;
    // Returns the untouched defaults, so err is empty and a failing QVERIFY2 prints no reason in
    // this case.
    if (!p.waitForStarted(20000)) return run;
    p.write(input);
    // Closing the channel gives the CLI its end of input. A program that reads its prompt until
    // the end would otherwise wait until the timeout.
    p.closeWriteChannel();
    run.finished = p.waitForFinished(180000);
    // On a timeout the process is killed and waited for, so it is not still running when QProcess
    // is destroyed. The flag finished stays false, which lets a caller tell a timeout from a
    // normal exit.
    if (!run.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    run.exit_code = p.exitCode();
    run.err = p.readAllStandardError();
    // The CLI prints one JSON value per line. Only objects become events; the empty piece that
    // split leaves after the last newline is not one of them.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        Json j = hd::parse_json(line.trimmed().toStdString());
        if (j.is_object()) run.events.push_back(std::move(j));
    }
    return run;
}

// Keeps the order in which the CLI printed the events. An event without a "type" reads as an empty
// string and so matches none of the types asked for here.
QList<Json> of_type(const QList<Json>& events, const char* type) {
    QList<Json> out;
    for (const Json& e : events)
        if (e.value("type", "") == type) out.push_back(e);
    return out;
}

// The whole request body as text, to look for what the CLI sent without walking its shape.
std::string body_text(const Json& request) {
    // The dump is JSON text, so quotes and line breaks in it are escaped. The phrases searched for
    // below contain neither and are found as they stand.
    return request["body"].dump();
}

// Runs the interactive `claude` in a pseudo-terminal, types a prompt once its input box shows and
// waits for the answer on the screen. Exit 0 when the answer appeared.
const char* const PTY_DRIVER = R"PY(
import os, pty, select, sys, time
program, answer = sys.argv[1], sys.argv[2].encode()
pid, fd = pty.fork()
if pid == 0:
    os.execv(program, [program])
out = b""
def pump_until(needle, seconds):
    global out
    end = time.time() + seconds
    while time.time() < end:
        if needle in out:
            return True
        r, _, _ = select.select([fd], [], [], 0.2)
        if r:
            try:
                out += os.read(fd, 65536)
            except OSError:
                return needle in out
    return needle in out
ok = pump_until("\u276f".encode(), 90)
if ok:
    time.sleep(1.0)
    os.write(fd, b"say hello")
    time.sleep(1.0)
    os.write(fd, b"\r")
    ok = pump_until(answer, 90)
os.kill(pid, 9)
sys.exit(0 if ok else 1)
)PY";

} // namespace

// Each slot builds its own server and project folder, so scripted answers and recorded calls do
// not carry over from one test to the next. The server must be a local that outlives the run,
// because its calls are read after the CLI has exited.
class TestMockCli : public QObject {
    Q_OBJECT

  private slots:
    void claude_answers_text() {
        // The nested braces build a list with one answer object, [{"text": ...}]. One brace level
        // fewer would give a different JSON shape.
        MockModelServer server(Json{{"answers", {{{"text", "Hello **from** the mock"}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        QTemporaryDir project;
        const auto run = run_cli(claude_program(), {"-p", "--output-format", "stream-json", "--verbose"},
                                 environment_with(claude_vars(server)), project.path(), "say hello please");
        QVERIFY2(run.finished && run.exit_code == 0, run.err.constData());
        const auto results = of_type(run.events, "result");
        QCOMPARE(results.size(), 1);
        QCOMPARE(results[0].value("result", ""), std::string("Hello **from** the mock"));
        // The fallback is true, so a result event without is_error fails the check instead of
        // passing it.
        QCOMPARE(results[0].value("is_error", true), false);
        // At least one call is required rather than exactly one, and the last is the one examined.
        const auto calls = server.model_calls();
        QVERIFY(!calls.isEmpty());
        QVERIFY(body_text(calls.last()).find("say hello please") != std::string::npos);
        // The prompt arrives as plain text on standard input and the CLI streams its answer.
        QCOMPARE(calls.last()["body"].value("stream", false), true);
    }

    // The first scripted answer asks for a tool, which the CLI really runs. The second is served
    // when the CLI calls the model again with the tool's output, so the run makes two model calls.
    void claude_runs_a_tool_and_sends_its_result_back() {
        MockModelServer server(
            Json{{"answers",
                  {{{"text", "Let me look."},
                    {"tool", {{"name", "Bash"}, {"input", {{"command", "echo tool-says-hi"}}}}}},
                   {{"text", "The tool said hi."}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        QTemporaryDir project;
        const auto run = run_cli(claude_program(), {"-p", "--output-format", "stream-json", "--verbose"},
                                 environment_with(claude_vars(server)), project.path(), "run echo");
        QVERIFY2(run.finished && run.exit_code == 0, run.err.constData());
        bool saw_result = false;
        // The CLI prints tool results as "user" events. The block's content is searched as dumped
        // text, so it does not matter whether it is a string or a list of parts.
        for (const Json& e : of_type(run.events, "user"))
            for (const Json& block : e["message"]["content"])
                if (block.value("type", "") == "tool_result" &&
                    block["content"].dump().find("tool-says-hi") != std::string::npos)
                    saw_result = true;
        QVERIFY(saw_result);
        const auto calls = server.model_calls();
        QCOMPARE(calls.size(), 2);
        // The printed event shows only that the tool ran; this shows that the model was told. The
        // word tool_result is looked for as well, since the echoed words also occur in the command
        // itself.
        const std::string second = body_text(calls[1]);
        QVERIFY(second.find("tool_result") != std::string::npos);
        QVERIFY(second.find("tool-says-hi") != std::string::npos);
        QCOMPARE(of_type(run.events, "result").value(0).value("result", ""),
                 std::string("The tool said hi."));
    }

    void codex_answers_text_read_from_stdin() {
        MockModelServer server(Json{{"answers", {{{"text", "Hello from codex"}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        // The home is built from the server, so the server has to exist first, and the home must
        // stay alive while codex runs.
        CodexHome home(server);
        QVERIFY(home.ok());
        QTemporaryDir project;
        // "-" takes the prompt from standard input, so text that looks like an option stays text.
        const auto run = run_cli(codex_program(), {"exec", "--json", "--skip-git-repo-check", "-"},
                                 environment_with(codex_vars(home)), project.path(), "-c looks like a flag");
        QVERIFY2(run.finished && run.exit_code == 0, run.err.constData());
        QCOMPARE(of_type(run.events, "thread.started").size(), 1);
        // Other completed items may be printed too, so the loop looks for one agent message with
        // exactly the scripted text.
        bool said = false;
        for (const Json& e : of_type(run.events, "item.completed"))
            if (e["item"].value("type", "") == "agent_message" &&
                e["item"].value("text", "") == "Hello from codex")
                said = true;
        QVERIFY(said);
        QCOMPARE(of_type(run.events, "turn.completed").size(), 1);
        const auto calls = server.model_calls();
        QCOMPARE(calls.size(), 1);
        QVERIFY(body_text(calls[0]).find("-c looks like a flag") != std::string::npos);
    }

    void codex_runs_a_command_and_sends_its_output_back() {
        // This codex offers its shell as the function "exec_command" taking {"cmd": ...}.
        MockModelServer server(
            Json{{"answers",
                  {{{"text", "Running it."},
                    {"tool", {{"name", "exec_command"}, {"input", {{"cmd", "echo codex-tool-hi"}}}}}},
                   {{"text", "It printed hi."}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        CodexHome home(server);
        QTemporaryDir project;
        const auto run = run_cli(codex_program(), {"exec", "--json", "--skip-git-repo-check", "-"},
                                 environment_with(codex_vars(home)), project.path(), "run echo");
        QVERIFY2(run.finished && run.exit_code == 0, run.err.constData());
        bool saw_output = false;
        // codex reports a command it ran as a completed item with the collected output in
        // aggregated_output. The output is searched, not compared, so a trailing newline does no
        // harm.
        for (const Json& e : of_type(run.events, "item.completed")) {
            const Json& item = e["item"];
            if (item.value("type", "") == "command_execution" &&
                item.value("aggregated_output", "").find("codex-tool-hi") != std::string::npos)
                saw_output = true;
        }
        QVERIFY(saw_output);
        const auto calls = server.model_calls();
        QCOMPARE(calls.size(), 2);
        const std::string second = body_text(calls[1]);
        // In codex requests a tool's output travels as function_call_output, where claude sends
        // tool_result.
        QVERIFY(second.find("function_call_output") != std::string::npos);
        QVERIFY(second.find("codex-tool-hi") != std::string::npos);
    }

    void interactive_claude_starts_without_first_run_screens() {
        // The seeded ~/.claude.json takes it past onboarding, the key question and the trust
        // dialog, straight to its input box.
        MockModelServer server(Json{{"answers", {{{"text", "Interactive hello"}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        Sandbox sandbox;
        QTemporaryDir project;
        // Symbolic links are resolved so that the seeded path and the process's working directory
        // are spelled the same. On macOS, for example, /var is a link to /private/var.
        const QString cwd = QFileInfo(project.path()).canonicalFilePath();
        QVERIFY(seed_claude_json(sandbox.home(), cwd));
        QProcessEnvironment env = environment_with(claude_vars(server));
        // Set after environment_with, so that it replaces any HOME already there and claude reads
        // the seeded file.
        env.insert(QStringLiteral("HOME"), sandbox.home());
        env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(cwd);
        // With "-c", Python's sys.argv[1] is the program and sys.argv[2] the text to wait for. One
        // word is enough, and it does not occur in the typed "say hello", so the echo of the
        // prompt cannot pass for the answer.
        p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(PTY_DRIVER),
                                            claude_program(), QStringLiteral("Interactive")});
        // The driver's own waits add up to about 182 seconds (90 + 1 + 1 + 90), so it reports its
        // own failure before this limit is reached.
        QVERIFY(p.waitForFinished(240000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(server.model_calls().size(), 1);
    }

    // The answer is scripted as 5 chunks with a delay of 150 ms. The result event must still hold
    // the complete text, not a single chunk.
    void slow_answer_still_arrives_whole() {
        MockModelServer server(
            Json{{"answers", {{{"text", "slowly but surely"}, {"chunks", 5}, {"delay_ms", 150}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        QTemporaryDir project;
        const auto run = run_cli(claude_program(), {"-p", "--output-format", "stream-json", "--verbose"},
                                 environment_with(claude_vars(server)), project.path(), "take your time");
        QVERIFY2(run.finished && run.exit_code == 0, run.err.constData());
        QCOMPARE(of_type(run.events, "result").value(0).value("result", ""),
                 std::string("slowly but surely"));
    }

    void error_answer_reaches_the_cli() {
        // claude retries even a 400 a few times, so the error is every answer here.
        MockModelServer server(
            Json{{"answers", Json::array()},
                 {"default",
                  {{"error",
                    {{"status", 400}, {"type", "invalid_request_error"}, {"message", "mock says no"}}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        QTemporaryDir project;
        const auto run = run_cli(claude_program(), {"-p", "--output-format", "stream-json", "--verbose"},
                                 environment_with(claude_vars(server)), project.path(), "hi");
        // Checked apart from the exit code: a run that never started has exit code -1, which would
        // satisfy the next check by itself.
        QVERIFY(run.finished);
        QVERIFY(run.exit_code != 0);
        const auto results = of_type(run.events, "result");
        QCOMPARE(results.size(), 1);
        QCOMPARE(results[0].value("is_error", false), true);
        // The message may sit in any field of the result, so the whole event is searched.
        QVERIFY(results[0].dump().find("mock says no") != std::string::npos);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included here,
// after the definition.
HD_TEST_MAIN(TestMockCli)
#include "tst_mock_cli.moc"
