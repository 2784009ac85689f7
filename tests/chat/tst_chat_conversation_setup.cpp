// What a chat takes from its saved entry, the Claude Code launch arguments it builds, the feed's
// tool outputs and task lists, the meter's words and the slash commands — nothing runs here.
#include "chat/chat_commands.h"
#include "chat/chat_conversation.h"
#include "chat/chat_meter.h"
#include "chat/chat_options.h"
#include "chat/claude_events.h"
#include "tests/chat/chat_fixture.h"
#include "tests/support/test_main.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

using hd::ChatConversation;
using hd::ChatSetup;
using hd::FeedKind;
using hd::Json;
using namespace hd::test;

namespace {

// A well-formed uuid. The launch tests expect an id of this shape behind --resume, while a session
// text of another shape is left out of the arguments.
const QString SID = QStringLiteral("11111111-2222-4333-8444-555555555555");

// Encodes a plain green image into memory, so a test can hand over bytes that really decode as a
// PNG. The buffer writes straight into the local byte array, which is returned once the save is
// done.
QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data has added.
// Column names and types must match what the slot fetches, because they are looked up by text at
// run time.
class TestChatConversationSetup : public QObject {
    Q_OBJECT

  private slots:
    // The first five columns are the raw texts of a saved entry and the five want_ columns are
    // what the chat must report after checking them. Each setting falls back by itself, so one bad
    // value does not disturb the others.
    void saved_entry_is_checked_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("shot");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("tools");
        QTest::addColumn<QString>("want_mode");
        QTest::addColumn<QString>("want_shot");
        QTest::addColumn<QString>("want_agent");
        QTest::addColumn<QString>("want_model");
        QTest::addColumn<QString>("want_tools");
        // The default choice in the sorted form that tools_text() gives. Rows that expect it show
        // that an empty text and a text without a known name both end here.
        const QString defaults = QStringLiteral("Bash,Edit,Read,WebFetch,WebSearch,Write");
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << ""
                               << ""
                               << "default"
                               << "read"
                               << "claude"
                               << "" << defaults;
        // The only tool name given is unknown, so nothing of the choice is left. The result is
        // then the default list and not "-", which would mean that the user wanted no tool at all.
        QTest::newRow("unknown values") << "yolo"
                                        << "movie"
                                        << "gemini"
                                        << "gpt-9"
                                        << "Nope"
                                        << "default"
                                        << "read"
                                        << "claude"
                                        << "" << defaults;
        // Valid values pass unchanged except for the order of the tools: "Read,Bash" comes back as
        // "Bash,Read". The sorted form gives the same text for the same choice, whatever order it
        // was saved in.
        QTest::newRow("kept") << "plan"
                              << "free"
                              << "claude"
                              << "opus"
                              << "Read,Bash"
                              << "plan"
                              << "free"
                              << "claude"
                              << "opus"
                              << "Bash,Read";
        // "*" has to survive as its own value. An empty text means the default list, so turning
        // one into the other would change which tools the chat offers.
        QTest::newRow("every tool") << ""
                                    << ""
                                    << ""
                                    << ""
                                    << "*"
                                    << "default"
                                    << "read"
                                    << "claude"
                                    << ""
                                    << "*";
        // "-" is the saved form of an empty choice. It must stay apart from the empty text, which
        // brings the six default tools back.
        QTest::newRow("no tool") << ""
                                 << ""
                                 << ""
                                 << ""
                                 << "-"
                                 << "default"
                                 << "read"
                                 << "claude"
                                 << ""
                                 << "-";
        // The text is cut at the comma and the parts are not trimmed. "Bash, Read" gives "Bash"
        // and " Read", and the second part, with its leading space, matches no tool and is
        // dropped.
        QTest::newRow("a name with spaces is not a name") << ""
                                                          << ""
                                                          << ""
                                                          << ""
                                                          << "Bash, Read"
                                                          << "default"
                                                          << "read"
                                                          << "claude"
                                                          << ""
                                                          << "Bash";
        // A model is checked against the agent of the same entry. This name is kept for codex, and
        // the next row shows the same name being dropped for claude.
        QTest::newRow("codex keeps its own model") << ""
                                                   << ""
                                                   << "codex"
                                                   << "gpt-5.5"
                                                   << ""
                                                   << "default"
                                                   << "read"
                                                   << "codex"
                                                   << "gpt-5.5" << defaults;
        // The dropped model becomes an empty text, which means that no model is pinned. The agent
        // itself stays as saved.
        QTest::newRow("claude drops a codex model") << ""
                                                    << ""
                                                    << "claude"
                                                    << "gpt-5.5"
                                                    << ""
                                                    << "default"
                                                    << "read"
                                                    << "claude"
                                                    << "" << defaults;
    }
    void saved_entry_is_checked() {
        QFETCH(QString, mode);
        QFETCH(QString, shot);
        QFETCH(QString, agent);
        QFETCH(QString, model);
        QFETCH(QString, tools);
        // The setup is filled by position: folder, session, mode, model, shot, agent, tools. That
        // is not the order of the test's columns, and since these values are strings, two swapped
        // ones would still compile.
        ChatConversation chat(ChatSetup{QDir::tempPath(), {}, mode, model, shot, agent, tools});
        QTEST(chat.permission_mode(), "want_mode");
        QTEST(chat.shot_mode(), "want_shot");
        QTEST(chat.agent(), "want_agent");
        QTEST(chat.model(), "want_model");
        QTEST(chat.tools_text(), "want_tools");
    }

