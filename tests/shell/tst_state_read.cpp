// The state-file readers and writers against hostile and unlucky files: a FIFO or other
// non-regular file at a state file's path never blocks; a file that does not parse is kept as a
// dated copy and said once before defaults take over, and so is valid JSON of the wrong kind; one
// too large is moved aside unread; a linked .harrowdeck is never written through; settings are
// served from memory; a full disk is said, with the system's reason.
#include "base/config.h"
#include "base/live_session.h"
#include "base/notices.h"
#include "base/session.h"
#include "base/state_read.h"
#include "base/todos.h"
#include "terminal/dev_server.h"
#include "terminal/terminal_keybindings.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using hd::Json;
using hd::test::Sandbox;

namespace {

QString settings_path() {
    return hd::config_dir() + "/settings.json";
}

mode_t file_mode(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// Makes something that is not a regular file at `path`: "fifo", "socket" or "folder".
bool make_special(const QString& path, const QString& kind) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    if (kind == "fifo") return ::mkfifo(name.constData(), 0600) == 0;
    if (kind == "folder") return QDir().mkpath(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || name.size() >= qsizetype(sizeof addr.sun_path)) return false;
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// The dated copies kept beside `path`.
QStringList copies_of(const QString& path) {
    const QFileInfo info(path);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + ".unreadable-*"}, QDir::Files | QDir::Hidden, QDir::Name);
}

QByteArray deep_document() {
    // 100,000 levels: a recursive copy or write of it would overflow the stack.
    return QByteArray(100000, '[') + QByteArray(100000, ']');
}

} // namespace

