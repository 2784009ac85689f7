// The parts a new project is made of, without touching the disk: folder names from project
// names, distinct part folders, the saved commands and summaries an answer set gives, the layout
// a new project opens with and the README texts.
#include "project_tools/project_templates.h"
#include "tests/support/test_main.h"

#include <QRegularExpression>

using hd::Json;
using hd::Pick;

namespace {

// The default folder is a marker meaning "use the template's own folder", which leaves the empty
// string free to be passed as a folder in its own right. With the default, `t` is dereferenced, so
// `key` has to name a template in the table.
Pick pick(const char* key, const QString& folder = QStringLiteral("\x01"),
          std::map<QString, QString> answers = {}) {
    const hd::Template* t = hd::find_template(QString::fromLatin1(key));
    return Pick(t, folder == QStringLiteral("\x01") ? t->folder : folder, std::move(answers));
}

// A saved command is either a plain string or an object with a title and a command. Strings are
// kept as they are and objects become "title → command", so the two forms can be told apart in a
// failure.
QStringList command_texts(const std::vector<Json>& commands) {
    QStringList out;
    for (const Json& c : commands)
        out << (c.is_string() ? hd::to_qstring(c)
                              : hd::json_string(c, "title") + " → " + hd::json_string(c, "command"));
    return out;
}

// Gives one string per column with the panel kinds joined by '+'. A first column holding a chat
// above a terminal becomes "chat+terminal", and the caller joins the columns with commas.
QStringList panel_kinds(const Json& group) {
    QStringList out;
    for (const Json& column : group["columns"]) {
        QStringList kinds;
        for (const Json& panel : column["panels"])
            kinds << hd::json_string(panel, "kind");
        out << kinds.join('+');
    }
    return out;
}

} // namespace

