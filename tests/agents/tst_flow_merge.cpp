// Merging a flow the panel edited with the same flow edited in the layout file, against what the
// panel last saved: one-sided changes merge quietly, two-sided changes are clashes.
#include "agents/flow.h"
#include "agents/flow_merge.h"
#include "tests/agents/flow_entries.h"
#include "tests/support/test_main.h"

using hd::Json;
using hd::test::task;
using hd::test::wire;

namespace {

// Passes the hand-written flow through from_dict and to_dict, so inputs and expected results carry
// the form Flow itself writes out. The tests compare dumped text, so an expectation built directly
// from a Json literal could differ in form though it means the same flow. The unsupervised key is
// added only when true.
Json flow(const char* title, Json tasks, Json links = Json::array(), bool unsupervised = false) {
    Json f{{"title", title}, {"tasks", std::move(tasks)}, {"links", std::move(links)}};
    if (unsupervised) f["unsupervised"] = true;
    return hd::Flow::from_dict(f)->to_dict();
}

// Text makes a failed QCOMPARE print both flows. It also makes the comparison strict about the
// order of tasks and links.
QString dump(const Json& j) {
    return QString::fromStdString(j.dump());
}

} // namespace

// Lets QTest carry Json in data columns and QFETCH it back. The macro has to stand at global
// scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(hd::Json)

class TestFlowMerge : public QObject {
    Q_OBJECT

  private slots:
    // Row values stream in column order: last saved state, panel, file, expected merge, number of
    // clashes. The panel is the preferred side throughout, so a clashing row expects the panel's
    // value.
    void merges_one_sided_changes_data() {
        QTest::addColumn<Json>("base");
        QTest::addColumn<Json>("mine");
        QTest::addColumn<Json>("theirs");
        QTest::addColumn<Json>("want");
        QTest::addColumn<int>("clashes");

        const Json ab = flow("F", {task("a", "one"), task("b", "two")}, {wire("a", "b")});
        QTest::newRow("typed in a, file rewrote b")
            << ab << flow("F", {task("a", "one more"), task("b", "two")}, {wire("a", "b")})
            << flow("F", {task("a", "one"), task("b", "TWO")}, {wire("a", "b")})
            << flow("F", {task("a", "one more"), task("b", "TWO")}, {wire("a", "b")}) << 0;
        // Both sides touch task a, but different fields: the prompt comes from the panel, agent
        // and x from the file. Merging whole tasks would lose one of the two edits.
        QTest::newRow("fields of one task and the title")
            << ab << flow("F", {task("a", "one!"), task("b", "two")}, {wire("a", "b")})
            << flow("G", {task("a", "one", {{"agent", "reviewer"}, {"x", 400}}), task("b", "two")},
                    {wire("a", "b")})
            << flow("G", {task("a", "one!", {{"agent", "reviewer"}, {"x", 400}}), task("b", "two")},
                    {wire("a", "b")})
            << 0;
        // The link from a to b has to go along with b, although the panel still lists it.
        QTest::newRow("panel added c, file deleted b")
            << ab << flow("F", {task("a", "one"), task("b", "two"), task("c", "three")}, {wire("a", "b")})
            << flow("F", {task("a", "one")}) << flow("F", {task("a", "one"), task("c", "three")}) << 0;
        QTest::newRow("file added d and a link to it")
            << ab << flow("F", {task("a", "one?"), task("b", "two")}, {wire("a", "b")})
            << flow("F", {task("a", "one"), task("b", "two"), task("d", "four")},
                    {wire("a", "b"), wire("b", "d")})
            << flow("F", {task("a", "one?"), task("b", "two"), task("d", "four")},
                    {wire("a", "b"), wire("b", "d")})
            << 0;
        // Links are merged one by one: a to b takes the file's new condition, while a to c stays
        // removed because the file left it as it was in the base.
        QTest::newRow("file changed a condition, panel removed another link")
            << flow("F", {task("a", "1"), task("b", "2"), task("c", "3")}, {wire("a", "b"), wire("a", "c")})
            << flow("F", {task("a", "1"), task("b", "2"), task("c", "3")}, {wire("a", "b")})
            << flow("F", {task("a", "1"), task("b", "2"), task("c", "3")},
                    {wire("a", "b", "always"), wire("a", "c")})
            << flow("F", {task("a", "1"), task("b", "2"), task("c", "3")}, {wire("a", "b", "always")}) << 0;
        // A change made on both sides is no clash when the values agree.
        QTest::newRow("both typed the same text")
            << ab << flow("F", {task("a", "same"), task("b", "two")}, {wire("a", "b")})
            << flow("F", {task("a", "same"), task("b", "two")}, {wire("a", "b")})
            << flow("F", {task("a", "same"), task("b", "two")}, {wire("a", "b")}) << 0;
        QTest::newRow("file turned unsupervised on")
            << ab << flow("F", {task("a", "one."), task("b", "two")}, {wire("a", "b")})
            << flow("F", {task("a", "one"), task("b", "two")}, {wire("a", "b")}, true)
            << flow("F", {task("a", "one."), task("b", "two")}, {wire("a", "b")}, true) << 0;
        QTest::newRow("both changed a's prompt")
            << ab << flow("F", {task("a", "mine"), task("b", "two")}, {wire("a", "b")})
            << flow("F", {task("a", "theirs"), task("b", "two")}, {wire("a", "b")})
            << flow("F", {task("a", "mine"), task("b", "two")}, {wire("a", "b")}) << 1;
        // An edit outlives a deletion, so b stays with the panel's text and one clash is counted.
        // The link a to b is still dropped, because the panel had not changed it and the file
        // removed it.
        QTest::newRow("typed into b, file deleted b")
            << ab << flow("F", {task("a", "one"), task("b", "two and more")}, {wire("a", "b")})
            << flow("F", {task("a", "one")}) << flow("F", {task("a", "one"), task("b", "two and more")}) << 1;
        QTest::newRow("both renamed the flow")
            << ab << flow("Mine", {task("a", "one"), task("b", "two")}, {wire("a", "b")})
            << flow("Theirs", {task("a", "one"), task("b", "two")}, {wire("a", "b")})
            << flow("Mine", {task("a", "one"), task("b", "two")}, {wire("a", "b")}) << 1;
    }
    void merges_one_sided_changes() {
        QFETCH(Json, base);
        QFETCH(Json, mine);
        QFETCH(Json, theirs);
        QFETCH(Json, want);
        QFETCH(int, clashes);
        const hd::FlowMerge m = hd::merge_flows(base, mine, theirs);
        QCOMPARE(dump(m.merged), dump(want));
        QCOMPARE(m.clashes.size(), clashes);
    }

