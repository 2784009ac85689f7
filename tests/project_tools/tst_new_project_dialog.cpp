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
TemplateRow* row_of(NewProjectDialog& d, const char* key) {
    for (TemplateRow* r : d.rows)
        if (r->tmpl.key == QLatin1String(key)) return r;
    return nullptr;
}
} // namespace

class TestNewProjectDialog : public QObject {
    Q_OBJECT
  private slots:
    void init() { hd::save_setting(hd::LAST_NEW_PROJECT_DIR, hd::Json("")); }

    void folder_follows_the_name_until_typed() {
        NewProjectDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTRY_VERIFY(d.name_edit->hasFocus());
        QTest::keyClicks(d.name_edit, "Acme Delivery");
        QCOMPARE(d.folder_edit->text(), QStringLiteral("acme-delivery"));
        QCOMPARE(d.path_label->text(), "Creates " + QDir::homePath() + "/acme-delivery");
        QVERIFY(d.folder_field->isHidden());
        QVERIFY(d.create_button->isEnabled());
        QCOMPARE(d.project_path(), QDir::homePath() + "/acme-delivery");
        QCOMPARE(d.project_title(), QStringLiteral("Acme Delivery"));

        d.choose_box->setChecked(true);
        QVERIFY(d.folder_field->isVisible());
        d.folder_edit->selectAll();
        QTest::keyClicks(d.folder_edit, "mine");
        // Emptied again, it still does not follow.
        d.folder_edit->selectAll();
        QTest::keyClick(d.folder_edit, Qt::Key_Backspace);
        QTest::keyClicks(d.name_edit, " Two");
        QCOMPARE(d.folder_edit->text(), QString());
        QCOMPARE(d.status->text(), QStringLiteral("Give the folder a name."));
        QVERIFY(!d.create_button->isEnabled());
    }

    // A name with nothing usable leaves the folder empty and refuses; the folder field only
    // shows once "Choose folders myself" is ticked.
    void unusable_name() {
        NewProjectDialog d;
        d.show();
        d.name_edit->insert(QStringLiteral("日本語"));
        QCOMPARE(d.folder_edit->text(), QString());
        QCOMPARE(d.status->text(), QStringLiteral("Give the folder a name."));
        QVERIFY(d.status->styleSheet().contains("#f87171"));
        QVERIFY(!d.create_button->isEnabled());
        QVERIFY(d.folder_field->isHidden());
        d.choose_box->setChecked(true);
        QVERIFY(d.folder_field->isVisible());
    }

    void rows_and_preview() {
        NewProjectDialog d;
        d.show();
        d.name_edit->setText("Acme");
        TemplateRow* web = row_of(d, "web");
        TemplateRow* admin = row_of(d, "admin");
        TemplateRow* backend = row_of(d, "backend");
        QVERIFY(!backend->answers.front()->isVisible());
        backend->tick->setChecked(true);
        QVERIFY(backend->answers.front()->isVisible()); // answers show without "Choose folders myself"
        QVERIFY(!backend->folder->isVisible());
        QCOMPARE(d.preview->text(),
                 QStringLiteral("acme/\n└── server/    Backend (JavaScript (Node), SQLite)"));

        // PostgreSQL: its explanation replaces the one under the drop-down, the summary follows.
        const QString sqlite_blurb = backend->explanations[1]->text();
        backend->answers[1]->setCurrentIndex(backend->answers[1]->findData("postgres"));
        QVERIFY(backend->explanations[1]->text() != sqlite_blurb);
        QVERIFY(
            backend->explanations[1]->text().startsWith("The usual choice once other people depend on it."));
        QVERIFY(d.preview->text().contains("Backend (JavaScript (Node), PostgreSQL)"));

        web->tick->setChecked(true);
        admin->tick->setChecked(true);
        d.choose_box->setChecked(true);
        QVERIFY(admin->folder->isVisible());
        admin->folder->setText("web");
        QCOMPARE(d.preview->text(),
                 QStringLiteral("acme/\n├── web/       Web app\n├── web-2/     Admin dashboard\n"
                                "└── server/    Backend (JavaScript (Node), PostgreSQL)"));
        QCOMPARE(d.picks()[1].folder, QStringLiteral("web-2"));

        web->folder->clear();
        QCOMPARE(web->effect->text(), QStringLiteral("→ “Web” tab opens in the project folder"));
        QVERIFY(d.preview->text().contains("├── ./         Web app"));
        // Turned off again, the folders typed stay in effect.
        d.choose_box->setChecked(false);
        QVERIFY(!admin->folder->isVisible());
        QCOMPARE(d.picks()[0].folder, QString());

        // A folder that climbs out of the project is refused.
        d.choose_box->setChecked(true);
        web->folder->setText("../outside");
        QVERIFY(!d.create_button->isEnabled());
        QVERIFY(d.status->text().contains("stay inside the project folder"));

        // The answers' picks are stable: the same database password each time they are read.
        HD_COMPARE_JSON(d.picks()[2].commands().back(), d.picks()[2].commands().back());
    }

