// The agents a flow's cards offer are read off the UI thread: a view is made without waiting for
// the agent folders (which a cloned repository may fill with large files), calls no agent missing
// until the reading is in, and then offers the installed ones with their models and names the
// missing ones.
#include "agents/agent_detail.h"
#include "agents/agent_library.h"
#include "agents/agents_view.h"
#include "agents/flow_canvas.h"
#include "agents/flow_session.h"
#include "agents/task_card.h"
#include "tests/agents/agents_parts.h"
#include "tests/support/test_main.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>

using namespace hd;
using namespace hd::test;

namespace {

constexpr int WAIT_MS = 60000;

bool write_file(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

Json two_tasks() {
    return Json{{"title", "F"},
                {"tasks",
                 {{{"id", "a"}, {"agent", "reviewer"}, {"prompt", "look"}},
                  {{"id", "b"}, {"agent", "nobody"}, {"prompt", "fix"}, {"x", 420}}}}};
}

QStringList picker_items(TaskCard* card) {
    QStringList out;
    for (int i = 0; i < agent_picker(*card)->count(); ++i)
        out << agent_picker(*card)->itemText(i);
    return out;
}

// The tree's rows under each group, as shown.
QMap<QString, QStringList> tree_rows(QTreeWidget* tree) {
    QMap<QString, QStringList> out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* g = tree->topLevelItem(i);
        QStringList names;
        for (int j = 0; j < g->childCount(); ++j)
            names << g->child(j)->text(0);
        out.insert(g->text(0), names);
    }
    return out;
}

QByteArray agent_of_keys(const QByteArray& name, int extra_keys) {
    QByteArray file = "---\nname: " + name + "\ndescription: Reviews code\nmodel: opus\n";
    for (int i = 0; i < extra_keys; ++i)
        file += "key" + QByteArray::number(i) + ": value " + QByteArray::number(i) + "\n";
    return file + "---\nLook closely.\n";
}

} // namespace

class AgentsListingTest : public QObject {
    Q_OBJECT
    hd::test::Sandbox sandbox_;

  private slots:
    void the_view_comes_up_before_the_agents_are_read_data() {
        QTest::addColumn<int>("extra_keys");
        QTest::newRow("a plain agent file") << 0;
        // Just under the size an agent file may have: read linearly, but not for the UI thread to
        // wait on.
        QTest::newRow("an agent file of 40,000 keys") << 40000;
    }
    void the_view_comes_up_before_the_agents_are_read() {
        QFETCH(int, extra_keys);
        QTemporaryDir project;
        QByteArray file = "---\nname: reviewer\ndescription: Reviews code\nmodel: opus\n";
        for (int i = 0; i < extra_keys; ++i)
            file += "key" + QByteArray::number(i) + ": value " + QByteArray::number(i) + "\n";
        file += "---\nLook closely.\n";
        QVERIFY(write_file(project.filePath(QStringLiteral(".claude/agents/reviewer.md")), file));

        FlowSession session(project.path(), two_tasks());
        AgentsView view(session, QStringLiteral("#d97757"));
        QSignalSpy listed(&session, &FlowSession::agentsListed);
        view.resize(1000, 700);
        view.show();
        // Nothing was read on the way: no agent is missing yet, the cards show theirs as they are.
        QVERIFY(!session.agents_known());
        TaskCard* b = view.canvas()->card(QStringLiteral("b"));
        QVERIFY(b);
        QVERIFY(!picker_items(b).join('|').contains(QStringLiteral("not installed")));
        QCOMPARE(agent_picker(*b)->currentData().toString(), QStringLiteral("nobody"));
        QVERIFY(!session.remote_snapshot(0)["tasks"][1]["missing"].get<bool>());

        QVERIFY(listed.wait(WAIT_MS) || listed.count() == 1);
        QVERIFY(session.agents_known());
        QCOMPARE(session.agent_names(), QStringList{QStringLiteral("reviewer")});
        QCOMPARE(session.effective_model(QStringLiteral("reviewer")), QStringLiteral("opus"));
        TaskCard* a = view.canvas()->card(QStringLiteral("a"));
        QCOMPARE(agent_picker(*a)->currentText(), QStringLiteral("reviewer"));
        QVERIFY(picker_items(b).contains(QString::fromUtf8("nobody — not installed")));
        QCOMPARE(agent_picker(*b)->currentData().toString(), QStringLiteral("nobody"));
        const Json snap = session.remote_snapshot(0);
        QVERIFY(!snap["tasks"][0]["missing"].get<bool>());
        QVERIFY(snap["tasks"][1]["missing"].get<bool>());
        QCOMPARE(QString::fromStdString(snap["note"].get<std::string>()),
                 QStringLiteral("1 agent not installed"));
    }

