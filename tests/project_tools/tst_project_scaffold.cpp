// A new project made on disk with the real `git`: part folders and their READMEs, the project
// README, starting files, the repository; runs over a folder that already holds things, refusals
// (a file in the way, git missing or failing), and nothing ever written outside the project or
// over a file that was there.
#include "project_tools/project_info.h"
#include "project_tools/project_templates.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

using hd::Created;
using hd::Intro;
using hd::Pick;
using hd::test::read_bytes;
using hd::test::write_text;

namespace {

Pick pick(const char* key, const QString& folder = QStringLiteral("\x01"),
          std::map<QString, QString> answers = {}) {
    const hd::Template* t = hd::find_template(QString::fromLatin1(key));
    return Pick(t, folder == QStringLiteral("\x01") ? t->folder : folder, std::move(answers));
}

// Every entry under `dir` with its bytes, so a run that should write nothing can be checked.
QMap<QString, QByteArray> tree(const QString& dir) {
    QMap<QString, QByteArray> out;
    QDir base(dir);
    std::function<void(const QString&)> walk = [&](const QString& at) {
        for (const QFileInfo& info :
             QDir(at).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            const QString rel = base.relativeFilePath(info.filePath());
            if (rel.startsWith(QLatin1String(".git/"))) continue;
            if (info.isSymLink()) {
                out[rel] = "-> " + info.symLinkTarget().toUtf8();
            } else if (info.isDir()) {
                out[rel + "/"] = {};
                walk(info.filePath());
            } else {
                out[rel] = read_bytes(info.filePath());
            }
        }
    };
    walk(dir);
    return out;
}

QString git_dir_of(const QString& dir) {
    QProcess git;
    git.setWorkingDirectory(dir);
    git.start(QStringLiteral("git"), {QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")});
    git.waitForFinished(20000);
    return QString::fromUtf8(git.readAllStandardOutput()).trimmed();
}

} // namespace

class TestProjectScaffold : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        QVERIFY(tmp_.isValid());
        base_ = QFileInfo(tmp_.path()).canonicalFilePath();
    }
    void cleanup() {
        tmp_.remove();
        tmp_ = QTemporaryDir();
    }

