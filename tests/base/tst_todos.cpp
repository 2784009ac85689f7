// The todo file: what the board, flows and phones read and write.
#include "base/json_io.h"
#include "base/todos.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFileInfo>

using hd::Todo;
using hd::test::Sandbox;

namespace {
// Hand-written input goes straight to this path and saved bytes are read back from it, so the
// tests check the file itself and not only what load_todos makes of it.
QString todos_file(const QString& proj) {
    return proj + "/.harrowdeck/todos.json";
}
QString issues_file(const QString& proj) {
    return proj + "/.harrowdeck/issues.json";
}
} // namespace

// Every slot builds its own Sandbox, so no test sees files another one wrote. The two slots ending
// in _data fill the rows for the slot of the same name without the suffix, which Qt Test then runs
// once per row.
class TodosTest : public QObject {
    Q_OBJECT
  private slots:
    void no_folder_loads_empty_and_creates_nothing() {
        Sandbox box;
        const QString proj = box.path("proj");
        QVERIFY(QDir().mkpath(proj));
        QVERIFY(hd::load_todos(proj).empty());
        // Loading must have no side effects: merely looking at a project may not leave a folder in
        // it.
        QVERIFY(!QFileInfo::exists(proj + "/.harrowdeck"));
    }

    void round_trip_keeps_order_ids_and_times() {
        Sandbox box;
        const QString proj = box.path("proj");
        std::vector<Todo> list = {Todo::make("First"), Todo::make("Café ☕ 😀", "body\nline 2", "doing"),
                                  Todo::make("Third", "", "done")};
        // A fixed time makes the start of the file predictable for the exact comparison below.
        list[0].created = 1700000000;
        QVERIFY(hd::save_todos(proj, list));
        const auto back = hd::load_todos(proj);
        QCOMPARE(int(back.size()), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(back[i].title, list[i].title);
            QCOMPARE(back[i].body, list[i].body);
            QCOMPARE(back[i].status, list[i].status);
            QCOMPARE(back[i].created, list[i].created);
            QCOMPARE(back[i].id, list[i].id);
            QVERIFY(QRegularExpression("^[0-9a-f]{12}$").match(back[i].id).hasMatch());
        }
        const QByteArray text = hd::test::read_bytes(todos_file(proj));
        for (char c : text)
            QVERIFY(uchar(c) < 0x80); // pure ASCII
        // U+1F600 lies above U+FFFF, so JSON escapes it as a surrogate pair: 0x1F600 - 0x10000 =
        // 0xF600, whose top ten bits give d83d and low ten bits de00.
        QVERIFY(text.contains("\\ud83d\\ude00"));
        // Key order and the two-space indent are fixed too. The compared prefix ends after the
        // time, before any id, because ids can't be known in advance.
        QVERIFY(text.startsWith(
            "{\n  \"version\": 3,\n  \"todos\": [\n    {\n      \"title\": \"First\",\n"
            "      \"body\": \"\",\n      \"status\": \"todo\",\n      \"created\": 1700000000,\n"));
        QVERIFY(!text.endsWith('\n'));
        // The lone * makes git ignore everything in the folder, this .gitignore included, so
        // saving cards never shows up in the project's git status.
        QCOMPARE(hd::test::read_bytes(proj + "/.harrowdeck/.gitignore"),
                 QByteArray("# Created by harrowdeck; not part of your project.\n*\n"));
    }

    void empty_list_is_written_as_empty_array() {
        Sandbox box;
        const QString proj = box.path("proj");
        QVERIFY(hd::save_todos(proj, {}));
        QCOMPARE(hd::test::read_bytes(todos_file(proj)),
                 QByteArray("{\n  \"version\": 3,\n  \"todos\": []\n}"));
    }

