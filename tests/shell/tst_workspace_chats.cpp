// Chat panels in the workspace: where new ones go and what they run, which chat receives handed
// context, the sessions each group remembers, the agent switch, and a saved chat coming back.
#include "agent_cli/active_agent.h"
#include "base/config.h"
#include "base/docking.h"
#include "chat/chat_conversation.h"
#include "chat/chat_input.h"
#include "chat/chat_panel.h"
#include "chat/chat_view.h"
#include "chat/history_view.h"
#include "shell/project_workspace.h"
#include "tests/chat/chat_view_parts.h"
#include "tests/support/modal_answer.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>

using hd::ChatPanel;
using hd::ProjectWorkspace;
using hd::test::Sandbox;

namespace {

// Written in UUID form, so a restored chat keeps it; an id such as "not-a-session" comes back
// empty.
const QString SAVED_ID = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

// A `claude` that starts a session for each message and never answers: a chat stays busy.
const QByteArray SILENT_CLAUDE = "#!/bin/bash\n"
                                 "while IFS= read -r line; do\n"
                                 "  case \"$line\" in\n"
                                 "    *'\"type\":\"user\"'*) echo "
                                 "'{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":"
                                 "\"11111111-2222-4333-8444-555555555555\"}' ;;\n"
                                 "  esac\n"
                                 "done\n";

// The fake `claude` is installed and PATH is set before the workspace is made. Members are
// destroyed in reverse order, so the sandbox, declared first, outlives the workspace that uses its
// folders.
struct Fixture {
    Sandbox box;
    QString path;
    std::unique_ptr<ProjectWorkspace> ws;
    Fixture() {
        path = box.path("proj");
        QDir().mkpath(path);
        const QString bin = box.path("bin");
        QDir().mkpath(bin);
        QFile cli(bin + "/claude");
        cli.open(QIODevice::WriteOnly);
        cli.write(SILENT_CLAUDE);
        // Closed before it is made executable and run: Linux refuses to execute a file that is
        // still open for writing.
        cli.close();
        cli.setPermissions(cli.permissions() | QFile::ExeOwner);
        // PATH is replaced, not extended, and the fake's folder comes first, so the script is
        // found before a `claude` in the system folders.
        box.set_env("PATH", (bin + ":/usr/bin:/bin").toUtf8());
        ws = make();
    }
    std::unique_ptr<ProjectWorkspace> make() {
        return std::make_unique<ProjectWorkspace>(hd::Project::make(path, "Demo", 0, "cccccccccccc"));
    }
    ~Fixture() {
        // Runs while the workspace is still whole; the unique_ptr destroys it only after this
        // body.
        if (ws) ws->shutdown();
    }
};

// Searches the whole widget tree for an exact text match and returns the first hit, or null when
// there is none, so callers check before clicking.
QPushButton* header_button(ProjectWorkspace& ws, const QString& text) {
    for (QPushButton* b : ws.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Sends a message so the chat is busy until it is stopped.
bool make_busy(ChatPanel* chat) {
    // busy() is read straight after send(), with no event loop in between, so the turn has to
    // count as busy as soon as it is sent. The fake CLI never reports a result, so the turn does
    // not finish by itself.
    chat->view()->conversation()->send(QStringLiteral("keep working"));
    return chat->view()->busy();
}

} // namespace

// Each test builds its own Fixture, so no panels or groups carry over. The active agent is set
// outside the workspace, so tests that change it set it back to claude at their end.
class WorkspaceChatsTest : public QObject {
    Q_OBJECT
  private slots:
    void header_button_opens_a_chat_in_the_groups_folder() {
        Fixture f;
        // Set before the click, because the new chat takes the agent that is active when it is
        // made.
        hd::set_active_agent("codex");
        f.ws->resize(1200, 700);
        f.ws->show();
        QDir().mkpath(f.path + "/api");
        // The group's folder differs from the project's, so the project_path() check below can
        // tell which of the two the chat was given.
        f.ws->set_group_cwd(0, f.path + "/api");
        // The terminal fills the first column, so the 2 columns expected after the click mean that
        // the chat got a column of its own.
        f.ws->terminals().new_terminal(false);
        QPushButton* button = header_button(*f.ws, "+ Chat");
        QVERIFY(button);
        // Created after the setup, so save requests from the folder change or the terminal are not
        // counted.
        QSignalSpy saves(f.ws.get(), &ProjectWorkspace::saveRequested);
        button->click();
        const auto chats = f.ws->panels<hd::ChatPanel>(f.ws->dock());
        QCOMPARE(int(chats.size()), 1);
        QCOMPARE(f.ws->dock()->columns().size(), 2);
        QCOMPARE(chats[0]->view()->conversation()->project_path(), f.path + "/api");
        QCOMPARE(chats[0]->view()->agent(), QStringLiteral("codex"));
        // QWidget::focusWidget() gives the child that last took the focus inside the workspace, so
        // this holds even if the test window is not the active one. The cast gives QCOMPARE two
        // operands of one type.
        QCOMPARE(f.ws->focusWidget(), static_cast<QWidget*>(hd::test::chat_input(*chats[0]->view())));
        QVERIFY(saves.count() >= 1);
        QVERIFY(f.ws->active_panel() != chats[0]); // only terminals become active
        hd::set_active_agent("claude");
    }

    void context_goes_to_the_last_idle_chat_of_the_shown_group_data() {
        QTest::addColumn<int>("chats");
        QTest::addColumn<QList<int>>("busy");
        QTest::addColumn<int>("expected"); // index of the receiving chat, -1 for a new one
        QTest::newRow("none in the shown group") << 0 << QList<int>{} << -1;
        QTest::newRow("two idle: the last") << 2 << QList<int>{} << 1;
        QTest::newRow("second busy: the first") << 2 << QList<int>{1} << 0;
        QTest::newRow("both busy: the last") << 2 << QList<int>{0, 1} << 1;
    }
    // For the row with busy = {1}, made[1] is passed over, made[0] gets the text and the count
    // stays 2. With busy = {0, 1} no chat is idle, so the text goes to made[1] and no third chat
    // is made.
    void context_goes_to_the_last_idle_chat_of_the_shown_group() {
        QFETCH(int, chats);
        QFETCH(QList<int>, busy);
        QFETCH(int, expected);
        Fixture f;
        // Another group's chat is never a candidate.
        hd::DockArea* other = f.ws->add_group("Elsewhere");
        f.ws->new_chat(other);
        // Adding a group also shows it, so the first group is brought back before chats are made
        // without naming a group.
        f.ws->set_group(0);
        std::vector<ChatPanel*> made;
        for (int i = 0; i < chats; ++i)
            made.push_back(f.ws->new_chat());
        for (int i : busy)
            QVERIFY(make_busy(made[size_t(i)]));
        ChatPanel* got = f.ws->send_to_chat("the picked element", "");
        QCOMPARE(got->dock_area(), f.ws->dock());
        // With no chat in the shown group one is made there, giving 1 panel, although the other
        // group already has a chat.
        if (expected < 0) {
            QCOMPARE(int(f.ws->panels<hd::ChatPanel>(f.ws->dock()).size()), 1);
        } else {
            QCOMPARE(got, made[size_t(expected)]);
            QCOMPARE(int(f.ws->panels<hd::ChatPanel>(f.ws->dock()).size()), chats);
        }
        QVERIFY(hd::test::chat_input(*got->view())->toPlainText().contains("the picked element"));
        // Checked in the rows without busy chats; in the others the receiver may already hold the
        // message sent by make_busy().
        QVERIFY(!got->view()->conversation()->items().size() || !busy.isEmpty()); // unsent
    }

    void a_busy_chat_marks_the_project_working() {
        Fixture f;
        QSignalSpy working(f.ws.get(), &ProjectWorkspace::chatBusyChanged);
        ChatPanel* chat = f.ws->new_chat();
        QVERIFY(make_busy(chat));
        QTRY_VERIFY(!working.isEmpty());
        QCOMPARE(working.last().first().toBool(), true);
        // Closing a chat in the middle of an answer asks first; agreeing stops the agent.
        hd::test::ModalAnswer stop;
        // Armed before the close, because the message box is modal: close_panel() does not return
        // until it is answered, so nothing after that call could answer it.
        hd::test::answer_next_box(&stop, QMessageBox::AcceptRole);
        f.ws->close_panel(chat);
        QCOMPARE(stop.seen, 1);
        QVERIFY2(stop.text.contains("still answering in this chat"), qPrintable(stop.text));
        QVERIFY(f.ws->panels<hd::ChatPanel>(f.ws->dock()).empty());
    }

    void sessions_are_claimed_by_their_group_and_saved() {
        Fixture f;
        ChatPanel* chat = f.ws->new_chat();
        QVERIFY(make_busy(chat));
        // The id comes from the fake's init line, read from its output while the event loop runs,
        // so it has to be waited for. The layout is saved after this, or it would have no session
        // to show.
        QTRY_COMPARE(chat->view()->session_id(), QStringLiteral("11111111-2222-4333-8444-555555555555"));
        const hd::Json layout = f.ws->serialize_layout();
        const hd::Json& group = layout["groups"][0];
        QCOMPARE(QString::fromStdString(group["sessions"][0].get<std::string>()), chat->view()->session_id());
        const hd::Json& entry = group["columns"][0]["panels"][0];
        QCOMPARE(QString::fromStdString(entry["kind"].get<std::string>()), QStringLiteral("chat"));
        QCOMPARE(QString::fromStdString(entry["session_id"].get<std::string>()), chat->view()->session_id());
        // The session stays the group's after its chat closed.
        hd::test::ModalAnswer stop; // it may still be answering
        hd::test::answer_next_box(&stop, QMessageBox::AcceptRole);
        f.ws->close_panel(chat);
        // If the chat closed without asking, the timer is still waiting for a box; stopping it
        // keeps it from answering a later one. That is also why stop.seen is not checked here.
        stop.timer->stop();
        const auto [mine, claimed] = f.ws->session_scope(f.ws->dock());
        QVERIFY(mine.contains("11111111-2222-4333-8444-555555555555"));
        QVERIFY(claimed.contains("11111111-2222-4333-8444-555555555555"));
    }

    void saved_chat_comes_back_with_its_settings() {
        Fixture f;
        // Just the session id is invalid here: it has to be dropped without losing the permission
        // mode, tools and shot mode saved beside it.
        const hd::Json layout = hd::parse_json(std::string_view(
            "{\"t\": \"groups\", \"groups\": [{\"name\": \"Main\", \"columns\": [{\"width\": 640, "
            "\"panels\": [{\"kind\": \"chat\", "
            "\"session_id\": \"not-a-session\", \"permission_mode\": \"acceptEdits\", \"model\": \"\", "
            "\"tools\": \"Bash,Read\", \"shot_mode\": \"free\", \"agent\": \"claude\"}]}]}], \"active\": "
            "0}"));
        QVERIFY(layout.is_object());
        f.ws->restore_layout(layout);
        const auto chats = f.ws->panels<hd::ChatPanel>(f.ws->dock());
        QCOMPARE(int(chats.size()), 1);
        // Serializing the restored panel checks both directions at once: a setting lost while
        // reading or while writing fails the comparisons.
        const hd::Json entry = chats[0]->serialize();
        QCOMPARE(QString::fromStdString(entry["permission_mode"].get<std::string>()),
                 QStringLiteral("acceptEdits"));
        QCOMPARE(QString::fromStdString(entry["tools"].get<std::string>()), QStringLiteral("Bash,Read"));
        QCOMPARE(QString::fromStdString(entry["shot_mode"].get<std::string>()), QStringLiteral("free"));
        QCOMPARE(QString::fromStdString(entry["session_id"].get<std::string>()), QString()); // not a UUID
        // The saved group names no folder, so the chat falls back to the project's.
        QCOMPARE(chats[0]->view()->conversation()->project_path(), f.path);
    }

    void saved_chat_of_another_agent_keeps_it_and_its_session() {
        Fixture f;
        // Set before the restore, which gives the active agent to a saved chat without a session.
        hd::set_active_agent("codex");
        // Both entries name claude and differ in the session id, so that alone decides which chat
        // keeps its agent.
        const QByteArray text =
            "{\"t\": \"groups\", \"groups\": [{\"name\": \"Main\", \"columns\": [{\"panels\": [{\"kind\": "
            "\"chat\", \"session_id\": \"" +
            SAVED_ID.toUtf8() +
            "\", \"agent\": \"claude\"}, {\"kind\": \"chat\", \"agent\": \"claude\"}]}]}], "
            "\"active\": 0}";
        const hd::Json layout = hd::parse_json(text.toStdString());
        QVERIFY(layout.is_object());
        f.ws->restore_layout(layout);
        const auto chats = f.ws->panels<hd::ChatPanel>(f.ws->dock());
        QCOMPARE(int(chats.size()), 2);
        // The conversation goes on with the agent that had it; the empty chat takes the active one.
        QCOMPARE(chats[0]->view()->agent(), QStringLiteral("claude"));
        QCOMPARE(chats[0]->view()->session_id(), SAVED_ID);
        QCOMPARE(chats[1]->view()->agent(), QStringLiteral("codex"));
        const auto [mine, claimed] = f.ws->session_scope(f.ws->dock());
        // The saved group has no "sessions" list, so its claim on this id can come only from the
        // restored chat.
        QVERIFY(mine.contains(SAVED_ID));
        const hd::Json saved = f.ws->serialize_layout();
        const hd::Json& entry = saved["groups"][0]["columns"][0]["panels"][0];
        QCOMPARE(QString::fromStdString(entry["agent"].get<std::string>()), QStringLiteral("claude"));
        QCOMPARE(QString::fromStdString(entry["session_id"].get<std::string>()), SAVED_ID);
        hd::set_active_agent("claude");
    }

    void a_chats_history_sees_its_groups_share() {
        Fixture f;
        hd::DockArea* main = f.ws->dock();
        hd::DockArea* two = f.ws->add_group("Two");
        // The ids go straight into the groups' lists and no message is sent, so the scopes below
        // hold exactly these two.
        two->sessions << "aaaaaaaa-2222-4333-8444-555555555555";
        main->sessions << "bbbbbbbb-2222-4333-8444-555555555555";
        ChatPanel* mine = f.ws->new_chat(main);
        ChatPanel* theirs = f.ws->new_chat(two);
        QVERIFY(hd::test::chat_history(*mine->view())->scope_of &&
                hd::test::chat_history(*theirs->view())->scope_of);
        const std::optional<hd::SessionScope> scope = hd::test::chat_history(*mine->view())->scope_of();
        QVERIFY(scope);
        // "mine" is the list of the chat's own group, while "claimed" joins the lists of both
        // groups. The chat in the other group gets the other id as its own.
        QCOMPARE(scope->mine, (QSet<QString>{"bbbbbbbb-2222-4333-8444-555555555555"}));
        QCOMPARE(scope->claimed, (QSet<QString>{"aaaaaaaa-2222-4333-8444-555555555555",
                                                "bbbbbbbb-2222-4333-8444-555555555555"}));
        QCOMPARE(hd::test::chat_history(*theirs->view())->scope_of()->mine,
                 (QSet<QString>{"aaaaaaaa-2222-4333-8444-555555555555"}));
    }

    void agent_switch_reaches_every_empty_chat() {
        Fixture f;
        ChatPanel* a = f.ws->new_chat();
        // Placed in a second group, so the switch has to reach chats beyond a single group.
        ChatPanel* b = f.ws->new_chat(f.ws->add_group("Two"));
        ChatPanel* talking = f.ws->new_chat();
        QVERIFY(make_busy(talking));
        // Called on the workspace alone; the globally active agent is not changed, so there is
        // nothing to put back at the end.
        f.ws->apply_agent("codex");
        QCOMPARE(a->view()->agent(), QStringLiteral("codex"));
        QCOMPARE(b->view()->agent(), QStringLiteral("codex"));
        // A turn in flight is a conversation: it goes on with its agent, and says so.
        QCOMPARE(talking->view()->agent(), QStringLiteral("claude"));
        QVERIFY(talking->view()->busy());
        QCOMPARE(talking->view()->conversation()->items().last().text,
                 QString::fromUtf8("This conversation stays with Claude Code; new chats use Codex."));
        // Switching back says nothing more.
        const qsizetype said = talking->view()->conversation()->items().size();
        f.ws->apply_agent("claude");
        QCOMPARE(talking->view()->conversation()->items().size(), said);
        hd::test::ModalAnswer stop; // closing it mid-answer asks first
        hd::test::answer_next_box(&stop, QMessageBox::AcceptRole);
        f.ws->close_panel(talking);
        // The question appearing shows that the turn was still running after both switches.
        QCOMPARE(stop.seen, 1);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// after it.
HD_TEST_MAIN(WorkspaceChatsTest)
#include "tst_workspace_chats.moc"
