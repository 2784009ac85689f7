// The one table of agent CLIs: finding a row by its name and by a process-list command, and rows
// the rest of the program can rely on.
#include "agent_cli/agent_clis.h"
#include "agent_cli/claude_processes.h"
#include "tests/support/test_main.h"

#include <QSet>

using namespace hd;

// Two lookups lead into the table and differ on a miss: find_agent_cli gives null, while agent_cli
// always gives a row, claude for a name it does not know. The tests pin both, then check the rows
// themselves, so a new CLI added to the table is covered by every_row_is_complete without a change
// here.
class AgentClisTest : public QObject {
    Q_OBJECT
  private slots:
    void names_find_their_row_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("found"); // "" for no row
        QTest::addColumn<QString>("fallback");
        QTest::newRow("claude") << "claude"
                                << "claude"
                                << "claude";
        QTest::newRow("codex") << "codex"
                               << "codex"
                               << "codex";
        // Names match by exact case: "Codex" finds no row, and the fallback is claude, not codex.
        QTest::newRow("capital C") << "Codex"
                                   << ""
                                   << "claude";
        QTest::newRow("label is not a name") << "Claude Code"
                                             << ""
                                             << "claude";
        QTest::newRow("empty") << ""
                               << ""
                               << "claude";
        QTest::newRow("unknown") << "gemini"
                                 << ""
                                 << "claude";
    }
    // A missing row is turned into an empty string, so one column can hold both a found name and
    // "none".
    void names_find_their_row() {
        QFETCH(QString, name);
        QFETCH(QString, found);
        QFETCH(QString, fallback);
        const AgentCli* row = find_agent_cli(name);
        QCOMPARE(row ? QString(row->name) : QString(), found);
        QCOMPARE(QString(agent_cli(name).name), fallback);
    }

    void process_commands_name_their_cli_data() {
        QTest::addColumn<QString>("comm");
        QTest::addColumn<QString>("cli"); // "" for none
        QTest::newRow("bare claude") << "claude"
                                     << "claude";
        QTest::newRow("path to claude") << "/home/me/.local/bin/claude"
                                        << "claude";
        QTest::newRow("bare codex") << "codex"
                                    << "codex";
        // The path has "codex" in a middle folder as well, but it is the last component that has
        // to equal the process name.
        QTest::newRow("path to codex") << "/usr/lib/node_modules/@openai/codex/bin/codex"
                                       << "codex";
        // Starting with a known name is not enough; the whole last component must match.
        QTest::newRow("claude-code is another program") << "claude-code"
                                                        << "";
        QTest::newRow("name inside a longer one") << "myclaude"
                                                  << "";
        // Guards against a plain ends-with test: "/opt/xcodex" does end in "codex", but its last
        // component is "xcodex".
        QTest::newRow("path ending in a longer name") << "/opt/xcodex"
                                                      << "";
        QTest::newRow("shell") << "bash"
                               << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void process_commands_name_their_cli() {
        QFETCH(QString, comm);
        QFETCH(QString, cli);
        const AgentCli* row = agent_cli_of_process(comm);
        QCOMPARE(row ? QString(row->name) : QString(), cli);
        // is_claude must agree with the table lookup on every row, so it is also false for the
        // codex commands and for the empty one.
        QCOMPARE(is_claude(comm), cli == "claude");
    }

    // What every caller takes for granted of a row: a distinct name and id, something to show and
    // to type, a model picker that starts with Default, and a locator.
    void every_row_is_complete() {
        // Both sets gather what earlier rows used, so a duplicate fails at the second row that has
        // it.
        QSet<QString> names;
        QSet<int> ids;
        for (const AgentCli& cli : AGENT_CLIS) {
            const QString name = cli.name;
            QVERIFY2(!names.contains(name), qPrintable(name));
            names.insert(name);
            QVERIFY(!ids.contains(int(cli.id)));
            ids.insert(int(cli.id));
            // Compares addresses, not contents: the lookup by id must return this very row of the
            // table. The loop variable has to stay a reference for this to hold.
            QCOMPARE(&agent_cli(cli.id), &cli);
            QVERIFY(!QString(cli.label).isEmpty());
            QVERIFY(!QString(cli.short_label).isEmpty());
            QVERIFY(QString(cli.accent).startsWith('#'));
            QVERIFY(!cli.models.empty());
            // The first entry's model id is empty, which stands for Default; offers_model must
            // accept that empty id too.
            QCOMPARE(cli.models.front().first, QString());
            QVERIFY(cli.offers_model(QString()));
            // A blurb for a model the picker does not offer would never be seen, so each blurb's
            // id must be among the models.
            for (const auto& [id, text] : cli.model_blurbs)
                QVERIFY2(cli.offers_model(id), qPrintable(id));
            QCOMPARE(cli.model_name(QString()), QString());
            QVERIFY(!QString(cli.start_command).isEmpty());
            QVERIFY(cli.is_process(cli.process_name));
            QVERIFY(QString(cli.home_folder).startsWith('.'));
            // The message has to quote the command in backticks, such as `codex`, and so must
            // follow the row's name if that changes.
            QVERIFY(QString::fromUtf8(cli.not_installed).contains("`" + name + "`"));
            QVERIFY(cli.locator != nullptr);
        }
    }

    void model_rows_and_blurbs() {
        const AgentCli& claude = agent_cli(AgentId::Claude);
        QVERIFY(claude.offers_model("sonnet"));
        QVERIFY(!claude.offers_model("gpt-5.5"));
        // The row's blurb must be the same text as the free function gives, so the two sources
        // cannot drift apart.
        QCOMPARE(claude.model_blurb_of("sonnet"), model_blurb("sonnet"));
        QCOMPARE(claude.model_blurb_of(""), QString());
        // The vendor prefix and the trailing date are dropped and the version parts joined with a
        // dot: "claude-sonnet-4-5-20250929" becomes "Sonnet 4.5".
        QCOMPARE(claude.model_name("claude-sonnet-4-5-20250929"), QString("Sonnet 4.5"));
        const AgentCli& codex = agent_cli(AgentId::Codex);
        QVERIFY(codex.offers_model("gpt-5.5"));
        QVERIFY(!codex.offers_model("opus"));
        QCOMPARE(codex.model_blurb_of("gpt-5.5"), codex_model_blurb("gpt-5.5"));
        QCOMPARE(codex.model_name("gpt-5.4-mini"), QString("5.4 Mini"));
    }
};

HD_TEST_MAIN(AgentClisTest)
#include "tst_agent_clis.moc"
