// The Tauri, Node and Electron, Python, PHP and Laravel, and Rust detectors.
#include "project_tools/project_info_read.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

using namespace hd::props; // the project-properties records

namespace hd::stack {
namespace {

// Lets ^ match at the start of every line. Without it the anchored patterns below would match only
// at the very start of a file.
constexpr auto ML = QRegularExpression::MultilineOption;

// A field read from a parsed JSON file, written back through its key's pattern.
Field json_field(const QString& key, const QString& label, const QString& value, const QString& path,
                 const char* json_key, const QString& validate) {
    Field f = make_field(key, label, value);
    f.path = path;
    // The pattern is built from the key and the value just read, so it is tied to the text as it
    // stood at detection.
    f.pattern = json_key_pattern(QLatin1String(json_key), value);
    f.encode = QStringLiteral("json");
    f.validate = validate;
    return f;
}

// A field read from a parsed TOML file; `tables` names the tables it may be written in.
Field toml_field(const QString& key, const QString& label, const QString& value, const QString& path,
                 const char* toml_key, const QString& validate, const QString& tables) {
    Field f = make_field(key, label, value);
    f.path = path;
    f.pattern = toml_key_pattern(QLatin1String(toml_key), value);
    f.flags = ML;
    f.encode = QStringLiteral("toml");
    f.validate = validate;
    // A negative lookahead turns the allowed tables into a skip rule. For "project" it matches
    // "tool.black" or "project.urls", which are skipped, but not "project" itself. The names go in
    // as regular expression text, so a caller must escape dots, as in tool\.poetry.
    f.skip_tables = QStringLiteral("^(?!(?:%1)$)").arg(tables);
    return f;
}

// Compares the section's exact display name; detect_rust() uses it to avoid adding a second Rust
// card.
bool has_section(const Profile& profile, const QString& name) {
    return std::any_of(profile.sections.begin(), profile.sections.end(),
                       [&](const Section& s) { return s.name == name; });
}

} // namespace

// ---- Tauri

void detect_tauri(const QString& root, Profile& profile) {
    QString config;
    Json conf;
    // The usual src-tauri folder is tried first. A file that yields no data counts as absent, so
    // the next candidate gets its turn, and the path is kept with the data because the fields
    // write back to it.
    for (const char* candidate : {"src-tauri/tauri.conf.json", "tauri.conf.json"}) {
        const QString path = join(root, QLatin1String(candidate));
        Json j = read_json(path);
        if (!j.empty()) {
            config = path;
            conf = std::move(j);
            break;
        }
    }
    if (config.isEmpty()) return;
    profile.kinds << QStringLiteral("tauri");
    // Tauri 2 keeps the name and version at the top; Tauri 1 kept them under "package".
    const Json* package = object_member(conf, "package");
    // The top level wins over "package": with version "2.1.0" at the top and "1.0.0" under
    // "package", the card shows 2.1.0. An empty result means neither place has the key.
    auto top = [&](const char* key) {
        QString v = value_text(conf, key);
        if (v.isEmpty() && package) v = value_text(*package, key);
        return v;
    };
    // The bundle block sits at the top in the newer layout and under "tauri" in the older one. It
    // is needed only as the second place to look for the identifier.
    const Json* bundle = object_member(conf, "bundle");
    if (!bundle)
        if (const Json* tauri = object_member(conf, "tauri")) bundle = object_member(*tauri, "bundle");
    QString identifier = value_text(conf, "identifier");
    if (identifier.isEmpty() && bundle) identifier = value_text(*bundle, "identifier");

    Section s{QStringLiteral("Tauri"), QStringLiteral("rust"), {}, {}};
    add_field(s, json_field(QStringLiteral("tauri.productName"), QStringLiteral("App name"),
                            top("productName"), config, "productName", QLatin1String(LINE_RE)));
    add_field(s, json_field(QStringLiteral("tauri.version"), QStringLiteral("Version"), top("version"),
                            config, "version", QLatin1String(VERSION_RE)));
    // Built as a local first because the hint must be set before the field is moved into the
    // section.
    Field id = json_field(QStringLiteral("tauri.identifier"), QStringLiteral("Bundle identifier"), identifier,
                          config, "identifier", QLatin1String(PACKAGE_RE));
    id.hint = package_hint();
    add_field(s, std::move(id));
    profile.sections.push_back(std::move(s));

    // Icons are looked for beside the config that was found, so src-tauri/tauri.conf.json leads to
    // src-tauri/icons. Without a PNG there, no icon is added.
    const QString icons = join(QFileInfo(config).absolutePath(), QStringLiteral("icons"));
    if (const std::optional<QString> best = largest_png(pngs_in(icons)))
        profile.icons.push_back(make_icon(*best, QStringLiteral("Desktop icon"), rel(root, icons)));
}

// ---- Node and Electron

void detect_node(const QString& root, Profile& profile) {
    const QString path = join(root, QStringLiteral("package.json"));
    const Json pkg = read_json(path);
    // A package.json that gives no data ends the detector before it has touched the profile, so no
    // kind or empty card is left behind.
    if (pkg.empty()) return;
    Json deps = Json::object();
    // Merges both blocks into one map, so a package listed twice counts once. The later block
    // overwrites: react "^17" in dependencies and "^18" in devDependencies is shown as "^18".
    for (const char* block : {"dependencies", "devDependencies"})
        if (const Json* d = object_member(pkg, block))
            for (auto it = d->begin(); it != d->end(); ++it)
                deps[it.key()] = it.value();
    // Looks in the merged map, so electron marks the project from either block. The project then
    // gets the kind "electron" in place of "node", not both.
    const bool electron = deps.contains("electron");
    profile.kinds << (electron ? QStringLiteral("electron") : QStringLiteral("node"));
    Section s{electron ? QStringLiteral("Electron") : QStringLiteral("Node"), QStringLiteral("node"), {}, {}};

    add_field(s, json_field(QStringLiteral("node.productName"), QStringLiteral("App name"),
                            value_text(pkg, "productName"), path, "productName", QLatin1String(LINE_RE)));
    add_field(s, json_field(QStringLiteral("node.version"), QStringLiteral("Version"),
                            value_text(pkg, "version"), path, "version", QLatin1String(VERSION_RE)));
    add_field(s, json_field(QStringLiteral("node.description"), QStringLiteral("Description"),
                            value_text(pkg, "description"), path, "description", QLatin1String(LINE_RE)));
    // The pattern accepts scoped names such as @scope/tool and allows up to 214 characters, npm's
    // own limit.
    Field name =
        json_field(QStringLiteral("node.name"), QStringLiteral("Package name"), value_text(pkg, "name"), path,
                   "name", QStringLiteral(R"([@A-Za-z0-9._/\-]{1,214})"));
    name.note = QStringLiteral("The npm package name — imports and the lockfile use it.");
    add_field(s, std::move(name));
    // Points into pkg, which must stay alive: the same block is read again below for the icon
    // setting.
    const Json* build = object_member(pkg, "build");
    if (build) {
        Field app_id = json_field(QStringLiteral("node.appId"), QStringLiteral("Bundle identifier"),
                                  value_text(*build, "appId"), path, "appId", QLatin1String(PACKAGE_RE));
        app_id.hint = package_hint();
        app_id.note = QStringLiteral("electron-builder's id for the packaged app.");
        add_field(s, std::move(app_id));
    }
    profile.sections.push_back(std::move(s));

    const QString detail = QStringLiteral("package.json");
    if (electron)
        profile.facts.push_back(
            {QStringLiteral("Electron"), value_text(deps, "electron"), QStringLiteral("devDependency")});
    const std::pair<const char*, const char*> frameworks[] = {
        {"next", "Next.js"},  {"react", "React"},           {"vue", "Vue"},
        {"svelte", "Svelte"}, {"@angular/core", "Angular"}, {"vite", "Vite"}};
    // Each match adds its own fact, so a project with both next and react shows two. The value is
    // the version range as written in package.json, not the installed version.
    for (const auto& [dep, label] : frameworks)
        if (deps.contains(dep))
            profile.facts.push_back({QLatin1String(label), value_text(deps, dep), detail});
    // The list stops at six names while the detail gives the full count: nine scripts show six
    // names and "9 in package.json".
    if (const Json* scripts = object_member(pkg, "scripts"); scripts && !scripts->empty()) {
        QStringList names;
        for (auto it = scripts->begin(); it != scripts->end() && names.size() < 6; ++it)
            names << QString::fromStdString(it.key());
        profile.facts.push_back({QStringLiteral("Scripts"), names.join(QStringLiteral(", ")),
                                 QStringLiteral("%1 in package.json").arg(scripts->size())});
    }
    if (!deps.empty())
        profile.facts.push_back({QStringLiteral("Dependencies"), QString::number(deps.size()),
                                 QStringLiteral("runtime + dev"), true});

    // The packaged app's icon: electron-builder's setting, else an icon file in a usual folder.
    QStringList candidates;
    if (build) {
        const QString icon = value_text(*build, "icon");
        // The configured path is used only when inside() gives a path back for it; an unset or
        // rejected setting leaves just the usual places. It is added first, so it wins over them.
        if (const QString path = inside(root, icon); !icon.isEmpty() && !path.isEmpty()) candidates << path;
    }
    // The folder is the outer loop, so all three names in build are tried before assets:
    // build/icon.png, build/icon.icns, build/icon.ico, then assets/icon.png.
    for (const char* folder : {"build", "assets", "resources", "static", "public"})
        for (const char* name : {"icon.png", "icon.icns", "icon.ico"})
            candidates << join(root, QLatin1String(folder) + QLatin1Char('/') + QLatin1String(name));
    // The first usable candidate ends the function, so this detector adds one icon at most.
    // Nothing may be placed after this loop that should run in every case.
    for (const QString& c : candidates) {
        if (is_file(c)) {
            profile.icons.push_back(make_icon(c, QStringLiteral("App icon"), rel(root, c)));
            return;
        }
        // The build setting may name a folder instead of a file. Its largest PNG is taken, and a
        // folder without one falls through to the next candidate.
        if (is_dir(c))
            if (const std::optional<QString> best = largest_png(pngs_in(c))) {
                profile.icons.push_back(make_icon(*best, QStringLiteral("App icon"), rel(root, *best)));
                return;
            }
    }
}

// ---- Python

namespace {

// Serves two callers: detect_python() takes a non-empty result as a sign of a Python project, and
// dunder_version() searches the files. Sorting keeps the choice of the first four the same from
// run to run.
QStringList init_files(const QString& root) {
    QStringList out;
    for (const QString& dir : list_dirs(root))
        if (is_file(join(dir, QStringLiteral("__init__.py"))))
            out << join(dir, QStringLiteral("__init__.py"));
    out.sort();
    return out;
}

void dunder_version(const QString& root, const QString& name, Section& s) {
    QStringList candidates;
    if (!name.isEmpty()) {
        // Import names cannot hold a hyphen, so the distribution "my-tool" is looked up as
        // my_tool/__init__.py and then src/my_tool/__init__.py.
        QString package = name;
        package.replace(QLatin1Char('-'), QLatin1Char('_'));
        candidates << join(root, package + QStringLiteral("/__init__.py"))
                   << join(root, QStringLiteral("src/") + package + QStringLiteral("/__init__.py"));
    }
    // The package named by the project comes first; at most four others follow, which bounds the
    // number of files read. A file listed twice does no harm, because the first match ends the
    // search.
    candidates << init_files(root).mid(0, 4);
    // Takes both __version__ = "1.2" and the single-quoted form, with the bare version in group 1.
    // The anchor leaves out indented or commented lines. The field keeps this same pattern, so
    // reading and writing look at the same spot.
    const QString pattern = QStringLiteral(R"(^__version__\s*[:=]\s*["']([^"']+)["'])");
    for (const QString& c : candidates) {
        const QString v = first_match(read_text(c), pattern, ML);
        if (v.isEmpty()) continue;
        Field f = make_field(QStringLiteral("py.dunder"), QStringLiteral("__version__"), v);
        f.path = c;
        f.pattern = pattern;
        f.flags = ML;
        f.validate = QLatin1String(VERSION_RE);
        // Takes the name of the folder that holds the file: src/my_tool/__init__.py gives "in
        // my_tool/__init__.py", without the src part.
        f.note = QStringLiteral("in %1/__init__.py").arg(QFileInfo(QFileInfo(c).absolutePath()).fileName());
        add_field(s, std::move(f));
        return;
    }
}

// The tables a pyproject.toml keeps its own version in: the project's, Poetry's and tools' own,
// never a dependency's.
const QString PY_VERSION_SKIP = QStringLiteral(
    R"((^|\.)(dependencies|dev-dependencies|optional-dependencies|dependency-groups|group|extras|)"
    R"(build-system|requires|source)(\.|$)|^$)");

void desktop_icons(const QString& root, Profile& profile) {
    static const QStringList suffixes = {QStringLiteral("icns"), QStringLiteral("ico"), QStringLiteral("png"),
                                         QStringLiteral("svg")};
    static const QStringList stems = {QStringLiteral("icon"), QStringLiteral("app"), QStringLiteral("logo"),
                                      QStringLiteral("appicon"), QStringLiteral("app_icon")};
    // The order is the priority: the first folder with any candidate settles the icon, even if a
    // later one holds a larger image. The empty name at the end stands for the project root.
    for (const char* folder :
         {"packaging", "build", "assets", "resources", "icons", "res", "static", "media", "dist", ""}) {
        const QString dir = join(root, QLatin1String(folder));
        if (!is_dir(dir)) continue;
        QStringList candidates;
        QStringList other_icns;
        for (const QString& f : list_files(dir)) {
            const QFileInfo info(f);
            const QString suffix = info.suffix().toLower();
            const QString stem = info.completeBaseName().toLower();
            // A stem needs only to contain one of the words, so "my-logo-dark" counts, and so does
            // "mapping" because of "app".
            const bool named =
                std::any_of(stems.begin(), stems.end(), [&](const QString& s) { return stem.contains(s); });
            if (suffixes.contains(suffix) && named) {
                candidates << f;
            } else if (suffix == QLatin1String("icns")) {
                // An .icns file is an icon whatever its name, so it is kept, but it goes behind
                // the files whose name says icon.
                other_icns << f;
            }
        }
        candidates << other_icns;
        if (candidates.isEmpty()) continue;
        const std::optional<QString> best = largest_png(candidates);
        // Only PNG headers tell sizes apart: with none among them, the first candidate.
        const bool any_png = std::any_of(candidates.begin(), candidates.end(),
                                         [](const QString& c) { return png_size(c).width > 0; });
        // With icon.icns and logo.svg the first in the list is taken. With a readable PNG among
        // them, the largest PNG wins even if an .icns comes earlier.
        const QString chosen = best && any_png ? *best : candidates.front();
        profile.icons.push_back(make_icon(chosen, QStringLiteral("App icon"), QLatin1String(folder)));
        // Only the first .iconset by name is reported, and only from the folder that supplied the
        // icon.
        QStringList iconsets = QDir(dir).entryList({QStringLiteral("*.iconset")}, QDir::Dirs, QDir::Name);
        if (!iconsets.isEmpty())
            profile.facts.push_back({QStringLiteral("Icon sizes"), iconsets.front(),
                                     QStringLiteral("%1 PNGs, rebuilt with iconutil")
                                         .arg(pngs_in(join(dir, iconsets.front())).size())});
        return;
    }
}

} // namespace

