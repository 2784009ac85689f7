// The New Project dialog driven as a user would: the folder name following the project name
// until typed, the fields "Choose folders myself" shows, the preview and the answers' texts,
// link and file rows, and Create allowed only without a refusal, saving the location as typed.
#include "base/config.h"
#include "project_tools/new_project_dialog.h"
#include "tests/support/test_main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

using hd::NewProjectDialog;
using hd::TemplateRow;
using hd::test::write_text;

namespace {
// Finds a row by its object name, so key "web" looks up "template_web". The result is null when no
// row has that name; unlike part(), nothing checks it here.
TemplateRow* row_of(NewProjectDialog& d, const char* key) {
    return d.findChild<TemplateRow*>(QStringLiteral("template_") + QLatin1String(key));
}

// A named part of the dialog or of a row.
template <class T> T* part(QObject* owner, const QString& name) {
    // findChild searches the whole tree below the owner and matches both type and object name, so
    // nested widgets are reached without knowing the layout.
    T* found = owner->findChild<T*>(name);
    // qFatal ends the whole test program rather than failing one test, which lets callers use the
    // result without a null check.
    if (!found) qFatal("no part named %s", qPrintable(name));
    return found;
}
// Lets a dialog on the stack be passed as it is, next to the row pointers that row_of() returns.
template <class T> T* part(QObject& owner, const QString& name) {
    return part<T>(&owner, name);
}
} // namespace

