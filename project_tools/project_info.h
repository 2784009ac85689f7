#pragma once
// What a project's own files say about the app it builds: its name, version, store identifiers,
// launcher icons and asset folders, each with the file it lives in. `inspect` reads them for one
// folder, `write_field` changes one value inside its file without touching anything else, and
// `describe` turns the result into the app-settings skill text for Claude Code.
//
// No widgets and no threads: everything runs on its caller's thread and is cheap (a few dozen
// small reads and bounded folder walks), so nothing is cached.
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <vector>

namespace hd {

// The saved SSH connection is a `Profile` too, and the past-conversation groups have a `Section`:
// a namespace of their own keeps these records apart.
namespace props {

// One property, editable in place or only explained.
struct Field {
    QString key;   // "<stack>.<name>", stable across reads: "flutter.version"
    QString label; // what the form shows: "Version"
    QString value; // as a person reads it: the file's quotes removed, XML entities resolved
    QString path;  // the file holding it; empty when it is not stored as a plain value
    // A pattern whose first group spans exactly the value's characters in the file.
    QString pattern;
    QRegularExpression::PatternOptions flags = QRegularExpression::NoPatternOption;
    QString mode = QStringLiteral("first");   // or "all_equal": every copy that still reads `value`
    QString encode = QStringLiteral("plain"); // "plain", "xml", "json", "toml", "yaml" or "env"
    QString validate;                         // the whole new value must match; empty: anything
    QString hint;                             // placeholder, and the message when validation fails
    QString ask;                              // a job for Claude Code instead of an edit
    QString note;                             // one line shown under the row
    // In a TOML file: matches under a table whose name matches this pattern are passed over, so a
    // dependency that happens to carry the same version string is never rewritten.
    QString skip_tables;

    bool editable() const { return !path.isEmpty() && !pattern.isEmpty(); }
};

// Something worth knowing that is not edited here.
struct Fact {
    QString label;
    QString value;
    QString detail;           // where it comes from or what it means
    bool is_volatile = false; // changes on its own (dependency counts): shown, never in the skill text
};

// The fields of one stack.
struct Section {
    QString name; // card title and skill heading
    QString icon; // a line icon name
    std::vector<Field> fields;
    QString note;
    // Why a file of this stack could not be read (it is not valid TOML): shown on the card, which
    // stays even with no fields, and left out of the skill text.
    QString problem = QString();
};

// A launcher icon file as it lies on disk.
struct AppIcon {
    QString label;
    QString path;
    int width = 0; // 0 when the file is no readable PNG
    int height = 0;
    QString detail;
    // "512×512", else the upper-case extension ("ICNS"), else empty.
    QString size_text() const;
};

// An asset folder or file.
struct AssetGroup {
    QString label;
    QString path;
    int count = 0;
    long long bytes = 0;
    bool declared = false; // the project's manifest lists it
    bool capped = false;   // the count stopped at the census limit
    QString size_text() const;
};

// Everything known about one folder.
struct Profile {
    QString root;
    QString title;     // "Flutter app"; empty only for a folder that is not one
    QStringList kinds; // stack kind words in detection order
    std::vector<Section> sections;
    std::vector<AppIcon> icons;
    std::vector<AssetGroup> assets;
    std::vector<Fact> facts;

    bool empty() const { return sections.empty() && icons.empty() && assets.empty() && facts.empty(); }
    bool has_kind(const QString& kind) const { return kinds.contains(kind); }
};

} // namespace props

// The project-properties profile of `root`; an empty one when it is not a folder. Never fails.
props::Profile inspect(const QString& root);

// The app-settings skill's Markdown for a profile; empty for an empty profile. It names files,
// never values, so it changes only when the project's shape changes.
QString describe(const props::Profile& profile);

// Writes `value` into the field's file in place. Empty on success (also when nothing needed
// writing), else a sentence for the status strip.
QString write_field(const props::Field& field, const QString& value);

// `path` relative to `root` when it lies inside it, else unchanged.
QString rel(const QString& root, const QString& path);

} // namespace hd