    void which_file_is_read_data() {
        QTest::addColumn<QByteArray>("todos"); // empty: no such file
        QTest::addColumn<QByteArray>("issues");
        QTest::addColumn<QStringList>("titles");
        const QByteArray old_cards =
            R"({"issues": [{"title": "Old one", "done": true}, {"title": "Old two"}]})";
        // If an empty list fell back to the old file, deleting the last card would bring the old
        // ones back.
        QTest::newRow("empty todos.json wins")
            << QByteArray(R"({"version": 3, "todos": []})") << old_cards << QStringList();
        QTest::newRow("broken todos.json falls back") << QByteArray("{\"version\": 3, \"todos\": [")
                                                      << old_cards << QStringList({"Old one", "Old two"});
        QTest::newRow("only the old file")
            << QByteArray() << old_cards << QStringList({"Old one", "Old two"});
        QTest::newRow("null parses and settles it") << QByteArray("null") << old_cards << QStringList();
        QTest::newRow("top level array")
            << QByteArray(R"([{"title": "x"}])") << QByteArray() << QStringList();
        QTest::newRow("todos is a string")
            << QByteArray(R"({"todos": "x"})") << QByteArray() << QStringList();
        QTest::newRow("todos is a number") << QByteArray(R"({"todos": 5})") << QByteArray() << QStringList();
        QTest::newRow("issues under todos.json")
            << QByteArray(R"({"todos": [], "issues": [{"title": "Kept"}]})") << QByteArray()
            << QStringList({"Kept"});
        // The byte 0xff can't occur in UTF-8, so the whole file counts as unreadable and the old
        // one is used.
        QTest::newRow("bad utf8 passed over") << QByteArray("{\"todos\": [{\"title\": \"\xff\"}]}")
                                              << old_cards << QStringList({"Old one", "Old two"});
        // Of seven elements two survive. A string, an empty, null or zero title and a missing
        // title are dropped; a title of two spaces is kept untrimmed.
        QTest::newRow("skips bad elements")
            << QByteArray(
                   R"({"todos": ["text", {"title": ""}, {"title": null}, {"title": 0}, {"title": "  "}, {"body": "x"}, {"title": "Last"}]})")
            << QByteArray() << QStringList({"  ", "Last"});
    }
    void which_file_is_read() {
        QFETCH(QByteArray, todos);
        QFETCH(QByteArray, issues);
        QFETCH(QStringList, titles);
        Sandbox box;
        const QString proj = box.path("proj");
        if (!todos.isEmpty()) QVERIFY(hd::test::write_text(todos_file(proj), todos));
        if (!issues.isEmpty()) QVERIFY(hd::test::write_text(issues_file(proj), issues));
        QStringList got;
        for (const Todo& t : hd::load_todos(proj))
            got << t.title;
        QCOMPARE(got, titles);
    }