// Each test builds its own dialog, so what they share is the saved location and the home folder on
// disk.
class TestNewProjectDialog : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs init() before every test function. Emptying the saved location makes each test
    // start from the default one, whatever an earlier test saved.
    void init() { hd::save_setting(hd::LAST_NEW_PROJECT_DIR, hd::Json("")); }

    void folder_follows_the_name_until_typed() {
        NewProjectDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // Focus can arrive some time after the window is exposed, so this polls instead of
        // checking once.
        QTRY_VERIFY(part<QLineEdit>(d, "projectName")->hasFocus());
        QTest::keyClicks(part<QLineEdit>(d, "projectName"), "Acme Delivery");
        QCOMPARE(part<QLineEdit>(d, "folderName")->text(), QStringLiteral("acme-delivery"));
        QCOMPARE(part<QLabel>(d, "pathLine")->text(), "Creates " + QDir::homePath() + "/acme-delivery");
        QVERIFY(part<QWidget>(d, "folderField")->isHidden());
        QVERIFY(part<QPushButton>(d, "createButton")->isEnabled());
        QCOMPARE(d.project_path(), QDir::homePath() + "/acme-delivery");
        QCOMPARE(d.project_title(), QStringLiteral("Acme Delivery"));

        part<QCheckBox>(d, "chooseFolders")->setChecked(true);
        QVERIFY(part<QWidget>(d, "folderField")->isVisible());
        part<QLineEdit>(d, "folderName")->selectAll();
        // Simulated keys emit textEdited, which setText() does not, so this counts as the user
        // typing a folder name of their own.
        QTest::keyClicks(part<QLineEdit>(d, "folderName"), "mine");
        // Emptied again, it still does not follow.
        part<QLineEdit>(d, "folderName")->selectAll();
        // With the whole text selected, one Backspace empties the field.
        QTest::keyClick(part<QLineEdit>(d, "folderName"), Qt::Key_Backspace);
        // The name is now "Acme Delivery Two"; a folder that still followed it would read
        // "acme-delivery-two" instead of staying empty.
        QTest::keyClicks(part<QLineEdit>(d, "projectName"), " Two");
        QCOMPARE(part<QLineEdit>(d, "folderName")->text(), QString());
        QCOMPARE(part<QLabel>(d, "status")->text(), QStringLiteral("Give the folder a name."));
        QVERIFY(!part<QPushButton>(d, "createButton")->isEnabled());
    }

    // A name with nothing usable leaves the folder empty and refuses; the folder field only
    // shows once "Choose folders myself" is ticked.
    void unusable_name() {
        NewProjectDialog d;
        d.show();
        part<QLineEdit>(d, "projectName")->insert(QStringLiteral("日本語"));
        QCOMPARE(part<QLineEdit>(d, "folderName")->text(), QString());
        QCOMPARE(part<QLabel>(d, "status")->text(), QStringLiteral("Give the folder a name."));
        // The colour tells a refusal from a warning: this red goes with a disabled Create button,
        // while the amber in create_and_cancel() leaves it enabled.
        QVERIFY(part<QLabel>(d, "status")->styleSheet().contains("#f87171"));
        QVERIFY(!part<QPushButton>(d, "createButton")->isEnabled());
        QVERIFY(part<QWidget>(d, "folderField")->isHidden());
        part<QCheckBox>(d, "chooseFolders")->setChecked(true);
        QVERIFY(part<QWidget>(d, "folderField")->isVisible());
    }

    void rows_and_preview() {
        NewProjectDialog d;
        d.show();
        part<QLineEdit>(d, "projectName")->setText("Acme");
        TemplateRow* web = row_of(d, "web");
        TemplateRow* admin = row_of(d, "admin");
        TemplateRow* backend = row_of(d, "backend");
        // isVisible() is false for every child of a window that is not shown, so the checks here
        // mean something only after d.show().
        QVERIFY(!part<QComboBox>(backend, "answer0")->isVisible());
        part<QCheckBox>(backend, "tick")->setChecked(true);
        QVERIFY(
            part<QComboBox>(backend, "answer0")->isVisible()); // answers show without "Choose folders myself"
        QVERIFY(!part<QLineEdit>(backend, "folder")->isVisible());
        QCOMPARE(part<QLabel>(d, "preview")->text(),
                 QStringLiteral("acme/\n└── server/    Backend (JavaScript (Node), SQLite)"));

        // PostgreSQL: its explanation replaces the one under the drop-down, the summary follows.
        const QString sqlite_blurb = part<QLabel>(backend, "explanation1")->text();
        // findData() looks the option up by its stored value, not by its shown text or position.
        // Changing the index is what updates the explanation and the preview.
        part<QComboBox>(backend, "answer1")
            ->setCurrentIndex(part<QComboBox>(backend, "answer1")->findData("postgres"));
        QVERIFY(part<QLabel>(backend, "explanation1")->text() != sqlite_blurb);
        QVERIFY(part<QLabel>(backend, "explanation1")
                    ->text()
                    .startsWith("The usual choice once other people depend on it."));
        QVERIFY(part<QLabel>(d, "preview")->text().contains("Backend (JavaScript (Node), PostgreSQL)"));

        part<QCheckBox>(web, "tick")->setChecked(true);
        part<QCheckBox>(admin, "tick")->setChecked(true);
        part<QCheckBox>(d, "chooseFolders")->setChecked(true);
        QVERIFY(part<QLineEdit>(admin, "folder")->isVisible());
        // This clashes with the Web app row, whose folder is already "web". The earlier row keeps
        // the name and the later one gets a number, giving "web-2".
        part<QLineEdit>(admin, "folder")->setText("web");
        // The descriptions line up one column past the longest folder plus padding: "server/"
        // takes 7 characters and 4 spaces, "web/" takes 4 and 7, both 11 wide.
        QCOMPARE(part<QLabel>(d, "preview")->text(),
                 QStringLiteral("acme/\n├── web/       Web app\n├── web-2/     Admin dashboard\n"
                                "└── server/    Backend (JavaScript (Node), PostgreSQL)"));
        // picks() follows the order of the rows, not the order of ticking: the backend was ticked
        // first but comes third. It holds the folder after the clash is settled, not the text
        // typed.
        QCOMPARE(d.picks()[1].folder, QStringLiteral("web-2"));

        // An empty folder is valid for a row and means the project folder itself, which the
        // preview writes as "./".
        part<QLineEdit>(web, "folder")->clear();
        QCOMPARE(part<QLabel>(web, "effect")->text(),
                 QStringLiteral("→ “Web” tab opens in the project folder"));
        QVERIFY(part<QLabel>(d, "preview")->text().contains("├── ./         Web app"));
        // Turned off again, the folders typed stay in effect.
        part<QCheckBox>(d, "chooseFolders")->setChecked(false);
        QVERIFY(!part<QLineEdit>(admin, "folder")->isVisible());
        QCOMPARE(d.picks()[0].folder, QString());

        // A folder that climbs out of the project is refused.
        part<QCheckBox>(d, "chooseFolders")->setChecked(true);
        part<QLineEdit>(web, "folder")->setText("../outside");
        QVERIFY(!part<QPushButton>(d, "createButton")->isEnabled());
        QVERIFY(part<QLabel>(d, "status")->text().contains("stay inside the project folder"));

        // The answers' picks are stable: the same database password each time they are read.
        HD_COMPARE_JSON(d.picks()[2].commands().back(), d.picks()[2].commands().back());
    }

    void links() {
        NewProjectDialog d;
        QCOMPARE(d.link_count(), 2);
        QCOMPARE(d.links()[0].label->text(), QStringLiteral("Figma"));
        QCOMPARE(d.links()[1].address->placeholderText(), QStringLiteral("https://"));
        d.links()[0].address->setText("https://figma.example/f");
        part<QPushButton>(d, "addLink")->click();
        QCOMPARE(d.link_count(), 3);
        // links() is read again for every step because removing a row shifts the later ones down:
        // the row removed next was at index 2 before this click.
        d.links()[1].remove->click();
        QCOMPARE(d.link_count(), 2);
        d.links()[1].remove->click();
        QCOMPARE(d.link_count(), 1);
        // The only row left is emptied, not removed.
        d.links()[0].remove->click();
        QCOMPARE(d.link_count(), 1);
        QCOMPARE(d.links()[0].label->text(), QString());
        QCOMPARE(d.links()[0].address->text(), QString());
        d.links()[0].label->setText("Tracker");
        d.links()[0].address->setText(" https://track.example ");
        const hd::Intro intro = d.intro();
        // The label and address typed into the one remaining row give one entry, whose second part
        // is the address with its outer spaces trimmed.
        QCOMPARE(intro.clean_links().size(), size_t(1));
        QCOMPARE(intro.clean_links()[0].second, QStringLiteral("https://track.example"));
    }

    void files() {
        NewProjectDialog d;
        d.add_assets({"/tmp/a.png", "/tmp/b.pdf"});
        // A path already in the list is skipped, and the order of adding is kept.
        d.add_assets({"/tmp/a.png"});
        QCOMPARE(d.asset_paths(), (QStringList{"/tmp/a.png", "/tmp/b.pdf"}));
        QVERIFY(part<QListWidget>(d, "fileList")->toolTip().endsWith("2 file(s) ready to copy."));
        part<QCheckBox>(d, "chooseFolders")->setChecked(true);
        // Outer spaces and slashes are both stripped, so " /media/ " becomes "media" in the
        // tooltip and in intro().
        part<QLineEdit>(d, "assetsFolder")->setText(" /media/ ");
        QVERIFY(part<QListWidget>(d, "fileList")
                    ->toolTip()
                    .startsWith("These files are copied into media/ inside"));
        QCOMPARE(d.intro().assets_folder, QStringLiteral("media"));
        part<QListWidget>(d, "fileList")->item(0)->setSelected(true);
        part<QPushButton>(d, "removeFiles")->click();
        QCOMPARE(d.asset_paths(), QStringList{"/tmp/b.pdf"});
        // Nothing is left of " / " after stripping, so the folder falls back to "assets".
        part<QLineEdit>(d, "assetsFolder")->setText(" / ");
        QCOMPARE(d.intro().assets_folder, QStringLiteral("assets"));
    }

    // Create: refused while a refusal shows; a warning does not block; the location is saved as
    // typed, "~" and all. Cancel saves nothing.
    void create_and_cancel() {
        // Written before the dialog is built: it makes the Projects folder exist, which the
        // default location then points to, and fills the "busy" folder that brings up the warning.
        QVERIFY(write_text(QDir::homePath() + "/Projects/busy/file.txt", "x"));
        {
            NewProjectDialog d;
            QCOMPARE(part<QLineEdit>(d, "location")->text(), QDir::homePath() + "/Projects");
            part<QLineEdit>(d, "location")->setText(" ~/Projects ");
            QSignalSpy accepted(&d, &QDialog::accepted);
            // Calling accept() directly goes past the disabled button, so this tests the dialog's
            // own refusal. It must neither emit accepted nor save the location.
            d.accept(); // no name yet
            QCOMPARE(accepted.count(), 0);
            QCOMPARE(hd::load_setting_string(hd::LAST_NEW_PROJECT_DIR), QString());
            part<QLineEdit>(d, "projectName")->setText("Busy");
            QVERIFY(part<QLabel>(d, "status")
                        ->text()
                        .endsWith("already exists and has files in it. Missing folders are added; nothing "
                                  "there is overwritten."));
            QVERIFY(part<QLabel>(d, "status")->styleSheet().contains("#f0b429"));
            QVERIFY(part<QPushButton>(d, "createButton")->isEnabled());
            // click() does nothing on a disabled button, so the single accepted signal also
            // confirms that the warning left Create usable.
            part<QPushButton>(d, "createButton")->click();
            QCOMPARE(accepted.count(), 1);
            // The outer spaces are trimmed but "~" is kept in the setting; only project_path()
            // expands it to the home folder.
            QCOMPARE(hd::load_setting_string(hd::LAST_NEW_PROJECT_DIR), QStringLiteral("~/Projects"));
            QCOMPARE(d.project_path(), QDir::homePath() + "/Projects/busy");
            // True without the test having touched the option, so this is the default.
            QVERIFY(d.wants_git());
        }
        {
            NewProjectDialog d;
            // A new dialog starts from the saved text, with "~" still unexpanded.
            QCOMPARE(part<QLineEdit>(d, "location")->text(), QStringLiteral("~/Projects"));
            // A location different from the saved one, so that a save on Cancel would show up in
            // the setting.
            part<QLineEdit>(d, "location")->setText(QDir::homePath());
            part<QLineEdit>(d, "projectName")->setText("Other");
            part<QPushButton>(d, "cancel")->click();
            QCOMPARE(d.result(), int(QDialog::Rejected));
            QCOMPARE(hd::load_setting_string(hd::LAST_NEW_PROJECT_DIR), QStringLiteral("~/Projects"));
        }
        // Other tests expect the default location to be the home folder itself, which holds only
        // while no Projects folder is there.
        QDir(QDir::homePath() + "/Projects").removeRecursively();
    }

    void tooltips_and_words() {
        // The colour passed in has to turn up in the dialog's style sheet.
        NewProjectDialog d(QStringLiteral("#fb7185"));
        QCOMPARE(d.windowTitle(), QStringLiteral("New project"));
        QCOMPARE(part<QPushButton>(d, "createButton")->text(), QStringLiteral("Create project"));
        QVERIFY(part<QPushButton>(d, "createButton")->isDefault());
        QVERIFY(d.styleSheet().contains("#fb7185"));
        QCOMPARE(part<QCheckBox>(d, "keepHistory")->text(), QStringLiteral("Keep a history of changes"));
        TemplateRow* android = row_of(d, "android");
        QVERIFY(part<QCheckBox>(android, "tick")
                    ->toolTip()
                    .contains("a folder called android/ and adds a “Android” tab"));
        QCOMPARE(part<QLineEdit>(android, "folder")->placeholderText(), QStringLiteral("the project folder"));
        TemplateRow* backend = row_of(d, "backend");
        // Each option carries its own tooltip under ToolTipRole. Index 1 is the second option, so
        // this check depends on the order of the options.
        QCOMPARE(
            part<QComboBox>(backend, "answer0")->itemData(1, Qt::ToolTipRole).toString(),
            QStringLiteral("Easy to read, and the usual choice when there is data or AI work involved."));
        QCOMPARE(part<QLabel>(d, "preview")->toolTip(),
                 QStringLiteral("What will be created when you press Create."));
    }
};

HD_TEST_MAIN(TestNewProjectDialog)
#include "tst_new_project_dialog.moc"
