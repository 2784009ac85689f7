// The real program against unlucky state files at start: a workspace.json that does not parse
// or nests too deep is kept aside and said, and so are state files too large to read or of the
// wrong kind; FIFOs in place of state files do not hold the start up, a linked .harrowdeck is
// never written through, and a full disk is named as such.
#include "tests/support/program_runner.h"
#include "tests/support/program_state.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <sys/stat.h>

using hd::Json;
using namespace hd::test;

namespace {

constexpr int WAIT_MS = 30000;

bool wait_for(ProgramRun& run, const std::function<bool()>& condition, int timeout_ms = WAIT_MS) {
    return run.wait_until([&] { return condition() || !run.running(); }, timeout_ms) && condition();
}

// True once the file at `path` is a regular file (never opens a FIFO).
bool regular(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool has_live_entry(const QString& project, const ProgramRun& run) {
    return regular(live_file(project)) && live_entry(project, run.pid()).is_object();
}

void quit(ProgramRun& run) {
    run.signal(SIGTERM);
    const ProgramResult result = run.wait_for_exit(WAIT_MS);
    QVERIFY2(result.finished, "the program did not quit on SIGTERM");
    QCOMPARE(result.exit_code, 0);
    QVERIFY(!result.crashed);
}

QStringList copies_of(const QString& path) {
    const QFileInfo info(path);
    QStringList out;
    for (const QString& name :
         QDir(info.absolutePath()).entryList({info.fileName() + ".unreadable-*"}, QDir::Files | QDir::Hidden))
        out << info.absolutePath() + "/" + name;
    return out;
}

Json project_entry(const Json& session, const QString& path) {
    if (!session.is_object()) return Json();
    for (const Json& p : session.value("projects", Json::array()))
        if (hd::to_qstring(p.value("path", Json(""))) == path) return p;
    return Json();
}

} // namespace

class ProgramStateFilesTest : public QObject {
    Q_OBJECT
  private slots:
    void unreadable_workspace_at_start_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        const Json seeded = workspace_state(
            "alpha", 2,
            Json::array(
                {group_entry("Main", Json::array({column_entry({terminal_entry("a", "a0000001")})}))}));
        QByteArray whole = QByteArray::fromStdString(hd::dump_json(seeded));
        QByteArray comma = whole;
        comma.insert(comma.lastIndexOf('}'), ",");
        QTest::newRow("trailing comma") << comma << "not valid JSON";
        QTest::newRow("truncated write") << whole.left(whole.size() / 2) << "not valid JSON";
        QByteArray latin1 = whole;
        latin1.replace("\"alpha\"", "\"alph\xe4\"");
        QTest::newRow("non-UTF-8 byte") << latin1 << "not UTF-8";
        // 100,000 levels, 200 KB: deep enough to overflow the stack of a recursive reader.
        QTest::newRow("100,000 levels")
            << "{\"layout\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"
            << "deeper than 512";
    }
    void unreadable_workspace_at_start() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        ProgramHome home;
        const QString alpha = home.make_project("alpha");
        QVERIFY(write_text(workspace_file(alpha), content));
        for (int start = 0; start < 2; ++start) {
            ProgramRun run({alpha}, home.environment());
            QVERIFY2(wait_for(run, [&] { return has_live_entry(alpha, run); }),
                     run.peek_stderr().constData());
            if (start == 0)
                QVERIFY2(wait_for(run, [&] { return run.peek_stderr().contains("could not be read"); }),
                         run.peek_stderr().constData());
            const QStringList copies = copies_of(workspace_file(alpha));
            QCOMPARE(copies.size(), 1); // the second start finds a good file: no second copy
            QCOMPARE(read_bytes(copies.first()), content);
            const QString err = QString::fromLocal8Bit(run.peek_stderr());
            if (start == 0) {
                // Said once, with where the copy is.
                QVERIFY2(err.count(workspace_file(alpha) + " could not be read") == 1, qPrintable(err));
                QVERIFY2(err.contains(reason) && err.contains("kept as " + copies.first()), qPrintable(err));
            } else {
                QVERIFY2(!err.contains("could not be read"), qPrintable(err));
            }
            quit(run);
            if (QTest::currentTestFailed()) return;
            // Started from an empty layout, and wrote a good file beside the copy.
            QVERIFY(read_state(workspace_file(alpha)).is_object());
        }
    }

    // A 100 MB layout and settings file are refused unread and moved aside, a project list
    // that is JSON but not an object is kept as a copy; each is said, and the start goes on
    // from defaults.
    void oversize_and_foreign_state_files_are_kept_aside() {
        ProgramHome home;
        const QString alpha = home.make_project("alpha");
        const QString settings = home.config_home() + "/harrowdeck/settings.json";
        const QByteArray big =
            "{\"version\": 1, \"layout\": null, \"pad\": \"" + QByteArray(100 * 1024 * 1024, 'x') + "\"}";
        const QByteArray list =
            "[" + QByteArray::fromStdString(hd::Json{{"path", alpha.toStdString()}}.dump()) + "]";
        QVERIFY(write_text(workspace_file(alpha), big));
        QVERIFY(write_text(settings, big));
        QVERIFY(write_text(home.session_file(), list));
        ProgramRun run({alpha}, home.environment());
        QVERIFY2(wait_for(run, [&] { return has_live_entry(alpha, run); }), run.peek_stderr().constData());
        const QString err = QString::fromLocal8Bit(run.peek_stderr());
        for (const QString& path : {workspace_file(alpha), settings}) {
            const QStringList moved = copies_of(path);
            QCOMPARE(moved.size(), 1);
            QCOMPARE(QFileInfo(moved.first()).size(), big.size());
            QVERIFY2(err.count(path + " was not read: it is larger than 8.0 MB. It was moved to " +
                               moved.first()) == 1,
                     qPrintable(err));
        }
        const QStringList kept = copies_of(home.session_file());
        QCOMPARE(kept.size(), 1);
        QCOMPARE(read_bytes(kept.first()), list);
        QVERIFY2(err.contains(home.session_file() +
                              " could not be read: it holds a list, not an object. It "
                              "was kept as " +
                              kept.first()),
                 qPrintable(err));
        quit(run);
        if (QTest::currentTestFailed()) return;
        // Fresh files in their places; what was set aside is untouched.
        QVERIFY(read_state(workspace_file(alpha)).is_object());
        QVERIFY(project_entry(read_state(home.session_file()), alpha).is_object());
        QCOMPARE(QFileInfo(copies_of(workspace_file(alpha)).first()).size(), big.size());
        QCOMPARE(read_bytes(kept.first()), list);
    }

    void fifos_in_place_of_state_files_do_not_block() {
        ProgramHome home;
        const QString alpha = home.make_project("alpha");
        const QString config = home.config_home() + "/harrowdeck";
        const QString cache = home.root() + "/cache0/harrowdeck";
        QVERIFY(QDir().mkpath(config) && QDir().mkpath(cache) && QDir().mkpath(alpha + "/.harrowdeck"));
        const QStringList fifos = {config + "/settings.json",    config + "/session.json",
                                   config + "/keybindings.json", cache + "/pane-sessions.json",
                                   workspace_file(alpha),        alpha + "/.harrowdeck/todos.json"};
        for (const QString& path : fifos)
            QVERIFY2(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0, qPrintable(path));
        ProgramRun run({alpha}, home.environment());
        QVERIFY2(wait_for(run, [&] { return has_live_entry(alpha, run); }), run.peek_stderr().constData());
        quit(run); // a thread stuck in open() would keep the program from quitting
        if (QTest::currentTestFailed()) return;
        // The layout and project list were saved over the FIFOs as real files.
        QVERIFY(regular(workspace_file(alpha)));
        QVERIFY(regular(home.session_file()));
        QVERIFY(project_entry(read_state(home.session_file()), alpha).is_object());
    }

    void linked_state_folder_is_not_written_through() {
        ProgramHome home;
        const QString cloned = home.make_project("cloned");
        const QString target = home.make_project("target");
        QVERIFY(QFile::link(target, cloned + "/.harrowdeck"));
        ProgramRun run({cloned}, home.environment());
        QVERIFY2(
            wait_for(run, [&] { return project_entry(read_state(home.session_file()), cloned).is_object(); }),
            run.peek_stderr().constData());
        const QString said = cloned + "/.harrowdeck is a symbolic link";
        QVERIFY2(wait_for(run, [&] { return QString::fromLocal8Bit(run.peek_stderr()).contains(said); }),
                 run.peek_stderr().constData());
        quit(run);
        if (QTest::currentTestFailed()) return;
        // Nothing landed where the link points; the layout lives in the session entry.
        QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        const Json entry = project_entry(read_state(home.session_file()), cloned);
        QVERIFY2(entry.contains("layout") && entry["layout"].is_object(), entry.dump().c_str());
        QVERIFY(QFileInfo(cloned + "/.harrowdeck").isSymLink());
    }

    void full_disk_at_start_names_the_reason() {
        ProgramHome home;
        const QString config = home.config_home();
        SmallDisk disk(config, 64);
        HD_REQUIRE_SMALL_DISK(disk);
        QVERIFY(QDir().mkpath(config + "/harrowdeck/runtime"));
        QVERIFY(disk.fill());
        ProgramRun run({}, home.environment());
        // It says why on standard error and in a notice that waits for OK (a quit signal is OK).
        QVERIFY2(run.wait_until([&] { return run.peek_stderr().contains("cannot start"); }, WAIT_MS),
                 run.peek_stderr().constData());
        run.signal(SIGTERM);
        const ProgramResult result = run.wait_for_exit(WAIT_MS);
        QVERIFY(result.finished);
        QCOMPARE(result.exit_code, 1);
        const QString err = QString::fromLocal8Bit(result.err);
        QVERIFY2(err.contains("instance.lock: No space left on device"), qPrintable(err));
        QVERIFY2(!err.contains("unknown error"), qPrintable(err));
    }
};

HD_TEST_MAIN(ProgramStateFilesTest)
#include "tst_program_state_files.moc"
