// Ask Claude: a job typed into the pane where Claude Code runs, or into one where it is started
// for it; never into a bare shell. The real `claude` runs in real panes against the mock server.
#include "agent_cli/active_agent.h"
#include "base/config.h"
#include "base/notices.h"
#include "shell/project_workspace.h"
#include "shell/workspace_ask.h"
#include "terminal/native_terminal.h"
#include "terminal/terminal_panel.h"
#include "tests/shell/claude_workspace.h"
#include "tests/support/mock_model_server.h"
#include "tests/support/modal_answer.h"
#include "tests/support/test_main.h"
#include "tests/terminal/terminal_screen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <memory>

using hd::Json;
using hd::ProjectWorkspace;
using hd::Terminal;
using hd::TerminalPanel;
using hd::test::MockModelServer;
using hd::test::ModalAnswer;
using hd::test::Sandbox;
using hd::test::screen_of;

namespace {

constexpr int WAIT_MS = 60000;

// Every text block of every user message the CLI sent to the model.
QStringList user_texts(const MockModelServer& server) {
    QStringList out;
    for (const Json& call : server.model_calls())
        for (const QStringList& message : hd::test::user_messages(call["body"]))
            out << message;
    return out;
}

QList<QObject*> ask_waits(const ProjectWorkspace& ws) {
    return ws.findChildren<QObject*>(QStringLiteral("askClaudeWait"));
}

// One project with a shown workspace, the real `claude` pointed at a mock server, and a status
// poller feeding the workspace as the main window does.
struct Fixture : hd::test::ClaudeWorkspace {
    bool start(bool with_claude) {
        return ClaudeWorkspace::start(
            with_claude, "proj", "Demo", QSize(1200, 700),
            Json{{"text", "Noted."}, {"usage", {{"input_tokens", 120}, {"output_tokens", 30}}}});
    }

    // A terminal whose shell has printed its prompt.
    TerminalPanel* ready_terminal() {
        Terminal* t = ws->terminals().new_terminal(false);
        for (TerminalPanel* p : ws->terminals().panels())
            if (p->terminal() == t) {
                auto prompted = [&] {
                    return t->shell_pid().has_value() && !screen_of(t).trimmed().isEmpty();
                };
                if (QTest::qWaitFor(prompted, WAIT_MS / 6)) return p;
                // Seen about once in twenty runs on two loaded cores: bash, started, sits reading
                // its terminal without having written a byte (not even its first prompt). An
                // Enter makes it prompt; these tests are about what comes after the prompt.
                qWarning("no prompt yet: pressing Enter");
                t->write(QStringLiteral("\r"));
                if (!QTest::qWaitFor(prompted, WAIT_MS)) return nullptr;
                return p;
            }
        return nullptr;
    }
};

// Proves the shell took everything typed so far: a command run after it prints its answer.
bool shell_settled(Terminal* t, const QString& tag) {
    t->send_command(QStringLiteral("echo %1_$((40+2))").arg(tag));
    return QTest::qWaitFor([&] { return screen_of(t).contains(tag + QStringLiteral("_42")); }, WAIT_MS);
}

} // namespace

class WorkspaceAskTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { qputenv("SHELL", "/bin/bash"); }
    void init() { hd::test::reset_agent_and_notices(); }

    void question_text_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("line");
        QTest::newRow("one line") << "  Build a flow  "
                                  << "Build a flow";
        QTest::newRow("first line only") << "Build a flow\nwith two steps"
                                         << "Build a flow";
        QTest::newRow("cut to 160") << QString(200, 'x') << QString(160, 'x');
        QTest::newRow("markup is shown as text") << "<b>bold</b> & co"
                                                 << "&lt;b&gt;bold&lt;/b&gt; &amp; co";
    }
    void question_text() {
        QFETCH(QString, prompt);
        QFETCH(QString, line);
        QCOMPARE(hd::ask_claude_question(prompt),
                 "Claude Code isn't running in this project yet.<br><br>Start it in a terminal here and send "
                 "this?<br><br><i>" +
                     line + "</i>");
    }

    void typing_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("bracketed");
        QTest::addColumn<QString>("typed");
        QTest::newRow("plain") << "fix it\n\n" << false << "fix it";
        QTest::newRow("lines kept") << "a\nb\r\nc" << false << "a\nb\nc";
        QTest::newRow("as one paste") << "a\nb\n" << true << "\x1b[200~a\nb\x1b[201~";
        QTest::newRow("no escape out of the paste")
            << "x\x1b[201~; rm -rf ~\x03" << true << "\x1b[200~x[201~; rm -rf ~\x1b[201~";
        QTest::newRow("tabs stay") << "a\tb" << false << "a\tb";
    }
    void typing() {
        QFETCH(QString, prompt);
        QFETCH(bool, bracketed);
        QFETCH(QString, typed);
        QCOMPARE(hd::ask_claude_typing(prompt, bracketed), typed);
    }

    void foreground_data() {
        QTest::addColumn<int>("foreground");
        QTest::addColumn<bool>("claude");
        // Shell 100 runs claude 200 (its own group) with a tool child 201, and less 300.
        QTest::newRow("the shell itself") << 100 << false;
        QTest::newRow("unknown") << -1 << false;
        QTest::newRow("claude leads it") << 200 << true;
        QTest::newRow("a pager") << 300 << false;
        QTest::newRow("claude elsewhere") << 900 << false;
        QTest::newRow("claude under a wrapper") << 400 << true;
    }
    void foreground() {
        QFETCH(int, foreground);
        QFETCH(bool, claude);
        hd::ProcessTree tree;
        tree.children = {{100, {200, 300, 400}}, {200, {201}}, {400, {401}}, {1, {900}}};
        tree.comm = {{100, "bash"},  {200, "claude"}, {201, "bash"},
                     {300, "less"},  {400, "npx"},    {401, "/usr/lib/node_modules/bin/claude"},
                     {900, "claude"}};
        const std::map<hd::Pid, pid_t> groups = {{200, 200}, {201, 201}, {300, 300},
                                                 {400, 400}, {401, 400}, {900, 900}};
        auto pgid_of = [&](hd::Pid p) { return groups.count(p) ? groups.at(p) : pid_t(-1); };
        QCOMPARE(hd::claude_leads_foreground(100, foreground, tree, pgid_of), claude);
    }

    void prompt_ready_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("ready");
        QTest::newRow("input box") << QString::fromUtf8("Welcome\n╭────╮\n│ ❯  │\n╰────╯\n  ? for shortcuts")
                                   << true;
        QTest::newRow("input line") << QString::fromUtf8("────\n❯ \n────") << true;
        QTest::newRow("older box") << QString::fromUtf8("╭──╮\n│ > │\n╰──╯") << true;
        QTest::newRow("trust dialog")
            << QString::fromUtf8("Do you trust the files in this folder?\n❯ 1. Yes, proceed\n  2. No, exit")
            << false;
        QTest::newRow("API key question")
            << QString::fromUtf8(
                   "  Detected a custom API key in your environment\n  Do you want to use this API key?\n"
                   "    Yes\n  ❯ No (recommended)\n  enter to confirm · esc to cancel")
            << false;
        QTest::newRow("still starting") << QStringLiteral("$ claude\n") << false;
        QTest::newRow("shell prompt") << QStringLiteral("user@host:~$ ") << false;
    }
    void prompt_ready() {
        QFETCH(QString, screen);
        QFETCH(bool, ready);
        QCOMPARE(hd::claude_prompt_ready(screen), ready);
    }

    void empty_prompt_does_nothing() {
        Fixture f;
        QVERIFY(f.start(false));
        ModalAnswer box;
        hd::test::answer_next_box(&box, QMessageBox::RejectRole);
        f.ws->ask_claude("  \n ");
        QCoreApplication::processEvents(); // the question box would have been put up by now
        QCOMPARE(box.seen, 0);
        QCOMPARE(f.ws->terminals().count(), 0);
    }

    void bare_shell_and_cancel_types_nothing() {
        Fixture f;
        QVERIFY(f.start(false));
        TerminalPanel* pane = f.ready_terminal();
        QVERIFY(pane);
        ModalAnswer box;
        hd::test::answer_next_box(&box, QMessageBox::RejectRole);
        f.ws->ask_claude("touch SHOULD_NOT_RUN\nsecond line");
        QCOMPARE(box.seen, 1);
        QCOMPARE(box.title, QString("Ask Claude"));
        QVERIFY(box.text.endsWith("<i>touch SHOULD_NOT_RUN</i>"));
        QVERIFY(ask_waits(*f.ws).isEmpty());
        QVERIFY(shell_settled(pane->terminal(), "AFTER"));
        QVERIFY2(!screen_of(pane->terminal()).contains("SHOULD_NOT_RUN"),
                 qPrintable(screen_of(pane->terminal())));
        QVERIFY(!pane->terminal()->pending_command());
        QCOMPARE(f.ws->terminals().count(), 1);
    }

    void stale_snapshot_never_types_into_the_shell() {
        // The last snapshot saw claude in the pane, but it has ended since: the shell reads the
        // keyboard, so the pane is no target and the user is asked instead.
        Fixture f;
        QVERIFY(f.start(false));
        TerminalPanel* pane = f.ready_terminal();
        QVERIFY(pane);
        pane->set_claude(true, std::nullopt);
        QVERIFY(!hd::claude_in_foreground(pane->terminal()));
        ModalAnswer box;
        hd::test::answer_next_box(&box, QMessageBox::RejectRole);
        f.ws->ask_claude("touch SHOULD_NOT_RUN");
        QCOMPARE(box.seen, 1);
        QVERIFY(shell_settled(pane->terminal(), "AFTER"));
        QVERIFY2(!screen_of(pane->terminal()).contains("SHOULD_NOT_RUN"),
                 qPrintable(screen_of(pane->terminal())));
    }

    void closing_the_pane_ends_the_wait() {
        Fixture f;
        QVERIFY(f.start(false));
        ModalAnswer box;
        hd::test::answer_next_box(&box, QMessageBox::YesRole, QMessageBox::Yes);
        f.ws->ask_claude("Add a todo list");
        QCOMPARE(box.seen, 1);
        QCOMPARE(f.ws->terminals().count(), 1);
        TerminalPanel* pane = f.ws->terminals().panels()[0];
        QCOMPARE(f.ws->active_panel(), static_cast<hd::DockPanel*>(pane));
        QCOMPARE(ask_waits(*f.ws).size(), 1);
        ModalAnswer end; // Claude Code may be running there by now: closing asks first
        hd::test::answer_next_box(&end, QMessageBox::AcceptRole);
        f.ws->close_panel(pane);
        end.timer->stop();
        QTRY_VERIFY_WITH_TIMEOUT(ask_waits(*f.ws).isEmpty(), 5000); // well before the 20 s
    }

    void a_busy_active_pane_gets_a_new_terminal_instead() {
        Fixture f;
        QVERIFY(f.start(false));
        TerminalPanel* busy = f.ready_terminal();
        QVERIFY(busy);
        busy->terminal()->send_command("sleep 30");
        QTRY_COMPARE_WITH_TIMEOUT(hd::foreground_program(busy->terminal()), QString("sleep"), WAIT_MS);
        ModalAnswer box;
        hd::test::answer_next_box(&box, QMessageBox::YesRole, QMessageBox::Yes);
        f.ws->ask_claude("Add a todo list");
        QCOMPARE(f.ws->terminals().count(), 2);
        TerminalPanel* made = f.ws->terminals().panels()[1];
        QCOMPARE(f.ws->active_panel(), static_cast<hd::DockPanel*>(made));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(made->terminal()).contains("claude"), WAIT_MS); // typed there
        ModalAnswer end; // Claude Code may be running there by now: closing asks first
        hd::test::answer_next_box(&end, QMessageBox::AcceptRole);
        f.ws->close_panel(made);
        end.timer->stop();
        QTRY_VERIFY_WITH_TIMEOUT(ask_waits(*f.ws).isEmpty(), 5000);
        // Nothing went to the sleeping pane: whatever it was given would run once sleep ends.
        busy->terminal()->write("\x03");
        QVERIFY(shell_settled(busy->terminal(), "AFTER"));
        QVERIFY2(!screen_of(busy->terminal()).contains("claude"), qPrintable(screen_of(busy->terminal())));
    }

    void gives_up_says_so_and_leaves_the_pane() {
        // No snapshot ever sees Claude Code here (no poller), so the wait runs out.
        Fixture f;
        QVERIFY(f.start(false));
        TerminalPanel* pane = f.ready_terminal();
        QVERIFY(pane);
        pane->set_claude_session(QStringLiteral("0b3c7a52-6f1e-4f43-9d8e-2a4b5c6d7e8f"));
        ModalAnswer box;
        hd::test::answer_next_box(&box, QMessageBox::YesRole, QMessageBox::Yes);
        QElapsedTimer clock;
        clock.start();
        f.ws->ask_claude("touch SHOULD_NOT_RUN");
        QCOMPARE(f.ws->terminals().count(), 1); // the active terminal is used
        QVERIFY(pane->claude_session().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(ask_waits(*f.ws).isEmpty(), WAIT_MS + hd::ASK_WAIT_MS);
        QVERIFY2(clock.elapsed() >= hd::ASK_WAIT_MS - 500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(hd::pending_notices().contains(hd::ask_timeout_text()));
        QVERIFY(pane->terminal()->shell_pid().has_value());
        QVERIFY(shell_settled(pane->terminal(), "AFTER"));
        QVERIFY(!screen_of(pane->terminal()).contains("SHOULD_NOT_RUN"));
    }

    void types_into_the_running_claude() {
        if (!QFileInfo::exists(hd::test::claude_program())) QSKIP("claude is not installed in node_modules");
        Fixture f;
        QVERIFY(f.start(true));
        f.ws->terminals().new_terminal(false); // a bare shell first in panel order
        TerminalPanel* bare = f.ws->terminals().panels()[0];
        TerminalPanel* pane = f.ready_terminal();
        QVERIFY(pane);
        f.ws->terminals().start_agent(pane);
        QTRY_VERIFY_WITH_TIMEOUT(pane->claude_running(), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(pane->terminal()).contains(QStringLiteral("\u276F")), WAIT_MS);
        f.ws->make_active(bare);

        ModalAnswer box;
        hd::test::answer_next_box(&box, QMessageBox::RejectRole);
        const QString prompt = QStringLiteral("Build the flow\nwith two steps ASK_ONE");
        f.ws->ask_claude(prompt + "\n");
        QCOMPARE(box.seen, 0); // no question: it runs here
        QCOMPARE(f.ws->active_panel(), static_cast<hd::DockPanel*>(pane));
        // One request holding both lines, sent with the Enter.
        QTRY_VERIFY2_WITH_TIMEOUT(user_texts(*f.server).contains(prompt),
                                  qPrintable(user_texts(*f.server).join(" | ")), WAIT_MS);
        QVERIFY(ask_waits(*f.ws).isEmpty());
        QCOMPARE(f.ws->terminals().count(), 2);
    }

    void yes_starts_claude_then_asks_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<bool>("terminal_first");
        QTest::newRow("no terminals yet") << "claude" << false;
        QTest::newRow("codex active, in the active terminal") << "codex" << true;
    }
    void yes_starts_claude_then_asks() {
        QFETCH(QString, agent);
        QFETCH(bool, terminal_first);
        if (!QFileInfo::exists(hd::test::claude_program())) QSKIP("claude is not installed in node_modules");
        Fixture f;
        QVERIFY(f.start(true));
        hd::set_active_agent(agent);
        TerminalPanel* active = terminal_first ? f.ready_terminal() : nullptr;
        if (terminal_first) QVERIFY(active);
        ModalAnswer box;
        hd::test::answer_next_box(&box, QMessageBox::YesRole, QMessageBox::Yes);
        const QString prompt = QStringLiteral("Add a todo list ASK_TWO");
        f.ws->ask_claude(prompt);
        QCOMPARE(box.seen, 1);
        QCOMPARE(f.ws->terminals().count(), 1);
        TerminalPanel* pane = f.ws->terminals().panels()[0];
        if (active) QCOMPARE(pane, active);
        QCOMPARE(f.ws->active_panel(), static_cast<hd::DockPanel*>(pane));
        QTRY_VERIFY2_WITH_TIMEOUT(user_texts(*f.server).contains(prompt),
                                  qPrintable(screen_of(pane->terminal())), WAIT_MS);
        QVERIFY(pane->claude_running());
        QTRY_VERIFY_WITH_TIMEOUT(ask_waits(*f.ws).isEmpty(), 5000);
        // Exactly one request carries it: typed once.
        QCOMPARE(user_texts(*f.server).count(prompt), 1);
    }
};

HD_TEST_MAIN(WorkspaceAskTest)
#include "tst_workspace_ask.moc"
