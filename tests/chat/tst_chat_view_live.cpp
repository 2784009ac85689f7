// The chat view while the real `claude` is answering: the answer drawn as it streams, the
// message box after Summarize & Clear, retries in the status strip, and the mode offer's note;
// and a real `codex` answer that follows an error item of its stream.
#include "agent_cli/codex_cli.h"
#include "chat/chat_feed.h"
#include "chat/chat_input.h"
#include "chat/chat_view.h"
#include "chat/codex_invocation.h"
#include "chat/feed_drawer.h"
#include "chat/live_answer.h"
#include "chat/stream_reader.h"
#include "tests/chat/chat_fixture.h"
#include "tests/chat/chat_view_parts.h"
#include "tests/support/test_main.h"

#include <QLabel>
#include <QProcess>

using namespace hd;
using namespace hd::test;

namespace {

using Env = ChatEnv;

// An answer in 8 pieces, 250 ms apart, takes about two seconds, which leaves time to look at the
// view while it streams.
Json slow(const char* text) {
    return Json{{"text", text}, {"chunks", 8}, {"delay_ms", 250}};
}

// An answer that fails with status 529, the error after which the CLI tries again by itself.
Json overloaded() {
    return Json{{"error", {{"status", 529}, {"type", "overloaded_error"}, {"message", "Overloaded"}}}};
}

// The "type" of every event `codex exec --json` prints for one turn, an item's own type after a
// colon ("item.completed:error").
QStringList codex_event_types(const QString& folder, const QString& prompt) {
    // The arguments and the input come from the application's own function, so the command line is
    // not written out a second time here.
    const CodexInvocation call = codex_turn_invocation(prompt, {}, QStringLiteral("default"), {}, false);
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessEnvironment(codex_cli::qt_env());
    p.start(codex_cli::cli(), call.args);
    p.write(call.stdin_text);
    // Closes the input once the buffered text is written. A program that reads its input to the
    // end would otherwise wait until the timeout.
    p.closeWriteChannel();
    // Also taken when the process does not start. The marker matches no real event, so the
    // caller's comparison fails and shows why.
    if (!p.waitForFinished(180000)) return {QStringLiteral("(no end)")};
    QStringList types;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const Json event = parse_event_line(line);
        // Drops whatever is not a JSON object, such as the empty piece that split() leaves after
        // the final line break.
        if (!event.is_object()) continue;
        QString type = QString::fromStdString(event.value("type", ""));
        if (event.contains("item"))
            type += QStringLiteral(":") + QString::fromStdString(event["item"].value("type", ""));
        types << type;
    }
    return types;
}

} // namespace

// These tests look at a turn from inside: what is visible between the send and its end, and which
// items the conversation holds afterwards. Where timing matters they wait for a sign of progress,
// such as live text or a certain item, before they check the busy state.
class TestChatViewLive : public QObject {
    Q_OBJECT

