// What the Claude Code and Codex backends of a chat must do alike, each row with the real CLI
// against the mock model server: an agent switch mid-turn hands the conversation to the other CLI
// without a word from the one it leaves, and a chat torn down mid-turn ends its CLI quietly.
#include "chat/chat_conversation.h"
#include "tests/chat/chat_fixture.h"
#include "tests/support/test_main.h"

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

using hd::ChatConversation;
using hd::ChatSetup;
using hd::Json;
using namespace hd::test;

namespace {

// Both CLIs set up against one mock server, and a project folder either can run in (Codex wants
// a git repository).
struct BothClis {
    Sandbox sandbox;
    MockModelServer server;
    CodexHome codex_home;
    QTemporaryDir project;
    bool ok = false;

    explicit BothClis(const Json& script) : server(script), codex_home(server) {
        if (!server.ok() || !codex_home.ok() || !project.isValid()) return;
        apply_vars(sandbox, claude_vars(server));
        apply_vars(sandbox, codex_vars(codex_home));
        ok = ChatEnv::git_init(project.path());
    }
    ChatSetup setup(const QString& agent) const {
        ChatSetup s;
        s.project_path = project.path();
        s.agent = agent;
        return s;
    }
};

// The first model call never answers; every later one answers `text`.
Json hang_then(const char* text) {
    return Json{{"answers", {{{"hang", true}}}}, {"default", {{"text", text}}}};
}

bool nothing_runs(const ChatConversation& chat) {
    const QList<QProcess*> processes = chat.findChildren<QProcess*>();
    return std::all_of(processes.begin(), processes.end(),
                       [](const QProcess* p) { return p->state() == QProcess::NotRunning; });
}

void both_agents() {
    QTest::addColumn<QString>("agent");
    QTest::newRow("claude") << QStringLiteral("claude");
    QTest::newRow("codex") << QStringLiteral("codex");
}

} // namespace

class TestChatBackends : public QObject {
    Q_OBJECT

  private slots:
    void an_agent_switch_mid_turn_hands_over_to_the_other_cli_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("label");
        QTest::newRow("claude to codex")
            << QStringLiteral("claude") << QStringLiteral("codex") << QStringLiteral("Codex");
        QTest::newRow("codex to claude")
            << QStringLiteral("codex") << QStringLiteral("claude") << QStringLiteral("Claude Code");
    }
    void an_agent_switch_mid_turn_hands_over_to_the_other_cli() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, label);
        BothClis env(hang_then("Answered after the switch."));
        QVERIFY2(env.ok, qPrintable(env.server.error()));
        ChatConversation chat(env.setup(from));
        ConversationRecord rec;
        rec.attach(&chat);
        QCOMPARE(chat.agent(), from);
        chat.send(QStringLiteral("never answered"));
        QVERIFY(wait_for([&] { return !env.server.model_calls().isEmpty(); }, 120000));

        QVERIFY(chat.set_agent(to));
        QCOMPARE(chat.agent(), to);
        QVERIFY(!chat.busy());
        QCOMPARE(chat.session_id(), QString());
        const QStringList switched{
            QStringLiteral("bubble:user:never answered"),
            QString::fromUtf8("note:Switched to %1 — starting a new conversation.").arg(label)};
        QCOMPARE(shape(chat), switched);
        QVERIFY(wait_for([&] { return nothing_runs(chat); }, 30000));

        // The next message goes to the new CLI, and the old one never speaks up again.
        QCOMPARE(chat.send(QStringLiteral("hello again")), hd::SendResult::Sent);
        QVERIFY(wait_idle(chat));
        const QStringList answered{QStringLiteral("bubble:user:hello again"),
                                   QStringLiteral("bubble:assistant:Answered after the switch.")};
        QCOMPARE(shape(chat), switched + answered);
        QVERIFY2(rec.errors.isEmpty(), qPrintable(joined(rec.errors)));
        QVERIFY(!chat.session_id().isEmpty());
        QCOMPARE(env.server.model_calls().size(), 2);
    }

    void a_chat_torn_down_mid_turn_ends_its_cli_quietly_data() { both_agents(); }
    void a_chat_torn_down_mid_turn_ends_its_cli_quietly() {
        QFETCH(QString, agent);
        BothClis env(hang_then("never read"));
        QVERIFY2(env.ok, qPrintable(env.server.error()));
        ChatConversation chat(env.setup(agent));
        ConversationRecord rec;
        rec.attach(&chat);
        chat.send(QStringLiteral("never answered"));
        QVERIFY(wait_for([&] { return !env.server.model_calls().isEmpty(); }, 120000));
        QVERIFY(!nothing_runs(chat));

        chat.stop();
        QVERIFY(wait_for([&] { return nothing_runs(chat); }, 30000));
        wait_idle(chat, 30000);
        QVERIFY2(rec.errors.isEmpty(), qPrintable(joined(rec.errors)));
        QCOMPARE(shape(chat), QStringList{QStringLiteral("bubble:user:never answered")});
        QCOMPARE(env.server.model_calls().size(), 1);
    }
};

HD_TEST_MAIN(TestChatBackends)
#include "tst_chat_backends.moc"
