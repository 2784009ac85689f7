// Killing the real program at any moment (SIGKILL, no chance to clean up) leaves each of its
// state files as a complete version, the old or the new one, and the next start works over
// whatever a killed run left behind.
#include "tests/support/program_runner.h"
#include "tests/support/program_state.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <csignal>

using hd::Json;
using namespace hd::test;

namespace {

constexpr int WAIT_MS = 30000;
constexpr int ROUNDS = 30;

Json seeded_state() {
    const Json main = group_entry(
        "Main",
        Json::array({column_entry({terminal_entry("server", "a0000001"), terminal_entry("logs", "a0000002")},
                                  640, Json::array({400, 300}))}));
    return workspace_state("alpha", 2, Json::array({main}));
}

// A whole document, byte for byte as the program's writer (or the test's, which uses it) makes
// it: a torn or half-written file fails this.
bool complete(const QString& path, QString* why) {
    const QByteArray bytes = read_bytes(path);
    const Json value = hd::parse_json(bytes.toStdString());
    if (!value.is_object()) {
        *why = path + " is not a complete JSON object: " + QString::fromUtf8(bytes.left(200));
        return false;
    }
    if (QByteArray::fromStdString(hd::dump_json(value)) != bytes) {
        *why = path + " is not a document the program writes";
        return false;
    }
    return true;
}

} // namespace

class ProgramCrashTest : public QObject {
    Q_OBJECT
  private slots:
    void killed_at_any_moment_leaves_whole_files() {
        ProgramHome home;
        const QString alpha = home.make_project("alpha");
        const QString beta = home.make_project("beta");
        QVERIFY(write_state_in_place(workspace_file(alpha), seeded_state()));
        // Leftovers of a crash in the middle of writes: half-written temporary files.
        QVERIFY(write_text(workspace_file(alpha) + ".tmp", "{\"version\": 1, \"layo"));
        QProcess gone;
        gone.start("true");
        QVERIFY(gone.waitForStarted());
        const QString gone_tmp = QString(".%1.tmp").arg(gone.processId());
        QVERIFY(gone.waitForFinished());
        QVERIFY(write_text(live_file(alpha) + gone_tmp, "{\"windows\": ["));
        QVERIFY(write_text(workspace_file(alpha) + gone_tmp, "{\"version\": 1, \"gr"));
        QVERIFY(write_text(home.session_file() + ".tmp", "{\"projects\": [{\"id\""));

        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("random seed %u", seed);
        QRandomGenerator rng(seed);
        QStringList confirmed = {"Main"}; // groups in the file: never lost again
        QString pending;                  // the last edit, maybe not yet taken over at the kill
        QString alpha_id, beta_id;
        int early_kills = 0, edits = 0;
        {
            // Opened from the command line once, and quit cleanly: the session lists both.
            ProgramRun run({alpha, beta}, home.environment());
            QVERIFY(run.wait_until([&] { return live_entry(beta, run.pid()).is_object(); }, WAIT_MS));
            run.signal(SIGTERM);
            QCOMPARE(run.wait_for_exit(WAIT_MS).exit_code, 0);
        }
        // The temporaries of the killed copy are cleared away at the start.
        QVERIFY(!QFile::exists(live_file(alpha) + gone_tmp));
        QVERIFY(!QFile::exists(workspace_file(alpha) + gone_tmp));
        const Json first_session = read_state(home.session_file());
        QCOMPARE(first_session["projects"].size(), size_t(2));
        alpha_id = hd::to_qstring(first_session["projects"][0]["id"]);
        beta_id = hd::to_qstring(first_session["projects"][1]["id"]);

        // After each kill: every file whole, every group and terminal still there, both projects
        // with the same records (nothing dropped or remade, even by a kill during the restore).
        auto check_files = [&](int round) {
            QString why;
            for (const QString& path : {workspace_file(alpha), workspace_file(beta), home.session_file(),
                                        live_file(alpha), live_file(beta)})
                if (QFile::exists(path))
                    QVERIFY2(complete(path, &why), qPrintable(QString("round %1: %2").arg(round).arg(why)));
            const Json state = read_state(workspace_file(alpha));
            const QStringList names = layout_group_names(state);
            if (!pending.isEmpty() && names.contains(pending)) confirmed << pending; // the new version
            pending.clear();
            QCOMPARE(names, confirmed);
            QCOMPARE(layout_terminals(state).section(';', 0, 0), QString("Main: a0000001 a0000002"));
            QVERIFY(read_state(workspace_file(beta)).is_object());
            const Json session = read_state(home.session_file());
            QCOMPARE(session["projects"].size(), size_t(2));
            QCOMPARE(hd::to_qstring(session["projects"][0]["id"]), alpha_id);
            QCOMPARE(hd::to_qstring(session["projects"][1]["id"]), beta_id);
        };

        for (int round = 1; round <= ROUNDS; ++round) {
            ProgramRun run({}, home.environment());
            QElapsedTimer clock;
            clock.start();
            if (rng.bounded(3) == 0) {
                // Killed while still starting: restoring projects, their terminals and layouts.
                ++early_kills;
                const int kill_after = int(rng.bounded(400));
                run.wait_until([&] { return clock.elapsed() >= kill_after; }, 1000);
                run.signal(SIGKILL);
                QVERIFY(run.wait_for_exit(WAIT_MS).finished);
                check_files(round);
                if (QTest::currentTestFailed()) return;
                continue;
            }
            QVERIFY2(run.wait_until([&] { return live_entry(beta, run.pid()).is_object() || !run.running(); },
                                    WAIT_MS) &&
                         live_entry(beta, run.pid()).is_object(),
                     qPrintable(QString("round %1: the program did not start: %2")
                                    .arg(round)
                                    .arg(QString::fromLocal8Bit(run.peek_stderr()))));
            // Entries of killed runs are gone from the live files once this run has written them.
            QCOMPARE(read_state(live_file(beta))["windows"].size(), size_t(1));

            // Agent edits, each adding a group, until a random moment; then the kill.
            const int kill_after = int(clock.elapsed() + rng.bounded(1200));
            int edit = 0;
            while (clock.elapsed() < kill_after) {
                Json state = read_state(workspace_file(alpha));
                QVERIFY(state.is_object());
                if (!pending.isEmpty()) {
                    // While the program runs, an edit is never written over unseen.
                    QVERIFY2(
                        layout_group_names(state).contains(pending),
                        qPrintable(QString("round %1: the edit adding %2 was lost").arg(round).arg(pending)));
                    confirmed << pending;
                    pending.clear();
                }
                const QString name = QString("r%1e%2").arg(round).arg(++edit);
                state["saved_at"] = 0;
                Json group = Json::object();
                group["name"] = name.toStdString();
                group["commands"] = Json::array({QString("echo %1").arg(name).toStdString()});
                group["columns"] = Json::array();
                state["layout"]["groups"].push_back(group);
                QVERIFY(write_state_by_rename(workspace_file(alpha), state));
                pending = name;
                ++edits;
                // Until the program has written it back, or the moment to kill has come.
                run.wait_until(
                    [&] {
                        const Json now = read_state(workspace_file(alpha));
                        return clock.elapsed() >= kill_after || (now.value("saved_at", Json(0)) != Json(0) &&
                                                                 layout_group_names(now).contains(name));
                    },
                    WAIT_MS);
            }
            run.signal(SIGKILL);
            QVERIFY(run.wait_for_exit(WAIT_MS).finished);
            check_files(round);
            if (QTest::currentTestFailed()) return;
        }
        qInfo("%d kills while starting, %d edits, %d groups kept", early_kills, edits, int(confirmed.size()));

        // A last, clean run over everything the kills left: it starts, and quits cleanly.
        ProgramRun run({}, home.environment());
        QVERIFY(run.wait_until([&] { return live_entry(beta, run.pid()).is_object(); }, WAIT_MS));
        QCOMPARE(layout_group_names(read_state(workspace_file(alpha))), confirmed);
        run.signal(SIGTERM);
        const ProgramResult end = run.wait_for_exit(WAIT_MS);
        QVERIFY(end.finished);
        QCOMPARE(end.exit_code, 0);
        QVERIFY(!QFile::exists(live_file(alpha)));
        // The heights keep their proportions through every run (a shown column fits them to the window).
        const Json sizes = read_state(workspace_file(alpha))["layout"]["groups"][0]["columns"][0]["sizes"];
        QCOMPARE(sizes.size(), size_t(2));
        QVERIFY2(qAbs(sizes[0].get<double>() / sizes[1].get<double>() - 4.0 / 3.0) < 0.05,
                 sizes.dump().c_str());
    }

