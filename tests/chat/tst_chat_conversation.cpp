// ChatConversation with Claude Code: the real `claude` in stream-json mode against the mock model
// server, one kept-open process per conversation; a scripted fake only to see what is written to
// the process's standard input.
#include "agent_cli/claude_cli.h"
#include "agent_cli/cli_locator.h"
#include "agent_cli/session_id.h"
#include "chat/chat_conversation.h"
#include "tests/chat/chat_fixture.h"
#include "tests/support/test_main.h"
#include "tests/support/test_paths.h"

#include <QImage>
#include <QTemporaryDir>
#include <csignal>

using hd::ChatConversation;
using hd::ChatSetup;
using hd::FeedItem;
using hd::FeedKind;
using hd::Json;
using hd::SendResult;
using namespace hd::test;

namespace {

// Takes ChatConversation through whole turns and checks the feed, the session id, the process and
// the launch arguments. Some tests run the real CLI against scripted model answers, others put a
// small shell script in its place to control exactly what the process says or to log what it is
// told. ConversationRecord collects the signals, and shape flattens the feed into strings that can
// be compared. Since the process works in the background, a test sends first, then waits for idle
// or for a model call, and only then checks. This helper searches the JSON of a request, where
// quotes and line breaks are escaped.
bool has_text(const Json& call, const char* text) {
    return call["body"].dump().find(text) != std::string::npos;
}

// A fake `claude` that logs every line it is given and answers just enough: an init per user
// message (never a result, so the turn stays busy) and a result for an interrupt.
QByteArray logging_fake(const QString& log) {
    // Reading with an empty IFS and -r keeps each line exactly as sent, backslashes included. The
    // patterns match raw text, so they rely on JSON written without spaces after the colons. The
    // log path sits in single quotes and must not contain one itself.
    return "while IFS= read -r line; do\n"
           "  printf '%s\\n' \"$line\" >> '" +
           log.toUtf8() +
           "'\n"
           "  case \"$line\" in\n"
           "    *'\"subtype\":\"interrupt\"'*) echo "
           R"('{"type":"result","is_error":true,"subtype":"error_during_execution","result":""}')"
           " ;;\n"
           "    *'\"type\":\"user\"'*) echo "
           R"('{"type":"system","subtype":"init","session_id":"11111111-2222-4333-8444-555555555555","model":"claude-fake-1"}')"
           " ;;\n"
           "  esac\n"
           "done\n";
}

// Counts lines and not occurrences: each message is one line, so this is the number of messages
// that contain the needle.
int count_lines(const QString& path, const char* needle) {
    int n = 0;
    for (const QByteArray& line : read_bytes(path).split('\n'))
        if (line.contains(needle)) ++n;
    return n;
}

// A fake `claude` that answers its first message with the stream in `events` and then waits.
QByteArray stream_fake(const QString& events) {
    // The first read holds the events back until a message has come in. The closing loop swallows
    // further input and keeps the process alive, so the end of the stream is not taken for an
    // exit.
    return "IFS= read -r line\ncat '" + events.toUtf8() + "'\nwhile IFS= read -r line; do :; done\n";
}

// One stream that packs in the awkward cases: message m1 repeated over three frames, usage of
// zero, frames without a model, both spellings of the compaction data, a line that is not JSON and
// an unknown type. The order matters, because tool results are matched to tool calls by position.
QByteArray scripted_stream() {
    const char* lines[] = {
        R"({"type":"system","subtype":"init","session_id":"33333333-4444-4555-8666-777777777777","model":"claude-opus-4-5-20251101","slash_commands":["review","compact",5]})",
        R"({"type":"system","subtype":"compact_boundary","compactMetadata":{"preTokens":150000,"postTokens":20000}})",
        R"({"type":"system","subtype":"compact_boundary","compact_metadata":{"trigger":"auto","pre_tokens":1000}})",
        R"({"type":"assistant","message":{"id":"m1","model":"claude-opus-4-5-20251101","content":[{"type":"text","text":" Taking a picture. "}],"usage":{"input_tokens":10,"cache_read_input_tokens":50000,"cache_creation_input_tokens":2000,"output_tokens":300}}})",
        R"({"type":"assistant","message":{"id":"m1","model":"claude-opus-4-5-20251101","content":[{"type":"tool_use","name":"Bash","input":{"command":"screencapture -x shot.png"}}],"usage":{"input_tokens":10,"cache_read_input_tokens":50000,"cache_creation_input_tokens":2000,"output_tokens":300}}})",
        R"({"type":"assistant","message":{"id":"m1","content":[{"type":"tool_use","name":"Read","input":{"file_path":"a.txt"}}]}})",
        R"({"type":"user","message":{"content":[{"type":"tool_result","content":""}]}})",
        R"({"type":"user","message":{"content":[{"type":"tool_result","content":[{"type":"text","text":"file text"}]}]}})",
        "not json",
        R"({"type":"mystery"})",
        R"({"type":"assistant","message":{"id":"m2","model":"claude-sonnet-4-5","content":[{"type":"text","text":"Zero usage."}],"usage":{"input_tokens":0,"output_tokens":0}}})",
        R"({"type":"assistant","message":{"id":"m3","content":[{"type":"text","text":"Last."}],"usage":{"input_tokens":5,"output_tokens":200}}})",
        R"({"type":"result","is_error":true,"subtype":"error_max_turns"})",
    };
    QByteArray out;
    for (const char* line : lines)
        out += QByteArray(line) + '\n';
    return out;
}

// A fake `claude` that takes messages and never answers anything, interrupts included.
QByteArray deaf_fake() {
    // Only user messages get a reply here. An interrupt falls through the case unanswered, so a
    // turn can end only by the conversation's own doing.
    return "while IFS= read -r line; do\n"
           "  case \"$line\" in\n"
           "    *'\"type\":\"user\"'*) echo "
           R"('{"type":"system","subtype":"init","session_id":"11111111-2222-4333-8444-555555555555"}')"
           " ;;\n"
           "  esac\n"
           "done\n";
}

} // namespace

