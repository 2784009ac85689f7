// The Flutter (with its web folder), Android and Apple detectors.
#include "project_tools/project_info_read.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <map>

using namespace hd::props; // the project-properties records

namespace hd::stack {
namespace {

// With this flag ^ and $ match at line starts and ends, so a pattern such as ^version: finds a key
// at column zero anywhere in a whole file. The YAML helpers below do without it because they split
// the text and match one line at a time.
constexpr auto ML = QRegularExpression::MultilineOption;
constexpr auto DOTALL = QRegularExpression::DotMatchesEverythingOption;

// ---- Flutter

// A YAML scalar as a person reads it: a double-quoted one has its escapes undone (a description
// this program wrote with \u escapes reads back as typed), any other loses its quotes.
QString yaml_scalar(const QString& raw) {
    if (raw.size() >= 2 && raw.startsWith(QLatin1Char('"')) && raw.endsWith(QLatin1Char('"'))) {
        const std::optional<Json> j = try_parse_json(raw.toStdString());
        if (j && j->is_string()) return QString::fromStdString(j->get<std::string>());
    }
    return unquote(raw);
}

// The entries of a top-level block ("dependencies:"): lines at exactly two spaces of indent.
int count_yaml_block(const QString& text, const QString& key) {
    // The caret in the header pattern keeps "dependencies" from matching the "dev_dependencies:"
    // line, and the key is escaped so that it is taken literally.
    const QStringList lines = text.split(QLatin1Char('\n'));
    int i = 0;
    const QRegularExpression head(QStringLiteral("^%1:\\s*$").arg(QRegularExpression::escape(key)));
    while (i < lines.size() && !head.match(lines[i]).hasMatch())
        ++i;
    // A missing block counts as zero, the same result as an empty one.
    if (i >= lines.size()) return 0;
    int count = 0;
    for (++i; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.trimmed().isEmpty()) continue;
        // A non-blank line at column zero belongs to the next top-level key, so the count ends
        // there. Blank lines inside the block were skipped above and do not end it.
        if (!line.startsWith(QLatin1Char(' ')) && !line.startsWith(QLatin1Char('\t'))) break;
        // The third character decides: "  http: ^1.0.0" counts, while "    sdk: flutter" has a
        // space there and is taken as a detail of the entry above it. A package written over two
        // lines therefore counts once.
        if (line.startsWith(QLatin1String("  ")) && line.size() > 2 && !line[2].isSpace()) ++count;
    }
    return count;
}

// Turns the entries of the first indented "assets:" list into asset groups with the file count and
// size found on disk. The text is the pubspec already read by detect_flutter, and root is what the
// entries are resolved against.
void flutter_assets(const QString& root, const QString& text, Profile& profile) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    static const QRegularExpression head(QStringLiteral(R"(^\s+assets:\s*$)"));
    static const QRegularExpression item(QStringLiteral(R"(^\s+-\s)"));
    int i = 0;
    while (i < lines.size() && !head.match(lines[i]).hasMatch())
        ++i;
    // When no header was found, i already equals the number of lines and this increment moves it
    // past the end, so the loop body does not run and no separate check is needed.
    for (++i; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.trimmed().isEmpty()) continue;
        // The first non-blank line that is not a list item, such as "  fonts:", closes the list.
        if (!item.match(line).hasMatch()) break;
        // The entry is peeled in stages: "    - 'assets/images/'" is trimmed, loses its dash, is
        // trimmed again and then loses the quotes at both ends, leaving assets/images/. The second
        // trim has to come before the quote loops, or the space after the dash would hide the
        // opening quote.
        QString name = line.trimmed();
        while (name.startsWith(QLatin1Char('-')))
            name.remove(0, 1);
        name = name.trimmed();
        while (!name.isEmpty() && (name.front() == QLatin1Char('"') || name.front() == QLatin1Char('\'')))
            name.remove(0, 1);
        while (!name.isEmpty() && (name.back() == QLatin1Char('"') || name.back() == QLatin1Char('\'')))
            name.chop(1);
        if (name.isEmpty()) continue;
        const QString path = inside(root, name);
        // An empty result from inside means there is no usable path for this entry, so it is
        // dropped before the disk is touched.
        if (path.isEmpty()) continue;
        AssetGroup group;
        group.label = name;
        group.path = path;
        group.declared = true;
        const QFileInfo info(path);
        if (info.isDir()) {
            // A folder entry is measured by dir_stats, and its capped mark is carried along so
            // that the count and size can be told apart from complete totals.
            const DirStats s = dir_stats(path);
            group.count = s.files;
            group.bytes = s.bytes;
            group.capped = s.capped;
        } else if (info.isFile()) {
            group.count = 1;
            group.bytes = info.size();
        } else {
            // An entry that is declared but matches neither a folder nor a file on disk gets no
            // group.
            continue;
        }
        profile.assets.push_back(std::move(group));
    }
}

