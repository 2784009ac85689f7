// The real program keeps every project, group, column and terminal across a restart, writes its
// state files in the shapes agents and later versions read, keeps the layout of a project it
// cannot write, takes over an agent's edits of workspace.json, and shares the live session file
// with other running copies. Each case runs the built program offscreen with its own home.
#include "agent_cli/claude_status_transcripts.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_state.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <csignal>
#include <unistd.h>

using hd::Json;
using namespace hd::test;

namespace {

constexpr int WAIT_MS = 30000; // generous: a loaded CI machine starts the program slowly

// Two groups; the first has a column of two split terminals beside a third, the second is shown.
Json seeded_state() {
    // The ids, widths, heights and the command are fixed so that the cases can compare against
    // them literally: 700 and 520 for the columns, 500 and 250 for the split terminals.
    const Json main = group_entry(
        "Main",
        Json::array({column_entry({terminal_entry("server", "a0000001"), terminal_entry("logs", "a0000002")},
                                  700, Json::array({500, 250})),
                     column_entry({terminal_entry("zsh 3", "a0000003")}, 520)}),
        Json::array({Json{{"title", "tests"}, {"command", "make test"}}}));
    // The folder is given relative to the project. The workspace file has to keep it as "sub",
    // while the live session file names it as a full path below the project.
    const Json build = group_entry(
        "Build", Json::array({column_entry({terminal_entry("compile", "b0000001")})}), Json::array(), "sub");
    // The 3 is the color index, which the session file must take over, and the last argument makes
    // the second group, index 1, the active one.
    return workspace_state("alpha", 3, Json::array({main, build}), 1);
}

// Ends on the condition or on the program's exit, so a crash fails at once instead of after the
// full timeout. As an exit also ends the wait, the condition is asked once more to decide the
// result. Conditions are therefore called repeatedly and must be cheap to repeat.
bool wait_for(ProgramRun& run, const std::function<bool()>& condition, int timeout_ms = WAIT_MS) {
    return run.wait_until([&] { return condition() || !run.running(); }, timeout_ms) && condition();
}

// Looks for the entry with this run's process id, so one written by another copy or an earlier run
// does not count. The cases use it as the sign that the program is up and has the project open.
bool has_live_entry(const QString& project, const ProgramRun& run) {
    return live_entry(project, run.pid()).is_object();
}

// The live entry's groups as "name@cwd: ids", to compare with what the window should hold.
QString live_groups(const Json& entry) {
    // The seeded project gives "Main@/p/alpha: a0000001=server a0000002=logs a0000003=zsh 3;
    // Build@/p/alpha/sub: b0000001=compile" for a project at /p/alpha. A group without terminals
    // still ends in a colon and a blank. The entry must be an object, so callers wait for
    // has_live_entry first.
    QStringList out;
    for (const Json& g : entry.value("groups", Json::array())) {
        QStringList ids;
        for (const Json& t : g.value("terminals", Json::array()))
            ids << hd::to_qstring(t.value("id", Json(""))) + QLatin1Char('=') +
                       hd::to_qstring(t.value("title", Json("")));
        out << hd::to_qstring(g.value("name", Json(""))) + QLatin1Char('@') +
                   hd::to_qstring(g.value("cwd", Json(""))) + QStringLiteral(": ") +
                   ids.join(QLatin1Char(' '));
    }
    return out.join(QStringLiteral("; "));
}

// Quits as a desktop session does and expects a clean end.
void quit(ProgramRun& run) {
    // The checks here return from this function only, not from the test that called it. A caller
    // that has more to do must look at QTest::currentTestFailed() afterwards and return itself.
    run.signal(SIGTERM);
    const ProgramResult result = run.wait_for_exit(WAIT_MS);
    QVERIFY2(result.finished, "the program did not quit on SIGTERM");
    QCOMPARE(result.exit_code, 0);
    QVERIFY(!result.crashed);
}

// Gives an empty string when the path is not listed. Paths are compared as written, without
// resolving links or relative parts.
QString id_of(const Json& session, const QString& path) {
    for (const Json& p : session.value("projects", Json::array()))
        if (hd::to_qstring(p.value("path", Json(""))) == path) return hd::to_qstring(p.value("id", Json("")));
    return {};
}

// Compares the key lists in order, so a reordered file fails as well as one with a key too many or
// too few. Like quit(), it can only return from itself, and the caller has to check for a failure.
void check_live_file_shape(const Json& file, qint64 pid) {
    QCOMPARE(keys_of(file), QStringList({"version", "saved_at", "windows"}));
    HD_COMPARE_JSON(file["version"], Json(2));
    QVERIFY(file["saved_at"].is_number_integer());
    // Only the last window is examined, and it must belong to pid. With two copies running, that
    // is the one started second.
    const Json& entry = file["windows"].back();
    QCOMPARE(keys_of(entry), QStringList({"pid", "saved_at", "active_group", "browser_control", "groups"}));
    HD_COMPARE_JSON(entry["pid"], Json(pid));
    HD_COMPARE_JSON(entry["browser_control"], Json(9334));
    for (const Json& g : entry["groups"]) {
        QCOMPARE(keys_of(g), QStringList({"index", "name", "cwd", "ssh", "terminals", "browsers"}));
        for (const Json& t : g["terminals"])
            QCOMPARE(keys_of(t), QStringList({"id", "title", "claude"}));
    }
}

// Checks a file the program wrote itself, for a layout made up of terminals: each panel must have
// exactly the four terminal keys, so a layout with other panel kinds would fail here.
void check_workspace_file_shape(const Json& state) {
    QCOMPARE(keys_of(state), QStringList({"version", "saved_at", "name", "color_index", "layout"}));
    HD_COMPARE_JSON(state["version"], Json(1));
    // Edits made by the tests carry 0 here, so a positive value also shows that the program has
    // written the file since.
    QVERIFY(state["saved_at"].get<long long>() > 0);
    const Json& layout = state["layout"];
    QCOMPARE(keys_of(layout), QStringList({"t", "active", "groups"}));
    for (const Json& g : layout["groups"]) {
        // Only the first and the last key are fixed. What lies between differs from group to
        // group, as "cwd" does, which only some groups have.
        const QStringList keys = keys_of(g);
        QCOMPARE(keys.first(), QString("name"));
        QCOMPARE(keys.last(), QString("columns"));
        for (const Json& c : g["columns"]) {
            QCOMPARE(keys_of(c), QStringList({"w", "sizes", "panels"}));
            for (const Json& p : c["panels"])
                QCOMPARE(keys_of(p), QStringList({"kind", "title", "claude", "terminal_id"}));
        }
    }
}

Json with_group(Json state, const Json& group) {
    state["layout"]["groups"].push_back(group);
    return state;
}

// Runs `script` with bash in `dir`, as an agent's shell command would.
bool run_shell(const QString& dir, const QString& script) {
    // False covers a bash that cannot be started, a timeout, a crash and a nonzero exit code
    // alike.
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    return p.waitForFinished(WAIT_MS) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// What an agent's edit does to the seeded workspace: a new name, commands and folder for groups,
// a new group with a terminal, and panel and width changes the window must not take.
Json agent_edit(Json state) {
    // Zero marks the file as not written by the program. rewritten_by_program() waits for this to
    // change, so an edit that kept the old time would look as if it had been taken over already.
    state["saved_at"] = 0;
    Json& groups = state["layout"]["groups"];
    groups[1]["name"] = "Compile";
    groups[1]["cwd"] = "sub";
    groups[0]["commands"] = Json::array({Json{{"title", "lint"}, {"command", "make lint"}}});
    // From here to the erase, the edit changes what belongs to the window: a width of 999, the two
    // split terminals swapped, and the column with a0000003 removed. None of it may show up in the
    // window or in the file written next.
    groups[0]["columns"][0]["w"] = 999;
    Json& split = groups[0]["columns"][0]["panels"];
    std::swap(split[0], split[1]);
    groups[0]["columns"].erase(1);
    // The new group brings a terminal along. The group, its command and its folder are to be
    // taken, but the terminal is not opened, so the group ends up with no columns.
    groups.push_back(group_entry("Deploy",
                                 Json::array({column_entry({terminal_entry("new", "c0000001")}, 300)}),
                                 Json::array({"./deploy.sh"}), "sub"));
    return state;
}

// The same edit as an agent makes it from its shell: jq into a temporary file, moved over.
const char* AGENT_EDIT_JQ =
    "jq '.saved_at = 0"
    " | .layout.groups[1].name = \"Compile\" | .layout.groups[1].cwd = \"sub\""
    " | .layout.groups[0].commands = [{\"title\": \"lint\", \"command\": \"make lint\"}]"
    " | .layout.groups[0].columns[0].w = 999"
    " | .layout.groups[0].columns[0].panels |= reverse"
    " | del(.layout.groups[0].columns[1])"
    " | .layout.groups += [{\"name\": \"Deploy\", \"commands\": [\"./deploy.sh\"], \"cwd\": \"sub\","
    " \"columns\": [{\"w\": 300, \"sizes\": [], \"panels\": [{\"kind\": \"terminal\", \"title\": \"new\","
    " \"claude\": false, \"terminal_id\": \"c0000001\"}]}]}]'"
    " workspace.json > t && mv t workspace.json";

// Tells a save by the program from a test's own write, and works only if the test has set
// "saved_at" to 0 before. A file that cannot be read as an object, or that has no such key, counts
// as not rewritten, so a poll simply goes on.
bool rewritten_by_program(const QString& project) {
    const Json state = read_state(workspace_file(project));
    return state.is_object() && state.value("saved_at", Json(0)) != Json(0);
}

} // namespace

// Each case seeds files in a fresh ProgramHome, starts the built program on them and watches it
// from outside, through its state files and its stderr. The live session file shows that a project
// is open and what its window holds, and a nonzero "saved_at" in workspace.json shows that the
// program has saved. These two files are waited for separately, since one can be written before
// the other. Runs sit in inner blocks where the files are examined after the program has ended.
class ProgramPersistenceTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs the program twice, first with two folders and then without arguments. What the first
    // run leaves in the session and workspace files, including an edit taken over on the way, is
    // remembered and must be the same after the second.
    void restart_brings_back_the_same_workspace() {
        ProgramHome home;
        const QString alpha = home.make_project("alpha");
        const QString beta = home.make_project("beta");
        QDir().mkpath(alpha + "/sub");
        QVERIFY(write_state_in_place(workspace_file(alpha), seeded_state()));

        QString first_layout, beta_layout, alpha_id, beta_id;
        {
            ProgramRun run({alpha, beta}, home.environment());
            QVERIFY2(wait_for(run, [&] { return has_live_entry(alpha, run) && has_live_entry(beta, run); }),
                     run.peek_stderr().constData());
            const Json live = read_state(live_file(alpha));
            check_live_file_shape(live, run.pid());
            // The shape check is a function of its own, so its failure does not end this test.
            // Going on would only add errors that follow from the first.
            if (QTest::currentTestFailed()) return;
            QCOMPARE(
                live_groups(live["windows"].back()),
                QString(
                    "Main@%1: a0000001=server a0000002=logs a0000003=zsh 3; Build@%1/sub: b0000001=compile")
                    .arg(alpha));
            HD_COMPARE_JSON(live["windows"].back()["active_group"], Json(1));

            // An agent renames the first group and adds one, which the running program takes over.
            Json edit = read_state(workspace_file(alpha));
            edit["saved_at"] = 0;
            edit["layout"]["groups"][0]["name"] = "Front";
            Json deploy = Json::object();
            deploy["name"] = "Deploy";
            deploy["commands"] = Json::array({"./deploy.sh"});
            deploy["columns"] = Json::array();
            edit = with_group(edit, deploy);
            QVERIFY(write_state_by_rename(workspace_file(alpha), edit));
            QVERIFY2(wait_for(run,
                              [&] {
                                  const Json state = read_state(workspace_file(alpha));
                                  // Both halves are needed. The names alone match the test's own
                                  // write at once, and a nonzero time alone would also match a
                                  // save that had overwritten the edit.
                                  return state.value("saved_at", Json(0)) != Json(0) &&
                                         layout_group_names(state) ==
                                             QStringList({"Front", "Build", "Deploy"});
                              }),
                     "the outside edit was not taken over and saved");
            // The live session file is written apart from workspace.json, so the new name gets a
            // wait of its own before the program is asked to quit.
            QVERIFY(wait_for(run,
                             [&] { return live_groups(live_entry(alpha, run.pid())).startsWith("Front@"); }));
            quit(run);
            if (QTest::currentTestFailed()) return;
        }
        // The live session file goes with the last program that had the project open.
        QVERIFY(!QFile::exists(live_file(alpha)));
        QVERIFY(!QFile::exists(live_file(beta)));

        const Json session = read_state(home.session_file());
        QCOMPARE(keys_of(session), QStringList({"geometry", "active", "renderer", "font_size", "projects"}));
        HD_COMPARE_JSON(session["renderer"], Json("native"));
        HD_COMPARE_JSON(session["font_size"], Json(13));
        // The geometry is stored as hex text. It depends on the screen, so the test asks only that
        // it decodes to something.
        QVERIFY(
            QByteArray::fromHex(QByteArray::fromStdString(session["geometry"].get<std::string>())).size() >
            0);
        QCOMPARE(session["projects"].size(), size_t(2));
        for (const Json& p : session["projects"])
            QCOMPARE(keys_of(p), QStringList({"id", "path", "name", "color_index"}));
        QCOMPARE(hd::to_qstring(session["projects"][0]["path"]), alpha);
        QCOMPARE(hd::to_qstring(session["projects"][1]["path"]), beta);
        HD_COMPARE_JSON(session["projects"][0]["color_index"], Json(3)); // brought from its workspace.json
        // Ids are made by the program, so they cannot be known beforehand. They are kept here to
        // check that the second run does not hand out new ones.
        alpha_id = id_of(session, alpha);
        beta_id = id_of(session, beta);
        QCOMPARE(alpha_id.size(), 12);
        HD_COMPARE_JSON(session["active"], Json(beta_id.toStdString())); // the last argument is shown

        const Json alpha_state = read_state(workspace_file(alpha));
        check_workspace_file_shape(alpha_state);
        HD_COMPARE_JSON(alpha_state["name"], Json("alpha"));
        first_layout = layout_terminals(alpha_state);
        // A bar separates the columns of a group and a semicolon the groups. Deploy was added
        // without columns, so nothing follows its colon.
        QCOMPARE(first_layout, QString("Front: a0000001 a0000002 | a0000003; Build: b0000001; Deploy: "));
        const Json& groups = alpha_state["layout"]["groups"];
        HD_COMPARE_JSON(groups[0]["commands"],
                        Json::array({Json{{"title", "tests"}, {"command", "make test"}}}));
        // The folder stays relative in this file, although the live session file named the same
        // one in full.
        HD_COMPARE_JSON(groups[1]["cwd"], Json("sub"));
        HD_COMPARE_JSON(groups[2]["commands"], Json::array({"./deploy.sh"}));
        HD_COMPARE_JSON(groups[0]["columns"][0]["w"], Json(700));
        HD_COMPARE_JSON(groups[0]["columns"][1]["w"], Json(520));
        HD_COMPARE_JSON(alpha_state["layout"]["active"], Json(1));
        const Json beta_state = read_state(workspace_file(beta));
        check_workspace_file_shape(beta_state);
        beta_layout = layout_terminals(beta_state);
        // beta had no state file. It gets one group called Main with one terminal, whose new id is
        // eight hex digits and so can only be matched by pattern.
        QVERIFY2(QRegularExpression("^Main: [0-9a-f]{8}$").match(beta_layout).hasMatch(),
                 qPrintable(beta_layout));

        // Started again without arguments: the same projects, groups, terminals and shown project.
        {
            // No folders are named this time, so the projects can come only from the session file.
            ProgramRun run({}, home.environment());
            QVERIFY2(wait_for(run, [&] { return has_live_entry(alpha, run) && has_live_entry(beta, run); }),
                     run.peek_stderr().constData());
            const Json entry = live_entry(alpha, run.pid());
            // The text is the one from the first run with the edit worked in. Deploy named no
            // folder of its own and so runs in the project folder.
            QCOMPARE(live_groups(entry), QString("Front@%1: a0000001=server a0000002=logs a0000003=zsh 3; "
                                                 "Build@%1/sub: b0000001=compile; Deploy@%1: ")
                                             .arg(alpha));
            HD_COMPARE_JSON(entry["active_group"], Json(1));
            quit(run);
            if (QTest::currentTestFailed()) return;
        }
        const Json again = read_state(home.session_file());
        HD_COMPARE_JSON(again["active"], Json(beta_id.toStdString()));
        // The second quit has written the session file again. Comparing ids and layouts with those
        // of the first run shows whether anything was remade under the same name.
        QCOMPARE(id_of(again, alpha), alpha_id);
        QCOMPARE(id_of(again, beta), beta_id);
        QCOMPARE(layout_terminals(read_state(workspace_file(alpha))), first_layout);
        QCOMPARE(layout_terminals(read_state(workspace_file(beta))), beta_layout);
        const Json alpha_again = read_state(workspace_file(alpha));
        HD_COMPARE_JSON(alpha_again["layout"]["groups"][0]["columns"][0]["w"], Json(700));
        // Heights the user dragged survive in a project and a group that were never shown.
        HD_COMPARE_JSON(alpha_again["layout"]["groups"][0]["columns"][0]["sizes"], Json::array({500, 250}));
        HD_COMPARE_JSON(alpha_again["layout"]["groups"][1]["cwd"], Json("sub"));
    }