// The tests share no members; each builds its own sandbox or fixture. The CLI locator outlives a
// single test, which is why the one that replaces its probe puts it back at the end.
class TestChatConversation : public QObject {
    Q_OBJECT

  private slots:
    void hi_gets_an_answer_and_a_session() {
        ChatFixture f(Json{{"answers",
                            {{{"text", "Hello there."},
                              {"usage",
                               {{"input_tokens", 10},
                                {"output_tokens", 300},
                                {"cache_read_input_tokens", 50000},
                                {"cache_creation_input_tokens", 2000}}}}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        ConversationRecord& rec = f.rec;
        QCOMPARE(chat.process_id(), 0); // nothing runs before the first message
        // The spaces around the text are trimmed before it reaches the feed, so the bubble and the
        // title both read "hi".
        QCOMPARE(chat.send(QStringLiteral("  hi  ")), SendResult::Sent);
        // Busy is set within send itself, so a caller can rely on it without waiting for the
        // process to start.
        QVERIFY(chat.busy());
        QVERIFY(wait_idle(chat));
        QCOMPARE(shape(chat), (QStringList{"bubble:user:hi", "bubble:assistant:Hello there."}));
        QVERIFY(rec.errors.isEmpty());
        QVERIFY(hd::is_session_id(chat.session_id()));
        // The id is announced once for the conversation, even though it can appear in many frames
        // of the stream.
        QCOMPARE(rec.sessions, QStringList{chat.session_id()});
        QCOMPARE(rec.titles, QStringList{"hi"});
        QVERIFY(!chat.reported_model().isEmpty());
        // 10 fresh + 50,000 cached + 2,000 written; the answer's repeated frames counted once.
        QVERIFY(chat.usage());
        // Only what went into the model counts as context: 10 + 50,000 + 2,000 = 52,010. The 300
        // output tokens are left out.
        QCOMPARE(chat.usage()->context, 52010LL);
        QCOMPARE(chat.usage()->turns, 1LL);
        QVERIFY(chat.meter_text().startsWith(QStringLiteral("ctx 52k")));
        QVERIFY2(chat.meter_tooltip().contains(QStringLiteral("over 1 turn\n")) ||
                     chat.meter_tooltip().contains(QStringLiteral("over 1 turn")),
                 qPrintable(chat.meter_tooltip()));
        // The process stays for the next message.
        QVERIFY(chat.process_id() > 0);
    }

    void second_message_goes_to_the_same_process() {
        ChatFixture f(Json{{"answers", {{{"text", "First, remember 4242."}}, {{"text", "Second answer."}}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        QVERIFY(f.turn(QStringLiteral("first")));
        const qint64 pid = chat.process_id();
        QVERIFY(pid > 0);
        const QString session = chat.session_id();
        QVERIFY(f.turn(QStringLiteral("second")));
        QCOMPARE(chat.process_id(), pid);
        QCOMPARE(chat.session_id(), session);
        // An equal pid alone would not rule out a second process started on the side; the single
        // child does.
        QCOMPARE(chat.findChildren<QProcess*>().size(), 1);
        QCOMPARE(shape(chat), (QStringList{"bubble:user:first", "bubble:assistant:First, remember 4242.",
                                           "bubble:user:second", "bubble:assistant:Second answer."}));
        const auto calls = f.server->model_calls();
        QCOMPARE(calls.size(), 2);
        QVERIFY(has_text(calls[1], "remember 4242")); // one conversation: the history went along
    }

    void busy_or_empty_sends_are_ignored() {
        ChatFixture f(Json{{"answers", {{{"hang", true}}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        // Only blanks are left as nothing after trimming, so no bubble appears and no turn begins.
        QCOMPARE(chat.send(QStringLiteral("   ")), SendResult::Ignored);
        QCOMPARE(chat.items().size(), 0);
        // The scripted answer hangs, which keeps this turn open long enough for the next send to
        // meet a busy conversation.
        QCOMPARE(chat.send(QStringLiteral("wait")), SendResult::Sent);
        QCOMPARE(chat.send(QStringLiteral("again")), SendResult::Ignored);
        QCOMPARE(chat.items().size(), 1);
        // The hanging turn would not end by itself, so it is ended here before the fixture goes
        // away.
        chat.stop();
    }

    void interrupt_mid_turn_reports_stopped_and_keeps_the_process() {
        ChatFixture f(Json{{"answers", {{{"hang", true}}, {{"text", "After the stop."}}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        ConversationRecord& rec = f.rec;
        QStringList statuses;
        connect(&chat, &ChatConversation::statusChanged, [&](const QString& s) { statuses << s; });
        chat.send(QStringLiteral("take your time"));
        // Waiting for the model call makes sure the interrupt lands in the middle of a turn and
        // not while the CLI is still starting.
        QVERIFY(wait_for([&] { return !f.server->model_calls().isEmpty(); }, 120000));
        const qint64 pid = chat.process_id();
        chat.interrupt();
        QVERIFY(chat.interrupting());
        // A second request while the first is pending must change nothing; the feed still gets its
        // one closing note.
        chat.interrupt();
        QVERIFY(wait_idle(chat));
        QCOMPARE(chat.items().last().kind, FeedKind::Note);
        QCOMPARE(chat.items().last().text, QStringLiteral("Stopped."));
        QVERIFY2(rec.errors.isEmpty(), qPrintable(joined(rec.errors))); // an interrupt is no error
        QVERIFY(statuses.contains(QString::fromUtf8("Stopping…")));
        QVERIFY(!chat.interrupting());
        // The process and the session survive: the next message goes to the same process.
        QCOMPARE(chat.process_id(), pid);
        // The same process has to take another message and answer it, which shows that the
        // interrupt left it usable and not merely running.
        QVERIFY(f.turn(QStringLiteral("go on")));
        QCOMPARE(chat.process_id(), pid);
        QCOMPARE(chat.items().last().text, QStringLiteral("After the stop."));
    }

    // Nothing has been sent, so there is no process and no turn. The interrupt must not flip the
    // busy state or leave a "Stopped." note behind.
    void interrupt_when_idle_does_nothing() {
        ChatConversation chat(ChatSetup{QDir::tempPath(), {}, {}, {}, {}, {}, {}});
        ConversationRecord rec;
        rec.attach(&chat);
        chat.interrupt();
        QVERIFY(rec.busy.isEmpty());
        QVERIFY(chat.items().isEmpty());
    }

    void fake_sees_one_interrupt_and_a_live_mode_change() {
        Sandbox sandbox;
        const QString log = sandbox.path("stdin.log");
        QVERIFY(install_fake_cli(sandbox, sandbox.path("bin"), "claude", logging_fake(log)));
        QTemporaryDir project;
        ChatConversation chat(ChatSetup{project.path(), {}, {}, {}, {}, {}, {}});
        chat.send(QStringLiteral("hello"));
        // The session id comes from the fake's init line, so once it is here the process is known
        // to be running and reading its input.
        QVERIFY(wait_for(
            [&] { return chat.session_id() == QStringLiteral("11111111-2222-4333-8444-555555555555"); }));
        const qint64 pid = chat.process_id();
        // A mode change mid-turn goes to the running process as one control request.
        QVERIFY(chat.set_permission_mode(QStringLiteral("acceptEdits")));
        // Choosing the mode already in force returns false, as does an unknown name. Neither may
        // write to the process, which the count of one further down confirms.
        QVERIFY(!chat.set_permission_mode(QStringLiteral("acceptEdits")));
        QVERIFY(!chat.set_permission_mode(QStringLiteral("nonsense")));
        QVERIFY(chat.busy());
        // Three calls in a row, yet the log may hold a single interrupt line: the later ones find
        // one already pending.
        chat.interrupt();
        chat.interrupt();
        chat.interrupt();
        QVERIFY(wait_idle(chat, 60000));
        QCOMPARE(chat.items().last().text, QStringLiteral("Stopped."));
        QCOMPARE(chat.process_id(), pid);
        // Exact counts, because a repeated control request would not show in the feed but would
        // still reach the CLI.
        QCOMPARE(count_lines(log, "\"subtype\":\"interrupt\""), 1);
        QCOMPARE(count_lines(log, "\"subtype\":\"set_permission_mode\",\"mode\":\"acceptEdits\""), 1);
        QCOMPARE(count_lines(log, "\"type\":\"user\""), 1);
        const QList<QByteArray> lines = read_bytes(log).split('\n');
        // The first line on standard input has to be the user message itself, with the text inside
        // a content block.
        const Json user = hd::parse_json(lines[0].toStdString());
        QCOMPARE(QString::fromStdString(user["message"]["content"][0]["text"].get<std::string>()),
                 QStringLiteral("hello"));
        chat.stop();
    }

    void fake_stream_events_become_the_feed() {
        Sandbox sandbox;
        QTemporaryDir project;
        const QString events = sandbox.path("events.jsonl");
        QVERIFY(write_text(events, scripted_stream()));
        // The picture has to be in the project folder before the stream plays, since the scripted
        // shell command names "shot.png" but is never run.
        QImage picture(20, 10, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(project.filePath(QStringLiteral("shot.png"))));
        QVERIFY(install_fake_cli(sandbox, sandbox.path("bin"), "claude", stream_fake(events)));
        ChatConversation chat(ChatSetup{project.path(), {}, {}, {}, QStringLiteral("free"), {}, {}});
        // The setup's fifth value, "free", is what brings this option into the launch arguments.
        QVERIFY(chat.launch_args().contains(QStringLiteral("--append-system-prompt")));
        ConversationRecord rec;
        rec.attach(&chat);
        QStringList announced;
        connect(&chat, &ChatConversation::commandsChanged, [&](const QStringList& c) { announced = c; });
        chat.send(QStringLiteral("go"));
        QVERIFY(wait_idle(chat, 60000));
        // The first compaction has counts before and after and shows both; the second has only the
        // one before and falls back to a plain note. The broken line and the unknown type leave no
        // trace. The last result has no text, so its subtype becomes the error message.
        QCOMPARE(shape(chat),
                 (QStringList{"bubble:user:go", QString::fromUtf8("note:Compacted: 150k → 20k tokens."),
                              "note:Compacted.", "bubble:assistant:Taking a picture.", "tool:Bash",
                              "tool:Read", "out", "out", "bubble:assistant:Zero usage.",
                              "bubble:assistant:Last.", "bubble:error:Stopped: error_max_turns"}));
        // The screenshot the shell command wrote is shown with its (empty) result; the Read
        // between kept the queue in step, so the file's text got no picture.
        const FeedItem shot = chat.items()[6];
        QCOMPARE(shot.images.size(), 1);
        QCOMPARE(QImage::fromData(shot.images[0]).size(), QSize(20, 10));
        QCOMPARE(shot.text, QString());
        QCOMPARE(chat.items()[7].text, QStringLiteral("file text"));
        QVERIFY(chat.items()[7].images.isEmpty());
        // Announced commands, "/" in front, sorted, text entries only.
        QCOMPARE(announced, (QStringList{"/compact", "/review"}));
        QCOMPARE(chat.commands(), (QStringList{"/compact", "/review"}));
        // A message counts once however many frames repeat it; a zero reading changes nothing
        // but its model.
        QVERIFY(chat.usage());
        // Context is the latest reading that is not zero, here the 5 input tokens of m3, and not a
        // running sum.
        QCOMPARE(chat.usage()->context, 5LL);
        // 300 from m1, counted once although two of its frames repeat the usage, plus 200 from m3.
        QCOMPARE(chat.usage()->output, 500LL);
        // m1 and m3 are the two turns; m2 reported only zeros and is not counted.
        QCOMPARE(chat.usage()->turns, 2LL);
        // The peak keeps the largest context seen, 10 + 50,000 + 2,000 from m1, although the
        // current one has dropped to 5.
        QCOMPARE(chat.usage()->peak, 52010LL);
        // m2 still sets the model despite its zero usage, and m3 names none, so m2's stays.
        QCOMPARE(chat.reported_model(), QStringLiteral("claude-sonnet-4-5"));
        // One entry per change of model: the repeated frames of m1 add nothing.
        QCOMPARE(rec.models, (QStringList{"claude-opus-4-5-20251101", "claude-sonnet-4-5"}));
        QVERIFY(chat.meter_tooltip().contains(QStringLiteral("over 2 turns")));
        QCOMPARE(chat.session_id(), QStringLiteral("33333333-4444-4555-8666-777777777777"));
        QCOMPARE(rec.changed, 1);
        chat.stop();
    }

    void an_unanswered_interrupt_still_ends_the_turn() {
        Sandbox sandbox;
        QVERIFY(install_fake_cli(sandbox, sandbox.path("bin"), "claude", deaf_fake()));
        QTemporaryDir project;
        ChatConversation chat(ChatSetup{project.path(), {}, {}, {}, {}, {}, {}});
        ConversationRecord rec;
        rec.attach(&chat);
        chat.send(QStringLiteral("hello"));
        // Proves that the fake has taken the message, so the interrupt goes to a live process that
        // then ignores it.
        QVERIFY(wait_for([&] { return !chat.session_id().isEmpty(); }));
        chat.interrupt();
        QVERIFY(wait_idle(chat, 90000)); // the CLI is given a while, then ended
        QCOMPARE(chat.items().last().text, QStringLiteral("Stopped."));
        QVERIFY(rec.errors.isEmpty());
        // Here the process is gone, unlike after an answered interrupt. The session id below is
        // kept, so the conversation is not lost with the process.
        QCOMPARE(chat.process_id(), 0);
        QCOMPARE(chat.session_id(), QStringLiteral("11111111-2222-4333-8444-555555555555"));
    }

    void stop_ends_everything_silently() {
        Sandbox sandbox;
        QVERIFY(install_fake_cli(sandbox, sandbox.path("bin"), "claude", deaf_fake()));
        QTemporaryDir project;
        ChatConversation chat(ChatSetup{project.path(), {}, {}, {}, {}, {}, {}});
        ConversationRecord rec;
        rec.attach(&chat);
        chat.send(QStringLiteral("hello"));
        QVERIFY(wait_for([&] { return chat.process_id() > 0; }));
        const qint64 pid = chat.process_id();
        chat.stop();
        // Signal 0 sends nothing and only asks whether the process exists. Either the system no
        // longer knows the pid or the conversation has let go of it.
        QVERIFY(wait_for([&] { return ::kill(pid_t(pid), 0) != 0 || chat.process_id() == 0; }, 30000));
        wait_idle(chat, 30000);
        QVERIFY(rec.errors.isEmpty());
        // Just the user's bubble: stop adds no note and no error, where interrupt would leave
        // "Stopped." in the feed.
        QCOMPARE(chat.items().size(), 1);
    }

    void tool_calls_and_outputs_sit_between_two_texts() {
        // The first answer carries text and a tool call, the second comes after the CLI has run
        // the command and sent its output back. That is why one user message leads to two
        // assistant bubbles.
        ChatFixture f(Json{{"answers",
                            {{{"text", "I'll check."},
                              {"tool", {{"name", "Bash"}, {"input", {{"command", "echo chat-tool-hi"}}}}}},
                             {{"text", "It printed hi."}}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        QVERIFY(f.turn(QStringLiteral("run the echo")));
        QCOMPARE(shape(chat), (QStringList{"bubble:user:run the echo", "bubble:assistant:I'll check.",
                                           "tool:Bash", "out", "bubble:assistant:It printed hi."}));
        QCOMPARE(chat.items()[2].text, QString::fromUtf8("Bash — echo chat-tool-hi"));
        // The command's output ends in a line break, which the feed entry does not keep.
        QCOMPARE(chat.items()[3].text, QStringLiteral("chat-tool-hi"));
        QVERIFY(!chat.items()[3].error);
    }

    void refused_write_offers_accept_edits() {
        ChatFixture f(Json{
            {"answers",
             {{{"tool",
                {{"name", "Write"}, {"input", {{"file_path", "/tmp/never-written.txt"}, {"content", "x"}}}}}},
              {{"text", "It was refused."}}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        QVERIFY(f.turn(QStringLiteral("write it")));
        // The refusal comes back as an ordinary tool result marked as an error, so it shows as one
        // failed output.
        const auto outs = of_kind(chat, FeedKind::Out);
        QCOMPARE(outs.size(), 1);
        QVERIFY(outs[0].error);
        QVERIFY(outs[0].text.startsWith(QString::fromUtf8("✗ failed — ")));
        const auto offers = of_kind(chat, FeedKind::Permission);
        QCOMPARE(offers.size(), 1);
        // The offer carries the mode that would allow the write, so whoever shows it need not work
        // that out from the text.
        QCOMPARE(offers[0].mode, QStringLiteral("acceptEdits"));
    }

    void todo_write_gives_a_task_list() {
        Json todos =
            Json::array({{{"content", "Read the code"}, {"status", "completed"}, {"activeForm", "Reading"}},
                         {{"content", "Fix the bug"}, {"status", "in_progress"}, {"activeForm", "Fixing"}},
                         {{"content", "Ship it"}, {"status", "pending"}, {"activeForm", "Shipping"}}});
        // The list travels as the input of a normal tool call, so the feed has to recognise it by
        // the tool's name.
        ChatFixture f(Json{
            {"answers",
             {{{"tool", {{"name", "TodoWrite"}, {"input", {{"todos", todos}}}}}}, {{"text", "Planned."}}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        QVERIFY(f.turn(QStringLiteral("plan it")));
        const auto lists = of_kind(chat, FeedKind::TaskList);
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists[0].tool, QStringLiteral("TodoWrite"));
        // Only the content and the status are kept for each task; the activeForm wording is
        // dropped.
        QCOMPARE(lists[0].tasks, (QList<hd::FeedTask>{{"Read the code", "completed"},
                                                      {"Fix the bug", "in_progress"},
                                                      {"Ship it", "pending"}}));
        // The call must appear as a task list or as a tool entry, not as both.
        QVERIFY(of_kind(chat, FeedKind::Tool).isEmpty());
        QCOMPARE(chat.items().last().text, QStringLiteral("Planned."));
    }

    void error_answer_ends_busy_with_an_error() {
        // With no scripted answers left to use, even the first model call gets the default, an
        // HTTP 400.
        ChatFixture f(
            Json{{"answers", Json::array()},
                 {"default",
                  {{"error",
                    {{"status", 400}, {"type", "invalid_request_error"}, {"message", "mock refuses"}}}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        ConversationRecord& rec = f.rec;
        // The turn helper succeeds because the turn came to an end; whether it ended well has to
        // be read from the feed.
        QVERIFY(f.turn(QStringLiteral("hi")));
        QVERIFY(!chat.busy());
        QCOMPARE(rec.busy.last(), false);
        QCOMPARE(chat.items().last().role, QStringLiteral("error"));
        // The server's own wording has to get through to the error signal, so the user learns why
        // the request failed.
        QVERIFY2(rec.errors.join(QLatin1Char('\n')).contains(QStringLiteral("mock refuses")),
                 qPrintable(joined(shape(chat))));
        // The process goes on: an error result is not an exit.
        QVERIFY(chat.process_id() > 0);
    }

    // Three separate causes with separate messages: no CLI to be found, one that is found but
    // cannot be run, and a project folder that is missing. The texts are matched as parts of the
    // message.
    void cli_that_cannot_start_ends_busy_with_an_error_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not installed") << "none" << QString::fromUtf8(hd::claude_cli::NOT_INSTALLED);
        QTest::newRow("cannot be executed") << "bad interpreter"
                                            << "`claude` could not be started";
        QTest::newRow("folder gone") << "no folder"
                                     << "isn't there any more";
    }
    void cli_that_cannot_start_ends_busy_with_an_error() {
        QFETCH(QString, how);
        QFETCH(QString, expected);
        Sandbox sandbox;
        QTemporaryDir project;
        QString folder = project.path();
        const QString bin = sandbox.path("bin");
        QDir().mkpath(bin);
        if (how == QLatin1String("none")) {
            // The search path holds just an empty folder. The probe is replaced too, as it could
            // still find an installed CLI, and the reset drops any path found earlier.
            sandbox.set_env("PATH", bin.toUtf8());
            hd::claude_cli::locator().set_probe([] { return QString(); });
            hd::claude_cli::locator().reset();
        } else if (how == QLatin1String("bad interpreter")) {
            // The file exists and is marked executable, so it can be found, but the system cannot
            // start it because its interpreter is missing. That reaches the failure at launch and
            // not the one at lookup.
            QVERIFY(write_text(bin + QStringLiteral("/claude"), "#!/nonexistent/interpreter\n"));
            QFile::setPermissions(bin + QStringLiteral("/claude"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            sandbox.set_env("PATH", bin.toUtf8());
        } else {
            // The path includes the usual program folders here, so the missing directory is meant
            // to be what fails.
            sandbox.set_env("PATH", (hd::test::node_bin() + QStringLiteral(":/usr/bin:/bin")).toUtf8());
            folder += QStringLiteral("/gone");
        }
        ChatConversation chat(ChatSetup{folder, {}, {}, {}, {}, {}, {}});
        ConversationRecord rec;
        rec.attach(&chat);
        chat.send(QStringLiteral("hi"));
        QVERIFY(wait_idle(chat, 30000));
        QCOMPARE(rec.busy.last(), false);
        // The user's bubble and one error. A failed start must not report twice, for instance once
        // for the start and again for the exit.
        QCOMPARE(chat.items().size(), 2);
        QCOMPARE(chat.items().last().role, QStringLiteral("error"));
        QVERIFY2(chat.items().last().text.contains(expected), qPrintable(chat.items().last().text));
        QCOMPARE(rec.errors.size(), 1);
        // Not stuck: the next message is taken (and fails the same way).
        QCOMPARE(chat.send(QStringLiteral("again")), SendResult::Sent);
        QVERIFY(wait_idle(chat, 30000));
        QCOMPARE(rec.errors.size(), 2);
        // Puts the usual probe back and clears the remembered result, or later tests would find no
        // CLI.
        if (how == QLatin1String("none")) {
            hd::claude_cli::locator().set_probe(nullptr);
            hd::claude_cli::locator().reset();
        }
    }

    void process_killed_mid_turn_ends_busy_and_the_next_message_resumes() {
        // The first two model calls use the listed answers, so the retry after the kill is the
        // third call and gets the default.
        ChatFixture f(Json{{"answers", {{{"text", "Noted: the word is pelican."}}, {{"hang", true}}}},
                           {"default", {{"text", "Back again."}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        QVERIFY(f.turn(QStringLiteral("remember pelican")));
        const QString session = chat.session_id();
        QVERIFY(hd::is_session_id(session));
        chat.send(QStringLiteral("now hang"));
        // The second call shows that the turn is truly in progress, so the kill hits a busy
        // process.
        QVERIFY(wait_for([&] { return f.server->model_calls().size() >= 2; }, 120000));
        const qint64 pid = chat.process_id();
        QVERIFY(pid > 0);
        ::kill(pid_t(pid), SIGKILL);
        QVERIFY(wait_idle(chat, 60000));
        QCOMPARE(chat.items().last().role, QStringLiteral("error"));
        QVERIFY2(chat.items().last().text.startsWith(QStringLiteral("claude exited unexpectedly")),
                 qPrintable(chat.items().last().text));
        QCOMPARE(chat.process_id(), 0);
        // A new process, resuming the same session.
        QVERIFY(chat.launch_args().contains(QStringLiteral("--resume")));
        // The value right after the option must be the old session id, since the new process can
        // pick up the history only through it.
        QCOMPARE(chat.launch_args().value(chat.launch_args().indexOf(QStringLiteral("--resume")) + 1),
                 session);
        QVERIFY(f.turn(QStringLiteral("still there?")));
        QCOMPARE(chat.items().last().text, QStringLiteral("Back again."));
        QVERIFY(chat.process_id() != pid);
        QCOMPARE(chat.session_id(), session);
        // The word was said only to the first process; finding it in the last request shows that
        // the history was really loaded again.
        QVERIFY(has_text(f.server->model_calls().last(), "pelican"));
    }

    void saved_session_is_replayed_and_resumed() {
        ChatFixture f(Json{{"answers", {{{"text", "The answer is 42."}}, {{"text", "Still 42."}}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        QString session;
        {
            ChatConversation& first = f.open();
            QVERIFY(f.turn(QStringLiteral("what is the answer?")));
            session = first.session_id();
            // The first conversation is stopped before another is opened on the same session, so
            // two processes do not write to it.
            first.stop();
        }
        QVERIFY(hd::is_session_id(session));
        ChatConversation& chat = f.open(f.setup(session));
        ConversationRecord& rec = f.rec;
        QCOMPARE(chat.session_id(), session);
        // The replay arrives later, not during opening. This wait also protects the next one,
        // which calls last() and needs a list that is not empty.
        QVERIFY(wait_for([&] { return !chat.items().isEmpty(); }, 30000));
        // The closing note marks the end of the replay; checking the feed earlier could catch it
        // half filled.
        QVERIFY(wait_for([&] { return chat.items().last().kind == FeedKind::Note; }, 30000));
        QCOMPARE(shape(chat),
                 (QStringList{"bubble:user:what is the answer?", "bubble:assistant:The answer is 42.",
                              QString::fromUtf8("note:— continuing from here —")}));
        // The title is taken from the first replayed message, so a reopened chat gets its name
        // back without a new send.
        QCOMPARE(rec.titles, QStringList{"what is the answer?"});
        QVERIFY(chat.usage()); // the meter is seeded from the transcript
        const QStringList args = chat.launch_args();
        // This depends on position: the option is expected at index 7. An argument added in front
        // of it moves it and fails the test although resuming still works.
        QCOMPARE(args.mid(7, 2), (QStringList{"--resume", session}));
        QVERIFY(f.turn(QStringLiteral("and now?")));
        QCOMPARE(chat.items().last().text, QStringLiteral("Still 42."));
        QCOMPARE(chat.session_id(), session);
        QVERIFY(has_text(f.server->model_calls().last(), "The answer is 42."));
    }

    // A saved id is data that ends up on a command line. This one looks like an option, and
    // passing it on would change how the CLI runs, so anything that is not a UUID is dropped and a
    // note is shown.
    void a_saved_id_that_is_no_uuid_is_never_passed_on() {
        ChatFixture f(Json{{"answers", {{{"text", "fresh start"}}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open(f.setup(QStringLiteral("--dangerously-skip-permissions")));
        QCOMPARE(chat.session_id(), QString());
        QVERIFY(!chat.launch_args().contains(QStringLiteral("--resume")));
        QVERIFY(!chat.launch_args().contains(QStringLiteral("--dangerously-skip-permissions")));
        QVERIFY(wait_for([&] { return !chat.items().isEmpty(); }, 10000));
        QCOMPARE(chat.items()[0].kind, FeedKind::Note);
        QVERIFY(f.turn(QStringLiteral("hi")));
        QCOMPARE(chat.items().last().text, QStringLiteral("fresh start"));
    }

    void a_session_gone_from_disk_starts_a_new_one() {
        ChatFixture f(Json{{"answers", {{{"text", "New conversation here."}}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        // Well formed, so it passes the UUID check, but no conversation is stored under it. Only
        // the CLI can find that out.
        const QString gone = QStringLiteral("12345678-1234-4234-8234-123456789012");
        ChatConversation& chat = f.open(f.setup(gone));
        ConversationRecord& rec = f.rec;
        QVERIFY(wait_for([&] { return !chat.items().isEmpty(); }, 30000)); // the replay's note
        QVERIFY(f.turn(QStringLiteral("hello?")));
        QVERIFY2(joined(rec.errors).contains(QStringLiteral("No conversation found")),
                 qPrintable(joined(shape(chat))));
        // The failed id is forgotten at once. Otherwise each further message would try to resume
        // it and fail in the same way.
        QCOMPARE(chat.session_id(), QString());
        QVERIFY(!chat.launch_args().contains(gone));
        // The failed process has to be gone first, so that the next message starts a new one.
        QVERIFY(wait_for([&] { return chat.process_id() == 0; }, 30000));
        QVERIFY(f.turn(QStringLiteral("hello again")));
        QCOMPARE(chat.items().last().text, QStringLiteral("New conversation here."));
        QVERIFY(hd::is_session_id(chat.session_id()));
        // Still one error: the second message went through without adding another.
        QCOMPARE(rec.errors.size(), 1);
    }

    void summarize_and_clear_starts_over_from_the_recap() {
        // The entries with "when" are tied to words in the request, so the recap prompt and the
        // fresh opening each get their own answer.
        ChatFixture f(Json{{"answers",
                            {{{"text", "We fixed the parser."}},
                             {{"when", "Summarize this conversation concisely"},
                              {"text", "RECAP: parser fixed, tests left."}},
                             {{"when", "Continuing from a summary"}, {"text", "Ready to go on."}}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        ConversationRecord& rec = f.rec;
        QVERIFY(f.turn(QStringLiteral("fix the parser")));
        const QString old_session = chat.session_id();
        QVERIFY(chat.summarize_and_clear());
        QVERIFY(chat.summarizing());
        // A second request during the summary is refused, so the conversation cannot be summarized
        // twice.
        QVERIFY(!chat.summarize_and_clear());
        // Two turns run one after the other, the recap and the new opening. Both flags are checked
        // so that a gap between them is not taken for the end.
        QVERIFY(wait_for([&] { return !chat.summarizing() && !chat.busy(); }, 180000));
        QVERIFY(wait_idle(chat));
        // The recap never showed as an answer; it opened a fresh conversation instead.
        QCOMPARE(shape(chat),
                 (QStringList{
                     QString::fromUtf8("note:Conversation cleared — the next message starts fresh."),
                     "bubble:user:Continuing from a summary of our previous conversation:\n\nRECAP: parser "
                     "fixed, tests left.",
                     "bubble:assistant:Ready to go on."}));
        QVERIFY(chat.session_id() != old_session);
        // The last request may hold the recap but not the earlier answer, which shows that the old
        // history was left behind.
        QVERIFY(!has_text(f.server->model_calls().last(), "We fixed the parser."));
        QVERIFY(rec.errors.isEmpty());
    }

    void changing_tools_relaunches_quietly_with_resume() {
        ChatFixture f(Json{{"answers", {{{"text", "one"}}, {{"text", "two"}}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        ConversationRecord& rec = f.rec;
        QVERIFY(f.turn(QStringLiteral("first")));
        const qint64 pid = chat.process_id();
        QVERIFY(pid > 0);
        // Taken before the change because earlier steps may already have raised the signal; only
        // the difference counts.
        const int changes = rec.changed;
        // The tool list is a launch option, so it takes a new process to apply it. The session is
        // kept through --resume.
        QVERIFY(chat.set_tools(QStringList{"Read"}));
        QCOMPARE(rec.changed, changes + 1);
        QCOMPARE(chat.process_id(), 0); // let go of at once
        const QStringList args = chat.launch_args();
        QCOMPARE(args.value(args.indexOf(QStringLiteral("--tools")) + 1), QStringLiteral("Read"));
        QVERIFY(args.contains(QStringLiteral("--resume")));
        // Sent straight away: it must reach the new process, not the one being ended.
        QVERIFY(f.turn(QStringLiteral("second")));
        QCOMPARE(chat.items().last().text, QStringLiteral("two"));
        QVERIFY(chat.process_id() != pid);
        QVERIFY2(rec.errors.isEmpty(), qPrintable(joined(rec.errors))); // ended on purpose: nothing to report
        // The new process was launched with the new list.
        QProcess* running = nullptr;
        // The old process can still be a child while it ends, so the running one is picked by its
        // state and not by its place in the list.
        for (QProcess* p : chat.findChildren<QProcess*>())
            if (p->state() == QProcess::Running) running = p;
        QVERIFY(running);
        // launch_args shows what the next start would use; these are the arguments the live
        // process was really given.
        const QStringList launched = running->arguments();
        QCOMPARE(launched.value(launched.indexOf(QStringLiteral("--tools")) + 1), QStringLiteral("Read"));
        QCOMPARE(launched.value(launched.indexOf(QStringLiteral("--resume")) + 1), chat.session_id());
    }

    void changing_tools_mid_turn_ends_it_quietly() {
        ChatFixture f(Json{{"answers", {{{"text", "one"}}, {{"hang", true}}}},
                           {"default", {{"text", "resumed fine"}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        ConversationRecord& rec = f.rec;
        QVERIFY(f.turn(QStringLiteral("first")));
        const QString session = chat.session_id();
        chat.send(QStringLiteral("hang now"));
        // Makes sure that the change comes in the middle of a turn, with the second model call
        // left hanging.
        QVERIFY(wait_for([&] { return f.server->model_calls().size() >= 2; }, 120000));
        // No value means no restriction, so --tools is absent from the launch arguments, in
        // contrast to a list such as "Read".
        QVERIFY(chat.set_tools(std::nullopt));
        // The turn is given up within the call itself, so the next message can be sent right away
        // and is not ignored as busy.
        QVERIFY(!chat.busy());
        QVERIFY(f.turn(QStringLiteral("again")));
        QCOMPARE(chat.items().last().text, QStringLiteral("resumed fine"));
        // Only the process was replaced. The abandoned turn must not cost the conversation its
        // session.
        QCOMPARE(chat.session_id(), session);
        QVERIFY2(rec.errors.isEmpty(), qPrintable(joined(rec.errors)));
        QVERIFY(!chat.launch_args().contains(QStringLiteral("--tools")));
    }

    void model_pin_is_sent_live_to_an_idle_process() {
        ChatFixture f(Json{{"answers", {{{"text", "one"}}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        QVERIFY(f.turn(QStringLiteral("first")));
        const qint64 pid = chat.process_id();
        QVERIFY(!chat.set_model(QStringLiteral("gpt-5.5"))); // another agent's model
        // With an idle process the change goes in as the message "/model opus", so it takes a
        // short turn of its own and needs no restart.
        QVERIFY(chat.set_model(QStringLiteral("opus")));
        QVERIFY(wait_idle(chat));
        QCOMPARE(chat.process_id(), pid);
        QVERIFY(shape(chat).contains(QStringLiteral("bubble:user:/model opus")));
        // The CLI's local reply can name a model in angle brackets; such a placeholder must not
        // replace the real name.
        QVERIFY(!chat.reported_model().startsWith(QLatin1Char('<')));
        QCOMPARE(f.server->model_calls().size(), 1); // the CLI handled it without the model
        QCOMPARE(chat.model(), QStringLiteral("opus"));
        // The choice also goes into the launch arguments, so a later process starts with the same
        // model.
        QVERIFY(chat.launch_args().contains(QStringLiteral("opus")));
    }

    void clear_forgets_the_session_and_starts_fresh() {
        ChatFixture f(Json{{"answers", {{{"text", "one"}}, {{"text", "two"}}}}});
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        ConversationRecord& rec = f.rec;
        QVERIFY(f.turn(QStringLiteral("first")));
        const QString session = chat.session_id();
        // Recognised after trimming and handled by the conversation itself: the result is Cleared
        // and not Sent, and no user bubble is added.
        QCOMPARE(chat.send(QStringLiteral(" /clear ")), SendResult::Cleared);
        QCOMPARE(chat.session_id(), QString());
        // The process holds the old history in memory, so it has to go along with the session id.
        QCOMPARE(chat.process_id(), 0);
        QCOMPARE(rec.resets, 1);
        QCOMPARE(shape(chat), QStringList{QString::fromUtf8(
                                  "note:Conversation cleared — the next message starts fresh.")});
        QVERIFY(!chat.launch_args().contains(QStringLiteral("--resume")));
        QVERIFY(f.turn(QStringLiteral("second")));
        // A new id proves that the second message opened another conversation and did not quietly
        // resume the first.
        QVERIFY(chat.session_id() != session);
        QVERIFY(hd::is_session_id(chat.session_id()));
    }
};

HD_TEST_MAIN(TestChatConversation)
#include "tst_chat_conversation.moc"
