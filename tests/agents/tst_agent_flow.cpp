// The flow model: its layout entry read leniently and written in one shape, the graph rules, a
// task's label and resolved prompt, and the walk order.
#include "agents/flow.h"
#include "tests/support/test_main.h"

#include <QRegularExpression>

using hd::Flow;
using hd::Json;
using hd::Task;

namespace {

// Keeps the vector's own order, so one comparison checks both which tasks are there and their
// sequence, as walk_order() and starts() need.
QStringList ids(const std::vector<hd::TaskPtr>& tasks) {
    QStringList out;
    for (const auto& t : tasks)
        out << t->id;
    return out;
}

// Flattens the links into one string in stored order, such as "a>b:failure b>c:success". One
// comparison then covers the ends, the condition and the order, and a mismatch prints the whole
// graph.
QString links_of(const Flow& f) {
    QStringList out;
    for (const auto& l : f.links)
        out << l.src + QStringLiteral(">") + l.dst + QStringLiteral(":") + l.when;
    return out.join(QLatin1Char(' '));
}

// A flow of tasks a, b, c, ... (ids as named) and links "a>b" or "a>b:failure".
std::shared_ptr<Flow> make_flow(const QStringList& names, const QStringList& links = {}) {
    // Built through from_dict() because the tests need ids of their own choosing, while add_task()
    // draws its own. The graph rules apply on this path too, so a refused link is simply absent
    // from the result.
    Json tasks = Json::array();
    for (const QString& n : names)
        tasks.push_back({{"id", n.toStdString()}, {"prompt", ("do " + n).toStdString()}});
    Json ls = Json::array();
    for (const QString& l : links) {
        // "a>b:failure" splits into a, b and failure. "a>b" gives two parts, and value(2, ...)
        // then supplies success. The ">" is required, since parts[1] is read without a check.
        const QStringList parts = l.split(QRegularExpression(QStringLiteral("[>:]")));
        ls.push_back({{"from", parts[0].toStdString()},
                      {"to", parts[1].toStdString()},
                      {"when", parts.value(2, QStringLiteral("success")).toStdString()}});
    }
    return Flow::from_dict(Json{{"title", "t"}, {"tasks", tasks}, {"links", ls}});
}

// The form expected of a generated id: eight lower-case hex digits and nothing else.
bool is_hex8(const QString& id) {
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{8}$"));
    return re.match(id).hasMatch();
}

} // namespace

// Qt Test runs the private slots one by one. A slot ending in _data fills a table, and the slot it
// is named after runs once per row, fetching its columns by name and type. Each test builds its
// own flow in memory, so no test depends on another.
class TestAgentFlow : public QObject {
    Q_OBJECT

  private slots:
    // ---- reading the layout entry ----

    void older_and_hand_written_shapes_are_normalised() {
        // One entry mixes the alternative keys ("steps", "ask", "src"/"dst") with values of the
        // wrong JSON type, so key lookup and value conversion are tested together.
        const Json entry = Json::parse(R"({
            "kind": "agents", "title": "Review",
            "steps": [
                {"id": "a", "ask": ["line one", "line two"], "x": "96", "w": 50, "h": 10},
                {"id": "b", "prompt": "", "ask": "asked", "x": [1], "y": true, "context": 0},
                {"id": "c", "prompt": 7, "context": false, "cwd": "sub", "model": "opus"}
            ],
            "links": [
                {"src": "a", "dst": "b", "when": " FAILURE "},
                {"from": "b", "to": "c", "when": "sometimes"}
            ]})");
        const auto flow = Flow::from_dict(entry);
        QCOMPARE(flow->title, QStringLiteral("Review"));
        QCOMPARE(ids(flow->tasks), (QStringList{"a", "b", "c"}));
        const Task& a = *flow->tasks[0];
        QCOMPARE(a.prompt, QStringLiteral("line one\nline two"));
        // The string "96" is read as a number, the missing y becomes 40, and the size 50 by 10 is
        // raised to the smallest card, 200 by 120.
        QCOMPARE(a.x, 96);
        QCOMPARE(a.y, 40);
        QCOMPARE(a.w, 200);
        QCOMPARE(a.h, 120);
        const Task& b = *flow->tasks[1];
        // An empty "prompt" counts as not given, so "ask" is read in its place.
        QCOMPARE(b.prompt, QStringLiteral("asked"));
        // A list cannot be turned into a number and falls back to 40, whereas true converts to 1.
        QCOMPARE(b.x, 40);
        QCOMPARE(b.y, 1);
        QVERIFY(b.context); // only JSON false turns it off
        const Task& c = *flow->tasks[2];
        // A number given as prompt is kept as its text rather than dropped.
        QCOMPARE(c.prompt, QStringLiteral("7"));
        QVERIFY(!c.context);
        // " FAILURE " is trimmed and lower-cased before it is matched. The unknown "sometimes"
        // becomes success, so the link survives with the ordinary condition.
        QCOMPARE(links_of(*flow), QStringLiteral("a>b:failure b>c:success"));