    // Each row gives the complete argument list, compared item by item. A flag that is added,
    // dropped or moved therefore fails the test even when the CLI would accept the result.
    void launch_arguments_data() {
        QTest::addColumn<QString>("tools");
        QTest::addColumn<QString>("shot");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("session");
        QTest::addColumn<QStringList>("args");
        // The part shared by all rows. The stream-json format is asked for in both directions, and
        // the partial messages are what lets an answer be drawn while it is still being written.
        const QStringList head{
            "-p",        "--output-format",           "stream-json", "--input-format", "stream-json",
            "--verbose", "--include-partial-messages"};
        // With nothing saved, the mode and the tools are still spelled out, so the launch does not
        // depend on the defaults of the CLI.
        QTest::newRow("defaults") << ""
                                  << ""
                                  << ""
                                  << ""
                                  << head + QStringList{"--permission-mode", "default", "--tools",
                                                        "Bash,Edit,Read,WebFetch,WebSearch,Write"};
        // Offering every tool is expressed by leaving --tools out, not by passing a star.
        QTest::newRow("every tool") << "*"
                                    << ""
                                    << ""
                                    << "" << head + QStringList{"--permission-mode", "default"};
        // Offering no tool needs --tools followed by an empty argument. That empty string must
        // stay in the list, because without it the flag would have no value.
        QTest::newRow("no tool") << "-"
                                 << ""
                                 << ""
                                 << "" << head + QStringList{"--permission-mode", "default", "--tools", ""};
        // Fixes the order when several options are set: --resume with the id comes before the
        // permission mode, and --model with its name comes last.
        QTest::newRow("resume and pin")
            << "*"
            << ""
            << "sonnet" << SID
            << head + QStringList{"--resume", SID, "--permission-mode", "default", "--model", "sonnet"};
        QTest::newRow("free screenshots")
            << "*"
            << "free"
            << ""
            << ""
            << head + QStringList{"--permission-mode", "default", "--append-system-prompt",
                                  hd::FREE_SHOT_PROMPT};
        // The session text looks like a flag of the CLI. As it is no uuid, neither --resume nor
        // the text itself may appear among the arguments.
        QTest::newRow("an id that is no uuid")
            << "*"
            << ""
            << ""
            << "--dangerously-skip-permissions" << head + QStringList{"--permission-mode", "default"};
    }
    void launch_arguments() {
        QFETCH(QString, tools);
        QFETCH(QString, shot);
        QFETCH(QString, model);
        QFETCH(QString, session);
        QFETCH(QStringList, args);
        // Mode and agent are left empty here, so the rows rely on the fallbacks to "default" and
        // "claude" that saved_entry_is_checked covers.
        ChatConversation chat(ChatSetup{QDir::tempPath(), session, {}, model, shot, {}, tools});
        QCOMPARE(chat.launch_args(), args);
    }

