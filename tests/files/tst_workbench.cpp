// The workbench panel: titles and names, new files and folders that stay inside their folder,
// terminals opened at a folder (a login for a host), dropped files copied in, its layout entry,
// one tree over any file store (a local folder followed as its disk changes, folders of a real
// sshd listed lazily with failure rows), and a restored panel on a host that wants a password or
// a key's passphrase: asked for when connecting (again after a wrong one), its tabs kept meanwhile.
#include "files/code_editor.h"
#include "files/file_tree_model.h"
#include "files/workbench_panel.h"
#include "tests/support/sandbox.h"
#include "tests/support/sshd_server.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <memory>

using namespace hd;

namespace {

// In milliseconds, and an upper limit only: the QTRY macros go on as soon as their condition
// holds.
constexpr int WAIT = 30000;

// Reads the shown text of column 0, one level deep. Without a parent it lists the top level;
// folders below have to be asked for with their own index.
QStringList rows_of(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
    QStringList out;
    for (int row = 0; row < model.rowCount(parent); ++row)
        out << model.index(row, 0, parent).data().toString();
    return out;
}

} // namespace

// Most tests here wait with QTRY macros, because folders are listed, files read and hosts reached
// off the window's thread. A plain QCOMPARE marks a result that must be there as soon as the call
// returns.
class TestWorkbench : public QObject {
    Q_OBJECT
    std::unique_ptr<test::Sandbox> box_;
    // Shared by all tests once one of them has needed it, so files left in its home folders can
    // still be there in later tests.
    std::unique_ptr<test::SshdServer> sshd_;

    // Gets a server, its host key and a saved connection for the user hdkey ready. It returns a
    // bool because QSKIP contains a plain return and so has to stand in the test function itself.
    bool need_sshd() {
        if (!sshd_) sshd_ = std::make_unique<test::SshdServer>();
        if (!sshd_->ok()) return false;
        // Repeated for every test, since each sandbox starts without the entries written in the
        // one before.
        test::SshdServer::add_known_host(QDir::homePath(), sshd_->known_hosts_line());
        Profile p;
        p.host = sshd_->host();
        p.port = sshd_->port();
        p.username = QStringLiteral("hdkey");
        p.private_key = sshd_->plain_key();
        return bool(upsert(p));
    }
    // Needs a server, so call it only after need_sshd() has returned true. The path has to start
    // with "/", because it is put straight after the port.
    QString url(const QString& path) const {
        return QStringLiteral("ssh://hdkey@127.0.0.1:%1%2").arg(sshd_->port()).arg(path);
    }

  private slots:
    void init() { box_ = std::make_unique<test::Sandbox>(); }
    void cleanup() {
        // Comes before the sandbox is removed, so that no cached login is carried over into the
        // next test.
        drop_cached_connections();
        box_.reset();
    }

