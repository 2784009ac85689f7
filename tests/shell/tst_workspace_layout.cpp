// The stored workspace layout: every shape earlier versions wrote, and the current one.
#include "shell/workspace_layout.h"
#include "tests/support/test_main.h"

using hd::Json;
using hd::LayoutColumn;
using hd::LayoutGroup;
using hd::WorkspaceLayout;

namespace {
// Builds a stored terminal entry. The id is the same for each of them; the tests just need it to
// come back unchanged.
Json terminal(const char* title, bool claude = false) {
    return Json{{"kind", "terminal"}, {"title", title}, {"claude", claude}, {"terminal_id", "a1b2c3d4"}};
}
// Flattens a group into its panel titles, column by column and top to bottom, so one comparison
// checks order and count. A panel without a title shows as "?", which keeps it visible in the
// list.
QStringList titles(const LayoutGroup& g) {
    QStringList out;
    for (const LayoutColumn& c : g.columns)
        for (const Json& p : c.panels)
            out << QString::fromStdString(p.value("title", std::string("?")));
    return out;
}
} // namespace

// These tests call plain functions on JSON values and need no window, workspace or folder.
// read_layout() turns a stored value of any known shape into groups, write_layout() writes the
// current shape, and the others count, merge or trim what is stored.
class WorkspaceLayoutTest : public QObject {
    Q_OBJECT
  private slots:
    // The number of groups or columns does not decide this: one group, even with one empty column,
    // still counts as nothing to store.
    void empty_workspace_is_null() {
        WorkspaceLayout layout;
        layout.groups.push_back(LayoutGroup{});
        QVERIFY(hd::write_layout(layout).is_null());
        layout.groups[0].columns.push_back(LayoutColumn{}); // an empty column holds no panel
        QVERIFY(hd::write_layout(layout).is_null());
    }