void detect_python(const QString& root, Profile& profile) {
    const QString pyproject = join(root, QStringLiteral("pyproject.toml"));
    const QString setup_py = join(root, QStringLiteral("setup.py"));
    const bool has_pyproject = is_file(pyproject);
    // Any one of these signs is enough, down to a bare requirements.txt or a single package
    // folder, so the code below must cope with an empty document.
    const bool triggered = has_pyproject || is_file(setup_py) ||
                           is_file(join(root, QStringLiteral("setup.cfg"))) || !init_files(root).isEmpty() ||
                           is_file(join(root, QStringLiteral("requirements.txt")));
    if (!triggered) return;
    profile.kinds << QStringLiteral("python");
    Section s{QStringLiteral("Python"), QStringLiteral("python"), {}, {}};

    QString toml_error;
    // Without a pyproject.toml the document is an empty object, so the lookups below run unchanged
    // and find nothing. A parse error is put on the card, and detection goes on with the other
    // files.
    const Json doc = has_pyproject ? read_toml(pyproject, &toml_error) : Json::object();
    if (!toml_error.isEmpty()) s.problem = not_toml_note(QStringLiteral("pyproject.toml"), toml_error);
    Json table = Json::object();
    QString table_names;
    // The standard [project] table wins outright; Poetry's table is read only when it is missing,
    // and the two are never merged. table_names must go with the chosen table, as toml_field()
    // builds its skip rule from it.
    if (const Json* project = object_member(doc, "project")) {
        table = *project;
        table_names = QStringLiteral("project");
    } else if (const Json* tool = object_member(doc, "tool")) {
        if (const Json* poetry = object_member(*tool, "poetry")) {
            table = *poetry;
            table_names = QStringLiteral(R"(tool\.poetry)");
        }
    }

    const QString version = value_text(table, "version");
    if (!version.isEmpty()) {
        // Replaces three of the settings toml_field() made. The wider skip rule lets a version in
        // "project" or "tool.something" take part, while "tool.poetry.dependencies" and keys above
        // the first table stay out.
        Field f = toml_field(QStringLiteral("py.version"), QStringLiteral("Version"), version, pyproject,
                             "version", QLatin1String(VERSION_RE), table_names);
        f.encode = QStringLiteral("plain");
        f.mode = QStringLiteral("all_equal");
        f.skip_tables = PY_VERSION_SKIP;
        f.note = QStringLiteral("Keeps every copy in pyproject.toml in step.");
        add_field(s, std::move(f));
    } else if (const auto dyn = table.find("dynamic");
               dyn != table.end() && dyn->is_array() &&
               std::find(dyn->begin(), dyn->end(), Json("version")) != dyn->end()) {
        // Reached when the project lists "version" under dynamic, so pyproject.toml holds no
        // number to edit. The field gets no path or pattern and only explains itself.
        Field f =
            make_field(QStringLiteral("py.version"), QStringLiteral("Version"), QStringLiteral("dynamic"));
        f.note =
            QStringLiteral("Read at build time from the package itself — the field below is the real one.");
        add_field(s, std::move(f));
    }
    add_field(s, toml_field(QStringLiteral("py.description"), QStringLiteral("Description"),
                            value_text(table, "description"), pyproject, "description",
                            QLatin1String(LINE_RE), table_names));
    // Not const: setup.py may supply the name further down, and dunder_version() needs whichever
    // was found.
    QString name = value_text(table, "name");
    // The field has no path or pattern, since a rename also touches the package folder and its
    // imports. It carries a request text for that work in place of a one-line edit.
    Field dist = make_field(QStringLiteral("py.name"), QStringLiteral("Distribution name"), name);
    dist.note = QStringLiteral("What `pip install` calls it; the import name may differ.");
    dist.ask = QStringLiteral("Rename this Python distribution in pyproject.toml, including the package "
                              "directory and every import of it.");
    add_field(s, std::move(dist));

    // setup.py is consulted only when pyproject.toml gave no data at all, so the two files never
    // compete for the same fields.
    if (doc.empty() && is_file(setup_py)) {
        const QString text = read_text(setup_py);
        // The word boundary keeps python_version="3.9" from matching, since an underscore counts
        // as part of the word. Only a quoted literal is found; a version passed in as a variable
        // gives nothing.
        const QString pattern = QStringLiteral(R"(\bversion\s*=\s*["']([^"']+)["'])");
        Field v =
            make_field(QStringLiteral("py.version"), QStringLiteral("Version"), first_match(text, pattern));
        v.path = setup_py;
        v.pattern = pattern;
        v.validate = QLatin1String(VERSION_RE);
        add_field(s, std::move(v));
        const QString setup_name = first_match(text, QStringLiteral(R"(\bname\s*=\s*["']([^"']+)["'])"));
        add_field(s, make_field(QStringLiteral("py.name"), QStringLiteral("Distribution name"), setup_name));
        if (name.isEmpty()) name = setup_name;
    }
    // Must come after both name lookups, and before the section is moved into the profile, as it
    // adds to s.
    dunder_version(root, name, s);
    profile.sections.push_back(std::move(s));

    const QString detail = QStringLiteral("pyproject.toml");
    QString requires_python = value_text(table, "requires-python");
    const auto deps = table.find("dependencies");
    // Poetry states the Python version as an entry of its dependencies table, python = "^3.10". In
    // [project] the dependencies are an array, so the object check keeps this lookup away from
    // them.
    if (requires_python.isEmpty() && deps != table.end() && deps->is_object())
        requires_python = value_text(*deps, "python");
    if (!requires_python.isEmpty())
        profile.facts.push_back({QStringLiteral("Requires Python"), requires_python, detail});
    // Both shapes are accepted: an array of requirement strings in [project], a table keyed by
    // package in Poetry.
    if (deps != table.end() && (deps->is_array() || deps->is_object()) && !deps->empty())
        profile.facts.push_back(
            {QStringLiteral("Dependencies"), QString::number(deps->size()), detail, true});
    // The gui-scripts are a fallback, used only when there are no console scripts; the two are not
    // joined.
    const Json* scripts = object_member(table, "scripts");
    if (!scripts || scripts->empty()) scripts = object_member(table, "gui-scripts");
    if (scripts && !scripts->empty()) {
        QStringList entries;
        // Three entries at most, each like "mytool → mytool.cli:main". A target that is not a
        // string, such as a table, is shown as its JSON text, because reading it as a string would
        // throw.
        for (auto it = scripts->begin(); it != scripts->end() && entries.size() < 3; ++it) {
            const QString target = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                   : QString::fromStdString(it->dump());
            entries << QStringLiteral("%1 → %2").arg(QString::fromStdString(it.key()), target);
        }
        profile.facts.push_back({QStringLiteral("Entry points"), entries.join(QStringLiteral(", ")),
                                 QStringLiteral("console/gui scripts")});
    }

    const QString requirements = join(root, QStringLiteral("requirements.txt"));
    if (is_file(requirements)) {
        int n = 0;
        // Blank lines and comment lines are left out: "requests", an empty line, "# tests" and
        // "pytest" make 2. Trimming also removes the carriage return of Windows line ends.
        for (const QString& line : read_text(requirements).split(QLatin1Char('\n'))) {
            const QString t = line.trimmed();
            if (!t.isEmpty() && !t.startsWith(QLatin1Char('#'))) ++n;
        }
        profile.facts.push_back(
            {QStringLiteral("requirements.txt"), QStringLiteral("%1 packages").arg(n), QString(), true});
    }
    // A .spec file in the project root is taken as PyInstaller's; with several, the first by name
    // supplies both the fact and the icon.
    const QStringList specs = QDir(root).entryList({QStringLiteral("*.spec")}, QDir::Files, QDir::Name);
    if (!specs.isEmpty()) {
        profile.facts.push_back({QStringLiteral("Packaging"), QStringLiteral("PyInstaller"), specs.front()});
        // Accepts the plain form icon='app.ico' and the list form icon=['app.ico'], of which it
        // takes the first entry.
        const QString icon = first_match(read_text(join(root, specs.front())),
                                         QStringLiteral(R"(icon\s*=\s*\[?["']([^"']+)["'])"));
        if (!icon.isEmpty()) {
            // The path comes from a project file, so it is used only if inside() returns one for
            // it and a file is there.
            const QString path = inside(root, icon);
            if (!path.isEmpty() && is_file(path))
                profile.icons.push_back(make_icon(path, QStringLiteral("App icon"), specs.front()));
        }
    }
    if (is_dir(join(root, QStringLiteral(".venv"))))
        profile.facts.push_back(
            {QStringLiteral("Virtualenv"), QStringLiteral(".venv"), QStringLiteral("in the project folder")});
    // Comes last because it is a guess by file name: an icon from the spec file, or one already in
    // the profile when this detector began, keeps it from running.
    if (profile.icons.empty()) desktop_icons(root, profile);
}

