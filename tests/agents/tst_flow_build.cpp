// The front door's request handed to the real `claude` (against the mock model server), which
// writes the flow into .harrowdeck/workspace.json; the open panel adopts it through the
// workspace's watch of that file, as cards.
#include "agents/agents_panel.h"
#include "agents/agents_view.h"
#include "agents/flow_canvas.h"
#include "agents/flow_session.h"
#include "agents/front_door.h"
#include "agents/prompt_edit.h"
#include "agents/run_log.h"
#include "base/session.h"
#include "chat/task_run.h"
#include "shell/project_workspace.h"
#include "tests/agents/agents_parts.h"
#include "tests/support/run_recorder.h"
#include "tests/support/test_main.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <unistd.h>

using hd::Json;
using namespace hd::test;

namespace {

// Wraps one panel in one column of one group, so the panel is the first and only one in the
// workspace and all_panels().at(0) finds it. The same shape serves for the file on disk and for
// the restored layout.
Json layout_with(const Json& panel) {
    return Json{
        {"t", "groups"},
        {"active", 0},
        {"groups", Json::array({Json{{"name", "Main"},
                                     {"commands", Json::array()},
                                     {"columns", Json::array({Json{{"w", 900},
                                                                   {"sizes", Json::array()},
                                                                   {"panels", Json::array({panel})}}})}}})}};
}

} // namespace

class TestFlowBuild : public QObject {
    Q_OBJECT

