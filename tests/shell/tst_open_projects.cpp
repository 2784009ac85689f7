// The open projects without a window: the list keeps its order through opening and closing,
// closing the shown project hands over to the row above (the one below for the first row),
// stepping goes round the ends, nothing kept of a closed project comes back with it, a saved
// session opens again in its order without duplicates, and a save never drops the panels a
// project had.
#include "shell/open_projects.h"
#include "tests/support/test_main.h"

#include <QSignalSpy>

using hd::Json;
using hd::OpenProjects;
using hd::Project;
using hd::test::Sandbox;

namespace {

// Exercises OpenProjects as a plain object, with signal spies in the place of a window. Most tests
// fill it through added_ids(), which creates real folders in the Sandbox and returns the ids in
// opening order, so the checks can name projects by row index. They then close, select or attach
// data, and read the outcome back through the list's own queries. layout_with() and panel_title()
// are a pair, one wrapping a title in a layout and the other digging it out, which lets the save
// cases be written as single strings.
QStringList added_ids(OpenProjects& open, Sandbox& box, const QStringList& names) {
    QStringList out;
    for (const QString& name : names) {
        const Project p = Project::make(hd::resolve_project_path(box.make_folder(name)));
        open.add(p);
        out << p.id;
    }
    return out;
}

// A one-group layout holding one panel titled `title`, none when it is empty.
Json layout_with(const QString& title) {
    // An empty title still yields a group with one column and an empty panel list, so "no panels"
    // is tried on a well-formed layout and not on a null one.
    Json panels = Json::array();
    if (!title.isEmpty()) panels.push_back(Json{{"kind", "note"}, {"title", title.toStdString()}});
    return Json{{"t", "groups"},
                {"groups", Json::array({Json{{"name", "main"},
                                             {"columns", Json::array({Json{{"panels", panels}}})}}})}};
}

// The title of a layout's first panel, "" when it has none.
QString panel_title(const Json& layout) {
    // Groups and columns without panels are passed over, and a missing key reads as an empty list,
    // so an empty object is accepted as well.
    for (const Json& group : layout.value("groups", Json::array()))
        for (const Json& column : group.value("columns", Json::array()))
            for (const Json& panel : column.value("panels", Json::array()))
                return QString::fromStdString(panel.value("title", std::string()));
    return {};
}

} // namespace

class TestOpenProjects : public QObject {
    Q_OBJECT
  private slots:
    void order_is_kept_through_opening_and_closing() {
        Sandbox box;
        OpenProjects open;
        // Both spies are attached before the first project is added, so the counts below cover the
        // whole test.
        QSignalSpy added(&open, &OpenProjects::added);
        QSignalSpy removed(&open, &OpenProjects::removed);
        const QStringList ids = added_ids(open, box, {"a", "b", "c", "d"});
        open.remove(ids[1]);
        open.remove(ids[3]);
        const QStringList more = added_ids(open, box, {"e"});
        // From a, b, c, d the second and fourth go, leaving a, c; e is then appended and takes row
        // 2.
        QCOMPARE(open.ids(), QStringList({ids[0], ids[2], more[0]}));
        QCOMPARE(open.id_at(1), ids[2]);
        // Three rows are left, so 3 is one past the end and gives an empty id.
        QVERIFY(open.id_at(3).isEmpty());
        QCOMPARE(open.project(ids[2])->name, QString("c"));
        QVERIFY(!open.project(ids[1]));
        QCOMPARE(added.count(), 5);
        QCOMPARE(removed.count(), 2);
        QCOMPARE(removed.at(0).at(0).toString(), ids[1]);
        // Opening the same record twice keeps one row.
        open.add(*open.project(ids[0]));
        QCOMPARE(open.count(), 3);
        // No second signal either, so a listener that builds something for each added project does
        // not build it twice.
        QCOMPARE(added.count(), 5);
    }

