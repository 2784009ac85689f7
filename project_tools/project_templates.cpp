/*
 * Holds the fixed table of parts a new project can be made of, and turns a user's picks into the
 * JSON layout and README texts the project starts with. A Pick points into that table and adds a
 * folder, the answers and a database password. build_layout first makes the folders distinct, then
 * asks each pick for its group and commands; part_readme and project_readme put the same answers
 * into Markdown. slugify, clean_folder and folder_problem work on plain text and do not need the
 * table. The code here builds values in memory and does not touch the disk.
 */
#include "project_tools/project_templates.h"

#include <QRandomGenerator>

namespace hd {

namespace {

// The object form of a saved command. Pick::commands fills in the password mark in this form
// alone, so a command that holds the mark has to be made here and not with plain().
Json titled(const char* title, const char* command) {
    Json entry = Json::object();
    entry["title"] = title;
    entry["command"] = command;
    return entry;
}

Json plain(const char* command) {
    return Json(command);
}

// Stands for the pick's own database password inside a start command.
const QString PASSWORD_MARK = QStringLiteral("{password}");

// The braces fill Template, Choice and Option by position, so a member added in the middle of one
// of those structs shifts the values after it. The order of the push_back calls is the order of
// the table.
std::vector<Template> make_templates() {
    std::vector<Template> t;
    t.push_back(
        {QStringLiteral("flutter"),
         QStringLiteral("Phone app"),
         QStringLiteral("One app that works on both iPhone and Android."),
         QStringLiteral("app"),
         QStringLiteral("App"),
         {titled("Set the app up here", "flutter create ."), plain("flutter pub get"),
          titled("Run it in a browser", "flutter run -d web-server --web-port=8080"),
          titled("Run it on a phone", "flutter run"), titled("Tests", "flutter test"),
          titled("Build for Android", "flutter build apk --release")},
         QStringLiteral("The phone app lives here. It is built with Flutter, which makes one app for both "
                        "iPhone and Android."),
         false,
         {}});
    // `device` is true here and in no other entry, which makes columns_for add a third column.
    t.push_back({QStringLiteral("android"),
                 QStringLiteral("Android app"),
                 QStringLiteral("For Android phones only, written the way Google intends."),
                 QStringLiteral("android"),
                 QStringLiteral("Android"),
                 {titled("Build it", "./gradlew assembleDebug"),
                  titled("Put it on the phone", "./gradlew installDebug"), titled("Tests", "./gradlew test"),
                  titled("Which phones are plugged in", "adb devices")},
                 QStringLiteral("The Android app lives here (Kotlin and Gradle)."),
                 true,
                 {}});
    t.push_back(
        {QStringLiteral("ios"),
         QStringLiteral("iPhone app"),
         QStringLiteral("For iPhone and iPad only, written the way Apple intends. Needs a Mac with Xcode."),
         QStringLiteral("ios"),
         QStringLiteral("iPhone"),
         {titled("What this project contains", "xcodebuild -list"),
          titled("Build it", "xcodebuild -scheme App -configuration Debug build"),
          titled("Which simulators are running", "xcrun simctl list devices booted"),
          titled("Install dependencies", "pod install")},
         QStringLiteral("The iPhone app lives here (Swift and Xcode)."),
         false,
         {}});
    // The lone "--" in the run command makes npm hand --port on to the script behind "dev". The
    // dashboard below uses the same commands with port 5174; the two numbers must differ for both
    // servers to run at once.
    t.push_back({QStringLiteral("web"),
                 QStringLiteral("Web app"),
                 QStringLiteral("The site people visit in a browser."),
                 QStringLiteral("web"),
                 QStringLiteral("Web"),
                 {titled("Set the web app up here", "npm create vite@latest ."),
                  titled("Install what it needs", "npm install"),
                  titled("Run it (port 5173)", "npm run dev -- --port 5173"),
                  titled("Build it for release", "npm run build")},
                 QStringLiteral("The web app lives here."),
                 false,
                 {}});
    t.push_back(
        {QStringLiteral("admin"),
         QStringLiteral("Admin dashboard"),
         QStringLiteral("A private area where your team manages what the app shows."),
         QStringLiteral("admin"),
         QStringLiteral("Admin"),
         {titled("Set the dashboard up here", "npm create vite@latest ."),
          titled("Install what it needs", "npm install"),
          titled("Run it (port 5174)", "npm run dev -- --port 5174"),
          titled("Build it for release", "npm run build")},
         QStringLiteral("The admin dashboard lives here. It runs on its own port so it and the web app can "
                        "be open at the same time."),
         false,
         {}});

    // The first option is the default: Pick::selected falls back to it when a pick has no answer,
    // or one whose key is not in this list. Renaming a key therefore turns answers stored under
    // the old one into the default, without an error.
    Choice language{
        QStringLiteral("language"),
        QStringLiteral("Built with"),
        QStringLiteral("Which language the backend is written in. Any of them will do the job — pick the one "
                       "you or your developer already know."),
        {{QStringLiteral("node"),
          QStringLiteral("JavaScript (Node)"),
          QStringLiteral("The same language as the web app, so one person can work on both sides."),
          {titled("Start a package", "npm init -y"), plain("npm install"),
           titled("Run it (port 3000)", "npm run dev"), plain("npm test")},
          QStringLiteral("Built with Node.")},
         {QStringLiteral("python"),
          QStringLiteral("Python"),
          QStringLiteral("Easy to read, and the usual choice when there is data or AI work involved."),
          {titled("Set Python up here", "python3 -m venv .venv"),
           titled("Install the web framework", ".venv/bin/pip install fastapi uvicorn"),
           titled("Run it (port 8000)", ".venv/bin/uvicorn main:app --reload --port 8000"),
           titled("Tests", ".venv/bin/pytest")},
          QStringLiteral("Built with Python (FastAPI).")},
         {QStringLiteral("php"),
          QStringLiteral("PHP (Laravel)"),
          QStringLiteral(
              "The long-standing choice for websites with a database, and the easiest to find cheap "
              "hosting for."),
          {titled("Set Laravel up here", "composer create-project laravel/laravel ."),
           titled("Run it (port 8000)", "php artisan serve"),
           titled("Update the database", "php artisan migrate"), titled("Tests", "php artisan test")},
          QStringLiteral("Built with PHP (Laravel).")}}};
    // The database containers listen on the loopback address only, and the two that take a
    // password get the pick's own random one.
    Choice database{
        QStringLiteral("database"),
        QStringLiteral("Database"),
        QStringLiteral("Where the project keeps things that have to survive a restart — accounts, orders, "
                       "messages. You can change this later; nothing here is hard to undo."),
        {{QStringLiteral("sqlite"),
          QStringLiteral("SQLite — simplest"),
          QStringLiteral(
              "A single file on your computer. Nothing to install and nothing to run. The right answer "
              "while you are starting."),
          {},
          QStringLiteral("Database: SQLite, a file in this folder.")},
         {QStringLiteral("postgres"),
          QStringLiteral("PostgreSQL — for a real product"),
          QStringLiteral(
              "The usual choice once other people depend on it. Runs alongside your project in Docker."),
          {titled("Start PostgreSQL (needs Docker)",
                  "docker run --rm -e POSTGRES_PASSWORD={password} -p 127.0.0.1:5432:5432 postgres:16")},
          QStringLiteral("Database: PostgreSQL on port 5432 (dev instance in Docker).")},
         {QStringLiteral("mysql"),
          QStringLiteral("MySQL — most widely supported"),
          QStringLiteral(
              "Very common, and supported by almost every hosting company. Also runs in Docker here."),
          {titled("Start MySQL (needs Docker)",
                  "docker run --rm -e MYSQL_ROOT_PASSWORD={password} -p 127.0.0.1:3306:3306 mysql:8")},
          QStringLiteral("Database: MySQL on port 3306 (dev instance in Docker).")},
         {QStringLiteral("mongodb"),
          QStringLiteral("MongoDB — flexible records"),
          QStringLiteral(
              "Stores records that do not all have to look the same. Handy when you are still changing "
              "your mind."),
          {titled("Start MongoDB (needs Docker)", "docker run --rm -p 127.0.0.1:27017:27017 mongo:7")},
          QStringLiteral("Database: MongoDB on port 27017 (dev instance in Docker).")},
         {QStringLiteral("none"),
          QStringLiteral("None for now"),
          QStringLiteral("Nothing is saved between restarts. Fine for a prototype, and easy to add later."),
          {},
          QStringLiteral("No database yet.")}}};
    // The part's own command list is empty, so its commands come from the answers, in the order of
    // the last list. Node with PostgreSQL gives four language commands and then the one that
    // starts the container. Summary and notes follow the same order.
    t.push_back(
        {QStringLiteral("backend"),
         QStringLiteral("Backend"),
         QStringLiteral("The part behind the scenes: it keeps your data and does the work the apps ask for."),
         QStringLiteral("server"),
         QStringLiteral("Backend"),
         {},
         QStringLiteral("The backend lives here — accounts, data, and everything the apps talk to."),
         false,
         {language, database}});
    return t;
}

} // namespace

// Cuts at the first " — ", spaces included: "SQLite — simplest" gives "SQLite", while "Python" has
// no such dash and comes back whole.
QString Option::short_label() const {
    const qsizetype dash = label.indexOf(QStringLiteral(" — "));
    return dash < 0 ? label : label.left(dash);
}

// The local static is built on the first call, and the language makes that happen once even when
// threads race for it. The table is const and lives until the program ends, so pointers into it,
// such as Pick::tmpl, stay valid.
const std::vector<Template>& templates() {
    static const std::vector<Template> table = make_templates();
    return table;
}

// A linear search by exact key, case included. The result points into the shared table, so the
// caller must not delete it; an unknown key gives null.
const Template* find_template(const QString& key) {
    for (const Template& t : templates())
        if (t.key == key) return &t;
    return nullptr;
}

// Letters and digits need no quoting in a shell, so Pick::commands can paste the result straight
// into a docker command line. Other characters in the alphabet would end that.
QString new_database_password() {
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString out;
    // sizeof counts the closing zero byte: 26 + 26 + 10 characters make 63 bytes, and the minus
    // one leaves 62. bounded(62) gives 0 to 61, so the zero byte cannot be drawn.
    for (int i = 0; i < 24; ++i)
        out += QLatin1Char(ALPHABET[QRandomGenerator::system()->bounded(int(sizeof(ALPHABET) - 1))]);
    return out;
}

// Finds the option whose key was stored for this question. A missing or unknown answer gives the
// first option, so `options` must not be empty: front() on an empty vector is undefined. The
// result refers into `choice` and lasts no longer than it.
const Option& Pick::selected(const Choice& choice) const {
    const auto it = choices.find(choice.key);
    if (it != choices.end())
        for (const Option& o : choice.options)
            if (o.key == it->second) return o;
    return choice.options.front();
}

std::vector<const Option*> Pick::options() const {
    std::vector<const Option*> out;
    if (!tmpl) return out;
    // `c` has to be a reference. selected() returns a reference into it, so a copy made on each
    // turn would leave dangling pointers in `out`.
    for (const Choice& c : tmpl->choices)
        out.push_back(&selected(c));
    return out;
}

// Takes the part's own commands first, then those of the chosen options. The password is a member
// drawn when the Pick is made and copied with it, so repeated calls give the same start command.
std::vector<Json> Pick::commands() const {
    std::vector<Json> out;
    if (!tmpl) return out;
    auto add = [&](const Json& command) {
        // Works on a copy because the original belongs to the shared table: filling in the mark
        // there would hand this pick's password to later picks.
        Json copy = command;
        // Strings, and objects without a text under "command", go through unchanged.
        if (copy.is_object() && copy.contains("command") && copy["command"].is_string()) {
            QString text = to_qstring(copy["command"]);
            text.replace(PASSWORD_MARK, database_password);
            copy["command"] = text.toStdString();
        }
        out.push_back(copy);
    };
    for (const Json& c : tmpl->commands)
        add(c);
    for (const Option* o : options())
        for (const Json& c : o->commands)
            add(c);
    return out;
}

QStringList Pick::notes() const {
    QStringList out;
    for (const Option* o : options())
        if (!o->note.isEmpty()) out << o->note;
    return out;
}

// A backend with no stored answers gives "Backend (JavaScript (Node), SQLite)"; a part that asks
// nothing gives its bare label, without brackets.
QString Pick::summary() const {
    if (!tmpl) return {};
    if (tmpl->choices.empty()) return tmpl->label;
    QStringList parts;
    for (const Option* o : options())
        parts << o->short_label();
    return tmpl->label + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// A link with a blank address is dropped even if it has a label; an address without a label is
// called "Link". Order and duplicates stay as they were typed.
std::vector<std::pair<QString, QString>> Intro::clean_links() const {
    std::vector<std::pair<QString, QString>> out;
    for (const auto& [label, address] : links) {
        const QString a = address.trimmed();
        if (a.isEmpty()) continue;
        const QString l = label.trimmed();
        out.emplace_back(l.isEmpty() ? QStringLiteral("Link") : l, a);
    }
    return out;
}

// Links are counted after cleaning, so rows with blank addresses still leave the intro empty.
// assets_folder is not looked at, because it has a value from the start.
bool Intro::empty() const {
    return description.trimmed().isEmpty() && clean_links().empty() && assets.isEmpty();
}

// " My App: v2! " is trimmed, becomes "My-App-v2-", loses the last dash and ends as "my-app-v2".
QString slugify(const QString& title) {
    const QString text = title.trimmed();
    QString out;
    // True inside a run of replaced characters, so ": " adds one dash and not two. A typed "-"
    // counts as a kept character and ends the run.
    bool in_run = false;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // Letters outside ASCII fail this test and are replaced: "Café" ends as "caf".
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                          u == '.' || u == '_' || u == '-';
        if (keep) {
            out += ch;
            in_run = false;
        } else if (!in_run) {
            out += QLatin1Char('-');
            in_run = true;
        }
    }
    // Both ends are trimmed by index before the one copy is made. Dropping dots means that ".."
    // gives an empty name and ".git" gives "git"; an underscore at an end stays.
    qsizetype start = 0;
    qsizetype end = out.size();
    auto strip = [](QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('.'); };
    while (start < end && strip(out[start]))
        ++start;
    while (end > start && strip(out[end - 1]))
        --end;
    return out.mid(start, end - start).toLower();
}

// "/web/" becomes "web", and "///" becomes empty, which stands for the project folder itself.
// Slashes in the middle stay, so "apps/web" is a nested folder. The result cannot start with a
// slash, so the first test in folder_problem matters for text that has not been through here.
QString clean_folder(const QString& text) {
    QString s = text.trimmed();
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && s[start] == QLatin1Char('/'))
        ++start;
    while (end > start && s[end - 1] == QLatin1Char('/'))
        --end;
    return s.mid(start, end - start);
}

