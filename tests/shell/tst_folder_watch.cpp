// The watch on a project's agent-context places: the kernel's notices of a made or removed file
// or folder become one `changed` per burst, folders made since are watched too, and a project no
// longer watched is never told.
#include "shell/folder_watch.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace hd;

// Makes real files and folders in temporary directories and listens to FolderWatch through a
// QSignalSpy. Each test calls watch() under a short project id before it makes its change, and the
// signal's first argument must give that id back. The waits allow 30 seconds for a slow machine
// but end as soon as the count is reached.
class TestFolderWatch : public QObject {
    Q_OBJECT

  private slots:
    void tells_of_agent_files_made_data() {
        QTest::addColumn<QString>("made");
        QTest::newRow("CLAUDE.md in the project") << "CLAUDE.md";
        QTest::newRow("AGENTS.md in the project") << "AGENTS.md";
        QTest::newRow("a skill in .claude/skills") << ".claude/skills/harrowdeck/SKILL.md";
    }
    void tells_of_agent_files_made() {
        QFETCH(QString, made);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral(".claude/skills"))));
        FolderWatch watch;
        QSignalSpy changed(&watch, &FolderWatch::changed);
        watch.watch(QStringLiteral("p"), dir.path());
        QVERIFY(watch.paths(QStringLiteral("p")).contains(dir.filePath(QStringLiteral(".claude/skills"))));
        // For the skill row this makes the harrowdeck folder inside .claude/skills; for the other
        // two rows the folder is there already and mkpath just succeeds.
        QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(made)).path()));
        QVERIFY(test::write_text(dir.filePath(made), "x\n"));
        // At least one, not exactly one: the skill row makes a folder and then a file, which may
        // be told as separate bursts.
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 30000);
        QCOMPARE(changed.first().at(0).toString(), QStringLiteral("p"));
    }

    void folders_made_since_are_watched() {
        QTemporaryDir dir;
        FolderWatch watch;
        QSignalSpy changed(&watch, &FolderWatch::changed);
        watch.watch(QStringLiteral("p"), dir.path());
        // With no .claude yet, the project folder is the whole list, so the .claude path found
        // further down must have been added by the watch itself.
        QCOMPARE(watch.paths(QStringLiteral("p")), QStringList{dir.path()});
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral(".claude"))));
        // The first signal has to arrive before .claude/skills is made: the two changes must not
        // fall into one burst, or the count would never reach 2.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 30000);
        QVERIFY(watch.paths(QStringLiteral("p")).contains(dir.filePath(QStringLiteral(".claude"))));
        // A change one level down, inside .claude, is told too.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral(".claude/skills"))));
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 30000);
    }

    void an_unwatched_project_is_not_told() {
        QTemporaryDir a, b;
        FolderWatch watch;
        QSignalSpy changed(&watch, &FolderWatch::changed);
        watch.watch(QStringLiteral("a"), a.path());
        watch.watch(QStringLiteral("b"), b.path());
        watch.unwatch(QStringLiteral("a"));
        QVERIFY(!watch.watching(QStringLiteral("a")));
        // The unwatched project is changed first, so a notice for it would have every chance to
        // come before the one for b.
        QVERIFY(test::write_text(a.filePath(QStringLiteral("CLAUDE.md")), "x\n"));
        QVERIFY(test::write_text(b.filePath(QStringLiteral("CLAUDE.md")), "x\n"));
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 30000);
        QCOMPARE(changed.first().at(0).toString(), QStringLiteral("b"));
    }
};

HD_TEST_MAIN(TestFolderWatch)
#include "tst_folder_watch.moc"