    void names_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name"); // empty: refused
        QTest::newRow("plain") << "notes.md"
                               << "notes.md";
        // Spaces and slashes at the ends are cut off: "  /docs/  " becomes "docs". A leading slash
        // therefore never turns the name into an absolute path.
        QTest::newRow("slashes and spaces trimmed") << "  /docs/  "
                                                    << "docs";
        // A slash inside is allowed and names a file in a subfolder.
        QTest::newRow("nested") << "a/b.txt"
                                << "a/b.txt";
        QTest::newRow("dot") << "."
                             << "";
        QTest::newRow("dot dot") << ".."
                                 << "";
        // Taken part by part, this would climb one level above the folder, so the whole name is
        // refused and not shortened.
        QTest::newRow("escapes upward") << "a/../../x"
                                        << "";
        // An empty part in the middle is refused, unlike the slashes at the ends, which are
        // trimmed away.
        QTest::newRow("empty part") << "a//b"
                                    << "";
        // Characters that mean something to a shell are ordinary in a file name and must not be
        // changed.
        QTest::newRow("quotes and dollars kept") << "$(rm) 'x'"
                                                 << "$(rm) 'x'";
    }
    void names() {
        QFETCH(QString, typed);
        QTEST(clean_new_name(typed), "name");
    }

    void titles_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("title");
        QTest::newRow("host folder") << "ssh://me@box/home/me/src"
                                     << "box:src";
        // The top folder has no last part, so the slash itself is shown.
        QTest::newRow("host top") << "ssh://box/"
                                  << "box:/";
        QTest::newRow("local top") << "/"
                                   << "/";
        QTest::newRow("local") << "/home/me/app"
                               << "app";
    }
    void titles() {
        QFETCH(QString, root);
        QTEST(root_title(root), "title");
    }

    void new_files_and_folders_stay_inside() {
        const QString root = box_->make_folder(QStringLiteral("proj"));
        WorkbenchPanel panel(QStringLiteral("#2dd4bf"), root);
        // An empty folder argument means the panel's root, and false asks for a file. The missing
        // folder "a" is made on the way.
        panel.new_entry({}, false, QStringLiteral("a/b.txt"));
        // A new file is opened in a tab once it exists, so the list of open paths shows that the
        // work is done.
        QTRY_COMPARE_WITH_TIMEOUT(panel.open_paths(), QStringList{root + QStringLiteral("/a/b.txt")}, 30000);
        QVERIFY(QFileInfo(root + QStringLiteral("/a/b.txt")).isFile());
        // The new file's tab reads it off the window's thread and then shows its caret in the
        // readout: wait for that, or it can land on top of the messages checked below.
        QTRY_COMPARE_WITH_TIMEOUT(panel.readout_text(), QStringLiteral("Ln 1, Col 1"), 30000);
        panel.new_entry({}, true, QStringLiteral("  /docs/  "));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(root + QStringLiteral("/docs")).isDir(), 30000);
        // Same name as the folder just made. That one must be left alone, and the readout says why
        // nothing happened.
        panel.new_entry({}, true, QStringLiteral("docs"));
        QTRY_COMPARE_WITH_TIMEOUT(panel.readout_text(), QStringLiteral("Already exists: docs"), 30000);
        // From docs this name would lead two levels up, beside proj. The name is checked before
        // any work starts, so the message is expected at once, without a wait.
        panel.new_entry(root + QStringLiteral("/docs"), false, QStringLiteral("../../outside.txt"));
        QCOMPARE(panel.readout_text(), QStringLiteral("'../../outside.txt' is not a usable name."));
        // The message alone would not prove it, so the place the name points to is looked at as
        // well.
        QVERIFY(!QFileInfo::exists(box_->path(QStringLiteral("outside.txt"))));
        panel.new_entry({}, false, QStringLiteral("."));
        QCOMPARE(panel.readout_text(), QStringLiteral("'.' is not a usable name."));
    }

    void terminals_at_a_folder() {
        // The name has a space, an apostrophe and a command substitution, each of which would
        // break or change an unquoted cd command.
        const QString root = box_->make_folder(QStringLiteral("it's $(here)"));
        WorkbenchPanel panel(QStringLiteral("#2dd4bf"), root);
        QSignalSpy asked(&panel, &WorkbenchPanel::terminalRequested);
        panel.terminal_here({});
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.at(0).at(0).toString(), QStringLiteral("it's $(here)"));
        // The panel only sends a title and a command; whoever receives the signal opens the
        // terminal. The title is the plain name, and only the command is quoted.
        QCOMPARE(asked.at(0).at(1).toString(), QStringLiteral("cd ") + shell_quote(root));
        // The shell reads it back as the one folder.
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), asked.at(0).at(1).toString() + QStringLiteral(" && pwd -P")});
        // Waits for the shell to end, since its output is read in full just below.
        QVERIFY(sh.waitForFinished(10000));
        // pwd -P prints the path with links resolved, so it is compared with the canonical path.
        // The two would differ from the plain root if the temporary folder lay behind a link.
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()).trimmed(),
                 QFileInfo(root).canonicalFilePath());
        // On a host, a login through the system ssh client.
        WorkbenchPanel remote(QStringLiteral("#2dd4bf"), QStringLiteral("ssh://ann@box.example:2222/srv/app"),
                              13, false);
        QSignalSpy login(&remote, &WorkbenchPanel::terminalRequested);
        remote.terminal_here(QStringLiteral("/srv/app/web"));
        QCOMPARE(login.at(0).at(0).toString(), QStringLiteral("box.example web"));
        // -t forces a terminal, which ssh does not set up by itself when a command is given, and
        // "--" ends the options before the host. The command changes folder first and then
        // replaces itself with a login shell, so the session starts in that folder.
        QCOMPARE(login.at(0).at(1).toString(),
                 QStringLiteral("ssh -t -p 2222 -- ann@box.example 'cd /srv/app/web && exec \"$SHELL\" -l'"));
    }

    // Source and target are relative to the project folder. An empty third column means that
    // nothing may be copied.
    void dropped_files_are_copied_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("copied"); // the new path, or empty
        QTest::newRow("file into a folder") << "src/a.txt"
                                            << "dst"
                                            << "dst/a.txt";
        // The file is already in that folder, so dropping it there must neither copy nor rename
        // it.
        QTest::newRow("onto its own folder") << "src/a.txt"
                                             << "src"
                                             << "";
        QTest::newRow("name already there") << "src/same.txt"
                                            << "dst"
                                            << "";
        // Guards the check for a folder dropped into itself: "bc" starts with the letters of "b"
        // but does not lie inside it, so comparing bare path prefixes would wrongly refuse this
        // copy.
        QTest::newRow("folder onto a sibling with its prefix") << "b"
                                                               << "bc"
                                                               << "bc/b";
        // Copying a folder into its own subfolder would keep finding the files it had just made,
        // so it is refused.
        QTest::newRow("folder into itself") << "b"
                                            << "b/inner"
                                            << "";
        QTest::newRow("missing source") << "src/none.txt"
                                        << "dst"
                                        << "";
    }
    void dropped_files_are_copied() {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, copied);
        const QString root = box_->make_folder(QStringLiteral("proj"));
        for (const char* d : {"src", "dst", "b/inner", "bc"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(d));
        QVERIFY(test::write_text(root + QStringLiteral("/src/a.txt"), "A"));
        QVERIFY(test::write_text(root + QStringLiteral("/src/same.txt"), "new"));
        // The two files named same.txt have different contents, so an overwrite would show: "old"
        // has to survive.
        QVERIFY(test::write_text(root + QStringLiteral("/dst/same.txt"), "old"));
        QVERIFY(test::write_text(root + QStringLiteral("/b/inner/x.txt"), "x"));
        QVERIFY(QFile::link(root + QStringLiteral("/b"),
                            root + QStringLiteral("/b/inner/loop"))); // copied as a link, never followed
        WorkbenchPanel panel(QStringLiteral("#2dd4bf"), root);
        // Returns the number of entries copied. The work is finished by then, as the files are
        // checked straight away.
        const int made =
            panel.drop_paths({root + QLatin1Char('/') + source}, root + QLatin1Char('/') + target);
        QCOMPARE(made, copied.isEmpty() ? 0 : 1);
        // Checked in every row, not just the one that drops same.txt, so no other copy may touch
        // the file either.
        QCOMPARE(test::read_bytes(root + QStringLiteral("/dst/same.txt")), QByteArray("old"));
        if (copied.isEmpty()) return;
        QVERIFY(QFileInfo::exists(root + QLatin1Char('/') + copied));
        if (source == QLatin1String("b")) {
            // The copy goes all the way down, not just one level.
            QCOMPARE(test::read_bytes(root + QStringLiteral("/bc/b/inner/x.txt")), QByteArray("x"));
            // The link leads back to the folder that holds it. Following it while copying would
            // never come to an end, so it has to arrive as a link.
            QVERIFY(QFileInfo(root + QStringLiteral("/bc/b/inner/loop")).isSymLink());
        }
    }

    void its_layout_entry() {
        const QString root = box_->make_folder(QStringLiteral("proj"));
        QVERIFY(test::write_text(root + QStringLiteral("/main.py"), "print(1)\n"));
        WorkbenchPanel panel(QStringLiteral("#2dd4bf"), root);
        QSignalSpy changed(&panel, &WorkbenchPanel::changed);
        panel.open_file(root + QStringLiteral("/main.py"));
        // Opening a tab must be reported so that the layout can be saved. One change may send more
        // than one signal, so the count has only a lower limit.
        QVERIFY(changed.count() >= 1);
        panel.set_split({200, 460});
        const Json e = panel.serialize();
        QCOMPARE(json_string(e, "kind"), QStringLiteral("workbench"));
        QCOMPARE(json_string(e, "root"), root);
        QCOMPARE(to_qstring(e["tabs"][0]), root + QStringLiteral("/main.py"));
        // Only the number of sizes is checked here, not the widths themselves.
        QCOMPARE(e["split"].size(), size_t(2));
        // A local panel has no host to describe, so it returns an empty object and not null.
        HD_COMPARE_JSON(panel.session_host(), Json::object());
        // Up to the parent folder; "/" is the top.
        panel.go_up();
        // The root moves up at once, although the tree for the new folder is still to be listed.
        QCOMPARE(panel.root(), QFileInfo(root).absolutePath());
        WorkbenchPanel top(QStringLiteral("#2dd4bf"), QStringLiteral("/"));
        // "/" has no parent, so the button is switched off and its tooltip gives the reason.
        QVERIFY(!top.up_button()->isEnabled());
        QCOMPARE(top.up_button()->toolTip(), QStringLiteral("Already at the top of this filesystem"));
    }

    void a_local_tree_follows_its_disk() {
        const QString root = box_->make_folder(QStringLiteral("proj"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
        QVERIFY(test::write_text(root + QStringLiteral("/sub/a.txt"), "a"));
        QVERIFY(test::write_text(root + QStringLiteral("/z.md"), "z"));
        FileTreeModel model(root);
        // Folders come before files, and each group is sorted by name. The first listing arrives
        // later, so it is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(rows_of(model), QStringList({"sub", "z.md"}), WAIT);
        // A persistent index follows its row when others are added or removed around it; a plain
        // one must not be kept across such changes.
        const QPersistentModelIndex sub = model.index(0, 0);
        // The content of a folder is loaded only when asked for, which a view does when the user
        // expands it.
        model.fetchMore(sub);
        QTRY_COMPARE_WITH_TIMEOUT(rows_of(model, sub), QStringList{"a.txt"}, WAIT);
        // Another program adds a file beside the open folder: the folder stays open and listed.
        QVERIFY(test::write_text(root + QStringLiteral("/new.txt"), ""));
        // new.txt goes between the two: after the folder "sub" and before "z.md".
        QTRY_COMPARE_WITH_TIMEOUT(rows_of(model), QStringList({"sub", "new.txt", "z.md"}), WAIT);
        // This would be invalid if the listing had been thrown away and built again, and a view
        // would then fold the open folder shut. New rows have to be merged into the old ones.
        QVERIFY(sub.isValid());
        QCOMPARE(model.state_of(sub), QStringLiteral("ready"));
        QCOMPARE(rows_of(model, sub), QStringList{"a.txt"});
        // Inside the open folder, and a deletion.
        QVERIFY(test::write_text(root + QStringLiteral("/sub/b.txt"), ""));
        // The open subfolder is followed too, not just the top one.
        QTRY_COMPARE_WITH_TIMEOUT(rows_of(model, sub), QStringList({"a.txt", "b.txt"}), WAIT);
        QVERIFY(QFile::remove(root + QStringLiteral("/z.md")));
        QTRY_COMPARE_WITH_TIMEOUT(rows_of(model), QStringList({"sub", "new.txt"}), WAIT);
        // Its rows are files of this machine: dragged out as such.
        const QModelIndex file = model.index(0, 0, sub);
        QVERIFY(model.flags(file) & Qt::ItemIsDragEnabled);
        // mimeData() hands the object over to its caller, so the unique_ptr has to free it.
        std::unique_ptr<QMimeData> mime(model.mimeData({file}));
        QVERIFY(mime);
        // A local file URL is what other programs expect in a drop, so they can take the file
        // itself.
        QCOMPARE(mime->urls(), QList<QUrl>{QUrl::fromLocalFile(root + QStringLiteral("/sub/a.txt"))});
        QCOMPARE(model.filePath(file), root + QStringLiteral("/sub/a.txt"));
        // For a file this is the folder that holds it.
        QCOMPARE(model.folder_of(file), root + QStringLiteral("/sub"));
        // The folder on show going away shows why, in a row of its own.
        QVERIFY(QDir(root).removeRecursively());
        // The old rows give way to a single one that holds the message, so the tree is not simply
        // left blank.
        QTRY_COMPARE_WITH_TIMEOUT(rows_of(model), QStringList{QStringLiteral("No such folder: ") + root},
                                  WAIT);
        // Without flags the row cannot be selected, opened or dragged, so the message is never
        // taken for a file.
        QCOMPARE(model.flags(model.index(0, 0)), Qt::NoItemFlags);
    }

    void a_tab_keeps_following_its_file_when_the_tree_moves_away() {
        // The tree and the tab watch through one watcher; the tree letting its folder go must
        // not take away the folder watch the tab needs to see its file made again.
        const QString root = box_->make_folder(QStringLiteral("proj"));
        const QString path = root + QStringLiteral("/notes.md");
        QVERIFY(test::write_text(path, "one\n"));
        WorkbenchPanel panel(QStringLiteral("#2dd4bf"), root);
        // Waits until the tree has listed the folder, so that its watch is set before the tab adds
        // its own.
        QTRY_COMPARE_WITH_TIMEOUT(rows_of(*panel.model()), QStringList{"notes.md"}, WAIT);
        panel.open_file(path);
        CodeEdit* e = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((e = qobject_cast<CodeEdit*>(panel.editor()->view(0))), WAIT);
        // A QPointer turns null when its object is deleted, which lets the test see the old model
        // go without keeping it alive.
        QPointer<FileTreeModel> old = panel.model();
        panel.go_up();
        // The step under test is the old model's end, when it gives up its watches. Deleting the
        // file sooner could pass for the wrong reason.
        QTRY_VERIFY_WITH_TIMEOUT(!old, WAIT);
        QVERIFY(QFile::remove(path));
        // Waits for the deletion to be noticed before the file is written again; otherwise the two
        // changes could be taken for one and the new file would not be tested as such.
        QTRY_COMPARE_WITH_TIMEOUT(e->file()->on_disk(), EditorDocument::OnDisk::Deleted, WAIT);
        QVERIFY(test::write_text(path, "two\n"));
        // The tab has no edits of its own, so it takes over the new text without asking.
        QTRY_COMPARE_WITH_TIMEOUT(e->toPlainText(), QStringLiteral("two\n"), WAIT);
    }

    void a_host_folder_lists_lazily() {
        if (!need_sshd())
            QSKIP(qPrintable(QStringLiteral("no test sshd: ") + (sshd_ ? sshd_->error() : QString())));
        const QString home = sshd_->home_of(QStringLiteral("hdkey"));
        // The server and its home folders outlive a single test, so anything left by an earlier
        // one is cleared; the row counts below depend on it.
        QDir(home).removeRecursively();
        QVERIFY(QDir().mkpath(home + QStringLiteral("/src/deep")));
        QVERIFY(test::write_text(home + QStringLiteral("/src/app.c"), "int x;\n"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/empty")));
        FileTreeModel model(url(home));
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 2, 30000);
        // Both are folders and sorted by name, so "empty" is row 0 and "src" row 1.
        const QModelIndex empty = model.index(0, 0), src = model.index(1, 0);
        QCOMPARE(model.data(empty).toString(), QStringLiteral("empty"));
        // Before it is listed, a folder claims to have children so that a view offers to expand
        // it. Whether it really has any is known only after the listing.
        QVERIFY(model.hasChildren(src) && model.canFetchMore(src));
        QCOMPARE(model.rowCount(src), 0); // not listed until expanded
        model.fetchMore(src);
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(src), 2, 30000);
        QCOMPARE(model.filePath(model.index(1, 0, src)), url(home + QStringLiteral("/src/app.c")));
        model.fetchMore(empty);
        QTRY_COMPARE_WITH_TIMEOUT(model.state_of(empty), QStringLiteral("ready"), 30000);
        // Once listed and found empty, the folder no longer claims children and the view can drop
        // its arrow.
        QVERIFY(!model.hasChildren(empty));
        // A file that appears is seen after a refresh of a row inside that folder.
        QVERIFY(test::write_text(home + QStringLiteral("/src/later.txt"), ""));
        // The index is that of a file; refreshing it lists the folder around it again. The new
        // file has to be asked for like this, while the local tree finds one by itself.
        model.refresh(model.index(1, 0, src));
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(src), 3, 30000);
    }

    void a_folder_that_cannot_be_listed_shows_a_failure_row() {
        if (!need_sshd())
            QSKIP(qPrintable(QStringLiteral("no test sshd: ") + (sshd_ ? sshd_->error() : QString())));
        FileTreeModel model(url(QStringLiteral("/no/such.dir/.ssh")));
        // Connected after the model is made, which is early enough because the failure arrives
        // later through the event loop.
        QSignalSpy failed(&model, &FileTreeModel::loadFailed);
        QVERIFY(failed.wait(30000));
        // The signal carries the bare path, while the row's text also names the host.
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("/no/such.dir/.ssh"));
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex row = model.index(0, 0);
        QCOMPARE(model.data(row).toString(),
                 QStringLiteral("No such folder on 127.0.0.1: /no/such.dir/.ssh"));
        // Same rule as for a local folder that is gone: the message is a row nobody can select or
        // open.
        QCOMPARE(model.flags(row), Qt::NoItemFlags);
        QVERIFY(!model.isDir(row));
    }

    // A connection made without a root opens at the login's home folder, not at the server's "/";
    // a root given as "/" still opens there.
    void a_new_connection_opens_at_the_home_folder_data() {
        // An optional keeps "never set" apart from "set to an empty string"; the two reach
        // open_profile() in different ways and must end in the same place.
        QTest::addColumn<std::optional<QString>>("root"); // none: as a new connection leaves it
        QTest::addColumn<bool>("at_home");
        QTest::newRow("no root given") << std::optional<QString>() << true;
        QTest::newRow("root left empty") << std::optional<QString>(QString()) << true;
        QTest::newRow("root /") << std::optional<QString>(QStringLiteral("/")) << false;
    }
    void a_new_connection_opens_at_the_home_folder() {
        QFETCH(std::optional<QString>, root);
        QFETCH(bool, at_home);
        if (!need_sshd())
            QSKIP(qPrintable(QStringLiteral("no test sshd: ") + (sshd_ ? sshd_->error() : QString())));
        const QString home = sshd_->home_of(QStringLiteral("hdkey"));
        // A folder that marks the home: finding it in the tree shows that the right place was
        // listed.
        QVERIFY(QDir().mkpath(home + QStringLiteral("/project-at-home")));
        Profile p;
        p.host = sshd_->host();
        p.port = sshd_->port();
        p.username = QStringLiteral("hdkey");
        p.private_key = sshd_->plain_key();
        // Without a value the field is left alone, so the default that Profile gives it is what
        // gets tested.
        if (root) p.root = *root;
        QVERIFY(QDir().mkpath(box_->path(QStringLiteral("local"))));
        WorkbenchPanel panel(QStringLiteral("#2dd4bf"), box_->path(QStringLiteral("local")));
        panel.open_profile(p);
        // Empty while the panel still shows the local folder, so a value here means that the
        // connection has been made.
        QTRY_VERIFY_WITH_TIMEOUT(panel.remote().has_value(), WAIT);
        const QString expected = at_home ? home : QStringLiteral("/");
        // Must be the real absolute path by now and no longer "~", because the panel's root and
        // its URLs are built from it.
        QCOMPARE(panel.remote()->path, expected);
        QCOMPARE(panel.root(), url(expected));
        if (at_home) QTRY_VERIFY_WITH_TIMEOUT(rows_of(*panel.model()).contains("project-at-home"), WAIT);
    }

    void a_restored_host_waits_for_the_user() {
        if (!need_sshd())
            QSKIP(qPrintable(QStringLiteral("no test sshd: ") + (sshd_ ? sshd_->error() : QString())));
        // The counter runs on over the whole process, so only the difference from this value says
        // anything.
        const int before = connections_opened();
        WorkbenchPanel panel(QStringLiteral("#2dd4bf"), url(QStringLiteral("/")), 13, false);
        QVERIFY(panel.waiting_to_connect());
        // There is no tree before the user connects, so code using model() has to expect null
        // here.
        QCOMPARE(panel.model(), nullptr);
        // Runs the events already queued, so a login put off until the event loop would show in
        // the next check.
        QTest::qWait(0);
        QCOMPARE(connections_opened(), before); // nothing logged in with the user's keys
        QSignalSpy changed(&panel, &WorkbenchPanel::changed);
        panel.open_remote(panel.remote()->at(QStringLiteral("~"))); // the user's click, on the home folder
        QVERIFY(changed.wait(30000));
        QVERIFY(!panel.waiting_to_connect());
        // "~" has been replaced by the folder the server reported for the login.
        QCOMPARE(panel.remote()->path, sshd_->home_of(QStringLiteral("hdkey")));
        QVERIFY(panel.connected_at() > 0);
        // For a host this object holds what is needed to reach it again; for a local folder it is
        // empty.
        const Json host = panel.session_host();
        QCOMPARE(json_string(host, "host"), QStringLiteral("127.0.0.1"));
        QCOMPARE(json_string(host, "user"), QStringLiteral("hdkey"));
        QCOMPARE(json_int(host, "port"), sshd_->port());
        // Creating on the host.
        panel.new_entry({}, true, QStringLiteral("made-here"));
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(sshd_->home_of(QStringLiteral("hdkey")) + QStringLiteral("/made-here")).isDir(), 30000);
        // The rule for names is the same on a host, and the refusal comes at once without asking
        // the server.
        panel.new_entry({}, false, QStringLiteral("../escape.txt"));
        QCOMPARE(panel.readout_text(), QStringLiteral("'../escape.txt' is not a usable name."));
        // Up keeps the connection time.
        const qint64 at = panel.connected_at();
        panel.go_up();
        // Moving to another folder on the same host goes on using the login, so the time of
        // connecting must not start again.
        QCOMPARE(panel.connected_at(), at);
        QCOMPARE(panel.remote()->path, sshd_->dir() + QStringLiteral("/home"));
    }

    void a_restored_host_asks_for_its_password_data() {
        // Each string answers one dialog, in order. An empty one presses Cancel, and so does a
        // dialog that opens after the list has run out.
        QTest::addColumn<QStringList>("answers"); // typed into each box in turn; "" cancels it
        QTest::addColumn<bool>("logs_in");
        // In this order: a password typed is kept for the rest of the run.
        QTest::newRow("cancelled") << QStringList{QString()} << false;
        QTest::newRow("a wrong one, then the right one")
            << QStringList{QStringLiteral("wrong horse"), QString::fromLatin1(test::SshdServer::PASSWORD)}
            << true;
    }
    void a_restored_host_asks_for_its_password() {
        QFETCH(QStringList, answers);
        QFETCH(bool, logs_in);
        if (!need_sshd())
            QSKIP(qPrintable(QStringLiteral("no test sshd: ") + (sshd_ ? sshd_->error() : QString())));
        // A saved connection whose password is asked for at connect time; the panel restored on
        // an absolute folder, so connecting needs nothing of the host until its tree is listed.
        Profile p;
        p.host = sshd_->host();
        p.port = sshd_->port();
        // This user logs in with a password instead of a key, so need_sshd()'s saved connection
        // for hdkey cannot help here.
        p.username = QStringLiteral("hdpass");
        p.password = QString::fromLatin1(PROMPT);
        QVERIFY(bool(upsert(p)));
        const QString home = sshd_->home_of(QStringLiteral("hdpass"));
        QVERIFY(test::write_text(home + QStringLiteral("/notes.txt"), "on the host\n"));
        const QString root = QStringLiteral("ssh://hdpass@127.0.0.1:%1%2").arg(sshd_->port()).arg(home);
        WorkbenchPanel panel(QStringLiteral("#2dd4bf"), root, 13, false);
        // Only the row that logs in has a tab to bring back; it is used below to show that the
        // file loads with the accepted password.
        if (logs_in) panel.restore_tab(root + QStringLiteral("/notes.txt"));
        QStringList asked;
        QTimer typist;
        // The dialog blocks in its own event loop, so a timer running inside that loop has to do
        // the typing.
        QObject::connect(&typist, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            // Title and text are joined into one string, so a single comparison checks the wording
            // and the number of dialogs.
            asked << dialog->windowTitle() + QLatin1Char('|') + dialog->labelText();
            const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
            // Rejecting a dialog that was not expected keeps the test from hanging; it is still
            // recorded and makes the final comparison fail.
            if (answer.isEmpty()) return dialog->reject(); // also any box more than expected
            dialog->setTextValue(answer);
            dialog->accept();
        });
        typist.start(50);
        panel.connect_button()->click();
        const QString label = p.label();
        const QString first = QStringLiteral("Password for %1|Enter the password. Kept in memory for this "
                                             "session only.")
                                  .arg(label);
        if (!logs_in) {
            QTRY_COMPARE_WITH_TIMEOUT(panel.readout_text(),
                                      QStringLiteral("No password given — not connected."), WAIT);
            // The tree shows what is missing instead of staying blank, so the user can see why
            // there are no files.
            QCOMPARE(rows_of(*panel.model()), QStringList{label + QStringLiteral(" needs a password")});
            // One entry only: a cancel ends the attempt and must not bring the question up again.
            QCOMPARE(asked, QStringList{first});
            return;
        }
        // model() is null until the panel has connected, so it is tested before it is used. The
        // longer limit leaves room for a refused login and a second one.
        QTRY_VERIFY_WITH_TIMEOUT(
            panel.model() && rows_of(*panel.model()).contains(QStringLiteral("notes.txt")), 60000);
        CodeEdit* e = nullptr;
        // The tab was restored before there was a connection, and its text can be read only now.
        QTRY_VERIFY_WITH_TIMEOUT((e = qobject_cast<CodeEdit*>(panel.editor()->view(0))), WAIT);
        QCOMPARE(e->toPlainText(), QStringLiteral("on the host\n"));
        // Two dialogs, the second starting with the reason. A third would mean that the right
        // password was asked for once more.
        QCOMPARE(asked, QStringList({first, QStringLiteral("Password for %1|That password was not accepted. "
                                                           "Enter the password. Kept in memory for this "
                                                           "session only.")
                                                .arg(label)}));
    }

    void a_restored_host_asks_for_its_secret_and_keeps_its_tabs() {
        if (!need_sshd())
            QSKIP(qPrintable(QStringLiteral("no test sshd: ") + (sshd_ ? sshd_->error() : QString())));
        // A saved connection whose key is locked by a passphrase asked for at connect time.
        Profile p;
        p.host = sshd_->host();
        p.port = sshd_->port();
        p.username = QStringLiteral("hdenc");
        // The key file itself is encrypted, so the passphrase unlocks it on this machine and is
        // not a password for the server.
        p.private_key = sshd_->locked_key();
        p.passphrase = QString::fromLatin1(PROMPT);
        QVERIFY(bool(upsert(p)));
        const QString home = sshd_->home_of(QStringLiteral("hdenc"));
        QVERIFY(test::write_text(home + QStringLiteral("/notes.txt"), "on the host\n"));
        const QString root = QStringLiteral("ssh://hdenc@127.0.0.1:%1%2").arg(sshd_->port()).arg(home);
        const QString tab = root + QStringLiteral("/notes.txt");
        WorkbenchPanel panel(QStringLiteral("#2dd4bf"), root, 13, false);
        panel.restore_tab(tab);
        // Not connected yet, the tab is kept: the layout saved now (and at every later start) has it.
        QCOMPARE(panel.open_paths(), QStringList{tab});
        // The saved layout has to agree with open_paths(). If the waiting tab were missing here,
        // saving the layout before connecting would lose it for good.
        QCOMPARE(to_qstring(panel.serialize()["tabs"][0]), tab);
        // Connecting asks for the passphrase; a wrong one is asked for again, then the right one.
        QStringList asked;
        // Taken from the front one by one: the wrong passphrase goes into the first dialog, the
        // right one into the second.
        QStringList answers{QStringLiteral("wrong horse"), QString::fromLatin1(test::SshdServer::PASSPHRASE)};
        QTimer typist;
        QObject::connect(&typist, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog || answers.isEmpty()) return;
            // Recorded before the answer is given, because accept() lets the connection go on and
            // may lead to the next dialog.
            asked << dialog->windowTitle() + QLatin1Char('|') + dialog->labelText();
            dialog->setTextValue(answers.takeFirst());
            dialog->accept();
        });
        typist.start(50);
        panel.connect_button()->click();
        CodeEdit* e = nullptr;
        // An editor in the first tab needs both the login and the file's text, so this one wait
        // covers the whole way from the click on.
        QTRY_VERIFY_WITH_TIMEOUT((e = qobject_cast<CodeEdit*>(panel.editor()->view(0))), 60000);
        QCOMPARE(e->toPlainText(), QStringLiteral("on the host\n"));
        QVERIFY(!panel.waiting_to_connect());
        // A key that opened without any question would make the checks on the dialogs pointless,
        // and the next line needs at least one entry.
        QVERIFY2(!asked.isEmpty(), "no passphrase was asked for");
        QVERIFY(asked.first().startsWith(QStringLiteral("Passphrase for ")));
        if (asked.size() > 1) QVERIFY(asked[1].contains(QStringLiteral("was not accepted")));
        // Still the one tab: connecting filled the waiting tab and did not open a second one
        // beside it.
        QCOMPARE(panel.open_paths(), QStringList{tab});
    }
};

HD_TEST_MAIN(TestWorkbench)
#include "tst_workbench.moc"