// Returns the sentence for the first test that fails. An empty folder passes them all.
QString folder_problem(const QString& folder, const QString& what) {
    if (folder.startsWith(QLatin1Char('/')))
        return QStringLiteral("%1 must be a folder inside the project, not a path from the top of the disk.")
            .arg(what);
    // Compares whole parts, so "a/../b" is refused while "v1..2" and ".config" pass. A double
    // slash gives an empty part, which is accepted.
    for (const QString& part : folder.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return QStringLiteral("%1 cannot use “.” or “..”: it must stay inside the project folder.")
                .arg(what);
    }
    // Covers codes 0 to 31 and 127. A line break, for one, would split the folder's row in the
    // project README table.
    for (const QChar c : folder)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("%1 cannot hold control characters.").arg(what);
    return {};
}

// Picks are handled in order: the first user of a name keeps it and later ones get a number.
// "web", "Web", "web" become "web", "Web-2", "web-3", because `taken` holds lower-case names.
std::vector<Pick> unique_folders(const std::vector<Pick>& picks) {
    std::vector<Pick> out;
    QStringList taken;
    for (const Pick& p : picks) {
        Pick copy = p;
        QString folder = clean_folder(p.folder);
        if (!folder.isEmpty()) {
            if (taken.contains(folder.toLower())) {
                // Ends because `taken` is finite. Candidates are compared with names already given
                // out, not with later picks: "web", "web", "web-2" become "web", "web-2",
                // "web-2-2".
                for (int n = 2;; ++n) {
                    const QString candidate = QStringLiteral("%1-%2").arg(folder).arg(n);
                    if (!taken.contains(candidate.toLower())) {
                        folder = candidate;
                        break;
                    }
                }
            }
            taken << folder.toLower();
        }
        copy.folder = folder;
        out.push_back(copy);
    }
    return out;
}

