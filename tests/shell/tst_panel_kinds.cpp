// The thin panel kinds: the browser panel's title rules and entry, the stand-ins that keep the
// entries of kinds this build lacks, and both coming back from a saved layout unchanged.
#include "base/config.h"
#include "base/docking.h"
#include "base/line_icons.h"
#include "base/palette.h"
#include "base/session.h"
#include "device/browser_address.h"
#include "device/browser_view.h"
#include "files/workbench_panel.h"
#include "shell/panel_kinds/browser.h"
#include "shell/panel_kinds/kept.h"
#include "shell/project_workspace.h"
#include "tests/support/dock_panel_parts.h"
#include "tests/support/http_server.h"
#include "tests/support/test_main.h"
#include "tests/support/web_sandbox.h"

#include <QDir>
#include <QPushButton>
#include <QSignalSpy>

using hd::BrowserPanel;
using hd::Json;
using hd::KeptPanel;
using hd::ProjectWorkspace;
using hd::test::HttpServer;
using hd::test::Sandbox;

// Json values pass through QTest::addColumn and QFETCH as QVariants, which takes a type known to
// Qt's meta-object system. Without this line the Json columns of the entries table would not
// build.
Q_DECLARE_METATYPE(hd::Json)

namespace {

// An upper bound and not a delay: the QTRY macro polls and goes on as soon as the title matches,
// so a large value costs time only when a test fails.
constexpr int LOAD_MS = 60000;
// Goes both to the panels and to the line_icon calls that draw the expected images. The icon tests
// compare whole images, so the two sides must use one color.
const QString ACCENT = QStringLiteral("#a78bfa");
// Nothing listens there: a home page that fails at once instead of reaching the internet.
const QString NO_SERVICE = QStringLiteral("http://127.0.0.1:9");

// The folder is made before the Project that points to it. Name and id are the same on each call,
// so two projects made from two sandboxes differ by their path alone.
hd::Project make_project(const Sandbox& box) {
    const QString path = box.path("proj");
    QDir().mkpath(path);
    return hd::Project::make(path, "Demo", 0, "cccccccccccc");
}

// Wraps one panel entry in a minimal saved layout of one group with one column. A test can then
// read its panel back at groups[0], columns[0], panels[0], and append a second column when it
// needs two panels.
Json layout_with(const Json& panel) {
    return Json{
        {"t", "groups"},
        {"active", 0},
        {"groups", Json::array({Json{{"name", "Main"},
                                     {"commands", Json::array()},
                                     {"columns", Json::array({Json{{"w", 640},
                                                                   {"sizes", Json::array()},
                                                                   {"panels", Json::array({panel})}}})}}})}};
}

// The letters run a to z and start over, so a cut in the wrong place shows in the comparison:
// repeat(39) ends in m and the 40th letter would be n. A string of one repeated letter would
// reveal only its length.
QString repeat(int n) {
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(u'a' + i % 26);
    return s;
}

} // namespace

