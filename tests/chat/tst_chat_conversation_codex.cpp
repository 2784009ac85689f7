// ChatConversation with Codex: the real `codex exec --json`, one run per message resuming the
// thread, against the mock model server; "/status" and "/usage" answered without the CLI.
#include "agent_cli/cli_locator.h"
#include "agent_cli/codex_cli.h"
#include "chat/chat_conversation.h"
#include "chat/codex_invocation.h"
#include "tests/chat/chat_fixture.h"
#include "tests/support/test_main.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

using hd::ChatConversation;
using hd::ChatSetup;
using hd::FeedKind;
using hd::Json;
using hd::SendResult;
using namespace hd::test;

namespace {

// Searches the whole request body as serialized JSON, so a match may come from any part of it,
// earlier history as well as the new message. Text that JSON escapes, such as quotes or newlines,
// would have to be given in its escaped form.
bool has_text(const Json& call, const char* text) {
    return call["body"].dump().find(text) != std::string::npos;
}

} // namespace

// Qt Test runs each private slot as a test of its own. The slots that need a model build a
// ChatFixture whose "answers" script the mock server; the last three build a ChatConversation
// directly, because they replace the CLI, hide it or never start a turn. QVERIFY and QCOMPARE
// return from the slot on failure, so a check also guards the lines after it.
class TestChatConversationCodex : public QObject {
    Q_OBJECT

  private slots:
    void each_message_is_one_run_resuming_the_thread() {
        // The number 4242 appears only in the scripted first answer, never in a user message.
        // Finding it in a later request therefore shows that the history was carried over.
        ChatFixture f(
            Json{{"answers", {{{"text", "First answer, remember 4242."}}, {{"text", "Second answer."}}}}},
            QStringLiteral("codex"));
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        ConversationRecord& rec = f.rec;
        QCOMPARE(chat.send(QStringLiteral("first message")), SendResult::Sent);
        // Checked before any waiting, so busy has to be set by send() itself and not by a later
        // event.
        QVERIFY(chat.busy());
        QVERIFY(wait_idle(chat));
        const QString thread = chat.session_id();
        QVERIFY(hd::is_thread_id(thread));
        QCOMPARE(rec.sessions, QStringList{thread});
        QCOMPARE(chat.process_id(), 0); // no kept process: the run ended with its turn
        // The QProcess object may outlive the turn for a moment even though process_id() is
        // already 0, so being gone now and going soon both pass.
        QVERIFY(chat.findChildren<QProcess*>().isEmpty() ||
                wait_for([&] { return chat.findChildren<QProcess*>().isEmpty(); }));
        QVERIFY(f.turn(QStringLiteral("second message")));
        QCOMPARE(chat.session_id(), thread);
        QCOMPARE(shape(chat),
                 (QStringList{"bubble:user:first message", "bubble:assistant:First answer, remember 4242.",
                              "bubble:user:second message", "bubble:assistant:Second answer."}));
        QVERIFY2(rec.errors.isEmpty(), qPrintable(joined(rec.errors)));
        const auto calls = f.server->model_calls();
        // One request per message. The exact count also makes the index calls[1], the second
        // message's request, valid.
        QCOMPARE(calls.size(), 2);
        QVERIFY(has_text(calls[1], "remember 4242")); // the thread went on
        // The end of a turn reads Codex's own usage figures for the meter.
        QVERIFY(chat.usage());
        QVERIFY(chat.usage_window() > 0);
    }

    void a_plain_folder_that_is_no_repository_works() {
        ChatFixture f(Json{{"answers", {{{"text", "Answered outside git."}}, {{"text", "Still here."}}}}},
                      QStringLiteral("codex"));
        QVERIFY2(f.ok, qPrintable(f.error()));
        // Spaces, single quotes and $(x) are characters a shell would split on or expand, so a
        // path pasted unquoted into a command line would not reach this folder.
        const QString plain = f.sandbox.make_folder(QStringLiteral("plain folder 'q' $(x)"));
        QVERIFY(!plain.isEmpty());
        // A precondition of the test: if the helper created a repository here, the turns below
        // would prove nothing about plain folders.
        QVERIFY(!QFileInfo::exists(plain + QStringLiteral("/.git")));
        ChatSetup setup = f.setup();
        setup.project_path = plain;
        ChatConversation& chat = f.open(setup);
        QVERIFY(f.turn(QStringLiteral("hello")));
        QVERIFY2(f.rec.errors.isEmpty(), qPrintable(joined(f.rec.errors) + " / " + joined(shape(chat))));
        QCOMPARE(shape(chat), (QStringList{"bubble:user:hello", "bubble:assistant:Answered outside git."}));
        const QString thread = chat.session_id();
        QVERIFY(hd::is_thread_id(thread));
        // The thread goes on in the same folder.
        QVERIFY(f.turn(QStringLiteral("again")));
        QCOMPARE(chat.session_id(), thread);
        QCOMPARE(chat.items().last().text, QStringLiteral("Still here."));
        QVERIFY2(f.rec.errors.isEmpty(), qPrintable(joined(f.rec.errors)));
        QCOMPARE(f.server->model_calls().size(), 2);
    }

