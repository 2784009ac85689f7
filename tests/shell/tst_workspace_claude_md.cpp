// The header's "CLAUDE.md" button: the project's CLAUDE.md, made when missing, opens in the
// project's first workbench wherever it is (the shown group stays), else in a new workbench in
// the shown group; when it cannot be made, the user is told why and nothing opens.
#include "base/docking.h"
#include "files/workbench_panel.h"
#include "shell/claude_md.h"
#include "shell/folding_button_row.h"
#include "shell/project_workspace.h"
#include "tests/support/modal_answer.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

using hd::ProjectWorkspace;
using hd::WorkbenchPanel;
using hd::test::Sandbox;

namespace {

struct Fixture {
    Sandbox box;
    QString folder;
    std::unique_ptr<ProjectWorkspace> ws;
    explicit Fixture(const QString& under = {}) {
        folder = (under.isEmpty() ? box.path("tide's \"app\" $(x)") : under + "/tide");
        QDir().mkpath(folder);
        ws = std::make_unique<ProjectWorkspace>(hd::Project::make(folder, "Tide <app>", 0, "cccccccccccc"));
        ws->resize(1600, 700);
        ws->show();
    }
    ~Fixture() { ws->shutdown(); }
    QString claude_md() const { return folder + "/CLAUDE.md"; }
    QPushButton* button() const {
        for (QPushButton* b : ws->header_buttons()->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("CLAUDE.md")) return b;
        return nullptr;
    }
    // Files in the project folder other than its state folder: a write that failed leaves none.
    QStringList entries() const {
        QStringList out = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        out.removeAll(QStringLiteral(".harrowdeck"));
        return out;
    }
};

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

} // namespace

