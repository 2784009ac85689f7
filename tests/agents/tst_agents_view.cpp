// The agents view with the real `claude` against the mock model server: runs from the toolbar
// and the cards, what the run log and the status line say, findings onto the todo board, saving
// after a burst of edits, the front door's request, and outside edits of the layout file.
#include "agents/agent_library.h"
#include "agents/agents_view.h"
#include "agents/findings_list.h"
#include "agents/flow_canvas.h"
#include "agents/flow_session.h"
#include "agents/front_door.h"
#include "agents/kept_run.h"
#include "agents/prompt_edit.h"
#include "agents/run_log.h"
#include "agents/task_card.h"
#include "agents/task_launcher.h"
#include "base/config.h"
#include "base/todos.h"
#include "tests/agents/agents_parts.h"
#include "tests/agents/flow_entries.h"
#include "tests/support/modal_answer.h"
#include "tests/support/run_recorder.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <csignal>

using hd::AgentsView;
using hd::FlowSession;
using hd::Json;
using namespace hd::test;

namespace {

// Holds the fixture for one test: a mock model server, an empty temporary project, a session and
// the view drawn over it. Declaration order matters, because members are destroyed in reverse. The
// sandbox goes last, after the server, the project and the session that were used inside it.
struct ViewEnv {
    Sandbox sandbox;
    std::unique_ptr<MockModelServer> server;
    QTemporaryDir project;
    // The view draws the session, which outlives it.
    std::unique_ptr<FlowSession> session;
    std::unique_ptr<AgentsView> view;

    // The server must exist before claude_vars() can read it, and its variables go into the
    // sandbox before open(), so the session and whatever it starts find them in place.
    ViewEnv(const Json& script, const Json& entry) {
        server = std::make_unique<MockModelServer>(script);
        apply_vars(sandbox, claude_vars(*server));
        open(entry);
    }
    ~ViewEnv() { close(); }
    // The panel's pair, as the program makes it at start.
    void open(const Json& entry) {
        // Can be called again after close() on the same project and server, which is how a program
        // restart is played. A null entry is allowed and leads to the front door instead of a
        // canvas.
        session = std::make_unique<FlowSession>(project.path(), entry);
        view = std::make_unique<AgentsView>(*session, QStringLiteral("#d97757"));
        view->resize(1000, 700);
        view->show();
        // The installed agents are read off the UI thread; the tests start from a view that has them.
        wait_for([&] { return session->agents_known(); }, 60000);
    }
    // The view is shut down and destroyed before the session it holds a reference to. Both
    // pointers are null afterwards, and the destructor calls this again, so a test that closes by
    // hand must open() again before it ends.
    void close() {
        view->shutdown();
        session->shutdown();
        view.reset();
        session.reset();
    }
    bool ok() const { return server->ok(); }
    // Returns false when the time runs out, so callers wrap it in QVERIFY. The default is four
    // minutes because a real claude process has to start, talk to the server and exit. Tests that
    // have already stopped the run pass a shorter limit.
    bool wait_idle(int timeout_ms = 240000) {
        return wait_for([&] { return !session->runner()->running(); }, timeout_ms);
    }
    // The file asks for "unsupervised": the session waits for the answer and the bar asks it.
    bool asking() const { return session->asking_unsupervised() && !unsupervised_ask(*view)->isHidden(); }
    // Not the plain opposite of asking(): the session and the bar must both have dropped the
    // question. If one still asks while the other doesn't, both helpers return false and the test
    // fails either way.
    bool not_asking() const { return !session->asking_unsupervised() && unsupervised_ask(*view)->isHidden(); }
    QStringList bodies() const {
        QStringList out;
        for (const Json& call : server->model_calls())
            out << QString::fromStdString(call["body"].dump());
        return out;
    }
    // Keeps the items of kind "note" in log order and drops what the agent said, so after a
    // finished run the last element is the closing line with time, tokens and cost.
    QStringList notes(const QString& id) const {
        QStringList out;
        for (const auto& l : session->log().items_for(id))
            if (l.kind == QLatin1String("note")) out << l.text;
        return out;
    }
};

} // namespace

// Qt Test runs each private slot as a test of its own, apart from the slots ending in _data, which
// supply rows to the test of the same name. Tests share no state through this class; those that
// need a view build a ViewEnv with a fresh project.
class TestAgentsView : public QObject {
    Q_OBJECT

