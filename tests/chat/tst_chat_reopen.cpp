// A chat reopened after a restart, replayed from what the real `claude` wrote: the CLI's own
// markers left out, slash commands shown as typed, and a project that moved since.
#include "agent_cli/claude_status_transcripts.h"
#include "agent_cli/session_id.h"
#include "chat/chat_conversation.h"
#include "chat/transcript_replay.h"
#include "tests/chat/chat_fixture.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>

using hd::ChatConversation;
using hd::FeedKind;
using hd::Json;
using namespace hd::test;

namespace {

using Env = ChatEnv;

hd::ChatSetup setup_for(const QString& project, const QString& session) {
    hd::ChatSetup s;
    s.project_path = project;
    s.session_id = session;
    return s;
}

// A conversation with an interrupted answer, a local slash command and a plain answer, written
// by the real CLI; its session id.
QString record_conversation(Env& env) {
    ChatConversation chat(env.setup());
    chat.send(QStringLiteral("count slowly"));
    if (!wait_for([&] { return !chat.live_text().isEmpty(); }, 120000)) return {};
    chat.interrupt();
    if (!wait_idle(chat, 60000)) return {};
    chat.send(QStringLiteral("/model sonnet"));
    if (!wait_idle(chat)) return {};
    chat.send(QStringLiteral("and now?"));
    if (!wait_idle(chat)) return {};
    const QString id = chat.session_id();
    chat.stop();
    return id;
}

QStringList replayed(const QString& project, const QString& session) {
    ChatConversation chat(setup_for(project, session));
    wait_for([&] { return !chat.items().isEmpty() && chat.items().last().kind == FeedKind::Note; }, 30000);
    return shape(chat);
}

} // namespace

class TestChatReopen : public QObject {
    Q_OBJECT

  private slots:
    void the_clis_own_records_are_not_replayed_as_bubbles() {
        Env env(
            Json{{"answers", {{{"text", "One two three four five six"}, {"chunks", 6}, {"delay_ms", 500}}}},
                 {"default", {{"text", "Now it is plain."}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        const QString session = record_conversation(env);
        QVERIFY(hd::is_session_id(session));
        // The transcript really holds the markers the feed must not show.
        const QByteArray transcript = read_bytes(hd::session_transcript(env.project.path(), session));
        QVERIFY(transcript.contains("[Request interrupted by user]"));
        QVERIFY(transcript.contains("<command-name>/model</command-name>"));

        const QStringList feed = replayed(env.project.path(), session);
        const QString all = joined(feed);
        QVERIFY2(!all.contains(QStringLiteral("[Request interrupted")), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("<command")), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("local-command")), qPrintable(all));
        QVERIFY2(feed.contains(QStringLiteral("bubble:user:/model sonnet")), qPrintable(all));
        const qsizetype command = feed.indexOf(QStringLiteral("bubble:user:/model sonnet"));
        // What the command answered follows it, as it did live.
        QVERIFY2(feed.value(command + 1).startsWith(QStringLiteral("bubble:assistant:Set model to")),
                 qPrintable(all));
        QCOMPARE(feed.first(), QStringLiteral("bubble:user:count slowly"));
        QCOMPARE(feed.value(feed.size() - 3), QStringLiteral("bubble:user:and now?"));
        QCOMPARE(feed.value(feed.size() - 2), QStringLiteral("bubble:assistant:Now it is plain."));
    }

    void switching_the_agent_keeps_what_is_shown() {
        Env env(Json{{"answers", {{{"text", "Claude answered."}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        ChatConversation chat(env.setup());
        ConversationRecord rec;
        rec.attach(&chat);
        chat.send(QStringLiteral("hello"));
        QVERIFY(wait_idle(chat));
        QVERIFY(chat.usage());
        QVERIFY(chat.set_agent(QStringLiteral("codex")));
        QCOMPARE(rec.resets, 0);
        QCOMPARE(shape(chat),
                 (QStringList{"bubble:user:hello", "bubble:assistant:Claude answered.",
                              QString::fromUtf8("note:Switched to Codex — starting a new conversation.")}));
        // The conversation itself is over: no id, no figures, nothing running.
        QCOMPARE(chat.session_id(), QString());
        QVERIFY(!chat.usage());
        QCOMPARE(chat.process_id(), 0);
        QVERIFY(!chat.titled()); // the next message names the panel again
    }

    void a_moved_project_still_finds_its_transcript() {
        Env env(Json{{"answers", {{{"text", "Remember the lighthouse."}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        QString session;
        {
            ChatConversation chat(env.setup());
            chat.send(QStringLiteral("a word to keep"));
            QVERIFY(wait_idle(chat));
            session = chat.session_id();
            chat.stop();
        }
        QVERIFY(hd::is_session_id(session));
        // The project now lives elsewhere: its transcripts stayed in the old path's folder.
        const QString moved = env.sandbox.make_folder(QStringLiteral("moved project"));
        QVERIFY(!QFileInfo::exists(hd::transcript_folder(moved) + QLatin1Char('/') + session +
                                   QStringLiteral(".jsonl")));
        QVERIFY(!hd::session_transcript(moved, session).isEmpty());
        ChatConversation chat(setup_for(moved, session));
        QVERIFY(wait_for(
            [&] { return !chat.items().isEmpty() && chat.items().last().kind == FeedKind::Note; }, 30000));
        QCOMPARE(shape(chat),
                 (QStringList{"bubble:user:a word to keep", "bubble:assistant:Remember the lighthouse.",
                              QString::fromUtf8("note:— continuing from here —")}));
        QVERIFY(chat.usage()); // its figures come from where it was found
        // An id that is nowhere is still reported gone.
        ChatConversation gone(setup_for(moved, QStringLiteral("12345678-1234-4234-8234-123456789012")));
        QVERIFY(wait_for([&] { return !gone.items().isEmpty(); }, 30000));
        QVERIFY(gone.items().last().text.contains(QStringLiteral("no longer on disk")));
    }
};

HD_TEST_MAIN(TestChatReopen)
#include "tst_chat_reopen.moc"
