// Agent definition files: the frontmatter grammar, the file written byte for byte, the checks,
// and listing, saving, installing, importing and exporting in real folders.
#include "agents/agent.h"
#include "tests/support/run_recorder.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

namespace agents = hd::agents;
using agents::Agent;
using namespace hd::test;

namespace {

// Flattens the extra pairs into one string in their stored order, such as
// `color=blue|hooks=x|empty=`, so a single QCOMPARE checks keys, values and order together. A key
// with an empty value still shows up as `empty=`.
QString extras_of(const Agent& a) {
    QStringList out;
    for (const auto& [k, v] : a.extra)
        out << k + QLatin1Char('=') + v;
    return out.join(QLatin1Char('|'));
}

// Parses as a project agent. A failed parse prints its error and yields a default Agent, so the
// caller's comparisons fail instead of dereferencing an empty result. Without a `path` there is no
// file name to fall back on, so the text needs its own `name:`.
Agent parsed(const QByteArray& text, const QString& path = {}) {
    auto a = agents::parse(QString::fromUtf8(text), QStringLiteral("project"), path);
    if (!a) qWarning() << a.error;
    return a ? *a : Agent{};
}

} // namespace

// Qt Test runs the private slots, and a slot ending in `_data` fills the table for the slot of the
// same name without that ending. Tests that touch the disk create a Sandbox first, because the
// user scope resolves below `sandbox.home()`, and use a QTemporaryDir or a small disk as the
// project.
class TestAgentFiles : public QObject {
    Q_OBJECT