    void attachments_are_refused_with_a_note() {
        ChatFixture f(Json{{"answers", {{{"text", "Only text arrived."}}}}}, QStringLiteral("codex"));
        QVERIFY2(f.ok, qPrintable(f.error()));
        // QImage leaves its pixels uninitialized, hence the fill before the image is used.
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        const auto shot = hd::from_clipboard_image(image);
        QVERIFY(shot);
        ChatConversation& chat = f.open();
        chat.send(QStringLiteral("look at this"), {*shot});
        QVERIFY(wait_idle(chat));
        // Item 0 is the user's bubble, so the note has to come directly after it and before the
        // answer. value(1) gives an empty string when the list is too short, which fails the
        // comparison instead of asserting.
        QCOMPARE(
            shape(chat).value(1),
            QString::fromUtf8("note:Attachments aren't sent to Codex in this panel yet — only the text went "
                              "through."));
        QCOMPARE(chat.items().last().text, QStringLiteral("Only text arrived."));
        const auto calls = f.server->model_calls();
        QCOMPARE(calls.size(), 1);
        // The note alone would not prove that the image stayed behind, so the request is searched
        // for both an image part and encoded data.
        QVERIFY(!has_text(calls[0], "input_image"));
        QVERIFY(!has_text(calls[0], "base64"));
    }

    void status_and_usage_are_answered_locally() {
        ChatFixture f(Json{{"answers", {{{"text", "never asked"}}}}}, QStringLiteral("codex"));
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        ConversationRecord& rec = f.rec;
        QCOMPARE(chat.send(QStringLiteral("/status")), SendResult::Local);
        // The spaces around the command are deliberate: it must still be recognized and not go to
        // the model as a message.
        QCOMPARE(chat.send(QStringLiteral(" /usage ")), SendResult::Local);
        QVERIFY(!chat.busy());
        // No busy change was recorded at all, which is stricter than the check above: a brief
        // switch to busy and back would fail here.
        QVERIFY(rec.busy.isEmpty());
        QVERIFY(rec.titles.isEmpty());
        // Two items per command, the typed text and its reply: 0 and 1 belong to "/status", 2 and
        // 3 to "/usage".
        QCOMPARE(chat.items().size(), 4);
        QCOMPARE(chat.items()[0].text, QStringLiteral("/status"));
        const QStringList status = chat.items()[1].text.split(QLatin1Char('\n'));
        QCOMPARE(status.size(), 3); // no account, no model, no thread yet
        QCOMPARE(status[0], QStringLiteral("Codex: ") + hd::codex_cli::cli());
        QCOMPARE(status[1], QStringLiteral("Project: ") + f.project.path());
        QCOMPARE(status[2], QStringLiteral("Sandbox: read-only"));
        QCOMPARE(chat.items()[3].kind, FeedKind::Note);
        QVERIFY(chat.items()[3].text.startsWith(QString::fromUtf8("No usage figures yet — ")));
        // Nothing ran: no process (a turn starts its `codex` at once), so no model call either.
        QCoreApplication::processEvents();
        QVERIFY(chat.findChildren<QProcess*>().isEmpty());
        QVERIFY(f.server->model_calls().isEmpty());
    }

    void status_names_the_thread_and_model_after_a_turn() {
        ChatFixture f(Json{{"answers", {{{"text", "hi"}}}}}, QStringLiteral("codex"));
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        QVERIFY(f.turn(QStringLiteral("hello")));
        // The mode changes after the turn, so "/status" must report the current setting and not
        // the one the turn ran with. "acceptEdits" shows as workspace-write, where an untouched
        // setup shows read-only.
        QVERIFY(chat.set_permission_mode(QStringLiteral("acceptEdits")));
        chat.send(QStringLiteral("/status"));
        const QString status = chat.items().last().text;
        QVERIFY2(status.contains(QStringLiteral("Thread: ") + chat.session_id()), qPrintable(status));
        QVERIFY(status.contains(QStringLiteral("Sandbox: workspace-write")));
        // The model line is checked only when the run reported a model.
        if (!chat.reported_model().isEmpty())
            QVERIFY(status.contains(QStringLiteral("Last answered with: ") + chat.reported_model()));
    }