class WorkspaceClaudeMdTest : public QObject {
    Q_OBJECT
  private slots:
    void the_button_sits_with_the_header_buttons() {
        Fixture f;
        QPushButton* b = f.button();
        QVERIFY(b);
        QCOMPARE(b->toolTip(), QStringLiteral("Open this project's CLAUDE.md"));
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        QPushButton* todo = nullptr;
        for (QPushButton* other : f.ws->header_buttons()->findChildren<QPushButton*>())
            if (other->text() == QLatin1String("Todo")) todo = other;
        QVERIFY(todo);
        QCOMPARE(b->styleSheet(), todo->styleSheet()); // drawn as a header button
        QVERIFY(f.ws->header_buttons()->wanted(b));
        // Narrowed, it folds into the "⋯" menu like the others, and works from there.
        f.ws->resize(480, 700);
        QTRY_VERIFY(!b->isVisible());
        const std::vector<QPushButton*> folded = f.ws->header_buttons()->folded();
        QVERIFY(std::find(folded.begin(), folded.end(), b) != folded.end());
        std::unique_ptr<QMenu> menu(f.ws->header_buttons()->build_menu());
        QAction* entry = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QLatin1String("CLAUDE.md")) entry = a;
        QVERIFY(entry);
        QCOMPARE(entry->toolTip(), QStringLiteral("Open this project's CLAUDE.md"));
        entry->trigger();
        QTRY_COMPARE(f.ws->panels<WorkbenchPanel>().size(), size_t(1));
        QCOMPARE(f.ws->panels<WorkbenchPanel>().front()->open_paths(), QStringList{f.claude_md()});
    }

    // Where the file opens, and that a missing one is made with the project's name as its heading
    // and an existing one is left as it is.
    void opens_in_the_first_workbench_or_a_new_one_data() {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("workbench_elsewhere");
        QTest::newRow("existing, in the first workbench") << true << true;
        QTest::newRow("missing, in the first workbench") << false << true;
        QTest::newRow("existing, no workbench") << true << false;
        QTest::newRow("missing, no workbench") << false << false;
    }
    void opens_in_the_first_workbench_or_a_new_one() {
        QFETCH(bool, existing);
        QFETCH(bool, workbench_elsewhere);
        Fixture f;
        const QByteArray kept("# Notes the user wrote\n\nKeep this.\n");
        if (existing) QVERIFY(hd::test::write_text(f.claude_md(), kept));
        WorkbenchPanel* first = nullptr;
        WorkbenchPanel* second = nullptr;
        if (workbench_elsewhere) {
            // Two workbenches in the first group, then the second group is the one shown.
            first = f.ws->new_workbench();
            second = f.ws->new_workbench();
            QVERIFY(first && second);
        }
        f.ws->add_group(QStringLiteral("Docs"));
        QCOMPARE(f.ws->active_group(), 1);
        f.button()->click();

        QCOMPARE(read(f.claude_md()), existing ? kept : QByteArray("# Tide <app>\n\n"));
        QCOMPARE(f.entries(), QStringList{QStringLiteral("CLAUDE.md")}); // no temporary left over
        QCOMPARE(f.ws->active_group(), 1);                               // the shown group stays
        const std::vector<WorkbenchPanel*> all = f.ws->panels<WorkbenchPanel>();
        if (workbench_elsewhere) {
            QCOMPARE(all.size(), size_t(2));
            QCOMPARE(first->open_paths(), QStringList{f.claude_md()});
            QVERIFY(second->open_paths().isEmpty());
            QVERIFY(f.ws->panels<WorkbenchPanel>(f.ws->dock()).empty());
        } else {
            // A new workbench in the shown group.
            QCOMPARE(all.size(), size_t(1));
            QCOMPARE(f.ws->panels<WorkbenchPanel>(f.ws->dock()).size(), size_t(1));
            QCOMPARE(all.front()->open_paths(), QStringList{f.claude_md()});
        }
        // Twice: the same tab, the file as it is.
        f.button()->click();
        QCOMPARE(f.ws->panels<WorkbenchPanel>().size(), all.size());
        QCOMPARE(f.ws->panels<WorkbenchPanel>().front()->open_paths(), QStringList{f.claude_md()});
        QCOMPARE(read(f.claude_md()), existing ? kept : QByteArray("# Tide <app>\n\n"));
    }

    // A link to a file elsewhere opens that file, which stays where it is.
    void a_linked_claude_md_is_followed() {
        Fixture f;
        const QString shared = f.box.path("shared/CLAUDE.md");
        QVERIFY(hd::test::write_text(shared, "# Shared\n"));
        QVERIFY(QFile::link(shared, f.claude_md()));
        WorkbenchPanel* opened = f.ws->open_claude_md();
        QVERIFY(opened);
        QCOMPARE(opened->open_paths().size(), 1);
        QCOMPARE(QFileInfo(opened->open_paths().front()).canonicalFilePath(),
                 QFileInfo(shared).canonicalFilePath());
        QVERIFY(QFileInfo(f.claude_md()).isSymLink());
        QCOMPARE(read(shared), QByteArray("# Shared\n"));
    }

    // What cannot be made is said, and nothing opens; what is in the way is left alone.
    void what_cannot_be_made_opens_nothing_data() {
        QTest::addColumn<QString>("in_the_way");
        QTest::addColumn<QString>("said");
        QTest::newRow("a folder of that name") << "folder"
                                               << "is a folder, not a file.";
        QTest::newRow("a link to nothing") << "dangling link"
                                           << "is not a file that can be opened.";
        QTest::newRow("a full disk") << "full disk"
                                     << "Could not create CLAUDE.md in ";
    }
    void what_cannot_be_made_opens_nothing() {
        QFETCH(QString, in_the_way);
        QFETCH(QString, said);
        QTemporaryDir scratch;
        std::unique_ptr<hd::test::SmallDisk> disk;
        if (in_the_way == QLatin1String("full disk")) {
            disk = std::make_unique<hd::test::SmallDisk>(scratch.filePath("disk"), 256);
            HD_REQUIRE_SMALL_DISK(*disk);
        }
        Fixture f(disk ? disk->path() : QString());
        if (in_the_way == QLatin1String("folder")) QVERIFY(QDir().mkpath(f.claude_md()));
        if (in_the_way == QLatin1String("dangling link"))
            QVERIFY(QFile::link(f.folder + "/gone.md", f.claude_md()));
        if (disk) QVERIFY(disk->fill());
        const QStringList before = f.entries();

        hd::test::ModalAnswer box;
        hd::test::answer_next_box(&box, QMessageBox::AcceptRole);
        f.button()->click();
        QCOMPARE(box.seen, 1);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY2(box.text.contains(said), qPrintable(box.text));
        QVERIFY(f.ws->panels<WorkbenchPanel>().empty());
        QCOMPARE(f.entries(), before);
        if (in_the_way == QLatin1String("dangling link")) QVERIFY(QFileInfo(f.claude_md()).isSymLink());
    }

    void the_file_it_makes_keeps_the_name_as_typed() {
        Sandbox box;
        const QString folder = box.make_folder("plain");
        const hd::ClaudeMd made = hd::ensure_claude_md(folder, QString::fromUtf8("Café — ünïcode"));
        QVERIFY(made);
        QVERIFY(made.created);
        QCOMPARE(read(made.path), QString::fromUtf8("# Café — ünïcode\n\n").toUtf8());
        const hd::ClaudeMd again = hd::ensure_claude_md(folder, QStringLiteral("Other"));
        QVERIFY(again && !again.created);
        QCOMPARE(read(made.path), QString::fromUtf8("# Café — ünïcode\n\n").toUtf8());
    }
};

HD_TEST_MAIN(WorkspaceClaudeMdTest)
#include "tst_workspace_claude_md.moc"