        // Written back in the one shape: "tasks", "prompt" as lines, "from"/"to", defaults present.
        const Json out = flow->to_dict();
        // "cwd", "model" and "context" are written for c alone, where they differ from the
        // defaults. The 0 that b had as context was read as true, so nothing is written for it.
        HD_COMPARE_JSON(out, Json::parse(R"({
            "title": "Review",
            "tasks": [
                {"id": "a", "title": "", "agent": "", "prompt": ["line one", "line two"],
                 "x": 96, "y": 40, "w": 200, "h": 120},
                {"id": "b", "title": "", "agent": "", "prompt": "asked", "x": 40, "y": 1, "w": 320, "h": 200},
                {"id": "c", "title": "", "agent": "", "prompt": "7", "x": 40, "y": 40, "w": 320, "h": 200,
                 "cwd": "sub", "model": "opus", "context": false}
            ],
            "links": [{"from": "a", "to": "b", "when": "failure"}, {"from": "b", "to": "c", "when": "success"}]
        })"));
        // And reading that gives the same entry again.
        HD_COMPARE_JSON(Flow::from_dict(out)->to_dict(), out);
    }

    void malformed_values_fall_back_data() {
        // The entries are all valid JSON: what varies is the shape after parsing, not the syntax.
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<int>("tasks");
        QTest::addColumn<int>("links");
        QTest::addColumn<QString>("title");
        QTest::newRow("not an object") << QByteArray("[1,2]") << 0 << 0 << "Agents";
        QTest::newRow("null") << QByteArray("null") << 0 << 0 << "Agents";
        QTest::newRow("tasks a number") << QByteArray(R"({"tasks": 5, "links": "x"})") << 0 << 0 << "Agents";
        QTest::newRow("tasks a string") << QByteArray(R"({"tasks": "abc"})") << 0 << 0 << "Agents";
        QTest::newRow("tasks an object") << QByteArray(R"({"tasks": {"id": "a"}})") << 0 << 0 << "Agents";
        // An empty list is still a list, so "steps" is not consulted. In the next row null counts
        // as absent, and both steps are read.
        QTest::newRow("empty tasks hide steps")
            << QByteArray(R"({"tasks": [], "steps": [{"id": "a"}]})") << 0 << 0 << "Agents";
        QTest::newRow("null tasks read steps")
            << QByteArray(R"({"tasks": null, "steps": [{"id": "a"}, {"id": "b"}]})") << 2 << 0 << "Agents";
        // Numbers, strings and nulls between real entries are passed over without ending the read:
        // two tasks and one link remain. The empty title falls back to "Agents" as a missing one
        // does.
        QTest::newRow("entries not objects skipped")
            << QByteArray(R"({"title": "", "tasks": [1, "x", {"id": "a"}, null, {"id": "b"}],)"
                          R"( "links": [3, {"from": "a", "to": "b"}]})")
            << 2 << 1 << "Agents";
        QTest::newRow("title a number") << QByteArray(R"({"title": 42})") << 0 << 0 << "42";
        // A link needs both ends among the tasks that were read; "zz" is not there, so the link
        // goes and the task stays.
        QTest::newRow("links to missing tasks")
            << QByteArray(R"({"tasks": [{"id": "a"}], "links": [{"from": "a", "to": "zz"}]})") << 1 << 0
            << "Agents";
    }
    void malformed_values_fall_back() {
        QFETCH(QByteArray, entry);
        QFETCH(int, tasks);
        QFETCH(int, links);
        QFETCH(QString, title);
        const auto flow = Flow::from_dict(Json::parse(entry.toStdString()));
        QCOMPARE(int(flow->tasks.size()), tasks);
        QCOMPARE(int(flow->links.size()), links);
        QCOMPARE(flow->title, title);
        // The fallback title is also what gets written, so a file saved after a lenient read holds
        // a proper string title.
        QCOMPARE(QString::fromStdString(flow->to_dict()["title"].get<std::string>()), title);
    }

    // A card's place and size from the file stay within a canvas that can be drawn: a card at
    // y = 4,000,000 once sized the canvas, and its background, after it.
    void card_geometry_is_bounded_data() {
        QTest::addColumn<QByteArray>("task");
        // The list holds x, y, w and h in that order, matching the one built from the task in the
        // test.
        QTest::addColumn<QList<int>>("geometry");
        QTest::newRow("far down") << QByteArray(R"({"x": 100, "y": 4000000})")
                                  << QList<int>{100, hd::TASK_MAX_POS, hd::TASK_W, hd::TASK_H};
        // A negative position is moved to the nearest edge, 0, and not replaced by the default of
        // 40 that a missing position gets.
        QTest::newRow("negative") << QByteArray(R"({"x": -5000, "y": -1})")
                                  << QList<int>{0, 0, hd::TASK_W, hd::TASK_H};
        // 1e12 is beyond a 32-bit int, so the bound has to be applied before the value is
        // narrowed. Otherwise the result would not be TASK_MAX_W.
        QTest::newRow("huge card") << QByteArray(R"({"w": 1e12, "h": 999999})")
                                   << QList<int>{40, 40, hd::TASK_MAX_W, hd::TASK_MAX_H};
        // Size has a lower bound as well: 1 and -3 both come up to the minimum, so a card cannot
        // have a zero or negative side.
        QTest::newRow("tiny card") << QByteArray(R"({"w": 1, "h": -3})")
                                   << QList<int>{40, 40, hd::TASK_MIN_W, hd::TASK_MIN_H};
        QTest::newRow("ordinary") << QByteArray(R"({"x": 480, "y": 96, "w": 360, "h": 240})")
                                  << QList<int>{480, 96, 360, 240};
    }
    void card_geometry_is_bounded() {
        QFETCH(QByteArray, task);
        QFETCH(QList<int>, geometry);
        const Task t = Task::from_dict(Json::parse(task.toStdString()));
        QCOMPARE((QList<int>{t.x, t.y, t.w, t.h}), geometry);
    }

    void repeated_ids_are_redrawn_and_links_attach_to_the_first() {
        const auto flow = Flow::from_dict(Json::parse(R"({
            "tasks": [{"id": "a", "title": "first"}, {"id": "a", "title": "second"}, {"title": "no id"},
                      {"id": "b"}],
            "links": [{"from": "a", "to": "b"}]})"));
        // No task is lost over its id: the second "a" and the one without an id both stay in the
        // list under newly drawn ids.
        QCOMPARE(int(flow->tasks.size()), 4);
        QCOMPARE(flow->tasks[0]->id, QStringLiteral("a"));
        // Lookup by "a" has one answer, the first task that claimed it. This is what lets the link
        // from "a" attach without doubt.
        QCOMPARE(flow->task(QStringLiteral("a"))->title, QStringLiteral("first"));
        QVERIFY(is_hex8(flow->tasks[1]->id));
        QVERIFY(is_hex8(flow->tasks[2]->id));
        QVERIFY(flow->tasks[1]->id != flow->tasks[2]->id);
        QCOMPARE(links_of(*flow), QStringLiteral("a>b:success"));
    }

    void links_the_rules_refuse_are_dropped_earlier_wins() {
        // Links are admitted in file order against those already kept. a>b stays with "always";
        // the second a>b repeats it; b>a would close a cycle; b>c is fine; c>a would close
        // a>b>c>a; c>c links a task to itself.
        const auto flow = Flow::from_dict(Json::parse(R"({
            "tasks": [{"id": "a"}, {"id": "b"}, {"id": "c"}],
            "links": [{"from": "a", "to": "b", "when": "always"}, {"from": "a", "to": "b", "when": "failure"},
                      {"from": "b", "to": "a"}, {"from": "b", "to": "c"}, {"from": "c", "to": "a"},
                      {"from": "c", "to": "c"}]})"));
        QCOMPARE(links_of(*flow), QStringLiteral("a>b:always b>c:success"));
    }

    void prompts_round_trip_exactly_data() {
        QTest::addColumn<QString>("prompt");
        QTest::newRow("one line") << "review it";
        QTest::newRow("two lines") << "first\nsecond";
        QTest::newRow("trailing line feed") << "first\n";
        // Line feeds alone separate lines, so a carriage return has to stay with its line. The
        // line feeds at the end have to survive as empty last lines, or joining the list would
        // lose them.
        QTest::newRow("carriage returns and empty lines") << "a\r\n\r\nb\n\n";
        QTest::newRow("only a line feed") << "\n";
        QTest::newRow("unicode") << QString::fromUtf8("naïve — 日本語\n✓");
    }
    void prompts_round_trip_exactly() {
        QFETCH(QString, prompt);
        Flow flow;
        flow.add_task({}, {}, prompt);
        const Json out = flow.to_dict();
        const Json& written = out["tasks"][0]["prompt"];
        // The written type depends on the text: a prompt with a line feed becomes a list of lines,
        // any other a plain string.
        QCOMPARE(written.is_array(), prompt.contains(QLatin1Char('\n')));
        // Through text, as the layout file holds it.
        const auto back = Flow::from_dict(Json::parse(hd::dump_json(out)));
        QCOMPARE(back->tasks[0]->prompt, prompt);
    }

    void unsupervised_only_when_json_true() {
        // The strict counterpart of "context": there anything but false leaves the setting on,
        // here anything but true leaves it off. The string "true" and the number 1 do not count.
        QVERIFY(Flow::from_dict(Json::parse(R"({"unsupervised": true})"))->unsupervised);
        QVERIFY(!Flow::from_dict(Json::parse(R"({"unsupervised": "true"})"))->unsupervised);
        QVERIFY(!Flow::from_dict(Json::parse(R"({"unsupervised": 1})"))->unsupervised);
        Flow flow;
        // The key is left out while the setting is off, so an ordinary flow does not mention it.
        QVERIFY(!flow.to_dict().contains("unsupervised"));
        flow.unsupervised = true;
        HD_COMPARE_JSON(flow.to_dict()["unsupervised"], Json(true));
    }

    // ---- the graph rules ----

    void can_link_data() {
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dst");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("fresh") << QStringList{} << "a"
                               << "b" << true;
        QTest::newRow("itself") << QStringList{} << "a"
                                << "a" << false;
        QTest::newRow("missing destination") << QStringList{} << "a"
                                             << "zz" << false;
        QTest::newRow("missing source") << QStringList{} << "zz"
                                        << "a" << false;
        QTest::newRow("existing") << QStringList{"a>b"} << "a"
                                  << "b" << false;
        QTest::newRow("reverse of existing") << QStringList{"a>b"} << "b"
                                             << "a" << false;
        // The refusal has to look past direct neighbours: a reaches d through b and c, so d>a
        // would close the loop.
        QTest::newRow("closes a longer cycle") << QStringList{"a>b", "b>c", "c>d"} << "d"
                                               << "a" << false;
        // Conditions play no part in the cycle rule. A loop made of failure and always links is
        // refused like one made of success links.
        QTest::newRow("cycle through a failure arm") << QStringList{"a>b:failure", "b>c:always"} << "c"
                                                     << "a" << false;
        // a>c runs beside a>b>c in the same direction. No path leads from c back to a, so a second
        // route is allowed.
        QTest::newRow("shortcut is fine") << QStringList{"a>b", "b>c"} << "a"
                                          << "c" << true;
        // Joining two chains is allowed, since the result is the single line c>d>a>b.
        QTest::newRow("parallel branch") << QStringList{"a>b", "c>d"} << "d"
                                         << "a" << true;
    }
    void can_link() {
        QFETCH(QStringList, links);
        QFETCH(QString, src);
        QFETCH(QString, dst);
        QFETCH(bool, allowed);
        const auto flow = make_flow({"a", "b", "c", "d"}, links);
        // Confirms that the starting links of the row were accepted. If one had been dropped on
        // reading, the row would test a different graph from the one it names.
        QCOMPARE(int(flow->links.size()), int(links.size()));
        QCOMPARE(flow->can_link(src, dst), allowed);
        const auto before = flow->links.size();
        // link() has to agree with can_link(): a null result and an unchanged count when refused,
        // one more link when allowed. The unknown condition "bogus" is not a ground for refusal
        // and is stored as success.
        const hd::Link* made = flow->link(src, dst, QStringLiteral("bogus"));
        QCOMPARE(made != nullptr, allowed);
        QCOMPARE(flow->links.size(), before + (allowed ? 1 : 0));
        if (allowed) QCOMPARE(flow->links.back().when, QStringLiteral("success"));
    }

    void removing_a_task_removes_its_links() {
        const auto flow = make_flow({"a", "b", "c"}, {"a>b", "b>c", "a>c"});
        // b is the destination of a>b and the source of b>c, and both go with it; a>c does not
        // touch b and stays. Removing or unlinking a second time reports false.
        QVERIFY(flow->remove_task(QStringLiteral("b")));
        QVERIFY(!flow->remove_task(QStringLiteral("b")));
        QCOMPARE(links_of(*flow), QStringLiteral("a>c:success"));
        QVERIFY(flow->unlink(QStringLiteral("a"), QStringLiteral("c")));
        QVERIFY(!flow->unlink(QStringLiteral("a"), QStringLiteral("c")));
        QVERIFY(flow->links.empty());
    }

    void next_ids_follow_the_condition() {
        const auto flow = make_flow({"a", "b", "c", "d"}, {"a>b", "a>c:failure", "a>d:always"});
        // An "always" link is followed after either outcome, so d is in both lists. Ids come in
        // link order.
        QCOMPARE(flow->next_ids(QStringLiteral("a"), true), (QStringList{"b", "d"}));
        QCOMPARE(flow->next_ids(QStringLiteral("a"), false), (QStringList{"c", "d"}));
        // A start is a task with no incoming link, whatever the condition: c is fed by a failure
        // link alone and still does not count.
        QCOMPARE(ids(flow->starts()), QStringList{"a"});
    }

    void agent_names_once_in_order_of_use() {
        Flow flow;
        flow.add_task({}, QStringLiteral("reviewer"));
        flow.add_task();
        flow.add_task({}, QStringLiteral("fixer"));
        flow.add_task({}, QStringLiteral("reviewer"));
        // The unnamed second task adds nothing, and the repeated reviewer keeps the place of its
        // first use.
        QCOMPARE(flow.agent_names(), (QStringList{"reviewer", "fixer"}));
    }

    void walk_order_data() {
        QTest::addColumn<QStringList>("tasks");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("empty") << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("no links") << QStringList{"a", "b", "c"} << QStringList{}
                                  << QStringList{"a", "b", "c"};
        // The links outrank the list: c is listed first but comes last, because it can be reached
        // through b alone.
        QTest::newRow("chain listed out of task order")
            << QStringList{"c", "b", "a"} << QStringList{"a>b", "b>c"} << QStringList{"a", "b", "c"};
        // The walk goes down through b to c before it takes a's second link to d. Going level by
        // level would give a, b, d, c.
        QTest::newRow("chain before branch")
            << QStringList{"a", "b", "c", "d"} << QStringList{"a>b", "a>d", "b>c"}
            << QStringList{"a", "b", "c", "d"};
        // d is fed by b and e. When the walk comes past b, e has not been visited, so d is held
        // back; after c and e it is complete and comes last.
        QTest::newRow("join after every feeder")
            << QStringList{"a", "b", "c", "d", "e"} << QStringList{"a>b", "a>c", "b>d", "c>e", "e>d"}
            << QStringList{"a", "b", "c", "e", "d"};
        // Branches are taken in the order of the links, not of the tasks, so c comes before b
        // although it is listed after it.
        QTest::newRow("failure arms followed too")
            << QStringList{"a", "b", "c"} << QStringList{"a>c:failure", "a>b"} << QStringList{"a", "c", "b"};
    }
    void walk_order() {
        QFETCH(QStringList, tasks);
        QFETCH(QStringList, links);
        QFETCH(QStringList, order);
        QCOMPARE(ids(make_flow(tasks, links)->walk_order()), order);
    }

    // ---- a task's label and prompt ----

    void label_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("label");
        QTest::newRow("title") << "  Audit  "
                               << "rev"
                               << "x"
                               << "Audit";
        // A title of blanks counts as empty and the agent name is used, trimmed as the title is.
        QTest::newRow("agent") << " "
                               << " security-auditor "
                               << "x"
                               << "security-auditor";
        // With neither title nor agent, the label is the first prompt line that is neither blank
        // nor a heading, with its outer spaces removed.
        QTest::newRow("heading skipped") << ""
                                         << ""
                                         << "# Heading\n\n  Check the login  \nmore"
                                         << "Check the login";
        // A label has at most 28 characters: 40 are cut to 27 plus the ellipsis. The next row has
        // exactly 28 and stays whole.
        QTest::newRow("long first line")
            << ""
            << "" << QString(40, QLatin1Char('x')) << QString(27, QLatin1Char('x')) + QStringLiteral("…");
        QTest::newRow("exactly 28") << ""
                                    << "" << QString(28, QLatin1Char('y')) << QString(28, QLatin1Char('y'));
        // A prompt of nothing but headings and blanks offers no line, so the fixed word "task" is
        // used and the label is not empty.
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "# only a heading\n  "
                                 << "task";
    }
    void label() {
        QFETCH(QString, title);
        QFETCH(QString, agent);
        QFETCH(QString, prompt);
        QFETCH(QString, label);
        Task t;
        t.title = title;
        t.agent = agent;
        t.prompt = prompt;
        QCOMPARE(t.label(), label);
    }

    void resolved_prompt_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("context");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QString>("expected");
        // The placeholder is replaced where it stands, with the result trimmed and no head line
        // added. The blank result leaves no separator behind, since it is dropped before joining.
        QTest::newRow("placeholder in mid-sentence, a blank result dropped")
            << "Fix {{input}} now." << true << QStringList{"  ", " the bug "} << "Fix the bug now.";
        // Without a placeholder the results go after the trimmed prompt, under the head line, with
        // "---" between them.
        QTest::newRow("two results appended under the head line")
            << " Summarise. " << true << QStringList{"one", "two"}
            << "Summarise.\n\nHere is what the previous step produced:\n\none\n\n---\n\ntwo";
        QTest::newRow("context off tells nothing")
            << "Summarise." << false << QStringList{"one", "two"} << "Summarise.";
        QTest::newRow("only the placeholder, no results") << "{{input}}" << true << QStringList{} << "";
        // A prompt that is just the placeholder passes the joined results on as they are, without
        // a head line.
        QTest::newRow("only the placeholder hands answers on")
            << "{{input}}" << true << QStringList{"A", "B"} << "A\n\n---\n\nB";
        // The placeholder is removed even when nothing may be passed on, so the agent does not see
        // the raw marker. The spaces on both sides remain, which gives two in a row.
        QTest::newRow("placeholder with context off vanishes")
            << "Do {{input}} this" << false << QStringList{"A"} << "Do  this";
        QTest::newRow("placeholder twice") << "{{input}} / {{input}}" << true << QStringList{"A"} << "A / A";
        QTest::newRow("no results, no head line") << "Go." << true << QStringList{} << "Go.";
    }
    void resolved_prompt() {
        QFETCH(QString, prompt);
        QFETCH(bool, context);
        QFETCH(QStringList, results);
        QFETCH(QString, expected);
        Task t;
        t.prompt = prompt;
        t.context = context;
        QCOMPARE(t.resolved_prompt(results), expected);
    }

    void new_tasks_have_fresh_ids_and_defaults() {
        Flow flow;
        QVERIFY(!flow.add_task().get()->id.isEmpty());
        const auto t = flow.add_task(QStringLiteral("T"), QStringLiteral("a"), QStringLiteral("p"), 96, 104);
        QVERIFY(is_hex8(t->id));
        QVERIFY(t->id != flow.tasks[0]->id);
        QCOMPARE(t->w, hd::TASK_W);
        QCOMPARE(t->h, hd::TASK_H);
        QCOMPARE(t->x, 96);
        QVERIFY(t->context);
        // The lookup gives back the same object and not a copy, so a change made through either
        // pointer is a change to the flow.
        QCOMPARE(flow.task(t->id), t);
    }
};

HD_TEST_MAIN(TestAgentFlow)
#include "tst_agent_flow.moc"