  private slots:
    void a_one_task_run_logs_what_the_agent_said_and_its_end() {
        // The mock gives one scripted answer. Its usage of 4000 input tokens is what gives the end
        // note and the status line a token count to show.
        ViewEnv env(
            Json{{"answers", {{{"text", "Looked around. All fine."}, {"usage", {{"input_tokens", 4000}}}}}}},
            Json{{"title", "Look"}, {"tasks", {task("a", "look around")}}});
        QVERIFY2(env.ok(), qPrintable(env.server->error()));
        QCOMPARE(env.session->status_text(), QStringLiteral("1 task"));
        QSignalSpy run_changed(env.session.get(), &FlowSession::runChanged);
        // The run starts inside the click: the next lines check the runner, the status and the
        // button text without letting the event loop turn. The same button then serves as the stop
        // button.
        run_button(*env.view)->click();
        QVERIFY(env.session->runner()->running());
        QVERIFY(env.session->status_text().startsWith(QStringLiteral("running ")));
        QCOMPARE(run_button(*env.view)->text(), QString::fromUtf8("■ Stop"));
        QVERIFY(env.wait_idle());
        // Polled, because the verdict need not be in the status line at the moment the runner
        // stops running.
        QTRY_VERIFY(env.session->status_text().startsWith(QString::fromUtf8("done · ")));
        QCOMPARE(status_tone_of(*env.session), QStringLiteral("ok"));
        QVERIFY(!run_changed.isEmpty());
        const auto lines = env.session->log().items_for(QStringLiteral("a"));
        // At least three items are expected: the opening "working…" line, the agent's text and the
        // closing note. More are tolerated, so the text is searched for below, not read from a
        // fixed position.
        QVERIFY(lines.size() >= 3);
        QCOMPARE(lines.front().text, QString::fromUtf8("plain Claude · working…"));
        bool said = false;
        for (const auto& l : lines)
            if (l.kind == QLatin1String("text") && l.text == QLatin1String("Looked around. All fine."))
                said = true;
        QVERIFY(said);
        const QString end = env.notes(QStringLiteral("a")).last();
        // Duration and cost differ from run to run, so the shape is checked and not the values.
        // "done · 2.3s · 4.0k tokens · $0.01" matches; a count without the "k" or a cost with one
        // decimal would not.
        QVERIFY2(QRegularExpression(
                     QString::fromUtf8("^done · [0-9]+\\.[0-9]s · [0-9.]+k tokens · \\$[0-9]+\\.[0-9]{2}$"))
                     .match(end)
                     .hasMatch(),
                 qPrintable(end));
        // The token count reaches the status line and the log's spend.
        QVERIFY(env.session->status_text().contains(QStringLiteral(" tokens")));
        QVERIFY(!env.session->log().spend_text().isEmpty());
        QCOMPARE(env.view->canvas()->card(QStringLiteral("a"))->status(), QString::fromLatin1(hd::OK));
    }

    void stop_leaves_no_claude_process() {
        // An answer that hangs keeps claude waiting on its request, so the process is certain to
        // be alive when the stop comes.
        ViewEnv env(Json{{"answers", {{{"hang", true}}}}},
                    Json{{"tasks", {task("a", "wait forever"), task("b", "next")}},
                         {"links", {wire("a", "b", "always")}}});
        QVERIFY2(env.ok(), qPrintable(env.server->error()));
        env.session->run_flow();
        // Waits until a request has reached the server, which proves claude is up and in the
        // middle of a call. Without this the process id below could be read too early.
        QVERIFY(wait_for([&] { return !env.server->model_calls().isEmpty(); }, 180000));
        auto* card = env.view->canvas()->card(QStringLiteral("a"));
        QVERIFY(card->busy());
        // Taken while the process runs: QProcess reports 0 once it has ended, and kill() with pid
        // 0 addresses the caller's own process group, so the check further down would never see it
        // gone.
        const qint64 pid = launcher(*env.session)->findChild<QProcess*>()->processId();
        // While running the card is locked and offers only stopping and duplicating.
        QVERIFY(card->prompt()->isReadOnly());
        QVERIFY(!agent_picker(*card)->isEnabled());
        QCOMPARE(card->menu_entries().value(0).first, QStringLiteral("Stop this task"));
        run_button(*env.view)->click(); // reads "■ Stop"
        QVERIFY(env.wait_idle(60000));
        QTRY_VERIFY(env.session->status_text().startsWith(QString::fromUtf8("stopped · ")));
        QCOMPARE(env.session->runner()->status(QStringLiteral("a")), QString::fromLatin1(hd::STOPPED));
        // The link from a to b is of the "always" kind, yet stopping must not follow it: b has to
        // stay idle, not start as if a had merely ended.
        QCOMPARE(env.session->runner()->status(QStringLiteral("b")), QString::fromLatin1(hd::IDLE));
        // Signal 0 delivers nothing and only tests whether the pid exists. It still succeeds for a
        // process that has exited but wasn't reaped, so this waits for both, which takes a moment
        // after the runner is idle.
        QVERIFY(wait_for([&] { return ::kill(pid_t(pid), 0) != 0; }, 10000));
        QVERIFY(!card->prompt()->isReadOnly());
    }

    void a_card_deleted_mid_run_never_leaves_the_run_stuck() {
        // The two tasks have no link, so both are entry tasks. b can get its turn only once the
        // run has let go of a, whose answer would otherwise hang for good.
        ViewEnv env(Json{{"answers", {{{"hang", true}}}}},
                    Json{{"tasks", {task("a", "wait forever"), task("b", "b")}}});
        QVERIFY2(env.ok(), qPrintable(env.server->error()));
        env.session->run_flow();
        QVERIFY(wait_for([&] { return !env.server->model_calls().isEmpty(); }, 180000));
        const qint64 pid = launcher(*env.session)->findChild<QProcess*>()->processId();
        // The card goes through the canvas, as a user's deletion would, while its process is still
        // busy. The runner must notice that the task is gone, end its process and move on.
        env.view->canvas()->remove_card(env.view->canvas()->card(QStringLiteral("a")));
        // The deleted card reported its run as cancelled; b, still in the flow, ran next.
        QVERIFY(wait_for(
            [&] { return env.session->runner()->status(QStringLiteral("b")) != QLatin1String(hd::IDLE); },
            180000));
        QVERIFY(wait_for([&] { return ::kill(pid_t(pid), 0) != 0; }, 10000));
        // b has left the idle state but may be in any later one, so the run is stopped here
        // instead of being waited out. What matters is that it can still come to an end.
        env.session->stop_run();
        QVERIFY(env.wait_idle(60000));
    }

