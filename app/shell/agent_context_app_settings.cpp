/*
 * Builds the Markdown text of a skill that tells an agent which file holds each app property of a
 * project. inspect_sections looks for marker files under the root and collects a Section of Rows
 * for each stack it finds; describe_app_settings then prints these as tables between a fixed
 * header and fixed rules. Files are tested for existence and not opened, so the text depends on
 * which files are there, not on what they contain.
 */
#include "app/shell/agent_context_app_settings.h"

#include <QDir>
#include <QFileInfo>
#include <vector>

namespace hd {
namespace {

// The two pointers are not owned, so they need string literals or other text that outlives the
// row. `how` lands in a Markdown table cell, where a "|" would start a new column.
struct Row {
    const char* property;
    QString file;
    const char* how;
};

struct Section {
    QString title;
    std::vector<Row> rows;
};

bool is_file(const QString& root, const QString& rel) {
    return QFileInfo(root + QLatin1Char('/') + rel).isFile();
}
bool is_dir(const QString& root, const QString& rel) {
    return QFileInfo(root + QLatin1Char('/') + rel).isDir();
}

// `base` is the Android project's folder relative to `root`: "android" inside a Flutter project,
// empty when the root itself is the Android project. With "android" the first file tried is
// "android/app/build.gradle.kts". Without a Gradle file for the app, no section is added.
void android_section(const QString& root, const QString& base, std::vector<Section>& out) {
    const QString prefix = base.isEmpty() ? QString() : base + QLatin1Char('/');
    QString gradle;
    // The Kotlin script comes first, and the isEmpty test keeps it when both files exist.
    for (const char* name : {"app/build.gradle.kts", "app/build.gradle"})
        if (gradle.isEmpty() && is_file(root, prefix + QLatin1String(name)))
            gradle = prefix + QLatin1String(name);
    if (gradle.isEmpty()) return;
    Section s{QStringLiteral("Android"), {}};
    s.rows.push_back({"package id", gradle, "`applicationId` in `defaultConfig`"});
    s.rows.push_back(
        {"version", gradle, "`versionName` (shown) and `versionCode` (raise by one per release)"});
    const QString strings = prefix + "app/src/main/res/values/strings.xml";
    // The name row points at the strings file when there is one, otherwise at the manifest, whose
    // path is given without checking that it exists.
    if (is_file(root, strings))
        s.rows.push_back({"app name", strings, "the `app_name` string"});
    else
        s.rows.push_back(
            {"app name", prefix + "app/src/main/AndroidManifest.xml", "`android:label` of `<application>`"});
    const QString res = prefix + "app/src/main/res";
    if (is_dir(root, res))
        s.rows.push_back({"icons", res + "/mipmap-*", "replace `ic_launcher` in every density"});
    out.push_back(std::move(s));
}

std::vector<Section> inspect_sections(const QString& root) {
    std::vector<Section> out;
    // In a Flutter project the Android files are looked for under "android" only; otherwise they
    // are looked for at the root. The checks after this branch do not exclude each other, so a
    // project with both package.json and Cargo.toml gets both sections, in this fixed order.
    if (is_file(root, "pubspec.yaml")) {
        out.push_back({QStringLiteral("Flutter / Dart"),
                       {{"package name", "pubspec.yaml", "the `name:` line"},
                        {"version", "pubspec.yaml",
                         "the `version:` line, `name+build` (the build number follows +)"}}});
        android_section(root, QStringLiteral("android"), out);
        // The plist alone decides whether the iOS section appears; the Xcode project file is named
        // without being checked.
        if (is_file(root, "ios/Runner/Info.plist")) {
            out.push_back({QStringLiteral("iOS"),
                           {{"app name", "ios/Runner/Info.plist", "`CFBundleDisplayName`"},
                            {"bundle id", "ios/Runner.xcodeproj/project.pbxproj",
                             "every `PRODUCT_BUNDLE_IDENTIFIER` line"}}});
        }
    } else {
        android_section(root, QString(), out);
    }
    if (is_file(root, "package.json"))
        out.push_back({QStringLiteral("Node / web"),
                       {{"package name", "package.json", "the `name` field"},
                        {"version", "package.json", "the `version` field (or `npm version <new>`)"}}});
    if (is_file(root, "Cargo.toml"))
        out.push_back({QStringLiteral("Rust"),
                       {{"crate name", "Cargo.toml", "`name` under `[package]`"},
                        {"version", "Cargo.toml", "`version` under `[package]`"}}});
    if (is_file(root, "pyproject.toml"))
        out.push_back(
            {QStringLiteral("Python"),
             {{"package name", "pyproject.toml", "`name` under `[project]`"},
              {"version", "pyproject.toml", "`version` under `[project]` (unless it is dynamic)"}}});
    return out;
}

} // namespace

QByteArray describe_app_settings(const QString& root) {
    if (!QFileInfo(root).isDir()) return {};
    const std::vector<Section> sections = inspect_sections(root);
    if (sections.empty()) return {};
    // The block between the "---" lines is frontmatter and has to stay at the very start of the
    // text.
    QString text = QStringLiteral(
        "---\n"
        "name: app-settings\n"
        "description: Where this project keeps its app name, version, package or bundle id and icons. Use it "
        "when asked to rename the app, bump its version, change an identifier or replace an icon.\n"
        "---\n\n"
        "# App settings\n\n"
        "Each property below lives in the file named beside it. Paths are relative to the project folder.\n");
    for (const Section& s : sections) {
        // The leading newline leaves a blank line, which ends the table before it; without one the
        // next heading would follow straight on from the last row.
        text +=
            QStringLiteral("\n## %1\n\n| property | file | how to change it |\n|---|---|---|\n").arg(s.title);
        // A row comes out as "| version | `Cargo.toml` | `version` under `[package]` |". All three
        // values go into one arg call, so a "%1" inside a value is not taken for a placeholder.
        for (const Row& r : s.rows)
            text += QStringLiteral("| %1 | `%2` | %3 |\n")
                        .arg(QString::fromUtf8(r.property), r.file, QString::fromUtf8(r.how));
    }
    text += QStringLiteral("\n## Rules\n\n"
                           "- Change a property in every file listed for it, so the platforms stay in step.\n"
                           "- Read the file first; keep its formatting and change only the value.\n"
                           "- Never invent an identifier: ask the user when a new one is needed.\n");
    return text.toUtf8();
}

} // namespace hd
