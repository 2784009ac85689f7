// The open projects without a window: the list keeps its order through opening and closing,
// closing the shown project hands over to the row above (the one below for the first row),
// stepping goes round the ends, nothing kept of a closed project comes back with it, and a saved
// session opens again in its order without duplicates.
#include "shell/open_projects.h"
#include "tests/support/test_main.h"

#include <QSignalSpy>

using hd::Json;
using hd::OpenProjects;
using hd::Project;
using hd::test::Sandbox;

namespace {

QStringList added_ids(OpenProjects& open, Sandbox& box, const QStringList& names) {
    QStringList out;
    for (const QString& name : names) {
        const Project p = Project::make(hd::resolve_project_path(box.make_folder(name)));
        open.add(p);
        out << p.id;
    }
    return out;
}

} // namespace

class TestOpenProjects : public QObject {
    Q_OBJECT
  private slots:
    void order_is_kept_through_opening_and_closing() {
        Sandbox box;
        OpenProjects open;
        QSignalSpy added(&open, &OpenProjects::added);
        QSignalSpy removed(&open, &OpenProjects::removed);
        const QStringList ids = added_ids(open, box, {"a", "b", "c", "d"});
        open.remove(ids[1]);
        open.remove(ids[3]);
        const QStringList more = added_ids(open, box, {"e"});
        QCOMPARE(open.ids(), QStringList({ids[0], ids[2], more[0]}));
        QCOMPARE(open.id_at(1), ids[2]);
        QVERIFY(open.id_at(3).isEmpty());
        QCOMPARE(open.project(ids[2])->name, QString("c"));
        QVERIFY(!open.project(ids[1]));
        QCOMPARE(added.count(), 5);
        QCOMPARE(removed.count(), 2);
        QCOMPARE(removed.at(0).at(0).toString(), ids[1]);
        // Opening the same record twice keeps one row.
        open.add(*open.project(ids[0]));
        QCOMPARE(open.count(), 3);
        QCOMPARE(added.count(), 5);
    }

    void closing_hands_the_shown_project_on_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("current_after"); // -1: none
        QTest::newRow("middle row: the one above") << 3 << 1 << 1 << 0;
        QTest::newRow("last row: the one above") << 3 << 2 << 2 << 1;
        QTest::newRow("first row: the one below") << 3 << 0 << 0 << 1;
        QTest::newRow("the only row: none") << 1 << 0 << 0 << -1;
        QTest::newRow("another row: the shown one stays") << 3 << 2 << 0 << 2;
    }
    void closing_hands_the_shown_project_on() {
        QFETCH(int, rows);
        QFETCH(int, current);
        QFETCH(int, closed);
        QFETCH(int, current_after);
        Sandbox box;
        OpenProjects open;
        const QStringList ids = added_ids(open, box, QStringList({"one", "two", "three"}).mid(0, rows));
        open.set_current(ids[current]);
        QCOMPARE(open.heir_of(ids[closed]), closed > 0 ? ids[closed - 1] : ids.value(1));
        QSignalSpy changed(&open, &OpenProjects::currentChanged);
        open.remove(ids[closed]);
        const std::optional<QString> expected =
            current_after < 0 ? std::nullopt : std::optional<QString>(ids[current_after]);
        QCOMPARE(open.current(), expected);
        QCOMPARE(changed.count(), closed == current ? 1 : 0);
    }

    void stepping_goes_round_the_ends_data() {
        QTest::addColumn<int>("current"); // -1: none shown
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("reached");
        QTest::newRow("next") << 0 << 1 << 1;
        QTest::newRow("next past the last") << 2 << 1 << 0;
        QTest::newRow("previous before the first") << 0 << -1 << 2;
        QTest::newRow("none shown: the first") << -1 << -1 << 0;
    }
    void stepping_goes_round_the_ends() {
        QFETCH(int, current);
        QFETCH(int, delta);
        QFETCH(int, reached);
        Sandbox box;
        OpenProjects open;
        QVERIFY(open.stepped(1).isEmpty());
        const QStringList ids = added_ids(open, box, {"one", "two", "three"});
        if (current >= 0) open.set_current(ids[current]);
        QCOMPARE(open.stepped(delta), ids[reached]);
    }

    void nothing_kept_of_a_closed_project_comes_back_with_it() {
        Sandbox box;
        OpenProjects open;
        const QStringList ids = added_ids(open, box, {"kept", "closed"});
        const Project record = *open.project(ids[1]);
        hd::Usage usage;
        usage.context = 1200;
        open.set_usage(ids[1], usage);
        open.set_git_label(ids[1], "main ✱");
        open.set_taught(ids[1], true);
        open.set_missing_layout(ids[1], Json{{"groups", Json::array()}});
        open.set_stored_state(ids[1], Json{{"version", 1}});
        open.remove(ids[1]);
        open.add(record);
        QVERIFY(!open.usage(ids[1]));
        QVERIFY(open.git_label(ids[1]).isEmpty());
        QVERIFY(!open.taught(ids[1]));
        QVERIFY(!open.missing_layout(ids[1]));
        QVERIFY(open.stored_state(ids[1]).is_null());
        // Changing the agent looks at every project again.
        open.set_taught(ids[0], true);
        open.forget_taught();
        QVERIFY(!open.taught(ids[0]));
    }

    void a_saved_session_opens_in_its_order_without_duplicates() {
        Sandbox box;
        OpenProjects open;
        const QStringList ids = added_ids(open, box, {"open already"});
        const QString a = box.make_folder("a");
        const QString b = box.make_folder("b");
        const Json layout{{"groups", Json::array()}};
        auto entry = [](const QString& id, const QString& path) {
            return Json{{"id", id.toStdString()}, {"path", path.toStdString()}, {"name", "x"}};
        };
        Json with_layout = entry("bbbbbbbbbbbb", b);
        with_layout["layout"] = layout;
        const Json session{{"projects", Json::array({
                                            entry("aaaaaaaaaaaa", a),
                                            Json{{"name", "no folder"}},
                                            entry(ids[0], box.path("elsewhere")), // the open one's id
                                            entry("cccccccccccc", box.path("open already")),
                                            entry("dddddddddddd", a + "/."), // a's folder again
                                            entry("aaaaaaaaaaaa", box.path("missing")),
                                            with_layout,
                                            entry("eeeeeeeeeeee", box.path("missing")),
                                        })}};
        const std::vector<OpenProjects::Saved> saved = open.to_restore(session);
        QStringList restored;
        for (const OpenProjects::Saved& s : saved)
            restored << s.record.id;
        QCOMPARE(restored, QStringList({"aaaaaaaaaaaa", "bbbbbbbbbbbb", "eeeeeeeeeeee"}));
        QVERIFY(!saved[0].layout);
        QVERIFY(saved[1].layout == layout);
        QVERIFY(open.to_restore(Json{{"projects", "not a list"}}).empty());
    }
};

HD_TEST_MAIN(TestOpenProjects)
#include "tst_open_projects.moc"
