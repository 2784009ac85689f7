// Each terminal pane's own Claude Code status with the real `claude` in real panes: whether it
// runs there, which session it writes, that session's figures in the pane's pill and popup, the
// project's usage in the project list, and the same conversation resumed after a restart.
#include "agent_cli/active_agent.h"
#include "agent_cli/claude_processes.h"
#include "agent_cli/claude_status_transcripts.h"
#include "agent_cli/session_id.h"
#include "base/config.h"
#include "base/session.h"
#include "shell/group_chip.h"
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "shell/sidebar.h"
#include "shell/sidebar_row.h"
#include "shell/sidebar_text.h"
#include "shell/workspace_ask.h"
#include "terminal/agent_strays.h"
#include "terminal/context_popup.h"
#include "terminal/native_terminal.h"
#include "terminal/terminal_panel.h"
#include "tests/shell/sidebar_parts.h"
#include "tests/support/mock_model_server.h"
#include "tests/support/modal_answer.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_main.h"
#include "tests/terminal/terminal_panel_parts.h"
#include "tests/terminal/terminal_screen.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>

using hd::Json;
using hd::MainWindow;
using hd::ProjectWorkspace;
using hd::TerminalPanel;
using hd::test::Sandbox;
using hd::test::screen_of;

namespace {

// Follows an agent from the process under a pane's shell to what the window shows and saves about
// it. The lighter tests use a ProjectWorkspace alone and read the declared session or the command
// waiting for the shell. The others start the installed CLI against a mock model server; its
// variables go into the environment before the window opens, so that programs started in the panes
// see them. A restart is played by closing one MainWindow in an inner scope, waiting for its
// processes to end, and building a second one in the same Sandbox. WAIT_MS is the limit for
// polling, not a fixed delay.
constexpr int WAIT_MS = 60000;

// Turns off the update checker alone; the other options keep their defaults.
MainWindow::Options without_updates() {
    MainWindow::Options o;
    o.update_checker = false;
    return o;
}

QString row_value(const hd::ContextPopup& popup, const QString& label) {
    for (const auto& [l, v] : popup.row_texts())
        if (l == label) return v;
    // A marker instead of an empty string, so a failed comparison tells a missing row from a row
    // with no value.
    return QStringLiteral("<none>");
}

// The process ids of the claude runs under the window's panes, to wait for their end.
QList<qint64> claude_pids(MainWindow& w) {
    // One snapshot of the process tree serves all panes. A pane whose shell has not started, or
    // has no claude below it, adds nothing. Call this while the window is open, because the search
    // starts from the panes' shells.
    QList<qint64> out;
    const hd::ProcessTree tree = hd::process_tree();
    for (const QString& id : w.project_ids())
        for (TerminalPanel* t : w.workspace(id)->terminals().panels())
            if (const auto shell = t->terminal()->shell_pid())
                if (const auto pid = hd::claude_pid(*shell, tree)) out << *pid;
    return out;
}

} // namespace

class PaneAgentStatusTest : public QObject {
    Q_OBJECT
  private slots:
    // A fixed shell, so that the typed commands and the prompts do not depend on the login shell
    // of whoever runs the tests.
    void initTestCase() { qputenv("SHELL", "/bin/bash"); }