    void claude_panes_of_an_unseen_project_survive_restarts() {
        // A project never shown while the program runs has panes whose shells never start, so
        // Claude Code is never seen in them: they must still come back as Claude Code panes, from
        // the first save after the start (a crash then) to the save at quit.
        ProgramHome home;
        const QString alpha = home.make_project("alpha");
        const QString beta = home.make_project("beta");
        const QString session = QStringLiteral("0b3c7a52-6f1e-4f43-9d8e-2a4b5c6d7e8f");
        Json pane = terminal_entry("agent", "a1000001");
        // Set in the saved file only. No shell runs in this pane during the test, so the program
        // has nothing to detect and must carry the mark over from the file.
        pane["claude"] = true;
        QVERIFY(write_state_in_place(
            workspace_file(alpha),
            workspace_state("alpha", 1,
                            Json::array({group_entry("Main", Json::array({column_entry({pane})}))}))));
        QVERIFY(write_state_in_place(
            workspace_file(beta),
            workspace_state("beta", 2,
                            Json::array({group_entry("Main", Json::array({column_entry({terminal_entry(
                                                                 "shell", "b1000001")})}))}))));
        // The pane's conversation: in the pane-session cache and in Claude Code's transcripts.
        const QString pane_sessions = home.root() + QStringLiteral("/cache0/harrowdeck/pane-sessions.json");
        // The cache is keyed by project path and terminal id with a bar between them, so the id
        // here must be the one given to the pane above.
        const std::string pane_key = (alpha + QStringLiteral("|a1000001")).toStdString();
        Json cache = Json::object();
        cache[pane_key] = session.toStdString();
        QVERIFY(QDir().mkpath(QFileInfo(pane_sessions).path()));
        QVERIFY(write_state_in_place(pane_sessions, cache));
        // The folder name comes from the program's own encoding function, so the transcript lies
        // where the program looks for this project. The file name and the record inside use the
        // same session id as the cache.
        const QString transcripts = home.home() + "/.claude/projects/" + hd::encode_project_path(alpha);
        QVERIFY(QDir().mkpath(transcripts));
        QVERIFY(hd::test::write_text(transcripts + "/" + session + ".jsonl",
                                     R"({"type":"user","sessionId":"0b3c7a52-6f1e-4f43-9d8e-2a4b5c6d7e8f",)"
                                     R"("message":{"role":"user","content":"hello"}})"
                                     "\n"));

        // Reads the mark of the first panel in the first column of the first group, which is the
        // only pane these projects have. A missing key reads as false and fails the comparison.
        auto claude_of = [](const QString& project) {
            const Json layout = read_state(workspace_file(project))["layout"];
            return layout["groups"][0]["columns"][0]["panels"][0].value("claude", Json(false));
        };
        // Two rounds, because the second starts from what the first wrote. A mark lost while
        // saving would only show after the next start.
        for (int start = 1; start <= 2; ++start) {
            const QString run_name = QStringLiteral(" (start %1)").arg(start);
            Json state = read_state(workspace_file(alpha));
            // Resetting the time makes the wait below end on a save of this very run. Otherwise
            // the second round would be satisfied with the file the first one left.
            state["saved_at"] = 0;
            QVERIFY(write_state_in_place(workspace_file(alpha), state));
            {
                // beta, the last one named, is shown; alpha never is.
                ProgramRun run(start == 1 ? QStringList{alpha, beta} : QStringList{}, home.environment());
                QVERIFY2(
                    wait_for(run, [&] { return has_live_entry(alpha, run) && rewritten_by_program(alpha); }),
                    run.peek_stderr().constData());
                // Read while the program still runs, which is the state a crash would leave
                // behind. The same check follows after the quit. The run's name is added to both
                // sides only so that a failure says which start it was.
                QCOMPARE(QString::fromStdString(hd::dump_json(claude_of(alpha))) + run_name,
                         QString("true") + run_name);
                const Json live = live_entry(alpha, run.pid());
                HD_COMPARE_JSON(live["groups"][0]["terminals"][0]["claude"], Json(true));
                quit(run);
                if (QTest::currentTestFailed()) return;
            }
            QCOMPARE(QString::fromStdString(hd::dump_json(claude_of(alpha))) + run_name,
                     QString("true") + run_name);
            QCOMPARE(layout_terminals(read_state(workspace_file(alpha))), QString("Main: a1000001"));
            // The link between pane and conversation must survive as well: a start that did not
            // see Claude Code in the pane may not drop it from the cache.
            HD_COMPARE_JSON(read_state(pane_sessions).value(pane_key, Json("")), Json(session.toStdString()));
            // The second project is the active one. This confirms that alpha stayed unseen, which
            // the whole case rests on.
            HD_COMPARE_JSON(read_state(home.session_file())["active"],
                            read_state(home.session_file())["projects"][1]["id"]);
        }
    }

