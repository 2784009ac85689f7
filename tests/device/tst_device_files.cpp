// The device panel's Files tab against the fake device: listing, navigation, viewing, pull, push
// and delete, with odd names that must reach the device's shell as one path; transfers that hang
// cancelled without a partial copy left behind.
#include "device/device_files_view.h"
#include "tests/device/fake_device.h"
#include "tests/support/test_main.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QSignalSpy>
#include <csignal>

using namespace hd;
using hd::test::FakeAdb;

// Exercises the device file browser against a fake device whose file system is an ordinary local
// folder, so tests prepare files there and inspect the result directly. Listing, size and parent
// folder rules are tested on plain functions first. The other tests create a DeviceFilesView,
// replace the dialogs they need with lambdas, choose a device and wait in settle() until the view
// is no longer busy before comparing rows, messages or bytes. For transfers that hang, the fake is
// told which source path to stall on and leaves its process id in a file, through which the tests
// check that the client has ended.
class DeviceFilesTest : public QObject {
    Q_OBJECT
    hd::test::Sandbox sandbox_;

    // Reduces a file to 32 bytes, so a mismatch in a large payload is reported briefly.
    static QByteArray sha(const QString& file) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    // Creates the missing parent folders and replaces old contents. QVERIFY leaves a function with
    // a bare return, so this helper must return void, and a failure here ends only the helper, not
    // the test that called it. The file is closed when f goes out of scope, so the bytes are on
    // disk before the caller continues.
    static void put(const QString& file, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Turns the visible list into strings in display order, with a slash added where the row's
    // data marks a folder. The placeholder row for an unreadable folder carries no such data and
    // comes out as plain text.
    static QStringList rows(const DeviceFilesView& view) {
        QStringList out;
        for (int i = 0; i < view.findChild<QTreeWidget*>("filesList")->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = view.findChild<QTreeWidget*>("filesList")->topLevelItem(i);
            out << item->text(0) + (item->data(0, Qt::UserRole + 1).toBool() ? "/" : "");
        }
        return out;
    }
    // Runs the event loop until both listings and transfers are done. It cannot be used while a
    // transfer is meant to stay hung, because busy() remains true then.
    static void settle(DeviceFilesView& view) { QTRY_VERIFY_WITH_TIMEOUT(!view.busy(), 60000); }
    // Finds a row by its exact name, without the slash that rows() adds. It gives nullptr when
    // there is none, so QVERIFY(row(...)) doubles as a check that a name is listed.
    static QTreeWidgetItem* row(DeviceFilesView& view, const QString& name) {
        for (int i = 0; i < view.findChild<QTreeWidget*>("filesList")->topLevelItemCount(); ++i)
            if (view.findChild<QTreeWidget*>("filesList")->topLevelItem(i)->text(0) == name)
                return view.findChild<QTreeWidget*>("filesList")->topLevelItem(i);
        return nullptr;
    }

    // Bundles a fake that has one device, F1, with the local folder that acts as its root:
    // /sdcard/x on the device is fs + "/sdcard/x" here. Declare it before the view, so that the
    // view is destroyed first.
    struct Device {
        FakeAdb fake;
        QString fs;
        explicit Device(hd::test::Sandbox& s) : fake(s) {
            fake.add_device("F1");
            fs = fake.dev("F1", "fs");
        }
    };

  private slots:
    void listing_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("rows"); // "" for an answer that is not one
        // One answer holds several listings split by marker lines: plain names first, then the
        // names with type marks, then, where ls has no -F, the long listing directly after an
        // empty marked part.
        const QString types = "@@harrowdeck-types@@\n", long_form = "@@harrowdeck-long@@\n";
        // The marked part alone cannot tell a socket named backup from a file named backup=. The
        // plain part settles it: the name there already ends in =, so nothing is stripped, while
        // run.sh* loses its star and sdcard@ its @.
        QTest::newRow("names from ls -1, types from ls -1F")
            << "Download\nbackup=\nnotes.txt\nrun.sh\nsdcard\n" + types +
                   "Download/\nbackup=\nnotes.txt\nrun.sh*\nsdcard@\n"
            << QStringList{"Download/", "backup=", "notes.txt", "run.sh", "sdcard"};
        // The socket sock gains a mark and the file sock= does not, so both read sock= in the
        // marked part. Only the plain names keep the two entries apart.
        QTest::newRow("a socket beside a file named with its marker")
            << "sock\nsock=\n" + types + "sock=\nsock=\n"
            << QStringList{"sock", "sock="};
        // The blank line must not become an entry with an empty name, and a carriage return must
        // not remain at the end of one.
        QTest::newRow("folders first, case folded, CR dropped")
            << "A\r\nZ\na\nb\n\n" + types + "A/\r\nZ/\na\nb\n"
            << QStringList{"A/", "Z/", "a", "b"};
        // new.sh appears only in the second part, so the parts cannot be matched up. The marked
        // names are then used alone with their marks removed, as for new.sh* and sdcard@.
        QTest::newRow("changed between the two: the marked listing alone")
            << "Download\nnotes.txt\n" + types + "Download/\nnew.sh*\nnotes.txt\nsdcard@\n"
            << QStringList{"Download/", "new.sh", "notes.txt", "sdcard"};
        // The leading d makes Download a folder. The total line is not an entry, and the arrow and
        // target after sdcard must not become part of its name.
        QTest::newRow("no ls -F: types from ls -l")
            << "Download\nbackup=\nsdcard\n" + types + long_form +
                   "total 8\ndrwxrwx--x 2 root sdcard_rw 4096 2024-05-14 10:21 Download\n"
                   "-rw-rw---- 1 root sdcard_rw 9 2024-05-14 10:21 backup=\n"
                   "lrwxrwxrwx 1 root root 21 2024-05-14 10:21 sdcard -> /storage/self/primary\n"
            << QStringList{"Download/", "backup=", "sdcard"};
        // A marker with no names around it is a valid answer for a folder with nothing in it; the
        // next row has no marker at all and must be rejected.
        QTest::newRow("empty folder") << types << QStringList{};
        QTest::newRow("not a listing") << "ls: /sdcard/x: No such file or directory\n" << QStringList{""};
    }
    void listing() {
        QFETCH(QString, answer);
        QFETCH(QStringList, rows);
        const auto entries = parse_listing_answer("/sdcard/", answer);
        // A list holding one empty string stands for a rejected answer, which keeps it apart from
        // the empty list expected for an empty folder.
        if (rows == QStringList{""}) {
            QVERIFY(!entries);
            return;
        }
        QVERIFY(entries);
        QStringList got;
        for (const DeviceFileEntry& e : *entries) {
            got << e.name + (e.folder ? "/" : "");
            // The folder is passed with its trailing slash, so a path is simply folder plus name.
            QCOMPARE(e.path, "/sdcard/" + e.name);
        }
        QCOMPARE(got, rows);
    }