    // A state file nested 100,000 levels deep (200 KB) once overflowed the stack at every
    // start. Now such a file is unreadable like any other broken one and the program starts.
    void deeply_nested_state_files_do_not_stop_the_start() {
        ProgramHome home;
        const QString alpha = home.make_project("alpha");
        const QByteArray deep =
            QByteArray("{\"layout\": ") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
        QVERIFY(QDir().mkpath(alpha + "/.harrowdeck"));
        QVERIFY(write_text(workspace_file(alpha), deep));
        QVERIFY(write_text(live_file(alpha), deep));
        const QString config = QFileInfo(home.session_file()).path();
        QVERIFY(QDir().mkpath(config));
        QVERIFY(write_text(config + "/settings.json", deep));
        QVERIFY(write_text(config + "/keybindings.json", deep));
        ProgramRun run({alpha}, home.environment());
        QVERIFY2(run.wait_until([&] { return live_entry(alpha, run.pid()).is_object() || !run.running(); },
                                WAIT_MS) &&
                     run.running(),
                 run.peek_stderr().constData());
        run.signal(SIGTERM);
        const ProgramResult end = run.wait_for_exit(WAIT_MS);
        QVERIFY(end.finished);
        QCOMPARE(end.exit_code, 0);
    }
};

HD_TEST_MAIN(ProgramCrashTest)
#include "tst_program_crash.moc"