    void a_missing_folder_on_the_command_line_opens_nothing() {
        ProgramHome home;
        const QString alpha = home.make_project("alpha");
        const QString missing = home.root() + "/projects/no such dir";
        const QString file = home.root() + "/projects/notes.txt";
        QVERIFY(hd::test::write_text(file, "x"));
        {
            // The valid folder comes last. It gives the test something to wait for, and shows that
            // the two bad arguments before it do not stop the rest from being opened.
            ProgramRun run({missing, file, alpha}, home.environment());
            QVERIFY2(wait_for(run, [&] { return has_live_entry(alpha, run); }),
                     run.peek_stderr().constData());
            // The messages are polled for, since nothing ties their arrival on stderr to the live
            // file. The two cases have different texts: one path does not exist, the other exists
            // but is a file.
            QVERIFY2(wait_for(run,
                              [&] {
                                  const QByteArray err = run.peek_stderr();
                                  return err.contains("The folder “" + missing.toUtf8() +
                                                      "” does not exist") &&
                                         err.contains("“" + file.toUtf8() + "” is not a folder");
                              }),
                     run.peek_stderr().constData());
            quit(run);
            if (QTest::currentTestFailed()) return;
        }
        const Json session = read_state(home.session_file());
        QCOMPARE(session["projects"].size(), size_t(1));
        QCOMPARE(hd::to_qstring(session["projects"][0]["path"]), alpha);
        // Naming a folder that does not exist must not create it, for instance while making room
        // for state files.
        QVERIFY(!QFileInfo::exists(missing));
    }

