// Files read from a project: whatever a cloned repository puts at the path, the read comes back
// at once, never holds more than its cap, and says what stood there.
#include "base/project_file.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

using hd::FileRead;
using hd::ReadStatus;
using hd::test::Sandbox;

// Puts one kind of thing at a path, reads it with hd::read_project_file, and checks status, bytes
// and message together. Each data row names a kind and the status it must give; the test body
// builds that kind on disk in a Sandbox before reading. A second test pins the edge of the cap.
// ReadStatus travels through the test table as a QVariant, so it has to be declared as a metatype
// here, at global scope and ahead of the first addColumn and QFETCH that use it.
Q_DECLARE_METATYPE(hd::ReadStatus)

class ProjectFileTest : public QObject {
    Q_OBJECT
  private slots:
    void what_stands_there_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<ReadStatus>("status");
        QTest::newRow("regular file") << "file" << ReadStatus::Ok;
        QTest::newRow("nothing") << "missing" << ReadStatus::Missing;
        QTest::newRow("fifo") << "fifo" << ReadStatus::NotRegular;
        QTest::newRow("link to /dev/zero") << "zero" << ReadStatus::NotRegular;
        QTest::newRow("link to a fifo") << "fifo link" << ReadStatus::NotRegular;
        QTest::newRow("folder") << "folder" << ReadStatus::NotRegular;
        QTest::newRow("dangling link") << "dangling" << ReadStatus::Missing;
        QTest::newRow("larger than the cap") << "large" << ReadStatus::TooLarge;
        // A /proc file says it is empty and goes on: the cap counts what is read.
        QTest::newRow("proc file past the cap") << "proc" << ReadStatus::TooLarge;
    }
    void what_stands_there() {
        // The word picks the branch that builds the entry. "missing" has no branch, so nothing is
        // created; a new row without a matching branch would also test an absent file.
        QFETCH(QString, kind);
        QFETCH(ReadStatus, status);
        Sandbox sandbox;
        const QString dir = sandbox.make_folder("project/.harrowdeck");
        QString path = dir + "/todos.json";
        const QByteArray name = QFile::encodeName(path);
        long long cap = 1024;
        if (kind == "file") {
            QVERIFY(hd::test::write_text(path, "{\"version\": 3}"));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == "zero") {
            QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
        } else if (kind == "fifo link") {
            // The link target "pipe" is relative and so resolves from the folder that holds the
            // link, which is where this fifo is made.
            QCOMPARE(::mkfifo(QFile::encodeName(dir + "/pipe").constData(), 0600), 0);
            QCOMPARE(::symlink("pipe", name.constData()), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "dangling") {
            QCOMPARE(::symlink("gone", name.constData()), 0);
        } else if (kind == "large") {
            // One byte past the cap: 1025 bytes against 1024.
            QVERIFY(hd::test::write_text(path, QByteArray(int(cap) + 1, 'x')));
        } else if (kind == "proc") {
            path = "/proc/self/maps";
            cap = 16;
        }
        QElapsedTimer clock;
        clock.start();
        const FileRead read = hd::read_project_file(path, cap);
        QCOMPARE(read.status, status);
        QVERIFY2(clock.elapsed() < 10000, "the read waited on what stands at the path");
        if (status == ReadStatus::Ok) {
            QCOMPARE(read.bytes, QByteArray("{\"version\": 3}"));
            QVERIFY(hd::project_file_problem(path, read).isEmpty());
        } else {
            QVERIFY(read.bytes.isEmpty());
            // A missing file gives no message, while the other failures must give one, so
            // emptiness is compared with the status itself.
            QCOMPARE(hd::project_file_problem(path, read).isEmpty(), status == ReadStatus::Missing);
        }
        if (status == ReadStatus::TooLarge)
            QVERIFY(hd::project_file_problem(path, read).contains("larger than"));
        if (status == ReadStatus::NotRegular)
            QCOMPARE(hd::project_file_problem(path, read), path + " is not a regular file");
    }

    // A file exactly at the cap is still read; the default cap is the program's.
    void cap_is_inclusive() {
        Sandbox sandbox;
        const QString path = sandbox.path("AGENTS.md");
        QVERIFY(hd::test::write_text(path, QByteArray(100, 'a')));
        // The file is 100 bytes: a cap of 100 lets it through and 99 refuses it, so only a size
        // above the cap counts as too large.
        QCOMPARE(hd::read_project_file(path, 100).status, ReadStatus::Ok);
        QCOMPARE(hd::read_project_file(path, 99).status, ReadStatus::TooLarge);
        QCOMPARE(hd::read_project_file(path).bytes.size(), 100);
    }
};

HD_TEST_MAIN(ProjectFileTest)
#include "tst_project_file.moc"
