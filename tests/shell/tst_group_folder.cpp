// Where a group's new panes start.
#include "shell/group_folder.h"
#include "tests/support/test_main.h"

#include <QDir>

// Checks three functions: one tidies the text of a path, one turns a chosen folder into the form
// kept for a group, and one turns that form into the folder to start in. The first two tests are
// tables of strings, with /p/app as the project and /home/me as the home. The last makes real
// folders in a Sandbox, because its answers depend on what exists.
class GroupFolderTest : public QObject {
    Q_OBJECT
  private slots:
    void normalize_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("doubled") << "/a//b/"
                                 << "/a/b";
        QTest::newRow("dots") << "/a/./b/../c"
                              << "/a/c";
        // Nothing lies above the root, so a ".." there is dropped.
        QTest::newRow("above root") << "/../a"
                                    << "/a";
        // The leading ".." has no folder before it to cancel and stays, while "b/.." cancels out:
        // ../a/b/.. becomes ../a.
        QTest::newRow("relative up") << "../a/b/.."
                                     << "../a";
        QTest::newRow("only dot") << "./"
                                  << ".";
    }
    void normalize() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(hd::normalize_path_text(in), out);
    }

    void stored_forms_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("stored");
        QTest::newRow("project folder") << "/p/app"
                                        << "";
        // Outer spaces and the last slash do not count, and the project folder itself is kept as
        // empty text.
        QTest::newRow("project folder with slash") << " /p/app/ "
                                                   << "";
        QTest::newRow("inside") << "/p/app/web/src"
                                << "web/src";
        // /p/app2 starts with the letters of /p/app but is not inside it; a bare prefix match
        // would wrongly cut it down to "2".
        QTest::newRow("sibling with common prefix") << "/p/app2"
                                                    << "/p/app2";
        QTest::newRow("outside") << "/srv/data"
                                 << "/srv/data";
        // The home is put in for "~", and as /home/me/code is outside the project it stays
        // absolute.
        QTest::newRow("home written out") << "~/code"
                                          << "/home/me/code";
        QTest::newRow("relative kept") << "web"
                                       << "web";
        QTest::newRow("blank") << "   "
                               << "";
    }
    void stored_forms() {
        QFETCH(QString, chosen);
        QFETCH(QString, stored);
        QCOMPARE(hd::store_group_cwd(chosen, "/p/app", "/home/me"), stored);
    }

    void resolving_falls_back_to_the_project() {
        hd::test::Sandbox box;
        const QString proj = box.path("proj");
        QVERIFY(QDir().mkpath(proj + "/web"));
        QVERIFY(QDir().mkpath(box.home() + "/elsewhere"));
        QCOMPARE(hd::resolve_group_cwd("", proj, box.home()), proj);
        QCOMPARE(hd::resolve_group_cwd(" web ", proj, box.home()), proj + "/web");
        QCOMPARE(hd::resolve_group_cwd("web/../web/.", proj, box.home()), proj + "/web");
        QCOMPARE(hd::resolve_group_cwd("~/elsewhere", proj, box.home()), box.home() + "/elsewhere");
        // A folder that does not exist gives the project folder, not an unusable path.
        QCOMPARE(hd::resolve_group_cwd("gone", proj, box.home()), proj);
        QVERIFY(QDir(proj + "/web").removeRecursively());
        QCOMPARE(hd::resolve_group_cwd("web", proj, box.home()), proj); // deleted since
    }
};

HD_TEST_MAIN(GroupFolderTest)
#include "tst_group_folder.moc"