    void closing_hands_the_shown_project_on_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("current_after"); // -1: none
        // The last number indexes the ids as they were before closing. For the first-row case it
        // is 1, project "two", although that project has moved up to row 0 by then.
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
        // Asked while the row still exists, because the answer depends on its neighbours. With a
        // single row ids.value(1) is an empty string, which stands for no heir.
        QCOMPARE(open.heir_of(ids[closed]), closed > 0 ? ids[closed - 1] : ids.value(1));
        // Created after set_current(), so only a change caused by the closing is counted.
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
        // Of three rows, 2 + 1 wraps to 0, and in the next case 0 - 1 wraps to 2.
        QTest::newRow("next past the last") << 2 << 1 << 0;
        QTest::newRow("previous before the first") << 0 << -1 << 2;
        // The step is backwards here on purpose: without a shown project the direction does not
        // matter and the first row is reached, not the last.
        QTest::newRow("none shown: the first") << -1 << -1 << 0;
    }
    void stepping_goes_round_the_ends() {
        QFETCH(int, current);
        QFETCH(int, delta);
        QFETCH(int, reached);
        Sandbox box;
        OpenProjects open;
        // An empty list has nowhere to step to and returns an empty id.
        QVERIFY(open.stepped(1).isEmpty());
        const QStringList ids = added_ids(open, box, {"one", "two", "three"});
        if (current >= 0) open.set_current(ids[current]);
        QCOMPARE(open.stepped(delta), ids[reached]);
    }

    void nothing_kept_of_a_closed_project_comes_back_with_it() {
        Sandbox box;
        OpenProjects open;
        const QStringList ids = added_ids(open, box, {"kept", "closed"});
        // A copy, since the record is needed again after remove() has taken the project out of the
        // list.
        const Project record = *open.project(ids[1]);
        hd::Usage usage;
        usage.context = 1200;
        // Each kind of data kept per project gets a value that differs from its empty state, so a
        // leftover would show below.
        open.set_usage(ids[1], usage);
        open.set_git_label(ids[1], "main ✱");
        open.set_taught(ids[1], true);
        open.set_missing_layout(ids[1], Json{{"groups", Json::array()}});
        open.set_stored_state(ids[1], Json{{"version", 1}});
        open.remove(ids[1]);
        // The same record brings the same id, under which anything not cleared on closing would be
        // found again.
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
        // An entry is dropped for having no path, or an id or folder that is open or already
        // accepted. The sixth entry falls to its repeated id, and being dropped it does not claim
        // the path "missing", so the last entry with that path is accepted. A folder that does not
        // exist is no reason to drop an entry.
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
        // A "projects" value that is not a list gives no entries and does not throw.
        QVERIFY(open.to_restore(Json{{"projects", "not a list"}}).empty());
    }

    void what_a_save_keeps_of_the_layout_data() {
        QTest::addColumn<bool>("folder");     // the project's folder is there
        QTest::addColumn<QString>("now");     // the workspace's panel now, "" for none
        QTest::addColumn<QString>("on_disk"); // the stored panel, "" for none
        QTest::addColumn<QString>("kept");    // the session's panel for a missing folder, "" for none
        QTest::addColumn<QString>("saved");   // the panel saved, "" for none
        // The cases spell out an order of preference: panels in the workspace now come first;
        // without them, a folder that is there falls back to the stored layout and a missing one
        // to the layout kept from the session.
        QTest::newRow("panels now replace stored ones") << true << "now"
                                                        << "disk"
                                                        << ""
                                                        << "now";
        QTest::newRow("no panels now: the stored ones stay") << true << ""
                                                             << "disk"
                                                             << ""
                                                             << "disk";
        QTest::newRow("no panels anywhere") << true << ""
                                            << ""
                                            << ""
                                            << "";
        QTest::newRow("missing folder: the session's layout stays") << false << ""
                                                                    << ""
                                                                    << "kept"
                                                                    << "kept";
        QTest::newRow("missing folder with panels now") << false << "now"
                                                        << ""
                                                        << "kept"
                                                        << "now";
        QTest::newRow("missing folder, nothing kept") << false << ""
                                                      << ""
                                                      << ""
                                                      << "";
        QTest::newRow("a folder there ignores a kept layout") << true << ""
                                                              << ""
                                                              << "kept"
                                                              << "";
    }
    void what_a_save_keeps_of_the_layout() {
        QFETCH(bool, folder);
        QFETCH(QString, now);
        QFETCH(QString, on_disk);
        QFETCH(QString, kept);
        QFETCH(QString, saved);
        Sandbox box;
        OpenProjects open;
        // make_folder() creates the directory while path() only names it, and that difference is
        // what makes the folder present or missing.
        const Project p = Project::make(folder ? box.make_folder("here") : box.path("gone"));
        open.add(p);
        if (!kept.isEmpty()) open.set_missing_layout(p.id, layout_with(kept));
        // With nothing on disk the stored state has no "layout" key at all, as opposed to a layout
        // without panels.
        const Json stored = on_disk.isEmpty() ? Json::object() : Json{{"layout", layout_with(on_disk)}};
        const Json layout = open.layout_to_save(p.id, layout_with(now), stored);
        QCOMPARE(panel_title(layout), saved);
        const Json state = open.state_to_save(p.id, layout);
        QCOMPARE(hd::json_string(state, "name"), p.name);
        // The chosen layout goes into the saved state unchanged.
        QVERIFY(state["layout"] == layout);
    }
};

HD_TEST_MAIN(TestOpenProjects)
#include "tst_open_projects.moc"
