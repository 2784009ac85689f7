// Findings read out of agents' Markdown answers, the files they name inside the project, and the
// todo cards they become on the project's board.
#include "agents/findings.h"
#include "base/todos.h"
#include "tests/support/run_recorder.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using hd::Finding;
using namespace hd::test;

namespace {

// "title|body|section" per finding, joined by " ## ".
QString shape(const std::vector<Finding>& found) {
    // An empty body or section still leaves its bar, so a finding with a title alone reads
    // "first||", and no findings at all give an empty string.
    QStringList out;
    for (const Finding& f : found)
        out << f.title + QLatin1Char('|') + f.body + QLatin1Char('|') + f.section;
    return out.join(QStringLiteral(" ## "));
}

} // namespace

// The data-driven tests pair a _data slot with the slot of the same name. QtTest runs the latter
// once per row, so each row gets fresh local objects.
class TestFindings : public QObject {
    Q_OBJECT

  private slots:
    void reading_answers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        // The numbering, bold marks and backticks go from the title, the indented lines become the
        // body with their common indent removed, and the heading above becomes the section.
        QTest::newRow("severity heading over a numbered item with detail")
            << "Review done.\n\n## High\n\n1. **SQL injection** in `db/query.py`\n"
               "   - user input reaches the query\n   - no escaping\n"
            << "SQL injection in db/query.py|- user input reaches the query\n- no escaping|High";
        // Ticked and unticked boxes are both findings; the box and the blanks after it are
        // dropped.
        QTest::newRow("task boxes") << "- [ ] first\n- [x] second\n- [X]   third"
                                    << "first|| ## second|| ## third||";
        // One blank of indent is not enough to make a bullet a child, so b is a sibling of a. Two
        // blanks are, so c goes into the body of b.
        QTest::newRow("siblings at 0 and 1, detail at 2") << "- a\n - b\n  - c"
                                                          << "a|| ## b|- c|";
        // The prose line closes the first list. Without a fresh base indent, the bullet at four
        // blanks would count as detail of "one"; here it is an item, and the one at six is its
        // detail.
        QTest::newRow("prose ends the list; a later list measured afresh")
            << "- one\nSome prose.\n    - two\n      - two detail"
            << "one|| ## two|- two detail|";
        // The blank line is kept inside the body, while the line break at the end is trimmed away.
        QTest::newRow("continuation lines and blank lines join the body")
            << "* item\n  more text\n\n  after blank\n"
            << "item|more text\n\nafter blank|";
        // The fence lines lose the item's indent, but the line between them keeps its own two
        // blanks, since the text inside a fence is not reshaped.
        QTest::newRow("a bullet inside a fence is body")
            << "- run this:\n  ```\n  - not an item\n  ```\n- next"
            << "run this|```\n  - not an item\n```| ## next||";
        // The bullet inside the fence must not open an item, and there is no earlier item whose
        // body could take the fence.
        QTest::newRow("a fence with no item open is dropped") << "```\n- inside\n```\n- real"
                                                              << "real||";
        QTest::newRow("links, emphasis and trailing colons cleaned")
            << "+ [Open redirect](https://x.io/a) in __login__ handler::\n"
            << "Open redirect in login handler||";
        QTest::newRow("underscores inside names survive") << "- rename my_var in user_model.py"
                                                          << "rename my_var in user_model.py||";
        // Once the markers are removed nothing is left for a title, so no finding is made.
        QTest::newRow("item of markers only is dropped") << "- **\n- real"
                                                         << "real||";
        // With no list items, headings become the findings. "Report" has no text of its own and
        // serves as the section of both, even though the second heading lies one level deeper than
        // the first.
        QTest::newRow("heading form: two findings")
            << "# Report\n\n## Leak in cache\nThe cache grows.\n\n### Slow start\nStartup takes 9s.\n"
            << "Leak in cache|The cache grows.|Report ## Slow start|Startup takes 9s.|Report";
        // A single heading with text is an ordinary answer, so the heading form needs at least
        // two.
        QTest::newRow("heading form: one heading gives none") << "## Only one\nText under it."
                                                              << "";
        // If the fenced line counted as a heading there would be three findings and A would lose
        // its body.
        QTest::newRow("heading inside a fence is not a heading")
            << "## A\n```\n## not a heading\n```\n## B\nb"
            << "A|```\n## not a heading\n```| ## B|b|";
        // Because the answer has a list item, the heading is only the item's section and not a
        // finding.
        QTest::newRow("closing hashes dropped") << "## Title ##\n- x"
                                                << "x||Title";
        QTest::newRow("empty answer") << ""
                                      << "";
        QTest::newRow("plain prose") << "All good, nothing found."
                                     << "";
        // The tab before the second bullet indents it far enough to be detail of the first.
        QTest::newRow("tabs count as four blanks") << "-\titem\n\t- detail"
                                                   << "item|- detail|";
        // The carriage returns must not survive in titles or bodies, where they would break the
        // comparison.
        QTest::newRow("windows line breaks") << "- a\r\n  body\r\n- b"
                                             << "a|body| ## b||";
    }
    void reading_answers() {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        QCOMPARE(shape(hd::parse_findings(answer)), expected);
    }

    void long_titles_are_cut_at_a_blank() {
        QString line;
        // Thirty rounds of five characters give 150, and trimming the last blank leaves 149, well
        // over the title limit.
        while (line.size() < 150)
            line += QStringLiteral("word ");
        line = line.trimmed();
        const auto found = hd::parse_findings(QStringLiteral("- ") + line + QStringLiteral("\n  detail"));
        QCOMPARE(int(found.size()), 1);
        QVERIFY(found[0].title.endsWith(QStringLiteral("…")));
        // The limit is 100 characters of text plus the ellipsis.
        QVERIFY(found[0].title.size() <= 101);
        // Twenty words and the 19 blanks between them take 99 characters, so the last blank within
        // the limit is at index 99.
        QCOMPARE(found[0].title, line.left(99) + QStringLiteral("…")); // cut at the blank after "word" x20
        // A cut title would lose text, so the whole line is put at the head of the body, with a
        // blank line before the detail.
        QCOMPARE(found[0].body, line + QStringLiteral("\n\ndetail"));
        // No blank after the 40th character: cut after exactly 100 characters.
        const QString solid = QString(120, QLatin1Char('x'));
        QCOMPARE(hd::parse_findings(QStringLiteral("- ") + solid)[0].title,
                 QString(100, QLatin1Char('x')) + QStringLiteral("…"));
        // The heading form keeps no copy of the whole line.
        const auto headed =
            hd::parse_findings(QStringLiteral("## ") + line + QStringLiteral("\nx\n## second\ny"));
        QCOMPARE(int(headed.size()), 2);
        // This title is cut as well, yet the body holds just the text under the heading.
        QCOMPARE(headed[0].body, QStringLiteral("x"));
    }

    void at_most_two_hundred() {
        QString answer;
        for (int i = 0; i < 250; ++i)
            answer += QStringLiteral("- item %1\n").arg(i);
        const auto found = hd::parse_findings(answer);
        // Counting starts at 0, so "item 199" as the last title shows that the first 200 are kept
        // and the remaining 50 dropped.
        QCOMPARE(int(found.size()), hd::MAX_FINDINGS);
        QCOMPARE(found.back().title, QStringLiteral("item 199"));
    }

    void file_references_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("path"); // relative to the project, or "" for none
        QTest::addColumn<int>("line");
        // The file in the project has one line, so 42 also shows that the number is passed on
        // without being checked against the file.
        QTest::newRow("relative with line") << "see src/app.py:42 for it"
                                            << "src/app.py" << 42;
        // A name that looks like a file but does not exist must not end the search. A line of 0
        // means that none was given.
        QTest::newRow("missing skipped for the next") << "nope.py then src/app.py"
                                                      << "src/app.py" << 0;
        // The file exists, but an unquoted path is split at its blanks, and the remaining piece
        // "space/x.txt" is not in the project.
        QTest::newRow("file with spaces dir") << "in dir with space/x.txt"
                                              << "" << 0;
        QTest::newRow("backslashes") << "src\\app.py:7"
                                     << "src/app.py" << 7;
        // The tail of the address matches a real project file, so the address has to be passed
        // over as a whole.
        QTest::newRow("web address yields none") << "https://example.com/src/app.py"
                                                 << "" << 0;
        QTest::newRow("prose number") << "roughly 3.5x faster"
                                      << "" << 0;
        // The file exists next to the project folder, so it is refused for its place and not for
        // being missing.
        QTest::newRow("dot dot out of the project") << "../outside.txt"
                                                    << "" << 0;
        // The dots are resolved before the check, and the path comes back without them.
        QTest::newRow("dot dot back in") << "src/../src/app.py"
                                         << "src/app.py" << 0;
        // The path looks as if it were inside the project, so the link has to be followed before
        // deciding.
        QTest::newRow("a link leading out") << "escape/secret.txt"
                                            << "" << 0;
        QTest::newRow("folder is no file") << "src.d/ and src"
                                           << "" << 0;
        QTest::newRow("unicode name")
            << QString::fromUtf8("voir données/résumé.md") << QString::fromUtf8("données/résumé.md") << 0;
    }
    void file_references() {
        QFETCH(QString, text);
        QFETCH(QString, path);
        QFETCH(int, line);
        QTemporaryDir base;
        // The project is a subfolder of the temporary folder, which leaves room for real files
        // beside it that must not be found.
        const QString root = base.filePath(QStringLiteral("project"));
        QVERIFY(write_text(root + QStringLiteral("/src/app.py"), "print(1)\n"));
        QVERIFY(write_text(root + QStringLiteral("/dir with space/x.txt"), "x"));
        QVERIFY(write_text(root + QString::fromUtf8("/données/résumé.md"), "x"));
        QVERIFY(write_text(base.filePath(QStringLiteral("outside.txt")), "secret"));
        QVERIFY(write_text(base.filePath(QStringLiteral("elsewhere/secret.txt")), "secret"));
        QVERIFY(QFile::link(base.filePath(QStringLiteral("elsewhere")), root + QStringLiteral("/escape")));
        const hd::FileRef ref = hd::find_file(text, root);
        // When no file is expected, only the empty path is compared and the row's line number is
        // not looked at.
        if (path.isEmpty()) {
            QCOMPARE(ref.path, QString());
        } else {
            QCOMPARE(ref.path, root + QLatin1Char('/') + path);
            QCOMPARE(ref.line, line);
        }
    }

    void absolute_paths_only_inside_the_project() {
        QTemporaryDir base;
        const QString root = base.filePath(QStringLiteral("p"));
        QVERIFY(write_text(root + QStringLiteral("/a.txt"), "a"));
        QVERIFY(write_text(base.filePath(QStringLiteral("b.txt")), "b"));
        // An absolute path is accepted when it lies under the root, and its line number is split
        // off as for a relative one.
        QCOMPARE(hd::find_file(QStringLiteral("at ") + root + QStringLiteral("/a.txt:3"), root),
                 (hd::FileRef{root + QStringLiteral("/a.txt"), 3}));
        QCOMPARE(hd::find_file(base.filePath(QStringLiteral("b.txt")), root).path, QString());
        QCOMPARE(hd::find_file(QStringLiteral("/etc/passwd.txt /etc/hostname"), root).path, QString());
        // Without a text there is nothing to find, and without a root nothing counts as inside,
        // even though a.txt exists in the project.
        QCOMPARE(hd::find_file(QString(), root).path, QString());
        QCOMPARE(hd::find_file(QStringLiteral("a.txt"), QString()).path, QString());
    }

    void findings_find_their_file_in_title_then_body() {
        QTemporaryDir project;
        QVERIFY(write_text(project.filePath(QStringLiteral("ui/logo.png")), "not really a png"));
        QVERIFY(write_text(project.filePath(QStringLiteral("src/main.cpp")), "int main(){}"));
        const auto found = hd::parse_findings(
            QStringLiteral(
                "- Blurry `ui/logo.png`\n  also src/main.cpp:1\n- Crash\n  in src/main.cpp:12\n- None"),
            project.path());
        QCOMPARE(int(found.size()), 3);
        // The title's file wins. The body also names src/main.cpp:1, but neither that path nor its
        // line is taken, so the line stays 0.
        QCOMPARE(found[0].file, project.filePath(QStringLiteral("ui/logo.png")));
        QCOMPARE(found[0].line, 0);
        // The file holds plain text, so the answer comes from the suffix and not from the content.
        QVERIFY(hd::is_image(found[0].file));
        QCOMPARE(found[1].file, project.filePath(QStringLiteral("src/main.cpp")));
        QCOMPARE(found[1].line, 12);
        QCOMPARE(found[2].file, QString());
    }

    void images_by_suffix_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("image");
        // The suffixes are turned to upper case here, so each row also shows that case does not
        // matter.
        for (const char* s : hd::FINDING_IMAGE_SUFFIXES)
            QTest::newRow(s) << QStringLiteral("a/b") + QString::fromLatin1(s).toUpper() << true;
        QTest::newRow("pdf") << "a.pdf" << false;
        // The name equals a suffix without its dot, which must not be enough.
        QTest::newRow("no suffix") << "png" << false;
        QTest::newRow("double suffix") << "a.png.txt" << false;
    }
    void images_by_suffix() {
        QFETCH(QString, path);
        QFETCH(bool, image);
        QCOMPARE(hd::is_image(path), image);
    }

    void todo_text_names_the_origin_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("expected");
        // The blanks around the body are trimmed, and a blank line sets the origin apart from it.
        QTest::newRow("all three") << "  detail  "
                                   << "security-auditor"
                                   << "Audit the login"
                                   << "High"
                                   << QString::fromUtf8(
                                          "detail\n\nFrom security-auditor · Audit the login · High");
        // An empty agent name stands for a run without an agent and is written out as "plain
        // Claude".
        QTest::newRow("plain Claude")
            << "body"
            << ""
            << "Audit"
            << "High" << QString::fromUtf8("body\n\nFrom plain Claude · Audit · High");
        // An empty body leaves no blank lines at the top, and an empty section leaves no trailing
        // dot.
        QTest::newRow("no body, no section") << ""
                                             << ""
                                             << "Audit"
                                             << "" << QString::fromUtf8("From plain Claude · Audit");
    }
    void todo_text_names_the_origin() {
        QFETCH(QString, body);
        QFETCH(QString, agent);
        QFETCH(QString, task);
        QFETCH(QString, section);
        QFETCH(QString, expected);
        Finding f;
        f.title = QStringLiteral("Title");
        f.body = body;
        f.section = section;
        const auto [title, text] = f.as_todo(agent, task);
        QCOMPARE(title, QStringLiteral("Title"));
        QCOMPARE(text, expected);
    }

    void norm_title_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("norm");
        // Runs of blanks, tabs and line breaks shrink to one blank and the ends are trimmed, so
        // titles that differ only in spacing or case compare equal.
        QTest::newRow("case and spacing") << "  Fix  the\tLOGIN \n"
                                          << "fix the login";
        QTest::newRow("empty") << ""
                               << "";
    }
    void norm_title() {
        QFETCH(QString, title);
        QFETCH(QString, norm);
        QCOMPARE(hd::norm_title(title), norm);
    }

    void findings_go_on_the_board_once() {
        Sandbox sandbox;
        QTemporaryDir project;
        // This card is already on the board, so "old ONE" below has to be recognised as a
        // duplicate of it.
        QVERIFY(hd::save_todos(project.path(), {hd::Todo::make(QStringLiteral("Old one"))}));
        const auto found = hd::parse_findings(
            QStringLiteral("## High\n- Fix the LOGIN\n  because\n- fix  the login\n- old ONE\n- New thing"));
        const hd::BoardResult first =
            hd::put_on_board(project.path(), found, QStringLiteral("auditor"), QStringLiteral("Audit"));
        // "Fix the LOGIN" and "New thing" go on. "fix  the login" repeats an item of the same
        // batch and "old ONE" one on the board, so duplicates are looked for in both places.
        QCOMPARE(first.added, 2);
        QCOMPARE(first.skipped, 2);
        QCOMPARE(first.note(), QStringLiteral("2 on the board, 2 already there"));
        // The result carries the titles in normalised form, so callers must normalise a title
        // before looking it up.
        QVERIFY(first.titles.contains(QStringLiteral("fix the login")));
        const auto todos = hd::load_todos(project.path());
        // One old card plus two new ones, with the new ones appended after the old.
        QCOMPARE(int(todos.size()), 3);
        // The card keeps the title as written; the normalised form is only used for comparing.
        QCOMPARE(todos[1].title, QStringLiteral("Fix the LOGIN"));
        QCOMPARE(todos[1].body, QString::fromUtf8("because\n\nFrom auditor · Audit · High"));
        QCOMPARE(todos[1].status, QStringLiteral("todo"));
        // The second time nothing is written.
        const QByteArray before = read_bytes(project.filePath(QStringLiteral(".harrowdeck/todos.json")));
        const hd::BoardResult second = hd::put_on_board(project.path(), found, {}, QStringLiteral("Audit"));
        // All four titles are now known. The agent differs from the first call, which shows that
        // matching goes by title alone.
        QCOMPARE(second.added, 0);
        QCOMPARE(second.note(), QStringLiteral("4 already there"));
        QCOMPARE(read_bytes(project.filePath(QStringLiteral(".harrowdeck/todos.json"))), before);
        // An empty list has a note of its own instead of two zero counts.
        QCOMPARE(hd::put_on_board(project.path(), {}, {}, {}).note(), QStringLiteral("nothing to add"));
        QVERIFY(hd::board_titles(project.path()).contains(QStringLiteral("new thing")));
    }

    void board_write_failure_marks_nothing() {
        Sandbox sandbox;
        SmallDisk disk(sandbox.path("disk"), 256);
        HD_REQUIRE_SMALL_DISK(disk);
        const QString project = disk.path() + QStringLiteral("/project");
        // Saved while there is still room, so that the failing write has an existing board it
        // could damage.
        QVERIFY(hd::save_todos(project, {hd::Todo::make(QStringLiteral("kept"))}));
        const QByteArray before = read_bytes(project + QStringLiteral("/.harrowdeck/todos.json"));
        QVERIFY(disk.fill());
        QString answer;
        // 150 findings stay under the limit of 200, so none is cut off, and with 300 characters in
        // each line the new board needs over 45,000 characters.
        for (int i = 0; i < 150; ++i)
            answer += QStringLiteral("- finding %1 %2\n").arg(i).arg(QString(300, QLatin1Char('z')));
        const hd::BoardResult r = hd::put_on_board(project, hd::parse_findings(answer), {}, {});
        QVERIFY(r.write_failed);
        // No title may be reported as being on the board when nothing was stored.
        QVERIFY(r.titles.isEmpty());
        QCOMPARE(r.note(), QStringLiteral("Could not write .harrowdeck/todos.json."));
        // The old file must survive byte for byte, not truncated or half written.
        QCOMPARE(read_bytes(project + QStringLiteral("/.harrowdeck/todos.json")), before);
    }
};

HD_TEST_MAIN(TestFindings)
#include "tst_findings.moc"
