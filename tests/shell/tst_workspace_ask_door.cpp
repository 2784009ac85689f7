// An empty agents panel's front door hands its request to Claude Code through the workspace, in
// real windows on a private X server: declining to start Claude Code makes the door ready again;
// accepting starts the real `claude` in a pane and submits the request once its prompt shows,
// which the mock model server then receives; a Claude Code that opens a screen of its own on its
// first start is named and its pane brought forward; one that never gets ready is reported.
#include "agents/agents_panel.h"
#include "agents/agents_view.h"
#include "agents/front_door.h"
#include "agents/prompt_edit.h"
#include "base/config.h"
#include "base/notices.h"
#include "shell/project_workspace.h"
#include "shell/workspace_ask.h"
#include "terminal/terminal.h"
#include "terminal/terminal_panel.h"
#include "tests/agents/agents_parts.h"
#include "tests/shell/claude_workspace.h"
#include "tests/support/mock_model_server.h"
#include "tests/support/modal_answer.h"
#include "tests/support/sandbox.h"
#include "tests/support/xvfb_server.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <memory>

using hd::Json;
using hd::ProjectWorkspace;
using hd::TerminalPanel;
using hd::test::MockModelServer;
using hd::test::ModalAnswer;
using hd::test::Sandbox;
using namespace hd::test;

namespace {

constexpr int WAIT_MS = 90000;

Json empty_flow_layout() {
    const Json panel =
        Json{{"kind", "agents"}, {"title", "Agents"}, {"tasks", Json::array()}, {"links", Json::array()}};
    return Json{
        {"t", "groups"},
        {"active", 0},
        {"groups", Json::array({Json{{"name", "Main"},
                                     {"commands", Json::array()},
                                     {"columns", Json::array({Json{{"w", 900},
                                                                   {"sizes", Json::array()},
                                                                   {"panels", Json::array({panel})}}})}}})}};
}

// How many user messages of the main conversation carry `text` (the longest call holds them all).
int turns_with(const MockModelServer& server, const QString& text) {
    int best = 0;
    for (const Json& call : server.model_calls()) {
        int n = 0;
        for (const QStringList& message : hd::test::user_messages(call["body"]))
            if (message.join(QString()).contains(text)) ++n;
        best = std::max(best, n);
    }
    return best;
}

struct Door : hd::test::ClaudeWorkspace {
    hd::AgentsPanel* panel = nullptr;

    bool start(bool with_claude) {
        if (!ClaudeWorkspace::start(with_claude, "door proj", "Door", QSize(1300, 800),
                                    Json{{"text", "Noted."}}, empty_flow_layout()))
            return false;
        for (hd::DockPanel* p : ws->all_panels())
            if (auto* a = qobject_cast<hd::AgentsPanel*>(p)) panel = a;
        return panel && agents_stack(*panel->view())->currentWidget() == front_door(*panel->view());
    }

    hd::FrontDoor* front() const { return front_door(*panel->view()); }

    QString build(const QString& sentence) {
        door_box(*front())->setPlainText(sentence);
        QString request;
        QObject::connect(panel->view(), &hd::AgentsView::askRequested, panel->view(),
                         [&request](const QString& r) { request = r; });
        door_build(*front())->click();
        return request;
    }
};

} // namespace

class WorkspaceAskDoorTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { qputenv("SHELL", "/bin/bash"); }
    void init() { hd::test::reset_agent_and_notices(); }

    void declining_makes_the_door_ready_again() {
        Door d;
        QVERIFY(d.start(false));
        ModalAnswer box;
        hd::test::answer_next_box(&box, QMessageBox::RejectRole, QMessageBox::Cancel);
        d.build(QStringLiteral("review my last commit"));
        QCOMPARE(box.seen, 1);
        QCOMPARE(box.title, QStringLiteral("Ask Claude"));
        QVERIFY(!d.front()->is_waiting());
        QVERIFY(door_build(*d.front())->isEnabled());
        QCOMPARE(door_build(*d.front())->text(), QStringLiteral("Build it"));
        QVERIFY(door_note(*d.front())->isHidden());
        QCOMPARE(d.ws->terminals().count(), 0);
        // And it asks again when pressed again.
        ModalAnswer second;
        hd::test::answer_next_box(&second, QMessageBox::RejectRole, QMessageBox::Cancel);
        door_build(*d.front())->click();
        QCOMPARE(second.seen, 1);
        QVERIFY(!d.front()->is_waiting());
    }

    void accepting_starts_claude_and_submits_the_request_once() {
        if (!QFileInfo::exists(hd::test::claude_program())) QSKIP("claude is not installed in node_modules");
        Door d;
        QVERIFY(d.start(true));
        ModalAnswer box;
        hd::test::answer_next_box(&box, QMessageBox::YesRole, QMessageBox::Yes);
        const QString request = d.build(QStringLiteral("review my last commit DOOR_MARK_1"));
        QCOMPARE(box.seen, 1);
        QVERIFY(request.startsWith(QStringLiteral("Build a harrowdeck agent flow.")));
        QVERIFY(d.front()->is_waiting());
        QCOMPARE(d.ws->terminals().count(), 1);
        // The whole multi-line request arrives as one submitted message.
        const QString tail = QStringLiteral("\"links\": []");
        QTRY_VERIFY_WITH_TIMEOUT(turns_with(*d.server, QStringLiteral("DOOR_MARK_1")) >= 1, WAIT_MS);
        QCOMPARE(turns_with(*d.server, QStringLiteral("DOOR_MARK_1")), 1);
        QVERIFY(turns_with(*d.server, tail) >= 1);
        QTRY_VERIFY_WITH_TIMEOUT(d.ws->findChildren<QObject*>(QStringLiteral("askClaudeWait")).isEmpty(),
                                 5000);
        // Sent: the door keeps waiting for the flow Claude Code writes.
        QVERIFY(d.front()->is_waiting());
        QVERIFY(hd::pending_notices().isEmpty());
    }

    // Claude Code's first start shows screens of its own that nothing may type into: offline, a
    // failed check of its service, after which it ends; with an API key it has not seen, a
    // question. The door names which, and the pane comes forward for the user.
    void a_first_start_screen_is_named_and_its_pane_brought_forward_data() {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("ends");
        QTest::newRow("first start, offline") << false << true;
        QTest::newRow("API key not approved yet") << true << false;
    }
    void a_first_start_screen_is_named_and_its_pane_brought_forward() {
        QFETCH(bool, onboarded);
        QFETCH(bool, ends);
        if (!QFileInfo::exists(hd::test::claude_program())) QSKIP("claude is not installed in node_modules");
        Door d;
        const QString project = d.box.path("door proj");
        d.claude_json =
            onboarded ? Json{{"hasCompletedOnboarding", true},
                             {"projects", {{project.toStdString(), {{"hasTrustDialogAccepted", true}}}}}}
                      : Json();
        // Its check of the service never leaves the machine, whatever network this one has.
        d.box.set_env("HTTPS_PROXY", QByteArray("http://127.0.0.1:9"));
        d.box.set_env("NO_PROXY", QByteArray("127.0.0.1,localhost"));
        QVERIFY(d.start(true));
        ModalAnswer box;
        hd::test::answer_next_box(&box, QMessageBox::YesRole, QMessageBox::Yes);
        d.build(QStringLiteral("review my last commit DOOR_MARK_2"));
        QVERIFY(d.front()->is_waiting());
        QCOMPARE(d.ws->terminals().count(), 1);
        TerminalPanel* pane = d.ws->terminals().panels().front();
        // Meanwhile the user looks at another group.
        d.ws->add_group(QStringLiteral("Elsewhere"), true);
        QCOMPARE(d.ws->active_group(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!d.front()->is_waiting(), WAIT_MS);
        const QString said = ends ? hd::ask_ended_text() : hd::ask_screen_text();
        QCOMPARE(door_note(*d.front())->text(), said);
        QVERIFY(!door_note(*d.front())->isHidden());
        QVERIFY(door_build(*d.front())->isEnabled());
        QCOMPARE(hd::pending_notices(), QStringList{said});
        // Its pane is in view and has the keyboard; nothing was typed into Claude Code.
        QCOMPARE(d.ws->active_group(), 0);
        QCOMPARE(d.ws->active_panel(), static_cast<hd::DockPanel*>(pane));
        QVERIFY(pane->isVisible());
        QWidget* keys = d.ws->window()->focusWidget();
        QVERIFY(keys && (keys == pane->terminal() || pane->terminal()->isAncestorOf(keys)));
        QCOMPARE(turns_with(*d.server, QStringLiteral("DOOR_MARK_2")), 0);
        if (!ends) QVERIFY(hd::claude_in_foreground(pane->terminal())); // still asking
    }

    void a_claude_that_never_gets_ready_is_reported() {
        // No snapshot ever sees Claude Code here (no poller), so the wait runs out.
        Door d;
        QVERIFY(d.start(false));
        ModalAnswer box;
        hd::test::answer_next_box(&box, QMessageBox::YesRole, QMessageBox::Yes);
        d.build(QStringLiteral("never typed"));
        QVERIFY(d.front()->is_waiting());
        QTRY_VERIFY_WITH_TIMEOUT(!d.front()->is_waiting(), WAIT_MS);
        QCOMPARE(door_note(*d.front())->text(), hd::ask_timeout_text());
        QVERIFY(!door_note(*d.front())->isHidden());
        QVERIFY(door_build(*d.front())->isEnabled());
        QCOMPARE(hd::pending_notices(), QStringList{hd::ask_timeout_text()});
    }
};

// Real windows: a private X server for this process.
int main(int argc, char** argv) {
    Sandbox sandbox;
    hd::test::XvfbServer x;
    if (!x.ok()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qWarning("Xvfb is not available: running offscreen");
    } else {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", x.display().toUtf8());
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    WorkspaceAskDoorTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_workspace_ask_door.moc"