// Each case builds a panel or a whole ProjectWorkspace in this process, drives it directly and
// compares what it shows with what serialize() or serialize_layout() gives back. The workspace
// cases take their folders from a Sandbox and feed the panels through restore_layout, the same way
// a saved layout comes in. Browser panels must have the dead home page in the settings before they
// are built, or an entry without an address would try to load a real site.
class PanelKindsTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before all cases. The browser panel with an empty address opens the address in
    // this setting, and entries_come_back_unchanged saves it again after making each of its
    // sandboxes.
    void initTestCase() {
        QVERIFY(hd::save_setting(hd::browser::SEARCH_SERVICE_SETTING, hd::to_json(NO_SERVICE)));
    }

    // The limit is 40 characters. A longer text is cut to 39 and given an ellipsis, so what is
    // shown is again 40 long, while the tooltip keeps the full text.
    void strip_titles_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("40 shown whole") << repeat(40) << repeat(40) << repeat(40);
        QTest::newRow("41 cut to 39 and …") << repeat(41) << repeat(39) + "…" << repeat(41);
        QTest::newRow("empty") << ""
                               << "Browser"
                               << "Browser";
        // Blanks count as no title: after trimming nothing is left, and the fallback name is used
        // for the tooltip as well as for the shown text.
        QTest::newRow("blanks") << "  \t "
                                << "Browser"
                                << "Browser";
        // With its four blanks the text is 44 long, without them 40. Counting before trimming
        // would cut a title that fits.
        QTest::newRow("trimmed before counting") << "  " + repeat(40) + "  " << repeat(40) << repeat(40);
        // 39 letters then an emoji (two UTF-16 units) then more: the emoji is never split.
        const QString emoji = QString::fromUtf8("🙂");
        // 38 letters, the emoji and three letters are 42 characters but 43 UTF-16 units. Keeping
        // 39 characters keeps the whole emoji; keeping 39 units would leave half of its surrogate
        // pair before the ellipsis.
        QTest::newRow("characters, not units")
            << repeat(38) + emoji + "xyz" << repeat(38) + emoji + "…" << repeat(38) + emoji + "xyz";
    }
    void strip_titles() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, tooltip);
        const hd::StripTitle t = hd::strip_title(text, QStringLiteral("Browser"));
        QCOMPARE(t.shown, shown);
        QCOMPARE(t.tooltip, tooltip);
    }

    void browser_title_from_its_page() {
        HttpServer server;
        // One letter over the limit, so the shown title and the tooltip have to differ.
        const QString long_title = repeat(41);
        server.set_titled("/long", long_title);
        BrowserPanel panel(ACCENT, server.url("/long"));
        // Connected before the panel is shown, so that a change during the page load cannot slip
        // by uncounted.
        QSignalSpy changed(&panel, &BrowserPanel::changed);
        panel.resize(700, 500);
        panel.show();
        // The page loads asynchronously, so the title is polled for. The label and its tooltip are
        // then read without waiting: they have to be up to date by the time base_title() is.
        QTRY_COMPARE_WITH_TIMEOUT(panel.base_title(), repeat(39) + "…", LOAD_MS);
        QCOMPARE(hd::test::panel_title(panel)->text(), repeat(39) + "…");
        QCOMPARE(hd::test::panel_title(panel)->toolTip(), long_title);
        QVERIFY(changed.count() >= 1);
        // The page title is not part of the saved entry. Only the kind and the address are
        // written, and the title comes from the page again after a restart.
        HD_COMPARE_JSON(panel.serialize(),
                        (Json{{"kind", "browser"}, {"url", server.url("/long").toStdString()}}));
        panel.shutdown();
    }

    void restyle_puts_the_web_icon_back() {
        // Nothing answers at this address, so no page can deliver a title or an icon of its own.
        // The icon changes below are the ones the test emits by hand.
        BrowserPanel panel(ACCENT, server_free_address());
        QCOMPARE(panel.kind(), QStringLiteral("browser"));
        QCOMPARE(panel.base_title(), QStringLiteral("Browser"));
        // Drawn with the name, size and accent the panel is expected to use, so the two images can
        // be compared pixel for pixel.
        const QImage web = hd::line_icon(QStringLiteral("web"), 12, ACCENT).toImage();
        QCOMPARE(hd::test::panel_icon(panel)->pixmap().toImage(), web);
        QPixmap red(12, 12);
        red.fill(Qt::red);
        emit panel.web()->iconChanged(QIcon(red));
        // One pixel from the middle of the 12 by 12 image is enough to tell the red page icon from
        // the line icon.
        QCOMPARE(hd::test::panel_icon(panel)->pixmap().toImage().pixelColor(6, 6), QColor(Qt::red));
        emit panel.web()->iconChanged(QIcon()); // the page lost its icon
        QCOMPARE(hd::test::panel_icon(panel)->pixmap().toImage(), web);
        // The red icon is set again so that restyle() has something to replace. Straight after the
        // null icon the last check would pass even if restyle() did nothing.
        emit panel.web()->iconChanged(QIcon(red));
        panel.restyle();
        QCOMPARE(hd::test::panel_icon(panel)->pixmap().toImage(), web);
        panel.shutdown();
    }

    // "saved" goes into the layout, "written" is what must come out, and "title" is what the
    // header shows. The first two differ where a panel fills in defaults, drops keys or replaces
    // an empty value.
    void entries_come_back_unchanged_data() {
        QTest::addColumn<Json>("saved");
        QTest::addColumn<Json>("written");
        QTest::addColumn<QString>("title");
        const Json flow = hd::parse_json(R"({"kind": "agents", "title": "Release train",
            "tasks": [{"id": "t1", "prompt": "Run the tests", "x": 40, "y": 40}],
            "links": [{"from": "t1", "to": "t1", "when": "fail"}], "unsupervised": true,
            "later_key": {"nested": [1, 2, 3]}})");
        // The flow comes back in its one written shape (the link the rules refuse is gone); a key a
        // later version wrote is kept as it was. An unsupervised switch this run did not turn on
        // is not taken from the file: the flow is supervised until the user allows it.
        const Json flow_written = hd::parse_json(R"({"kind": "agents", "title": "Release train",
            "tasks": [{"id": "t1", "title": "", "agent": "", "prompt": "Run the tests", "x": 40, "y": 40,
                       "w": 320, "h": 200}],
            "links": [], "later_key": {"nested": [1, 2, 3]}})");
        // The task gains an empty title and agent and the size 320 by 200, while its id, prompt
        // and position stay as saved.
        QTest::newRow("agents flow") << flow << flow_written << "Release train";
        const Json untitled = hd::parse_json(R"({"kind": "agents", "title": "", "tasks": [], "links": []})");
        const Json untitled_written =
            hd::parse_json(R"({"kind": "agents", "title": "Agents", "tasks": [], "links": []})");
        // An empty flow title is replaced by "Agents" in the header and in the saved entry alike.
        QTest::newRow("agents untitled") << untitled << untitled_written << "Agents";
        // The project and profiler panels save nothing beyond their kind: keys of an older entry go.
        const Json project = hd::parse_json(R"({"kind": "project", "extra": "kept", "n": 4.5})");
        QTest::newRow("project with unknown keys")
            << project << Json{{"kind", "project"}} << QString::fromUtf8("Project · Project");
        const Json profiler = hd::parse_json(R"({"kind": "profiler"})");
        QTest::newRow("profiler") << profiler << profiler << "Profiler";
        const Json fuller = hd::parse_json(R"({"kind": "notebook", "root": "/gone/app",
            "tabs": ["/gone/app/a.cpp", "me@host:/etc/hosts"], "split": [240, 760], "later": {"x": [1.5, null]}})");
        QTest::newRow("a kind of a fuller build, with its keys") << fuller << fuller << "Notebook";
        const Json device = hd::parse_json(R"({"kind": "device", "serial": "emulator-5554", "scale": 2})");
        QTest::newRow("device") << device << device << "Android";
        const Json later = hd::parse_json(R"({"kind": "hologram", "z": -3, "nested": {"kind": "terminal"}})");
        // A kind without a known name is titled by the kind itself with its first letter raised,
        // so hologram gives Hologram, while device is shown as Android. The nested object also has
        // a "kind", but it must stay plain data: the test expects exactly one panel.
        QTest::newRow("kind this build never heard of") << later << later << "Hologram";
        const Json browser = Json{{"kind", "browser"}, {"url", "http://127.0.0.1:9/docs/page"}};
        QTest::newRow("browser") << browser << browser << "Browser";
        // An empty address opens the home page, which is then what is saved.
        QTest::newRow("browser home")
            << Json{{"kind", "browser"}, {"url", ""}}
            << Json{{"kind", "browser"}, {"url", (NO_SERVICE + "/").toStdString()}} << "Browser";
        // A missing address acts like an empty one. The setting has no path, yet the saved address
        // ends in a slash, which is why the expected value adds it.
        QTest::newRow("browser without url")
            << Json{{"kind", "browser"}}
            << Json{{"kind", "browser"}, {"url", (NO_SERVICE + "/").toStdString()}} << "Browser";
    }
    // The rows are made before the test has its Sandbox, so real paths are not known yet.
    // Placeholders stand in for them, and the test replaces them once its folders exist.
    void workbench_entries_restore_data() {
        QTest::addColumn<QString>("root");  // "{gone}", "{folder}", "{ssh}" or as written
        QTest::addColumn<QString>("shown"); // "{cwd}", "{folder}" or as written
        QTest::newRow("missing root") << "{gone}"
                                      << "{cwd}";
        QTest::newRow("no root (new-project layout)") << ""
                                                      << "{cwd}";
        QTest::newRow("existing folder") << "{folder}"
                                         << "{folder}";
        QTest::newRow("host location") << "ssh://ann@box.example:2222/srv"
                                       << "ssh://ann@box.example:2222/srv";
        // ssh would read a host that starts with a dash as an option. Such a root is not taken as
        // a location, and the panel falls back to the group's folder as it does for a missing one.
        QTest::newRow("an option for a host") << "ssh://-oProxyCommand=x/"
                                              << "{cwd}";
    }
    void workbench_entries_restore() {
        QFETCH(QString, root);
        QFETCH(QString, shown);
        Sandbox box;
        const QString folder = box.make_folder("proj/src");
        QVERIFY(hd::test::write_text(folder + "/kept.cpp", "int x;\n"));
        const hd::Project project = make_project(box);
        root.replace("{gone}", box.path("gone")).replace("{folder}", folder);
        Json entry =
            Json{{"kind", "workbench"},
                 {"tabs",
                  Json::array({(folder + "/kept.cpp").toStdString(), box.path("gone/a.cpp").toStdString()})},
                 {"split", Json::array({210, 480})}};
        // In the row without a root the key is left out altogether instead of being written as an
        // empty string.
        if (!root.isEmpty()) entry["root"] = root.toStdString();
        ProjectWorkspace ws(project);
        ws.restore_layout(layout_with(entry));
        const auto panels = ws.panels<hd::WorkbenchPanel>();
        QCOMPARE(int(panels.size()), 1);
        hd::WorkbenchPanel* wb = panels.front();
        // The fallback folder is asked from the workspace, so the rows need not know how a group
        // finds its folder.
        shown.replace("{cwd}", ws.group_cwd_at(0)).replace("{folder}", folder);
        QCOMPARE(wb->root(), shown);
        QCOMPARE(wb->open_paths(), QStringList{folder + "/kept.cpp"}); // the gone tab is dropped
        const Json written = wb->serialize();
        // Only the number of parts is checked. The two values may differ from the saved 210 and
        // 480.
        QCOMPARE(written["split"].size(), size_t(2));
        // A host waits for the user; it is listed in the live session file's group.
        QCOMPARE(wb->waiting_to_connect(), shown.startsWith("ssh://"));
        const Json hosts = ws.session_groups()[0]["ssh"];
        QCOMPARE(hosts.size(), size_t(shown.startsWith("ssh://") ? 1 : 0));
        if (!hosts.empty()) {
            QCOMPARE(hd::json_string(hosts[0], "ssh"), QStringLiteral("ann@box.example"));
            QCOMPARE(hd::json_int(hosts[0], "port"), 2222);
        }
    }

    // Restores one entry, checks the panel's kind and title, and compares the serialized entry
    // with "written". The whole layout then goes through a second workspace and must give
    // "written" again, so filling in defaults a second time may not change anything further.
    void entries_come_back_unchanged() {
        QFETCH(Json, saved);
        QFETCH(Json, written);
        QFETCH(QString, title);
        Sandbox box;
        // No adb here: a device panel keeps its entry without looking for devices.
        if (saved["kind"] == "device") box.set_env("PATH", box.make_folder("no-adb").toLocal8Bit());
        // Saved after the Sandbox is made and before the workspace is, because restoring a browser
        // entry without an address reads it.
        QVERIFY(hd::save_setting(hd::browser::SEARCH_SERVICE_SETTING, hd::to_json(NO_SERVICE)));
        ProjectWorkspace ws(make_project(box));
        ws.restore_layout(layout_with(saved));
        const std::vector<hd::DockPanel*> panels = ws.all_panels();
        QCOMPARE(int(panels.size()), 1);
        QCOMPARE(panels[0]->kind(), QString::fromStdString(saved["kind"].get<std::string>()));
        QCOMPARE(panels[0]->base_title(), title);
        const Json layout = ws.serialize_layout();
        HD_COMPARE_JSON(layout["groups"][0]["columns"][0]["panels"][0], written);
        // And once more through a second workspace, as the next start would.
        Sandbox again;
        QVERIFY(hd::save_setting(hd::browser::SEARCH_SERVICE_SETTING, hd::to_json(NO_SERVICE)));
        ProjectWorkspace next(make_project(again));
        next.restore_layout(layout);
        HD_COMPARE_JSON(next.serialize_layout()["groups"][0]["columns"][0]["panels"][0], written);
        ws.shutdown();
        next.shutdown();
    }

    void stand_ins_say_what_they_are() {
        KeptPanel panel(Json{{"kind", "device"}, {"x", 1}}, ACCENT);
        QCOMPARE(panel.kind(), QStringLiteral("device"));
        auto* note = panel.findChild<QLabel*>(QStringLiteral("keptNote"));
        QVERIFY(note);
        QCOMPARE(note->text(), QStringLiteral("This panel's tools are not part of this build."));
        QCOMPARE(hd::test::panel_icon(panel)->pixmap().toImage(),
                 hd::line_icon(QStringLiteral("mobile"), 12, ACCENT).toImage());
        QVERIFY(note->styleSheet().contains(hd::colors().TEXT_MUTED));
        HD_COMPARE_JSON(panel.serialize(), (Json{{"kind", "device"}, {"x", 1}}));
    }

    // Checks that an edit of the state file reaches the right flow although the file lists the
    // flows in another order. The window keeps its own order, Build and then Release, and only the
    // contents are taken over.
    void outside_flow_edits_reach_the_flows() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        const Json build =
            hd::parse_json(R"({"kind": "agents", "title": "Build", "tasks": [], "links": []})");
        const Json release =
            hd::parse_json(R"({"kind": "agents", "title": "Release", "tasks": [], "links": []})");
        Json layout = layout_with(build);
        layout["groups"][0]["columns"].push_back(Json{{"w", 400}, {"panels", Json::array({release})}});
        ws.restore_layout(layout);
        QCOMPARE(int(ws.all_panels().size()), 2);
        // Claude Code rewrites the file: the flows in the other order, Release with a task.
        Json edited_release = release;
        // The task has just an id and a prompt. The position 40, 40 and the size 320 by 200
        // expected below are filled in when the flow is taken over and written.
        edited_release["tasks"] = Json::array({Json{{"id", "t1"}, {"prompt", "Tag it"}}});
        Json edited = layout_with(edited_release);
        edited["groups"][0]["columns"].push_back(Json{{"w", 400}, {"panels", Json::array({build})}});
        QVERIFY(hd::save_project_state(ws.project().path, Json{{"version", 1}, {"layout", edited}}));
        // Called directly after the save, so the case does not depend on a file watcher or on
        // timing.
        ws.adopt_outside_edit();
        const Json now = ws.serialize_layout()["groups"][0]["columns"];
        HD_COMPARE_JSON(now[0]["panels"][0], build);
        Json release_written = edited_release;
        release_written["tasks"] = Json::array({hd::parse_json(
            R"({"id": "t1", "title": "", "agent": "", "prompt": "Tag it", "x": 40, "y": 40, "w": 320, "h": 200})")});
        HD_COMPARE_JSON(now[1]["panels"][0], release_written);
        ws.shutdown();
    }

    void header_panel_buttons() {
        Sandbox box;
        ProjectWorkspace ws(make_project(box));
        QStringList texts;
        QPushButton* browser = nullptr;
        for (QPushButton* b : ws.findChildren<QPushButton*>()) {
            texts << b->text();
            if (b->text() == QLatin1String("+ Browser")) browser = b;
        }
        // On failure the message lists the texts of all buttons found, which shows whether the
        // button is missing or was renamed.
        QVERIFY2(browser, qPrintable(texts.join(", ")));
        QCOMPARE(
            browser->toolTip(),
            QStringLiteral("A web page in a panel — docs, a dashboard, or the dev server you just started "
                           "(Ctrl+Shift+K)"));
        QCOMPARE(browser->cursor().shape(), Qt::PointingHandCursor);
        // It sits before "+ Chat", "+ Agents" and "+ Terminal", the last of the panel buttons.
        const int b = texts.indexOf("+ Browser");
        // The order of findChildren stands for the order in the header. value() gives an empty
        // string past the end of the list, so a missing neighbor fails the comparison instead of
        // aborting the run.
        QCOMPARE(texts.value(b + 1), QStringLiteral("+ Chat"));
        QCOMPARE(texts.value(b + 2), QStringLiteral("+ Agents"));
        QCOMPARE(texts.value(b + 3), QStringLiteral("+ Terminal"));
        ws.shutdown();
    }

  private:
    static QString server_free_address() { return NO_SERVICE + QStringLiteral("/x"); }
};

HD_TEST_MAIN(PanelKindsTest)
#include "tst_panel_kinds.moc"