    void an_unfinished_entry_task_refuses_the_start() {
        // The prompt is two spaces, which must count as empty. The script has no answers, since no
        // model call may happen. The title is set because the refusal names the task by it.
        ViewEnv env(Json{{"answers", Json::array()}},
                    Json{{"tasks", {task("a", "  ", {{"title", "Triage"}})}}});
        env.session->run_flow();
        QVERIFY(!env.session->runner()->running());
        QCOMPARE(env.session->status_text(), QStringLiteral("say what Triage should do"));
        QCOMPARE(status_tone_of(*env.session), QStringLiteral("bad"));
        // The refusal also selects the card at fault, so the user sees where the text is missing.
        QCOMPARE(env.view->canvas()->selected(), env.view->canvas()->card(QStringLiteral("a")));
        QVERIFY(env.server->model_calls().isEmpty());
    }

    void findings_go_to_the_todo_board_once() {
        // The indented line continues the bullet above it, so the text holds two findings and not
        // three: "Fix the login form" with the detail "it leaks", and "Rotate the key". Both fall
        // under the heading "High".
        ViewEnv env(
            Json{{"answers",
                  {{{"text", "Done.\n\n## High\n- Fix the login form\n  it leaks\n- Rotate the key"}}}}},
            Json{{"tasks", {task("a", "audit", {{"title", "Audit"}})}}});
        QVERIFY2(env.ok(), qPrintable(env.server->error()));
        env.session->run_one(QStringLiteral("a"));
        QVERIFY(env.wait_idle());
        auto* card = env.view->canvas()->card(QStringLiteral("a"));
        QTRY_COMPARE(int(card_result(*card)->findings().size()), 2);
        QCOMPARE(card_result(*card)->add_all_button()->text(), QStringLiteral("Add all (2)"));
        QSignalSpy todos(env.view.get(), &AgentsView::todosChanged);
        card_result(*card)->add_all_button()->click();
        // One signal for the whole batch, not one per finding, so a listener reloads the board
        // once.
        QCOMPARE(todos.size(), 1);
        QCOMPARE(card_result(*card)->note_text(), QStringLiteral("2 on the board"));
        QCOMPARE(card_result(*card)->add_all_button()->text(), QStringLiteral("All on the board"));
        const auto board = hd::load_todos(env.project.path());
        QCOMPARE(int(board.size()), 2);
        QCOMPARE(board[0].title, QStringLiteral("Fix the login form"));
        // The body is the finding's continuation line, a blank line and then its origin, made of
        // the agent, the task title and the heading it stood under.
        QCOMPARE(board[0].body, QString::fromUtf8("it leaks\n\nFrom plain Claude · Audit · High"));
        // Offers the same findings again by calling the view directly. Those already on the board
        // are recognised: the note says so, no second signal goes out and the stored board keeps
        // two entries.
        env.view->put_findings(card, card_result(*card)->findings());
        QCOMPARE(card_result(*card)->note_text(), QStringLiteral("2 already there"));
        QCOMPARE(todos.size(), 1);
        QCOMPARE(int(hd::load_todos(env.project.path()).size()), 2);
    }