// Slots ending in `_data` supply the rows for the slot of the same name. Picks are built in memory
// and handed straight to the functions under test, so no slot depends on the state or order of
// another.
class TestProjectTemplates : public QObject {
    Q_OBJECT
  private slots:
    // The rows together pin the steps: letters are lowered, characters outside the kept set are
    // dropped, a run of blanks becomes one dash, and dots at the ends are stripped.
    void slugify_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::newRow("words") << "Acme Delivery"
                               << "acme-delivery";
        QTest::newRow("punctuation and spaces around") << "  Hello, World!  "
                                                       << "hello-world";
        QTest::newRow("underscore and dot kept") << "My_App 2.0"
                                                 << "my_app-2.0";
        QTest::newRow("dots stripped at the ends") << "...Beta..."
                                                   << "beta";
        // The blank, the dash and the second blank each give one dash; dashes already in the name
        // are not merged with those made from blanks.
        QTest::newRow("dash between blanks") << "a - b"
                                             << "a---b";
        // Accented letters are dropped, not turned into their plain form, so "Café" gives "caf".
        QTest::newRow("accented letters") << "Café Olé"
                                          << "caf-ol";
        // Nothing usable is left, so the result is empty. Callers have to be ready for that, here
        // and for names written wholly in other scripts.
        QTest::newRow("only punctuation") << "!!!"
                                          << "";
        QTest::newRow("only non-ASCII letters") << "日本語"
                                                << "";
        // Dropping the slashes leaves "....etc", and stripping the leading dots leaves "etc", so
        // no parent step remains.
        QTest::newRow("path tricks cannot survive") << "../../etc"
                                                    << "etc";
        // Without the symbols the name is "rm -rf", two blanks and "x". The two blanks become a
        // single dash, while the blank before "-rf" adds a dash to the one already there.
        QTest::newRow("shell characters") << "$(rm -rf ~) `x`"
                                          << "rm--rf-x";
    }
    void slugify() {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QCOMPARE(hd::slugify(name), folder);
    }

    // Folders are compared without regard to case because "App" and "app" are the same folder on a
    // case-insensitive disk. The spelling given is kept, and only the later pick gets a suffix.
    void unique_folders_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("made");
        QTest::newRow("same name in two cases") << QStringList{"App", "app"} << QStringList{"App", "app-2"};
        QTest::newRow("slashes and blanks trimmed") << QStringList{" /web/ "} << QStringList{"web"};
        // Several parts may share the project folder, so empty names are left alone and get no
        // suffix.
        QTest::newRow("project folder shared") << QStringList{"", "", ""} << QStringList{"", "", ""};
        // The third pick tries "web-2", finds it taken by the second, and moves on to "web-3".
        QTest::newRow("suffix already taken")
            << QStringList{"web", "web-2", "web"} << QStringList{"web", "web-2", "web-3"};
        // "Web" would become "Web-2", which clashes with "WEB-2" when case is ignored, so the
        // number goes up to 3.
        QTest::newRow("suffix case-blind")
            << QStringList{"web", "WEB-2", "Web"} << QStringList{"web", "WEB-2", "Web-3"};
    }
    void unique_folders() {
        QFETCH(QStringList, given);
        QFETCH(QStringList, made);
        std::vector<Pick> picks;
        for (const QString& f : given)
            picks.push_back(pick("web", f));
        const std::vector<Pick> once = hd::unique_folders(picks);
        QStringList got;
        for (const Pick& p : once)
            got << p.folder;
        QCOMPARE(got, made);
        // Applying it again changes nothing.
        QStringList twice;
        for (const Pick& p : hd::unique_folders(once))
            twice << p.folder;
        QCOMPARE(twice, made);
    }

    void answers_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("notes");
        // An empty language or database here means the question was not answered; the test then
        // leaves its key out of the map. SQLite needs no server, so no database command is added.
        QTest::newRow("defaults") << ""
                                  << ""
                                  << "Backend (JavaScript (Node), SQLite)"
                                  << QStringList{"Start a package", "npm install", "Run it (port 3000)",
                                                 "npm test"}
                                  << QStringList{"Built with Node.",
                                                 "Database: SQLite, a file in this folder."};
        // The database adds its command after those of the language, which is why the database
        // test below looks at the last command.
        QTest::newRow("python and postgres")
            << "python"
            << "postgres"
            << "Backend (Python, PostgreSQL)"
            << QStringList{"Set Python up here", "Install the web framework", "Run it (port 8000)", "Tests",
                           "Start PostgreSQL (needs Docker)"}
            << QStringList{"Built with Python (FastAPI).",
                           "Database: PostgreSQL on port 5432 (dev instance in Docker)."};
        // An answer that is not among the choices gives the same result as no answer, so an
        // outdated or mistyped value still yields a usable pick.
        QTest::newRow("unknown answers fall back")
            << "cobol"
            << "tape"
            << "Backend (JavaScript (Node), SQLite)"
            << QStringList{"Start a package", "npm install", "Run it (port 3000)", "npm test"}
            << QStringList{"Built with Node.", "Database: SQLite, a file in this folder."};
        // "none" is a choice of its own, not a fallback: it is named in the summary and gets its
        // own note, and it adds no command.
        QTest::newRow("php and no database")
            << "php"
            << "none"
            << "Backend (PHP (Laravel), None for now)"
            << QStringList{"Set Laravel up here", "Run it (port 8000)", "Update the database", "Tests"}
            << QStringList{"Built with PHP (Laravel).", "No database yet."};
    }
    void answers() {
        QFETCH(QString, language);
        QFETCH(QString, database);
        QFETCH(QString, summary);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, notes);
        std::map<QString, QString> answers;
        // The key is added only when there is a value, so the defaults row tests an absent answer
        // and not a blank one.
        if (!language.isEmpty()) answers["language"] = language;
        if (!database.isEmpty()) answers["database"] = database;
        const Pick p = pick("backend", "server", answers);
        QCOMPARE(p.summary(), summary);
        QStringList got;
        // A plain string command has no title and stands for itself, as "npm install" can; an
        // object is listed by its title.
        for (const Json& c : p.commands())
            got << (c.is_string() ? hd::to_qstring(c) : hd::json_string(c, "title"));
        QCOMPARE(got, titles);
        QCOMPARE(p.notes(), notes);
    }

    // Handing commands to a caller copies them: changing the copies never changes the table.
    void commands_are_copies() {
        const Pick p = pick("flutter");
        std::vector<Json> commands = p.commands();
        // The change is made in the copy, and the next line asks the pick afresh, so a shared
        // entry would show the altered command.
        commands[0]["command"] = "rm -rf /";
        QCOMPARE(hd::json_string(p.commands()[0], "command"), QStringLiteral("flutter create ."));
        QCOMPARE(command_texts(p.commands()).first(),
                 QStringLiteral("Set the app up here → flutter create ."));
        // Both forms of command occur in one template: the first here is an object with a title,
        // the second a plain string. Code that reads commands has to handle both.
        QVERIFY(p.commands()[1].is_string());
    }

    // A database container listens on the loopback address only, and its password is the pick's
    // own random one: never a fixed word shared by every project.
    void database_commands_data() {
        // The last column says whether the container's command carries a password to check.
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("password");
        QTest::newRow("postgres") << "postgres"
                                  << "5432" << true;
        QTest::newRow("mysql") << "mysql"
                               << "3306" << true;
        QTest::newRow("mongodb") << "mongodb"
                                 << "27017" << false;
    }
    void database_commands() {
        QFETCH(QString, database);
        QFETCH(QString, port);
        QFETCH(bool, password);
        // Two picks with identical answers, so a difference between their passwords can come only
        // from the picks themselves.
        const Pick a = pick("backend", "server", {{"database", database}});
        const Pick b = pick("backend", "server", {{"database", database}});
        const QString ca = hd::json_string(a.commands().back(), "command");
        const QString cb = hd::json_string(b.commands().back(), "command");
        // The address has to be written out because Docker publishes a port on all interfaces when
        // only port numbers are given. The blanks around the pattern make it match the whole
        // argument.
        QVERIFY2(ca.contains(QStringLiteral(" -p 127.0.0.1:%1:%1 ").arg(port)), qPrintable(ca));
        // The table's text holds a placeholder; it must be filled in by the time `commands()`
        // returns.
        QVERIFY2(!ca.contains(QStringLiteral("{password}")), qPrintable(ca));
        QVERIFY(!ca.contains(QStringLiteral("quorilt")));
        if (password) {
            // The name before PASSWORD may have any prefix, since the pattern isn't anchored. Only
            // letters and digits up to a blank are accepted, so the value needs no shell quoting.
            // Without a match the capture is empty and the length check of 24 fails.
            static const QRegularExpression re(QStringLiteral("PASSWORD=([A-Za-z0-9]+) "));
            const QString pa = re.match(ca).captured(1);
            QCOMPARE(pa.size(), 24);
            QCOMPARE(pa, a.database_password);
            QVERIFY(pa != re.match(cb).captured(1));
        }
        // The same pick gives the same command every time it is asked (layout and README agree).
        QCOMPARE(hd::json_string(a.commands().back(), "command"), ca);
        // Making folders unique must carry the password over to the new pick. A fresh one there
        // would leave the layout's command and the README with different passwords.
        QCOMPARE(hd::json_string(hd::unique_folders({a})[0].commands().back(), "command"), ca);
    }

    // An empty `cwds` entry means the group has no "cwd" key at all. `columns` uses the format of
    // `panel_kinds`, joined by commas.
    void layout_groups_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("cwds");
        QTest::addColumn<QStringList>("terminals");
        QTest::addColumn<QStringList>("columns");
        // With no picks there is still one group to open, called "Main", with a plain terminal and
        // no saved commands.
        QTest::newRow("nothing ticked")
            << QStringList{} << QStringList{} << QStringList{"Main"} << QStringList{""}
            << QStringList{"zsh 1"} << QStringList{"chat+terminal,workbench"};
        QTest::newRow("android gets a device column")
            << QStringList{"android"} << QStringList{"android"} << QStringList{"Android"}
            << QStringList{"android"} << QStringList{"android"}
            << QStringList{"chat+terminal,workbench,device"};
        // The terminal title comes from the template and not from the chosen folder, so it stays
        // "app" even when the part has no folder of its own.
        QTest::newRow("phone app in the project folder keeps its terminal title")
            << QStringList{"flutter"} << QStringList{""} << QStringList{"App"} << QStringList{""}
            << QStringList{"app"} << QStringList{"chat+terminal,workbench"};
        // The picks go in without being made unique first, so "web-2" for the admin part shows
        // that `build_layout` does that itself. Its terminal is still titled "admin".
        QTest::newRow("moved folders and duplicates")
            << QStringList{"flutter", "web", "admin"} << QStringList{"mobile", "web", "web"}
            << QStringList{"App", "Web", "Admin"} << QStringList{"mobile", "web", "web-2"}
            << QStringList{"app", "web", "admin"}
            << QStringList{"chat+terminal,workbench", "chat+terminal,workbench", "chat+terminal,workbench"};
    }
    void layout_groups() {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, names);
        QFETCH(QStringList, cwds);
        QFETCH(QStringList, terminals);
        QFETCH(QStringList, columns);
        std::vector<Pick> picks;
        for (int i = 0; i < keys.size(); ++i)
            picks.push_back(pick(keys[i].toLatin1().constData(), folders[i]));
        const Json layout = hd::build_layout(picks);
        QCOMPARE(hd::json_string(layout, "t"), QStringLiteral("groups"));
        QCOMPARE(hd::json_int(layout, "active", -1), 0);
        QCOMPARE(int(layout["groups"].size()), names.size());
        // Counts groups and not picks, as the first row expects one group from no picks; the
        // command check below guards its index for the same reason.
        for (int i = 0; i < names.size(); ++i) {
            const Json& g = layout["groups"][size_t(i)];
            QCOMPARE(hd::json_string(g, "name"), names[i]);
            // The key has to be absent, not present with an empty value; reading the value alone
            // could not tell those apart.
            QCOMPARE(g.contains("cwd"), !cwds[i].isEmpty());
            QCOMPARE(hd::json_string(g, "cwd"), cwds[i]);
            QVERIFY(!g.contains("sessions"));
            // This also guards the next check: a failed QCOMPARE leaves the slot, so the second
            // panel of the first column is read only once it is known to be the terminal.
            QCOMPARE(panel_kinds(g).join(','), columns[i]);
            QCOMPARE(hd::json_string(g["columns"][0]["panels"][1], "title"), terminals[i]);
            QCOMPARE(int(g["commands"].size()),
                     i < int(picks.size()) ? int(picks[size_t(i)].commands().size()) : 0);
        }
    }

    // The entries carry exactly what a brand-new panel needs, in the shapes their kinds read.
    void layout_entries() {
        // Android is used because it is the part with all three columns. Each column is compared
        // whole, so an added, dropped or renamed key fails. "sizes" holds one number per panel:
        // two for chat and terminal, one for the others.
        const Json layout = hd::build_layout({pick("android")});
        const Json& columns = layout["groups"][0]["columns"];
        HD_COMPARE_JSON(columns[0], Json::parse(R"({"w": 700, "sizes": [520, 220], "panels": [
            {"kind": "chat", "session_id": "", "permission_mode": "", "model": ""},
            {"kind": "terminal", "title": "android", "claude": false}]})"));
        HD_COMPARE_JSON(columns[1], Json::parse(R"({"w": 520, "sizes": [700], "panels": [
            {"kind": "workbench", "tabs": [], "split": [200, 460]}]})"));
        HD_COMPARE_JSON(columns[2], Json::parse(R"({"w": 360, "sizes": [700], "panels": [
            {"kind": "device", "serial": ""}]})"));
    }

    void part_readme_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // The notes of the default answers become the bullet list, and the command quoted in the
        // last paragraph is the title of the part's first saved command.
        QTest::newRow("backend at its defaults")
            << "backend"
            << "# Acme — Backend\n\nThe backend lives here — accounts, data, and everything the apps talk "
               "to.\n\n"
               "- Built with Node.\n- Database: SQLite, a file in this folder.\n\n"
               "Nothing has been set up here yet. The **Backend** tab's ☰ menu, beside the terminal title, "
               "runs "
               "“Start a package” and the rest of this part's commands.\n";
        // This part has no notes, so the bullet list and its blank line disappear, leaving a
        // single blank line between the paragraphs.
        QTest::newRow("web app")
            << "web"
            << "# Acme — Web app\n\nThe web app lives here.\n\nNothing has been set up here yet. The **Web** "
               "tab's ☰ "
               "menu, beside the terminal title, runs “Set the web app up here” and the rest of this part's "
               "commands.\n";
    }
    void part_readme() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QCOMPARE(hd::part_readme(QStringLiteral("Acme"), pick(key.toLatin1().constData())), text);
    }

    void project_readme() {
        hd::Intro intro;
        // Blanks around the description are trimmed before it is written.
        intro.description = QStringLiteral("  Parcels for the neighbourhood.  ");
        // Three cases: an address is trimmed, a blank label is replaced by "Link", and an entry
        // with a blank address is left out even though it has a label.
        intro.links = {
            {"Figma", " https://figma.example/x "}, {"  ", "https://track.example"}, {"Empty", "   "}};
        hd::Created created;
        // The README lists the files recorded in `Created`, which are those the run dealt with.
        // `intro.assets` stays empty here, so the list can't come from there.
        created.assets = {"logo.png", "brief.pdf"};
        // The backend sits in the project folder itself, which the table shows as `.` because an
        // empty cell would say nothing. The phone app has no answers to show, so its summary is
        // just its title.
        const std::vector<Pick> picks = hd::unique_folders({pick("flutter"), pick("backend", "")});
        QCOMPARE(
            hd::project_readme(QStringLiteral("Acme"), picks, intro, created),
            QStringLiteral(
                "# Acme\n\nParcels for the neighbourhood.\n\n## Design and links\n\n"
                "- **Figma** — https://figma.example/x\n- **Link** — https://track.example\n\n"
                "## Assets\n\nStarting assets live in `assets/`:\n\n- `logo.png`\n- `brief.pdf`\n\n"
                "## What is in it\n\n| Folder | Part | Tab |\n| --- | --- | --- |\n"
                "| `app` | Phone app | App |\n| `.` | Backend (JavaScript (Node), SQLite) | Backend |\n\n"
                "Opened in harrowdeck; each tab's terminals start in its own folder.\n"));
        // Nothing ticked and nothing written: the title and the closing line.
        QCOMPARE(hd::project_readme(QStringLiteral("Bare"), {}, hd::Intro(), hd::Created()),
                 QStringLiteral(
                     "# Bare\n\nOpened in harrowdeck; each tab's terminals start in its own folder.\n"));
    }

    void intro_emptiness_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("asset");
        QTest::addColumn<bool>("empty");
        // Whitespace alone counts as nothing, and a link with a label but a blank address does not
        // count as content either.
        QTest::newRow("blank everything") << "  \n "
                                          << "   " << false << true;
        QTest::newRow("a description") << "x"
                                       << "" << false << false;
        QTest::newRow("a link") << ""
                                << "https://a" << false << false;
        QTest::newRow("a file") << ""
                                << "" << true << false;
    }
    void intro_emptiness() {
        QFETCH(QString, description);
        QFETCH(QString, address);
        QFETCH(bool, asset);
        QFETCH(bool, empty);
        hd::Intro intro;
        intro.description = description;
        // The label is filled in for each row, so the address alone decides whether the link
        // counts.
        intro.links = {{"Label", address}};
        // The path is never created: listing a file is enough to make the intro non-empty, whether
        // or not it is on disk.
        if (asset) intro.assets << "/nowhere/file.png";
        QCOMPARE(intro.empty(), empty);
    }

    // The check is on the text of the name alone; none of these folders is created.
    void folder_problems_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << "web" << false;
        QTest::newRow("nested") << "apps/web" << false;
        QTest::newRow("project folder") << "" << false;
        QTest::newRow("dot dot") << ".." << true;
        // Resolved, this climbs out of the project: "apps/.." is the project folder and the next
        // ".." is its parent. A parent step is refused wherever it stands in the path.
        QTest::newRow("dot dot inside") << "apps/../../x" << true;
        // It would lead to the same folder as "web", but a "." step is refused all the same, so
        // one folder can't be spelled in two ways.
        QTest::newRow("single dot") << "./web" << true;
        QTest::newRow("absolute") << "/etc" << true;
        QTest::newRow("newline") << "we\nb" << true;
        // Dots are judged by whole path steps, so two dots inside a longer name are fine.
        QTest::newRow("dots in a name") << "my..app" << false;
    }
    void folder_problems() {
        QFETCH(QString, folder);
        QFETCH(bool, refused);
        // An empty text means the folder is accepted. Only whether there is a message is compared,
        // so its wording can change without touching the rows.
        QCOMPARE(!hd::folder_problem(folder, QStringLiteral("The folder")).isEmpty(), refused);
    }
};

HD_TEST_MAIN(TestProjectTemplates)
#include "tst_project_templates.moc"