// Collects the web names from two files, the manifest and the index page, into one section, then
// adds at most one web icon. Each field keeps the path of the file it was read from, so an edit
// goes back to the right one.
void flutter_web(const QString& root, Profile& profile) {
    Section web{QStringLiteral("Web"), QStringLiteral("web"), {}, {}};
    const QString manifest = join(root, QStringLiteral("web/manifest.json"));
    const Json m = read_json(manifest);
    const std::pair<const char*, const char*> keys[] = {{"name", "Web app name"},
                                                        {"short_name", "Web short name"}};
    for (const auto& [key, label] : keys) {
        Field f =
            make_field(QStringLiteral("web.") + QLatin1String(key), QLatin1String(label), value_text(m, key));
        f.path = manifest;
        // The pattern is built from the key and the value just read, so f.value must be set before
        // this line. If the way the value is read changes, the pattern changes with it.
        f.pattern = json_key_pattern(QLatin1String(key), f.value);
        f.encode = QStringLiteral("json");
        f.validate = QLatin1String(LINE_RE);
        add_field(web, std::move(f));
    }
    const QString index = join(root, QStringLiteral("web/index.html"));
    // One pattern serves for reading the title and for locating it in an edit. Its group stops at
    // the next "<", so it cannot run past the closing tag but may span lines.
    const QString title_re = QStringLiteral("<title>([^<]*)</title>");
    Field title = make_field(QStringLiteral("web.title"), QStringLiteral("Web page title"),
                             decode_xml(first_match(read_text(index), title_re)));
    title.path = index;
    title.pattern = title_re;
    // The value was decoded from XML for display, so the matching encoding is recorded for writing
    // it back. Changing one without the other would leave entities such as &amp; shown raw or
    // written unescaped.
    title.encode = QStringLiteral("xml");
    title.validate = QLatin1String(LINE_RE);
    add_field(web, std::move(title));
    if (!web.fields.empty()) profile.sections.push_back(std::move(web));

    // The list is in order of preference and the loop stops at the first file that exists. A
    // project with both Icon-192.png and favicon.png therefore shows the 192 icon alone.
    for (const char* name : {"icons/Icon-512.png", "icons/Icon-192.png", "favicon.png"}) {
        const QString path = join(root, QStringLiteral("web/") + QLatin1String(name));
        if (is_file(path)) {
            profile.icons.push_back(
                make_icon(path, QStringLiteral("Web icon"), QStringLiteral("web/") + QLatin1String(name)));
            break;
        }
    }
}

} // namespace

