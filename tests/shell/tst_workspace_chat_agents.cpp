// The agent switch across two projects' chats, with the real `claude` and `codex` against the mock
// model server: a chat that has a conversation keeps its agent and, after a restart, its session
// or thread; new and empty chats follow the switch.
#include "agent_cli/active_agent.h"
#include "base/config.h"
#include "base/docking.h"
#include "chat/chat_conversation.h"
#include "chat/chat_panel.h"
#include "chat/chat_view.h"
#include "chat/codex_invocation.h"
#include "shell/project_workspace.h"
#include "tests/support/mock_model_server.h"
#include "tests/support/run_recorder.h"
#include "tests/support/test_main.h"

#include <QDir>

using hd::ChatPanel;
using hd::Json;
using hd::ProjectWorkspace;
using namespace hd::test;

namespace {

const int TURN_MS = 180000;

bool answered(ChatPanel* chat, const QString& text) {
    const auto& items = chat->view()->conversation()->items();
    for (const hd::FeedItem& item : items)
        if (item.kind == hd::FeedKind::Bubble && item.role == QLatin1String("assistant") && item.text == text)
            return true;
    return false;
}

bool turn(ChatPanel* chat, const QString& text) {
    if (chat->view()->conversation()->send(text) != hd::SendResult::Sent) return false;
    return wait_for([&] { return !chat->view()->busy(); }, TURN_MS);
}

struct TwoProjects {
    Sandbox& box;
    std::unique_ptr<MockModelServer> server;
    std::unique_ptr<CodexHome> codex_home;
    QString path_a, path_b;
    std::unique_ptr<ProjectWorkspace> a, b;
    bool ok = false;

    explicit TwoProjects(Sandbox& sandbox) : box(sandbox) {
        server =
            std::make_unique<MockModelServer>(Json{{"answers",
                                                    {{{"when", "hello codex"}, {"text", "Codex answered."}},
                                                     {{"when", "hello claude"}, {"text", "Claude answered."}},
                                                     {{"when", "codex again"}, {"text", "Codex again."}}}}});
        if (!server->ok()) return;
        codex_home = std::make_unique<CodexHome>(*server);
        apply_vars(box, claude_vars(*server));
        apply_vars(box, codex_vars(*codex_home));
        // Plain folders, no repositories.
        path_a = box.make_folder(QStringLiteral("project a"));
        path_b = box.make_folder(QStringLiteral("project b"));
        open();
        ok = codex_home->ok() && !path_a.isEmpty() && !path_b.isEmpty();
    }
    void open() {
        a = std::make_unique<ProjectWorkspace>(hd::Project::make(path_a, "A", 0, "aaaaaaaaaaaa"));
        b = std::make_unique<ProjectWorkspace>(hd::Project::make(path_b, "B", 1, "bbbbbbbbbbbb"));
    }
    // What the main window does on the agent switch.
    void switch_agent(const QString& agent) {
        hd::set_active_agent(agent);
        a->apply_agent(agent);
        b->apply_agent(agent);
    }
    // Quit and start again: the layouts are saved, the workspaces closed and made anew from them.
    void restart() {
        const Json layout_a = a->serialize_layout(), layout_b = b->serialize_layout();
        a->shutdown();
        b->shutdown();
        a.reset();
        b.reset();
        open();
        a->restore_layout(layout_a);
        b->restore_layout(layout_b);
    }
    ~TwoProjects() {
        if (a) a->shutdown();
        if (b) b->shutdown();
        hd::set_active_agent("claude");
    }
};

QStringList agents(const std::vector<ChatPanel*>& chats) {
    QStringList out;
    for (ChatPanel* chat : chats)
        out << chat->view()->agent();
    return out;
}

} // namespace

class WorkspaceChatAgentsTest : public QObject {
    Q_OBJECT
  private slots:
    void chats_with_a_conversation_keep_their_agent() {
        Sandbox box;
        TwoProjects p(box);
        QVERIFY2(p.ok, qPrintable(p.server->error()));

        // Project A talks to Codex, project B to Claude Code; each also has an empty chat.
        p.switch_agent(QStringLiteral("codex"));
        ChatPanel* codex_chat = p.a->new_chat();
        QVERIFY(turn(codex_chat, QStringLiteral("hello codex")));
        QVERIFY(answered(codex_chat, QStringLiteral("Codex answered.")));
        const QString thread = codex_chat->view()->session_id();
        QVERIFY(hd::is_thread_id(thread));
        ChatPanel* empty_a = p.a->new_chat();
        p.switch_agent(QStringLiteral("claude"));
        QCOMPARE(codex_chat->view()->agent(), QStringLiteral("codex"));
        QCOMPARE(codex_chat->view()->session_id(), thread);
        QCOMPARE(empty_a->view()->agent(), QStringLiteral("claude"));
        ChatPanel* claude_chat = p.b->new_chat();
        QCOMPARE(claude_chat->view()->agent(), QStringLiteral("claude"));
        QVERIFY(turn(claude_chat, QStringLiteral("hello claude")));
        QVERIFY(answered(claude_chat, QStringLiteral("Claude answered.")));
        const QString session = claude_chat->view()->session_id();
        QVERIFY(!session.isEmpty());
        ChatPanel* empty_b = p.b->new_chat();

        p.switch_agent(QStringLiteral("codex"));
        QCOMPARE(agents(p.a->panels<hd::ChatPanel>(p.a->dock())), (QStringList{"codex", "codex"}));
        QCOMPARE(agents(p.b->panels<hd::ChatPanel>(p.b->dock())), (QStringList{"claude", "codex"}));
        QCOMPARE(claude_chat->view()->session_id(), session);
        QVERIFY(answered(claude_chat, QStringLiteral("Claude answered."))); // nothing was wiped
        QVERIFY(empty_b->view()->session_id().isEmpty());

        // After a restart each conversation is back with its own agent and is shown again.
        p.restart();
        const auto chats_a = p.a->panels<hd::ChatPanel>(p.a->dock());
        const auto chats_b = p.b->panels<hd::ChatPanel>(p.b->dock());
        QCOMPARE(agents(chats_a), (QStringList{"codex", "codex"}));
        QCOMPARE(agents(chats_b), (QStringList{"claude", "codex"}));
        QCOMPARE(chats_a[0]->view()->session_id(), thread);
        QCOMPARE(chats_b[0]->view()->session_id(), session);
        QVERIFY(wait_for([&] { return answered(chats_a[0], QStringLiteral("Codex answered.")); }, 30000));
        QVERIFY(wait_for([&] { return answered(chats_b[0], QStringLiteral("Claude answered.")); }, 30000));
        // The Codex thread goes on where it was.
        QVERIFY(turn(chats_a[0], QStringLiteral("codex again")));
        QVERIFY(answered(chats_a[0], QStringLiteral("Codex again.")));
        QCOMPARE(chats_a[0]->view()->session_id(), thread);
        const auto calls = p.server->model_calls();
        QVERIFY(!calls.isEmpty());
        QVERIFY(calls.last()["body"].dump().find("hello codex") != std::string::npos);

        // A saved empty chat of the other agent follows the active one when it comes back.
        hd::set_active_agent("claude");
        p.restart();
        QCOMPARE(agents(p.a->panels<hd::ChatPanel>(p.a->dock())), (QStringList{"codex", "claude"}));
        QCOMPARE(agents(p.b->panels<hd::ChatPanel>(p.b->dock())), (QStringList{"claude", "claude"}));
    }
};

HD_TEST_MAIN(WorkspaceChatAgentsTest)
#include "tst_workspace_chat_agents.moc"
