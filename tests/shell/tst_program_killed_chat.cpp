// The real program killed with SIGKILL while a chat's `claude` is answering: the CLI ends with
// it instead of finishing its turn with no window left to stop it.
#include "tests/support/mock_model_server.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_state.h"
#include "tests/support/running_processes.h"
#include "tests/support/test_main.h"
#include "tests/support/xvfb_server.h"

#include <csignal>

using hd::Json;
using namespace hd::test;

namespace {

constexpr int WAIT_MS = 90000;

qint64 claude_below(qint64 root) {
    for (const RunningProcess& p : processes_below(root))
        if (p.name == "claude") return p.pid;
    return 0;
}

} // namespace

class ProgramKilledChatTest : public QObject {
    Q_OBJECT
  private slots:
    void chat_claude_ends_with_the_program_killed_mid_answer() {
        XvfbServer x;
        if (!x.ok()) QSKIP("Xvfb is not available");
        // A slow answer, streamed for far longer than the test waits for the CLI to end.
        MockModelServer server(
            Json{{"default", {{"text", std::string(1200, 'x')}, {"chunks", 600}, {"delay_ms", 500}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        ProgramHome home;
        const QString project = home.make_project("alpha");
        QVERIFY(seed_claude_json(home.home(), project));
        const Json chat = {{"kind", "chat"}, {"title", "Chat"}, {"agent", "claude"}};
        QVERIFY(write_state_by_rename(
            workspace_file(project),
            workspace_state("alpha", 2,
                            Json::array({group_entry("Main", Json::array({column_entry({chat}, 900)}))}))));

        QProcessEnvironment env = home.environment();
        for (const auto& [name, value] : claude_vars(server)) {
            if (name == QLatin1String("PATH"))
                env.insert(name, env.value(name) + QLatin1Char(':') + value);
            else
                env.insert(name, value);
        }
        env.insert(QStringLiteral("DISPLAY"), x.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        ProgramRun run({project}, env);

        // The chat's message box has the keyboard once the window shows; a message goes out.
        QString window;
        QVERIFY2(run.wait_until(
                     [&] {
                         window = run_tool(x.display(), "xdotool",
                                           {"search", "--onlyvisible", "--pid", QString::number(run.pid())})
                                      .split('\n')
                                      .first();
                         return !window.isEmpty() || !run.running();
                     },
                     WAIT_MS) &&
                     !window.isEmpty(),
                 run.peek_stderr().constData());
        run_tool(x.display(), "xdotool", {"windowactivate", "--sync", window});
        qint64 cli = 0;
        QVERIFY2(run.wait_until(
                     [&] {
                         // Typed again until the CLI runs: the box may take the keyboard a little
                         // after the window shows.
                         if ((cli = claude_below(run.pid())) > 0) return true;
                         run_tool(x.display(), "xdotool", {"type", "--delay", "20", "tell me a story"});
                         run_tool(x.display(), "xdotool", {"key", "Return"});
                         return run.wait_until([&] { return (cli = claude_below(run.pid())) > 0; }, 5000);
                     },
                     WAIT_MS),
                 run.peek_stderr().constData());
        // Mid-answer: the model call is streaming.
        QVERIFY(run.wait_until([&] { return !server.model_calls().isEmpty(); }, WAIT_MS));

        QList<qint64> pids;
        for (const RunningProcess& p : processes_below(run.pid()))
            pids << p.pid;
        run.signal(SIGKILL);
        QVERIFY(run.wait_for_exit(WAIT_MS).finished);
        QTRY_VERIFY2_WITH_TIMEOUT(none_running({cli}), "claude went on after the program was killed",
                                  WAIT_MS);
        // Nothing the program started goes on either: the watcher and whatever the CLI started.
        QTRY_VERIFY_WITH_TIMEOUT(none_running(pids), WAIT_MS);
    }
};

HD_TEST_MAIN(ProgramKilledChatTest)
#include "tst_program_killed_chat.moc"