  private slots:
    // Goes the whole way from the typed request to the cards: the panel builds the request, a run
    // hands it to claude, claude writes the file, and the workspace's watch brings it back into
    // the panel. Nothing passes directly from the run to the panel.
    void claude_code_writes_the_flow_and_the_panel_adopts_it() {
        Sandbox box;
        const QString path = box.make_folder(QStringLiteral("my proj"));
        const Json empty =
            Json{{"kind", "agents"}, {"title", "Agents"}, {"tasks", Json::array()}, {"links", Json::array()}};
        // The file starts out equal to the layout restored below, so a later difference can only
        // come from what claude writes.
        QVERIFY(hd::save_project_state(path, Json{{"version", 1}, {"layout", layout_with(empty)}}));
        // What Claude Code writes: two tasks and a link, and (never taken over) the unsupervised switch.
        const Json built = Json{
            {"kind", "agents"},
            {"title", "Agents"},
            {"tasks",
             {{{"id", "rev00001"}, {"title", "Review"}, {"prompt", "Review the last commit"}},
              {{"id", "tst00002"}, {"title", "Tests"}, {"prompt", "Write tests for {{input}}"}, {"x", 400}}}},
            {"links", {{{"from", "rev00001"}, {"to", "tst00002"}}}},
            {"unsupervised", true}};
        // The content is the complete state file and not only the panel, because the Write tool
        // replaces a file as a whole.
        const std::string file = hd::dump_json(Json{{"version", 1}, {"layout", layout_with(built)}});
        // The first answer makes claude call its Write tool and the second gives the closing text.
        // The "when" phrase is not in the text typed into the box, so it has to come from the
        // request the panel builds around that text.
        MockModelServer server(
            Json{{"answers",
                  {{{"when", "Build a harrowdeck agent flow."},
                    {"tool",
                     {{"name", "Write"},
                      {"input",
                       {{"file_path", (path + QStringLiteral("/.harrowdeck/workspace.json")).toStdString()},
                        {"content", file}}}}}},
                   {{"text", "Wrote the flow."}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        apply_vars(box, claude_vars(server, true));

        hd::ProjectWorkspace ws(hd::Project::make(path, "Demo", 0, "cccccccccccc"));
        ws.restore_layout(layout_with(empty));
        // The watch starts after the layout is restored, so the panel that is to adopt the change
        // already exists.
        ws.watch_state_file();
        auto* panel = qobject_cast<hd::AgentsPanel*>(ws.all_panels().at(0));
        QVERIFY(panel);
        // A flow without tasks shows the front door instead of the canvas.
        QVERIFY(agents_stack(*panel->view())->currentWidget() == front_door(*panel->view()));
        // The workspace would type it into a Claude Code pane; here it goes to a run of its own.
        QObject::disconnect(panel, &hd::AgentsPanel::askRequested, nullptr, nullptr);
        // The spy has to be created after the disconnect, which drops every receiver of the signal
        // and would silence the spy too.
        QSignalSpy asked_again(panel, &hd::AgentsPanel::askRequested);
        door_box(*front_door(*panel->view()))
            ->setPlainText(QStringLiteral("review my last commit, then write tests"));
        door_build(*front_door(*panel->view()))->click();
        QCOMPARE(asked_again.size(), 1);
        const QString request = asked_again[0][0].toString();

        // The run works in the project folder itself, the one whose state file is being watched.
        hd::TaskRun run(path);
        RunRecord rec;
        // The recorder is attached before the start so that no signal of the run is missed.
        rec.attach(&run);
        QVERIFY(run.start(request, {}, {}, {}, true));
        QVERIFY(rec.wait_done());
        // This only means something after wait_done() has held: value(0) of an empty list would
        // give a 0 as well.
        QCOMPARE(rec.dones.value(0).first, 0);
        // The file watch reports through the event loop, possibly after the run has ended, so the
        // adoption is waited for.
        QVERIFY(wait_for([&] { return panel->session()->flow()->tasks.size() == 2; }, 30000));
        QCOMPARE(int(panel->view()->canvas()->card_list().size()), 2);
        QVERIFY(panel->session()->flow()->find_link(QStringLiteral("rev00001"), QStringLiteral("tst00002")));
        // The file says true, but a switch that arrives through the watched file must stay off.
        QVERIFY(!panel->session()->flow()->unsupervised);
        QVERIFY(agents_stack(*panel->view())->currentWidget() != front_door(*panel->view()));
        // Adopting the flow also ends the front door's waiting for an answer.
        QVERIFY(!front_door(*panel->view())->is_waiting());
        ws.shutdown();
    }

    void a_restart_with_unsupervised_in_the_file_asks_first() {
        Sandbox box;
        const QString path = box.make_folder(QStringLiteral("my proj"));
        // Written while the program was closed.
        const Json written = Json{{"kind", "agents"},
                                  {"title", "Overnight"},
                                  {"tasks", {{{"id", "run00001"}, {"prompt", "do-overnight-task"}}}},
                                  {"links", Json::array()},
                                  {"unsupervised", true}};
        QVERIFY(hd::save_project_state(path, Json{{"version", 1}, {"layout", layout_with(written)}}));
        MockModelServer server(Json{{"answers", {{{"when", "do-overnight-task"}, {"text", "did it"}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        apply_vars(box, claude_vars(server)); // no IS_SANDBOX: as root, claude refuses bypassPermissions

        hd::ProjectWorkspace ws(hd::Project::make(path, "Demo", 0, "cccccccccccc"));
        // The layout is read back from disk, as after a restart, so the switch comes in with the
        // restored panel and not through the watch.
        ws.restore_layout(hd::load_project_state(path)["layout"]);
        auto* panel = qobject_cast<hd::AgentsPanel*>(ws.all_panels().at(0));
        QVERIFY(panel);
        hd::AgentsView* view = panel->view();
        hd::FlowSession* session = panel->session();
        QVERIFY(!session->flow()->unsupervised);
        // The true in the file becomes an open question while the flow itself starts supervised.
        QVERIFY(session->asking_unsupervised());
        // Until the user says yes the flow runs supervised.
        auto notes = [&] {
            // Reads the log anew on each call, so the same helper serves both runs.
            QStringList out;
            for (const auto& l : session->log().items_for(QStringLiteral("run00001")))
                out << l.text;
            return out.join(QStringLiteral(" | "));
        };
        session->run_one(QStringLiteral("run00001"));
        // The real claude has to start up and answer, hence the long limit.
        QVERIFY(wait_for([&] { return !session->runner()->running(); }, 240000));
        QCOMPARE(session->runner()->status(QStringLiteral("run00001")), QString::fromLatin1(hd::OK));
        // The log must hold no trace of the option, so a supervised run was not started with it by
        // mistake.
        QVERIFY2(!notes().contains(QStringLiteral("dangerously")), qPrintable(notes()));
        // The user's yes is what turns it on (as root the CLI then refuses the mode, which shows
        // the switch really reached the command line).
        view->answer_unsupervised(true, true);
        QVERIFY(session->flow()->unsupervised);
        QVERIFY(!session->asking_unsupervised());
        // Only root is refused by the CLI. Any other user's run would go through, so there the
        // failure cannot be expected.
        if (::geteuid() == 0) {
            session->run_one(QStringLiteral("run00001"));
            QVERIFY(wait_for([&] { return !session->runner()->running(); }, 240000));
            QCOMPARE(session->runner()->status(QStringLiteral("run00001")), QString::fromLatin1(hd::FAILED));
            // The refusal names the option, which tells this failure apart from any other.
            QVERIFY2(notes().contains(QStringLiteral("dangerously-skip-permissions")), qPrintable(notes()));
        }
        ws.shutdown();
    }
};

HD_TEST_MAIN(TestFlowBuild)
#include "tst_flow_build.moc"
