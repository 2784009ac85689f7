#pragma once
// The small readers the stack detectors share: file text for display, first matches, value forms
// of XML, JSON and YAML files, patterns anchored on a parsed value, PNG headers, bounded folder
// censuses and the icon picker. For the project-properties module and its tests only.
#include "base/json_io.h"
#include "project_tools/project_info.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace hd::stack {

using namespace hd::props;

// Folders a census never enters, and that the asset search passes over.
extern const QStringList SKIP_DIRS;
inline constexpr int MAX_FILES = 400; // census limit per folder
inline constexpr int MAX_DEPTH = 4;   // census depth limit
// Files larger than this are not read by the detectors (a stack file is small).
inline constexpr qint64 MAX_STACK_FILE = 16 * 1024 * 1024;

inline constexpr const char* PACKAGE_RE = R"([A-Za-z][A-Za-z0-9_]*(\.[A-Za-z0-9_]+)+)";
inline constexpr const char* VERSION_RE = R"([0-9][0-9A-Za-z.\-+]*)";
inline constexpr const char* LINE_RE = R"([^\n\r]{1,200})";
inline constexpr const char* WHOLE_NUMBER_RE = R"(\d+)";
// The package hint: "a reverse-domain id like com.example.app".
QString package_hint();

// `root` joined with a relative path.
QString join(const QString& root, const QString& relative);
// A path a project file names (relative to the root, or absolute), cleaned; empty when it lies
// outside the root.
QString inside(const QString& root, const QString& named);
bool is_file(const QString& path);
bool is_dir(const QString& path);

// The bytes of a small regular file; none when it is missing, unreadable, not a regular file or
// larger than MAX_STACK_FILE.
std::optional<QByteArray> read_bytes(const QString& path);
// A file's text for display: empty when it cannot be read; bytes that are not UTF-8 become U+FFFD.
QString read_text(const QString& path);

// The compiled pattern; an invalid one gives an invalid expression that matches nothing.
QRegularExpression regex(const QString& pattern,
                         QRegularExpression::PatternOptions flags = QRegularExpression::NoPatternOption);
// The first capture group of the first match, trimmed; empty when nothing matches.
QString first_match(const QString& text, const QString& pattern,
                    QRegularExpression::PatternOptions flags = QRegularExpression::NoPatternOption);
// Whether the whole of `value` matches `pattern`.
bool full_match(const QString& value, const QString& pattern);
// A value of two or more characters between the same quotes (" or ') loses them.
QString unquote(const QString& value);

// The top-level object of a JSON file, or an empty object on any failure.
Json read_json(const QString& path);
// The top-level table of a TOML file, or an empty object on any failure; `error` (when given)
// says why a file that was read is not TOML.
Json read_toml(const QString& path, QString* error = nullptr);
// The sentence a stack's card shows for a file of it that is not TOML.
QString not_toml_note(const QString& name, const QString& error);
// A parsed value as text: a non-empty string, or a number in decimal form; else empty.
QString value_text(const Json& parent, const char* key);
// The member when it is an object, else none.
const Json* object_member(const Json& parent, const char* key);

// What an XML file holds, as a person reads it.
QString decode_xml(const QString& value);
// A new value as it is written into a file of that kind ("plain", "xml", "json", "toml", "yaml").
QString encode_value(const QString& value, const QString& kind);
// A value as a .env file needs it written: bare when it is one plain word, else quoted. With
// `keep` (the quote the file's old value had) a value that needs nothing more than those quotes
// is written between them again.
QString env_form(const QString& value, QChar keep = {});
// A .env value as a person reads it: a value between quotes that hold it literally (single
// quotes; double quotes around no quote, backslash or dollar) without them; any other stays as
// the file writes it, so that writing it back changes nothing it meant.
QString env_value(const QString& raw);
// The quote around a .env value as the file writes it, or none.
QChar env_quote(const QString& raw);
// The body of a JSON string literal: quotes, backslashes and control characters escaped, every
// character outside ASCII as \u escapes.
QString json_form(const QString& value);
// Whether plain YAML would read the value as something else (a comment, a number, a flow, …).
bool yaml_risky(const QString& value);
// A pattern fragment matching the value as a JSON or TOML file writes it: its JSON form, each
// character outside ASCII matching itself or its \u escape.
QString anchor(const QString& value);
// The pattern of a JSON key holding that value, and of a TOML key (multi-line).
QString json_key_pattern(const QString& key, const QString& value);
QString toml_key_pattern(const QString& key, const QString& value);

struct PngSize {
    int width = 0;
    int height = 0;
};
// Width and height from a PNG header; 0 and 0 for anything else.
PngSize png_size(const QString& path);

struct DirStats {
    int files = 0;
    long long bytes = 0;
    bool capped = false;
};
// A bounded census of a folder: hidden names and SKIP_DIRS left out, no deeper than MAX_DEPTH,
// stopping at MAX_FILES files.
DirStats dir_stats(const QString& folder);

// The largest of the files, by pixel count from the PNG header, then by file size; none for none.
std::optional<QString> largest_png(const QStringList& paths);
// The PNG files directly inside a folder, by name.
QStringList pngs_in(const QString& folder);

// A field with just its key, label and value; the detectors fill in the rest.
props::Field make_field(const QString& key, const QString& label, const QString& value);

AppIcon make_icon(const QString& path, const QString& label, const QString& detail);

// The entries of a folder by name: files or folders, hidden ones included only when asked.
QStringList list_files(const QString& folder, bool hidden = false);
QStringList list_dirs(const QString& folder, bool hidden = false);

// Appends to a section only a field whose value is not empty.
void add_field(Section& section, Field field);

// The detectors, in the order inspect runs them.
void detect_flutter(const QString& root, Profile& profile);
void detect_android(const QString& root, Profile& profile);
void detect_apple(const QString& root, Profile& profile);
void detect_tauri(const QString& root, Profile& profile);
void detect_node(const QString& root, Profile& profile);
void detect_python(const QString& root, Profile& profile);
void detect_php(const QString& root, Profile& profile);
void detect_rust(const QString& root, Profile& profile);

// Splices `replacement` over the first group of the field's matches in `bytes` (matched as UTF-8;
// every other byte stays as it was). The new bytes and how many spans were replaced.
struct Splice {
    QByteArray bytes;
    int replaced = 0;
};
Splice splice(const QByteArray& bytes, const Field& field, const QString& replacement);

} // namespace hd::stack
