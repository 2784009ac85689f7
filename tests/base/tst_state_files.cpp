// Project records and the saved state files: workspace.json, pane-sessions.json, session.json.
#include "base/config.h"
#include "base/models.h"
#include "base/session.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

using hd::Json;
using hd::Project;
using hd::test::Sandbox;

// Checks project records and the JSON state files by saving through the hd calls and then reading
// back through them or from the raw bytes. Workspace state lives in .harrowdeck inside the project
// folder, while pane sessions share one file in the cache folder, keyed by project path and
// terminal id. A record comes from Project::make or from_dict, and its to_dict form is what the
// session file nests in its list. Reading a missing or damaged file must give an empty result, and
// a failed save must leave the old file as it was.
class StateFilesTest : public QObject {
    Q_OBJECT
  private slots:
    void project_record_defaults_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("folder name") << "/p/app"
                                     << "app";
        // The text after the last slash is empty here, so the trailing slash has to be ignored to
        // arrive at "app".
        QTest::newRow("trailing slash") << "/p/app/"
                                        << "app";
        // The root has no last folder to take a name from, so the path itself serves as the name.
        QTest::newRow("root") << "/"
                              << "/";
    }
    void project_record_defaults() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        const Project p = Project::make(path);
        QCOMPARE(p.name, name);
        QVERIFY(hd::is_project_id(p.id));
        // The id is not derived from the path: two records made for one folder still get different
        // ids.
        QVERIFY(Project::make(path).id != p.id);
    }

    void colour_index_wraps_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("ansi");
        QTest::newRow("0 teal") << 0 << "teal" << 43;
        QTest::newRow("9 violet") << 9 << "violet" << 141;
        // There are eight colours, so 9 lands on slot 1. Negative indexes must wrap upwards: in
        // C++ -1 % 8 is -1, which is no slot, while the wrapped result is 7. -9 lands on 7 as
        // well.
        QTest::newRow("-1 fuchsia") << -1 << "fuchsia" << 213;
        QTest::newRow("-9 fuchsia") << -9 << "fuchsia" << 213;
    }
    void colour_index_wraps() {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(int, ansi);
        const Project p = Project::make("/x", "", index);
        QCOMPARE(QString(p.color().name), name);
        QCOMPARE(p.ansi(), ansi);
    }

    void lowest_free_colour() {
        QCOMPARE(hd::next_color_index({}), 0);
        // Slots 0, 1 and 3 are taken, so the lowest gap is 2.
        QCOMPARE(hd::next_color_index({0, 1, 3}), 2);
        QCOMPARE(hd::next_color_index({9}), 0); // 9 uses violet (1)
        // Indexes are wrapped before the gap is sought: 0 and 9 take slots 0 and 1, leaving 2.
        QCOMPARE(hd::next_color_index({0, 9}), 2);
        // The list has nine entries and the repeated 0 counts too, so 9 % 8 gives 1.
        QCOMPARE(hd::next_color_index({0, 1, 2, 3, 4, 5, 6, 7, 0}), 1); // all used: count % 8
    }

    void dictionary_round_trip() {
        // The id is passed in because a generated one would differ on each run and the exact text
        // below could not be compared.
        const Project p = Project::make("/p/app", "My app", 3, "0123456789ab");
        const Json d = p.to_dict();
        QCOMPARE(
            QByteArray::fromStdString(hd::dump_json(d)),
            QByteArray("{\n  \"id\": \"0123456789ab\",\n  \"path\": \"/p/app\",\n  \"name\": \"My app\",\n"
                       "  \"color_index\": 3\n}"));
        const auto back = Project::from_dict(d);
        // from_dict may return nothing, so this check has to come before the result is
        // dereferenced.
        QVERIFY(back);
        QCOMPARE(back->id, p.id);
        QCOMPARE(back->path, p.path);
        QCOMPARE(back->name, p.name);
        QCOMPARE(back->color_index, 3);
    }

    void from_dict_fills_defaults_and_refuses_no_path() {
        // Only the path is required. A colour that is not a number becomes 0, the name is taken
        // from the last folder, and a valid id is made up.
        const auto p = Project::from_dict(Json{{"path", "/p/web"}, {"color_index", "red"}});
        QVERIFY(p);
        QCOMPARE(p->name, QString("web"));
        QCOMPARE(p->color_index, 0);
        QVERIFY(hd::is_project_id(p->id));
        QVERIFY(!Project::from_dict(Json{{"name", "x"}}));
        // A path of the wrong type is refused just like an absent one; it is not converted to
        // text.
        QVERIFY(!Project::from_dict(Json{{"path", 5}}));
        QVERIFY(!Project::from_dict(Json::array()));
    }

    void exists_is_asked_each_time() {
        Sandbox box;
        const QString dir = box.path("proj");
        const Project p = Project::make(dir);
        QVERIFY(!p.exists());
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(p.exists());
    }

    void resolve_expands_home_and_links() {
        Sandbox box;
        QVERIFY(QDir().mkpath(box.home() + "/code/real"));
        QVERIFY(QFile::link(box.home() + "/code/real", box.home() + "/code/link"));
        // The expected path is made canonical too, because the sandbox may itself lie behind a
        // link, and then the plain path would not match.
        const QString real = QFileInfo(box.home() + "/code/real").canonicalFilePath();
        QCOMPARE(hd::resolve_project_path("~/code/link"), real);
        QCOMPARE(hd::resolve_project_path(box.home() + "/code/./link/"), real);
        QCOMPARE(hd::resolve_project_path("~"), QFileInfo(box.home()).canonicalFilePath());
        // A folder that does not exist is kept as a path, resolved as far as it exists.
        QCOMPARE(hd::resolve_project_path("~/code/link/not-yet"), real + "/not-yet");
        // Nothing below the root exists here, so there is no link to follow and the path comes
        // back unchanged.
        QCOMPARE(hd::resolve_project_path("/no/such/place"), QString("/no/such/place"));
    }

    void gitignore_is_written_once_byte_for_byte() {
        Sandbox box;
        const QString proj = box.path("proj");
        QVERIFY(QDir().mkpath(proj));
        QVERIFY(hd::save_project_state(proj, Json{{"version", 1}}));
        QCOMPARE(hd::test::read_bytes(proj + "/.harrowdeck/.gitignore"),
                 QByteArray("# Created by harrowdeck; not part of your project.\n*\n"));
        // Replaces the generated text as a user might. The next save must notice that the file
        // exists and leave it alone; git reads the generated "*" as ignoring everything in the
        // folder.
        QVERIFY(hd::test::write_text(proj + "/.harrowdeck/.gitignore", "mine\n"));
        QVERIFY(hd::save_project_state(proj, Json{{"version", 1}}));
        QCOMPARE(hd::test::read_bytes(proj + "/.harrowdeck/.gitignore"), QByteArray("mine\n"));
    }

    void workspace_state_round_trip() {
        Sandbox box;
        const QString proj = box.path("proj");
        QVERIFY(QDir().mkpath(proj));
        // The null layout is there on purpose: the key must come back holding null, not be
        // dropped.
        Json data = {{"version", 1},
                     {"saved_at", 1765000000},
                     {"name", "Café"},
                     {"color_index", 2},
                     {"layout", nullptr}};
        QVERIFY(hd::save_project_state(proj, data));
        const QByteArray text = hd::test::read_bytes(proj + "/.harrowdeck/workspace.json");
        QVERIFY(text.contains("\"Caf\\u00e9\""));
        QVERIFY(!text.endsWith('\n'));
        HD_COMPARE_JSON(hd::load_project_state(proj), data);
        QVERIFY(!QFileInfo::exists(proj + "/.harrowdeck/workspace.json.tmp"));
    }

    void failed_project_write_keeps_old_file_and_says_so() {
        Sandbox box;
        const QString proj = box.path("proj");
        QVERIFY(QDir().mkpath(proj));
        QVERIFY(hd::save_project_state(proj, Json{{"name", "old"}}));
        const QByteArray before = hd::test::read_bytes(proj + "/.harrowdeck/workspace.json");
        // A folder under the temporary name makes the save fail before workspace.json is touched,
        // so the old bytes must survive and the call must return false.
        QVERIFY(QDir().mkpath(proj + "/.harrowdeck/workspace.json.tmp"));
        QVERIFY(!hd::save_project_state(proj, Json{{"name", "new"}}));
        QCOMPARE(hd::test::read_bytes(proj + "/.harrowdeck/workspace.json"), before);
    }

    void project_folder_that_cannot_hold_state() {
        Sandbox box;
        // A file where the state folder should go: nothing can be written, and the caller is told.
        const QString proj = box.path("proj");
        // No mkpath is needed first: write_text creates the project folder on its way to this
        // file.
        QVERIFY(hd::test::write_text(proj + "/.harrowdeck", "not a folder"));
        QVERIFY(!hd::save_project_state(proj, Json{{"version", 1}}));
    }

    void pane_sessions_round_trip() {
        Sandbox box;
        hd::save_pane_session("/p/app", "t1", "11111111-2222-3333-4444-555555555555");
        // The session was saved under "/p/app". This spelling and the next have to lead to the
        // same key, though no such folder needs to exist on disk.
        QCOMPARE(hd::load_pane_session("/p/app/", "t1"), QString("11111111-2222-3333-4444-555555555555"));
        QCOMPARE(hd::load_pane_session("/p//app/.", "t1"), QString("11111111-2222-3333-4444-555555555555"));
        QCOMPARE(hd::load_pane_session("/p/app", "t2"), QString());
        QCOMPARE(hd::load_pane_session("/p/app", ""), QString());
        // Saving an empty session id removes the pane's entry, so the next load finds nothing.
        hd::save_pane_session("/p/app", "t1", "");
        QCOMPARE(hd::load_pane_session("/p/app", "t1"), QString());
    }

    void pane_keys_do_not_resolve_links() {
        QCOMPARE(hd::pane_key("/p/app/", "t"), QString("/p/app|t"));
        QCOMPARE(hd::pane_key("/p//app/./", "t"), QString("/p/app|t"));
        // The ".." stays because removing it as text could name another folder: if /p/link points
        // to /q/r, then /p/link/.. is /q and not /p. Doubled slashes, "." and a trailing slash can
        // go without changing the meaning.
        QCOMPARE(hd::pane_key("/p/link/../app", "t"), QString("/p/link/../app|t"));
    }

    void same_pane_session_is_not_rewritten() {
        Sandbox box;
        const QString file = hd::cache_dir() + "/pane-sessions.json";
        hd::save_pane_session("/p/app", "t1", "abc");
        // Confirms that the first save did create the file, so the content put in its place below
        // really stands where the store writes.
        QVERIFY(QFileInfo::exists(file));
        // Make the file unwritable-by-rename: if the second save tried to write, the marker would go.
        QVERIFY(hd::test::write_text(file, R"({"/p/app|t1": "abc", "marker": "kept"})"));
        hd::save_pane_session("/p/app", "t1", "abc");
        QVERIFY(hd::test::read_bytes(file).contains("{\"/p/app|t1\": \"abc\", \"marker\""));
        hd::save_pane_session("/p/app", "", "abc"); // empty terminal id does nothing
        QVERIFY(hd::test::read_bytes(file).contains("{\"/p/app|t1\": \"abc\", \"marker\""));
    }

    void application_session_round_trip() {
        Sandbox box;
        Json data = {{"geometry", "01d9d0cb"},
                     {"active", nullptr},
                     {"renderer", "native"},
                     {"font_size", 13},
                     {"projects", Json::array({Project::make("/p/app", "", 1, "aaaaaaaaaaaa").to_dict()})}};
        hd::save_session(data);
        // The comparison covers a null, a number, text and a nested project record, so each must
        // survive the file with its type intact.
        HD_COMPARE_JSON(hd::load_session(), data);
        QVERIFY(!hd::test::read_bytes(hd::session_file()).endsWith('\n'));
    }

    void readers_survive_bad_files_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray("{\"projects\": [{\"path\": \"/p");
        // The fifth byte is NUL, so the length of 10 is needed to keep the bytes after it.
        QTest::newRow("binary") << QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF", 10);
        QTest::newRow("list") << QByteArray(R"([1, 2, 3])");
        QTest::newRow("string") << QByteArray(R"("hello")");
        QTest::newRow("wrong types inside")
            << QByteArray(R"({"projects": 5, "font_size": "big", "/p/app|t1": 7})");
    }
    void readers_survive_bad_files() {
        QFETCH(QByteArray, content);
        Sandbox box;
        const QString proj = box.path("proj");
        // The same bytes go into all three files, so each reader meets each kind of damage.
        QVERIFY(hd::test::write_text(proj + "/.harrowdeck/workspace.json", content));
        QVERIFY(hd::test::write_text(hd::session_file(), content));
        QVERIFY(hd::test::write_text(hd::cache_dir() + "/pane-sessions.json", content));
        const Json state = hd::load_project_state(proj);
        QVERIFY(state.is_object());
        const Json session = hd::load_session();
        QVERIFY(session.is_object());
        // Rows that open with a brace are only required to load as an object, because the
        // wrong-types row is a valid one and its keys may be kept. The others hold no object and
        // must load as empty.
        if (!content.startsWith('{')) {
            QVERIFY(state.empty());
            QVERIFY(session.empty());
        }
        // In the wrong-types row this pane's key holds the number 7, which must count as no
        // session and not become the text "7".
        QCOMPARE(hd::load_pane_session("/p/app", "t1"), QString());
        // A save after a bad file starts over and writes a good one.
        hd::save_pane_session("/p/app", "t1", "s");
        QCOMPARE(hd::load_pane_session("/p/app", "t1"), QString("s"));
    }

    void missing_files_read_as_empty() {
        Sandbox box;
        QVERIFY(hd::load_project_state(box.path("nowhere")).empty());
        QVERIFY(hd::load_session().empty());
        QCOMPARE(hd::load_pane_session("/x", "t"), QString());
    }
};

HD_TEST_MAIN(StateFilesTest)
#include "tst_state_files.moc"
