// Picking a folder (Open Folder, New Project's Browse, a group's working folder): a folder whose
// name holds double quotes or other shell characters is taken as it stands, where Qt's own
// dialog read the quotes as a list of names and refused the folder.
#include "base/folder_dialog.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

using hd::FolderDialog;

class TestFolderDialog : public QObject {
    Q_OBJECT
  private slots:
    void names_are_taken_as_they_stand_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("typed"); // else the folder is entered and nothing typed
        QTest::newRow("double quotes, typed") << "say \"hi\"" << true;
        QTest::newRow("double quotes, entered") << "say \"hi\"" << false;
        QTest::newRow("one double quote") << "12\" ruler" << true;
        QTest::newRow("single quote and $(…)") << "it's $(here)" << true;
        QTest::newRow("plain") << "plain" << true;
    }
    void names_are_taken_as_they_stand() {
        QFETCH(QString, name);
        QFETCH(bool, typed);
        QTemporaryDir dir;
        const QString wanted = QDir(dir.path()).filePath(name);
        QVERIFY(QDir().mkpath(wanted));
        FolderDialog dialog(nullptr, QStringLiteral("Open project folder"), typed ? dir.path() : wanted);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(typed ? name : QString());
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.folder(), QDir::cleanPath(wanted));
    }

    void a_folder_that_is_not_there_is_not_taken() {
        QTemporaryDir dir;
        FolderDialog dialog(nullptr, QStringLiteral("Open project folder"), dir.path());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("no \"such\""));
        // The base dialog says the folder is missing in a box of its own: close it.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* box = QApplication::activeModalWidget(); box && box != &dialog) box->close();
        });
        closer.start(20);
        dialog.accept();
        QVERIFY(dialog.result() != int(QDialog::Accepted));
        QCOMPARE(dialog.folder(), QString());
    }
};

HD_TEST_MAIN(TestFolderDialog)
#include "tst_folder_dialog.moc"