    // Preference follows argument order: the second argument of merge_flows wins a clash. With the
    // file's side passed there, a becomes "theirs", while "two!" still comes through from the
    // other side because b changed on that side alone.
    void the_other_side_wins_when_preferred() {
        const Json base = flow("F", {task("a", "one"), task("b", "two")});
        const Json mine = flow("F", {task("a", "mine"), task("b", "two!")});
        const Json theirs = flow("F", {task("a", "theirs"), task("b", "two")});
        const hd::FlowMerge m = hd::merge_flows(base, theirs, mine);
        QCOMPARE(dump(m.merged), dump(flow("F", {task("a", "theirs"), task("b", "two!")})));
        // A clash is reported as field and task id, and b's one-sided edit adds no entry.
        QCOMPARE(m.clashes, QStringList{QStringLiteral("prompt of a")});
    }

    // Each side adds one link that is valid alone, but a to b and b to a together form a loop. One
    // link has to be left out.
    void a_merge_that_would_close_a_cycle_keeps_the_flow_acyclic() {
        const Json base = flow("F", {task("a", "1"), task("b", "2")});
        const Json mine = flow("F", {task("a", "1"), task("b", "2")}, {wire("a", "b")});
        const Json theirs = flow("F", {task("a", "1"), task("b", "2")}, {wire("b", "a")});
        const hd::FlowMerge m = hd::merge_flows(base, mine, theirs);
        // The explicit size_t matches the type size() returns, since QCOMPARE wants both sides
        // alike.
        QCOMPARE(m.merged["links"].size(), size_t(1));
        // The surviving link starts at a, so the preferred side's link is the one kept.
        QCOMPARE(hd::json_string(m.merged["links"][0], "from"), QStringLiteral("a"));
    }
};

HD_TEST_MAIN(TestFlowMerge)
#include "tst_flow_merge.moc"