    void a_burst_of_edits_saves_once_600_ms_after_the_last() {
        ViewEnv env(Json{{"answers", Json::array()}}, Json{{"tasks", {task("a", "")}}});
        QSignalSpy changed(env.session.get(), &FlowSession::changed);
        auto* card = env.view->canvas()->card(QStringLiteral("a"));
        card->prompt()->setFocus();
        QElapsedTimer since;
        for (const char* word : {"review ", "the ", "login"}) {
            QTest::keyClicks(card->prompt(), QString::fromLatin1(word));
            // Restarted after each word, so the time measured below counts from the last keystroke
            // and not from the start of the burst. No save may have gone out up to this point.
            since.start();
            QCOMPARE(changed.size(), 0);
        }
        QVERIFY(changed.wait(5000));
        // The limit is a little under 600 because the save timer was started by the last key, just
        // before this clock was. An exact 600 could fail on that small difference.
        QVERIFY2(since.elapsed() >= 550, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(env.session->flow()->task(QStringLiteral("a"))->prompt, QStringLiteral("review the login"));
        // Checks the dictionary form as well as the live task, since the dictionary is what gets
        // written to the file.
        QCOMPARE(QString::fromStdString(env.session->flow_dict()["tasks"][0]["prompt"].get<std::string>()),
                 QStringLiteral("review the login"));
        // Renaming saves at once.
        env.session->rename_flow(QStringLiteral("Login review"));
        // The count rises without any wait, so the signal must come from inside rename_flow() and
        // not from the delayed save.
        QCOMPARE(changed.size(), 2);
    }

    void the_front_door_asks_claude_code_to_build_the_flow() {
        // A null entry gives a flow without tasks, for which the stack shows the front door in
        // place of the canvas.
        ViewEnv env(Json{{"answers", Json::array()}}, Json());
        QVERIFY(agents_stack(*env.view)->currentWidget() == front_door(*env.view));
        QSignalSpy asked(env.view.get(), &AgentsView::askRequested);
        // An empty box sends nothing and puts a hint in the door's note instead. The signal count
        // stays at 0, so the later count of 1 belongs to the real request alone.
        door_build(*front_door(*env.view))->click(); // empty box
        QCOMPARE(asked.size(), 0);
        QCOMPARE(door_note(*front_door(*env.view))->text(),
                 QString::fromUtf8("Say what you want done first — one sentence is enough."));
        door_box(*front_door(*env.view))->setPlainText(QString::fromUtf8("review my commit — then test"));
        door_build(*front_door(*env.view))->click();
        QCOMPARE(asked.size(), 1);
        const QString request = asked[0][0].toString();
        // The start and the end of the request are compared word for word and the middle by one
        // sentence. The user's text stands in it unchanged, and the temporary project has no
        // agents, hence "none".
        QVERIFY(request.startsWith(
            QStringLiteral("Build a harrowdeck agent flow.\n\nWhat it should do:\n") +
            QString::fromUtf8("review my commit — then test\n\nRead the `harrowdeck` skill's *agents* "
                              "panel kind, then edit the panel titled \"Agents\" in "
                              ".harrowdeck/workspace.json")));
        QVERIFY(request.contains(QStringLiteral("Agents installed in this project: none.")));
        // The current flow is appended as JSON indented by two spaces. An empty flow still lists
        // its tasks and links as empty arrays, under the default title "Agents".
        QVERIFY(request.endsWith(
            QStringLiteral("It currently holds:\n```json\n{\n  \"title\": \"Agents\",\n  \"tasks\": [],\n"
                           "  \"links\": []\n}\n```")));
        QVERIFY(front_door(*env.view)->is_waiting());
        QCOMPARE(door_build(*front_door(*env.view))->text(), QString::fromUtf8("Claude is writing it…"));
        // Claude Code writes the flow; the view adopts it and the canvas shows.
        QVERIFY(env.session->adopt(
            Json{{"kind", "agents"}, {"title", "Agents"}, {"tasks", {task("x1", "review")}}}));
        QVERIFY(agents_stack(*env.view)->currentWidget() != front_door(*env.view));
        QVERIFY(!front_door(*env.view)->is_waiting());
    }

    void the_request_escapes_what_is_not_ascii() {
        auto flow = hd::Flow::from_dict(Json{{"title", "Tëst"}, {"tasks", {task("a", "wait…")}}});
        const QString r = hd::flow_build_request(QStringLiteral("go"), flow->title,
                                                 {QStringLiteral("a"), QStringLiteral("b")}, flow->to_dict());
        QVERIFY(r.contains(QStringLiteral("Agents installed in this project: a, b.")));
        QVERIFY(r.contains(QStringLiteral("\"prompt\": \"wait\\u2026\"")));
        QVERIFY(r.contains(QString::fromUtf8("titled \"Tëst\"")));
    }

    void an_outside_edit_within_the_save_delay_keeps_the_typing() {
        ViewEnv env(Json{{"answers", Json::array()}},
                    Json{{"title", "F"}, {"tasks", {task("a", ""), task("b", "old b")}}});
        // Keyboard focus is reported only in an active window, and this test checks hasFocus() at
        // the end, so it must wait for activation first.
        env.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(env.view.get()));
        QSignalSpy changed(env.session.get(), &FlowSession::changed);
        auto* card = env.view->canvas()->card(QStringLiteral("a"));
        card->prompt()->setFocus();
        QTest::keyClicks(card->prompt(), QStringLiteral("typed here"));
        QVERIFY(env.session->save_pending());
        // Another task's prompt rewritten in the file before the save went out. The workspace's
        // save reads the file again first and offers the same edit once more.
        const Json edited = Json{{"kind", "agents"},
                                 {"title", "F"},
                                 {"tasks", {task("a", ""), task("b", "rewritten in the file")}}};
        int offered_again = 0;
        // Stands in for the workspace: while the save is going out, the same edit is offered again
        // and must count as already adopted. The counter limits this to the first signal, so a
        // save that set off another could not recurse without end.
        QObject::connect(env.session.get(), &FlowSession::changed, env.session.get(), [&] {
            if (offered_again++ == 0) QVERIFY(!env.session->adopt(edited));
        });
        // The merge compares each side with the last common state. Task a was empty there and
        // still is in the file, so the typing wins; task b is unchanged here, so the file's text
        // wins.
        QVERIFY(env.session->adopt(edited));
        // The handler has already run once when adopt() returns, so the save went out inside that
        // call and did not wait for the delay.
        QCOMPARE(offered_again, 1);
        QCOMPARE(env.session->flow()->task(QStringLiteral("a"))->prompt, QStringLiteral("typed here"));
        QCOMPARE(env.session->flow()->task(QStringLiteral("b"))->prompt,
                 QStringLiteral("rewritten in the file"));
        // Saved at once with both, so the file gets the typing too.
        QCOMPARE(changed.size(), 1);
        QVERIFY(!env.session->save_pending());
        const Json saved = env.session->flow_dict();
        QCOMPARE(hd::json_string(saved["tasks"][0], "prompt"), QStringLiteral("typed here"));
        QCOMPARE(hd::json_string(saved["tasks"][1], "prompt"), QStringLiteral("rewritten in the file"));
        // The card being typed in keeps the keyboard and the cursor.
        auto* again = env.view->canvas()->card(QStringLiteral("a"));
        QCOMPARE(again->prompt()->toPlainText(), QStringLiteral("typed here"));
        QTRY_VERIFY(again->prompt()->hasFocus());
        // Typed into whatever widget has the focus, not into the card directly. The text proves
        // two things at once: the keyboard is still in this prompt, and the cursor is still at its
        // end.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" and more"));
        QCOMPARE(env.session->flow()->task(QStringLiteral("a"))->prompt,
                 QStringLiteral("typed here and more"));
        // The file echoing that save back changes nothing.
        Json echo = saved;
        // The entries offered to adopt() here carry a kind, so it is set on the dictionary to make
        // this a true echo of the file. Equal content must give false, or each save would come
        // back as a new edit.
        echo["kind"] = "agents";
        QVERIFY(!env.session->adopt(echo));
    }