    void restored_panes_declare_their_session_data() {
        QTest::addColumn<QString>("cached");
        QTest::addColumn<bool>("claude");
        QTest::addColumn<bool>("transcript"); // Claude Code wrote one for the cached session
        QTest::addColumn<QStringList>("declared");
        const QString uuid = QStringLiteral("0b3c7a52-6f1e-4f43-9d8e-2a4b5c6d7e8f");
        QTest::newRow("known session") << uuid << true << true << QStringList{uuid};
        // Started in the pane and never sent anything: there is nothing to resume or to show.
        QTest::newRow("known session, never used") << uuid << true << false << QStringList{};
        QTest::newRow("none known") << QString() << true << false << QStringList{};
        // A cached text that does not have the form of a session id is not declared.
        QTest::newRow("not a session id") << QStringLiteral("../../etc") << true << false << QStringList{};
        // Id and transcript are both there, yet the saved panel's "claude" flag is false, and that
        // alone keeps the session from being declared.
        QTest::newRow("claude was not running") << uuid << false << true << QStringList{};
    }
    void restored_panes_declare_their_session() {
        QFETCH(QString, cached);
        QFETCH(bool, claude);
        QFETCH(bool, transcript);
        QFETCH(QStringList, declared);
        Sandbox box;
        const QString path = box.path("proj");
        QDir().mkpath(path);
        // The transcript is looked up by folder and id: the transcript root, then the encoded
        // project path, then the session id with ".jsonl". It has to exist before the layout is
        // restored.
        if (transcript)
            QVERIFY(hd::test::write_text(hd::transcript_root() + "/" + hd::encode_project_path(path) + "/" +
                                             cached + ".jsonl",
                                         R"({"type":"user","message":{"role":"user","content":"hi"}})"
                                         "\n"));
        ProjectWorkspace ws(hd::Project::make(path, "Demo", 0, "dddddddddddd"));
        // Stored under the same id as "terminal_id" in the panel below, which is how the restored
        // pane is matched with its session.
        if (!cached.isEmpty()) hd::save_pane_session(path, "eeee5555", cached);
        // Attached before restore_layout(), which declares the sessions while it runs; the list is
        // read straight afterwards without waiting.
        QSignalSpy spy(&ws, &ProjectWorkspace::sessionDeclared);
        const Json pane = {
            {"kind", "terminal"}, {"title", "zsh 1"}, {"claude", claude}, {"terminal_id", "eeee5555"}};
        ws.restore_layout(
            Json{{"t", "groups"},
                 {"active", 0},
                 {"groups",
                  Json::array({Json{{"name", "Main"},
                                    {"columns", Json::array({Json{{"panels", Json::array({pane})}}})}}})}});
        QStringList seen;
        for (const QList<QVariant>& args : spy)
            seen << args.at(0).toString();
        QCOMPARE(seen, declared);
        // value(0) of an empty list is an empty string, so in the rows that declare nothing the
        // pane must hold no session either.
        QCOMPARE(ws.terminals().panels()[0]->claude_session(), declared.value(0));
    }

