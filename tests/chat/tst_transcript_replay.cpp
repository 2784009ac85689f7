// The replay of a resumed conversation from Claude Code's transcript: which records become which
// feed items, what is skipped, the cut to the last 80, and the conversation's notes around it.
#include "agent_cli/claude_status_transcripts.h"
#include "chat/chat_conversation.h"
#include "chat/transcript_replay.h"
#include "tests/chat/chat_fixture.h"
#include "tests/support/test_main.h"
#include "tests/support/test_paths.h"

#include <QTemporaryDir>

using hd::ChatConversation;
using hd::ChatSetup;
using hd::FeedItem;
using hd::FeedKind;
using hd::Replay;
using namespace hd::test;

namespace {

// The tests that need a saved conversation copy the fixture to a file named after this id plus
// .jsonl, so asking for this id leads to it. Any other id, however well formed, finds nothing.
const char* const SESSION = "5b0f3c2e-8d1a-4e5b-9c7d-2a6f1e0b4c3d";

QString fixture() {
    return hd::test::fixtures_dir() + QStringLiteral("/chat/replay_session.jsonl");
}

// Reduces each item to its kind plus the one detail that tells it from others of that kind, so a
// whole feed compares as a list of words. An output gets a suffix only when it failed, and texts
// are left out, so tests compare those separately.
QStringList item_shape(const QList<FeedItem>& items) {
    QStringList out;
    for (const FeedItem& item : items) {
        QString s = item.kind_name();
        if (item.kind == FeedKind::Bubble) s += QLatin1Char(':') + item.role;
        if (item.kind == FeedKind::Tool) s += QLatin1Char(':') + item.tool;
        if (item.kind == FeedKind::Out && item.error) s += QStringLiteral(":error");
        if (item.kind == FeedKind::Permission) s += QLatin1Char(':') + item.mode;
        out << s;
    }
    return out;
}

// A transcript of `n` user/assistant exchanges (two operations each).
QByteArray long_transcript(int exchanges) {
    QByteArray text;
    // The number goes into both the question and the answer, so the text of a surviving item tells
    // where a cut fell. Counting starts at 0: 50 exchanges end with "answer 49".
    for (int i = 0; i < exchanges; ++i) {
        text += QStringLiteral(R"({"type":"user","message":{"role":"user","content":"question %1"}})")
                    .arg(i)
                    .toUtf8() +
                '\n';
        text +=
            QStringLiteral(
                R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"answer %1"}]}})")
                .arg(i)
                .toUtf8() +
            '\n';
    }
    return text;
}

} // namespace

class TestTranscriptReplay : public QObject {
    Q_OBJECT

  private slots:
    void fixture_gives_the_feed_items() {
        // Called without a mode or an offers flag; the permission item expected below shows that
        // the defaults allow the offer.
        const Replay r = hd::read_replay(fixture());
        QCOMPARE(r.status, Replay::Status::Ok);
        QCOMPARE(r.left_out, 0);
        // QCOMPARE leaves the test on a mismatch, so the indexing below runs only when exactly
        // these twelve items are there. The failed output is at position 7 and the offer it leads
        // to at position 8.
        QCOMPARE(item_shape(r.items),
                 (QStringList{"bubble:user", "bubble:assistant", "tool:Read", "out", "tool:TodoWrite",
                              "tool:Edit", "out", "out:error", "permission:acceptEdits", "bubble:assistant",
                              "bubble:user", "bubble:assistant"}));
        // A local command's output is shown as the answer it was live.
        QCOMPARE(r.items.last().text, QStringLiteral("done"));
        // The prompt keeps its attached screenshot; the text is unchanged.
        QCOMPARE(r.items[0].text, QStringLiteral("Why is the cart total wrong?\nSee the screenshot."));
        QCOMPARE(r.items[0].images.size(), 1);
        // The image holds decoded bytes, not base64 text: these are the first four bytes of the
        // PNG signature. The hex escape ends at the P, which is no hex digit.
        QVERIFY(r.items[0].images[0].startsWith("\x89PNG"));
        QCOMPARE(r.items[1].text, QStringLiteral("Let me read the cart code."));
        QCOMPARE(r.items[2].text, QString::fromUtf8("Read — /home/dev/projects/shop/cart.py"));
        QCOMPARE(r.items[3].text,
                 QStringLiteral("def total(items):\n    return sum(i.price for i in items)"));
        // A replay draws task-list calls as plain tool lines.
        QCOMPARE(r.items[4].kind, FeedKind::Tool);
        QVERIFY(
            r.items[7].text.startsWith(QString::fromUtf8("✗ failed — Claude requested permissions to edit")));
        // Position 10 of 12, the second user bubble; it must not replace the first prompt in
        // first_user_text, which is checked next.
        QCOMPARE(r.items.value(r.items.size() - 2).text, QStringLiteral("ok, thanks"));
        QCOMPARE(r.first_user_text, QStringLiteral("Why is the cart total wrong?\nSee the screenshot."));
    }