    // Readings asked for one after another: the last one is what the session holds, whatever
    // order they finish in.
    void the_last_reading_wins() {
        QTemporaryDir project;
        FlowSession session(project.path(), two_tasks());
        QVERIFY(write_file(project.filePath(QStringLiteral(".claude/agents/reviewer.md")),
                           "---\nname: reviewer\ndescription: Reviews code\n---\nLook.\n"));
        session.refresh_agents();
        QVERIFY(write_file(project.filePath(QStringLiteral(".claude/agents/nobody.md")),
                           "---\nname: nobody\ndescription: Fixes\n---\nFix.\n"));
        session.refresh_agents();
        QTRY_VERIFY_WITH_TIMEOUT(session.agents_known(), WAIT_MS);
        QCOMPARE(session.agent_names(), (QStringList{QStringLiteral("nobody"), QStringLiteral("reviewer")}));
        QVERIFY(!session.remote_snapshot(0)["tasks"][1]["missing"].get<bool>());
    }

    // "Manage agents…" opens at once over a large agent folder: the window says it is reading, the
    // tree fills in when the reading is in, and of two readings asked for the last one is shown.
    void the_library_reads_the_agent_folders_off_the_ui_thread() {
        QTemporaryDir project;
        for (const char* name : {"alpha", "beta", "gamma", "delta"})
            QVERIFY(
                write_file(project.filePath(QStringLiteral(".claude/agents/%1.md").arg(QLatin1String(name))),
                           agent_of_keys(name, 40000)));
        FlowSession session(project.path(), two_tasks());
        AgentsView view(session, QStringLiteral("#d97757"));
        view.show();
        agents_button(view)->click();
        auto* lib = view.findChild<agents::AgentLibrary*>();
        QVERIFY(lib);
        // The click came back before the folders were read: a reading's result only arrives
        // through the event loop, which has not run since.
        QVERIFY(lib->reading());
        QVERIFY(library_reading(*lib)->isVisibleTo(lib));
        QCOMPARE(tree_rows(library_tree(*lib)).value(QStringLiteral("THIS PROJECT")),
                 QStringList{QString::fromUtf8("reading…")});
        QVERIFY(!detail_heading(*library_detail(*lib))->text().contains(QStringLiteral("no agents yet")));

        QTRY_VERIFY_WITH_TIMEOUT(!lib->reading(), WAIT_MS);
        QVERIFY(!library_reading(*lib)->isVisibleTo(lib));
        QCOMPARE(tree_rows(library_tree(*lib)).value(QStringLiteral("THIS PROJECT")),
                 (QStringList{"alpha", "beta", "delta", "gamma"}));

        // Two readings, the folder changed between them: the later one is what stays.
        QSignalSpy read(lib, &agents::AgentLibrary::agentsRead);
        lib->reload();
        QVERIFY(QFile::remove(project.filePath(QStringLiteral(".claude/agents/alpha.md"))));
        QVERIFY(write_file(project.filePath(QStringLiteral(".claude/agents/omega.md")),
                           agent_of_keys("omega", 10)));
        lib->reload();
        QVERIFY(lib->reading());
        QTRY_VERIFY_WITH_TIMEOUT(!lib->reading(), WAIT_MS);
        QCOMPARE(read.count(), 1);
        QCOMPARE(tree_rows(library_tree(*lib)).value(QStringLiteral("THIS PROJECT")),
                 (QStringList{"beta", "delta", "gamma", "omega"}));
        lib->close();
    }
};

HD_TEST_MAIN(AgentsListingTest)
#include "tst_agents_listing.moc"
