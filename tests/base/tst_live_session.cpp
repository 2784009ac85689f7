// The live session file that agents read: one entry per running copy, dead ones dropped.
#include "base/config.h"
#include "base/live_session.h"
#include "base/session.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <unistd.h>

using hd::Json;
using hd::test::Sandbox;

namespace {

// One group with one terminal and empty ssh and browser lists, in the shape that write_session
// takes for its groups.
Json one_group(const QString& cwd) {
    Json terminal = {{"id", "a1b2c3d4"}, {"title", "zsh 1"}, {"claude", false}};
    return Json::array({Json{{"index", 0},
                             {"name", "Main"},
                             {"cwd", cwd.toStdString()},
                             {"ssh", Json::array()},
                             {"terminals", Json::array({terminal})},
                             {"browsers", Json::array()}}});
}

// A process id that belonged to a process which has ended and been reaped.
long long dead_pid() {
    QProcess p;
    p.start("true");
    p.waitForFinished(10000);
    return p.processId() > 0 ? p.processId() : 999999;
}

// An entry as another copy of the program would have left it. The tests vary the process id alone,
// because that decides whether the entry stays.
Json entry_for(long long pid) {
    return Json{{"pid", pid},
                {"saved_at", 1},
                {"active_group", 0},
                {"browser_control", 9334},
                {"groups", Json::array()}};
}

// Puts entries in the session file without going through write_session, which would add this
// process and drop the dead ones. QVERIFY returns from this helper alone: a failed write marks the
// test as failed, but the caller carries on.
void write_file(const QString& proj, const Json& windows) {
    Json file = {{"version", 2}, {"saved_at", 1}, {"windows", windows}};
    QVERIFY(hd::test::write_text(hd::session_path(proj), QByteArray::fromStdString(hd::dump_json(file))));
}

// Keeps the order of the file, so the comparisons in the tests check the position of the entries
// as well as which ones are left.
QList<long long> pids_in(const QString& proj) {
    QList<long long> pids;
    const Json file = hd::read_json_file(hd::session_path(proj));
    for (const Json& w : file["windows"])
        pids << w["pid"].get<long long>();
    return pids;
}

} // namespace

// Most tests put a session file or an obstacle in place, call write_session or clear_session and
// then read the file back. "Another copy" is played by a sleep process, since an entry is judged
// by whether its process is alive.
class LiveSessionTest : public QObject {
    Q_OBJECT
  private slots:
    void one_group_one_terminal() {
        Sandbox box;
        const QString proj = box.path("proj");
        QVERIFY(QDir().mkpath(proj));
        QVERIFY(hd::write_session(proj, one_group(proj), 0));
        const Json file = hd::read_json_file(hd::session_path(proj));
        QCOMPARE(file["version"].get<int>(), 2);
        QCOMPARE(int(file["windows"].size()), 1);
        const Json& w = file["windows"][0];
        QCOMPARE(w["pid"].get<long long>(), (long long)::getpid());
        QCOMPARE(w["active_group"].get<int>(), 0);
        QCOMPARE(w["browser_control"].get<int>(), 9334);
        QCOMPARE(QString::fromStdString(w["groups"][0]["name"].get<std::string>()), QString("Main"));
        // Collects the keys in stored order, so the comparison pins their sequence as well as
        // their names.
        QStringList keys;
        for (auto it = w.begin(); it != w.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList({"pid", "saved_at", "active_group", "browser_control", "groups"}));
        // The single * makes git ignore everything in the folder, this file included, so the
        // user's project shows no changes.
        QCOMPARE(hd::test::read_bytes(proj + "/.harrowdeck/.gitignore"),
                 QByteArray("# Created by harrowdeck; not part of your project.\n*\n"));
        // The two files are .gitignore and the session file. Hidden ones are listed because
        // .gitignore starts with a dot.
        QCOMPARE(QDir(proj + "/.harrowdeck").entryList(QDir::Files | QDir::Hidden).size(), 2); // no temp left
    }

    void control_port_comes_from_the_setting() {
        Sandbox box;
        // 9555 differs from the 9334 that the test above gets without saving a setting, so a port
        // fixed in the code could not pass.
        QVERIFY(hd::save_setting(hd::CONTROL_PORT, 9555));
        const QString proj = box.path("proj");
        QVERIFY(QDir().mkpath(proj));
        QVERIFY(hd::write_session(proj, Json::array()));
        QCOMPARE(hd::read_json_file(hd::session_path(proj))["windows"][0]["browser_control"].get<int>(),
                 9555);
    }

