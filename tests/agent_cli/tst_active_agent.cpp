// The active agent CLI as the settings store keeps it: only the exact names count.
#include "agent_cli/active_agent.h"
#include "base/config.h"
#include "tests/support/test_main.h"

#include <QFileInfo>

using hd::test::Sandbox;

namespace {
QString settings_path() {
    return hd::config_dir() + "/settings.json";
}
} // namespace

class ActiveAgentTest : public QObject {
    Q_OBJECT
  private slots:
    // A fresh sandbox with no settings written is the first-run case: the getter must fall back to
    // claude rather than return an empty name.
    void missing_file_gives_claude() {
        Sandbox box;
        QCOMPARE(hd::get_active_agent(), QString("claude"));
    }

    void active_agent_rules_data() {
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("agent");
        QTest::newRow("codex") << "codex"
                               << "codex";
        QTest::newRow("claude") << "claude"
                                << "claude";
        QTest::newRow("capital C is not codex") << "Codex"
                                                << "claude";
        QTest::newRow("other name ignored") << "gemini"
                                            << "claude";
    }
    // Each name goes in twice: first through the setter, then straight into the store, so the
    // setter's filter and the getter's own check are tested apart.
    void active_agent_rules() {
        QFETCH(QString, set);
        QFETCH(QString, agent);
        Sandbox box;
        hd::set_active_agent(set);
        QCOMPARE(hd::get_active_agent(), agent);
        // Must run before the direct save below, which writes the settings itself. For "gemini"
        // the setter has to drop the name without even creating the file.
        if (set != "claude" && set != "codex") QVERIFY(!QFileInfo::exists(settings_path()));
        // A value written by hand with another case still means claude.
        QVERIFY(hd::save_setting(hd::ACTIVE_AGENT, set.toStdString()));
        // "Codex" is now really stored, yet reads back as claude.
        QCOMPARE(hd::get_active_agent(), set == "codex" ? QString("codex") : QString("claude"));
    }
};

HD_TEST_MAIN(ActiveAgentTest)
#include "tst_active_agent.moc"