// Reads pubspec.yaml once and passes its text to the helpers. It should run before detect_android
// on the same profile, because that function looks for the "flutter" kind added here when it
// explains a missing version name.
void detect_flutter(const QString& root, Profile& profile) {
    const QString pubspec = join(root, QStringLiteral("pubspec.yaml"));
    const QString text = read_text(pubspec);
    // A Dart package whose pubspec does not mention flutter anywhere leaves the profile untouched,
    // as does a missing or empty pubspec.
    if (text.isEmpty() || !text.contains(QLatin1String("flutter"))) return;
    profile.kinds << QStringLiteral("flutter");
    Section s{QStringLiteral("Flutter"), QStringLiteral("flutter"), {}, {}};

    Field version = make_field(QStringLiteral("flutter.version"), QStringLiteral("Version"),
                               first_match(text, QStringLiteral(R"(^version:\s*(\S+))"), ML));
    version.path = pubspec;
    version.pattern = QStringLiteral(R"(^version:\s*(\S+))");
    version.flags = ML;
    // The build number is an optional addition to the shared version rule, so both 1.4.0 and
    // 1.4.0+12 fit. The capture \S+ takes the whole of "1.4.0+12" as one value.
    version.validate = QLatin1String(VERSION_RE) + QStringLiteral(R"((\+\d+)?)");
    version.hint = QStringLiteral("like 1.4.0+12 — the +N after the plus is the build number");
    version.note =
        QStringLiteral("Drives versionName/versionCode on Android and CFBundleShortVersionString on iOS.");
    add_field(s, std::move(version));

    Field description =
        make_field(QStringLiteral("flutter.description"), QStringLiteral("Description"),
                   yaml_scalar(first_match(text, QStringLiteral(R"(^description:\s*(.+)$)"), ML)));
    description.path = pubspec;
    // Unlike the pattern used for reading, this one is lazy and leaves trailing blanks outside the
    // group, so an edit replaces the text of the description and not the space after it.
    description.pattern = QStringLiteral(R"(^description:\s*(.+?)\s*$)");
    description.flags = ML;
    description.encode = QStringLiteral("yaml");
    description.validate = QLatin1String(LINE_RE);
    add_field(s, std::move(description));

    // This field gets an ask text instead of a path and pattern. Renaming the package touches
    // imports across the project, which a single replacement in pubspec.yaml would not cover.
    Field name = make_field(QStringLiteral("flutter.name"), QStringLiteral("Dart package"),
                            first_match(text, QStringLiteral(R"(^name:\s*(\S+))"), ML));
    name.note = QStringLiteral("Every `package:` import in the project starts with this.");
    name.ask =
        QStringLiteral("Rename this Flutter project's Dart package in pubspec.yaml and update every package: "
                       "import that refers to it.");
    add_field(s, std::move(name));
    profile.sections.push_back(std::move(s));

    const QString detail = QStringLiteral("pubspec.yaml");
    // The optional quote and the excluded quote characters strip the quoting, so "  sdk: '>=3.0.0
    // <4.0.0'" gives >=3.0.0 <4.0.0.
    const QString dart = first_match(text, QStringLiteral(R"(^\s+sdk:\s*['"]?([^'"\n]+))"), ML);
    if (!dart.isEmpty()) profile.facts.push_back({QStringLiteral("Dart SDK"), dart, detail});
    // The value must begin with a comparison sign, a caret or a digit. That matters because \s*
    // can cross a line end: for the dependency "  flutter:" followed by "    sdk: flutter" the
    // next character is "s", so it is not mistaken for a version constraint.
    const QString sdk = first_match(text, QStringLiteral(R"(^\s+flutter:\s*['"]?([><=^\d][^'"\n]*))"), ML);
    if (!sdk.isEmpty()) profile.facts.push_back({QStringLiteral("Flutter SDK"), sdk, detail});
    const int deps = count_yaml_block(text, QStringLiteral("dependencies"));
    if (deps != 0) {
        const int dev = count_yaml_block(text, QStringLiteral("dev_dependencies"));
        profile.facts.push_back({QStringLiteral("Dependencies"), QString::number(deps),
                                 dev != 0 ? QStringLiteral("%1 dev dependencies").arg(dev) : QString(),
                                 true});
    }
    QStringList platforms;
    const std::pair<const char*, const char*> folders[] = {{"Android", "android"}, {"iOS", "ios"},
                                                           {"web", "web"},         {"macOS", "macos"},
                                                           {"Windows", "windows"}, {"Linux", "linux"}};
    // A platform is listed when its folder exists; nothing inside the folder is looked at.
    for (const auto& [label, folder] : folders)
        if (is_dir(join(root, QLatin1String(folder)))) platforms << QLatin1String(label);
    if (!platforms.isEmpty())
        profile.facts.push_back({QStringLiteral("Platforms"), platforms.join(QStringLiteral(", ")),
                                 QStringLiteral("folders present in this project")});

    flutter_assets(root, text, profile);

    const QString source = first_match(text, QStringLiteral(R"(^\s+image_path:\s*['"]?([^'"\n]+))"), ML);
    if (!source.isEmpty()) {
        const QString path = inside(root, source);
        // The source image goes to the front of the icon list, ahead of icons that are already
        // there. The web icon is appended afterwards by flutter_web, so the order of these two
        // steps does not change which one comes first.
        if (!path.isEmpty() && is_file(path))
            profile.icons.insert(profile.icons.begin(), make_icon(path, QStringLiteral("Source icon"),
                                                                  QStringLiteral("flutter_launcher_icons")));
    }
    flutter_web(root, profile);
}

// ---- Android

void detect_android(const QString& root, Profile& profile) {
    QString module;
    QString gradle;
    // The first candidate that qualifies wins: the app module of a Flutter project, then that of a
    // plain Android project, then the root itself when it is the module.
    for (const char* candidate : {"android/app", "app", ""}) {
        const QString dir = join(root, QLatin1String(candidate));
        if (!is_dir(join(dir, QStringLiteral("src/main")))) continue;
        if (is_file(join(dir, QStringLiteral("build.gradle.kts")))) {
            gradle = join(dir, QStringLiteral("build.gradle.kts"));
        } else if (is_file(join(dir, QStringLiteral("build.gradle")))) {
            gradle = join(dir, QStringLiteral("build.gradle"));
        } else {
            // Having src/main is not enough; without a Gradle script next to it the search goes
            // on. When both script kinds exist, the Kotlin one is used.
            continue;
        }
        module = dir;
        break;
    }
    if (module.isEmpty()) return;
    profile.kinds << QStringLiteral("android");
    const QString text = read_text(gradle);
    Section s{QStringLiteral("Android"), QStringLiteral("android"), {}, {}};

    // Reads a value from the Gradle text and keeps the same pattern in the field for editing, so
    // what is shown and what is replaced come from the same match. It captures gradle and text by
    // reference and is used only inside this function.
    auto gradle_field = [&](const char* key, const char* label, const QString& pattern,
                            const QString& validate, const QString& hint) {
        Field f = make_field(QStringLiteral("android.") + QLatin1String(key), QLatin1String(label),
                             first_match(text, pattern));
        f.path = gradle;
        f.pattern = pattern;
        f.validate = validate;
        f.hint = hint;
        return f;
    };
    const QString digits = QLatin1String(WHOLE_NUMBER_RE);
    const QString whole = QStringLiteral("a whole number");

    // The optional equals sign covers both script styles: applicationId "com.example.app" in
    // Groovy and applicationId = "com.example.app" in Kotlin.
    Field app_id = gradle_field("applicationId", "Package name",
                                QStringLiteral(R"(\bapplicationId\s*=?\s*["']([^"']+)["'])"),
                                QLatin1String(PACKAGE_RE), package_hint());
    app_id.note = QStringLiteral(
        "What Google Play knows this app by. Changing it after publishing makes it a different app.");
    // This copy must be made before app_id is moved into the section on the next line, since the
    // namespace check below still needs the value.
    const QString application_id = app_id.value;
    add_field(s, std::move(app_id));

    const QString ns = first_match(text, QStringLiteral(R"(\bnamespace\s*=?\s*["']([^"']+)["'])"));
    // A namespace equal to the application id would only repeat it, so it gets a field just when
    // the two differ. If neither is found, both are empty and the field is left out.
    if (ns != application_id) {
        Field f = make_field(QStringLiteral("android.namespace"), QStringLiteral("Namespace"), ns);
        f.note = QStringLiteral("The R class and generated sources live in this package.");
        f.ask = QStringLiteral(
            "Change this Android module's Kotlin/Java namespace, moving the source directories and "
            "updating every package declaration to match.");
        add_field(s, std::move(f));
    }

    const QString manifest = join(module, QStringLiteral("src/main/AndroidManifest.xml"));
    const QString label = first_match(
        read_text(manifest), QStringLiteral(R"re(<application\b[^>]*android:label="([^"]*)")re"), DOTALL);
    // A label such as @string/app_name is a reference, and its text lives in a resource file. It
    // is reported as a fact without an edit pattern, so that the reference is not overwritten with
    // a literal name.
    if (label.startsWith(QLatin1Char('@'))) {
        profile.facts.push_back({QStringLiteral("App name"), label,
                                 QStringLiteral("a string resource — edit res/values/strings.xml")});
    } else {
        Field f = make_field(QStringLiteral("android.label"), QStringLiteral("App name"), decode_xml(label));
        f.path = manifest;
        // Excluding ">" keeps the match within the opening application tag, so a label on an
        // activity further down is not picked up. The tag may span several lines.
        f.pattern = QStringLiteral(R"re(<application\b[^>]*?android:label="([^"]*)")re");
        f.flags = DOTALL;
        f.encode = QStringLiteral("xml");
        f.validate = QLatin1String(LINE_RE);
        f.note = QStringLiteral("The name under the launcher icon.");
        add_field(s, std::move(f));
    }

    // The pattern wants a quoted literal, and the numeric ones below want digits right after the
    // name. A value taken from a variable, such as versionName flutterVersionName, does not match
    // and yields an empty string.
    add_field(s, gradle_field("versionName", "Version name",
                              QStringLiteral(R"(\bversionName\s*=?\s*["']([^"']+)["'])"),
                              QLatin1String(VERSION_RE), QStringLiteral("like 1.4.0")));
    add_field(s, gradle_field("versionCode", "Version code", QStringLiteral(R"(\bversionCode\s*=?\s*(\d+))"),
                              digits, whole));
    // The optional Version suffix accepts the older and the newer spelling, so "minSdkVersion 21"
    // and "minSdk = 21" both give 21.
    add_field(s, gradle_field("minSdk", "Min SDK", QStringLiteral(R"(\bminSdk(?:Version)?\s*=?\s*(\d+))"),
                              digits, whole));
    add_field(s, gradle_field("targetSdk", "Target SDK",
                              QStringLiteral(R"(\btargetSdk(?:Version)?\s*=?\s*(\d+))"), digits, whole));
    add_field(s, gradle_field("compileSdk", "Compile SDK",
                              QStringLiteral(R"(\bcompileSdk(?:Version)?\s*=?\s*(\d+))"), digits, whole));

    // This looks through the section's own fields, so it has to run after the version field was
    // offered and before the section is moved into the profile.
    const bool has_version_name = std::any_of(s.fields.begin(), s.fields.end(),
                                              [](const Field& f) { return f.key == "android.versionName"; });
    if (profile.has_kind(QStringLiteral("flutter")) && !has_version_name)
        s.note = QStringLiteral("Version comes from pubspec.yaml — Gradle reads it from there.");
    profile.sections.push_back(std::move(s));

    // The absolutePath of the module is its parent folder, so for android/app this looks for
    // android/key.properties.
    if (is_file(join(QFileInfo(module).absolutePath(), QStringLiteral("key.properties"))) ||
        text.contains(QLatin1String("signingConfigs")))
        profile.facts.push_back({QStringLiteral("Android signing"), QStringLiteral("configured"),
                                 QStringLiteral("release builds are signed")});

    const QString res = join(module, QStringLiteral("src/main/res"));
    // Leaving here skips just the icon steps; the section and the facts above are already in the
    // profile.
    if (!is_dir(res)) return;
    QStringList launchers;
    for (const QString& dir : list_dirs(res)) {
        if (!QFileInfo(dir).fileName().startsWith(QLatin1String("mipmap-"))) continue;
        for (const QString& f : list_files(dir)) {
            const QString name = QFileInfo(f).fileName();
            // The prefix also lets in variants such as ic_launcher_round.png. The candidates from
            // all mipmap- folders are pooled and largest_png chooses among them.
            if (name.startsWith(QLatin1String("ic_launcher")) && name.endsWith(QLatin1String(".png")))
                launchers << f;
        }
    }
    // The icon's last argument is the name of the folder that holds the file, such as
    // mipmap-xxxhdpi: absolutePath drops the file name and fileName keeps the last part of what
    // remains.
    if (const std::optional<QString> best = largest_png(launchers))
        profile.icons.push_back(make_icon(*best, QStringLiteral("Android launcher"),
                                          QFileInfo(QFileInfo(*best).absolutePath()).fileName()));
    if (is_file(join(res, QStringLiteral("mipmap-anydpi-v26/ic_launcher.xml"))))
        profile.facts.push_back({QStringLiteral("Android icon"), QStringLiteral("adaptive"),
                                 QStringLiteral("foreground + background layers, mipmap-anydpi-v26")});
}

// ---- Apple

namespace {

// How deep the icon-set search goes below an app folder.
constexpr int APPLE_ICON_DEPTH = 6;

// Looks at all direct subfolders before entering any of them, so a set right below dir wins over
// one nested in a sibling. Returns the first set found, or nothing.
std::optional<QString> find_appiconset(const QString& dir, int depth) {
    for (const QString& sub : list_dirs(dir)) {
        const QFileInfo info(sub);
        if (info.isSymLink()) continue;
        if (info.fileName() == QLatin1String("AppIcon.appiconset")) return sub;
    }
    // The limit is tested after the scan above, so a call at depth 6 still checks its own
    // subfolders but does not go further down.
    if (depth >= APPLE_ICON_DEPTH) return std::nullopt;
    for (const QString& sub : list_dirs(dir)) {
        const QFileInfo info(sub);
        const QString name = info.fileName();
        // Linked folders are not entered, which keeps the search from looping or leaving the
        // project. Hidden folders, the shared skip list and DerivedData are passed over to save
        // time.
        if (info.isSymLink() || name.startsWith(QLatin1Char('.')) || SKIP_DIRS.contains(name) ||
            name == QLatin1String("DerivedData"))
            continue;
        if (std::optional<QString> found = find_appiconset(sub, depth + 1)) return found;
    }
    return std::nullopt;
}

// Adds the name and version entries of one Info.plist to the section. The platform string becomes
// the key prefix, giving keys such as ios.CFBundleVersion.
void plist_fields(const QString& platform, const QString& plist, Section& s) {
    const QString text = read_text(plist);
    const std::pair<const char*, const char*> keys[] = {{"CFBundleDisplayName", "App name"},
                                                        {"CFBundleName", "Bundle name"},
                                                        {"CFBundleShortVersionString", "Version"},
                                                        {"CFBundleVersion", "Build number"}};
    for (const auto& [key, label] : keys) {
        const QString pattern =
            QStringLiteral("<key>%1</key>\\s*<string>([^<]*)</string>").arg(QLatin1String(key));
        const QString raw = first_match(text, pattern);
        Field f = make_field(platform + QLatin1Char('.') + QLatin1String(key), QLatin1String(label), raw);
        f.path = plist;
        // A value such as $(FLUTTER_BUILD_NAME) is a build variable. It stays as written and gets
        // a note but no pattern, so an edit cannot replace the variable with fixed text.
        if (raw.startsWith(QLatin1String("$("))) {
            f.note = raw.contains(QLatin1String("FLUTTER"))
                         ? QStringLiteral("Filled in at build time from pubspec.yaml")
                         : QStringLiteral("Filled in at build time from the target's build settings");
        } else {
            // Decoding waits until the variable case is ruled out: "Salt &amp; Ink" is shown as
            // "Salt & Ink", and the xml encoding reverses this on writing.
            f.value = decode_xml(raw);
            f.pattern = pattern;
            f.encode = QStringLiteral("xml");
            f.validate = QLatin1String(LINE_RE);
            if (QLatin1String(key) == QLatin1String("CFBundleDisplayName"))
                f.note = QStringLiteral("The name under the icon on the home screen.");
        }
        add_field(s, std::move(f));
    }
}

void pbxproj_fields(const QString& platform, const QString& pbxproj, Section& s) {
    const QString pattern = QStringLiteral(R"(PRODUCT_BUNDLE_IDENTIFIER\s*=\s*([^;\n]+);)");
    const QString text = read_text(pbxproj);
    // The map sorts by identifier and would lose the order in the file, so the vector keeps the
    // order of first appearance, which settles full ties later.
    std::vector<QString> order;
    std::map<QString, int> counts;
    auto it = regex(pattern).globalMatch(text);
    while (it.hasNext()) {
        QString id = it.next().captured(1).trimmed();
        id.remove(QLatin1Char('"'));
        if (id.isEmpty()) continue;
        // Indexing creates a missing entry with zero, so the test is true at the first sighting
        // alone and each identifier enters the vector once, while the count keeps rising.
        if (counts[id]++ == 0) order.push_back(id);
    }
    // A test target's identifier is never the app's: a Flutter macOS project names only its
    // RunnerTests identifier here (the app's own lives in AppInfo.xcconfig).
    std::vector<QString> apps;
    for (const QString& id : order)
        if (!id.endsWith(QLatin1String("Tests"))) apps.push_back(id);
    // With nothing but test identifiers there is no value to offer, so no field is added. For a
    // Flutter macOS project the identifier then comes from xcconfig_fields.
    if (apps.empty()) return;
    // The app's own identifier: the commonest, and among those the shortest (a test target adds
    // a suffix to it); first seen on a full tie.
    QString primary = apps.front();
    // With com.example.app and com.example.app.Widget three times each, the counts tie and the
    // shorter one wins. Had the widget's identifier appeared four times, it would win on count.
    // Both comparisons are strict, so an equal rival does not displace the earlier one.
    for (const QString& id : apps) {
        const int c = counts[id];
        const int best = counts[primary];
        if (c > best || (c == best && id.size() < primary.size())) primary = id;
    }
    Field f =
        make_field(platform + QStringLiteral(".bundleId"), QStringLiteral("Bundle identifier"), primary);
    f.path = pbxproj;
    f.pattern = pattern;
    // The pattern also matches identifiers of other targets, so it cannot single out the app's on
    // its own; the mode travels with it for that reason.
    f.mode = QStringLiteral("all_equal");
    f.validate = QLatin1String(PACKAGE_RE);
    f.hint = package_hint();
    const int copies = counts[primary];
    // This counts the unfiltered list, so a test identifier that was left out of apps still counts
    // as another one and brings up the note about the test target.
    const bool others = order.size() > 1;
    if (copies > 1) {
        f.note = QStringLiteral("%1 build configurations share it").arg(copies);
        if (others) f.note += QStringLiteral(" — the test target keeps its own.");
    } else if (others) {
        f.note = QStringLiteral("The test target keeps its own.");
    }
    add_field(s, std::move(f));
}

void xcconfig_fields(const QString& platform, const QString& xcconfig, Section& s) {
    const QString text = read_text(xcconfig);
    const std::pair<const char*, const char*> keys[] = {{"PRODUCT_NAME", "App name"},
                                                        {"PRODUCT_BUNDLE_IDENTIFIER", "Bundle identifier"},
                                                        {"PRODUCT_COPYRIGHT", "Copyright"}};
    for (const auto& [key, label] : keys) {
        // The lazy group followed by \s*$ drops trailing blanks, so "PRODUCT_NAME = my_app  "
        // gives my_app. The % placeholder is filled with the key before the pattern is used.
        const QString pattern = QStringLiteral(R"(^\s*%1\s*=\s*(.+?)\s*$)").arg(QLatin1String(key));
        Field f = make_field(platform + QLatin1Char('.') + QLatin1String(key), QLatin1String(label),
                             unquote(first_match(text, pattern, ML)));
        f.path = xcconfig;
        f.pattern = pattern;
        f.flags = ML;
        // The identifier must fit the package rule, while the two free-text values need only fit
        // the single-line rule.
        f.validate = QLatin1String(
            QLatin1String(key) == QLatin1String("PRODUCT_BUNDLE_IDENTIFIER") ? PACKAGE_RE : LINE_RE);
        if (QLatin1String(key) == QLatin1String("PRODUCT_BUNDLE_IDENTIFIER")) f.hint = package_hint();
        add_field(s, std::move(f));
    }
}

} // namespace

// Finds the Apple app folders first, then runs the same steps for each: plist, project file,
// xcconfig, icon. A project with both ios/Runner and macos/Runner gets two sections and two kinds.
void detect_apple(const QString& root, Profile& profile) {
    struct App {
        QString platform;
        QString folder;
    };
    std::vector<App> apps;
    if (is_dir(join(root, QStringLiteral("ios/Runner"))))
        apps.push_back({QStringLiteral("iOS"), join(root, QStringLiteral("ios"))});
    if (is_dir(join(root, QStringLiteral("macos/Runner"))))
        apps.push_back({QStringLiteral("macOS"), join(root, QStringLiteral("macos"))});
    // The root is searched for an Xcode project only when neither Runner folder exists, which
    // covers a native project. However many projects are there, a single entry for the root is
    // added.
    if (apps.empty()) {
        const QStringList projects =
            QDir(root).entryList({QStringLiteral("*.xcodeproj")}, QDir::Dirs, QDir::Name);
        if (!projects.isEmpty()) apps.push_back({QStringLiteral("Apple"), root});
    }
    for (const App& app : apps) {
        const QString kind = app.platform.toLower();
        profile.kinds << kind;
        // The fallback platform "Apple" has the kind "apple", which is not "ios", so its section
        // takes "macos" here while its field keys still start with "apple.".
        Section s{app.platform,
                  kind == QLatin1String("ios") ? QStringLiteral("ios") : QStringLiteral("macos"),
                  {},
                  {}};

        QStringList plists;
        for (const QString& sub : list_dirs(app.folder))
            if (is_file(join(sub, QStringLiteral("Info.plist"))))
                plists << join(sub, QStringLiteral("Info.plist"));
        // Sorting makes the choice independent of the order in which folders are listed.
        // Runner/Info.plist comes before RunnerTests/Info.plist because "/" sorts before "T", so
        // the app's own file is taken.
        plists.sort();
        // If no direct subfolder holds an Info.plist, the one in the app folder itself is tried,
        // and the check on the next line covers the case where that is missing too.
        QString plist = plists.isEmpty() ? join(app.folder, QStringLiteral("Info.plist")) : plists.front();
        if (is_file(plist)) plist_fields(kind, plist, s);

        QStringList pbxprojs;
        for (const QString& name :
             QDir(app.folder).entryList({QStringLiteral("*.xcodeproj")}, QDir::Dirs, QDir::Name)) {
            const QString p = join(app.folder, name + QStringLiteral("/project.pbxproj"));
            // A project bundle without a project.pbxproj inside is left out, so the first entry of
            // the sorted list is a file that exists.
            if (is_file(p)) pbxprojs << p;
        }
        pbxprojs.sort();
        if (!pbxprojs.isEmpty()) pbxproj_fields(kind, pbxprojs.front(), s);

        const QString xcconfig = join(app.folder, QStringLiteral("Runner/Configs/AppInfo.xcconfig"));
        if (is_file(xcconfig)) xcconfig_fields(kind, xcconfig, s);
        profile.sections.push_back(std::move(s));

        // The icon needs both steps to succeed: a set without any PNG adds nothing. The section
        // has already been pushed, so a missing icon does not affect it.
        if (const std::optional<QString> set = find_appiconset(app.folder, 0))
            if (const std::optional<QString> best = largest_png(pngs_in(*set)))
                profile.icons.push_back(make_icon(*best, app.platform + QStringLiteral(" app icon"),
                                                  QStringLiteral("Assets.xcassets")));
    }
}

} // namespace hd::stack