class StateReadTest : public QObject {
    Q_OBJECT
  private slots:
    void non_regular_files_never_block_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("socket") << "socket";
        QTest::newRow("folder") << "folder";
    }
    void non_regular_files_never_block() {
        QFETCH(QString, kind);
        Sandbox box;
        const QString proj = box.make_folder("proj");
        const QString dir = proj + "/.harrowdeck";
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QDir().mkpath(hd::config_dir()));
        QVERIFY(QDir().mkpath(hd::cache_dir()));
        for (const QString& path : {settings_path(), hd::session_file(), hd::keybindings_file(),
                                    hd::cache_dir() + "/pane-sessions.json", dir + "/workspace.json",
                                    dir + "/todos.json", dir + "/session.json"})
            QVERIFY2(make_special(path, kind), qPrintable(path));

        // Every reader returns at once with what it has without the file (a blocking open of a
        // FIFO would hang here for good).
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(int(hd::read_regular_file(hd::session_file()).status), int(hd::ReadStatus::NotRegular));
        QVERIFY(hd::read_json_file(settings_path()).is_null());
        HD_COMPARE_JSON(hd::load_setting("theme", "One Dark"), Json("One Dark"));
        QVERIFY(hd::load_session().empty());
        QVERIFY(hd::load_project_state(proj).empty());
        QCOMPARE(hd::load_pane_session(proj, "t1"), QString());
        QVERIFY(hd::load_todos(proj).empty());
        QVERIFY(!hd::load_keybindings().empty()); // the defaults
        QVERIFY(hd::terminal_ids_of_others(proj).isEmpty());
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // Nothing was moved aside: only files that do not parse are.
        QVERIFY(copies_of(settings_path()).isEmpty());
        // A save replaces the thing in the way with a real file.
        if (kind != "folder") {
            QVERIFY(hd::save_setting("theme", "Nord"));
            QCOMPARE(hd::load_setting_string("theme"), QString("Nord"));
        }
    }

    void unparsable_files_are_kept_aside_and_said_once_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("trailing comma")
            << QByteArray(R"({"projects": [], "font_size": 14,})") << "not valid JSON";
        QTest::newRow("truncated write")
            << QByteArray("{\"version\": 1, \"layout\": {\"t\": \"gro") << "not valid JSON";
        QTest::newRow("non-UTF-8 byte") << QByteArray("{\"name\": \"caf\xe9\"}") << "not UTF-8";
        QTest::newRow("too deep") << deep_document() << "deeper than 512";
        QTest::newRow("empty") << QByteArray() << "empty";
    }
    void unparsable_files_are_kept_aside_and_said_once() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        Sandbox box;
        const QString proj = box.make_folder("proj");
        const QString workspace = proj + "/.harrowdeck/workspace.json";
        const QString todos = proj + "/.harrowdeck/todos.json";
        struct Case {
            QString path;
            std::function<bool()> starts_from_defaults;
        };
        const std::vector<Case> cases = {
            {workspace, [&] { return hd::load_project_state(proj).empty(); }},
            {hd::session_file(), [] { return hd::load_session().empty(); }},
            {settings_path(), [] { return hd::load_setting("theme", "One Dark") == Json("One Dark"); }},
            {todos, [&] { return hd::load_todos(proj).empty(); }},
        };
        for (const Case& c : cases)
            QVERIFY(hd::test::write_text(c.path, content));
        for (const Case& c : cases) {
            QVERIFY2(c.starts_from_defaults(), qPrintable(c.path));
            // The unreadable file is beside it under a dated name, byte for byte.
            const QStringList copies = copies_of(c.path);
            QCOMPARE(copies.size(), 1);
            const QString copy = QFileInfo(c.path).absolutePath() + "/" + copies.first();
            QCOMPARE(hd::test::read_bytes(copy), content);
            QCOMPARE(hd::test::read_bytes(c.path), content); // replaced only by the next save
            // Read again: nothing more is moved or said.
            QVERIFY(c.starts_from_defaults());
            QCOMPARE(copies_of(c.path).size(), 1);
        }
        // One notice per file, naming the file, why, and where the copy is.
        const QStringList notices = hd::pending_notices();
        QCOMPARE(notices.size(), int(cases.size()));
        for (const Case& c : cases) {
            const QString copy = QFileInfo(c.path).absolutePath() + "/" + copies_of(c.path).first();
            const auto hit = std::find_if(notices.begin(), notices.end(),
                                          [&](const QString& n) { return n.startsWith(c.path + " "); });
            QVERIFY2(hit != notices.end(), qPrintable(notices.join('\n')));
            QVERIFY2(hit->contains(reason) && hit->contains(copy), qPrintable(*hit));
        }
        // The next save writes a good file in its place and leaves the copy alone.
        QVERIFY(hd::save_setting("theme", "Nord"));
        QVERIFY(hd::save_project_state(proj, Json{{"version", 1}}));
        QCOMPARE(hd::load_setting_string("theme"), QString("Nord"));
        QCOMPARE(hd::json_int(hd::load_project_state(proj), "version"), 1LL);
        QCOMPARE(copies_of(workspace).size(), 1);
    }

    void a_second_broken_file_gets_its_own_copy() {
        Sandbox box;
        QVERIFY(hd::test::write_text(hd::session_file(), "{,}"));
        QVERIFY(hd::load_session().empty());
        QVERIFY(hd::test::write_text(hd::session_file(), "{\"projects\": ["));
        QVERIFY(hd::load_session().empty());
        const QStringList copies = copies_of(hd::session_file());
        QCOMPARE(copies.size(), 2); // the same second: a numbered name, never over the first
        QStringList kept;
        for (const QString& name : copies)
            kept << QString::fromUtf8(hd::test::read_bytes(hd::config_dir() + "/" + name));
        kept.sort();
        QCOMPARE(kept, QStringList({"{\"projects\": [", "{,}"}));
    }

    // JSON, but not the object these files hold: the next save would write an object over it.
    void documents_of_another_kind_are_kept_aside_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("list") << QByteArray(R"([{"path": "/p/app", "name": "app"}])") << "holds a list";
        QTest::newRow("text") << QByteArray(R"("projects")") << "holds a text";
        QTest::newRow("number") << QByteArray("42") << "holds a number";
    }
    void documents_of_another_kind_are_kept_aside() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        Sandbox box;
        const QString proj = box.make_folder("proj");
        const QString workspace = proj + "/.harrowdeck/workspace.json";
        const std::vector<std::pair<QString, std::function<bool()>>> cases = {
            {workspace, [&] { return hd::load_project_state(proj).empty(); }},
            {hd::session_file(), [] { return hd::load_session().empty(); }},
            {settings_path(), [] { return hd::load_setting("theme", "One Dark") == Json("One Dark"); }},
        };
        for (const auto& [path, starts_from_defaults] : cases) {
            QVERIFY(hd::test::write_text(path, content));
            QVERIFY2(starts_from_defaults(), qPrintable(path));
            QCOMPARE(copies_of(path).size(), 1);
            const QString copy = QFileInfo(path).absolutePath() + "/" + copies_of(path).first();
            QCOMPARE(hd::test::read_bytes(copy), content);
            // Read again (every save of a layout reads the file first): kept and said once.
            QVERIFY(starts_from_defaults());
            QCOMPARE(copies_of(path).size(), 1);
            const QStringList said = hd::pending_notices().filter(path + " could not be read");
            QCOMPARE(said.size(), 1);
            QVERIFY2(said.first().contains(reason + ", not an object") && said.first().contains(copy),
                     qPrintable(said.first()));
        }
        QCOMPARE(hd::pending_notices().size(), int(cases.size()));
        QVERIFY(hd::save_session(Json{{"projects", Json::array()}}));
        QVERIFY(hd::load_session().contains("projects"));
        QCOMPARE(copies_of(hd::session_file()).size(), 1);
    }

    // A state file far larger than the program ever writes is refused before a byte of it is
    // read (reading and parsing one froze the window), and moved aside whole instead of copied.
    void oversize_files_are_moved_aside_unread() {
        Sandbox box;
        const QString proj = box.make_folder("proj");
        const QString workspace = proj + "/.harrowdeck/workspace.json";
        // Valid JSON that would read and parse: nothing but its size stands against it.
        const QByteArray big = "{\"version\": 1, \"layout\": null, \"pad\": \"" +
                               QByteArray(int(hd::STATE_FILE_MAX_BYTES), 'x') + "\"}";
        const std::vector<std::pair<QString, std::function<bool()>>> cases = {
            {workspace, [&] { return hd::load_project_state(proj).empty(); }},
            {hd::session_file(), [] { return hd::load_session().empty(); }},
            {settings_path(), [] { return hd::load_setting("theme", "One Dark") == Json("One Dark"); }},
        };
        for (const auto& [path, starts_from_defaults] : cases) {
            QVERIFY(hd::test::write_text(path, big));
            const auto before = hd::file_stamp(path);
            QVERIFY(before);
            // Watched for reads of its bytes, wherever it is moved.
            const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            QVERIFY(watch >= 0);
            QVERIFY(::inotify_add_watch(watch, QFile::encodeName(path).constData(),
                                        IN_ACCESS | IN_MOVE_SELF) >= 0);
            QVERIFY2(starts_from_defaults(), qPrintable(path));
            uint32_t seen = 0;
            alignas(inotify_event) char events[4096];
            for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
                for (char* at = events; at < events + n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    seen |= event->mask;
                    at += sizeof(inotify_event) + event->len;
                }
            ::close(watch);
            QVERIFY2(!(seen & IN_ACCESS), qPrintable(path + " was read"));
            QVERIFY(seen & IN_MOVE_SELF);
            // The very file, under the dated name, and nothing left at the path.
            QVERIFY(!QFileInfo::exists(path));
            QCOMPARE(copies_of(path).size(), 1);
            const QString aside = QFileInfo(path).absolutePath() + "/" + copies_of(path).first();
            const auto moved = hd::file_stamp(aside);
            QVERIFY(moved && moved->inode == before->inode && moved->size == big.size());
            const QStringList said = hd::pending_notices().filter(path + " was not read");
            QCOMPARE(said.size(), 1);
            QVERIFY2(said.first().contains("larger than 8.0 MB") &&
                         said.first().contains("moved to " + aside),
                     qPrintable(said.first()));
        }
        // The saves that follow write fresh files and leave the big ones alone.
        QVERIFY(hd::save_setting("theme", "Nord"));
        QVERIFY(hd::save_project_state(proj, Json{{"version", 1}}));
        QCOMPARE(hd::load_setting_string("theme"), QString("Nord"));
        QCOMPARE(hd::json_int(hd::load_project_state(proj), "version"), 1LL);
        for (const auto& [path, starts_from_defaults] : cases)
            QCOMPARE(copies_of(path).size(), 1);
        QCOMPARE(hd::pending_notices().size(), int(cases.size()));
    }

    void loose_settings_file_is_made_owner_only() {
        Sandbox box;
        QVERIFY(hd::test::write_text(settings_path(), R"({"remote_token": "secret"})"));
        QVERIFY(::chmod(QFile::encodeName(settings_path()).constData(), 0644) == 0);
        QCOMPARE(hd::load_setting_string("remote_token"), QString("secret"));
        QCOMPARE(file_mode(settings_path()), mode_t(0600));
    }

    void settings_are_served_from_memory_while_watched() {
        Sandbox box;
        QVERIFY(hd::save_setting(hd::OFFER_DEV_SERVER, false));
        hd::watch_settings_file();
        QVERIFY(hd::settings_watched());
        QVERIFY(!hd::dev_server_offers_enabled());
        // Replaced from outside the way editors save. Until the watch has reported it, look-ups
        // do not look at the file at all: they still give the value in memory.
        QVERIFY(hd::test::write_text(settings_path() + ".new", R"({"terminal_offer_dev_server": true})"));
        QVERIFY(::rename(QFile::encodeName(settings_path() + ".new").constData(),
                         QFile::encodeName(settings_path()).constData()) == 0);
        for (int i = 0; i < 1000; ++i)
            QVERIFY(!hd::dev_server_offers_enabled());
        QTRY_VERIFY(hd::dev_server_offers_enabled());
        // An edit in place is seen too, and so is the program's own save.
        QVERIFY(hd::test::write_text(settings_path(),
                                     R"({"terminal_offer_dev_server": false, "theme": "Nord"})"));
        QTRY_VERIFY(!hd::dev_server_offers_enabled());
        QCOMPARE(hd::load_setting_string("theme"), QString("Nord"));
        QVERIFY(hd::set_dev_server_offers_enabled(true));
        QVERIFY(hd::dev_server_offers_enabled());
        QCOMPARE(hd::load_setting_string("theme"), QString("Nord"));
    }

    void a_save_takes_over_an_edit_the_watch_has_not_reported() {
        Sandbox box;
        QVERIFY(hd::save_setting("theme", "Nord"));
        hd::watch_settings_file();
        QCOMPARE(hd::load_setting_string("theme"), QString("Nord"));
        QVERIFY(hd::test::write_text(settings_path(), R"({"theme": "Nord", "remote_account": "me"})"));
        // No event processed yet; the save still keeps the key written from outside.
        QVERIFY(hd::save_setting("theme", "Dracula"));
        const Json stored = hd::read_json_file(settings_path());
        QCOMPARE(hd::json_string(stored, "remote_account"), QString("me"));
        QCOMPARE(hd::json_string(stored, "theme"), QString("Dracula"));
    }

    void linked_state_folder_is_never_written_through() {
        Sandbox box;
        const QString proj = box.make_folder("cloned");
        const QString elsewhere = box.make_folder("elsewhere");
        QVERIFY(hd::test::write_text(elsewhere + "/workspace.json", R"({"layout": {"t": "groups"}})"));
        QVERIFY(QFile::link(elsewhere, proj + "/.harrowdeck"));
        QVERIFY(hd::project_dir_is_link(proj));

        QVERIFY(!hd::ensure_project_dir(proj));
        QVERIFY(!hd::save_project_state(proj, Json{{"version", 1}}));
        Json replaced;
        QVERIFY(!hd::save_project_state(proj, Json{{"version", 1}}, &replaced));
        QVERIFY(!hd::write_session(proj, Json::array()));
        QVERIFY(!hd::save_todos(proj, {hd::Todo::make("a card")}));
        hd::clear_session(proj);
        // What the link points at is neither read nor changed.
        QVERIFY(hd::load_project_state(proj).empty());
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"workspace.json"}));
        QCOMPARE(hd::test::read_bytes(elsewhere + "/workspace.json"),
                 QByteArray(R"({"layout": {"t": "groups"}})"));
        // Said once, naming the folder.
        const QStringList notices = hd::pending_notices();
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains(proj + "/.harrowdeck is a symbolic link"),
                 qPrintable(notices.first()));
    }

    void full_disk_saves_say_the_reason_once() {
        Sandbox box;
        hd::test::SmallDisk disk(box.path("small"), 256);
        HD_REQUIRE_SMALL_DISK(disk);
        box.set_env("XDG_CONFIG_HOME", (disk.path() + "/config").toLocal8Bit());
        hd::load_config();
        const QString proj = disk.path() + "/proj";
        QVERIFY(QDir().mkpath(proj));
        QVERIFY(hd::save_setting("theme", "Nord"));
        QVERIFY(hd::save_project_state(proj, Json{{"version", 1}, {"name", "old"}}));
        QVERIFY(hd::save_session(Json{{"projects", Json::array()}}));
        const QByteArray layout_before = hd::test::read_bytes(proj + "/.harrowdeck/workspace.json");
        QVERIFY(disk.fill());

        for (int round = 0; round < 3; ++round) {
            QVERIFY(!hd::save_setting("theme", "Dracula"));
            Json replaced;
            QVERIFY(!hd::save_project_state(proj, Json{{"version", 1}, {"name", "new"}}, &replaced));
            QVERIFY(!hd::save_session(Json{{"projects", Json::array({1})}}));
        }
        // The old files stay whole; the value holds for this run.
        QCOMPARE(hd::test::read_bytes(proj + "/.harrowdeck/workspace.json"), layout_before);
        QCOMPARE(hd::json_string(hd::read_json_file(settings_path()), "theme"), QString("Nord"));
        QCOMPARE(hd::load_setting_string("theme"), QString("Dracula"));
        // Each failing save said once, with the system's reason.
        const QStringList notices = hd::pending_notices();
        QCOMPARE(notices.size(), 3);
        for (const QString& n : notices)
            QVERIFY2(n.contains("No space left on device"), qPrintable(n));
        QVERIFY(notices.filter("Settings could not be saved").size() == 1);
        QVERIFY(notices.filter("The layout of " + proj).size() == 1);
        QVERIFY(notices.filter("The project list and layouts could not be saved").size() == 1);
        QVERIFY(hd::load_setting("theme") == Json("Dracula"));
    }
};

HD_TEST_MAIN(StateReadTest)
#include "tst_state_read.moc"
