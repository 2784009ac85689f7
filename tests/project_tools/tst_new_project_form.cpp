// The New Project dialog's checks without its widgets: the default location, the path line, the
// preview tree, refusals in their order, the warning for a place already in use, and the
// tooltips that name a part's folder and tab.
#include "project_tools/new_project_form.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QTemporaryDir>

using hd::Pick;
using hd::test::write_text;

namespace {
Pick pick(const char* key, const QString& folder = QStringLiteral("\x01"),
          std::map<QString, QString> answers = {}) {
    const hd::Template* t = hd::find_template(QString::fromLatin1(key));
    return Pick(t, folder == QStringLiteral("\x01") ? t->folder : folder, std::move(answers));
}
} // namespace

class TestNewProjectForm : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        base_ = QFileInfo(tmp_.path()).canonicalFilePath();
        QVERIFY(QDir().mkpath(base_ + "/empty"));
        QVERIFY(write_text(base_ + "/full/notes.txt", "x"));
        QVERIFY(write_text(base_ + "/hidden/.env", "x"));
        QVERIFY(write_text(base_ + "/afile", "x"));
    }

    void checks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("part_folder");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("warning");
        const QString b = base_;
        QTest::newRow("all fine") << "Acme" << b << "acme"
                                  << "web"
                                  << ""
                                  << "";
        QTest::newRow("blank name first") << "  "
                                          << "/nowhere"
                                          << ""
                                          << "web"
                                          << "Give the project a name."
                                          << "";
        QTest::newRow("folder before location") << "Acme"
                                                << "/nowhere"
                                                << " / "
                                                << "web"
                                                << "Give the folder a name."
                                                << "";
        QTest::newRow("location missing") << "Acme"
                                          << "/nowhere/at/all"
                                          << "acme"
                                          << "web"
                                          << "/nowhere/at/all is not a folder that exists."
                                          << "";
        QTest::newRow("location is a file") << "Acme" << b + "/afile"
                                            << "acme"
                                            << "web" << b + "/afile is not a folder that exists."
                                            << "";
        QTest::newRow("existing empty folder") << "Acme" << b << "empty"
                                               << "web"
                                               << ""
                                               << "";
        QTest::newRow("folder with files") << "Acme" << b << "full"
                                           << "web"
                                           << ""
                                           << b + "/full already exists and has files in it. Missing folders "
                                                  "are added; nothing there is overwritten.";
        QTest::newRow("hidden file counts")
            << "Acme" << b << "hidden/"
            << "web"
            << ""
            << b + "/hidden already exists and has files in it. Missing folders are added; nothing there is "
                   "overwritten.";
        QTest::newRow("a file in the way") << "Acme" << b << "afile"
                                           << "web"
                                           << ""
                                           << b + "/afile already exists and has files in it. Missing "
                                                  "folders are added; nothing there is overwritten.";
        QTest::newRow("folder name climbs out")
            << "Acme" << b << "../elsewhere"
            << "web"
            << "The folder name cannot use “.” or “..”: it must stay inside "
               "the project folder."
            << "";
        QTest::newRow("part folder climbs out") << "Acme" << b << "acme"
                                                << "../../etc"
                                                << "The Web app folder cannot use “.” or “..”: it must stay "
                                                   "inside the project folder."
                                                << "";
    }
    void checks() {
        QFETCH(QString, name);
        QFETCH(QString, location);
        QFETCH(QString, folder);
        QFETCH(QString, part_folder);
        QFETCH(QString, refusal);
        QFETCH(QString, warning);
        const hd::FormCheck c =
            hd::check_form(name, location, folder, hd::unique_folders({pick("web", part_folder)}));
        QCOMPARE(c.refusal, refusal);
        QCOMPARE(c.warning, warning);
        QCOMPARE(c.status(), refusal.isEmpty() ? warning : refusal);
    }

    // "~" is expanded for the checks and the path line.
    void path_line() {
        QVERIFY(QDir().mkpath(QDir::homePath() + "/Projects"));
        hd::FormCheck c = hd::check_form("Acme Delivery", "~/Projects", "acme-delivery", {});
        QCOMPARE(c.path_line, "Creates " + QDir::homePath() + "/Projects/acme-delivery");
        QCOMPARE(c.refusal, QString());
        c = hd::check_form("!!!", "~", "", {});
        QCOMPARE(c.path_line, QStringLiteral("Creates …"));
        QCOMPARE(c.refusal, QStringLiteral("Give the folder a name."));
        QCOMPARE(hd::join_project_path(" ~/Projects/ ", " /acme/ "), QDir::homePath() + "/Projects/acme");
    }

    void preview_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing ticked")
            << "acme" << QStringList{} << QStringList{} << "acme/\n└── (one tab, opening here)";
        QTest::newRow("phone app and backend")
            << "acme" << QStringList{"flutter", "backend"} << QStringList{"app", "server"}
            << "acme/\n├── app/       Phone app\n└── server/    Backend (JavaScript "
               "(Node), SQLite)";
        QTest::newRow("same folder twice, long folder, project folder")
            << "" << QStringList{"web", "admin", "ios", "android"}
            << QStringList{"web", "web", "a-very-long-one", ""}
            << "project/\n├── web/       Web app\n├── web-2/     Admin dashboard\n├── a-very-long-one/ "
               "iPhone "
               "app\n└── ./         Android app";
    }
    void preview() {
        QFETCH(QString, folder);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, folders);
        QFETCH(QString, text);
        std::vector<Pick> picks;
        for (int i = 0; i < keys.size(); ++i)
            picks.push_back(pick(keys[i].toLatin1().constData(), folders[i]));
        QCOMPARE(hd::preview_text(folder, hd::unique_folders(picks)), text);
    }

    void default_location_data() {
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("projects");
        QTest::addColumn<QString>("location");
        QTest::newRow("saved folder") << base_ + "/empty" << true << base_ + "/empty";
        QTest::newRow("saved with a tilde") << "~" << true << "~";
        QTest::newRow("saved folder gone, Projects there") << "/gone" << true << "HOME/Projects";
        QTest::newRow("nothing saved, no Projects") << "" << false << "HOME";
    }
    void default_location() {
        QFETCH(QString, last);
        QFETCH(bool, projects);
        QFETCH(QString, location);
        const QString home = base_ + "/home-" + QString::number(qHash(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(home));
        if (projects) QVERIFY(QDir().mkpath(home + "/Projects"));
        location.replace("HOME", home);
        QCOMPARE(hd::default_location(last, home), location);
    }

    void tooltips() {
        const hd::Template& backend = *hd::find_template("backend");
        QCOMPARE(hd::template_tooltip(backend),
                 backend.blurb +
                     "\n\nTicking this makes a folder called server/ and adds a “Backend” tab to the "
                     "project, already set up to work in it.\n\nTicking it also asks about built with and "
                     "database.");
        const hd::Template& web = *hd::find_template("web");
        QVERIFY(!hd::template_tooltip(web).contains("also asks"));
        QCOMPARE(hd::effect_line(web, " /site/ "), QStringLiteral("→ “Web” tab opens in site/"));
        QCOMPARE(hd::effect_line(web, " "), QStringLiteral("→ “Web” tab opens in the project folder"));
        QCOMPARE(hd::files_tooltip("/", 0),
                 QStringLiteral(
                     "These files are copied into assets/ inside the new project and listed in its README."));
        QCOMPARE(hd::files_tooltip(" media/ ", 2),
                 QStringLiteral("These files are copied into media/ inside the new project and listed in its "
                                "README.\n\n2 file(s) ready to copy."));
    }

  private:
    QTemporaryDir tmp_;
    QString base_;
};

HD_TEST_MAIN(TestNewProjectForm)
#include "tst_new_project_form.moc"