namespace {

// A null pick is valid and gives the two columns of a layout without parts: chat over terminal,
// then the workbench.
Json columns_for(const Pick* pick) {
    QString title = QStringLiteral("zsh 1");
    if (pick && pick->tmpl)
        title = pick->tmpl->folder.isEmpty() ? pick->tmpl->group.toLower() : pick->tmpl->folder;
    Json chat = Json::object();
    chat["kind"] = "chat";
    chat["session_id"] = "";
    chat["permission_mode"] = "";
    chat["model"] = "";
    Json terminal = Json::object();
    terminal["kind"] = "terminal";
    terminal["title"] = title.toStdString();
    terminal["claude"] = false;
    Json first = Json::object();
    first["w"] = 700;
    // `sizes` holds one number per panel, in the same order: 520 goes with the chat, 220 with the
    // terminal. Change both arrays together.
    first["sizes"] = Json::array({520, 220});
    first["panels"] = Json::array({chat, terminal});

    Json workbench = Json::object();
    workbench["kind"] = "workbench";
    workbench["tabs"] = Json::array();
    workbench["split"] = Json::array({200, 460});
    Json second = Json::object();
    second["w"] = 520;
    second["sizes"] = Json::array({700});
    second["panels"] = Json::array({workbench});

    Json columns = Json::array({first, second});
    if (pick && pick->tmpl && pick->tmpl->device) {
        Json device = Json::object();
        device["kind"] = "device";
        device["serial"] = "";
        Json third = Json::object();
        third["w"] = 360;
        third["sizes"] = Json::array({700});
        third["panels"] = Json::array({device});
        columns.push_back(third);
    }
    return columns;
}

} // namespace

