// Outside edits of workspace.json: noticed once per burst, and what of them may be taken over.
#include "base/session.h"
#include "shell/state_file_watch.h"
#include "tests/support/event_drain.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QSignalSpy>
#include <QTimer>

using hd::Json;
using hd::test::Sandbox;

class StateFileWatchTest : public QObject {
    Q_OBJECT
  private slots:
    void notices_folder_creation_and_replacement() {
        Sandbox box;
        const QString proj = box.path("proj");
        QVERIFY(QDir().mkpath(proj));
        hd::StateFileWatch watch(proj);
        QSignalSpy settled(&watch, &hd::StateFileWatch::settled);
        QCOMPARE(watch.watched(), QStringList({proj})); // nothing else exists yet

        // Claude Code creates the state folder and the file from scratch.
        QVERIFY(hd::save_project_state(proj, Json{{"version", 1}}));
        QVERIFY(settled.wait(10000));
        QVERIFY(watch.watched().contains(proj + "/.harrowdeck/workspace.json"));

        // Each save replaces the file; the watch follows the new one.
        for (int round = 0; round < 3; ++round) {
            settled.clear();
            QVERIFY(hd::save_project_state(proj, Json{{"version", 1}, {"round", round}}));
            QVERIFY(settled.wait(10000));
        }
    }

    void a_burst_settles_once() {
        Sandbox box;
        const QString proj = box.path("proj");
        QVERIFY(hd::save_project_state(proj, Json{{"version", 1}}));
        hd::StateFileWatch watch(proj);
        QSignalSpy settled(&watch, &hd::StateFileWatch::settled);
        for (int i = 0; i < 10; ++i)
            QVERIFY(hd::save_project_state(proj, Json{{"i", i}}));
        QVERIFY(settled.wait(10000));
        // Every notice of the burst is read by now; one read late would have started the settle
        // timer again (the watch's one timer: a second settle would be on its way).
        QVERIFY(hd::test::drain_events());
        const auto* again = watch.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(again);
        QVERIFY(!again->isActive());
        QCOMPARE(settled.count(), 1);
    }

    void outside_groups_take_names_commands_and_folders() {
        const Json state = hd::parse_json(R"({"layout": {"t": "groups", "groups": [
            {"name": "  API ", "commands": ["make", {"title": "", "command": " test "}, ""], "cwd": " api ",
             "columns": [{"panels": [{"kind": "agents", "title": "Review"}, {"kind": "terminal"}]}]},
            "junk",
            {"name": 7}
        ]}})");
        const auto groups = hd::outside_groups(state);
        QCOMPARE(int(groups.size()), 3);
        QCOMPARE(groups[0].name, QString("API"));
        HD_COMPARE_JSON(groups[0].commands, hd::parse_json(R"(["make", "test"])"));
        QCOMPARE(groups[0].cwd, QString("api"));
        QCOMPARE(int(hd::agents_entries(groups[0].columns).size()), 1);
        QVERIFY(!groups[1].present);
        QVERIFY(groups[2].present);
        QCOMPARE(groups[2].name, QString());
    }

    void nothing_to_take_data() {
        QTest::addColumn<QByteArray>("state");
        QTest::newRow("empty") << QByteArray("{}");
        QTest::newRow("null layout") << QByteArray(R"({"layout": null})");
        QTest::newRow("dock shape") << QByteArray(R"({"layout": {"t": "dock", "columns": []}})");
        QTest::newRow("groups not a list") << QByteArray(R"({"layout": {"t": "groups", "groups": {}}})");
        QTest::newRow("not an object") << QByteArray("[]");
    }
    void nothing_to_take() {
        QFETCH(QByteArray, state);
        QVERIFY(hd::outside_groups(hd::parse_json(state.toStdString())).empty());
    }

    void flows_match_by_title_first() {
        // Panels "B", "A", "C"; entries "A", "B": B gets B, A gets A, C gets nothing.
        QCOMPARE(hd::match_flows({"B", "A", "C"}, {"A", "B"}), std::vector<int>({1, 0, -1}));
        // A renamed flow still reaches its panel by position.
        QCOMPARE(hd::match_flows({"Old title"}, {"New title"}), std::vector<int>({0}));
        QCOMPARE(hd::match_flows({}, {"A"}), std::vector<int>());
        QCOMPARE(hd::match_flows({"A"}, {}), std::vector<int>({-1}));
        QCOMPARE(hd::match_flows({"A", "A"}, {"A", "A"}), std::vector<int>({0, 1}));
    }
};

HD_TEST_MAIN(StateFileWatchTest)
#include "tst_state_file_watch.moc"
