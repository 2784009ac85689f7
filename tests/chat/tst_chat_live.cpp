// ChatConversation while an answer is under way, with the real `claude` against the mock model
// server: answers drawn as they stream, the final output figures, API retries, and permission
// mode changes that the running CLI takes, refuses, or needs a restart for.
#include "agent_cli/session_id.h"
#include "chat/chat_conversation.h"
#include "chat/mode_switch.h"
#include "chat/tools_dialog.h"
#include "chat/transcript_replay.h"
#include "tests/chat/chat_fixture.h"
#include "tests/support/test_main.h"

#include <QSignalSpy>
#include <unistd.h>

using hd::AgentProcess;
using hd::ChatConversation;
using hd::FeedKind;
using hd::Json;
using hd::ModeRoute;
using hd::SendResult;
using namespace hd::test;

namespace {

using Env = ChatEnv;

// Keeps what a chat signals, in order, so that a test can look afterwards at states that were
// visible only for a moment. The connections hold the address of the record, so it must not be
// copied or moved once attached, and it has to be attached before the first send.
struct LiveRecord {
    QStringList live;     // every liveTextChanged
    QStringList statuses; // every statusChanged
    QStringList applied;  // every permissionModeApplied
    void attach(ChatConversation* c) {
        QObject::connect(c, &ChatConversation::liveTextChanged, [this](const QString& t) { live << t; });
        QObject::connect(c, &ChatConversation::statusChanged, [this](const QString& t) { statuses << t; });
        QObject::connect(c, &ChatConversation::permissionModeApplied,
                         [this](const QString& f) { applied << f; });
    }
};

// Gives the argument that follows a flag, or an empty string if the flag is absent or stands last.
// The test for a negative index is needed: without it, -1 + 1 would pick the first argument of the
// list.
QString arg_after(const QStringList& args, const char* flag) {
    const qsizetype i = args.indexOf(QString::fromLatin1(flag));
    return i < 0 ? QString() : args.value(i + 1);
}

// What an overloaded API answers (the CLI retries it).
Json overloaded() {
    return Json{{"error", {{"status", 529}, {"type", "overloaded_error"}, {"message", "Overloaded"}}}};
}

// Describes an answer that is sent in pieces with pauses, which leaves a test time to act in the
// middle of it. The "when" key is set only on request, and the test that uses it puts the same
// word into its prompt.
Json slow_answer(const char* text, int chunks, int delay_ms, const char* when = nullptr) {
    Json answer{{"text", text}, {"chunks", chunks}, {"delay_ms", delay_ms}};
    if (when) answer["when"] = when;
    return answer;
}

} // namespace

// Both enums are used as column types in mode_change_route_data, and Qt can store them in a test
// row only once they are declared as metatypes. The macro has to stand at global scope and before
// that use.
Q_DECLARE_METATYPE(AgentProcess)
Q_DECLARE_METATYPE(ModeRoute)

class TestChatLive : public QObject {
    Q_OBJECT

  private slots:
    // ---- answers as they stream -------------------------------------------------------------