// The distinct folders are worked out on copies, so `raw` keeps its own. The copies carry the
// answers and passwords along, and the commands match those of the original picks.
Json build_layout(const std::vector<Pick>& raw) {
    const std::vector<Pick> picks = unique_folders(raw);
    Json groups = Json::array();
    // With no picks there is still one group, so index 0 in `active` has something to point at.
    if (picks.empty()) {
        Json g = Json::object();
        g["name"] = "Main";
        g["commands"] = Json::array();
        g["columns"] = columns_for(nullptr);
        groups.push_back(g);
    }
    for (const Pick& p : picks) {
        Json g = Json::object();
        g["name"] = p.group().toStdString();
        Json commands = Json::array();
        for (const Json& c : p.commands())
            commands.push_back(c);
        g["commands"] = commands;
        if (!p.folder.isEmpty()) g["cwd"] = p.folder.toStdString();
        g["columns"] = columns_for(&p);
        groups.push_back(g);
    }
    Json layout = Json::object();
    layout["t"] = "groups";
    layout["active"] = 0;
    layout["groups"] = groups;
    return layout;
}

QString part_readme(const QString& title, const Pick& pick) {
    if (!pick.tmpl) return {};
    QStringList lines;
    // The two-argument arg() fills both places in one pass, so a title that holds "%2" is printed
    // as typed.
    lines << QStringLiteral("# %1 — %2").arg(title, pick.tmpl->label);
    lines << QString() << pick.tmpl->hint;
    const QStringList notes = pick.notes();
    if (!notes.isEmpty()) {
        lines << QString();
        for (const QString& n : notes)
            lines << QStringLiteral("- ") + n;
    }
    const std::vector<Json> commands = pick.commands();
    if (!commands.empty()) {
        // A plain command is named by its own text, an object by its title; the command inside the
        // object, where a password may stand, is not printed. For a Node backend the name is
        // "Start a package".
        const Json& c = commands.front();
        const QString first = c.is_string() ? to_qstring(c) : json_string(c, "title");
        lines << QString()
              << QStringLiteral(
                     "Nothing has been set up here yet. The **%1** tab's ☰ menu, beside the terminal "
                     "title, runs “%2” and the rest of this part's commands.")
                     .arg(pick.group(), first);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Sections without content are left out. Folders are printed as they come, so the picks should
// already have been through unique_folders if the table is to agree with the layout.
QString project_readme(const QString& title, const std::vector<Pick>& picks, const Intro& intro,
                       const Created& created) {
    QStringList lines;
    lines << QStringLiteral("# ") + title << QString();
    const QString description = intro.description.trimmed();
    if (!description.isEmpty()) lines << description << QString();
    const auto links = intro.clean_links();
    if (!links.empty()) {
        lines << QStringLiteral("## Design and links") << QString();
        for (const auto& [label, address] : links)
            lines << QStringLiteral("- **%1** — %2").arg(label, address);
        lines << QString();
    }
    // Lists created.assets, the names now in the folder, and not intro.assets, the local files the
    // user chose. `created` must therefore be filled in before this text is made.
    if (!created.assets.isEmpty()) {
        lines << QStringLiteral("## Assets") << QString()
              << QStringLiteral("Starting assets live in `%1/`:").arg(intro.assets_folder) << QString();
        for (const QString& name : created.assets)
            lines << QStringLiteral("- `%1`").arg(name);
        lines << QString();
    }
    if (!picks.empty()) {
        lines << QStringLiteral("## What is in it") << QString() << QStringLiteral("| Folder | Part | Tab |")
              << QStringLiteral("| --- | --- | --- |");
        // An empty folder is shown as ".", since two backticks with nothing between them do not
        // make a code span.
        for (const Pick& p : picks)
            lines << QStringLiteral("| `%1` | %2 | %3 |")
                         .arg(p.folder.isEmpty() ? QStringLiteral(".") : p.folder, p.summary(), p.group());
        lines << QString();
    }
    lines << QStringLiteral("Opened in harrowdeck; each tab's terminals start in its own folder.");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace hd