  private slots:
    void the_answer_is_drawn_while_it_streams() {
        Env env(Json{{"answers", {slow("A long answer, written **piece by piece**, and finished.")}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        ChatView view("#d97757", env.project.path());
        view.resize(600, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        chat_input(view)->setPlainText(QStringLiteral("write"));
        QTest::keyClick(chat_input(view), Qt::Key_Return);
        // Part of the answer is on screen while the turn is still running.
        QVERIFY(wait_for(
            [&] { return chat_live(view)->isVisible() && !chat_live(view)->toPlainText().isEmpty(); },
            120000));
        // Still busy, so the text seen above was drawn during the turn and not at its end.
        QVERIFY(view.busy());
        // Any beginning of the finished text is accepted, since the moment of the look is not
        // fixed. Asterisks would not match, so a bold part that is still incomplete must not show
        // its markup.
        QVERIFY(QStringLiteral("A long answer, written piece by piece, and finished.")
                    .startsWith(chat_live(view)->toPlainText().trimmed()));
        // Until the turn is over the text stands in the live area alone; if the feed had it too,
        // the user would see it twice.
        QVERIFY(!chat_feed(view)->toPlainText().contains(QStringLiteral("A long answer")));
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));
        // Finished: the feed has it (drawn as always), the live area is gone.
        QTRY_VERIFY(chat_live(view)->isHidden());
        QVERIFY(chat_feed(view)->toPlainText().contains(
            QStringLiteral("A long answer, written piece by piece, and finished.")));
    }

    void a_long_answer_draws_only_its_tail_live() {
        QString text;
        for (int i = 0; i < 400; ++i)
            text += QStringLiteral("Paragraph %1 of a very long answer.\n\n").arg(i);
        // The 400 paragraphs come to about 15,000 characters, and the check for a leading ellipsis
        // relies on that being more than the tail may hold.
        const QString tail = LiveAnswer::tail_of(text);
        // The ellipsis and its two line breaks take three of the four extra characters.
        QVERIFY(tail.size() <= LiveAnswer::TAIL_CHARS + 4);
        // The cut falls at the start of a paragraph, so the live area never begins in the middle
        // of a sentence.
        QVERIFY(tail.startsWith(QString::fromUtf8("…\n\nParagraph ")));
        // The source ends in two line breaks, and the tail must come without them.
        QVERIFY(tail.endsWith(QStringLiteral("Paragraph 399 of a very long answer.")));
        // A text within the limit comes back unchanged, with no ellipsis.
        QCOMPARE(LiveAnswer::tail_of(QStringLiteral("short")), QStringLiteral("short"));
    }

    void summarize_and_clear_empties_the_message_box() {
        // The entries with "when" carry a phrase from the request they answer: first the request
        // for a summary, then the message that starts the conversation over from it.
        Env env(Json{{"answers",
                      {{{"text", "First answer."}},
                       {{"when", "Summarize this conversation concisely"}, {"text", "RECAP."}},
                       {{"when", "Continuing from a summary"}, {"text", "Go on."}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        ChatView view("#d97757", env.project.path());
        view.ask_compact = [](std::function<void(int)> answer) { answer(1); }; // Summarize & Clear
        chat_input(view)->setPlainText(QStringLiteral("hello"));
        view.send();
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));
        // Kept now because the view goes on from the summary afterwards, and the old conversation
        // is opened again by this id further down.
        const QString summarized = view.session_id();
        QVERIFY(!summarized.isEmpty());
        chat_input(view)->setPlainText(QStringLiteral("/compact"));
        view.send();
        QCOMPARE(chat_input(view)->toPlainText(), QString()); // Enter again would only ask again
        // Summarizing has begun by the time send() returns, as the question was answered within
        // the call.
        QVERIFY(view.conversation()->summarizing());
        QVERIFY(wait_for(
            [&] {
                // The size is tested first so that last() is never called on an empty list. Idle
                // alone would be a weak sign here, because the summary and the message that
                // continues from it are separate requests.
                return view.conversation()->items().size() >= 2 &&
                       view.conversation()->items().last().text == QStringLiteral("Go on.");
            },
            180000));
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));
        // The summarized conversation, opened again, shows the request as the note it was live,
        // never as a message the user wrote.
        view.open_conversation(summarized);
        // The recap is the last answer of the old conversation, so once it is there the items
        // before it can be checked.
        QVERIFY(
            wait_for([&] { return shape(*view.conversation()).contains("bubble:assistant:RECAP."); }, 60000));
        const QStringList replayed = shape(*view.conversation());
        QVERIFY2(replayed.contains(QString::fromUtf8("note:Summarizing conversation…")),
                 qPrintable(joined(replayed)));
        // Looks through all items, so the request may not turn up under any kind, be it a bubble
        // or a note.
        for (const QString& item : replayed)
            QVERIFY2(!item.contains(QStringLiteral("Summarize this conversation")), qPrintable(item));
        QCOMPARE(replayed.first(), QStringLiteral("bubble:user:hello"));
        // Cancelled, the command stays to be edited.
        view.ask_compact = [](std::function<void(int)> answer) { answer(2); };
        // The view has to be idle first, or the command could stay in the box because of a running
        // turn and not because of the cancel.
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));
        chat_input(view)->setPlainText(QStringLiteral("/compact"));
        view.send();
        QCOMPARE(chat_input(view)->toPlainText(), QStringLiteral("/compact"));
    }

    void retries_show_in_the_status_strip() {
        // Two failures and then an answer, so the turn must survive both retries and still end
        // normally.
        Env env(Json{{"answers", {overloaded(), overloaded(), {{"text", "Through at last."}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        ChatView view("#d97757", env.project.path());
        QStringList shown;
        // Records what the label shows, not the signal's argument. Qt runs slots in the order of
        // connection, so a slot that the view connected while it was built has already set the
        // label by now.
        QObject::connect(view.conversation(), &ChatConversation::statusChanged,
                         [&](const QString&) { shown << chat_status(view)->text(); });
        chat_input(view)->setPlainText(QStringLiteral("hello"));
        view.send();
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));
        // The total number of attempts is left open, since the CLI decides it.
        QVERIFY2(joined(shown).contains(QStringLiteral("retrying in 1s, attempt 1 of")),
                 qPrintable(joined(shown)));
        // The retry text must not stay behind after the turn has succeeded.
        QVERIFY(chat_status(view)->isHidden());
    }

    void a_codex_answer_after_an_error_item_is_drawn() {
        // A model codex has no metadata for: its stream reports that as an "error" item before
        // the turn starts, and the answer that follows must still reach the feed.
        Env env(Json{{"answers", Json::array()}, {"default", {{"text", "Answer after the warning."}}}},
                QStringLiteral("codex"));
        QVERIFY2(env.ok, qPrintable(env.error()));
        const QString config = env.codex_home->path() + QStringLiteral("/config.toml");
        QByteArray toml = read_bytes(config);
        // If this text is not in the file, replace() changes nothing. The comparison of the event
        // stream below would then fail, for lack of the error item.
        toml.replace("model = \"gpt-5.4\"", "model = \"gpt-5\"");
        QVERIFY(write_text(config, toml));
        const QString plain = env.sandbox.make_folder(QStringLiteral("plain folder"));
        QVERIFY(!plain.isEmpty());
        // Runs the CLI once without the view, to confirm that the error item really comes before
        // the turn. Otherwise the view could pass without ever having met one.
        const QStringList stream = codex_event_types(plain, QStringLiteral("first"));
        QCOMPARE(stream, (QStringList{"thread.started", "item.completed:error", "turn.started",
                                      "item.completed:agent_message", "turn.completed"}));
        ChatView view("#10a37f", plain, {}, {}, {}, {}, QStringLiteral("codex"));
        view.resize(600, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        chat_input(view)->setPlainText(QStringLiteral("hello"));
        QTest::keyClick(chat_input(view), Qt::Key_Return);
        QVERIFY(view.busy());
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));
        QTRY_VERIFY_WITH_TIMEOUT(
            chat_feed(view)->toPlainText().contains(QStringLiteral("Answer after the warning.")), 30000);
        // An exact list: the error item adds nothing to the conversation and does not push out the
        // answer.
        QCOMPARE(shape(*view.conversation()),
                 (QStringList{"bubble:user:hello", "bubble:assistant:Answer after the warning."}));
        QVERIFY(is_thread_id(view.session_id()));
        // The usage must be there too, so the events after the error item were read to the end of
        // the turn.
        QVERIFY(view.conversation()->usage());
    }

    void the_offer_note_comes_once_the_cli_took_the_mode() {
        Env env(Json{{"answers", {{{"text", "First."}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        ChatView view("#d97757", env.project.path());
        chat_input(view)->setPlainText(QStringLiteral("hello"));
        view.send();
        // The first turn has to be over, so that the item count taken next is stable and a session
        // exists that can take the new mode.
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));
        const qsizetype before = view.conversation()->items().size();
        // A refusal's offer picked: the note waits for the CLI's answer.
        chat_drawer(view)->follow(QUrl(QStringLiteral("mode:acceptEdits")));
        // Read straight after the click: a note here would claim a mode that the CLI has not
        // confirmed yet.
        QCOMPARE(view.conversation()->items().size(), before);
        // Exactly one more item, so the note appears once and brings nothing else with it.
        QVERIFY(wait_for([&] { return view.conversation()->items().size() == before + 1; }, 60000));
        QCOMPARE(view.conversation()->items().last().text,
                 QStringLiteral("Accept edits is on. Send the message again to retry what was refused."));
    }
};

HD_TEST_MAIN(TestChatViewLive)
#include "tst_chat_view_live.moc"