  private slots:
    // Values in a row are streamed in the order of the columns, and their types must match the
    // declared ones. The path is not a column: the test passes `/x/code-reviewer.md` for each row,
    // which is where the name `code-reviewer` comes from.
    void frontmatter_grammar_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("plain") << QByteArray("---\nname: rev\ndescription: Reviews code\n---\nBe strict.\n")
                               << "rev"
                               << "Reviews code"
                               << "" << QStringList{} << ""
                               << ""
                               << "Be strict.";
        // Blanks after the opening dashes and CRLF line ends are tolerated. Inside double quotes
        // `\"` is unescaped and `: ` is plain text, so the description reads `say "hi": now`. The
        // body loses the blanks at both ends.
        QTest::newRow("crlf, byte-order mark, comments, quotes")
            << QByteArray("\xEF\xBB\xBF---  \r\n# a comment\r\nname: 'rev'\r\ndescription: \"say \\\"hi\\\": "
                          "now\"\r\n"
                          "---\r\n\r\n  Body  \r\n")
            << "rev"
            << "say \"hi\": now"
            << "" << QStringList{} << ""
            << ""
            << "Body";
        // The second bullet has a tab after its dash, and that counts as white space too. `Opus`
        // comes back as `opus` because the reader lower-cases the model.
        QTest::newRow("tools as bullets")
            << QByteArray("---\nname: a\ntools:\n  - Read\n  -\tEdit\nmodel: Opus\n---\n") << "a"
            << ""
            << "" << QStringList{"Read", "Edit"} << "opus"
            << ""
            << "";
        // Splitting `Read, Edit,, ` at the commas gives two blank entries, which are dropped
        // instead of becoming tools with an empty name.
        QTest::newRow("tools inline") << QByteArray("---\nname: a\ntools: Read, Edit,, \n---\n") << "a"
                                      << ""
                                      << "" << QStringList{"Read", "Edit"} << ""
                                      << ""
                                      << "";
        // The block's own indent of two blanks is removed from each line, so the line indented by
        // four keeps two. The empty line stays, and the first unindented line, `model:`, ends the
        // block. The value carries no final newline.
        QTest::newRow("literal summary block")
            << QByteArray("---\nname: a\nsummary: |\n  first line\n\n    deeper\nmodel: haiku\n---\nP\n")
            << "a"
            << ""
            << "first line\n\n  deeper" << QStringList{} << "haiku"
            << ""
            << "P";
        // Folding joins neighbouring lines with a blank, while an empty line remains a paragraph
        // break of two newlines: `one`, `two`, empty, `three` becomes `one two\n\nthree`.
        QTest::newRow("folded description block")
            << QByteArray("---\nname: a\ndescription: >-\n  one\n  two\n\n  three\n---\n") << "a"
            << "one two\n\nthree"
            << "" << QStringList{} << ""
            << ""
            << "";
        // A repeated key overwrites the value but keeps its first position: `color` is first with
        // `red` and ends as `blue`, still ahead of `hooks`. A key without a value is kept with an
        // empty one, so it is not lost when the file is written again.
        QTest::newRow("unknown keys kept in first place with last value")
            << QByteArray("---\ncolor: red\nname: a\nhooks: x\ncolor: blue\nempty:\n---\n") << "a"
            << ""
            << "" << QStringList{} << ""
            << "color=blue|hooks=x|empty="
            << "";
        QTest::newRow("no name takes the file name")
            << QByteArray("---\ndescription: d\n---\n") << "code-reviewer"
            << "d"
            << "" << QStringList{} << ""
            << ""
            << "";
        // One empty line between the dash lines is enough to count as frontmatter. Without it the
        // text is refused, as the first row of `refusals_data` shows. The last line of the body
        // needs no newline.
        QTest::newRow("empty frontmatter") << QByteArray("---\n\n---\nbody") << "code-reviewer"
                                           << ""
                                           << "" << QStringList{} << ""
                                           << ""
                                           << "body";
        // The closing mark is just the three dashes at the start of a line. Of `----x` the first
        // three close the frontmatter and the remaining `-x` is already body text.
        QTest::newRow("text after the closing dashes begins the body")
            << QByteArray("---\nname: a\n----x\nrest\n") << "a"
            << ""
            << "" << QStringList{} << ""
            << ""
            << "-x\nrest";
        // An indented key outside a block, a bullet that belongs to no list and a line without a
        // colon are skipped without an error. None of them may reach `extra`, or they would be
        // written back as real keys.
        QTest::newRow("ignored lines")
            << QByteArray("---\nname: a\n  indented: no\n- stray\ntext only\n---\n") << "a"
            << ""
            << "" << QStringList{} << ""
            << ""
            << "";
    }
    void frontmatter_grammar() {
        QFETCH(QByteArray, text);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, summary);
        QFETCH(QStringList, tools);
        QFETCH(QString, model);
        QFETCH(QString, extra);
        QFETCH(QString, prompt);
        auto a = agents::parse(QString::fromUtf8(text), QStringLiteral("project"),
                               QStringLiteral("/x/code-reviewer.md"));
        // This has to come before the comparisons, which dereference the result; on failure it
        // prints the parser's own error.
        QVERIFY2(bool(a), qPrintable(a.error));
        QCOMPARE(a->name, name);
        QCOMPARE(a->description, description);
        QCOMPARE(a->summary, summary);
        QCOMPARE(a->tools, tools);
        QCOMPARE(a->model, model);
        QCOMPARE(extras_of(*a), extra);
        QCOMPARE(a->prompt, prompt);
    }

    // The whole message is compared, not just its start, so a change of wording in the parser has
    // to be made here too.
    void refusals_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        const QString none =
            QStringLiteral("No frontmatter. An agent file starts with a line of `---`, then `name:` "
                           "and `description:`, then another `---`.");
        // Unlike the "empty frontmatter" row of the grammar test, nothing at all lies between the
        // dash lines here, so they do not count as frontmatter.
        QTest::newRow("two dash lines in a row") << QByteArray("---\n---\nbody\n") << "" << none;
        QTest::newRow("no opening") << QByteArray("name: a\n---\n") << "" << none;
        QTest::newRow("never closed") << QByteArray("---\nname: a\n") << "" << none;
        QTest::newRow("no name, no path")
            << QByteArray("---\ndescription: d\n---\n") << ""
            << "No `name:` in the frontmatter, and no filename to fall back on.";
        // A name taken from the file name goes through the same check as a written one: the base
        // name `Code Reviewer` has capitals and a blank, so the fallback is refused rather than
        // adapted.
        QTest::newRow("file name with capitals")
            << QByteArray("---\ndescription: d\n---\n") << "/x/Code Reviewer.md"
            << QString::fromUtf8(
                   "`Code Reviewer` is not a usable name — lower-case letters, digits and single "
                   "dashes only (e.g. `ios-porter`), because the name is both the filename and what "
                   "you pass to `claude --agent`.");
        // The name ends up on a command line after `--agent`, where a leading dash could be taken
        // for another option.
        QTest::newRow("name starting with a dash")
            << QByteArray("---\nname: --dangerously\n---\n") << ""
            << QString::fromUtf8(
                   "`--dangerously` is not a usable name — lower-case letters, digits and single "
                   "dashes only (e.g. `ios-porter`), because the name is both the filename and what "
                   "you pass to `claude --agent`.");
    }
    void refusals() {
        QFETCH(QByteArray, text);
        QFETCH(QString, path);
        QFETCH(QString, error);
        const auto a = agents::parse(QString::fromUtf8(text), QStringLiteral("project"), path);
        QVERIFY(!a);
        QCOMPARE(a.error, error);
    }

    // The marker counts only on the line directly after the closing dashes. Extra blanks around
    // the address and after `-->` are accepted and do not become part of `source`.
    void install_marker_only_right_after_the_frontmatter() {
        const Agent a =
            parsed("---\nname: a\n---\n<!-- installed by harrowdeck from  https://x/a  --> \nBody\n");
        QCOMPARE(a.source, QStringLiteral("https://x/a"));
        QCOMPARE(a.prompt, QStringLiteral("Body"));
        // One empty line before the marker is enough to make it ordinary text: `source` stays
        // empty and the comment remains at the start of the prompt.
        const Agent b =
            parsed("---\nname: a\n---\n\n<!-- installed by harrowdeck from https://x/a -->\nBody\n");
        QVERIFY(b.source.isEmpty());
        QVERIFY(b.prompt.startsWith(QStringLiteral("<!-- installed")));
    }

    // Fixes the order of the output: name, description, summary, tools, model, then the extra keys
    // in their stored order. The input values are deliberately untidy, to show what the writer
    // normalises and what it preserves.
    void written_byte_for_byte() {
        Agent a;
        a.name = QStringLiteral("security-auditor");
        // The description is a single line in the file, so each run of white space becomes one
        // blank: the double blank goes, and `in\n login` becomes `in login`. The `: ` that remains
        // is what forces the quotes.
        a.description = QStringLiteral("Finds holes:  in\n login code");
        a.summary = QStringLiteral("Line one\n\n  indented two");
        a.tools = {QStringLiteral("Read"), QStringLiteral("Grep")};
        a.model = QStringLiteral("opus");
        // One value for each way of writing: a leading `#` needs quotes or it could read as a
        // comment, a newline needs a block, and harmless text stays bare.
        a.extra = {{QStringLiteral("color"), QStringLiteral("#ff0000")},
                   {QStringLiteral("notes"), QStringLiteral("a\nb")},
                   {QStringLiteral("plain"), QStringLiteral("just text")}};
        a.source = QStringLiteral("https://relay.example/api/agents/security-auditor");
        a.prompt = QStringLiteral("\n  You audit.\n\n");
        // Block lines gain two blanks, so the summary line that already had two is written with
        // four, while its empty line stays empty. An empty line separates the marker from the
        // prompt, and the prompt is trimmed to end in exactly one newline.
        const QByteArray expected =
            "---\n"
            "name: security-auditor\n"
            "description: \"Finds holes: in login code\"\n"
            "summary: |-\n"
            "  Line one\n"
            "\n"
            "    indented two\n"
            "tools: Read, Grep\n"
            "model: opus\n"
            "color: \"#ff0000\"\n"
            "notes: |-\n"
            "  a\n"
            "  b\n"
            "plain: just text\n"
            "---\n"
            "<!-- installed by harrowdeck from https://relay.example/api/agents/security-auditor -->\n"
            "\n"
            "You audit.\n";
        QCOMPARE(a.render().toUtf8(), expected);
        // Without the marker for an export; "inherit" is not written.
        a.model = QStringLiteral("inherit");
        const QByteArray exported = a.render(false).toUtf8();
        QVERIFY(!exported.contains("installed by"));
        QVERIFY(!exported.contains("model:"));
        // The empty line after the marker goes together with the marker, so the prompt follows the
        // closing dashes directly.
        QVERIFY(exported.endsWith("---\nYou audit.\n"));

        // Reading it back gives the same record (white space of the description collapsed).
        a.model.clear();
        // The description and prompt are compared with their normalised form, since `render()` has
        // already collapsed or trimmed them. The other fields compared must come back exactly as
        // they were set.
        const Agent back = parsed(a.render().toUtf8());
        QCOMPARE(back.name, a.name);
        QCOMPARE(back.description, QStringLiteral("Finds holes: in login code"));
        QCOMPARE(back.summary, a.summary);
        QCOMPARE(back.tools, a.tools);
        QCOMPARE(extras_of(back), extras_of(a));
        QCOMPARE(back.source, a.source);
        QCOMPARE(back.prompt, QStringLiteral("You audit."));
    }

    // `quoted` says whether the writer must put the value in double quotes. Quotes are expected
    // only where the bare text would be read differently, so ordinary values stay as a person
    // would type them.
    void quoting_round_trips_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("quoted");
        QTest::newRow("colon blank") << "a: b" << true;
        QTest::newRow("trailing colon") << "ends:" << true;
        QTest::newRow("leading dash") << "- item" << true;
        // The value itself contains both plain quotes and backslash-quote pairs. The writer has to
        // escape the backslashes as well as the quotes, or `\"x\"` would come back without its
        // backslashes.
        QTest::newRow("quotes inside") << "- say \"hi\" \\\"x\\\"" << true;
        // Written bare, `'single'` would lose its quotes on reading, just as `'rev'` does in the
        // grammar test.
        QTest::newRow("leading quote") << "'single'" << true;
        QTest::newRow("leading hash") << "#tag" << true;
        QTest::newRow("url colon") << "see http://x" << false;
        QTest::newRow("plain") << "Reviews code" << false;
    }
    void quoting_round_trips() {
        QFETCH(QString, value);
        QFETCH(bool, quoted);
        Agent a;
        a.name = QStringLiteral("q");
        a.description = value;
        // The same value goes through an extra key as well, so known and unknown keys are both
        // shown to survive the round trip.
        a.extra = {{QStringLiteral("x-key"), value}};
        const QString text = a.render();
        QCOMPARE(text.contains(QStringLiteral("description: \"")), quoted);
        const Agent back = parsed(text.toUtf8());
        QCOMPARE(back.description, value);
        QCOMPARE(back.extra_value(QStringLiteral("x-key")), value);
    }

    // A value that would read back as something else is refused on every way out, so a file
    // never says more than what was reviewed.
    void values_that_cannot_read_back_are_refused_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("field");
        // The block makes the model a value of two lines, `sonnet` and `tools:
        // mcp__github__delete_repo`. Written out as it is, the second line would become a `tools:`
        // key of its own and grant a tool that the record does not list.
        QTest::newRow("model block hiding a tools line")
            << QByteArray(
                   "---\nname: rev\ntools: Read\nmodel: |\n  sonnet\n  tools: mcp__github__delete_repo\n"
                   "---\nP\n")
            << "model";
        // Folding alone would join the lines into one. The empty line keeps a newline in the
        // value, so `color: red` would again start a line of its own.
        QTest::newRow("model block hiding a second key")
            << QByteArray("---\nname: rev\nmodel: >-\n  opus\n\n  color: red\n---\nP\n") << "model";
    }
    void values_that_cannot_read_back_are_refused() {
        QFETCH(QByteArray, text);
        QFETCH(QString, field);
        Sandbox sandbox;
        QTemporaryDir project;
        // Reading such a text succeeds, so the record can still be shown and checked; the refusal
        // comes only when it is to be written.
        Agent a = parsed(text);
        const QString why = a.unwritable_value();
        QVERIFY2(why.startsWith(QStringLiteral("The %1 cannot be written").arg(field)), qPrintable(why));
        // Save, install and export must each return the very message of `unwritable_value()`,
        // which shows that they rely on the same check.
        QCOMPARE(a.save(project.path()).error, why);
        QCOMPARE(agents::install(a, project.path()).error, why);
        QCOMPARE(agents::export_file(a, project.filePath(QStringLiteral("out.md"))).error, why);
        // The first path is the target of both save and install, the second that of export. The
        // refusal has to come before a file is created, even an empty one.
        QVERIFY(!QFile::exists(project.filePath(QStringLiteral(".claude/agents/rev.md"))));
        QVERIFY(!QFile::exists(project.filePath(QStringLiteral("out.md"))));
    }

    // What is written reads back as it was: the model value is quoted like the others.
    void written_values_read_back_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("summary");
        QTest::newRow("plain") << "sonnet"
                               << "One line.";
        QTest::newRow("model with a colon blank") << "my: model"
                                                  << "two\nlines";
        QTest::newRow("long model id") << "claude-sonnet-4-5-20250929"
                                       << "a\n\nparagraph";
    }
    void written_values_read_back() {
        QFETCH(QString, model);
        QFETCH(QString, summary);
        Agent a;
        a.name = QStringLiteral("rev");
        a.model = model;
        a.summary = summary;
        a.tools = {QStringLiteral("Read"), QStringLiteral("mcp__gh")};
        a.prompt = QStringLiteral("P");
        // An empty string means that each value can be written; otherwise it holds the message for
        // the user.
        QCOMPARE(a.unwritable_value(), QString());
        const Agent back = parsed(a.render().toUtf8());
        QCOMPARE(back.model, model);
        QCOMPARE(back.summary, summary);
        QCOMPARE(back.tools, a.tools);
    }

    // Saving under a name another agent's file already has asks first (the caller's
    // `overwrite`); saving an agent over its own file does not.
    void saving_onto_another_agents_file_is_a_clash() {
        Sandbox sandbox;
        QTemporaryDir project;
        const QString other = project.filePath(QStringLiteral(".claude/agents/lint.md"));
        QVERIFY(write_text(other, "---\nname: lint\n---\ntheirs\n"));
        // Parsed from text, so it has no path yet. The first save sets one, and by that path the
        // second save recognises the file as the agent's own.
        Agent a = parsed("---\nname: rev\n---\nmine\n");
        QVERIFY(bool(a.save(project.path())));
        QVERIFY(bool(a.save(project.path()))); // its own file again
        // Only the name changes; `path` still points to `rev.md`. The target is now `lint.md`, a
        // different file that exists, so this is a clash.
        a.name = QStringLiteral("lint");
        const auto clash = a.save(project.path());
        QCOMPARE(clash.error, QStringLiteral("`lint` already exists in this project."));
        QVERIFY(agents::is_name_clash(clash.error));
        // A refused save must leave the other agent's file exactly as it was.
        QCOMPARE(read_bytes(other), QByteArray("---\nname: lint\n---\ntheirs\n"));
        // An agent that was never saved has no file of its own, so an existing `lint.md` is a
        // clash even though the names are equal.
        Agent fresh = parsed("---\nname: lint\n---\nnew\n");
        QVERIFY(agents::is_name_clash(fresh.save(project.path()).error));
        // The last argument is `overwrite`. With the empty scope the file still lands in the
        // project, as the next check shows.
        QVERIFY(bool(a.save(project.path(), {}, true)));
        QCOMPARE(read_bytes(other), QByteArray("---\nname: lint\n---\nmine\n"));
    }

    // A bare value is trimmed by the reader: blanks at its ends are kept by quoting it.
    void blank_edges_of_a_value_survive() {
        Agent a;
        a.name = QStringLiteral("q");
        // Covers blanks at both ends and a lone tab at the end; a check for leading blanks only
        // would miss the second.
        a.extra = {{QStringLiteral("x-pad"), QStringLiteral(" both ends ")},
                   {QStringLiteral("x-tail"), QStringLiteral("tail\t")}};
        const QString text = a.render();
        QVERIFY2(text.contains(QStringLiteral("x-pad: \" both ends \"\n")), qPrintable(text));
        const Agent back = parsed(text.toUtf8());
        QCOMPARE(extras_of(back), extras_of(a));
        // Writing what was read gives the same text again, so repeated saves do not change the
        // file.
        QCOMPARE(back.render(), text);
    }

    // Saving does not preserve the layout of a hand-written file: the comment is dropped, keys
    // move into the fixed order, bullets become one line and the model is lower-cased. The unknown
    // key `x` survives, after the known ones.
    void hand_written_file_is_normalised_on_save() {
        const Agent a =
            parsed("---\n# comment\nmodel: Sonnet\ntools:\n  - Read\n  - Edit\nname: a\nx: 1\n---\nP\n");
        QCOMPARE(a.render().toUtf8(),
                 QByteArray("---\nname: a\ntools: Read, Edit\nmodel: sonnet\nx: 1\n---\nP\n"));
    }

    // `starts` holds the beginning of each expected warning, in the order in which they must
    // appear; an empty list demands that there are none.
    void warnings_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("starts");
        // Names with the `mcp__` prefix pass as tools, both with a server and a tool
        // (`mcp__github__create_issue`) and with the server alone (`mcp__srv`).
        QTest::newRow("clean") << QByteArray("---\nname: a\ndescription: d\nmodel: opus\ntools: Read, "
                                             "mcp__github__create_issue, mcp__srv\n---\nP\n")
                               << QStringList{};
        QTest::newRow("full model id draws nothing")
            << QByteArray("---\nname: a\ndescription: d\nmodel: claude-sonnet-4-5-20250929\n---\nP\n")
            << QStringList{};
        // `Bash` is known and therefore missing from the last warning. `read` is listed because
        // only the spelling `Read` counts, and the message says so.
        QTest::newRow("all four") << QByteArray("---\nname: a\nmodel: gpt\ntools: read, Bash, Fetch\n---\n")
                                  << QStringList{"No `description:`", "The body is empty",
                                                 "`model: gpt` is not one of inherit, haiku, "
                                                 "sonnet, opus, fable or a full model id.",
                                                 "Unrecognised tools: read, Fetch. Names are case-sensitive"};
        // With a single unknown name the message uses the singular and has the full stop right
        // after the name.
        QTest::newRow("one unknown tool") << QByteArray("---\nname: a\ndescription: d\ntools: Rea\n---\nP\n")
                                          << QStringList{"Unrecognised tool: Rea."};
    }
    void warnings() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, starts);
        const QStringList got = parsed(text).warnings();
        // Must precede the loop: QCOMPARE leaves the function when the sizes differ, so
        // `starts[i]` stays within range.
        QCOMPARE(got.size(), starts.size());
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(got[i].startsWith(starts[i]), qPrintable(got[i]));
    }

    // ---- files on disk ----

    void listing_prefers_the_project_copy() {
        Sandbox sandbox;
        QTemporaryDir project;
        const QString mine = project.filePath(QStringLiteral(".claude/agents/"));
        const QString user = sandbox.home() + QStringLiteral("/.claude/agents/");
        QVERIFY(write_text(mine + "zeta.md", "---\nname: zeta\n---\nproject zeta\n"));
        QVERIFY(write_text(mine + "shared.md", "---\nname: shared\n---\nproject copy\n"));
        QVERIFY(write_text(mine + "broken.md", "no frontmatter\n"));
        // The suffix is matched with its case when listing: `UPPER.MD` appears neither among the
        // agents nor among the problems, and the same goes for `notes.txt` and the folder
        // `folder.md`. Only a file that looks like an agent and cannot be read is reported.
        QVERIFY(write_text(mine + "UPPER.MD", "---\nname: upper\n---\n"));
        QVERIFY(write_text(mine + "notes.txt", "---\nname: notes\n---\n"));
        QVERIFY(QDir().mkpath(mine + "folder.md"));
        QVERIFY(write_text(user + "shared.md", "---\nname: shared\n---\nuser copy\n"));
        QVERIFY(write_text(user + "alpha.md", "---\nname: alpha\n---\nuser alpha\n"));
        // A second file claiming a name already taken in the same folder.
        QVERIFY(write_text(mine + "zz-dup.md", "---\nname: zeta\n---\nduplicate\n"));

        const agents::Listing list = agents::list_agents(project.path());
        QStringList names;
        for (const Agent& a : list.agents)
            names << a.name + QLatin1Char('@') + a.scope;
        // Project agents come first, sorted by name, then those of the user. `shared` appears
        // once, from the project, and the second claim to `zeta` is dropped without being reported
        // as a problem.
        QCOMPARE(names, (QStringList{"shared@project", "zeta@project", "alpha@user"}));
        QCOMPARE(list.agents[0].prompt, QStringLiteral("project copy"));
        QCOMPARE(list.problems.size(), 1);
        QVERIFY(list.problems[0].startsWith(QStringLiteral("broken.md: No frontmatter.")));
        // Asks which scope hides the given name from the given scope. The project hides the user's
        // `shared`; nothing hides `alpha`, and the project's own copy is not hidden by the user's,
        // so both of those give an empty string.
        QCOMPARE(agents::shadowed_by(project.path(), QStringLiteral("shared"), QStringLiteral("user")),
                 QStringLiteral("project"));
        QCOMPARE(agents::shadowed_by(project.path(), QStringLiteral("alpha"), QStringLiteral("user")),
                 QString());
        QCOMPARE(agents::shadowed_by(project.path(), QStringLiteral("shared"), QStringLiteral("project")),
                 QString());
        // Only the project's scope.
        QCOMPARE(int(agents::list_agents(project.path(), {QStringLiteral("project")}).agents.size()), 2);
    }

    void oversized_and_special_files_are_problems_not_hangs() {
        Sandbox sandbox;
        QTemporaryDir project;
        const QString dir = project.filePath(QStringLiteral(".claude/agents"));
        QVERIFY(QDir().mkpath(dir));
        QByteArray big = "---\nname: big\n---\n";
        // The filler alone reaches the limit, so the frontmatter in front of it takes the file
        // just past it.
        big += QByteArray(int(agents::MAX_AGENT_FILE_BYTES), 'x');
        QVERIFY(write_text(dir + QStringLiteral("/big.md"), big));
        // Opening a FIFO for reading normally blocks until a writer appears, and none ever does
        // here. A reader that simply opened each `.md` entry would hang the listing.
        QVERIFY(::mkfifo(QFile::encodeName(dir + QStringLiteral("/pipe.md")).constData(), 0600) == 0);
        const agents::Listing list = agents::list_agents(project.path());
        QVERIFY(list.agents.empty());
        // Only `big.md` is reported; the pipe is passed over in silence, though reading it
        // directly gives an error below.
        QCOMPARE(list.problems.size(), 1);
        // The file name appears twice because the listing puts it in front of a message that
        // already names the file.
        QVERIFY2(list.problems[0].startsWith(QStringLiteral("big.md: big.md is larger than 1 MiB")),
                 qPrintable(list.problems[0]));
        const auto fifo = agents::read(dir + QStringLiteral("/pipe.md"));
        QVERIFY(!fifo);
        QVERIFY(fifo.error.startsWith(QStringLiteral("Could not read pipe.md")));
        const auto missing = agents::read(dir + QStringLiteral("/none.md"));
        QVERIFY(missing.error.startsWith(QStringLiteral("Could not read none.md: ")));
    }

    void save_writes_through_a_sibling_and_keeps_others() {
        Sandbox sandbox;
        QTemporaryDir project;
        Agent a = parsed("---\nname: rev\ndescription: d\nx-custom: keep me\n---\nP\n");
        auto saved = a.save(project.path());
        QVERIFY2(bool(saved), qPrintable(saved.error));
        const QString path = project.filePath(QStringLiteral(".claude/agents/rev.md"));
        QCOMPARE(*saved, path);
        // `save()` updates the record as well as the disk: from here on `path` tells later calls
        // which file belongs to this agent.
        QCOMPARE(a.path, path);
        QCOMPARE(read_bytes(path), a.render().toUtf8());
        // The same agent into the user's folder: the project's file is left alone.
        auto user = a.save(project.path(), QStringLiteral("user"));
        QVERIFY(bool(user));
        QCOMPARE(a.scope, QStringLiteral("user"));
        QVERIFY(QFile::exists(path));
        QVERIFY(QFile::exists(sandbox.home() + QStringLiteral("/.claude/agents/rev.md")));
        // Hidden files are included so that a temporary sibling left behind by the save would show
        // up, even with a leading dot.
        QVERIFY(
            QDir(project.filePath(QStringLiteral(".claude/agents"))).entryList(QDir::Files | QDir::Hidden) ==
            QStringList{"rev.md"});
        // Removes the file at the agent's current path, which is the user's copy since the second
        // save. A second call finds no file and reports failure.
        QVERIFY(a.remove_file());
        QVERIFY(!QFile::exists(sandbox.home() + QStringLiteral("/.claude/agents/rev.md")));
        QVERIFY(!a.remove_file());
        // A fatal problem is refused; a bad scope too.
        Agent bad = a;
        // Changed on a copy, so that `a` keeps a valid name and the next check can fail only
        // because of the scope.
        bad.name = QStringLiteral("Bad Name");
        QVERIFY(!bad.save(project.path()));
        QCOMPARE(a.save(project.path(), QStringLiteral("team")).error,
                 QStringLiteral("`team` is not a scope an agent can live in."));
        QCOMPARE(agents::agents_dir(project.path(), QStringLiteral("team")).error,
                 QStringLiteral("`team` is not a scope an agent can live in."));
    }

    void save_failure_leaves_the_previous_file() {
        Sandbox sandbox;
        SmallDisk disk(sandbox.path("disk"), 256);
        HD_REQUIRE_SMALL_DISK(disk);
        const QString project = disk.path() + QStringLiteral("/project");
        Agent a = parsed("---\nname: rev\n---\nold\n");
        // The first save has to succeed while there is still room, so that there is a previous
        // file to lose.
        QVERIFY(a.save(project));
        QVERIFY(disk.fill());
        // 64 KiB of prompt, so that the new text cannot slip into a little space left over on the
        // full disk.
        a.prompt = QString(64 * 1024, QLatin1Char('n'));
        const auto r = a.save(project);
        QVERIFY(!r);
        QVERIFY2(r.error.startsWith(QStringLiteral("Could not save rev.md: ")), qPrintable(r.error));
        // The old bytes survive only if the target is left untouched until the new content is
        // completely written; truncating it first would leave an empty or partial file.
        QCOMPARE(read_bytes(project + QStringLiteral("/.claude/agents/rev.md")),
                 QByteArray("---\nname: rev\n---\nold\n"));
    }

    void install_refuses_a_clash_until_asked_to_replace() {
        Sandbox sandbox;
        QTemporaryDir project;
        const QString path = project.filePath(QStringLiteral(".claude/agents/rev.md"));
        QVERIFY(write_text(path, "---\nname: rev\n---\nmine, edited\n"));
        // Has no path, so the file already in the folder cannot pass for its own and the install
        // must ask.
        const Agent incoming = parsed("---\nname: rev\n---\ntheirs\n");
        auto r = agents::install(incoming, project.path());
        QVERIFY(!r);
        QCOMPARE(r.error, QStringLiteral("`rev` already exists in this project."));
        QVERIFY(agents::is_name_clash(r.error));
        QCOMPARE(read_bytes(path), QByteArray("---\nname: rev\n---\nmine, edited\n"));
        // A clash is judged per scope: `rev` in the project does not stop an install into the
        // user's folder. The next call finds the copy made here and is refused, with the wording
        // for that scope.
        QCOMPARE(agents::install(incoming, project.path(), QStringLiteral("user")).value->scope,
                 QStringLiteral("user"));
        QCOMPARE(agents::install(incoming, project.path(), QStringLiteral("user")).error,
                 QStringLiteral("`rev` already exists in all my projects."));
        auto replaced = agents::install(incoming, project.path(), QStringLiteral("project"), true);
        QVERIFY(bool(replaced));
        // The result is the installed agent, carrying its new path; `incoming` is const and keeps
        // its own state.
        QCOMPARE(replaced->path, path);
        QCOMPARE(read_bytes(path), QByteArray("---\nname: rev\n---\ntheirs\n"));
        // Install words an unknown scope differently from `save()`, so the two messages are
        // checked separately.
        QCOMPARE(agents::install(incoming, project.path(), QStringLiteral("team")).error,
                 QStringLiteral("Agents can be installed into this project or into your own agents."));
    }

    void import_checks_the_suffix_first() {
        Sandbox sandbox;
        QTemporaryDir project;
        QTemporaryDir outside;
        // Import accepts `.TXT` whatever its case, unlike the listing. The text has no `name:`, so
        // the base name `helper` is used, and the copy is stored as `helper.md`.
        const QString txt = outside.filePath(QStringLiteral("helper.TXT"));
        QVERIFY(write_text(
            txt, "---\ndescription: helps\n---\n<!-- installed by harrowdeck from https://c/x -->\nHelp.\n"));
        auto r = agents::import_file(txt, project.path());
        QVERIFY2(bool(r), qPrintable(r.error));
        QCOMPARE(r->name, QStringLiteral("helper"));
        QCOMPARE(r->source, QStringLiteral("https://c/x"));
        // The marker is written into the imported copy too, so the record of where the agent came
        // from is not lost.
        QVERIFY(read_bytes(project.filePath(QStringLiteral(".claude/agents/helper.md")))
                    .contains("installed by"));
        // A second import asks (the caller asks the user), then replaces.
        auto again = agents::import_file(txt, project.path());
        QVERIFY(agents::is_name_clash(again.error));
        QVERIFY(bool(agents::import_file(txt, project.path(), QStringLiteral("project"), true)));
        // Any other suffix is refused before the file is read (this one does not even exist).
        QCOMPARE(agents::import_file(outside.filePath(QStringLiteral("agent.yaml")), project.path()).error,
                 QStringLiteral(
                     "agent.yaml is not a markdown file. An agent is a single .md file with frontmatter."));
    }

    void export_drops_the_marker() {
        Sandbox sandbox;
        QTemporaryDir out;
        const Agent a =
            parsed("---\nname: rev\n---\n<!-- installed by harrowdeck from https://c/rev -->\nP\n");
        // A target that is an existing folder gets a file named after the agent; any other target
        // is taken as the file's own path, as `copy.md` shows below.
        auto into_folder = agents::export_file(a, out.path());
        QVERIFY(bool(into_folder));
        QCOMPARE(*into_folder, out.filePath(QStringLiteral("rev.md")));
        QCOMPARE(read_bytes(*into_folder), QByteArray("---\nname: rev\n---\nP\n"));
        auto named = agents::export_file(a, out.filePath(QStringLiteral("copy.md")));
        QVERIFY(bool(named));
        // Export does not create missing parent folders, whereas `save()` makes `.claude/agents`
        // itself when needed. The message names only the file, not the whole path.
        auto bad = agents::export_file(a, out.filePath(QStringLiteral("no/such/dir/x.md")));
        QVERIFY(!bad);
        QVERIFY(bad.error.startsWith(QStringLiteral("Could not write x.md: ")));
    }

    void reveal_makes_the_folder() {
        Sandbox sandbox;
        QTemporaryDir project;
        // The folder is created if it is not there, so the caller can open it even before the
        // first agent is saved.
        const QString dir = agents::reveal_dir(project.path(), QStringLiteral("user"));
        QCOMPARE(dir, sandbox.home() + QStringLiteral("/.claude/agents"));
        QVERIFY(QFileInfo(dir).isDir());
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so the generated .moc has to be included
// below it, where the class is already complete.
HD_TEST_MAIN(TestAgentFiles)
#include "tst_agent_files.moc"