    void an_outside_edit_found_by_the_save_itself_keeps_the_typing() {
        // The workspace reads the file when the panel's save comes, and finds an edit there.
        ViewEnv env(Json{{"answers", Json::array()}},
                    Json{{"title", "F"}, {"tasks", {task("a", ""), task("b", "old b")}}});
        const Json edited =
            Json{{"kind", "agents"}, {"title", "F"}, {"tasks", {task("a", ""), task("b", "from the file")}}};
        // Connected before the spy, and direct connections run in the order they were made, so the
        // edit is already merged when the spy counts the signal. The final count of 1 shows that a
        // merge in the middle of a save does not start a second one.
        QObject::connect(env.session.get(), &FlowSession::changed, env.session.get(),
                         [&] { env.session->adopt(edited); });
        QSignalSpy changed(env.session.get(), &FlowSession::changed);
        // The leading space is deliberate: it must survive the merge, which shows that the prompt
        // is kept as typed and not trimmed.
        QTest::keyClicks(env.view->canvas()->card(QStringLiteral("a"))->prompt(), QStringLiteral(" typed"));
        QVERIFY(changed.wait(5000));
        QCOMPARE(env.session->flow()->task(QStringLiteral("a"))->prompt, QStringLiteral(" typed"));
        QCOMPARE(env.session->flow()->task(QStringLiteral("b"))->prompt, QStringLiteral("from the file"));
        QCOMPARE(changed.size(), 1);
        // What the save wrote is now the panel's: the file reading back the same is nothing new.
        Json saved = env.session->flow_dict();
        saved["kind"] = "agents";
        QVERIFY(!env.session->adopt(saved));
    }