// ---- PHP and Laravel

void detect_php(const QString& root, Profile& profile) {
    const QString path = join(root, QStringLiteral("composer.json"));
    const Json composer = read_json(path);
    if (composer.empty()) return;
    // The artisan file in the root, Laravel's command line script, decides between the two kinds;
    // the composer.json fields are the same for both.
    const bool laravel = is_file(join(root, QStringLiteral("artisan")));
    profile.kinds << (laravel ? QStringLiteral("laravel") : QStringLiteral("php"));
    Section s{laravel ? QStringLiteral("Laravel") : QStringLiteral("PHP"),
              laravel ? QStringLiteral("laravel") : QStringLiteral("php"),
              {},
              {}};
    add_field(s, json_field(QStringLiteral("php.name"), QStringLiteral("Package name"),
                            value_text(composer, "name"), path, "name", QLatin1String(LINE_RE)));
    add_field(s,
              json_field(QStringLiteral("php.description"), QStringLiteral("Description"),
                         value_text(composer, "description"), path, "description", QLatin1String(LINE_RE)));
    add_field(s, json_field(QStringLiteral("php.version"), QStringLiteral("Version"),
                            value_text(composer, "version"), path, "version", QLatin1String(VERSION_RE)));

    const QString env = join(root, QStringLiteral(".env"));
    const QString env_text = read_text(env);
    const std::pair<const char*, const char*> keys[] = {
        {"APP_NAME", "App name"}, {"APP_ENV", "Environment"}, {"APP_URL", "App URL"}, {"APP_DEBUG", "Debug"}};
    // The four keys are tried for plain PHP projects too, not just for Laravel. The anchor means a
    // commented line such as #APP_URL=x is not picked up.
    for (const auto& [key, label] : keys) {
        // The rest of the line, never its line break.
        const QString pattern = QStringLiteral("^%1=([^\\r\\n]*)").arg(QLatin1String(key));
        // The pattern captures the raw rest of the line, while the shown value goes through
        // env_value() first. The "env" encoding on the field marks that the two forms differ.
        Field f = make_field(QStringLiteral("env.") + QLatin1String(key), QLatin1String(label),
                             env_value(first_match(env_text, pattern, ML)));
        f.path = env;
        f.pattern = pattern;
        f.flags = ML;
        f.encode = QStringLiteral("env");
        f.validate = QLatin1String(LINE_RE);
        f.note = QStringLiteral("Local only — .env is not committed.");
        add_field(s, std::move(f));
    }
    profile.sections.push_back(std::move(s));

    // These facts are Composer's constraints as written, for example "^8.2", and not the versions
    // installed.
    if (const Json* require = object_member(composer, "require")) {
        const QString detail = QStringLiteral("composer.json");
        const QString php = value_text(*require, "php");
        if (!php.isEmpty()) profile.facts.push_back({QStringLiteral("PHP"), php, detail});
        const QString framework = value_text(*require, "laravel/framework");
        if (!framework.isEmpty()) profile.facts.push_back({QStringLiteral("Laravel"), framework, detail});
    }
}