    void offers_follow_the_mode_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("offers");
        QTest::addColumn<int>("expected");
        // The fixture holds one refused edit, so an offer appears once at most. The last row
        // repeats this row's mode and changes only the flag, which shows that the flag alone can
        // suppress the offer.
        QTest::newRow("manual, claude") << "default" << true << 1;
        QTest::newRow("accept edits already") << "acceptEdits" << true << 0;
        QTest::newRow("auto") << "bypassPermissions" << true << 0;
        QTest::newRow("codex chat") << "default" << false << 0;
    }
    void offers_follow_the_mode() {
        QFETCH(QString, mode);
        QFETCH(bool, offers);
        QFETCH(int, expected);
        const Replay r = hd::read_replay(fixture(), mode, offers);
        // Each comparison below adds 1 for a permission item and 0 for another kind.
        int n = 0;
        for (const FeedItem& item : r.items)
            n += item.kind == FeedKind::Permission;
        QCOMPARE(n, expected);
    }

    void long_transcripts_keep_the_last_80() {
        Sandbox sandbox;
        const QString file = sandbox.path("long.jsonl");
        QVERIFY(write_text(file, long_transcript(50))); // 100 operations
        const Replay r = hd::read_replay(file);
        // 100 operations less the 80 kept leave 20 out, which are the ten exchanges numbered 0 to
        // 9. The first item kept is therefore "question 10".
        QCOMPARE(r.left_out, 20);
        QCOMPARE(r.items.size(), 80);
        QCOMPARE(r.items.first().text, QStringLiteral("question 10"));
        QCOMPARE(r.items.last().text, QStringLiteral("answer 49"));
        // The first user text comes from the part that was kept, not from "question 0" at the head
        // of the file.
        QCOMPARE(r.first_user_text, QStringLiteral("question 10"));
    }

    void missing_and_unreadable_files() {
        Sandbox sandbox;
        QCOMPARE(hd::read_replay(sandbox.path("nothing.jsonl")).status, Replay::Status::Missing);
        // A folder under the transcript's name exists but cannot be read as a file, so it must be
        // told apart from a missing one.
        QDir().mkpath(sandbox.path("a-folder.jsonl"));
        QCOMPARE(hd::read_replay(sandbox.path("a-folder.jsonl")).status, Replay::Status::Unreadable);
        const QString empty = sandbox.path("empty.jsonl");
        // One line is not JSON and the other is valid JSON but an array instead of an object. Both
        // are skipped without making the file unreadable, so the status stays Ok with no items.
        QVERIFY(write_text(empty, "not json at all\n[]\n"));
        const Replay r = hd::read_replay(empty);
        QCOMPARE(r.status, Replay::Status::Ok);
        QVERIFY(r.items.isEmpty());
    }

    void only_real_session_ids_name_a_file_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("found");
        // The only row whose id matches the saved file. The second uuid has the right form but no
        // file, and the wildcard would match the saved file if the id were used as a pattern.
        QTest::newRow("uuid") << SESSION << true;
        QTest::newRow("another uuid") << "11111111-2222-4333-8444-555555555555" << false;
        QTest::newRow("path") << "../../etc/passwd" << false;
        QTest::newRow("wildcard") << "*" << false;
        QTest::newRow("empty") << "" << false;
    }
    void only_real_session_ids_name_a_file() {
        QFETCH(QString, id);
        QFETCH(bool, found);
        Sandbox sandbox;
        QTemporaryDir project;
        // The folder is derived from the project's path, so the lookup below has to be given the
        // same path to find the transcript.
        const QString folder = hd::transcript_folder(project.path());
        QVERIFY(write_text(folder + QLatin1Char('/') + SESSION + QStringLiteral(".jsonl"),
                           read_bytes(fixture())));
        QCOMPARE(!hd::session_transcript(project.path(), id).isEmpty(), found);
    }

    void conversation_replays_its_saved_session() {
        Sandbox sandbox;
        QTemporaryDir project;
        const QString folder = hd::transcript_folder(project.path());
        QVERIFY(write_text(folder + QLatin1Char('/') + SESSION + QStringLiteral(".jsonl"),
                           read_bytes(fixture())));
        // Giving the session id in the setup is enough to start the replay; no further call is
        // made. The recorder is attached before any waiting, so it hears what the replay reports.
        ChatConversation chat(ChatSetup{project.path(), SESSION, {}, {}, {}, {}, {}});
        ConversationRecord rec;
        rec.attach(&chat);
        QVERIFY(chat.items().isEmpty()); // read later, off the UI thread
        // Twelve items from the fixture plus the closing note make 13.
        QVERIFY(wait_for([&] { return chat.items().size() >= 13; }, 30000));
        QCOMPARE(chat.items().size(), 13);
        QCOMPARE(chat.items().last().text, QString::fromUtf8("— continuing from here —"));
        // The title is only the first line of the first prompt; its second line, about the
        // screenshot, is dropped.
        QCOMPARE(rec.titles, QStringList{"Why is the cart total wrong?"});
        QVERIFY(chat.titled());
        // The meter and the model are seeded from the transcript's own figures.
        QVERIFY(chat.usage());
        // The sum is 12908, and the LL suffix makes it a long long, as QCOMPARE wants both sides
        // to have one type.
        QCOMPARE(chat.usage()->context, 8LL + 12800 + 100);
        QCOMPARE(chat.reported_model(), QStringLiteral("claude-sonnet-4-5-20250929"));
        QVERIFY(!chat.busy());
        QCOMPARE(chat.process_id(), 0); // a replay never starts the CLI
    }

    void conversation_notes_the_parts_it_cannot_show() {
        Sandbox sandbox;
        QTemporaryDir project;
        const QString id = QStringLiteral("22222222-3333-4444-8555-666666666666");
        {
            // This chat runs before the transcript is written and ends with its block, so the
            // second chat below, under the same id, is the first to find a file.
            ChatConversation chat(ChatSetup{project.path(), id, {}, {}, {}, {}, {}});
            QVERIFY(wait_for([&] { return !chat.items().isEmpty(); }, 30000));
            QCOMPARE(shape(chat),
                     QStringList{QString::fromUtf8(
                         "note:Continuing an earlier conversation — its messages are no longer on disk "
                         "to show.")});
            QCOMPARE(chat.session_id(), id); // still resumed by the next message
        }
        QVERIFY(write_text(hd::transcript_folder(project.path()) + QLatin1Char('/') + id +
                               QStringLiteral(".jsonl"),
                           long_transcript(50)));
        ChatConversation chat(ChatSetup{project.path(), id, {}, {}, {}, {}, {}});
        // The 80 items kept and two notes. The note checked below stands first, and its 20 is the
        // number of operations cut from 100.
        QVERIFY(wait_for([&] { return chat.items().size() == 82; }, 30000));
        QCOMPARE(chat.items().first().text,
                 QString::fromUtf8("… earlier part of this conversation not shown (20 items)"));
    }

    void a_codex_chat_shows_a_claude_conversation_without_taking_its_id() {
        Sandbox sandbox;
        QTemporaryDir project;
        QVERIFY(write_text(hd::transcript_folder(project.path()) + QLatin1Char('/') + SESSION +
                               QStringLiteral(".jsonl"),
                           read_bytes(fixture())));
        ChatConversation chat(ChatSetup{project.path(), {}, {}, {}, {}, QStringLiteral("codex"), {}});
        ConversationRecord rec;
        rec.attach(&chat);
        chat.open_conversation(SESSION);
        // Without the permission offer the fixture gives 11 items, and the closing note makes 12.
        // Waiting for 13, as in the other chats, would time out here.
        QVERIFY(wait_for([&] { return chat.items().size() >= 12; }, 30000));
        QCOMPARE(chat.session_id(), QString()); // never handed to `codex exec resume`
        QVERIFY(chat.items().last().text.startsWith(QString::fromUtf8("Codex can't continue")));
        // A Codex chat offers no permission mode: its sandbox is not Claude Code's prompt.
        QVERIFY(of_kind(chat, FeedKind::Permission).isEmpty());
        QCOMPARE(rec.changed, 1);
    }

    void opening_a_conversation_in_a_claude_chat_takes_its_id() {
        Sandbox sandbox;
        QTemporaryDir project;
        QVERIFY(write_text(hd::transcript_folder(project.path()) + QLatin1Char('/') + SESSION +
                               QStringLiteral(".jsonl"),
                           read_bytes(fixture())));
        ChatConversation chat(ChatSetup{project.path(), {}, {}, {}, {}, {}, {}});
        ConversationRecord rec;
        rec.attach(&chat);
        chat.open_conversation(SESSION);
        // Checked without any waiting: the id is taken during the call itself, while the items
        // arrive later.
        QCOMPARE(chat.session_id(), QString::fromLatin1(SESSION));
        QCOMPARE(rec.resets, 1);
        QVERIFY(wait_for([&] { return chat.items().size() == 13; }, 30000));
        // The id among the launch arguments is what makes the next start of the CLI resume this
        // conversation.
        QVERIFY(chat.launch_args().contains(QString::fromLatin1(SESSION)));
        chat.open_conversation(SESSION); // the one already shown: nothing
        QCOMPARE(rec.resets, 1);
        // An id that is no session id is ignored altogether: the shown conversation keeps its id
        // and no further reset is reported.
        chat.open_conversation(QStringLiteral("../../etc/passwd"));
        QCOMPARE(chat.session_id(), QString::fromLatin1(SESSION));
        QCOMPARE(rec.resets, 1);
    }

    void a_reset_before_the_replay_lands_drops_it() {
        Sandbox sandbox;
        QTemporaryDir project;
        QVERIFY(write_text(hd::transcript_folder(project.path()) + QLatin1Char('/') + SESSION +
                               QStringLiteral(".jsonl"),
                           read_bytes(fixture())));
        ChatConversation chat(ChatSetup{project.path(), SESSION, {}, {}, {}, {}, {}});
        chat.clear(); // before the event loop ran the queued replay
        // Gives the dropped replay time to arrive. Without this wait the check below could pass
        // merely because nothing had landed yet.
        settle_replays();
        QCOMPARE(shape(chat), QStringList{QString::fromUtf8(
                                  "note:Conversation cleared — the next message starts fresh.")});
    }
};

HD_TEST_MAIN(TestTranscriptReplay)
#include "tst_transcript_replay.moc"