    // The expected text also fixes what is left out: a group with no folder and no sessions writes
    // neither key, while the empty column list is written.
    void one_command_alone_keeps_the_layout() {
        WorkspaceLayout layout;
        LayoutGroup g;
        g.name = "Main";
        g.commands = Json::array({"npm test"});
        layout.groups.push_back(g);
        HD_COMPARE_JSON(hd::write_layout(layout),
                        hd::parse_json(R"({"t": "groups", "active": 0, "groups": [{"name": "Main",
                            "commands": ["npm test"], "columns": []}]})"));
    }

    // Writes, reads and writes again, then compares the two written forms, so any field lost or
    // changed by either direction shows up. The first group fills every optional field, the second
    // leaves them empty.
    void round_trip() {
        WorkspaceLayout layout;
        LayoutGroup a;
        a.name = "Main";
        a.commands = Json::array({"make", Json{{"title", "Dev"}, {"command", "npm run dev"}}});
        a.cwd = "web";
        a.sessions = {"s1", "s2"};
        // The values are the column's width, the heights of its panels, and the panels themselves,
        // so two heights go with two terminals.
        a.columns.push_back(
            LayoutColumn{700, {300, 500}, Json::array({terminal("zsh 1"), terminal("zsh 2", true)})});
        a.columns.push_back(LayoutColumn{
            320, {800}, Json::array({Json{{"kind", "browser"}, {"url", "http://127.0.0.1:5173"}}})});
        LayoutGroup b;
        b.name = "API";
        b.columns.push_back(LayoutColumn{680, {}, Json::array({Json{{"kind", "project"}}})});
        layout.groups = {a, b};
        layout.active = 1;
        const Json written = hd::write_layout(layout);
        // Empty fields are left out of the output altogether, not written as empty values.
        QVERIFY(!written["groups"][1].contains("cwd"));
        QVERIFY(!written["groups"][1].contains("sessions"));
        const auto back = hd::read_layout(written);
        QVERIFY(back);
        HD_COMPARE_JSON(hd::write_layout(*back), written);
        QCOMPARE(back->active, 1);
        // The browser entry has no title, so it appears as "?" behind the two terminals.
        QCOMPARE(titles(back->groups[0]), QStringList({"zsh 1", "zsh 2", "?"}));
    }

    // An index that is too large, negative or not a number leads to the first group. It is not
    // moved to the nearest valid one: 5 among three groups gives 0, not 2.
    void active_index_data() {
        QTest::addColumn<QByteArray>("active");
        QTest::addColumn<int>("shown");
        QTest::newRow("2 of 3") << QByteArray("2") << 2;
        QTest::newRow("5 of 3") << QByteArray("5") << 0;
        QTest::newRow("negative") << QByteArray("-1") << 0;
        QTest::newRow("text") << QByteArray("\"2\"") << 0;
        QTest::newRow("missing") << QByteArray("null") << 0;
    }
    void active_index() {
        QFETCH(QByteArray, active);
        QFETCH(int, shown);
        // The value is pasted into JSON text as it stands, so a row can supply any type; the text
        // row brings its own quotes.
        const Json stored =
            hd::parse_json(("{\"t\": \"groups\", \"active\": " + active +
                            ", \"groups\": [{\"name\": \"a\"}, {\"name\": \"b\"}, {\"name\": \"c\"}]}")
                               .toStdString());
        QCOMPARE(hd::read_layout(stored)->active, shown);
    }

    // A bad field falls back to its default without spoiling its neighbours, and a list entry of
    // the wrong type is skipped. Thus the string among the groups vanishes, while the group beside
    // it survives with an empty name, folder and command list.
    void wrong_types_count_as_missing() {
        const Json stored = hd::parse_json(R"({"t": "groups", "groups": [
            "not a group",
            {"name": 5, "commands": "make", "cwd": ["x"], "sessions": ["", "s1", null, 7],
             "columns": [{"w": "wide", "sizes": "tall", "panels": [1, {"kind": "terminal"}]}, "col", {"w": 100}]}
        ]})");
        const auto layout = hd::read_layout(stored);
        QVERIFY(layout);
        QCOMPARE(int(layout->groups.size()), 1);
        const LayoutGroup& g = layout->groups[0];
        QCOMPARE(g.name, QString());
        QVERIFY(g.commands.empty());
        QCOMPARE(g.cwd, QString());
        // Of the four stored values the empty string and null are dropped, and the number 7 is
        // kept as text.
        QCOMPARE(g.sessions, QStringList({"s1", "7"}));
        // Three entries are stored and "col" is skipped. The object holding nothing but a width
        // still counts as a column when reading, though it has no panels.
        QCOMPARE(int(g.columns.size()), 2);
        // The width was given as text, so the default of 680 applies.
        QCOMPARE(g.columns[0].width, 680);
        QVERIFY(g.columns[0].sizes.empty());
        QCOMPARE(int(g.columns[0].panels.size()), 1);
        QCOMPARE(g.columns[1].width, 260); // never narrower than a column can be
    }

    // None of these values has a shape that can be read, so the result is empty, which callers can
    // tell apart from a layout with no panels.
    void nothing_to_read_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("list") << QByteArray("[1]");
        QTest::newRow("text") << QByteArray("\"groups\"");
    }
    void nothing_to_read() {
        QFETCH(QByteArray, stored);
        QVERIFY(!hd::read_layout(hd::parse_json(stored.toStdString())));
    }

    // This older shape has columns but no groups. They go into a single group with an empty name,
    // since the stored value has none to give.
    void dock_shape_fills_the_first_group() {
        const auto layout = hd::read_layout(hd::parse_json(
            R"({"t": "dock", "columns": [{"w": 500, "sizes": [1], "panels": [{"kind": "terminal", "title": "a"}]}]})"));
        QVERIFY(layout);
        QCOMPARE(int(layout->groups.size()), 1);
        QCOMPARE(layout->groups[0].name, QString());
        QCOMPARE(layout->groups[0].columns[0].width, 500);
    }

    // An even older shape: a flat list of terminals without columns. The first entry says nothing
    // about "claude", and the reader fills in false, so the restored panel has the field either
    // way.
    void old_windows_list() {
        const auto layout = hd::read_layout(
            hd::parse_json(R"({"windows": [{"title": "one"}, {"title": "two", "claude": true}]})"));
        QVERIFY(layout);
        const LayoutGroup& g = layout->groups[0];
        QCOMPARE(titles(g), QStringList({"one", "two"}));
        QCOMPARE(int(g.columns.size()), 2); // each in a new column
        QVERIFY(!g.columns[0].panels[0]["claude"].get<bool>());
        QVERIFY(g.columns[1].panels[0]["claude"].get<bool>());
    }

    // Here "h" and "v" nodes hold "kids" and "p" nodes are terminals. Walking depth first takes a
    // and b from the inner node before c, so the order on screen is kept although the nesting is
    // not.
    void old_terminal_tree_depth_first() {
        const auto layout = hd::read_layout(hd::parse_json(R"({"t": "h", "kids": [
            {"t": "v", "kids": [{"t": "p", "title": "a"}, {"t": "p", "title": "b", "claude": true}]},
            {"t": "p", "title": "c"}]})"));
        QVERIFY(layout);
        QCOMPARE(titles(layout->groups[0]), QStringList({"a", "b", "c"}));
        // An empty "windows" list falls through to the tree.
        const auto tree = hd::read_layout(hd::parse_json(R"({"windows": [], "t": "p", "title": "solo"})"));
        QCOMPARE(titles(tree->groups[0]), QStringList({"solo"}));
    }

    // Counts in the raw stored value: 2 panels and 1 panel make 3, while the "x" among the columns
    // and the 5 among the groups are passed over. An empty object still counts as a panel, as its
    // kind is not looked at.
    void counting_panels_data() {
        QTest::addColumn<QByteArray>("layout");
        QTest::addColumn<int>("count");
        QTest::newRow("groups") << QByteArray(
                                       R"({"t": "groups", "groups": [{"columns": [{"panels": [{}, {}]}]},
            {"columns": [{"panels": [{}]}, "x"]}, 5]})")
                                << 3;
        QTest::newRow("dock") << QByteArray(R"({"t": "dock", "columns": [{"panels": [{}]}]})") << 1;
        QTest::newRow("null") << QByteArray("null") << 0;
        QTest::newRow("groups without panels")
            << QByteArray(R"({"t": "groups", "groups": [{"columns": []}]})") << 0;
    }
    void counting_panels() {
        QFETCH(QByteArray, layout);
        QFETCH(int, count);
        QCOMPARE(hd::count_layout_panels(hd::parse_json(layout.toStdString())), count);
    }

    // The current layout decides the groups, their commands and the active one; the stored layout
    // supplies the columns. "API" finds its columns by name although it moved from position 1 to
    // 0. "Renamed" has no match by name and takes those at its own position 1, so the same stored
    // columns serve twice. "Fourth" gets the chat panel from position 2 in the same way.
    void graft_keeps_current_groups_with_stored_columns() {
        const Json stored = hd::parse_json(R"({"t": "groups", "active": 0, "groups": [
            {"name": "Main", "commands": ["old"], "columns": [{"w": 500, "sizes": [1], "panels": [{"kind": "terminal"}]}]},
            {"name": "API", "columns": [{"w": 600, "sizes": [1], "panels": [{"kind": "browser"}]}]},
            {"name": "Gone", "columns": [{"panels": [{"kind": "chat"}]}]}]})");
        const Json current = hd::parse_json(R"({"t": "groups", "active": 1, "groups": [
            {"name": "API", "commands": ["new"], "columns": []},
            {"name": "Renamed", "columns": []},
            {"name": "Fourth", "columns": []}]})");
        const Json grafted = hd::graft_layout(current, stored);
        QCOMPARE(grafted["active"].get<int>(), 1);
        HD_COMPARE_JSON(grafted["groups"][0]["commands"], Json::array({"new"}));
        QCOMPARE(grafted["groups"][0]["columns"][0]["w"].get<int>(), 600); // by name
        QCOMPARE(grafted["groups"][1]["columns"][0]["w"].get<int>(), 600); // by position
        HD_COMPARE_JSON(grafted["groups"][2]["columns"][0]["panels"][0],
                        hd::parse_json(R"({"kind": "chat"})"));
        QCOMPARE(int(grafted["groups"].size()), 3);
        // With null on one side there is nothing to merge, and the other side comes back
        // unchanged.
        HD_COMPARE_JSON(hd::graft_layout(Json(), stored), stored);
        HD_COMPARE_JSON(hd::graft_layout(current, Json()), current);
    }

    // Sessions s0 to s200 are 201 entries, one more than the limit, so the oldest, s0, drops off
    // the front.
    void sessions_keep_the_newest_200() {
        QStringList sessions;
        for (int i = 0; i < 201; ++i)
            hd::remember_session(sessions, QString("s%1").arg(i));
        QCOMPARE(sessions.size(), 200);
        QCOMPARE(sessions.first(), QString("s1"));
        QCOMPARE(sessions.last(), QString("s200"));
        hd::remember_session(sessions, "s150"); // already there: no change
        // An empty session name is ignored. If it or the repeated s150 had been appended, the last
        // entry would no longer be s200.
        hd::remember_session(sessions, "");
        QCOMPARE(sessions.size(), 200);
        QCOMPARE(sessions.last(), QString("s200"));
    }
};

HD_TEST_MAIN(WorkspaceLayoutTest)
#include "tst_workspace_layout.moc"