    void an_answer_is_shown_while_it_streams() {
        const char* text = "The first part of a long answer, then the second part, and the end.";
        Env env(Json{{"answers", {slow_answer(text, 6, 120)}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        ChatConversation chat(env.setup());
        LiveRecord live;
        live.attach(&chat);
        chat.send(QStringLiteral("write a long answer"));
        // Part of the answer is there before the answer is finished.
        QVERIFY(wait_for([&] { return !chat.live_text().isEmpty(); }, 120000));
        // Text on display does not end the turn: the chat stays busy until the whole answer is in.
        QVERIFY(chat.busy());
        QVERIFY(QString::fromUtf8(text).startsWith(chat.live_text()));
        // While it streams, the text lives in live_text() alone. It becomes an item of the feed at
        // the end, so drawing both cannot show the answer twice.
        QCOMPARE(of_kind(chat, FeedKind::Bubble).size(), 1); // only the user's, so far
        QVERIFY(wait_idle(chat));
        // It grew piece by piece, each a prefix of the answer, and was let go at the end.
        QStringList grown;
        // Empty texts are skipped because they report that the live text was cleared, not that it
        // grew.
        for (const QString& t : live.live)
            if (!t.isEmpty()) grown << t;
        // The answer comes in six pieces, but several may arrive together and be reported as one.
        // Three is therefore a lower bound that still proves gradual drawing.
        QVERIFY2(grown.size() >= 3, qPrintable(joined(live.live)));
        // Each text must be strictly longer than the one before, so reporting the same text twice
        // fails as well.
        for (qsizetype i = 1; i < grown.size(); ++i)
            QVERIFY(grown[i].startsWith(grown[i - 1]) && grown[i].size() > grown[i - 1].size());
        QCOMPARE(live.live.last(), QString());
        QCOMPARE(chat.live_text(), QString());
        // The finished item is the answer, once.
        QCOMPARE(shape(chat), (QStringList{"bubble:user:write a long answer",
                                           QStringLiteral("bubble:assistant:") + QString::fromUtf8(text)}));
    }

    // One answer holds both a text and a tool call, and the next one follows the tool's result.
    // The first text must be finished as a bubble before the tool item, and must not appear again
    // with the second.
    void a_tool_call_between_texts_keeps_each_text_once() {
        Env env(Json{
            {"answers",
             {{{"text", "Looking first."},
               {"tool", {{"name", "Bash"}, {"input", {{"command", "echo seen"}, {"description", "echo"}}}}}},
              {{"text", "Seen it."}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        env.sandbox.set_env("IS_SANDBOX", QByteArray("1"));
        hd::ChatSetup setup = env.setup();
        // In this mode Bash runs without asking, so the turn reaches its end with nobody there to
        // approve the command.
        setup.permission_mode = QStringLiteral("bypassPermissions");
        ChatConversation chat(setup);
        chat.send(QStringLiteral("look"));
        QVERIFY(wait_idle(chat));
        QCOMPARE(shape(chat), (QStringList{"bubble:user:look", "bubble:assistant:Looking first.", "tool:Bash",
                                           "out", "bubble:assistant:Seen it."}));
        QCOMPARE(chat.live_text(), QString());
    }

    // The answer is stopped after its first piece has been shown. The part the user has already
    // seen must stay in the feed as an assistant bubble, followed by the note that the turn was
    // stopped.
    void an_interrupted_answer_keeps_what_was_shown() {
        Env env(
            Json{{"answers", {slow_answer("Counting slowly: one two three four five six seven.", 12, 400)}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        ChatConversation chat(env.setup());
        chat.send(QStringLiteral("count"));
        QVERIFY(wait_for([&] { return !chat.live_text().isEmpty(); }, 120000));
        chat.interrupt();
        // The chat turns idle only some time after the request to stop, so the test has to wait
        // before it looks at the feed.
        QVERIFY(wait_idle(chat, 60000));
        QCOMPARE(chat.live_text(), QString());
        QCOMPARE(chat.items().last().text, QStringLiteral("Stopped."));
        const auto bubbles = of_kind(chat, FeedKind::Bubble);
        // How much had arrived by the time of the stop depends on timing. The check therefore asks
        // for a text that is not empty and is a beginning of the answer, rather than for a fixed
        // one.
        QVERIFY2(bubbles.size() == 2 && bubbles[1].role == QLatin1String("assistant") &&
                     !bubbles[1].text.isEmpty() &&
                     QStringLiteral("Counting slowly: one two three four five six seven.")
                         .startsWith(bubbles[1].text),
                 qPrintable(joined(shape(chat))));
    }

    // ---- the final figures -------------------------------------------------------------------

    void output_so_far_is_the_final_figure_of_each_answer() {
        // Three answers with known figures: the first message uses one, and the second message
        // uses two because of its tool call. The output adds up to 300 + 30 + 20 = 350.
        Env env(Json{
            {"answers",
             {{{"text", "Plain answer."}, {"usage", {{"input_tokens", 100}, {"output_tokens", 300}}}},
              {{"tool", {{"name", "Bash"}, {"input", {{"command", "echo x"}, {"description", "x"}}}}},
               {"usage", {{"input_tokens", 120}, {"output_tokens", 30}}}},
              {{"text", "After the tool."}, {"usage", {{"input_tokens", 150}, {"output_tokens", 20}}}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        env.sandbox.set_env("IS_SANDBOX", QByteArray("1"));
        hd::ChatSetup setup = env.setup();
        setup.permission_mode = QStringLiteral("bypassPermissions");
        ChatConversation chat(setup);
        chat.send(QStringLiteral("first"));
        QVERIFY(wait_idle(chat));
        QVERIFY(chat.usage());
        QCOMPARE(chat.usage()->output, 300LL); // not the 1 of the answer's opening frame
        QCOMPARE(chat.usage()->turns, 1LL);
        chat.send(QStringLiteral("use a tool"));
        QVERIFY(wait_idle(chat));
        QCOMPARE(chat.usage()->output, 350LL);
        // Turns count the answers of the model and not the messages of the user: one for the first
        // message and two for the second.
        QCOMPARE(chat.usage()->turns, 3LL);
        // The context is that of the latest answer, 150, and not the sum of the three inputs,
        // which would be 370.
        QCOMPARE(chat.usage()->context, 150LL);
        QVERIFY2(chat.meter_tooltip().contains(QStringLiteral("Output so far 350 over 3 turns")),
                 qPrintable(chat.meter_tooltip()));
        // The transcript the CLI wrote says the same.
        const hd::Replay replay = hd::replay_session(env.project.path(), chat.session_id(), {}, true);
        QVERIFY(replay.usage);
        // Replaying the transcript has to reach the same totals as counting live, so a reopened
        // chat shows the figures it had before.
        QCOMPARE(replay.usage->output, chat.usage()->output);
        QCOMPARE(replay.usage->turns, chat.usage()->turns);
    }

    // ---- retries -----------------------------------------------------------------------------

    void api_retries_are_shown_and_the_answer_follows() {
        Env env(Json{{"answers", {overloaded(), overloaded(), {{"text", "Made it."}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        ChatConversation chat(env.setup());
        LiveRecord rec;
        rec.attach(&chat);
        chat.send(QStringLiteral("hello"));
        QVERIFY(wait_idle(chat));
        QCOMPARE(chat.items().last().text, QStringLiteral("Made it."));
        QStringList retries;
        // The statuses also hold the plain hint on how to stop, so the lines about retries are
        // picked out first.
        for (const QString& s : rec.statuses)
            if (s.contains(QStringLiteral("retrying"))) retries << s;
        // Two refusals must give exactly two lines, so none is lost and none is repeated.
        QVERIFY2(retries.size() == 2, qPrintable(joined(rec.statuses)));
        // The comparison stops before the highest number of attempts, because that limit is chosen
        // by the CLI.
        QVERIFY2(
            retries[0].startsWith(QString::fromUtf8("API overloaded (529) — retrying in 1s, attempt 1 of ")),
            qPrintable(retries[0]));
        QVERIFY(retries[1].contains(QStringLiteral("attempt 2 of ")));
        QVERIFY(retries[0].endsWith(QString::fromUtf8(" · ⎋ to stop")));
        // Once the answer came through the strip said only how to stop, then nothing.
        QCOMPARE(rec.statuses.last(), QString());
        // Reading the element with value() gives an empty string if there are fewer than two
        // statuses, so the check fails cleanly instead of reaching outside the list.
        QCOMPARE(rec.statuses.value(rec.statuses.size() - 2), QString::fromUtf8("⎋ to stop"));
    }

    void escape_stops_a_turn_that_keeps_retrying() {
        // There are no scripted answers and the default is the overload error, so no request can
        // succeed and the test has to end the turn itself.
        Env env(Json{{"answers", Json::array()}, {"default", overloaded()}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        ChatConversation chat(env.setup());
        LiveRecord rec;
        rec.attach(&chat);
        chat.send(QStringLiteral("hello"));
        QVERIFY(wait_for(
            [&] {
                // Waiting for the second attempt makes sure that the CLI is really in its retry
                // loop. The list is empty at first, and last() may not be called on an empty list.
                return !rec.statuses.isEmpty() && rec.statuses.last().contains(QStringLiteral("attempt 2"));
            },
            120000));
        const qint64 pid = chat.process_id();
        chat.interrupt();
        // Checked right after the call, with no wait in between: the chat has to show that it is
        // stopping at once, before the CLI has reacted.
        QCOMPARE(rec.statuses.last(), QString::fromUtf8("Stopping…"));
        QVERIFY(wait_idle(chat, 60000));
        QCOMPARE(chat.items().last().text, QStringLiteral("Stopped."));
        // A retry that comes in late never covers the stop.
        QVERIFY(!rec.statuses.last().contains(QStringLiteral("retrying")));
        // The same process is still there, so an interrupt ends the turn and not the CLI. The next
        // message could go to it without a new start.
        QCOMPARE(chat.process_id(), pid);
    }

    // ---- tools ----------------------------------------------------------------------------------

    void the_tools_offered_are_the_ones_the_cli_reports() {
        Env env(Json{{"answers", {{{"text", "First."}}}}, {"default", {{"text", "Later."}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        hd::ChatSetup setup = env.setup();
        setup.tools = QStringLiteral("*");
        ChatConversation chat(setup);
        chat.send(QStringLiteral("one"));
        QVERIFY(wait_idle(chat));
        // The CLI's own list of tools is there after the first turn. It is checked before it is
        // read, because it is an optional value.
        QVERIFY(chat.cli_tools());
        // Copied, so that the list from the unrestricted launch can be compared with the one after
        // the restricted launch.
        const QStringList reported = *chat.cli_tools();
        QVERIFY2(reported.contains(QStringLiteral("Bash")) && reported.contains(QStringLiteral("Read")),
                 qPrintable(reported.join(',')));
        // The dialog is built but not shown. It gets the current choice and the reported list, and
        // must offer the reported names in the same order.
        hd::ToolsDialog dialog(chat.tools(), nullptr, chat.cli_tools());
        QCOMPARE(dialog.listed(), reported);
        QVERIFY(!dialog.selected()); // every tool the CLI has
        // A name the CLI reported goes through, whatever the built-in table says; one it does
        // not have is dropped.
        const QString theirs = reported.last();
        QVERIFY(chat.set_tools(QStringList{QStringLiteral("Bash"), theirs, QStringLiteral("NoSuchTool")}));
        QVERIFY(chat.tools());
        QVERIFY(chat.tools()->contains(theirs));
        QVERIFY(!chat.tools()->contains(QStringLiteral("NoSuchTool")));
        // The choice was narrowed above, so this message has to work with the restricted set of
        // tools.
        chat.send(QStringLiteral("two"));
        QVERIFY(wait_idle(chat));
        QCOMPARE(chat.items().last().text, QStringLiteral("Later."));
        QCOMPARE(*chat.cli_tools(), reported); // a restricted launch does not narrow the offer
    }

    // Each of the three task calls carries just one task or one change, yet the feed must show the
    // full list every time. The chat therefore has to remember the tasks between the calls and
    // apply each call to them.
    void task_tools_draw_the_whole_task_list() {
        Env env(Json{
            {"answers",
             {{{"tool",
                {{"name", "TaskCreate"}, {"input", {{"subject", "Fix the parser"}, {"description", "d"}}}}}},
              {{"tool",
                {{"name", "TaskCreate"}, {"input", {{"subject", "Run the tests"}, {"description", "d"}}}}}},
              {{"tool", {{"name", "TaskUpdate"}, {"input", {{"taskId", "1"}, {"status", "in_progress"}}}}}},
              {{"text", "Working on it."}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        hd::ChatSetup setup = env.setup();
        setup.tools = QStringLiteral("Bash,TaskCreate,TaskUpdate");
        ChatConversation chat(setup);
        // Names outside the default six are kept as well when they come from the saved entry.
        QCOMPARE(hd::tools_text(chat.tools()), QStringLiteral("Bash,TaskCreate,TaskUpdate"));
        chat.send(QStringLiteral("plan it"));
        QVERIFY(wait_idle(chat));
        const auto lists = of_kind(chat, FeedKind::TaskList);
        // One list for each of the three calls, in the order in which they were made.
        QVERIFY2(lists.size() == 3, qPrintable(joined(shape(chat))));
        // The first list still shows one pending task although the turn is over. Each item is a
        // snapshot, and later calls do not rewrite it.
        QCOMPARE(lists[0].tasks, (QList<hd::FeedTask>{{"Fix the parser", "pending"}}));
        QCOMPARE(lists[1].tasks,
                 (QList<hd::FeedTask>{{"Fix the parser", "pending"}, {"Run the tests", "pending"}}));
        // The update names task "1", which is the first one created. Its status changes while its
        // name, its place and the other task stay as they were.
        QCOMPARE(lists[2].tasks,
                 (QList<hd::FeedTask>{{"Fix the parser", "in_progress"}, {"Run the tests", "pending"}}));
        QCOMPARE(chat.items().last().text, QStringLiteral("Working on it."));
    }

    // ---- permission modes --------------------------------------------------------------------

    void mode_change_route_data() {
        // The route depends on four things: the agent, what its process is doing, whether that
        // process was launched with bypassPermissions allowed, and the new mode. The rows go
        // through the decision without starting a CLI.
        QTest::addColumn<QString>("agent");
        QTest::addColumn<AgentProcess>("process");
        QTest::addColumn<bool>("bypass_launched");
        QTest::addColumn<QString>("to");
        QTest::addColumn<ModeRoute>("route");
        // With no process there is nobody to tell, so the new mode simply goes into the arguments
        // of the next start.
        QTest::newRow("claude, nothing runs")
            << "claude" << AgentProcess::None << false << "bypassPermissions" << ModeRoute::NextStart;
        QTest::newRow("claude idle, accept edits")
            << "claude" << AgentProcess::Idle << false << "acceptEdits" << ModeRoute::Live;
        QTest::newRow("claude busy, plan")
            << "claude" << AgentProcess::Busy << false << "plan" << ModeRoute::Live;
        // A running claude can enter bypassPermissions only if it was launched that way, so an
        // idle one is restarted. The busy row below waits for the end of the turn so that the
        // answer is not lost.
        QTest::newRow("claude idle, Auto not launched")
            << "claude" << AgentProcess::Idle << false << "bypassPermissions" << ModeRoute::Relaunch;
        QTest::newRow("claude busy, Auto not launched")
            << "claude" << AgentProcess::Busy << false << "bypassPermissions" << ModeRoute::RelaunchAfterTurn;
        QTest::newRow("claude idle, Auto launched")
            << "claude" << AgentProcess::Idle << true << "bypassPermissions" << ModeRoute::Live;
        QTest::newRow("codex idle") << "codex" << AgentProcess::None << false << "bypassPermissions"
                                    << ModeRoute::NextStart;
        // Claude would take acceptEdits during a turn, as the busy row with plan shows for a
        // similar mode. For codex the change means cancelling the turn that runs.
        QTest::newRow("codex busy") << "codex" << AgentProcess::Busy << false << "acceptEdits"
                                    << ModeRoute::CancelTurn;
    }
    void mode_change_route() {
        QFETCH(QString, agent);
        QFETCH(AgentProcess, process);
        QFETCH(bool, bypass_launched);
        QFETCH(QString, to);
        QFETCH(ModeRoute, route);
        QCOMPARE(hd::route_mode_change(agent, process, bypass_launched, to), route);
    }

    // The same cases with the real CLI: what it was told and what it answered.
    void mode_change_reaches_the_real_cli_data() {
        QTest::addColumn<QString>("start_mode"); // the mode the process is started in
        QTest::addColumn<bool>("busy");          // the change comes while a turn runs
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("live"); // the same process takes it (else it restarts, resuming)
        QTest::newRow("idle, accept edits live") << "default" << false << "acceptEdits" << true;
        QTest::newRow("busy, plan live") << "default" << true << "plan" << true;
        QTest::newRow("idle, Auto restarts") << "default" << false << "bypassPermissions" << false;
        QTest::newRow("busy, Auto restarts after the turn")
            << "default" << true << "bypassPermissions" << false;
        // The opposite direction: a process started in bypassPermissions leaves that mode live,
        // and the test then also switches it back.
        QTest::newRow("started in Auto, back and forth live")
            << "bypassPermissions" << false << "default" << true;
    }
    void mode_change_reaches_the_real_cli() {
        QFETCH(QString, start_mode);
        QFETCH(bool, busy);
        QFETCH(QString, to);
        QFETCH(bool, live);
        // The slow answer is tied to the word "xyzzy", which is sent in the busy rows only. In the
        // idle rows the message "three" must not receive it and gets the default answer instead.
        Env env(Json{
            {"answers", {{{"text", "First."}}, slow_answer("A slow second answer here.", 6, 250, "xyzzy")}},
            {"default", {{"text", "Later."}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        env.sandbox.set_env("IS_SANDBOX", QByteArray("1")); // as root, Auto needs it
        hd::ChatSetup setup = env.setup();
        setup.permission_mode = start_mode;
        ChatConversation chat(setup);
        LiveRecord rec;
        rec.attach(&chat);
        chat.send(QStringLiteral("one"));
        QVERIFY(wait_idle(chat));
        // Process and session are noted before the change. A live change has to keep both, while a
        // restart may replace the process but must carry on the same session.
        const qint64 pid = chat.process_id();
        const QString session = chat.session_id();
        QVERIFY(pid > 0);
        if (busy) {
            chat.send(QStringLiteral("two xyzzy"));
            // Waiting for the first piece of the answer makes sure that the change arrives in the
            // middle of the turn.
            QVERIFY(wait_for([&] { return !chat.live_text().isEmpty(); }, 120000));
        }
        QVERIFY(chat.set_permission_mode(to));
        // The chat reports the chosen mode at once, even when the CLI has still to confirm it.
        QCOMPARE(chat.permission_mode(), to);
        if (live) {
            // Said only once the CLI has answered.
            QVERIFY(rec.applied.isEmpty());
            // The comparison is with the whole list, so the change has to be reported exactly
            // once.
            QVERIFY(wait_for([&] { return rec.applied == QStringList{to}; }, 60000));
            QCOMPARE(chat.process_id(), pid);
            if (start_mode == QLatin1String("bypassPermissions")) {
                // Launched in Auto, the process can go back to it live too.
                rec.applied.clear();
                QVERIFY(chat.set_permission_mode(start_mode));
                QVERIFY(wait_for([&] { return rec.applied == QStringList{start_mode}; }, 60000));
                QCOMPARE(chat.process_id(), pid);
            }
        } else {
            // When a restart is needed there is no answer to wait for, so the change is reported
            // as applied straight away.
            QCOMPARE(rec.applied, QStringList{to});
            if (busy) {
                QCOMPARE(chat.process_id(), pid); // the answer finishes first
                QVERIFY(wait_idle(chat));
                QCOMPARE(chat.items().last().text, QStringLiteral("A slow second answer here."));
            }
            // The old process goes away and no new one is started yet. The next message does that,
            // with the arguments checked below: the new mode, and the old session to resume.
            QVERIFY(wait_for([&] { return chat.process_id() == 0; }, 30000));
            QCOMPARE(arg_after(chat.launch_args(), "--permission-mode"), to);
            QCOMPARE(arg_after(chat.launch_args(), "--resume"), session);
        }
        QVERIFY(wait_idle(chat));
        chat.send(QStringLiteral("three"));
        QVERIFY(wait_idle(chat));
        QCOMPARE(chat.items().last().text, QStringLiteral("Later."));
        // The same session after either route means that the conversation went on and was not
        // started afresh.
        QCOMPARE(chat.session_id(), session);
        // The row that starts in bypassPermissions has switched there and back, so it ends in its
        // starting mode. The other rows end in the mode they asked for.
        QCOMPARE(chat.permission_mode(),
                 live && start_mode == QLatin1String("bypassPermissions") ? start_mode : to);
        QVERIFY2(!joined(shape(chat)).contains(QStringLiteral("refused")), qPrintable(joined(shape(chat))));
    }

    void auto_refused_by_the_cli_is_put_back() {
        // The refusal depends on the user the test runs as, so for any other user there is nothing
        // to check and the test is skipped.
        if (::geteuid() != 0) QSKIP("only root is refused Auto by the CLI");
        Env env(Json{{"answers", {{{"text", "First."}}}}, {"default", {{"text", "Later."}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        // Removes the variable that the other tests set to be allowed this mode as root, even if
        // it came in from outside.
        env.sandbox.set_env("IS_SANDBOX", std::nullopt);
        ChatConversation chat(env.setup());
        LiveRecord rec;
        rec.attach(&chat);
        chat.send(QStringLiteral("one"));
        QVERIFY(wait_idle(chat));
        // The chat accepts the change here, since the refusal can come only from the CLI when the
        // next message starts it in the new mode.
        QVERIFY(chat.set_permission_mode(QStringLiteral("bypassPermissions")));
        chat.send(QStringLiteral("two"));
        QVERIFY(wait_idle(chat));
        // The CLI's own refusal is shown, and the chat no longer claims Auto.
        const auto bubbles = of_kind(chat, FeedKind::Bubble);
        // The last bubble is the error, but it is not the last item of the feed: the note about
        // the mode follows it.
        QVERIFY2(bubbles.last().role == QLatin1String("error") &&
                     bubbles.last().text.contains(QStringLiteral("root")),
                 qPrintable(joined(shape(chat))));
        // The mode falls back to the one the chat was in before the change. Keeping the refused
        // mode would make the next start fail in the same way.
        QCOMPARE(chat.permission_mode(), QStringLiteral("default"));
        QCOMPARE(chat.items().last().kind, FeedKind::Note);
        QVERIFY2(chat.items().last().text.contains(QStringLiteral("back in Manual")),
                 qPrintable(chat.items().last().text));
        // One more message shows that the chat still works after the refusal and gets a normal
        // answer.
        chat.send(QStringLiteral("three"));
        QVERIFY(wait_idle(chat));
        QCOMPARE(chat.items().last().text, QStringLiteral("Later."));
    }
};

HD_TEST_MAIN(TestChatLive)
#include "tst_chat_live.moc"