    void sizes_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<qint64>("size"); // -1: none
        QTest::newRow("stat") << "2000001\n" << qint64(2000001);
        // wc -c puts the path after the number and may pad it in front, so only the leading number
        // counts: 17 here, whatever the path contains.
        QTest::newRow("wc -c") << "  17 /sdcard/it's here.txt\n" << qint64(17);
        QTest::newRow("an error") << "stat: '/sdcard/x': No such file or directory" << qint64(-1);
        QTest::newRow("nothing") << "" << qint64(-1);
    }
    void sizes() {
        QFETCH(QString, answer);
        QFETCH(qint64, size);
        // No size is turned into -1 for the comparison; a real size is never negative, so the two
        // cannot be confused.
        QCOMPARE(parse_size_answer(answer).value_or(-1), size);
    }

    void parents_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("parent");
        QTest::newRow("sdcard") << "/sdcard/"
                                << "/";
        // The root is its own parent, so going up from there stays put.
        QTest::newRow("root") << "/"
                              << "/";
        // The last part goes and the trailing slash stays: dropping x/ leaves /sdcard/Download/.
        QTest::newRow("deep") << "/sdcard/Download/x/"
                              << "/sdcard/Download/";
    }
    void parents() {
        QFETCH(QString, folder);
        QFETCH(QString, parent);
        QCOMPARE(parent_folder(folder), parent);
    }

    // The same browsing whether the device's tools are toybox's or a lean busybox's.
    void browses_the_device_data() {
        QTest::addColumn<QString>("toolset");
        QTest::newRow("toybox") << "toybox";
        QTest::newRow("lean busybox") << "busybox-lean";
    }
    void browses_the_device() {
        QFETCH(QString, toolset);
        Device d(sandbox_);
        // Selects which set of tools the fake device answers with. The expected rows below are the
        // same for both, so they must not depend on the ls variant.
        d.fake.set_prop("F1", "toolset", toolset);
        put(d.fs + "/sdcard/Download/it's here/a.txt", "a");
        put(d.fs + "/sdcard/notes.txt", "hello\n");
        put(d.fs + "/sdcard/backup=", "x");
        put(d.fs + "/sdcard/run.sh", "#!/bin/sh\n");
        // The execute bit is what makes ls -F add a star, which must not show up in the listed
        // name.
        QFile::setPermissions(d.fs + "/sdcard/run.sh",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Links, as most of Android's top level is: to a folder (browsed as one), to a file, to
        // nothing.
        QVERIFY(QFile::link(d.fs + "/sdcard/Download", d.fs + "/sdcard/shortcut"));
        QVERIFY(QFile::link(d.fs + "/sdcard/notes.txt", d.fs + "/sdcard/note link"));
        // The target does not exist, so nothing can be learned by following the link; it must
        // still be listed, as a plain entry.
        QVERIFY(QFile::link(d.fs + "/sdcard/nothing", d.fs + "/sdcard/gone"));
        put(d.fs + "/sdcard/.hidden", "x");
        DeviceFilesView view(nullptr, d.fake.adb());
        view.show();
        view.set_device("F1");
        settle(view);
        // Folders come first, and the link to a folder counts as one. The space in "note link"
        // sorts before the s of notes.txt, and .hidden is left out.
        QCOMPARE(rows(view), (QStringList{"Download/", "shortcut/", "backup=", "gone", "note link",
                                          "notes.txt", "run.sh"}));
        // The path is quoted for the device's shell, and && runs the echo only if ls succeeded.
        QVERIFY(d.fake.calls_with("ls -1 '/sdcard/' && echo") > 0);
        view.activate(row(view, "shortcut"));
        settle(view);
        // The link keeps its own name in the path; it is not replaced by the folder it points to.
        QCOMPARE(view.folder(), QStringLiteral("/sdcard/shortcut/"));
        QCOMPARE(rows(view), QStringList{"it's here/"});
        view.findChild<QLineEdit*>("filesPath")->setText("  /sdcard/Download ");
        QTest::keyClick(view.findChild<QLineEdit*>("filesPath"), Qt::Key_Return);
        // Typing a path trims the spaces and adds the closing slash. Both the folder and the field
        // change at once, before the listing has arrived.
        QCOMPARE(view.folder(), QStringLiteral("/sdcard/Download/"));
        QCOMPARE(view.findChild<QLineEdit*>("filesPath")->text(), QStringLiteral("/sdcard/Download/"));
        settle(view);
        QCOMPARE(rows(view), QStringList{"it's here/"});
        // An apostrophe would end a single-quoted string in the shell, so entering this folder
        // works only if the name is escaped.
        view.activate(row(view, "it's here"));
        settle(view);
        QCOMPARE(view.folder(), QStringLiteral("/sdcard/Download/it's here/"));
        QCOMPARE(rows(view), QStringList{"a.txt"});
        view.navigate("/sdcard/missing");
        settle(view);
        QCOMPARE(rows(view), QStringList{"… cannot read this folder"});
        view.activate(
            view.findChild<QTreeWidget*>("filesList")->topLevelItem(0)); // a row without data does nothing
        QVERIFY(!view.busy());
        // Setting a device starts again at /sdcard/, even when the serial is the same and the view
        // was in another folder.
        view.set_device("F1");
        settle(view);
        QCOMPARE(view.folder(), QStringLiteral("/sdcard/"));
    }

    void views_text_files_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message"); // "" : shown as text
        QTest::addColumn<QString>("toolset");
        const QString large = "File is large — use Pull… to save it instead.";
        // The limit is inclusive: 2000000 bytes are shown and 2000001 are refused.
        QTest::newRow("exactly the limit") << QByteArray(2000000, 'a') << ""
                                           << "toybox";
        QTest::newRow("one byte over") << QByteArray(2000001, 'a') << large << "toybox";
        // Without stat the size must be found another way, and the file must still be refused
        // before it is copied.
        QTest::newRow("one byte over, no stat") << QByteArray(2000001, 'a') << large << "busybox-lean";
        // The length is given explicitly because a QByteArray made from a plain literal would stop
        // at the NUL.
        QTest::newRow("NUL early") << QByteArray("ab\0cd", 5)
                                   << "Looks binary — use Pull… to save it instead."
                                   << "toybox";
        // The NUL is at index 4096, just past the first 4096 bytes, so the file still counts as
        // text.
        QTest::newRow("NUL after 4096") << QByteArray(4096, 'a') + QByteArray("\0", 1) << ""
                                        << "busybox-lean";
    }
    void views_text_files() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(QString, toolset);
        Device d(sandbox_);
        d.fake.set_prop("F1", "toolset", toolset);
        // On disk the .. resolves, so the file lands directly in fs. The view must pass the path
        // on and show it in the title exactly as given.
        put(d.fs + "/sdcard/../weird name.txt", bytes);
        DeviceFilesView view(nullptr, d.fake.adb());
        QStringList messages;
        QString shown_title, shown;
        view.show_message = [&](const QString& m) { messages << m; };
        view.show_text = [&](const QString& t, const QString& text) {
            shown_title = t;
            shown = text;
        };
        view.set_device("F1");
        view.view_file("/sdcard/../weird name.txt");
        settle(view);
        if (message.isEmpty()) {
            QCOMPARE(messages, QStringList{});
            QCOMPARE(shown_title, QStringLiteral("/sdcard/../weird name.txt"));
            // The contents are ASCII and NUL, so characters and bytes are equal in number; for the
            // last row this also shows that the text is not cut at the NUL.
            QCOMPARE(shown.size(), bytes.size());
        } else {
            QCOMPARE(messages, QStringList{message});
        }
        // A file too large to show is never copied just to be refused.
        if (message.startsWith("File is large")) QCOMPARE(d.fake.calls_with("pull"), 0);
        // Nothing is copied into the shared temporary folder under a guessable name.
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + "/harrowdeck-weird name.txt"));
        view.view_file("/sdcard/absent.txt");
        settle(view);
        QCOMPARE(messages.last(), QStringLiteral("Could not read that file."));
    }

    void pull_push_and_delete() {
        Device d(sandbox_);
        QByteArray payload;
        // The values cycle through 0 to 250, so the payload holds NULs, line ends and bytes above
        // 127. Any text conversion on the way would change the hash.
        for (int i = 0; i < 50000; ++i)
            payload += char(i * 7 % 251);
        put(d.fs + "/sdcard/photo 1's.bin", payload);
        put(d.fs + "/sdcard/backup", "keep me");
        // If the = were taken for a type mark, a delete would remove backup instead, so both files
        // exist and both are checked afterwards.
        put(d.fs + "/sdcard/backup=", "delete me");
        put(d.fs + "/sdcard/old dir/inner.txt", "x");
        DeviceFilesView view(nullptr, d.fake.adb());
        QStringList messages;
        view.show_message = [&](const QString& m) { messages << m; };
        view.show();
        view.set_device("F1");
        settle(view);

        // Pull: a folder is refused; a file arrives whole.
        view.findChild<QTreeWidget*>("filesList")->setCurrentItem(row(view, "old dir"));
        // ask_save_path has not been replaced yet, so the refusal must come before any dialog is
        // opened.
        view.pull_selected();
        QCOMPARE(messages, QStringList{"Select a file to pull."});
        const QString local = sandbox_.make_folder("pulled") + "/copy.bin";
        put(local, "old contents");
        view.findChild<QTreeWidget*>("filesList")->setCurrentItem(row(view, "photo 1's.bin"));
        // Only the expected proposal gets a path. Any other name returns an empty one, and the old
        // contents would then fail the hash check below.
        view.ask_save_path = [&](const QString& proposed) {
            return proposed == "photo 1's.bin" ? local : QString();
        };
        view.pull_selected();
        settle(view);
        QCOMPARE(sha(local), sha(d.fs + "/sdcard/photo 1's.bin"));
        // A failed pull leaves the file already there and no partial copy.
        view.pull_to("/sdcard/gone", local);
        settle(view);
        QCOMPARE(messages.last(), QStringLiteral("Pull failed."));
        QCOMPARE(sha(local), sha(d.fs + "/sdcard/photo 1's.bin"));
        // Hidden files are included so that a partial copy under a dotted name would be noticed
        // too.
        QCOMPARE(QDir(QFileInfo(local).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"copy.bin"});

        // Push lands in the folder shown, and the listing shows it.
        const QString upload = sandbox_.root() + "/up load.dat";
        put(upload, payload + "tail");
        view.ask_push_file = [&] { return upload; };
        view.push();
        settle(view);
        QCOMPARE(sha(d.fs + "/sdcard/up load.dat"), sha(upload));
        // Nothing here asks for a reload; the push refreshes the list itself, and settle() waits
        // for that as well.
        QVERIFY(row(view, "up load.dat"));

        // Delete acts on exactly the listed name.
        QString asked;
        view.ask_delete = [&](const QString& q) {
            asked = q;
            return true;
        };
        view.findChild<QTreeWidget*>("filesList")->setCurrentItem(row(view, "backup="));
        view.delete_selected();
        settle(view);
        QCOMPARE(asked, QStringLiteral("Delete /sdcard/backup= from the device?"));
        QVERIFY(!QFileInfo::exists(d.fs + "/sdcard/backup="));
        QVERIFY(QFileInfo::exists(d.fs + "/sdcard/backup"));
        view.findChild<QTreeWidget*>("filesList")->setCurrentItem(row(view, "old dir"));
        view.delete_selected();
        settle(view);
        // The folder held a file, so its removal has to include the contents.
        QVERIFY(!QFileInfo::exists(d.fs + "/sdcard/old dir"));
        QCOMPARE(rows(view), (QStringList{"backup", "photo 1's.bin", "up load.dat"}));
        // Answering No keeps the file.
        view.ask_delete = [](const QString&) { return false; };
        view.findChild<QTreeWidget*>("filesList")->setCurrentItem(row(view, "backup"));
        view.delete_selected();
        // After No nothing may start, so the view must be idle at once and no settle() is needed.
        QVERIFY(!view.busy());
        QVERIFY(QFileInfo::exists(d.fs + "/sdcard/backup"));
    }

    void cancelling_a_hung_transfer_data() {
        QTest::addColumn<QString>("kind");  // pull, push or view
        QTest::addColumn<bool>("had_file"); // the destination held a file already
        QTest::newRow("pull over a file") << "pull" << true;
        QTest::newRow("pull to a new name") << "pull" << false;
        QTest::newRow("push over a file") << "push" << true;
        QTest::newRow("push to a new name") << "push" << false;
        QTest::newRow("view") << "view" << false;
    }
    void cancelling_a_hung_transfer() {
        QFETCH(QString, kind);
        QFETCH(bool, had_file);
        Device d(sandbox_);
        put(d.fs + "/sdcard/big.bin", QByteArray(4096, 'b'));
        // Each row gets its own destination, such as "dest pull1", so files from another row
        // cannot affect the folder checks.
        const QString folder = sandbox_.make_folder("dest " + kind + QString::number(had_file));
        const QString local = folder + "/big.bin";
        if (kind == "pull" && had_file) put(local, "old contents");
        if (kind == "push") {
            // The local bytes are l and the device's are b, so the contents at the end show which
            // side was copied. For a push the destination is the device, so the old file is placed
            // or removed there.
            put(local, QByteArray(4096, 'l'));
            if (had_file)
                put(d.fs + "/sdcard/big.bin", "old on device");
            else
                QFile::remove(d.fs + "/sdcard/big.bin");
        }
        // The stall is tied to the source path: the local file for a push, the device's file for a
        // pull or a view.
        d.fake.set_prop("F1", "transfer_hang", kind == "push" ? local : QStringLiteral("/sdcard/big.bin"));
        DeviceFilesView view(nullptr, d.fake.adb());
        QStringList messages;
        bool shown = false;
        view.show_message = [&](const QString& m) { messages << m; };
        view.show_text = [&](const QString&, const QString&) { shown = true; };
        view.show();
        view.set_device("F1");
        settle(view);
        if (kind == "pull") view.pull_to("/sdcard/big.bin", local);
        if (kind == "push") view.push_file(local);
        if (kind == "view") view.view_file("/sdcard/big.bin");
        // The view is busy as soon as the call returns, and the transfer bar with its Cancel
        // button is already visible.
        QVERIFY(view.busy());
        QVERIFY(view.findChild<QWidget*>("filesTransfer")->isVisible());
        QVERIFY(view.findChild<QPushButton*>("filesCancel")->isVisible());
        QCOMPARE(view.findChild<QLabel*>("filesTransferLabel")->text(), (kind == "pull"   ? "Pulling"
                                                                         : kind == "push" ? "Pushing"
                                                                                          : "Reading") +
                                                                            QStringLiteral(" big.bin…"));
        // The fake device has written part of the file and stopped answering.
        const QString hanging = d.fake.root() + "/hanging";
        // The file appears once the fake has stalled and holds its process id. Waiting for it
        // ensures that the cancel hits a transfer that is really under way.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(hanging).size() > 0, 60000);
        const pid_t adb = pid_t(hd::test::read_bytes(hanging).trimmed().toLongLong());
        // Text that is not a number converts to 0, and kill() with 0 addresses the test's own
        // process group, which would make the check further down meaningless.
        QVERIFY(adb > 0);
        QTest::mouseClick(view.findChild<QPushButton*>("filesCancel"), Qt::LeftButton);
        settle(view);
        QCOMPARE(view.findChild<QLabel*>("filesTransferLabel")->text(), QStringLiteral("Transfer cancelled"));
        QVERIFY(view.findChild<QWidget*>("filesTransfer")->isVisible());
        // The bar stays to show the outcome, and only the button disappears, as there is nothing
        // left to cancel.
        QVERIFY(!view.findChild<QPushButton*>("filesCancel")->isVisible());
        QCOMPARE(messages, QStringList{}); // no failure box for a cancel
        QVERIFY(!shown);
        // Signal 0 sends nothing and only asks whether the process exists. A killed child that has
        // not been waited for still exists, so this also requires that it was reaped.
        QVERIFY(::kill(adb, 0) != 0); // the adb client was killed, not left hanging
        if (kind == "pull") {
            // The destination must look as it did before: the old file alone, or nothing at all,
            // hidden files included.
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                     had_file ? QStringList{"big.bin"} : QStringList{});
            if (had_file) QCOMPARE(hd::test::read_bytes(local), QByteArray("old contents"));
        }
        if (kind == "push") {
            // For a push the same rule holds on the device's side, where no partial upload may
            // remain.
            QCOMPARE(QDir(d.fs + "/sdcard").entryList(QDir::Files | QDir::Hidden),
                     had_file ? QStringList{"big.bin"} : QStringList{});
            if (had_file)
                QCOMPARE(hd::test::read_bytes(d.fs + "/sdcard/big.bin"), QByteArray("old on device"));
        }
        // The next transfer runs as usual.
        d.fake.set_prop("F1", "transfer_hang", QString());
        // The same view is used again, so cancelling must leave nothing behind that blocks a new
        // transfer. After a cancelled view the check uses a pull.
        if (kind == "push") {
            view.push_file(local);
            settle(view);
            QCOMPARE(hd::test::read_bytes(d.fs + "/sdcard/big.bin"), QByteArray(4096, 'l'));
        } else {
            view.pull_to("/sdcard/big.bin", local);
            settle(view);
            QCOMPARE(hd::test::read_bytes(local), QByteArray(4096, 'b'));
        }
        // A transfer that succeeds hides the bar, unlike a cancelled one, which leaves its message
        // there.
        QVERIFY(!view.findChild<QWidget*>("filesTransfer")->isVisible());
        QCOMPARE(messages, QStringList{});
    }

    void closing_the_view_ends_a_hung_transfer() {
        Device d(sandbox_);
        put(d.fs + "/sdcard/big.bin", QByteArray(4096, 'b'));
        d.fake.set_prop("F1", "transfer_hang", "/sdcard/big.bin");
        const QString folder = sandbox_.make_folder("closing");
        {
            // The inner block destroys the view while its pull is still hung. The device is
            // declared outside, so the fake and its files outlive the view and can be examined
            // afterwards.
            DeviceFilesView view(nullptr, d.fake.adb());
            view.set_device("F1");
            view.pull_to("/sdcard/big.bin", folder + "/big.bin");
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(d.fake.root() + "/hanging").size() > 0, 60000);
        }
        const pid_t adb = pid_t(hd::test::read_bytes(d.fake.root() + "/hanging").trimmed().toLongLong());
        // Polled, so the client may end and the partial copy may vanish shortly after the
        // destructor instead of within it.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(adb, 0) != 0, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{}, 60000);
    }

    // While a transfer runs the folders can still be browsed; another file operation is refused
    // with a message that says why, before any dialog asks for it, and runs once the first ends.
    void actions_during_a_transfer() {
        Device d(sandbox_);
        put(d.fs + "/sdcard/big.bin", QByteArray(4096, 'b'));
        put(d.fs + "/sdcard/small.txt", "small");
        put(d.fs + "/sdcard/Download/inside.txt", "x");
        d.fake.set_prop("F1", "transfer_hang", "/sdcard/big.bin");
        const QString folder = sandbox_.make_folder("during");
        DeviceFilesView view(nullptr, d.fake.adb());
        QStringList messages;
        int dialogs = 0;
        view.show_message = [&](const QString& m) { messages << m; };
        view.ask_save_path = [&](const QString&) {
            ++dialogs;
            return folder + "/small.txt";
        };
        view.ask_push_file = [&] {
            ++dialogs;
            return folder + "/none";
        };
        view.ask_delete = [&](const QString&) {
            ++dialogs;
            return true;
        };
        view.show();
        view.set_device("F1");
        settle(view);
        view.pull_to("/sdcard/big.bin", folder + "/big.bin");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(d.fake.root() + "/hanging").size() > 0, 60000);

        view.navigate("/sdcard/Download");
        // The rows are polled directly because settle() would wait for the hung transfer too and
        // time out.
        QTRY_COMPARE_WITH_TIMEOUT(rows(view), QStringList{"inside.txt"}, 60000);
        view.go_up();
        QTRY_COMPARE_WITH_TIMEOUT(rows(view), (QStringList{"Download/", "big.bin", "small.txt"}), 60000);
        view.reload();
        QTRY_COMPARE_WITH_TIMEOUT(rows(view), (QStringList{"Download/", "big.bin", "small.txt"}), 60000);

        const QString still = QStringLiteral("Still pulling big.bin — wait for it to finish, or cancel it.");
        view.findChild<QTreeWidget*>("filesList")->setCurrentItem(row(view, "small.txt"));
        view.pull_selected();
        view.push();
        view.delete_selected();
        view.view_file("/sdcard/small.txt");
        view.push_file(folder + "/none");
        // Five calls were made, from pull_selected to push_file, and each must give this one
        // message, including those that take a path and need no dialog.
        QCOMPARE(messages, QStringList(5, still));
        QCOMPARE(dialogs, 0);
        // Only the hung pull reached adb; the refused operations were not queued behind it.
        QCOMPARE(d.fake.calls_with("pull"), 1);
        QCOMPARE(view.findChild<QLabel*>("filesTransferLabel")->text(), QStringLiteral("Pulling big.bin…"));
        QVERIFY(QFileInfo::exists(d.fs + "/sdcard/small.txt"));

        view.cancel_transfer();
        settle(view);
        messages.clear();
        view.findChild<QTreeWidget*>("filesList")->setCurrentItem(row(view, "small.txt"));
        // The same call that was refused before now asks for a path and copies the file.
        view.pull_selected();
        settle(view);
        QCOMPARE(messages, QStringList{});
        QCOMPARE(hd::test::read_bytes(folder + "/small.txt"), QByteArray("small"));
    }

    // A slow listing of the device shown before never fills the list of the device shown now.
    void a_late_listing_of_another_device_is_dropped() {
        FakeAdb fake(sandbox_);
        fake.add_device("A");
        fake.add_device("B");
        put(fake.dev("A", "fs") + "/sdcard/from A.txt", "a");
        put(fake.dev("B", "fs") + "/sdcard/from B.txt", "b");
        // Holds back the ls answer of A, so that it is still on its way when the view changes to
        // B.
        fake.set_prop("A", "stall", QJsonObject{{"ls", 1500}});
        DeviceFilesView view(nullptr, fake.adb());
        view.show();
        view.set_device("A");
        // Confirms that A's listing is really under way; otherwise the test would pass without a
        // late answer.
        QVERIFY(view.busy());
        view.hide();
        // B is set before A's answer arrives, so that answer belongs to a device no longer shown
        // and its rows must be discarded.
        view.set_device("B");
        settle(view); // A's listing has answered meanwhile
        view.show();
        settle(view);
        QCOMPARE(rows(view), QStringList{"from B.txt"});
    }

    void failed_delete_still_reloads() {
        Device d(sandbox_);
        put(d.fs + "/sdcard/a.txt", "a");
        DeviceFilesView view(nullptr, d.fake.adb());
        QStringList messages;
        view.show_message = [&](const QString& m) { messages << m; };
        view.show();
        view.set_device("F1");
        settle(view);
        put(d.fs + "/sdcard/b.txt", "b");
        d.fake.clear_devices(); // the device went away
        // The device is gone by now, so both the delete and the reload after it fail.
        view.delete_path("/sdcard/a.txt", false);
        settle(view);
        // Exactly one message: the failed reload is reported in the list, not in a second box.
        QCOMPARE(messages, QStringList{"Delete failed."});
        // Without a reload the list would still show a.txt from the first listing, so the
        // placeholder row proves that the folder was read again.
        QCOMPARE(rows(view), QStringList{"… cannot read this folder"});
    }
};

HD_TEST_MAIN(DeviceFilesTest)
#include "tst_device_files.moc"