    void fields_are_read_leniently() {
        Sandbox box;
        const QString proj = box.path("proj");
        QVERIFY(hd::test::write_text(todos_file(proj), R"({"todos": [
            {"title": "a", "done": true},
            {"title": "b", "status": "blocked"},
            {"title": "c", "status": "doing", "done": true},
            {"title": "d", "done": "yes", "created": 1700000000.9},
            {"title": "e", "created": "1700000001", "body": null},
            {"title": "f", "created": "soon", "body": 42},
            {"title": 7, "id": "custom-id"}
        ]})"));
        const auto list = hd::load_todos(proj);
        QCOMPARE(int(list.size()), 7);
        // Without a status the older "done" flag decides.
        QCOMPARE(list[0].status, QString("done"));
        QCOMPARE(list[1].status, QString("todo"));
        // A known status beats the flag, so this card stays in "doing" although done is true.
        QCOMPARE(list[2].status, QString("doing"));
        // The flag need not be a boolean: the string "yes" counts as set.
        QCOMPARE(list[3].status, QString("done"));
        // The fraction is cut off, not rounded: 1700000000.9 becomes 1700000000.
        QCOMPARE(list[3].created, 1700000000LL);
        QCOMPARE(list[4].created, 1700000001LL);
        QCOMPARE(list[4].body, QString());
        // Text that isn't a number gives 0 and does not cost the card.
        QCOMPARE(list[5].created, 0LL);
        QCOMPARE(list[5].body, QString("42"));
        QCOMPARE(list[6].title, QString("7"));
        // An id already in the file is kept as it is, even when it isn't twelve hex digits like
        // the generated ones.
        QCOMPARE(list[6].id, QString("custom-id"));
    }

    void missing_id_changes_until_saved() {
        Sandbox box;
        const QString proj = box.path("proj");
        QVERIFY(hd::test::write_text(todos_file(proj), R"({"todos": [{"title": "no id"}]})"));
        const QString first = hd::load_todos(proj)[0].id;
        const QString second = hd::load_todos(proj)[0].id;
        // A card stored without an id gets a fresh one on each load, so an id from one load can't
        // be used to find the card in the next.
        QVERIFY(first != second);
        // Saving writes down the id that this load made up, which is why the two loads below
        // agree.
        QVERIFY(hd::save_todos(proj, hd::load_todos(proj)));
        QCOMPARE(hd::load_todos(proj)[0].id, hd::load_todos(proj)[0].id);
    }

    void saving_after_the_old_file_leaves_it_alone() {
        Sandbox box;
        const QString proj = box.path("proj");
        const QByteArray old_cards = R"({"issues": [{"title": "Old"}]})";
        QVERIFY(hd::test::write_text(issues_file(proj), old_cards));
        auto list = hd::load_todos(proj);
        list.push_back(Todo::make("New"));
        QVERIFY(hd::save_todos(proj, list));
        QCOMPARE(hd::test::read_bytes(issues_file(proj)), old_cards);
        // Changing the old file after the save shows that it is no longer read: the titles must
        // still be "Old" and "New", not "Changed".
        QVERIFY(hd::test::write_text(issues_file(proj), R"({"issues": [{"title": "Changed"}]})"));
        QStringList titles;
        for (const Todo& t : hd::load_todos(proj))
            titles << t.title;
        QCOMPARE(titles, QStringList({"Old", "New"}));
    }

    void failed_save_keeps_old_file() {
        Sandbox box;
        const QString proj = box.path("proj");
        QVERIFY(hd::save_todos(proj, {Todo::make("kept")}));
        const QByteArray before = hd::test::read_bytes(todos_file(proj));
        QVERIFY(QDir().mkpath(todos_file(proj) + ".tmp"));
        QVERIFY(!hd::save_todos(proj, {Todo::make("lost")}));
        QCOMPARE(hd::test::read_bytes(todos_file(proj)), before);
        // Here the project path is a regular file, so no .harrowdeck folder can be made under it
        // and the save must return false.
        QVERIFY(hd::test::write_text(box.path("file-project"), "x"));
        QVERIFY(!hd::save_todos(box.path("file-project"), {Todo::make("x")}));
    }

    void prompt_text_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("title only") << "Fix login"
                                    << ""
                                    << "Fix login";
        QTest::newRow("with body") << "Fix login"
                                   << "It fails"
                                   << "Fix login\n\nIt fails";
        // A body of nothing but spaces counts as no body, so no blank lines trail the title.
        QTest::newRow("body of spaces") << "Fix login"
                                        << "   "
                                        << "Fix login";
        QTest::newRow("leading spaces kept without body") << "  Fix"
                                                          << ""
                                                          << "  Fix";
        // With a body the title loses its leading spaces; without one, as in the row above, it
        // passes through unchanged.
        QTest::newRow("leading spaces lost with body") << "  Fix"
                                                       << "now"
                                                       << "Fix\n\nnow";
    }
    void prompt_text() {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, prompt);
        Todo t = Todo::make(title, body);
        QCOMPARE(t.as_prompt(), prompt);
    }

    void columns_and_statuses() {
        QCOMPARE(QString(hd::COLUMNS[1].second), QString("In progress"));
        QVERIFY(hd::is_todo_status("done"));
        // Status names are case-sensitive.
        QVERIFY(!hd::is_todo_status("Done"));
        QCOMPARE(Todo::make("x", "", "weird").status, QString("todo"));
    }
};

HD_TEST_MAIN(TodosTest)
#include "tst_todos.moc"
