// The agent-context files synced into projects: skills with fingerprints, the CLAUDE.md and
// AGENTS.md sections, the costly-skill guard, and the Teach installs.
#include "base/config.h"
#include "base/json_io.h"
#include "base/models.h"
#include "shell/agent_context.h"
#include "shell/agent_context_guard.h"
#include "shell/agent_context_teach.h"
#include "shell/agent_context_text.h"
#include "shell/build_features.h"
#include "tests/support/mock_model_server.h"
#include "tests/support/modal_answer.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using hd::Json;
using hd::test::read_bytes;
using hd::test::Sandbox;
using hd::test::write_text;

namespace {

// The digest as the system's own sha256sum gives it.
QByteArray sha256sum16(const QByteArray& data) {
    // Gives a second opinion on the digest from outside the program: sha256sum prints 64 hex
    // digits and a name for its standard input, and the first 16 digits are kept.
    QProcess p;
    p.start(QStringLiteral("sha256sum"), {QStringLiteral("-")});
    // This sentence can't equal a hex digest, so the caller's comparison fails and prints the
    // reason.
    if (!p.waitForStarted(30000)) return "sha256sum did not start";
    p.write(data);
    // sha256sum prints only after end of input. Without this close it would wait for more, and the
    // next line would run into its 30-second limit.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return p.readAllStandardOutput().left(16);
}

// Two stamps are equal only if both fields are, so a rewrite in place shows through the time and a
// replacement by rename shows through the inode.
struct Stamp {
    ino_t inode;
    long long mtime_ns;
    bool operator==(const Stamp&) const = default;
};

// Every file under `root` with its inode and modification time: a rewrite through a renamed
// sibling changes the inode even within one clock tick.
std::map<QString, Stamp> stamps(const QString& root) {
    // Keyed by path, so comparing two maps also notices a file that was added or removed.
    std::map<QString, Stamp> out;
    // Hidden is needed because much of what the sync writes lies under .claude, which a plain
    // listing skips.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // lstat stamps a link itself and not its target, so swapping a link for a regular file
        // changes the stamp.
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. The cast to
        // long long comes before the multiplication, so the product is computed in 64 bits.
        out[path] = {st.st_ino, (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return out;
}

// Lists folders as well as files, relative to `root`, so a test also notices an empty folder that
// something left behind. stamps() above sees files only.
QStringList files_under(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order, so two listings can be compared only after sorting.
    out.sort();
    return out;
}

// The body and recorded digest of a skill file.
std::pair<QByteArray, QByteArray> split_skill(const QByteArray& text) {
    // The last marker counts, so the same words quoted earlier in the skill's body don't cut it
    // short.
    const QByteArray marker(hd::FINGERPRINT_MARKER);
    const qsizetype at = text.lastIndexOf(marker);
    // Covers a missing marker (-1) and a marker at 0, which has no newline before it to drop. The
    // empty pair returned can't pass a digest check, as the digest of empty input is not empty.
    if (at < 1) return {};
    const QByteArray body = text.left(at - 1); // the one separating newline is not part of the body
    const QByteArray rest = text.mid(at + marker.size());
    // The recorded digest runs from the end of the marker to the next space.
    return {body, rest.left(rest.indexOf(' '))};
}

// The body and recorded digest of the first teach block.
std::pair<QByteArray, QByteArray> split_block(const QByteArray& text) {
    // The newline belongs to the start line, so it is joined to the marker and stays out of the
    // body.
    const QByteArray start = QByteArray(hd::BLOCK_START) + "\n";
    const qsizetype s = text.indexOf(start);
    const qsizetype e = text.indexOf(hd::BLOCK_END);
    if (s < 0 || e < 0) return {};
    // The final -1 drops the newline before the end marker. With s = 0, a 26-byte start line and
    // the text "ab" plus a newline, e is 29 and the length is 29 - 0 - 26 - 1 = 2.
    const QByteArray body = text.mid(s + start.size(), e - s - start.size() - 1);
    const QByteArray rest = text.mid(e + qstrlen(hd::BLOCK_END));
    return {body, rest.left(rest.indexOf(' '))};
}

// The folder starts empty, so a test decides by what it adds whether the project shows Claude,
// Codex, both or neither.
QString make_project(const QTemporaryDir& dir, const QString& name) {
    const QString p = dir.path() + QLatin1Char('/') + name;
    QDir().mkpath(p);
    return p;
}

} // namespace

// Each slot builds its projects in its own temporary folder and runs the real sync or install code
// on them. A slot whose name ends in _data supplies the rows for the slot of the same name without
// that ending, which Qt Test runs once per row.
class AgentContextTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this before every test and every data row. Some tests switch teaching off
    // through the environment, which belongs to the whole process, so without this reset the later
    // ones would run with the switch still off. The variables must be cleared before the config is
    // loaded again.
    void init() {
        qunsetenv("HARROWDECK_TEACH_CLAUDE");
        qunsetenv("HARROWDECK_TEACH_CODEX");
        hd::load_config();
    }

    // The empty .claude folder makes this a Claude project, and package.json is what brings in the
    // second, settings skill.
    void claude_project_gets_skills_block_and_guard() {
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("app"));
        QDir().mkpath(p + "/.claude");
        write_text(p + "/package.json", "{\"name\": \"app\", \"version\": \"1.0.0\"}\n");

        const QStringList notes = hd::sync_project_context(p);
        // One note for each file written: two skills, CLAUDE.md and settings.local.json.
        QCOMPARE(notes.size(), 4);

        for (const char* rel : {hd::SKILL_REL, hd::SETTINGS_SKILL_REL}) {
            const QByteArray text = read_bytes(p + "/" + rel);
            QVERIFY2(hd::is_untouched_skill(text), rel);
            const auto [body, recorded] = split_skill(text);
            QVERIFY(body.startsWith("---\nname: "));
            // Exactly one newline ends the body. The blank separator before the fingerprint is not
            // part of it, and split_skill has already removed that.
            QVERIFY(body.endsWith("\n") && !body.endsWith("\n\n"));
            // Checks the recorded digest against sha256sum and not against the program's own
            // function, so an error shared by writer and checker would still show.
            QCOMPARE(recorded, sha256sum16(body));
            QVERIFY(text.endsWith(" -->\n"));
        }
        QVERIFY(read_bytes(p + "/" + hd::SKILL_REL).startsWith("---\nname: harrowdeck\n"));
        QVERIFY(read_bytes(p + "/" + hd::SETTINGS_SKILL_REL).contains("`package.json`"));

        const QByteArray claude_md = read_bytes(p + "/CLAUDE.md");
        const auto [body, recorded] = split_block(claude_md);
        QCOMPARE(recorded, sha256sum16(body));
        // There was no CLAUDE.md before, so the file holds the block and one final newline and
        // nothing else.
        QCOMPARE(claude_md, hd::teach_block(hd::teach_body(true)) + "\n");
        QVERIFY(body.contains("the `harrowdeck` skill describes the schema"));
        // Agents hear only of tools this build has.
        QCOMPARE(body.contains("printf 'open <url>\\n' | nc 127.0.0.1"), hd::HAS_BROWSER_CONTROL);
        QCOMPARE(body.contains("harrowdeck ssh add"), hd::HAS_SSH_CONNECTIONS);

        const Json settings = hd::read_json_file(p + "/.claude/settings.local.json");
        // No settings file existed, so the list holds the guard's rule alone. The hook below must
        // name the same skill in its "if".
        HD_COMPARE_JSON(settings["permissions"]["ask"], Json::array({"Skill(claude-api)"}));
        QCOMPARE(
            QString::fromStdString(settings["hooks"]["PreToolUse"][0]["hooks"][0]["if"].get<std::string>()),
            QStringLiteral("Skill(claude-api)"));
        QVERIFY(read_bytes(p + "/.claude/settings.local.json").endsWith("}\n"));
    }