    void panels_of_kinds_this_build_lacks_survive_restarts() {
        ProgramHome home;
        const QString alpha = home.make_project("alpha");
        // As a fuller build writes them, with keys this build has never heard of.
        const Json workbench = hd::parse_json(R"({"kind": "notebook", "root": "/srv/app",
            "tabs": ["/srv/main.cpp", "build@host:/etc/hosts"], "split": [240, 760],
            "later": {"folds": [[1, 4], [9, 12]], "wrap": false, "ratio": 0.25}})");
        const Json device = hd::parse_json(R"({"kind": "device", "serial": "emulator-5554",
            "mirror": {"scale": 1.5, "keys": ["back", "home"]}})");
        const Json hologram = hd::parse_json(R"({"kind": "hologram", "z": -3, "tags": []})");
        const Json main =
            group_entry("Main", Json::array({column_entry({terminal_entry("shell", "a0000001")}, 600),
                                             column_entry({workbench}, 900, Json::array({700}))}));
        const Json phone = group_entry("Phone", Json::array({column_entry({device, hologram}, 520)}));
        QVERIFY(write_state_in_place(workspace_file(alpha),
                                     workspace_state("alpha", 2, Json::array({main, phone}))));

        // The second round reads what the first one wrote, so a key that is lost or changed in
        // saving cannot pass unnoticed.
        for (int start = 1; start <= 2; ++start) {
            // Each run must write the file itself, after restoring it.
            Json state = read_state(workspace_file(alpha));
            state["saved_at"] = 0;
            QVERIFY(write_state_in_place(workspace_file(alpha), state));
            {
                // The first start opens the folder, the second finds it in the session.
                ProgramRun run(start == 1 ? QStringList{alpha} : QStringList{}, home.environment());
                QVERIFY2(
                    wait_for(run, [&] { return has_live_entry(alpha, run) && rewritten_by_program(alpha); }),
                    run.peek_stderr().constData());
                quit(run);
                if (QTest::currentTestFailed()) return;
            }
            const Json layout = read_state(workspace_file(alpha))["layout"];
            const Json& groups = layout["groups"];
            QCOMPARE(layout_group_names(layout), QStringList({"Main", "Phone"}));
            QCOMPARE(groups[0]["columns"].size(), size_t(2));
            QCOMPARE(groups[1]["columns"].size(), size_t(1));
            const QString run_name = QStringLiteral("after start %1").arg(start);
            // The dumped texts are compared, so nested values such as 0.25 and the empty list have
            // to come back exactly as they were.
            QCOMPARE(QString::fromStdString(hd::dump_json(groups[0]["columns"][1]["panels"][0])) + run_name,
                     QString::fromStdString(hd::dump_json(workbench)) + run_name);
            QCOMPARE(QString::fromStdString(hd::dump_json(groups[1]["columns"][0]["panels"][0])) + run_name,
                     QString::fromStdString(hd::dump_json(device)) + run_name);
            QCOMPARE(QString::fromStdString(hd::dump_json(groups[1]["columns"][0]["panels"][1])) + run_name,
                     QString::fromStdString(hd::dump_json(hologram)) + run_name);
            HD_COMPARE_JSON(groups[0]["columns"][1]["w"], Json(900));
            QCOMPARE(layout_terminals(layout), QString("Main: a0000001 | ?; Phone: ? ?"));
        }
    }

    // Two ways to make saving fail: a plain file occupies the name of the state folder, or the
    // project folder does not allow new entries.
    void unwritable_project_keeps_its_layout_in_the_session_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("state folder is a file") << "file";
        QTest::newRow("read-only folder") << "mode";
    }
    void unwritable_project_keeps_its_layout_in_the_session() {
        QFETCH(QString, how);
        // File permissions do not hold root back, so the folder would be writable after all and
        // the row would test nothing.
        if (how == "mode" && ::geteuid() == 0)
            QSKIP("root writes into a read-only folder; the state-folder-is-a-file row covers root");
        ProgramHome home;
        const QString locked = home.make_project("locked");
        const QString doomed = home.make_project("doomed");
        const QString marker = home.make_project("marker"); // writable: shows the program is up
        if (how == "file")
            QVERIFY(write_text(locked + "/.harrowdeck", "not a folder\n"));
        else
            QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        // Gives the owner write access again on every way out, including a failed check. It is
        // declared after home and so runs before home is destroyed, when the folder may have to be
        // cleared away.
        auto restore_mode = qScopeGuard(
            [&] { QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });

        QString locked_layout;
        {
            ProgramRun run({locked, doomed, marker}, home.environment());
            // Only marker is waited for. The locked project cannot have a live session file,
            // because that would lie in the folder that cannot be made, so waiting for it would
            // run into the timeout.
            QVERIFY2(wait_for(run, [&] { return has_live_entry(marker, run); }),
                     run.peek_stderr().constData());
            quit(run);
            if (QTest::currentTestFailed()) return;
        }
        Json session = read_state(home.session_file());
        QCOMPARE(session["projects"].size(), size_t(3));
        // Refers into session, which is read anew after the second run. It must not be used beyond
        // that point, which is why the layout is copied to locked_layout.
        const Json& entry = session["projects"][0];
        HD_COMPARE_JSON(entry["path"], Json(locked.toStdString()));
        // The extra "layout" key is the fallback: a project whose own file cannot be written has
        // its groups and terminals stored here.
        QCOMPARE(keys_of(entry), QStringList({"id", "path", "name", "color_index", "layout"}));
        locked_layout = layout_terminals(entry["layout"]);
        QVERIFY2(QRegularExpression("^Main: [0-9a-f]{8}$").match(locked_layout).hasMatch(),
                 qPrintable(locked_layout));
        // Projects that could be written keep their layout in their own folder only.
        QCOMPARE(keys_of(session["projects"][1]), QStringList({"id", "path", "name", "color_index"}));
        QCOMPARE(keys_of(session["projects"][2]), QStringList({"id", "path", "name", "color_index"}));
        // Holds for both rows: the plain file was not replaced by a folder, and in the read-only
        // project none was created.
        QVERIFY(!QFileInfo(locked + "/.harrowdeck").isDir());

        // One project folder disappears between the runs.
        QVERIFY(QDir(doomed).removeRecursively());
        {
            // Started without arguments, so the locked project's layout can come only from its
            // session entry, and the vanished folder is known only from the list.
            ProgramRun run({}, home.environment());
            QVERIFY2(wait_for(run, [&] { return has_live_entry(marker, run); }),
                     run.peek_stderr().constData());
            quit(run);
            if (QTest::currentTestFailed()) return;
        }
        session = read_state(home.session_file());
        // The vanished folder stays listed (marked missing) until the user removes it.
        QCOMPARE(session["projects"].size(), size_t(3));
        // The order is checked along with the paths: the missing project keeps its place between
        // the two others.
        HD_COMPARE_JSON(session["projects"][0]["path"], Json(locked.toStdString()));
        HD_COMPARE_JSON(session["projects"][1]["path"], Json(doomed.toStdString()));
        HD_COMPARE_JSON(session["projects"][2]["path"], Json(marker.toStdString()));
        // The terminal came back from the session entry: the same id, though never shown this run.
        QCOMPARE(layout_terminals(session["projects"][0]["layout"]), locked_layout);
        QVERIFY(!QFileInfo::exists(doomed)); // a vanished folder is not made again
    }

    // The first two replace the file with a new one under the same name, the third changes the
    // content of the existing one. A watcher sees these differently, and all three must lead to
    // the same result.
    void agent_edit_is_taken_over_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("jq and mv over the file") << "jq";
        QTest::newRow("temporary file renamed over") << "rename";
        QTest::newRow("rewritten in place") << "in place";
    }
    void agent_edit_is_taken_over() {
        QFETCH(QString, how);
        ProgramHome home;
        const QString alpha = home.make_project("alpha");
        QDir().mkpath(alpha + "/sub");
        QVERIFY(write_state_in_place(workspace_file(alpha), seeded_state()));
        ProgramRun run({alpha}, home.environment());
        QVERIFY2(wait_for(run, [&] { return has_live_entry(alpha, run); }), run.peek_stderr().constData());
        // The program's first save has to be over before the edit is made. The edit then starts
        // from the program's own version, and that save cannot be mistaken for the answer to it.
        QVERIFY(wait_for(run, [&] { return rewritten_by_program(alpha); }));

        const Json before = read_state(workspace_file(alpha));
        QElapsedTimer since_edit;
        if (how == "jq")
            QVERIFY(run_shell(alpha + "/.harrowdeck", AGENT_EDIT_JQ));
        else if (how == "rename")
            QVERIFY(write_state_by_rename(workspace_file(alpha), agent_edit(before)));
        else
            QVERIFY(write_state_in_place(workspace_file(alpha), agent_edit(before)));
        // Started after the write has returned, so the time that jq or the rename took is not
        // counted as waiting by the program.
        since_edit.start();
        // Confirms that each way of writing produced the same edit, above all the jq script, which
        // repeats agent_edit in another language. It has to be read before the program takes the
        // edit over and writes the file again.
        HD_COMPARE_JSON(read_state(workspace_file(alpha))["layout"], agent_edit(before)["layout"]);

        // The group was called Build before, so the new name in the live file can only come from
        // the edit.
        QVERIFY2(
            wait_for(run, [&] { return live_groups(live_entry(alpha, run.pid())).contains("Compile@"); }),
            "the agent's edit was not taken over");
        const qint64 took = since_edit.elapsed();
        // Taken once the file has been quiet for a moment, not on the first notice.
        QVERIFY2(took >= 200, qPrintable(QString("taken over after %1 ms").arg(took)));
        // Main still lists its three terminals in the old order, although the edit swapped two and
        // removed the third. Deploy is there with its folder but without c0000001.
        QCOMPARE(
            live_groups(live_entry(alpha, run.pid())),
            QString(
                "Main@%1: a0000001=server a0000002=logs a0000003=zsh 3; Compile@%1/sub: b0000001=compile; "
                "Deploy@%1/sub: ")
                .arg(alpha));
        // The live file may be ahead of workspace.json. Without this wait the test could read back
        // its own edit and take it for the program's answer.
        QVERIFY(wait_for(run, [&] { return rewritten_by_program(alpha); }));
        const Json after = read_state(workspace_file(alpha));
        check_workspace_file_shape(after);
        // Names, commands, folders and the new group are taken; the window's panels and widths win.
        QCOMPARE(layout_terminals(after),
                 QString("Main: a0000001 a0000002 | a0000003; Compile: b0000001; Deploy: "));
        const Json& groups = after["layout"]["groups"];
        HD_COMPARE_JSON(groups[0]["commands"],
                        Json::array({Json{{"title", "lint"}, {"command", "make lint"}}}));
        // The window's 700 has replaced the edit's 999.
        HD_COMPARE_JSON(groups[0]["columns"][0]["w"], Json(700));
        HD_COMPARE_JSON(groups[1]["cwd"], Json("sub"));
        HD_COMPARE_JSON(groups[2]["commands"], Json::array({"./deploy.sh"}));
        HD_COMPARE_JSON(groups[2]["cwd"], Json("sub"));
        // The terminal in the edit's new group was not opened, so the program writes the group
        // with an empty list.
        HD_COMPARE_JSON(groups[2]["columns"], Json::array());
        quit(run);
        if (QTest::currentTestFailed()) return;
        // The save at quit goes through the file once more and must not bring back the old names
        // or the panels of the edit.
        QCOMPARE(layout_terminals(read_state(workspace_file(alpha))),
                 QString("Main: a0000001 a0000002 | a0000003; Compile: b0000001; Deploy: "));
    }

    // A rename alone (no group added) reaches the live session file agents read, and the file is
    // put back to the window's panels and widths at once.
    void agent_rename_alone_is_written_back() {
        ProgramHome home;
        const QString alpha = home.make_project("alpha");
        QDir().mkpath(alpha + "/sub");
        QVERIFY(write_state_in_place(workspace_file(alpha), seeded_state()));
        ProgramRun run({alpha}, home.environment());
        QVERIFY2(wait_for(run, [&] { return has_live_entry(alpha, run); }), run.peek_stderr().constData());
        QVERIFY(wait_for(run, [&] { return rewritten_by_program(alpha); }));
        Json edit = read_state(workspace_file(alpha));
        edit["saved_at"] = 0;
        edit["layout"]["groups"][1]["name"] = "Release";
        // This width and the emptied columns below are changes the window must not accept. The
        // program has to write the file again to undo them, even though the rename by itself
        // matches what the file already says.
        edit["layout"]["groups"][0]["columns"][1]["w"] = 333;
        edit["layout"]["groups"][1]["columns"] = Json::array();
        QVERIFY(write_state_by_rename(workspace_file(alpha), edit));
        QVERIFY2(
            wait_for(run, [&] { return live_groups(live_entry(alpha, run.pid())).contains("Release@"); }),
            "the rename did not reach the live session file");
        QVERIFY(wait_for(run, [&] { return rewritten_by_program(alpha); }));
        const Json after = read_state(workspace_file(alpha));
        // The terminal b0000001 is back in the renamed group: emptying its columns in the file
        // closed nothing in the window.
        QCOMPARE(layout_terminals(after), QString("Main: a0000001 a0000002 | a0000003; Release: b0000001"));
        HD_COMPARE_JSON(after["layout"]["groups"][0]["columns"][1]["w"], Json(520));
        quit(run);
    }

    // Several writes in quick succession are taken over once, after the last of them.
    void burst_of_edits_is_taken_once_settled() {
        ProgramHome home;
        const QString alpha = home.make_project("alpha");
        QDir().mkpath(alpha + "/sub");
        QVERIFY(write_state_in_place(workspace_file(alpha), seeded_state()));
        ProgramRun run({alpha}, home.environment());
        QVERIFY2(wait_for(run, [&] { return has_live_entry(alpha, run); }), run.peek_stderr().constData());
        QVERIFY(wait_for(run, [&] { return rewritten_by_program(alpha); }));
        Json edit = read_state(workspace_file(alpha));
        // All five writes carry this zero, so a nonzero time at any point means that the program
        // has saved in between.
        edit["saved_at"] = 0;
        QElapsedTimer clock;
        clock.start();
        qint64 last_write = 0, widest_gap = 0;
        bool rewritten_early = false;
        for (int step = 1; step <= 5; ++step) {
            edit["layout"]["groups"][1]["name"] = QString("step %1").arg(step).toStdString();
            QVERIFY(write_state_by_rename(workspace_file(alpha), edit));
            const qint64 now = clock.elapsed();
            // The first write has none before it, so gaps are measured from the second on. The
            // widest one tells at the end whether the machine was fast enough for the burst to
            // count as one.
            if (step > 1) widest_gap = std::max(widest_gap, now - last_write);
            last_write = now;
            if (step < 5) {
                // With 80 ms between them, the writes fall at about 0, 80, 160, 240 and 320 ms.
                // Each comes before the file has been quiet for 200 ms, so nothing should be taken
                // over until well after the last.
                run.wait_until([&] { return clock.elapsed() >= last_write + 80; }, 1000);
                // Looked at just before the next write, which would put the zero back and hide an
                // early save. A hit is remembered for the check after the loop.
                rewritten_early = rewritten_early || rewritten_by_program(alpha);
            }
        }
        QVERIFY2(wait_for(run, [&] { return rewritten_by_program(alpha); }), "the edits were not taken over");
        const qint64 settled_after = clock.elapsed() - last_write;
        const Json after = read_state(workspace_file(alpha));
        // The last name is the only one that may remain, on any machine. This is checked before
        // the timing, which a slow machine can spoil.
        QCOMPARE(layout_group_names(after), QStringList({"Main", "step 5"}));
        // Only meaningful when this machine kept the writes closer together than the settle time.
        if (widest_gap < 200) {
            QVERIFY2(!rewritten_early, "taken over in the middle of a burst");
            QVERIFY2(settled_after >= 200,
                     qPrintable(QString("taken %1 ms after the last write").arg(settled_after)));
        }
        quit(run);
    }

    void two_copies_keep_their_own_live_entries() {
        ProgramHome home;
        const QString shared = home.make_project("shared");
        // The numbers given to environment() choose separate configuration folders within the same
        // home. The project folder is shared, and with it the live session file.
        ProgramRun first({shared}, home.environment(0));
        QVERIFY2(wait_for(first, [&] { return has_live_entry(shared, first); }),
                 first.peek_stderr().constData());
        ProgramRun second({shared},
                          home.environment(1)); // another configuration folder: not a second instance
        QVERIFY2(wait_for(second, [&] { return has_live_entry(shared, second); }),
                 second.peek_stderr().constData());
        // The second copy has written to the shared file by now. The first one's entry must still
        // be there, so a copy adds its own entry and does not replace the file with it alone.
        QVERIFY(has_live_entry(shared, first));
        const Json file = read_state(live_file(shared));
        QCOMPARE(file["windows"].size(), size_t(2));
        check_live_file_shape(file, second.pid());
        // Each copy's first terminal is looked up by process id. The ids must differ although both
        // copies have the same project open, or agents could not tell the two terminals apart.
        const QString first_terminal =
            hd::to_qstring(live_entry(shared, first.pid())["groups"][0]["terminals"][0]["id"]);
        const QString second_terminal =
            hd::to_qstring(live_entry(shared, second.pid())["groups"][0]["terminals"][0]["id"]);
        QCOMPARE(first_terminal.size(), 8);
        QVERIFY(first_terminal != second_terminal);

        quit(first);
        if (QTest::currentTestFailed()) return;
        // The first copy takes only its own entry out when it quits. The file stays for as long as
        // another copy has the project open.
        Json left = read_state(live_file(shared));
        QCOMPARE(left["windows"].size(), size_t(1));
        HD_COMPARE_JSON(left["windows"][0]["pid"], Json(second.pid()));
        // The copy still running keeps writing its own entry, which the other's quit did not undo.
        QVERIFY(second.running());
        quit(second);
        if (QTest::currentTestFailed()) return;
        // The last copy to quit removes the file. The session files are not shared, so each
        // configuration folder has one of its own.
        QVERIFY(!QFile::exists(live_file(shared)));
        QVERIFY(QFile::exists(home.session_file(0)));
        QVERIFY(QFile::exists(home.session_file(1)));
    }
};

HD_TEST_MAIN(ProgramPersistenceTest)
#include "tst_program_persistence.moc"