    void rewrite_replaces_own_entry_and_keeps_live_others() {
        Sandbox box;
        const QString proj = box.path("proj");
        QProcess other;
        other.start("sleep", {"60"});
        QVERIFY(other.waitForStarted());
        const long long gone = dead_pid();
        // Five entries: a live process, a dead one, this process, a value that is not an object,
        // and an id stored as text. Just the first may survive, and this process gets a fresh
        // entry after it.
        write_file(proj, Json::array({entry_for(other.processId()), entry_for(gone), entry_for(::getpid()),
                                      Json("junk"), Json{{"pid", "12"}}}));
        QVERIFY(hd::write_session(proj, one_group(proj), 0));
        QCOMPARE(pids_in(proj), QList<long long>({other.processId(), (long long)::getpid()}));
        // Saving again must replace the entry from the first save. Appending instead would list
        // this process twice.
        QVERIFY(hd::write_session(proj, one_group(proj), 0));
        QCOMPARE(pids_in(proj), QList<long long>({other.processId(), (long long)::getpid()}));
        // The process is ended after the checks, since its entry stays only as long as it is
        // alive.
        other.kill();
        other.waitForFinished();
    }

    void clear_removes_file_when_alone() {
        Sandbox box;
        const QString proj = box.path("proj");
        write_file(proj, Json::array({entry_for(dead_pid())}));
        // This write drops the dead entry and leaves this process alone in the file, so clearing
        // takes away the last entry and the file with it.
        QVERIFY(hd::write_session(proj, one_group(proj), 0));
        hd::clear_session(proj);
        QVERIFY(!QFileInfo::exists(hd::session_path(proj)));
        hd::clear_session(proj); // a missing file is fine
    }

    void clear_keeps_other_live_entries() {
        Sandbox box;
        const QString proj = box.path("proj");
        QProcess other;
        other.start("sleep", {"60"});
        QVERIFY(other.waitForStarted());
        write_file(proj, Json::array({entry_for(other.processId())}));
        QVERIFY(hd::write_session(proj, one_group(proj), 0));
        hd::clear_session(proj);
        // The file stays because a live copy is still listed, and just the entry of this process
        // is gone.
        QCOMPARE(pids_in(proj), QList<long long>({other.processId()}));
        other.kill();
        other.waitForFinished();
    }

    void malformed_files_are_replaced_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("array") << QByteArray("[1, 2]");
        // Valid JSON with an object where the list of windows belongs, so checking that the file
        // parses is not enough.
        QTest::newRow("windows not array") << QByteArray(R"({"version": 2, "windows": {"pid": 1}})");
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n", 6);
        QTest::newRow("empty") << QByteArray();
    }
    void malformed_files_are_replaced() {
        QFETCH(QByteArray, content);
        Sandbox box;
        const QString proj = box.path("proj");
        QVERIFY(hd::test::write_text(hd::session_path(proj), content));
        QVERIFY(hd::write_session(proj, one_group(proj), 0));
        // Nothing from the broken content is carried over, and the new file holds this process
        // alone.
        QCOMPARE(pids_in(proj), QList<long long>({(long long)::getpid()}));
    }

    void deleted_project_folder_is_not_made_again() {
        Sandbox box;
        const QString proj = box.path("proj");
        QVERIFY(QDir().mkpath(proj));
        QVERIFY(hd::write_session(proj, one_group(proj), 0));
        QVERIFY(QDir(proj).removeRecursively());
        // The write has to fail here. Creating missing parent folders would bring back a project
        // that the user has just deleted.
        QVERIFY(!hd::write_session(proj, one_group(proj), 0));
        QVERIFY(!QFileInfo::exists(proj));
    }

    void unwritable_project_gives_false_quietly() {
        Sandbox box;
        const QString proj = box.path("proj");
        // A plain file takes the name of the folder that write_session needs, so the folder cannot
        // be made. This works whatever rights the test runs with.
        QVERIFY(hd::test::write_text(proj + "/.harrowdeck", "a file in the way"));
        QVERIFY(!hd::write_session(proj, one_group(proj), 0));
        // There is no result to check: the call just has to return without crashing when the
        // session file cannot be reached.
        hd::clear_session(proj);
    }

    void alive_rules() {
        QVERIFY(hd::process_alive(::getpid()));
        QVERIFY(!hd::process_alive(dead_pid()));
        // In POSIX calls such as kill, zero and negative ids stand for process groups, not for one
        // process, so they must count as not alive.
        QVERIFY(!hd::process_alive(0));
        QVERIFY(!hd::process_alive(-5));
    }
};

HD_TEST_MAIN(LiveSessionTest)
#include "tst_live_session.moc"