    void a_field_changed_on_both_sides_asks_data() {
        QTest::addColumn<bool>("keep_mine");
        QTest::newRow("keep mine") << true;
        QTest::newRow("take the file's") << false;
    }
    void a_field_changed_on_both_sides_asks() {
        QFETCH(bool, keep_mine);
        ViewEnv env(Json{{"answers", Json::array()}},
                    Json{{"title", "F"}, {"tasks", {task("a", "base"), task("b", "two")}}});
        auto* card = env.view->canvas()->card(QStringLiteral("a"));
        // Now all three versions of a's prompt differ: "base" was the common one, "mine" is here
        // and "theirs" is in the file. No rule can choose between them, so the user is asked.
        card->prompt()->setPlainText(QStringLiteral("mine"));
        QVERIFY(env.session->save_pending());
        ModalAnswer box;
        // Must be arranged before adopt(), because the message box is modal and blocks inside that
        // call until something answers it.
        answer_next_box(&box, keep_mine ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        // Returns true for both answers, since b's new text is taken from the file in either case.
        QVERIFY(env.session->adopt(Json{{"kind", "agents"},
                                        {"title", "F"},
                                        {"tasks", {task("a", "theirs"), task("b", "two, from the file")}}}));
        QCOMPARE(box.seen, 1);
        // The box names the field and the task, so the user knows what is being decided.
        QVERIFY2(box.informative.contains(QStringLiteral("prompt of a")), qPrintable(box.informative));
        QCOMPARE(env.session->flow()->task(QStringLiteral("a"))->prompt,
                 keep_mine ? QStringLiteral("mine") : QStringLiteral("theirs"));
        // What only one side changed is merged either way.
        QCOMPARE(env.session->flow()->task(QStringLiteral("b"))->prompt,
                 QStringLiteral("two, from the file"));
    }

    void an_unsupervised_flag_from_the_file_asks_first() {
        // One entry serves all three parts of the test. Each part has its own ViewEnv, and the
        // braces end one before the next begins, so the parts differ in their project.
        const Json entry = Json{{"kind", "agents"},
                                {"title", "Night shift"},
                                {"tasks", {task("a", "go")}},
                                {"unsupervised", true}};
        {
            ViewEnv env(Json{{"answers", Json::array()}}, entry);
            // The flag in the file is a request, not a setting: the flow stays supervised until
            // the user has answered.
            QVERIFY(!env.session->flow()->unsupervised);
            QVERIFY(env.asking());
            QVERIFY(!env.session->status_text().contains(QStringLiteral("unsupervised")));
            // "Keep supervised" saves the answer at once.
            QSignalSpy changed(env.session.get(), &FlowSession::changed);
            keep_supervised_button(*env.view)->click();
            QVERIFY(env.not_asking());
            QCOMPARE(changed.size(), 1);
            // The key is absent altogether, not written as false, so the file no longer asks after
            // this save.
            QVERIFY(!env.session->flow_dict().contains("unsupervised"));
        }
        {
            // A live edit of the file asks the same, and the warning's Cancel keeps it supervised.
            ViewEnv env(Json{{"answers", Json::array()}},
                        Json{{"title", "Night shift"}, {"tasks", {task("a", "go")}}});
            // The return value tells whether the flow changed, and here it did not. The question
            // is raised all the same, so callers can't take false to mean that nothing happened.
            QVERIFY(!env.session->adopt(entry)); // nothing else changed
            QVERIFY(env.asking());
            ModalAnswer warning;
            answer_next_box(&warning, QMessageBox::RejectRole, QMessageBox::Cancel);
            allow_button(*env.view)->click();
            QCOMPARE(warning.title, QStringLiteral("Let agents work without asking"));
            QVERIFY(!env.session->flow()->unsupervised);
            // Cancel in the warning doesn't settle the matter: the bar keeps asking, unlike after
            // "Keep supervised", which ends the question.
            QVERIFY(env.asking());
            // Yes turns it on, and the same flow read again in this session keeps it.
            ModalAnswer yes;
            answer_next_box(&yes, QMessageBox::YesRole, QMessageBox::Yes);
            allow_button(*env.view)->click();
            QVERIFY(env.session->flow()->unsupervised);
            QVERIFY(env.not_asking());
            // A second session for the same project and entry starts out unsupervised without
            // asking, so the consent is remembered outside the session that received it.
            FlowSession again(env.project.path(), entry);
            QVERIFY(again.flow()->unsupervised);
            QVERIFY(!again.asking_unsupervised());
        }
        // Another project's flow of the same title still asks.
        ViewEnv other(Json{{"answers", Json::array()}}, entry);
        QVERIFY(other.asking());
        QVERIFY(!other.session->flow()->unsupervised);
    }

    void the_last_run_comes_back_after_a_restart() {
        const Json entry = Json{{"title", "Keep"}, {"tasks", {task("a", "audit", {{"title", "Audit"}})}}};
        ViewEnv env(Json{{"answers", {{{"text", "Checked.\n\n## High\n- Fix the login form"}}}}}, entry);
        QVERIFY2(env.ok(), qPrintable(env.server->error()));
        env.session->run_one(QStringLiteral("a"));
        QVERIFY(env.wait_idle());
        QTRY_VERIFY(env.session->status_text().startsWith(QString::fromUtf8("done · ")));
        const QString verdict = env.session->status_text();
        QStringList lines;
        // Kind and text are joined into one string per item, so the comparison after the restart
        // covers the kind, the wording and the order together.
        for (const auto& l : env.session->log().items_for(QStringLiteral("a")))
            lines << l.kind + QLatin1Char(':') + l.text;
        QVERIFY(lines.contains(QStringLiteral("text:Checked.\n\n## High\n- Fix the login form")));
        // Kept in the program's cache, owner-only; nothing of it in the project, and the run is
        // no conversation of the chat's.
        const QString kept = hd::kept_run_path(env.project.path(), QStringLiteral("Keep"));
        QVERIFY2(kept.startsWith(hd::cache_dir()), qPrintable(kept));
        QVERIFY(QFileInfo::exists(kept));
        // Masks out the group and other read bits and expects none of them to be set.
        QCOMPARE(QFile::permissions(kept) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QVERIFY(QDir(env.project.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
        // The sandbox has its own home folder, so any transcript found below it could only come
        // from this run.
        QDirIterator transcripts(env.sandbox.home() + QStringLiteral("/.claude/projects"), {"*.jsonl"},
                                 QDir::Files, QDirIterator::Subdirectories);
        QVERIFY2(!transcripts.hasNext(), qPrintable(transcripts.hasNext() ? transcripts.next() : QString()));

        // The program starts again.
        env.close();
        // Same project folder and same entry, but new objects. What they show of the earlier run
        // must come from the kept file, since no task is started here.
        env.open(entry);
        FlowSession* again = env.session.get();
        QStringList back;
        for (const auto& l : again->log().items_for(QStringLiteral("a")))
            back << l.kind + QLatin1Char(':') + l.text;
        QCOMPARE(back, lines);
        QCOMPARE(again->runner()->status(QStringLiteral("a")), QString::fromLatin1(hd::OK));
        QCOMPARE(env.view->canvas()->card(QStringLiteral("a"))->status(), QString::fromLatin1(hd::OK));
        QCOMPARE(int(card_result(*env.view->canvas()->card(QStringLiteral("a")))->findings().size()), 1);
        QCOMPARE(again->status_text(), verdict);
        QCOMPARE(again->remote_snapshot()["tasks"][0]["status"].get<std::string>(), std::string("ok"));

        // An edit adopted afterwards keeps the run's result.
        QVERIFY(again->adopt(
            Json{{"kind", "agents"},
                 {"title", "Keep"},
                 {"tasks", {task("a", "audit again", {{"title", "Audit"}}), task("b", "new")}}}));
        QCOMPARE(again->status_text(), verdict);
        QCOMPARE(again->runner()->status(QStringLiteral("a")), QString::fromLatin1(hd::OK));
        QCOMPARE(int(card_result(*env.view->canvas()->card(QStringLiteral("a")))->findings().size()), 1);

        // "Clear all output" forgets it for good.
        again->clear_all_output();
        QVERIFY(!QFileInfo::exists(kept));
    }

    void a_new_task_is_scrolled_into_view_and_focused() {
        // The only card lies at x 1800 in a window 1000 wide, so a task placed beside it starts
        // out of sight and the view has to scroll.
        ViewEnv env(Json{{"answers", Json::array()}},
                    Json{{"tasks", {task("a", "one", {{"x", 1800}, {"y", 40}})}}});
        env.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(env.view.get()));
        add_button(*env.view)->click();
        QCOMPARE(int(env.session->flow()->tasks.size()), 2);
        hd::TaskCard* card = env.view->canvas()->card(env.session->flow()->tasks.back()->id);
        QVERIFY(card->task()->x > 1800);
        QCOMPARE(env.view->canvas()->selected(), card);
        QTRY_VERIFY(card->prompt()->hasFocus());
        // The visible part of the canvas in canvas coordinates: the scroll offsets give the corner
        // and the viewport gives the size. Card geometry is relative to the canvas, so the two can
        // be compared directly.
        const QRect seen(QPoint(agents_scroll(*env.view)->horizontalScrollBar()->value(),
                                agents_scroll(*env.view)->verticalScrollBar()->value()),
                         agents_scroll(*env.view)->viewport()->size());
        QVERIFY2(seen.contains(card->geometry().center()),
                 qPrintable(QStringLiteral("%1,%2 not in %3,%4 %5x%6")
                                .arg(card->geometry().center().x())
                                .arg(card->geometry().center().y())
                                .arg(seen.x())
                                .arg(seen.y())
                                .arg(seen.width())
                                .arg(seen.height())));
    }

    // A card that takes the keyboard or is made comes whole into view, never cut at an edge; the
    // canvas's edges say where more cards lie.
    void a_card_comes_whole_into_view_and_the_edges_say_more_lies_beyond() {
        // Three cards spread far wider than the window, so there is something beyond the left or
        // right edge wherever the view stands.
        ViewEnv env(Json{{"answers", Json::array()}}, Json{{"tasks",
                                                            {task("a", "one", {{"x", 40}, {"y", 40}}),
                                                             task("b", "two", {{"x", 1800}, {"y", 40}}),
                                                             task("c", "three", {{"x", 3400}, {"y", 40}})}}});
        env.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(env.view.get()));
        QScrollArea* scroll = agents_scroll(*env.view);
        QScrollBar* h = scroll->horizontalScrollBar();
        auto* left = scroll->findChild<QWidget*>(QStringLiteral("scrollEdgeLeft"));
        auto* right = scroll->findChild<QWidget*>(QStringLiteral("scrollEdgeRight"));
        QVERIFY(left && right && scroll->findChild<QWidget*>(QStringLiteral("scrollEdgeBottom")));
        // The scroll range is known only after the layout has settled. Before that, setting a
        // position would be clamped to 0.
        QTRY_VERIFY(h->maximum() > 0);
        h->setValue(0);
        QTRY_VERIFY(right->isVisible());
        QVERIFY(!left->isVisible());
        // A lambda and not a stored rectangle, because the scroll position changes between the
        // checks and each one needs the current value.
        auto seen = [&] {
            return QRect(QPoint(h->value(), scroll->verticalScrollBar()->value()),
                         scroll->viewport()->size());
        };
        // B cut in half at the left edge: the left edge says so, and B's prompt taking the keyboard
        // brings it whole into view.
        hd::TaskCard* b = env.view->canvas()->card(QStringLiteral("b"));
        // Puts the left edge of the view in the middle of the card, so half of it is cut off. The
        // check two lines on makes sure of that, or the scroll afterwards would prove nothing.
        h->setValue(b->geometry().left() + b->width() / 2);
        QVERIFY(left->isVisible());
        QVERIFY(!seen().contains(b->geometry()));
        b->prompt()->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY2(seen().contains(b->geometry()), qPrintable(QString::number(h->value())));
        // A new task beside the furthest one: whole in view as soon as it is made.
        h->setValue(0);
        add_button(*env.view)->click();
        // This is the card just added, last in the flow's list, and not the task whose id is "c".
        hd::TaskCard* c = env.view->canvas()->card(env.session->flow()->tasks.back()->id);
        QVERIFY(c != b);
        // Checked without waiting, so the scroll has to happen within the click itself. The edge
        // marker below may follow a little later and is polled.
        QVERIFY2(seen().contains(c->geometry()), qPrintable(QString::number(h->value())));
        QTRY_VERIFY(left->isVisible());
    }

    void every_entry_task_needs_something_to_do() {
        // Two start tasks; the second says nothing.
        ViewEnv env(Json{{"answers", Json::array()}},
                    Json{{"tasks", {task("a", "look around"), task("b", "", {{"title", "Second"}})}}});
        // Entry tasks are checked as a whole before anything starts. Although a is ready to run,
        // the empty b holds back the entire flow and no request reaches the server.
        env.session->run_flow();
        QVERIFY(!env.session->runner()->running());
        QCOMPARE(env.session->status_text(), QStringLiteral("say what Second should do"));
        QCOMPARE(env.view->canvas()->selected(), env.view->canvas()->card(QStringLiteral("b")));
        QVERIFY(env.server->model_calls().isEmpty());
    }

    void clicking_an_agent_in_the_library_again_adds_no_second_task() {
        ViewEnv env(Json{{"answers", Json::array()}}, Json{{"tasks", {task("a", "one")}}});
        // Both agent files are written before the library is opened, so they are there for it to
        // find. The name in the header is what a task refers to its agent by.
        QVERIFY(write_text(env.project.path() + QStringLiteral("/.claude/agents/reviewer.md"),
                           "---\nname: reviewer\ndescription: Reviews\n---\nReview.\n"));
        QVERIFY(write_text(env.project.path() + QStringLiteral("/.claude/agents/tester.md"),
                           "---\nname: tester\ndescription: Tests\n---\nTest.\n"));
        agents_button(*env.view)->click();
        hd::agents::AgentLibrary* lib = nullptr;
        // The library is a window of its own and not a child reached through the view, so it is
        // searched for among the application's top-level widgets.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* l = qobject_cast<hd::agents::AgentLibrary*>(w)) lib = l;
        QVERIFY(lib);
        emit lib->useRequested(QStringLiteral("reviewer"));
        // The flow began with one task. The first request makes it two and the repeated one leaves
        // it at two; a different agent then makes it three, so repeats are told apart by agent.
        emit lib->useRequested(QStringLiteral("reviewer"));
        QCOMPARE(int(env.session->flow()->tasks.size()), 2);
        QCOMPARE(env.session->flow()->tasks.back()->agent, QStringLiteral("reviewer"));
        emit lib->useRequested(QStringLiteral("tester"));
        QCOMPARE(int(env.session->flow()->tasks.size()), 3);
        lib->close();
    }

    void a_folder_outside_chosen_on_the_card_holds_after_a_restart() {
        ViewEnv env(Json{{"answers", Json::array()}}, Json{{"tasks", {task("a", "one")}}});
        QTemporaryDir outside;
        hd::Task t;
        // An absolute path outside the project. plan_launch() reports a problem in its refusal
        // text, and an empty text means the task may start.
        t.cwd = outside.path();
        QVERIFY(hd::plan_launch(t, QStringLiteral("go"), env.project.path())
                    .refusal.contains(QStringLiteral("is outside this project")));
        // Chosen on the card: remembered in the user's settings, not in the project.
        hd::remember_chosen_folder(env.project.path(), outside.path());
        QVERIFY(hd::plan_launch(t, QStringLiteral("go"), env.project.path()).refusal.isEmpty());
        QVERIFY(!QFileInfo::exists(env.project.path() + QStringLiteral("/.harrowdeck")));
        // Compared with the canonical path, because the temporary folder may be reached through a
        // symbolic link, and the settings hold the resolved form.
        QVERIFY(read_bytes(hd::config_dir() + QStringLiteral("/settings.json"))
                    .contains(QFileInfo(outside.path()).canonicalFilePath().toUtf8()));
        // Another project does not inherit the choice.
        QTemporaryDir other;
        // The same folder is still refused here, so the choice is stored per project and not as a
        // general permission.
        QVERIFY(!hd::plan_launch(t, QStringLiteral("go"), other.path()).refusal.isEmpty());
    }

    void deleting_a_task_from_its_own_menu() {
        ViewEnv env(Json{{"answers", Json::array()}}, Json{{"tasks", {task("a", "a"), task("b", "b")}}});
        auto* card = env.view->canvas()->card(QStringLiteral("a"));
        // Set up before the click, because the open menu keeps the click from returning until it
        // closes. The timer fires inside the menu's own event loop and finds it as the active
        // popup.
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* a : menu->actions())
                if (a->text() == QLatin1String("Delete task")) a->trigger();
            // Closes the menu even if no entry matched, so the test fails at the checks below
            // instead of hanging.
            menu->close();
        });
        card_menu(*card)->click();
        QTRY_COMPARE(int(env.view->canvas()->card_list().size()), 1);
        QVERIFY(!env.session->flow()->task(QStringLiteral("a")));
        // Leaving the card list and being destroyed are two separate moments, so this waits until
        // the widget itself is gone from the canvas.
        QTRY_VERIFY(env.view->canvas()->findChildren<hd::TaskCard*>().size() == 1);
    }

    void adding_tasks_snaps_to_the_grid_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("ex");
        QTest::addColumn<int>("ey");
        // Coordinates go to the nearest multiple of 16, up or down: 100 is 6.25 steps and becomes
        // 96, 4 becomes 0, and 12 is 0.75 of a step and becomes 16.
        QTest::newRow("100,100") << 100 << 100 << 96 << 96;
        QTest::newRow("4,12") << 4 << 12 << 0 << 16;
        QTest::newRow("20,20") << 20 << 20 << 16 << 16;
    }
    void adding_tasks_snaps_to_the_grid() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, ex);
        QFETCH(int, ey);
        ViewEnv env(Json{{"answers", Json::array()}}, Json());
        auto* card = env.view->canvas()->add_task(x, y);
        QCOMPARE(card->task()->x, ex);
        QCOMPARE(card->task()->y, ey);
    }

    void a_new_task_without_a_position_goes_beside_the_furthest() {
        ViewEnv env(Json{{"answers", Json::array()}},
                    Json{{"tasks", {task("a", "a", {{"x", 40}}), task("b", "b", {{"x", 400}})}}});
        auto* card = env.view->canvas()->add_task();
        // The new card is placed 384 to the right of the furthest one: 400 + 384 = 784. Its y of
        // 40 is no multiple of 16, so a position worked out this way is not snapped like one that
        // was passed in.
        QCOMPARE(card->task()->x, 784);
        QCOMPARE(card->task()->y, 40);
        env.view->canvas()->duplicate_card(card);
        const hd::TaskPtr copy = env.session->flow()->tasks.back();
        // A copy is shifted by 32 in both directions, 784 to 816 and 40 to 72, so it doesn't hide
        // the original. It gets its own id, and no link leads into it.
        QCOMPARE(copy->x, 816);
        QCOMPARE(copy->y, 72);
        QVERIFY(copy->id != card->task()->id);
        QVERIFY(env.session->flow()->incoming(copy->id).empty());
        // Wiring follows the graph rules: no reverse link.
        QVERIFY(env.session->flow()->link(QStringLiteral("a"), QStringLiteral("b")));
        // With a leading to b, a link back would close a circle, so can_link() has to refuse it.
        QVERIFY(!env.session->flow()->can_link(QStringLiteral("b"), QStringLiteral("a")));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included here, after the class, for its slots to be found.
HD_TEST_MAIN(TestAgentsView)
#include "tst_agents_view.moc"