    // A setter returns true when the stored value really changes, and false for an unknown value
    // or the one already set. The calls build on each other, so their order matters for the
    // results and for the count at the end.
    void settings_change_only_for_new_values() {
        ChatConversation chat(ChatSetup{QDir::tempPath(), {}, {}, {}, {}, {}, {}});
        ConversationRecord rec;
        // Attached before the first setter, so that each change is counted.
        rec.attach(&chat);
        QVERIFY(!chat.set_model(QStringLiteral("gpt-5.5")));
        QVERIFY(chat.set_model(QStringLiteral("opus")));
        QVERIFY(!chat.set_model(QStringLiteral("opus")));
        QVERIFY(chat.set_model(QString())); // "" removes the pin
        QVERIFY(!chat.set_shot_mode(QStringLiteral("movie")));
        QVERIFY(chat.set_shot_mode(QStringLiteral("free")));
        // These are the six default tools in another order. The choice is compared by its content,
        // so this counts as no change.
        QVERIFY(!chat.set_tools(QStringList{"Write", "Bash", "Edit", "Read", "WebSearch", "WebFetch"}));
        // No value at all means every tool, while the empty list two steps below means none. The
        // two must not be merged, since they stand for opposite choices.
        QVERIFY(chat.set_tools(std::nullopt));
        QCOMPARE(chat.tools_text(), QStringLiteral("*"));
        QVERIFY(chat.set_tools(QStringList()));
        QCOMPARE(chat.tools_text(), QStringLiteral("-"));
        QVERIFY(!chat.set_tools(QStringList{"--dangerously-skip-permissions"})); // no tool of the CLI
        // A list with at least one known name is accepted and the unknown names are dropped from
        // it. The call above has no known name left and is refused as a whole, so it does not turn
        // into an empty choice.
        QVERIFY(chat.set_tools(QStringList{"Read", "Nope"}));
        QCOMPARE(chat.tools_text(), QStringLiteral("Read"));
        QVERIFY(chat.set_permission_mode(QStringLiteral("bypassPermissions")));
        // The seven calls that returned true: model set, model cleared, free screenshots, all
        // tools, no tools, Read alone, and the permission mode. The refused calls add nothing.
        QCOMPARE(rec.changed, 7);
        // Nothing ran, so nothing was said.
        QVERIFY(chat.items().isEmpty());
        // Zero means that no process is running.
        QCOMPARE(chat.process_id(), 0);
    }