    void interrupt_cancels_the_turn_and_notes_stopped() {
        ChatFixture f(Json{{"answers", {{{"hang", true}}}}}, QStringLiteral("codex"));
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        ConversationRecord& rec = f.rec;
        chat.send(QStringLiteral("never answered"));
        // Waits until the request has reached the server, so the interrupt hits a turn in flight
        // and not one still starting up.
        QVERIFY(wait_for([&] { return !f.server->model_calls().isEmpty(); }, 120000));
        chat.interrupt();
        // The second call is intentional: a repeated interrupt must not add a second "Stopped."
        // note, which the count at the end checks.
        chat.interrupt();
        QVERIFY(wait_idle(chat, 60000));
        QCOMPARE(chat.items().last().text, QStringLiteral("Stopped."));
        QVERIFY2(rec.errors.isEmpty(), qPrintable(joined(rec.errors)));
        QCOMPARE(of_kind(chat, FeedKind::Note).size(), 1);
    }

    void settings_change_mid_turn_cancels_quietly() {
        ChatFixture f(Json{{"answers", {{{"hang", true}}}}}, QStringLiteral("codex"));
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        ConversationRecord& rec = f.rec;
        chat.send(QStringLiteral("never answered"));
        QVERIFY(wait_for([&] { return !f.server->model_calls().isEmpty(); }, 120000));
        // Changing the model ends the running turn, but unlike interrupt() it leaves no note: only
        // the user's bubble remains.
        QVERIFY(chat.set_model(QStringLiteral("gpt-5.5")));
        QVERIFY(wait_idle(chat, 60000));
        QVERIFY2(rec.errors.isEmpty(), qPrintable(joined(rec.errors)));
        QCOMPARE(shape(chat), QStringList{"bubble:user:never answered"});
    }

    void a_saved_thread_is_resumed_by_a_new_chat() {
        ChatFixture f(Json{{"answers", {{{"text", "Noted, the code is 7781."}}, {{"text", "It was 7781."}}}}},
                      QStringLiteral("codex"));
        QVERIFY2(f.ok, qPrintable(f.error()));
        QString thread;
        {
            ChatConversation& first = f.open();
            QVERIFY(f.turn(QStringLiteral("remember 7781")));
            // The id is copied into a string declared outside the block, since the reference to
            // the first chat is not used once the second one is opened.
            thread = first.session_id();
        }
        QVERIFY(hd::is_thread_id(thread));
        ChatConversation& chat = f.open(f.setup(thread));
        // The thread is shown again from Codex's own rollout, and it goes on.
        QVERIFY(wait_for(
            [&] { return !chat.items().isEmpty() && chat.items().last().kind == FeedKind::Note; }, 30000));
        // The note closes the replay, which is why the wait above looks for a Note as the last
        // item before the whole list is compared.
        QCOMPARE(shape(chat),
                 (QStringList{"bubble:user:remember 7781", "bubble:assistant:Noted, the code is 7781.",
                              QString::fromUtf8("note:— continuing from here —")}));
        QVERIFY(chat.titled());
        QVERIFY(chat.usage()); // the meter is seeded from the rollout
        QVERIFY(f.turn(QStringLiteral("what was it?")));
        QCOMPARE(chat.items().last().text, QStringLiteral("It was 7781."));
        QCOMPARE(chat.session_id(), thread);
        // The new question does not contain this text, so it can only come from the resumed
        // thread.
        QVERIFY(has_text(f.server->model_calls().last(), "remember 7781"));
    }

    void a_review_keeps_the_thread_and_the_meter() {
        ChatFixture f(Json{{"answers",
                            {{{"text", "Plain answer."}},
                             {{"when", "Also follow these instructions"}, {"text", "Review: looks fine."}}}}},
                      QStringLiteral("codex"));
        QVERIFY2(f.ok, qPrintable(f.error()));
        ChatConversation& chat = f.open();
        QVERIFY(f.turn(QStringLiteral("hello")));
        const QString thread = chat.session_id();
        int usage_changes = 0;
        // Connected after the plain turn, so the count covers the review alone; 0 means the meter
        // kept the figures of the conversation.
        connect(&chat, &ChatConversation::usageChanged, [&] { ++usage_changes; });
        QVERIFY(f.turn(QStringLiteral("/review check the names")));
        QCOMPARE(chat.items().last().text, QStringLiteral("Review: looks fine."));
        QCOMPARE(chat.session_id(), thread);
        QCOMPARE(usage_changes, 0);
        // The words after "/review" must reach the model as part of the review request.
        QVERIFY(has_text(f.server->model_calls().last(), "check the names"));
    }