    // Covers a project with both agents, where user text stands in each file before the sync adds
    // its section.
    void second_sync_touches_nothing() {
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("app"));
        write_text(p + "/CLAUDE.md", "# My project\n\nNotes.\n\n\n");
        write_text(p + "/AGENTS.md", "Codex notes\n");
        write_text(p + "/pubspec.yaml", "name: app\nversion: 1.0.0+1\n");
        // The first run has to write something, or the unchanged stamps below would prove nothing.
        QVERIFY(!hd::sync_project_context(p).isEmpty());
        const auto before = stamps(p);
        QVERIFY(hd::sync_project_context(p).isEmpty());
        // Comparing stamps is stricter than comparing contents: a rewrite with the very same bytes
        // would fail here too.
        QVERIFY(before == stamps(p));
        // The user's text stays, with exactly one blank line before the section.
        QVERIFY(
            read_bytes(p + "/CLAUDE.md").startsWith("# My project\n\nNotes.\n\n<!-- harrowdeck:start -->\n"));
        QVERIFY(read_bytes(p + "/AGENTS.md").startsWith("Codex notes\n\n<!-- harrowdeck:start -->\n"));
    }

    // Each row replaces the last `from` in a freshly written skill with `to`. The rows break the
    // fingerprint in different ways: the body no longer fits its digest, something follows the
    // closing line, or the marker can't be found.
    void edited_skill_is_kept_by_the_sync_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("body edited") << QByteArray("Claude Code") << QByteArray("Claude Code, carefully");
        QTest::newRow("text after the fingerprint") << QByteArray(" -->\n") << QByteArray(" -->\nmore\n");
        QTest::newRow("fingerprint removed")
            << QByteArray("<!-- written by harrowdeck") << QByteArray("<!-- mine");
    }
    // The two ways of writing treat an edited skill differently. The automatic sync must leave it
    // alone, while an install the user asked for replaces it.
    void edited_skill_is_kept_by_the_sync() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("app"));
        QDir().mkpath(p + "/.claude");
        hd::sync_project_context(p);
        const QString skill = hd::project_skill_path(p);
        QByteArray text = read_bytes(skill);
        // A search from the end hits the fingerprint line's own " -->" in the second row, not an
        // earlier one in the body.
        const qsizetype at = text.lastIndexOf(from);
        QVERIFY(at >= 0);
        text.replace(at, from.size(), to);
        QVERIFY(write_text(skill, text));
        // Confirms that the edit really counts as one before the sync is tried on it.
        QVERIFY(!hd::is_untouched_skill(text));

        QVERIFY(!hd::sync_project_skill(p));
        QCOMPARE(read_bytes(skill), text);

        // The install writes over the edit, and the file is again exactly what the program renders
        // today.
        const hd::InstallResult r = hd::install_project_skill(p);
        QVERIFY(r.wrote);
        QCOMPARE(r.message, QStringLiteral("wrote .claude/skills/harrowdeck/SKILL.md"));
        QCOMPARE(read_bytes(skill), hd::render_workspace_skill());
    }

    // An old version of the skill must not be mistaken for a user's edit.
    void stale_untouched_skill_is_refreshed() {
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("app"));
        const QString skill = hd::project_skill_path(p);
        // skill_file_text gives the old body a matching fingerprint. The file is therefore
        // untouched but out of date, the one state in which the sync may replace an existing
        // skill.
        write_text(skill, hd::skill_file_text("---\nname: harrowdeck\n---\nAn older text.\n"));
        QVERIFY(hd::sync_project_skill(p));
        QCOMPARE(read_bytes(skill), hd::render_workspace_skill());
    }

    // The rows show that letter case and surrounding spaces don't matter and that several words
    // mean off.
    void teach_switch_off_writes_nothing_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("off") << QByteArray("off");
        QTest::newRow(" OFF ") << QByteArray(" OFF ");
        QTest::newRow("0") << QByteArray("0");
        QTest::newRow("no") << QByteArray("no");
        QTest::newRow("False") << QByteArray("False");
    }
    // The project has all that would normally trigger writing: .claude, CLAUDE.md and
    // package.json. Only the switch can be the reason that nothing happens.
    void teach_switch_off_writes_nothing() {
        QFETCH(QByteArray, value);
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("app"));
        QDir().mkpath(p + "/.claude");
        write_text(p + "/CLAUDE.md", "mine\n");
        write_text(p + "/package.json", "{}\n");
        // The new value takes effect through load_config, so it must be set before that call.
        // init() clears it again for the next row.
        qputenv("HARROWDECK_TEACH_CLAUDE", value);
        hd::load_config();
        const QStringList before = files_under(p);
        QVERIFY(hd::sync_project_context(p).isEmpty());
        // The listing shows that no file or folder was added, and the next check that the existing
        // CLAUDE.md kept its text.
        QCOMPARE(files_under(p), before);
        QCOMPARE(read_bytes(p + "/CLAUDE.md"), QByteArray("mine\n"));
        // The explicit install ignores the switch.
        QVERIFY(hd::install_project_skill(p).wrote);
    }

    // A recognised stack is not enough: package.json leads to a settings skill only in a project
    // that already shows an agent.
    void folder_without_agent_gets_nothing() {
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("plain"));
        write_text(p + "/package.json", "{}\n");
        write_text(p + "/README.md", "hello\n");
        const QStringList before = files_under(p);
        QVERIFY(hd::sync_project_context(p).isEmpty());
        QCOMPARE(files_under(p), before);
        // A folder that doesn't exist gives an empty result, and the sync must not create it on
        // the way.
        QVERIFY(hd::sync_project_context(p + "/missing").isEmpty());
        QVERIFY(!QFileInfo::exists(p + "/missing"));
    }

    // An empty .claude counts as a Claude project in other tests here, but one that holds nothing
    // except agents does not.
    void a_folder_of_agent_files_alone_gets_nothing() {
        // The agents panel made .claude/agents for a new agent: no Claude Code set-up yet.
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("app"));
        write_text(p + "/.claude/agents/reviewer.md", "---\nname: reviewer\ndescription: x\n---\nReview.\n");
        QVERIFY(!hd::is_claude_project(p));
        const QStringList before = files_under(p);
        QVERIFY(hd::sync_project_context(p).isEmpty());
        QCOMPARE(files_under(p), before);
        // Anything else of Claude Code's there does make it one.
        write_text(p + "/.claude/settings.json", "{}\n");
        QVERIFY(hd::is_claude_project(p));
    }

    // CLAUDE.md is enough without a .claude folder, and the sync then creates the folder for the
    // skill.
    void claude_md_alone_makes_a_claude_project() {
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("app"));
        write_text(p + "/CLAUDE.md", "Use tabs.");
        QVERIFY(hd::is_claude_project(p));
        QVERIFY(!hd::is_codex_project(p));
        hd::sync_project_context(p);
        QVERIFY(QFileInfo(hd::project_skill_path(p)).isFile());
        QVERIFY(!QFileInfo::exists(hd::project_settings_skill_path(p))); // no stack recognised
        // The text had no final newline, so two are added: one ends the user's line and one makes
        // the blank line before the section.
        QCOMPARE(read_bytes(p + "/CLAUDE.md"),
                 "Use tabs.\n\n" + hd::teach_block(hd::teach_body(true)) + "\n");
        QVERIFY(!QFileInfo::exists(p + "/AGENTS.md"));
    }

    // The Codex section differs from the Claude one: it sends the reader straight to the session
    // file, since no skill is written for Codex.
    void codex_section_in_agents_md() {
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("app"));
        write_text(p + "/AGENTS.md", "# Rules\r\nBe brief.\n");
        QVERIFY(hd::is_codex_project(p));
        const QStringList notes = hd::sync_project_context(p);
        QCOMPARE(notes.size(), 1);
        QVERIFY(notes[0].endsWith("AGENTS.md"));
        const QByteArray text = read_bytes(p + "/AGENTS.md");
        // The Windows line ending inside the user's text survives. The merge changes only the end
        // of that text, where it adds the blank line.
        QVERIFY(text.startsWith("# Rules\r\nBe brief.\n\n"));
        const auto [body, recorded] = split_block(text);
        QCOMPARE(recorded, sha256sum16(body));
        QCOMPARE(body, hd::teach_body(false));
        QVERIFY(body.contains(" — read it directly for the schema."));
        QVERIFY(!body.contains("skill"));
        // A Codex-only project gets no Claude files.
        QCOMPARE(files_under(p), QStringList{QStringLiteral("AGENTS.md")});
    }

    // The switch stops the sync but not an install, the same split as for Claude.
    void codex_switch_off_and_install() {
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("app"));
        write_text(p + "/AGENTS.md", "x\n");
        qputenv("HARROWDECK_TEACH_CODEX", "off");
        hd::load_config();
        QVERIFY(!hd::sync_project_agents_md(p));
        QCOMPARE(read_bytes(p + "/AGENTS.md"), QByteArray("x\n"));

        hd::InstallResult r = hd::install_project_agents_md(p);
        QVERIFY(r.wrote);
        QCOMPARE(r.message, QStringLiteral("wrote AGENTS.md"));
        // After the first install the section is current, so the merge has nothing to write. One
        // message serves both this case and a hand-edited section, because the merge result
        // doesn't tell them apart.
        r = hd::install_project_agents_md(p);
        QVERIFY(!r.wrote);
        QCOMPARE(
            r.message,
            QStringLiteral("AGENTS.md already has this section, or has been hand-edited — left untouched"));

        // Install creates a missing AGENTS.md in a project that shows no agent.
        const QString q = make_project(dir, QStringLiteral("fresh"));
        // Unlike the sync, an install needs no sign of an agent in the project, since the user has
        // asked for the file.
        QVERIFY(hd::install_project_agents_md(q).wrote);
        QCOMPARE(read_bytes(q + "/AGENTS.md"), hd::teach_block(hd::teach_body(false)) + "\n");
    }

    // The rows set the contract of merge_teach_block: add the section if there is none, replace
    // one whose digest still fits its body, and otherwise leave the file alone.
    void block_merge_data() {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<QByteArray>("expected"); // "-" means left alone
        const QByteArray block = hd::teach_block(hd::teach_body(true));
        const QByteArray old_body = "An older section.";
        const QByteArray older = hd::teach_block(old_body);
        QByteArray edited = block;
        // Changes the body but not the recorded digest, which is how a hand edit is recognised.
        edited.replace("harrowdeck**, a desktop", "harrowdeck**, my desktop");
        // Cuts off the end marker and the digest after it, so the extent of the section can't be
        // known any more.
        QByteArray truncated = older.left(older.indexOf(hd::BLOCK_END));

        // An empty or blank file has no text to keep apart from the section, so no blank line goes
        // in front of it.
        QTest::newRow("empty") << QByteArray() << block + "\n";
        QTest::newRow("blank only") << QByteArray(" \n\n") << block + "\n";
        // Four newlines after "a" shrink to two, the end of the line and one blank line. Adding a
        // section tidies the end of the user's text, while replacing one, as in the rows below,
        // leaves everything around it byte for byte.
        QTest::newRow("several blank lines") << QByteArray("a\n\n\n\n") << "a\n\n" + block + "\n";
        QTest::newRow("current") << "a\n\n" + block + "\nb\n" << QByteArray("-");
        QTest::newRow("older block replaced") << "head\n" + older + "\ntail\n"
                                              << "head\n" + block + "\ntail\n";
        // A replacement swaps only the bytes from start marker to end line, so it must not bring
        // newlines of its own.
        QTest::newRow("older block, no newline around") << "head" + older + "tail"
                                                        << "head" + block + "tail";
        QTest::newRow("hand-edited") << "x\n" + edited + "\n" << QByteArray("-");
        QTest::newRow("end marker deleted") << "x\n" + truncated + "\nmore\n" << QByteArray("-");
        QTest::newRow("end without -->")
            << QByteArray("<!-- harrowdeck:start -->\nbody\n<!-- harrowdeck:end abc") << QByteArray("-");
        // The older first section is replaced, and the edited second one neither blocks that nor
        // is changed itself.
        QTest::newRow("second block not looked at") << older + "\n" + edited << block + "\n" + edited;
    }
    void block_merge() {
        QFETCH(QByteArray, old);
        QFETCH(QByteArray, expected);
        // The result is optional: no value means that the file must not be written, which the rows
        // spell as "-".
        const auto merged = hd::merge_teach_block(old, hd::teach_block(hd::teach_body(true)));
        if (expected == "-")
            QVERIFY(!merged);
        else {
            QVERIFY(merged);
            QCOMPARE(*merged, expected);
        }
    }

    // The digest covers only the text between the markers. The edit inside the section is what
    // stops the sync; the intro and the appendix around it would not.
    void edited_block_keeps_surroundings_changing() {
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("app"));
        write_text(p + "/CLAUDE.md", "top\n");
        QVERIFY(hd::sync_project_claude_md(p));
        QByteArray text = read_bytes(p + "/CLAUDE.md");
        text.replace("read `.harrowdeck/session.json`", "read `.harrowdeck/session.json` first");
        text = "new intro\n" + text + "and an appendix\n";
        write_text(p + "/CLAUDE.md", text);
        // The refusal covers the whole file, so the user's changes outside the section stay as
        // they are too.
        QVERIFY(!hd::sync_project_claude_md(p));
        QCOMPARE(read_bytes(p + "/CLAUDE.md"), text);
    }

    // A link that stays inside the project is followed, and the section goes into the file it
    // points to.
    void user_files_keep_mode_and_links() {
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("app"));
        const QString real = p + "/docs/shared-notes.md";
        write_text(real, "shared\n");
        ::chmod(QFile::encodeName(real).constData(), 0640);
        QVERIFY(QFile::link(real, p + "/CLAUDE.md"));
        QVERIFY(hd::sync_project_claude_md(p));
        // A rename onto the link's own path would have turned it into a regular file, so the
        // writer has to resolve the link first.
        QVERIFY(QFileInfo(p + "/CLAUDE.md").isSymLink());
        QVERIFY(read_bytes(real).startsWith("shared\n\n<!-- harrowdeck:start -->"));
        // stat reads the shared file itself. A file replaced through a new sibling would get
        // default permissions unless the old mode is copied over, and 0640 shows that it was.
        struct stat st {};
        ::stat(QFile::encodeName(real).constData(), &st);
        QCOMPARE(int(st.st_mode & 0777), 0640);
        // No temporary sibling is left behind.
        QCOMPARE(files_under(dir.path()).filter(QStringLiteral(".harrowdeck-")).size(), 0);
    }

    // Three links lead out of the project: both agent files to .bashrc, and .claude to a folder
    // elsewhere. Neither the sync nor an install may write through them.
    void links_out_of_the_project_are_not_followed() {
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("cloned"));
        const QString outside = make_project(dir, QStringLiteral("home"));
        write_text(outside + "/.bashrc", "export A=1\n");
        write_text(outside + "/dotclaude/keep", "");
        QVERIFY(QFile::link(outside + "/.bashrc", p + "/CLAUDE.md"));
        QVERIFY(QFile::link(outside + "/.bashrc", p + "/AGENTS.md"));
        QVERIFY(QFile::link(outside + "/dotclaude", p + "/.claude"));
        const auto before = stamps(outside);
        QVERIFY(hd::sync_project_context(p).isEmpty());
        // An install ignores the switch and user edits, but not this rule. It reports the refusal
        // in its message instead of staying silent like the sync.
        const hd::InstallResult skill = hd::install_project_skill(p);
        QVERIFY(!skill.wrote);
        QVERIFY2(skill.message.endsWith("it links to a place outside the project"),
                 qPrintable(skill.message));
        const hd::InstallResult agents = hd::install_project_agents_md(p);
        QVERIFY(!agents.wrote);
        QCOMPARE(agents.message,
                 QStringLiteral("could not write AGENTS.md: it links to a place outside the project"));
        // The stamps cover the existing files outside, and the listing at the end would also show
        // a new folder there.
        QVERIFY(before == stamps(outside));
        QCOMPARE(read_bytes(outside + "/.bashrc"), QByteArray("export A=1\n"));
        QCOMPARE(files_under(outside), (QStringList{".bashrc", "dotclaude", "dotclaude/keep"}));
    }

    // `rule` and `hook` say whether an ask entry and a PreToolUse hook are expected to be added.
    // `untouched` means that the file must keep its exact bytes.
    void guard_merge_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("rule");
        QTest::addColumn<bool>("hook");
        QTest::addColumn<bool>("untouched");
        QTest::newRow("empty object") << QByteArray("{}") << true << true << false;
        // An allow or deny entry is the user's own decision on this skill, so the guard adds
        // neither of its parts.
        QTest::newRow("allowed") << QByteArray("{\"permissions\": {\"allow\": [\"Skill(claude-api)\"]}}")
                                 << false << false << true;
        QTest::newRow("denied") << QByteArray("{\"permissions\": {\"deny\": [\"Skill(claude-api)\"]}}")
                                << false << false << true;
        // Rule and hook are judged separately. With the rule already there only the hook is added,
        // and the next row shows the reverse.
        QTest::newRow("asked") << QByteArray("{\"permissions\": {\"ask\": [\"Skill(claude-api)\"]}}") << false
                               << true << false;
        QTest::newRow("hooked") << QByteArray("{\"hooks\": {\"PreToolUse\": [{\"matcher\": \"Skill\", "
                                              "\"hooks\": [{\"type\": \"command\", "
                                              "\"if\": \"Skill(claude-api)\", \"command\": \"true\"}]}]}}")
                                << true << false << false;
        // From here on the file is not JSON or has the wrong type in a place the guard would write
        // to. It must then be left alone, not repaired or replaced.
        QTest::newRow("a list") << QByteArray("[]") << false << false << true;
        QTest::newRow("invalid") << QByteArray("{\"permissions\": ") << false << false << true;
        QTest::newRow("empty file") << QByteArray("") << false << false << true;
        QTest::newRow("permissions null") << QByteArray("{\"permissions\": null}") << false << false << true;
        QTest::newRow("hooks a list") << QByteArray("{\"hooks\": []}") << false << false << true;
        QTest::newRow("PreToolUse an object")
            << QByteArray("{\"hooks\": {\"PreToolUse\": {}}}") << false << false << true;
        QTest::newRow("ask not a list")
            << QByteArray("{\"permissions\": {\"ask\": \"x\"}}") << false << false << true;
    }
    void guard_merge() {
        QFETCH(QByteArray, settings);
        QFETCH(bool, rule);
        QFETCH(bool, hook);
        QFETCH(bool, untouched);
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("app"));
        const QString path = p + "/.claude/settings.local.json";
        write_text(path, settings);
        const auto note = hd::sync_project_permissions(p);
        // No note means nothing was written, so a missing value has to coincide with `untouched`.
        QCOMPARE(!note, untouched);
        if (untouched) {
            QCOMPARE(read_bytes(path), settings);
            return;
        }
        QVERIFY(note->endsWith(QStringLiteral("claude-api now warns before it loads")));
        const Json out = hd::read_json_file(path);
        const Json before = hd::parse_json(settings.toStdString());
        // Length of the list at a.b, or 0 where either key is missing, so that files without the
        // keys can be compared too.
        const auto count = [](const Json& j, const char* a, const char* b) -> size_t {
            return j.contains(a) && j[a].contains(b) ? j[a][b].size() : 0;
        };
        // In the row "asked" the ask list stays at 1 + 0 = 1 and PreToolUse grows from 0 to 1. In
        // "hooked" the ask list grows from 0 to 1 and PreToolUse stays at 1.
        QCOMPARE(count(out, "permissions", "ask"), count(before, "permissions", "ask") + (rule ? 1 : 0));
        QCOMPARE(count(out, "hooks", "PreToolUse"), count(before, "hooks", "PreToolUse") + (hook ? 1 : 0));
        // A second run finds its own rule and hook, so repeated syncs can't pile up entries.
        QVERIFY(!hd::sync_project_permissions(p)); // nothing more to add
    }

    void guard_keeps_keys_and_hook_speaks_json() {
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("app"));
        const QString path = p + "/.claude/settings.local.json";
        write_text(path,
                   "{\"zeta\": 1, \"permissions\": {\"allow\": [\"Bash(ls)\"]}, \"alpha\": \"caf\\u00e9\"}");
        QVERIFY(hd::sync_project_permissions(p));
        const QByteArray text = read_bytes(path);
        // Sorted keys would put "alpha" first. The order zeta, permissions, alpha shows that the
        // user's order is kept, with the new "hooks" key added at the end.
        QVERIFY(text.indexOf("\"zeta\"") < text.indexOf("\"permissions\""));
        QVERIFY(text.indexOf("\"permissions\"") < text.indexOf("\"alpha\""));
        QVERIFY(text.indexOf("\"alpha\"") < text.indexOf("\"hooks\""));
        // The escaped é comes back as the same six ASCII characters, not as UTF-8 bytes, so the
        // user's line doesn't change in a diff.
        QVERIFY(text.contains("\"caf\\u00e9\""));
        QVERIFY(text.endsWith("}\n"));

        // The hook's command, run by a real shell, prints the decision Claude Code reads.
        const Json settings = hd::parse_json(text.toStdString());
        // The command is taken from the parsed file, so JSON escaping is already undone and the
        // shell gets just what a hook runner would pass to it.
        const std::string command =
            settings["hooks"]["PreToolUse"][0]["hooks"][0]["command"].get<std::string>();
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromStdString(command)});
        QVERIFY(sh.waitForFinished(30000));
        const Json printed = hd::parse_json(sh.readAllStandardOutput().toStdString());
        QCOMPARE(
            QString::fromStdString(printed["hookSpecificOutput"]["permissionDecision"].get<std::string>()),
            QStringLiteral("ask"));
        // After the trip through the settings file, the shell and a second JSON parse, the reason
        // must equal the original text, so quoting has to hold at every layer.
        QCOMPARE(QString::fromStdString(
                     printed["hookSpecificOutput"]["permissionDecisionReason"].get<std::string>()),
                 QString::fromUtf8(hd::COSTLY_SKILLS[0].reason));
        QVERIFY(!command.empty() && QByteArray::fromStdString(command).contains("\\u2014"));
    }

    // The message names each file written. Cargo.toml is a recognised stack, so the settings skill
    // appears next to the workspace skill.
    void install_messages() {
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("app"));
        write_text(p + "/Cargo.toml", "[package]\nname = \"x\"\n");
        hd::InstallResult r = hd::install_project_skill(p);
        QVERIFY(r.wrote);
        QCOMPARE(r.message, QStringLiteral("wrote .claude/skills/harrowdeck/SKILL.md and "
                                           ".claude/skills/app-settings/SKILL.md"));

        // A file where the skills folder should be: the write fails and says why.
        const QString q = make_project(dir, QStringLiteral("blocked"));
        // With a regular file at .claude/skills, the folder for the skill can't be created,
        // whatever rights the test runs with.
        write_text(q + "/.claude/skills", "not a folder");
        r = hd::install_project_skill(q);
        QVERIFY(!r.wrote);
        QVERIFY2(r.message.startsWith(QStringLiteral("could not write ") + hd::project_skill_path(q) + ": "),
                 qPrintable(r.message));
        // Only the presence of a reason after the colon is checked, as its wording may come from
        // the system.
        QVERIFY(r.message.size() >
                (QStringLiteral("could not write ") + hd::project_skill_path(q) + ": ").size());
    }

    // The answer has three states: true when the agent's file is there, false when teaching can be
    // offered, and no value when the project folder is gone.
    void teach_check_follows_the_active_agent() {
        QTemporaryDir dir;
        const QString p = make_project(dir, QStringLiteral("app"));
        QDir().mkpath(p + "/.claude");
        // The check runs the sync first, so a Claude project answers true on the very first call
        // although nothing had been written before.
        QCOMPARE(hd::teach_check(p, "claude"), std::optional<bool>(true)); // the sync wrote the skill
        QCOMPARE(hd::teach_check(p, "codex"), std::optional<bool>(false)); // no AGENTS.md: offer Teach
        QVERIFY(!QFileInfo::exists(p + "/AGENTS.md"));
        QCOMPARE(hd::teach_check(p + "/gone", "claude"), std::optional<bool>());
        const QString plain = make_project(dir, QStringLiteral("plain"));
        // A project that shows no agent is only offered teaching. The check itself must leave the
        // folder empty.
        QCOMPARE(hd::teach_check(plain, "claude"), std::optional<bool>(false));
        QCOMPARE(files_under(plain), QStringList());
    }

    void teach_claude_asks_then_writes() {
        using hd::test::ModalAnswer;
        QTemporaryDir dir;
        const hd::Project project = hd::Project::make(make_project(dir, QStringLiteral("shop")));

        // teach_claude blocks inside its message box, so each answer has to be arranged before the
        // call. What the box showed can be read from the ModalAnswer afterwards.
        ModalAnswer none;
        hd::test::answer_next_box(&none, QMessageBox::AcceptRole);
        QVERIFY(!hd::teach_claude(nullptr, nullptr));
        QCOMPARE(none.title, QStringLiteral("Teach Claude"));
        QCOMPARE(none.text, QStringLiteral("Open a project first."));

        // Cancel must leave no trace: no skill is written, and the project still counts as
        // untaught.
        ModalAnswer cancel;
        hd::test::answer_next_box(&cancel, QMessageBox::RejectRole, QMessageBox::Cancel);
        QVERIFY(!hd::teach_claude(nullptr, &project));
        QCOMPARE(cancel.title, QStringLiteral("Teach Claude about harrowdeck"));
        QVERIFY(cancel.text.contains("into <b>shop</b>?"));
        QVERIFY(!cancel.text.contains("will be replaced"));
        QVERIFY(!QFileInfo::exists(hd::project_skill_path(project.path)));
        QVERIFY(!hd::has_agent_file(project.path, "claude"));

        ModalAnswer yes, done;
        // A second box follows once Yes is pressed, still within the same call. `then` arranges
        // the answer for that one, and `done` must outlive the call because the lambda holds a
        // reference to it.
        yes.then = [&] { hd::test::answer_next_box(&done, QMessageBox::AcceptRole); };
        hd::test::answer_next_box(&yes, QMessageBox::YesRole, QMessageBox::Yes);
        QVERIFY(hd::teach_claude(nullptr, &project));
        QCOMPARE(done.title, QStringLiteral("Teach Claude"));
        QVERIFY2(done.text.startsWith("wrote .claude/skills/harrowdeck/SKILL.md.\n\n"),
                 qPrintable(done.text));
        QVERIFY(done.text.contains("quit harrowdeck first"));
        QVERIFY(hd::has_agent_file(project.path, "claude"));
        QVERIFY(!hd::has_agent_file(project.path, "codex"));

        // The skill now exists, so the question warns that it will be replaced. The call also goes
        // through teach_active_agent, to show that "claude" leads to the same dialog.
        ModalAnswer again;
        hd::test::answer_next_box(&again, QMessageBox::RejectRole, QMessageBox::Cancel);
        hd::teach_active_agent(nullptr, &project, "claude");
        QVERIFY(again.text.contains("<b>A skill is already there and will be replaced.</b>"));
    }

    // AGENTS.md belongs to the user, so Codex teaching merges a section into it, where Claude
    // teaching writes a skill file of its own.
    void teach_codex_asks_then_merges() {
        using hd::test::ModalAnswer;
        QTemporaryDir dir;
        const hd::Project project = hd::Project::make(make_project(dir, QStringLiteral("api")));
        write_text(project.path + "/AGENTS.md", "Keep it short.\n");

        ModalAnswer yes, done;
        yes.then = [&] { hd::test::answer_next_box(&done, QMessageBox::AcceptRole); };
        hd::test::answer_next_box(&yes, QMessageBox::YesRole, QMessageBox::Yes);
        QVERIFY(hd::teach_active_agent(nullptr, &project, "codex"));
        QCOMPARE(yes.title, QStringLiteral("Teach Codex about harrowdeck"));
        QVERIFY(!yes.text.contains("already has")); // the file held no section yet
        QCOMPARE(done.text, QStringLiteral("wrote AGENTS.md."));
        QCOMPARE(done.icon, QMessageBox::Information);

        // Current already: the question says so, and the install refuses with its sentence.
        ModalAnswer yes2, refused;
        yes2.then = [&] { hd::test::answer_next_box(&refused, QMessageBox::AcceptRole); };
        hd::test::answer_next_box(&yes2, QMessageBox::YesRole, QMessageBox::Yes);
        // The question sees that a section exists, but only the merge finds it already current.
        // Pressing Yes can therefore still end in a warning and a false result.
        QVERIFY(!hd::teach_codex(nullptr, &project));
        QVERIFY(
            yes2.text.contains("<b>AGENTS.md already has a harrowdeck section and will be refreshed.</b>"));
        QCOMPARE(refused.title, QStringLiteral("Teach Codex"));
        QCOMPARE(refused.icon, QMessageBox::Warning);
        QVERIFY(refused.text.endsWith("left untouched"));
    }

    // AGENTS.md and CLAUDE.md come with a cloned repository: a FIFO or a link to /dev/zero there
    // never blocks the sweep or Teach Codex, and is never written over.
    void hostile_agent_files_data() {
        // `kind` picks what stands at the path and `file` which agent file it poses as, giving all
        // four combinations.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file");
        QTest::newRow("AGENTS.md fifo") << "fifo"
                                        << "AGENTS.md";
        QTest::newRow("AGENTS.md link to /dev/zero") << "zero"
                                                     << "AGENTS.md";
        QTest::newRow("CLAUDE.md fifo") << "fifo"
                                        << "CLAUDE.md";
        QTest::newRow("CLAUDE.md link to /dev/zero") << "zero"
                                                     << "CLAUDE.md";
    }
    void hostile_agent_files() {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        using hd::test::ModalAnswer;
        QTemporaryDir dir;
        const hd::Project project = hd::Project::make(make_project(dir, QStringLiteral("cloned")));
        // Makes the project a Claude one, so the sweep really gets to CLAUDE.md in those rows.
        QVERIFY(QDir().mkpath(project.path + "/.claude"));
        const QString path = project.path + "/" + file;
        const QByteArray name = QFile::encodeName(path);
        // A plain open for reading waits on a FIFO until a writer comes, and /dev/zero never
        // reaches an end. The code has to look at the file type before it reads.
        if (kind == "fifo")
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        else
            QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
        // Returning at all is the check here: a blocking read would hang the test.
        hd::sync_project_context(project);
        if (file == "AGENTS.md") {
            ModalAnswer yes, refused;
            yes.then = [&] { hd::test::answer_next_box(&refused, QMessageBox::AcceptRole); };
            hd::test::answer_next_box(&yes, QMessageBox::YesRole, QMessageBox::Yes);
            QVERIFY(!hd::teach_codex(nullptr, &project));
            QCOMPARE(refused.icon, QMessageBox::Warning);
            QCOMPARE(refused.text, QStringLiteral("could not write AGENTS.md: it is not a regular file"));
        }
        // lstat looks at the entry itself, so a regular file renamed over the FIFO or link would
        // fail the type check below.
        struct stat st {};
        QCOMPARE(::lstat(name.constData(), &st), 0);
        QVERIFY(kind == "fifo" ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
    }

    // The real CLIs pick up what the sync wrote: Claude Code its CLAUDE.md section and skill (and it
    // accepts the guarded settings file), Codex its AGENTS.md section.
    void real_clis_read_the_files() {
        using namespace hd::test;
        // The CLIs talk to this local server, which answers "OK" by default and records each
        // request, so the test can read what they would send to a model.
        MockModelServer server(Json{{"default", {{"text", "OK"}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        QTemporaryDir dir;
        const QString claude_dir = make_project(dir, QStringLiteral("claude-app"));
        QDir().mkpath(claude_dir + "/.claude");
        // Three notes and not four: without a stack file there is no settings skill.
        QCOMPARE(hd::sync_project_context(claude_dir).size(), 3);
        const QString codex_dir = make_project(dir, QStringLiteral("codex-app"));
        write_text(codex_dir + "/AGENTS.md", "Codex rules.\n");
        QCOMPARE(hd::sync_project_context(codex_dir).size(), 1);

        // Success needs both an exit within 180 seconds and exit code 0. Standard error is
        // returned along with it, so a failed check can show what the CLI said.
        auto run = [](const QString& program, const QStringList& args, const QProcessEnvironment& env,
                      const QString& cwd) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(cwd);
            p.start(program, args);
            p.write("say ok\n");
            // The prompt comes through standard input, and the CLI can tell that it is complete
            // only when the channel closes.
            p.closeWriteChannel();
            const bool done = p.waitForFinished(180'000);
            return std::pair<bool, QByteArray>(done && p.exitCode() == 0, p.readAllStandardError());
        };
        const auto claude = run(claude_program(), {"-p", "--output-format", "json"},
                                environment_with(claude_vars(server)), claude_dir);
        QVERIFY2(claude.first, claude.second.constData());
        // A complaint about the guarded settings file would show up on standard error.
        QVERIFY2(!claude.second.contains("settings"), claude.second.constData());
        // The CLI may make several calls, and the texts looked for needn't be in the same one, so
        // all bodies are searched together.
        std::string claude_bodies;
        for (const Json& call : server.model_calls())
            claude_bodies += call["body"].dump();
        QVERIFY(claude_bodies.find("This project is open in **harrowdeck**") != std::string::npos);
        QVERIFY(claude_bodies.find("How this project's harrowdeck workspace is stored") != std::string::npos);

        // Counted before Codex runs, so a larger number later proves that the last recorded call
        // came from Codex and not from the Claude run.
        const qsizetype before = server.model_calls().size();
        CodexHome home(server);
        QVERIFY(home.ok());
        const auto codex = run(codex_program(), {"exec", "--json", "--skip-git-repo-check", "-"},
                               environment_with(codex_vars(home)), codex_dir);
        QVERIFY2(codex.first, codex.second.constData());
        const auto calls = server.model_calls();
        QVERIFY(calls.size() > before);
        const std::string codex_body = calls.last()["body"].dump();
        // The user's own rules and the added section must both arrive, which shows that the merged
        // file was read as a whole.
        QVERIFY(codex_body.find("Codex rules.") != std::string::npos);
        QVERIFY(codex_body.find("read it directly for the schema") != std::string::npos);
    }

    // The accented letters, dash and check mark take several bytes each in UTF-8, so this would
    // catch a digest made from characters instead of bytes.
    void digest_is_sha256_prefix() {
        const QByteArray text = QStringLiteral("Grüße — ✓\n").toUtf8();
        QCOMPARE(hd::context_digest(text), sha256sum16(text));
    }
};

// The class is defined in a .cpp file, so its moc code has to be included here, after the class
// that it refers to.
HD_TEST_MAIN(AgentContextTest)
#include "tst_agent_context.moc"