    void start_button_starts_the_active_agent_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("session_kept");
        QTest::newRow("claude") << "claude"
                                << "claude" << false;
        QTest::newRow("codex") << "codex"
                               << "codex" << true; // Codex sessions are not tracked
    }
    void start_button_starts_the_active_agent() {
        QFETCH(QString, agent);
        QFETCH(QString, typed);
        QFETCH(bool, session_kept);
        Sandbox box;
        const QString path = box.path("proj");
        QDir().mkpath(path);
        hd::set_active_agent(agent);
        ProjectWorkspace ws(hd::Project::make(path, "Demo", 0, "ffffffffffff"));
        const QString uuid = QStringLiteral("0b3c7a52-6f1e-4f43-9d8e-2a4b5c6d7e8f");
        TerminalPanel* pane = ws.terminals().make_terminal();
        // The pane starts out with an earlier session, so the checks can tell whether starting the
        // agent drops it or leaves it alone.
        ws.terminals().remember_session(pane, uuid);
        // Its shell has not started (never shown): the command waits for it.
        emit pane->agentRequested(pane);
        // For Claude the command is the bare "claude" without --resume, although a session was
        // remembered: the button begins a new conversation.
        QCOMPARE(pane->terminal()->pending_command().value_or(""), typed);
        QCOMPARE(pane->claude_session(), session_kept ? uuid : QString());
        // The saved copy has to follow the pane's value, or a restart would bring back the session
        // that was just dropped.
        QCOMPARE(hd::load_pane_session(path, pane->uid()), session_kept ? uuid : QString());
        // The choice of agent is not tied to this workspace, so it is put back for the tests that
        // follow.
        hd::set_active_agent("claude");
    }

    void start_button_never_types_into_another_program() {
        Sandbox box;
        const QString path = box.path("proj");
        QDir().mkpath(path);
        ProjectWorkspace ws(hd::Project::make(path, "Demo", 0, "ffffffffffff"));
        ws.resize(1000, 600);
        ws.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ws));
        TerminalPanel* pane = ws.terminals().panels().empty() ? nullptr : ws.terminals().panels()[0];
        if (!pane) pane = ws.terminals().make_terminal();
        // The process id is known before the shell has written anything, so some output on the
        // screen is awaited too.
        QTRY_VERIFY_WITH_TIMEOUT(pane->terminal()->shell_pid().has_value() &&
                                     !screen_of(pane->terminal()).trimmed().isEmpty(),
                                 WAIT_MS);
        // Empty means that the shell itself is in front, ready for a command.
        QVERIFY(hd::foreground_program(pane->terminal()).isEmpty());
        pane->terminal()->send_command("sleep 30");
        QTRY_COMPARE_WITH_TIMEOUT(hd::foreground_program(pane->terminal()), QString("sleep"), WAIT_MS);
        hd::test::ModalAnswer answer;
        // Armed before the request, because the box is modal: the emit below returns only once it
        // has been answered.
        hd::test::answer_next_box(&answer, QMessageBox::AcceptRole);
        emit pane->agentRequested(pane);
        QCOMPARE(answer.seen, 1);
        QVERIFY2(answer.text.startsWith("“sleep” is running in this terminal."), qPrintable(answer.text));
        // Anything typed would be echoed and then run once sleep ends; end it and see.
        pane->terminal()->write("\x03");
        QTRY_VERIFY_WITH_TIMEOUT(hd::foreground_program(pane->terminal()).isEmpty(), WAIT_MS);
        // The sum tells output from echo: the typed line shows DONE_$((40+2)), and DONE_42 appears
        // only when the shell has run it.
        pane->terminal()->send_command("echo DONE_$((40+2))");
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(pane->terminal()).contains("DONE_42"), WAIT_MS);
        // Checked after DONE_42 is on the screen, by which time any text left waiting in the
        // terminal would have shown up.
        QVERIFY2(!screen_of(pane->terminal()).contains("claude"), qPrintable(screen_of(pane->terminal())));
        ws.shutdown();
    }

    void closing_a_pane_with_claude_running_asks_first() {
        // Claude Code started in a pane and never sent anything: after a restart the pane starts a
        // new conversation instead of resuming one Claude Code never wrote ("No conversation
        // found"). Before that, closing the pane while it runs asks; Cancel keeps it.
        if (!QFileInfo::exists(hd::test::claude_program())) QSKIP("claude is not installed in node_modules");
        Sandbox box;
        hd::test::MockModelServer server(Json{{"default", {{"text", "Noted."}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        for (const auto& [k, v] : hd::test::claude_vars(server))
            qputenv(k.toUtf8().constData(), v.toUtf8());
        const QString path = box.path("proj");
        QDir().mkpath(path);
        QVERIFY(hd::test::seed_claude_json(box.home(), path));
        // Kept outside the inner scope, so the second window can look up the same project.
        QString project_id;
        {
            MainWindow w(without_updates());
            w.resize(1400, 800);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            project_id = w.add_project(path).id;
            ProjectWorkspace* ws = w.workspace(project_id);
            ws->terminals().new_terminal(false);
            TerminalPanel* pane = ws->terminals().panels()[0];
            TerminalPanel* plain = ws->terminals().panels()[1];
            // launch_agent() works on the active pane, so the pane is chosen before the launch.
            ws->make_active(pane);
            QTRY_VERIFY_WITH_TIMEOUT(pane->terminal()->shell_pid().has_value(), WAIT_MS);
            w.launch_agent();
            QTRY_VERIFY_WITH_TIMEOUT(pane->claude_running(), WAIT_MS);
            // The id is known although nothing has been sent, which gives the case wanted here: a
            // session id without a conversation behind it.
            QTRY_VERIFY_WITH_TIMEOUT(hd::is_session_id(pane->claude_session()), WAIT_MS);
            const QList<qint64> pids = claude_pids(w);
            // One run for two panes: the plain one has no claude below its shell.
            QCOMPARE(pids.size(), 1);

            hd::test::ModalAnswer keep;
            hd::test::answer_next_box(&keep, QMessageBox::RejectRole, QMessageBox::Cancel);
            ws->close_panel(pane);
            QCOMPARE(keep.seen, 1);
            QVERIFY2(keep.text.contains("Claude Code is running in this terminal"), qPrintable(keep.text));
            // After Cancel both panes are still listed, and the next check finds the asked-about
            // pane's shell as well.
            QCOMPARE(ws->terminals().count(), 2);
            QVERIFY(pane->terminal()->shell_pid().has_value());

            // A pane with nothing running closes without a question.
            hd::test::ModalAnswer none;
            hd::test::answer_next_box(&none, QMessageBox::AcceptRole);
            // The shell has to be up, so that the case is an idle shell and not a pane in which
            // nothing has started.
            QTRY_VERIFY_WITH_TIMEOUT(plain->terminal()->shell_pid().has_value(), WAIT_MS);
            ws->close_panel(plain);
            QTRY_COMPARE(ws->terminals().count(), 1);
            QCOMPARE(none.seen, 0);
            // This answer was never used and is still waiting for a box; stopped here, it cannot
            // answer a later one.
            none.timer->stop();

            w.save();
            w.close(); // quit: no question, the pane is saved as running Claude Code
            // The first run has to be gone before the second window starts another in the same
            // folder.
            QVERIFY(hd::test::wait_processes_gone(pids));
        }
        MainWindow again(without_updates());
        ProjectWorkspace* ws = again.workspace(project_id);
        QCOMPARE(ws->terminals().count(), 1);
        TerminalPanel* pane = ws->terminals().panels()[0];
        // Read before the window is shown, while the shell has not started and the command is
        // still pending. It is a plain "claude", since the session of the first run had no
        // conversation to resume.
        QCOMPARE(pane->terminal()->pending_command().value_or(""), QString("claude"));
        QVERIFY(pane->claude_session().isEmpty());
        again.resize(1400, 800);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_VERIFY_WITH_TIMEOUT(pane->claude_running(), WAIT_MS);
        // Waits until claude has drawn its prompt mark; looking for the error text any earlier
        // could pass on a screen that is still blank.
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(pane->terminal()).contains(QStringLiteral("\u276F")), WAIT_MS);
        QVERIFY2(!screen_of(pane->terminal()).contains("No conversation found"),
                 qPrintable(screen_of(pane->terminal())));
        // Collected before the pane closes, since afterwards there is no shell left to search
        // from.
        const QList<qint64> pids = claude_pids(again);
        // Ending it by closing the pane, once the user agrees.
        hd::test::ModalAnswer end;
        hd::test::answer_next_box(&end, QMessageBox::AcceptRole);
        ws->close_panel(pane);
        QCOMPARE(end.seen, 1);
        QTRY_COMPARE(ws->terminals().count(), 0);
        QVERIFY(hd::test::wait_processes_gone(pids));
    }

    void closing_a_group_with_an_agent_running_asks_first_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("named");
        // The first value is the agent's id in the program, the second the name the question uses
        // for it.
        QTest::newRow("claude") << "claude"
                                << "Claude Code";
        QTest::newRow("codex") << "codex"
                               << "Codex";
    }
    void closing_a_group_with_an_agent_running_asks_first() {
        // The chip's Close group ends every pane of the group: with an agent running in one it
        // asks the question closing that pane asks, and Cancel keeps the group and the agent.
        QFETCH(QString, agent);
        QFETCH(QString, named);
        const QString program = agent == "codex" ? hd::test::codex_program() : hd::test::claude_program();
        if (!QFileInfo::exists(program)) QSKIP("the agent CLI is not installed in node_modules");
        Sandbox box;
        // The server and the Codex home are declared ahead of the window, so they are destroyed
        // after it and outlast the agent that uses them.
        hd::test::MockModelServer server(Json{{"default", {{"text", "Noted."}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        hd::test::CodexHome codex_home(server);
        QVERIFY(codex_home.ok());
        const auto vars = agent == "codex" ? hd::test::codex_vars(codex_home) : hd::test::claude_vars(server);
        for (const auto& [k, v] : vars)
            qputenv(k.toUtf8().constData(), v.toUtf8());
        const QString path = box.make_folder("proj");
        QVERIFY(hd::test::seed_claude_json(box.home(), path));
        MainWindow w(without_updates());
        w.resize(1400, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ProjectWorkspace* ws = w.workspace(w.add_project(path).id);
        // Decides which program launch_agent() starts further down; the test sets it back to
        // claude at its end.
        w.switch_agent(agent);
        ws->add_group("Agents");
        ws->terminals().new_terminal(true);
        TerminalPanel* pane = ws->terminals().panels().back();
        // The new group has become the active one, so the terminal was added there: index 1, after
        // the project's first group.
        QCOMPARE(ws->group_index(pane->dock_area()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(pane->terminal()->shell_pid().has_value(), WAIT_MS);
        // Kept as a number, so the process tree can be searched without going through the pane.
        const qint64 shell = *pane->terminal()->shell_pid();
        w.launch_agent(); // the active agent, in the active pane
        QTRY_COMPARE_WITH_TIMEOUT(hd::agent_cli_under(shell, hd::process_tree()), agent, WAIT_MS);

        // Listed while the shell is alive: once it has ended, its children get another parent and
        // can no longer be found from its id.
        QList<qint64> below; // the agent and whatever it started
        for (hd::Pid p : hd::descendants(shell, hd::process_tree()))
            below << p;

        hd::test::ModalAnswer keep;
        hd::test::answer_next_box(&keep, QMessageBox::RejectRole, QMessageBox::Cancel);
        // Stands for choosing Close group on the chip. The box is opened and answered inside the
        // emit, so the result can be checked on the next line.
        emit ws->chip(1)->closeRequested();
        QCOMPARE(keep.seen, 1);
        QCOMPARE(keep.title, QString("Close group"));
        QCOMPARE(keep.text, named + " is running in this terminal. Closing the terminal ends it.");
        QCOMPARE(ws->group_count(), 2);
        // Looks at the processes and not only at the group count, as Cancel has to leave the agent
        // itself running.
        QCOMPARE(hd::agent_cli_under(shell, hd::process_tree()), agent);

        hd::test::ModalAnswer end;
        hd::test::answer_next_box(&end, QMessageBox::AcceptRole);
        emit ws->chip(1)->closeRequested();
        QCOMPARE(end.seen, 1);
        QCOMPARE(ws->group_count(), 1);
        // Covers everything that was below the shell, so a child outliving the agent would fail
        // the test as well.
        QVERIFY(hd::test::wait_processes_gone(below));
        w.switch_agent("claude");
    }

    void codex_helpers_end_with_their_pane() {
        // The interactive codex starts helpers (its app server among them) in sessions of their
        // own, which the pane's hang-up does not reach: closing the pane ends them too.
        if (!QFileInfo::exists(hd::test::codex_program())) QSKIP("codex is not installed in node_modules");
        Sandbox box;
        hd::test::MockModelServer server(Json{{"default", {{"text", "Noted."}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        hd::test::CodexHome home(server);
        QVERIFY(home.ok());
        for (const auto& [k, v] : hd::test::codex_vars(home))
            qputenv(k.toUtf8().constData(), v.toUtf8());
        const QString path = box.make_folder("proj");
        MainWindow w(without_updates());
        w.resize(1400, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ProjectWorkspace* ws = w.workspace(w.add_project(path).id);
        w.switch_agent("codex");
        TerminalPanel* pane = ws->terminals().panels()[0];
        QTRY_VERIFY_WITH_TIMEOUT(pane->terminal()->shell_pid().has_value(), WAIT_MS);
        const qint64 shell = *pane->terminal()->shell_pid();
        w.launch_agent(); // the active agent: codex
        // Everything below the shell, and which of it is codex's in a session of its own.
        QList<qint64> below;
        // Each poll rebuilds the list of descendants just before it counts the strays, so when the
        // wait ends the list comes from the same moment as the helpers that were found.
        auto helpers = [&] {
            below.clear();
            for (hd::Pid p : hd::descendants(shell, hd::process_tree()))
                below << p;
            return hd::agent_strays(pid_t(shell)).size();
        };
        // Waits for a helper in a session of its own; closing the pane before one exists would not
        // exercise the cleanup.
        QTRY_VERIFY_WITH_TIMEOUT(helpers() > 0, WAIT_MS);
        QVERIFY(!below.isEmpty());
        hd::test::ModalAnswer end;
        hd::test::answer_next_box(&end, QMessageBox::AcceptRole);
        ws->close_panel(pane);
        QCOMPARE(end.seen, 1);
        QVERIFY2(end.text.contains("Codex is running in this terminal"), qPrintable(end.text));
        QTRY_COMPARE(ws->terminals().count(), 0);
        // The helpers are part of this list, so it empties only when they have ended along with
        // codex.
        QVERIFY(hd::test::wait_processes_gone(below, WAIT_MS));
        w.switch_agent("claude");
    }

    void real_claude_status_per_pane_and_after_a_restart() {
        if (!QFileInfo::exists(hd::test::claude_program())) QSKIP("claude is not installed in node_modules");
        Sandbox box;
        // The context figure is the sum of the three input counts: 1,000 + 20,000 + 500 = 21,500.
        // The 300 output tokens are not part of it and are shown on their own.
        const Json usage = {{"input_tokens", 1000},
                            {"cache_read_input_tokens", 20000},
                            {"cache_creation_input_tokens", 500},
                            {"output_tokens", 300}};
        hd::test::MockModelServer server(Json{{"default", {{"text", "Noted."}, {"usage", usage}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        for (const auto& [k, v] : hd::test::claude_vars(server))
            qputenv(k.toUtf8().constData(), v.toUtf8());
        const QString path = box.path("proj");
        QDir().mkpath(path);
        QVERIFY(hd::test::seed_claude_json(box.home(), path));

        QString session;
        QString project_id;
        {
            MainWindow w(without_updates());
            w.resize(1400, 800);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            project_id = w.add_project(path).id;
            ProjectWorkspace* ws = w.workspace(project_id);
            ws->terminals().new_terminal(false); // a second pane, where claude never runs
            QCOMPARE(ws->terminals().count(), 2);
            TerminalPanel* pane = ws->terminals().panels()[0];
            TerminalPanel* idle = ws->terminals().panels()[1];
            ws->make_active(pane);
            QTRY_VERIFY_WITH_TIMEOUT(pane->terminal()->shell_pid().has_value(), WAIT_MS);
            w.launch_agent(); // the active pane
            QTRY_VERIFY_WITH_TIMEOUT(pane->claude_running(), WAIT_MS);
            QVERIFY(!idle->claude_running());
            // The question is sent only after claude has drawn its prompt, when it is ready to
            // take input.
            QTRY_VERIFY_WITH_TIMEOUT(screen_of(pane->terminal()).contains(QStringLiteral("\u276F")), WAIT_MS);

            ws->ask_claude(QStringLiteral("What is in this folder?"));
            // The pane learns the session it writes; its transcript is that session's.
            QTRY_VERIFY_WITH_TIMEOUT(pane->usage().has_value() && pane->usage()->turns >= 1, WAIT_MS);
            session = pane->claude_session();
            QVERIFY2(hd::is_session_id(session), qPrintable(session));
            const QString transcript =
                hd::transcript_root() + "/" + hd::encode_project_path(path) + "/" + session + ".jsonl";
            QVERIFY2(QFileInfo::exists(transcript), qPrintable(transcript));
            // The id is also saved under the pane's own uid, which is where the restarted window
            // gets it from.
            QCOMPARE(hd::load_pane_session(path, pane->uid()), session);
            QCOMPARE(pane->usage()->context, 21500LL);
            // Status belongs to a pane and not to the project: the second pane shares the folder
            // but has neither figures nor a session.
            QVERIFY(!idle->usage() && idle->claude_session().isEmpty());
            QVERIFY(!hd::test::context_pill(*pane)->text().isEmpty());
            QVERIFY(hd::test::context_pill(*idle)->text().isEmpty());

            // The pill opens the popup with the session's rows.
            emit hd::test::context_pill(*pane)->clicked();
            hd::ContextPopup* popup = hd::test::context_popup(*pane);
            QVERIFY(popup && popup->isVisible());
            // The values come from the single mocked reply: one turn, 300 tokens of output, and
            // the 20,000 tokens read from the cache as the conversation.
            QCOMPARE(row_value(*popup, "claude"), QString("running"));
            QCOMPARE(row_value(*popup, "turns"), QString("1"));
            QCOMPARE(row_value(*popup, "output this session"), hd::fmt_tokens(300));
            QCOMPARE(row_value(*popup, "conversation"), hd::fmt_tokens(20000));
            popup->hide();

            // The project list shows the project's usage.
            hd::SidebarRow* row = w.sidebar()->row_widget(project_id);
            QVERIFY(row);
            // The expected text is made from the pane's own usage, which ties the list to the
            // pane. The prefix check after it rules out that both sides agree on a line without
            // figures.
            QTRY_COMPARE_WITH_TIMEOUT(hd::test::row_meta(*row)->text(),
                                      hd::project_meta_line(pane->usage(), false).text, WAIT_MS);
            QVERIFY(hd::test::row_meta(*row)->text().startsWith("ctx "));

            // Taken before close(), since closing shuts down the shells that the search starts
            // from.
            const QList<qint64> pids = claude_pids(w);
            QCOMPARE(pids.size(), 1);
            w.close(); // quit: saves, then shuts every pane down
            QVERIFY(hd::test::wait_processes_gone(pids));
        }

        // After a restart the pane resumes that very conversation and shows its figures again.
        MainWindow again(without_updates());
        ProjectWorkspace* ws = again.workspace(project_id);
        QVERIFY(ws);
        QCOMPARE(ws->terminals().count(), 2);
        TerminalPanel* pane = ws->terminals().panels()[0];
        // Known as soon as the window is built, before it is shown and before claude runs, so it
        // comes from what was saved.
        QCOMPARE(pane->claude_session(), session);
        // This session has a transcript, so the command resumes it, unlike that of a session in
        // which nothing was ever sent.
        QCOMPARE(pane->terminal()->pending_command().value_or(""), "claude --resume " + session);
        // The pane that never ran claude comes back as a plain shell with no command waiting.
        QVERIFY(!ws->terminals().panels()[1]->terminal()->pending_command());
        again.resize(1400, 800);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_VERIFY_WITH_TIMEOUT(pane->claude_running(), WAIT_MS);
        // The resumed conversation is on its screen.
        QTRY_VERIFY2_WITH_TIMEOUT(screen_of(pane->terminal()).contains("What is in this folder?"),
                                  qPrintable(screen_of(pane->terminal())), WAIT_MS);
        // Nothing is asked in this window, so 21,500 is still the figure of the turn before the
        // restart.
        QTRY_VERIFY_WITH_TIMEOUT(pane->usage().has_value() && pane->usage()->context == 21500, WAIT_MS);
        // Resuming goes on under the same id; a different one here would mean that a new
        // conversation had been started.
        QCOMPARE(pane->claude_session(), session);
        QVERIFY(!ws->terminals().panels()[1]->claude_running());
        const QList<qint64> pids = claude_pids(again);
        again.close();
        QVERIFY(hd::test::wait_processes_gone(pids));
    }
};

HD_TEST_MAIN(PaneAgentStatusTest)
#include "tst_pane_agent_status.moc"