    // A whole project: folders, part READMEs, the project README with its intro, starting files
    // copied with their permission bits and times, and a repository real git recognises.
    void whole_project() {
        const QString root = base_ + "/Acme Delivery $(x)";
        const QString source = base_ + "/Downloads";
        QVERIFY(write_text(source + "/logo.png", "PNG-BYTES"));
        QVERIFY(write_text(source + "/run.sh", "#!/bin/sh\n"));
        QVERIFY(::chmod(QFile::encodeName(source + "/run.sh"), 0750) == 0);
        QFile f(source + "/logo.png");
        QVERIFY(f.open(QIODevice::ReadWrite));
        const QDateTime old = QDateTime::fromSecsSinceEpoch(1600000000);
        QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        f.close();

        Intro intro;
        intro.description = "Parcels.";
        intro.links = {{"Figma", "https://figma.example/acme"}};
        intro.assets = {source + "/logo.png", source + "/run.sh", source + "/missing.png", source};
        QStringList steps;
        hd::ScaffoldOptions options;
        options.progress = [&](const QString& s) { steps << s; };
        const Created c = hd::scaffold(root, "Acme", {pick("flutter"), pick("android"), pick("backend")},
                                       true, intro, options);
        QVERIFY2(c.problems.isEmpty(), qPrintable(c.problems.join('\n')));
        QCOMPARE(c.notes, QStringList());
        QCOMPARE(c.root, root);
        QCOMPARE(c.folders, (QStringList{"app", "android", "server"}));
        QCOMPARE(c.assets, (QStringList{"logo.png", "run.sh"}));
        QCOMPARE(c.intro_file, QStringLiteral("README.md"));
        QCOMPARE(c.git, QStringLiteral("initialized"));
        QCOMPARE(git_dir_of(root), root + "/.git");
        QVERIFY(!steps.isEmpty());

        QVERIFY(read_bytes(root + "/app/README.md")
                    .startsWith("# Acme — Phone app\n\nThe phone app lives here."));
        QVERIFY(read_bytes(root + "/android/README.md").contains("“Build it”"));
        QVERIFY(read_bytes(root + "/server/README.md").contains("- Built with Node.\n"));
        const QByteArray readme = read_bytes(root + "/README.md");
        QVERIFY(readme.startsWith(
            "# Acme\n\nParcels.\n\n## Design and links\n\n- **Figma** — https://figma.example/acme"));
        QVERIFY(readme.contains("- `logo.png`\n- `run.sh`\n"));
        QVERIFY(readme.contains("| `server` | Backend (JavaScript (Node), SQLite) | Backend |"));
        QCOMPARE(read_bytes(root + "/assets/logo.png"), QByteArray("PNG-BYTES"));
        QCOMPARE(QFileInfo(root + "/assets/logo.png").lastModified(), old);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(root + "/assets/run.sh"), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0750);
        QVERIFY(!QFileInfo::exists(root + "/assets/missing.png"));
        QVERIFY(!QFileInfo::exists(root + "/assets/Downloads"));
    }

    // Nothing ticked: the folder and a README with the title and the closing line.
    void nothing_ticked() {
        const QString root = base_ + "/bare";
        const Created c = hd::scaffold(root, "Bare", {}, false);
        QVERIFY(c.problems.isEmpty());
        QCOMPARE(c.git, QString());
        QCOMPARE(
            read_bytes(root + "/README.md"),
            QByteArray("# Bare\n\nOpened in harrowdeck; each tab's terminals start in its own folder.\n"));
        QVERIFY(!QFileInfo::exists(root + "/.git"));
        QVERIFY(!QFileInfo::exists(root + "/assets"));
    }

    // Running again over the same folder writes nothing new: an empty intro nowhere, a full one
    // into PROJECT.md once, then nowhere; starting files and the repository are found, not redone.
    void runs_again_over_the_same_folder() {
        const QString root = base_ + "/again";
        QVERIFY(write_text(base_ + "/logo.png", "one"));
        const std::vector<Pick> picks{pick("web"), pick("backend")};
        // The user's own part README is theirs.
        QVERIFY(write_text(root + "/web/README.md", "mine"));
        QVERIFY(hd::scaffold(root, "Again", picks, true).problems.isEmpty());
        QCOMPARE(read_bytes(root + "/web/README.md"), QByteArray("mine"));
        const auto first = tree(root);

        Created c = hd::scaffold(root, "Again", picks, true);
        QCOMPARE(c.problems, QStringList());
        QCOMPARE(c.notes, QStringList());
        QCOMPARE(c.intro_file, QString());
        QCOMPARE(c.git, QStringLiteral("already a repository"));
        QCOMPARE(tree(root), first);

        Intro intro;
        intro.description = "Now with words.";
        intro.assets = {base_ + "/logo.png"};
        c = hd::scaffold(root, "Again", picks, true, intro);
        QCOMPARE(c.intro_file, QStringLiteral("PROJECT.md"));
        QCOMPARE(
            c.notes,
            QStringList{
                "README.md was already there, so the description and links went into PROJECT.md instead."});
        QVERIFY(read_bytes(root + "/PROJECT.md").contains("Now with words."));
        QCOMPARE(read_bytes(root + "/README.md"), first.value("README.md"));

        QVERIFY(write_text(base_ + "/logo.png", "two"));
        c = hd::scaffold(root, "Again", picks, true, intro);
        QCOMPARE(c.intro_file, QString());
        QCOMPARE(c.notes,
                 (QStringList{"assets/logo.png was already there and was left alone.",
                              "README.md and PROJECT.md both already exist, so the description and links "
                              "were not written anywhere."}));
        QCOMPARE(c.assets, QStringList{"logo.png"});
        QCOMPARE(read_bytes(root + "/assets/logo.png"), QByteArray("one"));
    }

    // Two starting files of one name: the first is copied, the second noted, both listed.
    void same_name_assets() {
        const QString root = base_ + "/twins";
        QVERIFY(write_text(base_ + "/a/shot.png", "A"));
        QVERIFY(write_text(base_ + "/b/shot.png", "B"));
        Intro intro;
        intro.assets = {base_ + "/a/shot.png", base_ + "/b/shot.png"};
        intro.assets_folder = " /media/ ";
        const Created c = hd::scaffold(root, "Twins", {}, false, intro);
        QCOMPARE(c.notes, QStringList{"media/shot.png was already there and was left alone."});
        QCOMPARE(c.assets, (QStringList{"shot.png", "shot.png"}));
        QCOMPARE(read_bytes(root + "/media/shot.png"), QByteArray("A"));
        QVERIFY(read_bytes(root + "/README.md")
                    .contains("Starting assets live in `media/`:\n\n- `shot.png`\n- `shot.png`\n"));
    }

    // A part in the project folder writes its README as the project's README.md; the intro
    // then goes to PROJECT.md, and the group has no working folder.
    void part_in_the_project_folder() {
        const QString root = base_ + "/flat";
        Intro intro;
        intro.description = "Flat.";
        const Created c = hd::scaffold(root, "Flat", {pick("flutter", "")}, false, intro);
        QCOMPARE(c.folders, QStringList{"."});
        QVERIFY(read_bytes(root + "/README.md").startsWith("# Flat — Phone app"));
        QVERIFY(read_bytes(root + "/PROJECT.md").startsWith("# Flat\n\nFlat.\n"));
        QVERIFY(!hd::build_layout({pick("flutter", "")})["groups"][0].contains("cwd"));
    }

    // Something in the way: a file where the project folder should be ends the run with one
    // problem; a file where a part folder should be fails that part only.
    void file_in_the_way() {
        const QString file = base_ + "/taken";
        QVERIFY(write_text(file, "mine"));
        Created c = hd::scaffold(file, "Taken", {pick("web")}, true);
        QCOMPARE(c.problems, QStringList{"Could not create " + file + ": File exists"});
        QCOMPARE(read_bytes(file), QByteArray("mine"));
        QCOMPARE(c.git, QString());

        const QString under = file + "/inner";
        c = hd::scaffold(under, "Under", {}, false);
        QCOMPARE(c.problems, QStringList{"Could not create " + under + ": Not a directory"});

        const QString root = base_ + "/partly";
        QVERIFY(write_text(root + "/web", "a file called web"));
        c = hd::scaffold(root, "Partly", {pick("web"), pick("admin")}, false);
        QCOMPARE(c.problems, QStringList{"Could not create " + root + "/web: Not a directory"});
        QCOMPARE(c.folders, QStringList{"admin"});
        QCOMPARE(read_bytes(root + "/web"), QByteArray("a file called web"));
        QVERIFY(QFileInfo::exists(root + "/admin/README.md"));
        QVERIFY(QFileInfo::exists(root + "/README.md"));
    }

    // git missing, failing or hanging only sets the outcome; the project is still made.
    void git_outcomes_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("starts");
        QTest::newRow("no git on PATH") << "path"
                                        << "git init failed: git was not found on PATH";
        QTest::newRow("git refuses") << "badconfig"
                                     << "git init failed: fatal: bad config line 1";
        QTest::newRow("git hangs") << "fifo"
                                   << "git init failed: it took longer than 1 s";
    }
    void git_outcomes() {
        QFETCH(QString, how);
        QFETCH(QString, starts);
        const QByteArray path = qgetenv("PATH");
        const QByteArray global = qgetenv("GIT_CONFIG_GLOBAL");
        hd::ScaffoldOptions options;
        if (how == "path") {
            QVERIFY(QDir().mkpath(base_ + "/emptybin"));
            qputenv("PATH", QFile::encodeName(base_ + "/emptybin"));
        } else if (how == "badconfig") {
            QVERIFY(write_text(base_ + "/bad.cfg", "[bad\n"));
            qputenv("GIT_CONFIG_GLOBAL", QFile::encodeName(base_ + "/bad.cfg"));
        } else {
            QVERIFY(::mkfifo(QFile::encodeName(base_ + "/cfg.fifo"), 0600) == 0);
            qputenv("GIT_CONFIG_GLOBAL", QFile::encodeName(base_ + "/cfg.fifo"));
            options.git_timeout_ms = 1500;
        }
        const Created c = hd::scaffold(base_ + "/g", "G", {pick("web")}, true, Intro(), options);
        qputenv("PATH", path);
        if (global.isNull())
            qunsetenv("GIT_CONFIG_GLOBAL");
        else
            qputenv("GIT_CONFIG_GLOBAL", global);
        QVERIFY2(c.git.startsWith(starts), qPrintable(c.git));
        QVERIFY(c.git_failed());
        QCOMPARE(c.problems, QStringList());
        QVERIFY(QFileInfo::exists(base_ + "/g/web/README.md"));
    }

    // Nothing lands outside the project: ".." in a part or starting-files folder, a link inside
    // the project that leads out, a dangling link where a README would go.
    void never_writes_outside() {
        const QString root = base_ + "/inside";
        const QString outside = base_ + "/outside";
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(root));
        QVERIFY(QFile::link(outside, root + "/web"));
        QVERIFY(QFile::link(outside + "/README.md", root + "/README.md"));
        QVERIFY(write_text(base_ + "/pic.png", "P"));
        Intro intro;
        intro.assets = {base_ + "/pic.png"};
        intro.assets_folder = "../outside";
        Pick escape = pick("admin", "../outside/admin");
        const Created c = hd::scaffold(root, "In", {pick("web"), escape, pick("backend", "ok/../../outside")},
                                       false, intro);
        QCOMPARE(c.problems.size(), 4);
        QVERIFY2(c.problems[0].startsWith("Could not create " + root + "/web: it leads outside"),
                 qPrintable(c.problems[0]));
        QVERIFY(c.problems[1].startsWith("Could not create " + root + "/../outside/admin: "));
        QVERIFY(c.problems[3].startsWith("Could not create " + root + "/../outside: "));
        QCOMPARE(tree(outside), (QMap<QString, QByteArray>()));
        // The dangling README link stays what it was; nothing was written through it.
        QVERIFY(QFileInfo(root + "/README.md").isSymLink());
        QVERIFY(!QFileInfo::exists(outside + "/README.md"));
    }

    // A link inside the project that stays inside is a folder like any other.
    void link_inside_is_fine() {
        const QString root = base_ + "/linked";
        QVERIFY(QDir().mkpath(root + "/real-web"));
        QVERIFY(QFile::link(root + "/real-web", root + "/web"));
        const Created c = hd::scaffold(root, "Linked", {pick("web")}, false);
        QCOMPARE(c.problems, QStringList());
        QVERIFY(QFileInfo::exists(root + "/real-web/README.md"));
    }

    // "~" in the project folder and in starting files is the home folder.
    void home_folder_expanded() {
        QVERIFY(write_text(QDir::homePath() + "/Downloads/mock.png", "M"));
        Intro intro;
        intro.assets = {"~/Downloads/mock.png"};
        const Created c = hd::scaffold("~/Projects/tilde", "Tilde", {}, false, intro);
        QCOMPARE(c.root, QDir::homePath() + "/Projects/tilde");
        QCOMPARE(read_bytes(c.root + "/assets/mock.png"), QByteArray("M"));
        QDir(QDir::homePath() + "/Projects").removeRecursively();
    }

    // A backend part set up with its first saved command (the real npm, offline) is then a
    // folder the stack detection knows as a Node project.
    void first_command_sets_the_stack_up() {
        const QString npm = QStandardPaths::findExecutable("npm");
        if (npm.isEmpty()) QSKIP("npm is not installed here");
        const QString root = base_ + "/stacked";
        const Pick backend = pick("backend");
        QVERIFY(hd::scaffold(root, "Stacked", {backend}, false).problems.isEmpty());
        const QStringList argv =
            QProcess::splitCommand(hd::json_string(backend.commands().front(), "command"));
        QCOMPARE(argv, (QStringList{"npm", "init", "-y"}));
        QProcess run;
        run.setWorkingDirectory(root + "/server");
        run.start(npm, argv.mid(1));
        QVERIFY(run.waitForFinished(120000));
        QCOMPARE(run.exitCode(), 0);
        const hd::props::Profile profile = hd::inspect(root + "/server");
        QVERIFY2(profile.has_kind("node"), qPrintable(profile.kinds.join(',')));
        // The README the scaffold wrote is still the one npm found there.
        QVERIFY(read_bytes(root + "/server/README.md").startsWith("# Stacked — Backend"));
    }

  private:
    QTemporaryDir tmp_;
    QString base_;
};

HD_TEST_MAIN(TestProjectScaffold)
#include "tst_project_scaffold.moc"
