// Inspecting a folder: the detectors in order, the undeclared asset folders, the title; and the
// app-settings skill text made from the result.
#include "project_tools/project_info.h"

#include "project_tools/project_info_read.h"

#include <QFileInfo>

using namespace hd::props; // the project-properties records

namespace hd {
namespace {

using Detector = void (*)(const QString&, Profile&);
// The table runs from first to last on one shared Profile, so a later detector is handed what the
// earlier ones already added. Moving a row therefore changes the order of kinds, and of any
// sections, icons and facts the detectors append.
constexpr Detector DETECTORS[] = {stack::detect_flutter, stack::detect_android, stack::detect_apple,
                                  stack::detect_tauri,   stack::detect_node,    stack::detect_python,
                                  stack::detect_php,     stack::detect_rust};

const char* const COMMON_ASSET_DIRS[] = {"assets", "images",    "img",   "static",
                                         "public", "resources", "fonts", "media"};
// Limits the whole list, not each parent: the root and its subfolders share these slots.
constexpr size_t MAX_GENERIC_ASSETS = 6;

// The first row whose kind the profile has gives the title, so the order of rows is a ranking. A
// profile holding both "tauri" and "node" becomes "Tauri desktop app" because that row comes
// earlier; with "node" on top it would read "Node project". Kinds are compared exactly, case
// included.
const std::pair<const char*, const char*> TITLES[] = {
    {"flutter", "Flutter app"}, {"tauri", "Tauri desktop app"}, {"electron", "Electron desktop app"},
    {"laravel", "Laravel app"}, {"android", "Android app"},     {"ios", "iOS app"},
    {"macos", "macOS app"},     {"python", "Python project"},   {"php", "PHP project"},
    {"rust", "Rust project"},   {"node", "Node project"},
};

// Asset folders found by their usual names when no manifest declared any.
void generic_assets(const QString& root, Profile& profile) {
    // The root goes in first, so its own asset folders take slots before those of its subfolders.
    // Only direct children become parents; nothing deeper is searched by name.
    QStringList parents{root};
    for (const QString& dir : stack::list_dirs(root)) {
        const QString name = QFileInfo(dir).fileName();
        if (name.startsWith(QLatin1Char('.')) || stack::SKIP_DIRS.contains(name)) continue;
        parents << dir;
    }
    for (const QString& parent : parents)
        for (const char* name : COMMON_ASSET_DIRS) {
            // Tested before each lookup and leaves both loops at once, so a full list costs no
            // further folder walks.
            if (profile.assets.size() >= MAX_GENERIC_ASSETS) return;
            const QString path = stack::join(parent, QLatin1String(name));
            // is_dir follows links, so a link to a folder passes it; the second test drops such a
            // link, which could point outside the project or at a folder already listed.
            if (!stack::is_dir(path) || QFileInfo(path).isSymLink()) continue;
            const stack::DirStats s = stack::dir_stats(path);
            // dir_stats passes over dot files and skipped subfolders, so a folder holding nothing
            // else counts as zero here and uses up no slot.
            if (s.files < 1) continue;
            // `declared` keeps its default of false, which is what makes describe write "found by
            // name" for this group.
            AssetGroup group;
            group.label = rel(root, path);
            group.path = path;
            group.count = s.files;
            group.bytes = s.bytes;
            group.capped = s.capped;
            profile.assets.push_back(std::move(group));
        }
}

} // namespace

// A path that is no folder comes back with only `root` set, so empty() is true and describe
// returns an empty text. Otherwise the steps depend on their order: the detectors fill the
// profile, then the gaps are filled, bare sections dropped and the title picked from the collected
// kinds.
Profile inspect(const QString& root_text) {
    Profile profile;
    const QFileInfo info(root_text);
    // The absolute form matters further on: paths joined onto it do not depend on the working
    // directory, and stack::inside accepts a name only under an absolute root.
    profile.root = info.isDir() ? info.absoluteFilePath() : root_text;
    if (!info.isDir()) return profile;
    const QString root = profile.root;
    for (Detector detect : DETECTORS) {
        // A detector that trips keeps what it had added; the next one still runs.
        try {
            detect(root, profile);
        } catch (const std::exception&) {
        }
    }
    // Must follow the detectors: a single asset group from any of them turns the search by name
    // off completely.
    if (profile.assets.empty()) generic_assets(root, profile);
    // A section left with neither fields nor a problem would still make profile.empty() false, and
    // describe would then write a skill text with nothing to point at. One with a problem stays,
    // since its message has to be shown.
    std::erase_if(profile.sections, [](const Section& s) { return s.fields.empty() && s.problem.isEmpty(); });
    profile.title = QStringLiteral("Project");
    for (const auto& [kind, title] : TITLES)
        if (profile.has_kind(QLatin1String(kind))) {
            profile.title = QLatin1String(title);
            break;
        }
    return profile;
}

// Collects the text line by line and joins it at the end; an empty QString in the list becomes a
// blank line. Each optional block writes its heading only when it has something to list.
QString describe(const Profile& profile) {
    if (profile.empty()) return {};
    // The fallback serves profiles built elsewhere, since inspect gives every folder a title.
    const QString title = profile.title.isEmpty() ? QStringLiteral("This project") : profile.title;
    // The lines between the two "---" are YAML front matter and have to open the text. `>-` folds
    // the indented lines below it into one description, so each of them needs its two leading
    // spaces.
    QStringList lines = {
        QStringLiteral("---"),
        QStringLiteral("name: app-settings"),
        QStringLiteral("description: >-"),
        QStringLiteral("  Where this project keeps its app name, version, package/bundle identifier,"),
        QStringLiteral("  launcher icons and assets, and how to change them without breaking the"),
        QStringLiteral("  build. Use whenever the user asks to bump or set a version, rename the app,"),
        QStringLiteral("  change the package name, bundle id or display name, swap the app icon, or"),
        QStringLiteral("  asks where any of those live."),
        QStringLiteral("---"),
        QString(),
        QStringLiteral("# This project's app settings"),
        QString(),
        QStringLiteral("%1. harrowdeck detected the properties below by reading the files named").arg(title),
        QStringLiteral("here, and its **Project** panel edits the ones marked *panel* directly — if the"),
        QStringLiteral("user is asking you to change one of those, say it is one click away in the"),
        QStringLiteral("panel, then do it if they still want you to."),
        QString(),
        QStringLiteral("Paths are relative to the project root. Values are deliberately not recorded"),
        QStringLiteral("here: read the file when you need the current one, so you can never report a"),
        QStringLiteral("stale version number."),
        QString(),
    };
    const QString& root = profile.root;
    // Puts a path in backticks, relative to the root; rel hands back a path outside the root
    // unchanged, so such a file is shown with its full path.
    auto code = [&](const QString& path) { return QLatin1Char('`') + rel(root, path) + QLatin1Char('`'); };

    for (const Section& s : profile.sections) {
        if (s.fields.empty()) continue; // only a file that did not read: nothing to point at
        lines << QStringLiteral("## ") + s.name << QString();
        if (!s.note.isEmpty()) lines << s.note << QString();
        lines << QStringLiteral("| Property | Where | How to change it |")
              << QStringLiteral("| --- | --- | --- |");
        for (const Field& f : s.fields) {
            // A field without a path gets a dash here and can never be editable(), so its last
            // column comes from `ask` or `note`.
            const QString where = f.path.isEmpty() ? QStringLiteral("—") : code(f.path);
            QString how;
            // The first case that holds wins: an editable field shows the panel text even if it
            // also has an `ask` or a `note`, and `ask` goes before `note`. A field with none of
            // them reads "read-only".
            if (f.editable()) {
                how = QStringLiteral("panel — or edit the value in place");
                if (f.mode == QLatin1String("all_equal"))
                    how += QStringLiteral("; every copy of it in that file must match");
            } else if (!f.ask.isEmpty()) {
                how = QStringLiteral("not a one-line edit: ") + f.ask;
            } else {
                how = f.note.isEmpty() ? QStringLiteral("read-only") : f.note;
            }
            // The three-argument arg() fills all places in one pass, so a "%2" inside a label or
            // note stays as text; chained calls would replace it.
            lines << QStringLiteral("| %1 | %2 | %3 |").arg(f.label, where, how);
        }
        lines << QString();
    }
    if (!profile.icons.empty()) {
        lines << QStringLiteral("## Icons") << QString();
        for (const AppIcon& icon : profile.icons) {
            QString line = QStringLiteral("- **") + icon.label + QStringLiteral("**");
            // The brackets are left out when there is neither a pixel size nor a file extension;
            // otherwise the line shows for example "(512×512)" or "(ICNS)".
            const QString size = icon.size_text();
            if (!size.isEmpty()) line += QStringLiteral(" (") + size + QLatin1Char(')');
            lines << line + QStringLiteral(" — ") + code(icon.path);
        }
        lines
            << QString()
            << QStringLiteral(
                   "Replacing an icon means replacing every size in its set, not just the largest one; if a "
                   "generator (flutter_launcher_icons, electron-builder, `tauri icon`) is configured, re-run "
                   "it instead of editing the generated files.")
            << QString();
    }
    if (!profile.assets.empty()) {
        lines << QStringLiteral("## Assets") << QString();
        for (const AssetGroup& a : profile.assets)
            lines << QStringLiteral("- ") + code(a.path) + QStringLiteral(" — ") +
                         (a.declared ? QStringLiteral("declared in the project's manifest")
                                     : QStringLiteral("found by name, not declared anywhere"));
        lines << QString();
    }
    // Gathered in a list of their own first, because the heading may be written only if a fact
    // remains after the volatile ones are passed over.
    QStringList facts;
    for (const Fact& f : profile.facts) {
        if (f.is_volatile) continue;
        QString line = QStringLiteral("- ") + f.label + QStringLiteral(": ") + f.value;
        if (!f.detail.isEmpty()) line += QStringLiteral(" — ") + f.detail;
        facts << line;
    }
    if (!facts.isEmpty())
        lines << QStringLiteral("## Also true of this project") << QString() << facts << QString();
    lines
        << QStringLiteral("## Rules") << QString()
        << QStringLiteral("- Change the value in place. Reformatting a build file, reordering keys or "
                          "rewriting JSON with "
                          "a different indent makes a one-line change unreviewable.")
        << QStringLiteral("- A version usually lives in more than one place per platform. Change the one "
                          "named above and "
                          "let the build derive the rest, rather than hard-coding copies.")
        << QStringLiteral(
               "- Changing a package name or bundle identifier after release makes it a different app to the "
               "store. Say so before doing it.");
    // join puts line breaks only between lines, so the last one is added to end the text with a
    // newline.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace hd