    void links() {
        NewProjectDialog d;
        QCOMPARE(d.link_count(), 2);
        QCOMPARE(d.links()[0].label->text(), QStringLiteral("Figma"));
        QCOMPARE(d.links()[1].address->placeholderText(), QStringLiteral("https://"));
        d.links()[0].address->setText("https://figma.example/f");
        d.add_link_button->click();
        QCOMPARE(d.link_count(), 3);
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
        QCOMPARE(intro.clean_links().size(), size_t(1));
        QCOMPARE(intro.clean_links()[0].second, QStringLiteral("https://track.example"));
    }

    void files() {
        NewProjectDialog d;
        d.add_assets({"/tmp/a.png", "/tmp/b.pdf"});
        d.add_assets({"/tmp/a.png"});
        QCOMPARE(d.asset_paths(), (QStringList{"/tmp/a.png", "/tmp/b.pdf"}));
        QVERIFY(d.file_list->toolTip().endsWith("2 file(s) ready to copy."));
        d.choose_box->setChecked(true);
        d.assets_edit->setText(" /media/ ");
        QVERIFY(d.file_list->toolTip().startsWith("These files are copied into media/ inside"));
        QCOMPARE(d.intro().assets_folder, QStringLiteral("media"));
        d.file_list->item(0)->setSelected(true);
        d.remove_files_button->click();
        QCOMPARE(d.asset_paths(), QStringList{"/tmp/b.pdf"});
        d.assets_edit->setText(" / ");
        QCOMPARE(d.intro().assets_folder, QStringLiteral("assets"));
    }

    // Create: refused while a refusal shows; a warning does not block; the location is saved as
    // typed, "~" and all. Cancel saves nothing.
    void create_and_cancel() {
        QVERIFY(write_text(QDir::homePath() + "/Projects/busy/file.txt", "x"));
        {
            NewProjectDialog d;
            QCOMPARE(d.location_edit->text(), QDir::homePath() + "/Projects");
            d.location_edit->setText(" ~/Projects ");
            QSignalSpy accepted(&d, &QDialog::accepted);
            d.accept(); // no name yet
            QCOMPARE(accepted.count(), 0);
            QCOMPARE(hd::load_setting_string(hd::LAST_NEW_PROJECT_DIR), QString());
            d.name_edit->setText("Busy");
            QVERIFY(d.status->text().endsWith(
                "already exists and has files in it. Missing folders are added; nothing "
                "there is overwritten."));
            QVERIFY(d.status->styleSheet().contains("#f0b429"));
            QVERIFY(d.create_button->isEnabled());
            d.create_button->click();
            QCOMPARE(accepted.count(), 1);
            QCOMPARE(hd::load_setting_string(hd::LAST_NEW_PROJECT_DIR), QStringLiteral("~/Projects"));
            QCOMPARE(d.project_path(), QDir::homePath() + "/Projects/busy");
            QVERIFY(d.wants_git());
        }
        {
            NewProjectDialog d;
            QCOMPARE(d.location_edit->text(), QStringLiteral("~/Projects"));
            d.location_edit->setText(QDir::homePath());
            d.name_edit->setText("Other");
            d.cancel_button->click();
            QCOMPARE(d.result(), int(QDialog::Rejected));
            QCOMPARE(hd::load_setting_string(hd::LAST_NEW_PROJECT_DIR), QStringLiteral("~/Projects"));
        }
        QDir(QDir::homePath() + "/Projects").removeRecursively();
    }

    void tooltips_and_words() {
        NewProjectDialog d(QStringLiteral("#fb7185"));
        QCOMPARE(d.windowTitle(), QStringLiteral("New project"));
        QCOMPARE(d.create_button->text(), QStringLiteral("Create project"));
        QVERIFY(d.create_button->isDefault());
        QVERIFY(d.styleSheet().contains("#fb7185"));
        QCOMPARE(d.git_box->text(), QStringLiteral("Keep a history of changes"));
        TemplateRow* android = row_of(d, "android");
        QVERIFY(android->tick->toolTip().contains("a folder called android/ and adds a “Android” tab"));
        QCOMPARE(android->folder->placeholderText(), QStringLiteral("the project folder"));
        TemplateRow* backend = row_of(d, "backend");
        QCOMPARE(
            backend->answers[0]->itemData(1, Qt::ToolTipRole).toString(),
            QStringLiteral("Easy to read, and the usual choice when there is data or AI work involved."));
        QCOMPARE(d.preview->toolTip(), QStringLiteral("What will be created when you press Create."));
    }
};

HD_TEST_MAIN(TestNewProjectDialog)
#include "tst_new_project_dialog.moc"