    // The images column is a code, not a plain count: above zero hands over one real PNG, below
    // zero hands over bytes that do not decode, and zero hands over nothing. The kept column is
    // the number of images that the item must hold afterwards.
    void tool_output_items_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("error");
        QTest::addColumn<int>("images");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("kept");
        // The newline at the end of the output is cut off, so it does not show as an empty last
        // line.
        QTest::newRow("plain") << "hi\n"
                               << false << 0 << "hi"
                               << "" << 0;
        QTest::newRow("nothing") << "" << false << 0 << "(no output)"
                                 << "" << 0;
        // A failure without output gets its own placeholder behind the failure prefix, so the item
        // still says that something went wrong.
        QTest::newRow("failed, nothing")
            << "" << true << 0 << QString::fromUtf8("✗ failed — (failed, no output)") << "" << 0;
        QTest::newRow("failed word") << "denied" << true << 0 << QString::fromUtf8("✗ failed — denied") << ""
                                     << 0;
        // An image is output enough, so the text stays empty and the "(no output)" placeholder is
        // not used.
        QTest::newRow("image only") << "" << false << 1 << ""
                                    << "" << 1;
        // Bytes that do not decode are dropped before the item is judged. With no text either, it
        // counts as empty and gets the placeholder.
        QTest::newRow("broken image only") << "" << false << -1 << "(no output)"
                                           << "" << 0;
        QString thirty;
        for (int i = 1; i <= 30; ++i)
            thirty += QStringLiteral("line %1\n").arg(i);
        QString twenty_four;
        for (int i = 1; i <= 24; ++i)
            twenty_four += QStringLiteral("line %1\n").arg(i);
        twenty_four.chop(1);
        QTest::newRow("thirty lines")
            << thirty << false << 0 << twenty_four << QString::fromUtf8("… 6 more lines") << 0;
    }
    void tool_output_items() {
        QFETCH(QString, text);
        QFETCH(bool, error);
        QFETCH(int, images);
        QList<QByteArray> given;
        if (images > 0) given << png(8, 8);
        if (images < 0) given << QByteArray("not an image");
        const hd::FeedItem item = hd::tool_output_item(text, error, given);
        QCOMPARE(item.kind, FeedKind::Out);
        QCOMPARE(item.error, error);
        QTEST(item.text, "body");
        QTEST(item.note, "note");
        QTEST(int(item.images.size()), "kept");
        QVERIFY(item.is_run_kind());
        QCOMPARE(item.kind_name(), QStringLiteral("out"));
    }

    // A single "-" in the names column stands for no task list at all, which is different from a
    // list without entries.
    void task_lists_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("names");
        // The second task has no status and is read as pending.
        QTest::newRow("tasks") << "TodoWrite"
                               << R"({"tasks":[{"name":"a","status":"completed"},{"name":"b"}]})"
                               << QStringList{"a:completed", "b:pending"};
        QTest::newRow("todos") << "TodoWrite"
                               << R"({"todos":[{"content":"c","status":"in_progress"}]})"
                               << QStringList{"c:in_progress"};
        QTest::newRow("task update") << "TaskUpdate"
                                     << R"({"tasks":[{"subject":"d","status":"pending"}]})"
                                     << QStringList{"d:pending"};
        // An empty array gives no list rather than an empty one, so there is nothing to draw for
        // it.
        QTest::newRow("empty list") << "TodoWrite"
                                    << R"({"tasks":[]})" << QStringList{"-"};
        QTest::newRow("no list") << "TodoWrite"
                                 << R"({"tasks":"soon"})" << QStringList{"-"};
        // The input has a valid shape, but the tool is not one that keeps tasks, so its arguments
        // must not be taken for a list.
        QTest::newRow("other tool") << "Bash"
                                    << R"({"tasks":[{"name":"x"}]})" << QStringList{"-"};
    }
    void task_lists() {
        QFETCH(QString, tool);
        QFETCH(QString, input);
        QFETCH(QStringList, names);
        const auto tasks = hd::extract_tasks(tool, hd::parse_json(input.toStdString()));
        QStringList got;
        // An engaged but empty result would leave the collected names empty and fail against "-",
        // so the two cases cannot be confused.
        if (!tasks)
            got << QStringLiteral("-");
        else
            for (const auto& t : *tasks)
                got << t.name + QLatin1Char(':') + t.status;
        QCOMPARE(got, names);
    }

    void meter_words() {
        hd::Usage u;
        // The context is the sum of the three input parts below: 10 fresh + 50000 read from the
        // cache + 2000 written to it = 52010.
        u.context = 52010;
        u.fresh = 10;
        u.cache_read = 50000;
        u.cache_write = 2000;
        u.output = 500;
        u.turns = 2;
        u.peak = 52010;
        u.model = QStringLiteral("claude-sonnet-4-5");
        // 52010 of 200000 is 26.005 percent, shown as 26%, and the token count is shortened to
        // 52k.
        QCOMPARE(hd::meter_text(u, 200000), QString::fromUtf8("ctx 52k · 26%"));
        const QStringList lines = hd::meter_tooltip(u, 200000).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines[0], QStringLiteral("Context 52k of 200k (26%)"));
        QCOMPARE(lines[2], QString());
        QCOMPARE(lines[3], QStringLiteral("Carried over (cached) 50k"));
        QCOMPARE(lines[7], QStringLiteral("Output so far 500 over 2 turns"));
        QCOMPARE(lines[8], QStringLiteral("Model claude-sonnet-4-5"));
        // With one turn the word loses its plural, and without a model its line is left out, so
        // the output line becomes the last one.
        u.turns = 1;
        u.model.clear();
        QCOMPARE(hd::meter_tooltip(u, 200000).split(QLatin1Char('\n')).last(),
                 QStringLiteral("Output so far 500 over 1 turn"));
        // With no context there is nothing to measure, and the text is empty instead of showing
        // 0%.
        u.context = 0;
        QCOMPARE(hd::meter_text(u, 200000), QString());
    }

    void commands_come_from_the_folder_and_the_cli() {
        Sandbox sandbox;
        QTemporaryDir project, other;
        QVERIFY(write_text(project.filePath(QStringLiteral(".claude/skills/deploy/SKILL.md")),
                           "---\nname: deploy\n---\n"));
        // A skill folder without a SKILL.md, which must not become a command.
        QVERIFY(QDir().mkpath(project.filePath(QStringLiteral(".claude/skills/empty"))));
        QVERIFY(write_text(sandbox.home() + QStringLiteral("/.claude/skills/audit/SKILL.md"), "x"));
        // The same skill name as in the project, so the exact count below also fixes how a name
        // found in both places is counted.
        QVERIFY(write_text(sandbox.home() + QStringLiteral("/.claude/skills/deploy/SKILL.md"), "x"));
        const QStringList found = hd::discovered_commands(project.path());
        QCOMPARE(found.size(), 15);
        QVERIFY(found.contains(QStringLiteral("/deploy")) && found.contains(QStringLiteral("/audit")));
        QVERIFY(!found.contains(QStringLiteral("/empty")));
        QVERIFY(std::is_sorted(found.begin(), found.end()));
        // What the CLI announced for one folder is that folder's alone.
        QVERIFY(hd::set_announced_commands(project.path(), {"review", "compact"}));
        // The return value tells whether the stored set changed. The same names in another order
        // are no change, and neither is an empty announcement, which leaves the earlier names in
        // place as the next check shows.
        QVERIFY(!hd::set_announced_commands(project.path(), {"compact", "review"}));
        QVERIFY(!hd::set_announced_commands(project.path(), {}));
        // Once the CLI has announced its commands they replace the discovered ones: /deploy is
        // gone although its skill file is still there. The names get their slash and are sorted.
        QCOMPARE(hd::chat_commands(QStringLiteral("claude"), project.path()),
                 (QStringList{"/compact", "/review"}));
        QVERIFY(hd::chat_commands(QStringLiteral("claude"), other.path()).contains(QStringLiteral("/init")));
        // The list for codex is independent of what was announced for claude in the same folder.
        QCOMPARE(hd::chat_commands(QStringLiteral("codex"), project.path()),
                 (QStringList{"/clear", "/review", "/status", "/usage"}));
    }

    void compact_figures_come_in_either_casing_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<qlonglong>("pre");
        QTest::addColumn<qlonglong>("post");
        // The LL suffix is needed because Qt Test compares the type of each value with the type of
        // its column, and a plain int does not match qlonglong.
        QTest::newRow("camel")
            << R"({"type":"system","subtype":"compact_boundary","compactMetadata":{"preTokens":9,"postTokens":3}})"
            << 9LL << 3LL;
        QTest::newRow("snake")
            << R"({"type":"system","subtype":"compact_boundary","compactMetadata":{"pre_tokens":9,"post_tokens":3}})"
            << 9LL << 3LL;
        // Here the outer key is in snake case too, and the figure after compacting is absent,
        // which reads as 0.
        QTest::newRow("sdk name")
            << R"({"type":"system","subtype":"compact_boundary","compact_metadata":{"pre_tokens":9}})" << 9LL
            << 0LL;
    }
    void compact_figures_come_in_either_casing() {
        QFETCH(QString, line);
        const Json json = hd::parse_json(line.toStdString());
        const hd::ClaudeEvent e = hd::read_claude_event(json);
        QCOMPARE(e.kind, hd::ClaudeEvent::Kind::CompactBoundary);
        // The cast gives the value the exact type of the column, which the comparison requires.
        QTEST(qlonglong(e.pre_tokens), "pre");
        QTEST(qlonglong(e.post_tokens), "post");
    }
};

HD_TEST_MAIN(TestChatConversationSetup)
#include "tst_chat_conversation_setup.moc"