// ---- Rust

void detect_rust(const QString& root, Profile& profile) {
    QString manifest, broken;
    Json package;
    // The first manifest with a filled [package] table wins. A root Cargo.toml that only declares
    // a workspace has none, so the search goes on to src-tauri.
    for (const char* candidate : {"Cargo.toml", "src-tauri/Cargo.toml"}) {
        const QString path = join(root, QLatin1String(candidate));
        QString toml_error;
        const Json doc = read_toml(path, &toml_error);
        // A manifest that is not TOML is said on the card, not passed over in silence.
        if (!toml_error.isEmpty() && broken.isEmpty())
            broken = not_toml_note(QLatin1String(candidate), toml_error);
        // p points into doc, which lives for one pass of the loop, so the table is copied out
        // before the break.
        if (const Json* p = object_member(doc, "package"); p && !p->empty()) {
            manifest = path;
            package = *p;
            break;
        }
    }
    // Having neither a package nor a parse error means this is no Rust project. A broken manifest
    // alone still counts as one, so that its error can be seen.
    if (manifest.isEmpty() && broken.isEmpty()) return;
    // The kind may already be in the list, so it is checked to keep it from appearing twice.
    if (!profile.has_kind(QStringLiteral("rust"))) profile.kinds << QStringLiteral("rust");
    if (has_section(profile, QStringLiteral("Rust"))) return;
    // The error goes along even when the second manifest was readable: a broken root file with a
    // good src-tauri one gives a filled card that still names the problem.
    Section s{QStringLiteral("Rust"), QStringLiteral("rust"), {}, {}, broken};
    // With only a broken manifest there is no package to read, so the card holds just the problem
    // and no fields.
    if (manifest.isEmpty()) {
        profile.sections.push_back(std::move(s));
        return;
    }
    // Limits the fields to [package] itself. A version under [dependencies.serde] is in a skipped
    // table, so an edit to the crate's version cannot land there.
    const QString table = QStringLiteral("package");
    add_field(s, toml_field(QStringLiteral("rust.name"), QStringLiteral("Crate"), value_text(package, "name"),
                            manifest, "name", QLatin1String(LINE_RE), table));
    add_field(s, toml_field(QStringLiteral("rust.version"), QStringLiteral("Version"),
                            value_text(package, "version"), manifest, "version", QLatin1String(VERSION_RE),
                            table));
    add_field(s, toml_field(QStringLiteral("rust.description"), QStringLiteral("Description"),
                            value_text(package, "description"), manifest, "description",
                            QLatin1String(LINE_RE), table));
    profile.sections.push_back(std::move(s));
}

} // namespace hd::stack