    void codex_not_installed_is_an_error() {
        Sandbox sandbox;
        QTemporaryDir empty_bin, project;
        // Both ways to find the program are closed, PATH and the locator's probe, and reset()
        // follows so that a result found earlier is not reused. This has to happen before the
        // message is sent.
        sandbox.set_env("PATH", empty_bin.path().toUtf8());
        hd::codex_cli::locator().set_probe([] { return QString(); });
        hd::codex_cli::locator().reset();
        ChatConversation chat(ChatSetup{project.path(), {}, {}, {}, {}, QStringLiteral("codex"), {}});
        ConversationRecord rec;
        rec.attach(&chat);
        chat.send(QStringLiteral("hi"));
        QVERIFY(!chat.busy());
        // Listeners must be told that the chat is idle again, not just find busy() false when they
        // ask.
        QCOMPARE(rec.busy.last(), false);
        QCOMPARE(chat.items().last().role, QStringLiteral("error"));
        QCOMPARE(chat.items().last().text, QString::fromUtf8(hd::codex_cli::NOT_INSTALLED));
        // "/status" still answers, saying so.
        chat.send(QStringLiteral("/status"));
        QVERIFY(chat.items().last().text.startsWith(QStringLiteral("Codex: not found on PATH")));
        // The locator is shared beyond this test, so the probe is removed first and the locator
        // reset after it; the next test needs its own fake `codex` to be found.
        hd::codex_cli::locator().set_probe(nullptr);
        hd::codex_cli::locator().reset();
    }

    void killed_run_ends_busy_with_an_error() {
        Sandbox sandbox;
        // The script drains its input, announces a thread and then kills its own shell ($$) with
        // SIGKILL, so the run ends with no answer and no closing event.
        QVERIFY(install_fake_cli(
            sandbox, sandbox.path("bin"), "codex",
            "cat > /dev/null\n"
            "echo '{\"type\":\"thread.started\",\"thread_id\":\"01a278bc-e063-7633-a807-5bb25ecd4b06\"}'\n"
            "kill -9 $$\n"));
        QTemporaryDir project;
        ChatConversation chat(ChatSetup{project.path(), {}, {}, {}, {}, QStringLiteral("codex"), {}});
        chat.send(QStringLiteral("hi"));
        QVERIFY(wait_idle(chat, 60000));
        QCOMPARE(chat.items().last().role, QStringLiteral("error"));
        QCOMPARE(chat.items().last().text, QString::fromUtf8("Codex stopped without answering."));
        // The id was announced before the kill, so it is kept although the turn failed.
        QCOMPARE(chat.session_id(), QStringLiteral("01a278bc-e063-7633-a807-5bb25ecd4b06"));
    }

    void switching_agent_starts_over() {
        QTemporaryDir project;
        // ChatSetup is filled by position: the project path comes first, the session id second,
        // the model fourth and the agent sixth. A field inserted among them would shift the values
        // in these tests.
        ChatConversation chat(ChatSetup{project.path(),
                                        QStringLiteral("11111111-2222-4333-8444-555555555555"),
                                        {},
                                        QStringLiteral("opus"),
                                        {},
                                        QStringLiteral("claude"),
                                        {}});
        QCOMPARE(chat.model(), QStringLiteral("opus"));
        ConversationRecord rec;
        rec.attach(&chat);
        // Choosing the current agent or an unknown one is refused. The single recorded change
        // below shows that neither refusal signalled anything.
        QVERIFY(!chat.set_agent(QStringLiteral("claude")));
        QVERIFY(!chat.set_agent(QStringLiteral("gemini")));
        QVERIFY(chat.set_agent(QStringLiteral("codex")));
        QCOMPARE(rec.changed, 1);
        // The session id and the model belonged to the previous agent, so both are cleared with
        // the switch.
        QCOMPARE(chat.session_id(), QString());
        QCOMPARE(chat.model(), QString());
        QCOMPARE(chat.agent(), QStringLiteral("codex"));
        QCOMPARE(shape(chat),
                 QStringList{QString::fromUtf8("note:Switched to Codex — starting a new conversation.")});
        QCOMPARE(chat.commands(), (QStringList{"/clear", "/review", "/status", "/usage"}));
        // The replay queued at construction finds the id gone and shows nothing.
        settle_replays();
        // Still only the switch note: a late replay would have added items here.
        QCOMPARE(chat.items().size(), 1);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included
// below it; without that the meta-object code would be missing at link time.
HD_TEST_MAIN(TestChatConversationCodex)
#include "tst_chat_conversation_codex.moc"
