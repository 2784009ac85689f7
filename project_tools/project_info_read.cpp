/*
 * Reads a project's files and folders within fixed limits and converts values between the form a
 * person reads and the form a file stores. read_bytes applies the size limit for read_text,
 * read_json and read_toml, which turn a failure into an empty result, so a caller can look values
 * up without checking first. value_text and object_member take values out of the parsed tree, and
 * make_field and add_field put them into a section. For writing, anchor and the key patterns find
 * a value's exact characters in the file, while encode_value produces the characters to put there;
 * both rest on json_form, so a change to its escapes affects finding and writing alike.
 */
#include "project_tools/project_info_read.h"

#include "base/number_text.h"
#include "base/state_read.h"
#include "base/utf8_text.h"
#include "project_tools/profiler.h"
#include "project_tools/toml_read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

using namespace hd::props; // the project-properties records

namespace hd {

QString AppIcon::size_text() const {
    if (width > 0 && height > 0) return QStringLiteral("%1×%2").arg(width).arg(height);
    // Reached when either dimension is missing. Only the part after the last dot counts, so
    // "app.icon.icns" gives "ICNS".
    const QString suffix = QFileInfo(path).suffix();
    return suffix.toUpper();
}

QString AssetGroup::size_text() const {
    return human_size(bytes);
}

// Works on the text of the paths alone, after cleaning "." and ".." parts and doubled slashes; the
// disk is not asked and links are not resolved. The root itself becomes ".", and an outside path
// is returned as it was given, not cleaned.
QString rel(const QString& root, const QString& path) {
    if (root.isEmpty() || path.isEmpty()) return path;
    const QString base = QDir::cleanPath(root);
    const QString p = QDir::cleanPath(path);
    if (p == base) return QStringLiteral(".");
    // The closing slash keeps a sibling from matching: without it "/work/app2/x" would count as
    // inside "/work/app". A root of "/" already ends in one, and a second would match nothing.
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (p.startsWith(prefix)) return p.mid(prefix.size());
    return path;
}

namespace stack {

// Compared with a folder's bare name, case included, so "build" is passed over but "Build" is not.
// Both the census in dir_stats and the search for undeclared asset folders use it.
const QStringList SKIP_DIRS = {
    QStringLiteral(".git"),        QStringLiteral(".svn"),         QStringLiteral(".idea"),
    QStringLiteral(".next"),       QStringLiteral(".nuxt"),        QStringLiteral(".gradle"),
    QStringLiteral(".dart_tool"),  QStringLiteral(".harrowdeck"),  QStringLiteral("env"),
    QStringLiteral("Pods"),        QStringLiteral("dist"),         QStringLiteral("venv"),
    QStringLiteral("build"),       QStringLiteral("target"),       QStringLiteral("vendor"),
    QStringLiteral("__pycache__"), QStringLiteral("node_modules"), QStringLiteral(".venv"),
};

QString package_hint() {
    return QStringLiteral("a reverse-domain id like com.example.app");
}

// Plain joining with exactly one slash added when needed: ".." parts stay in the result. For a
// name that may lead out of the root, inside is the one that checks.
QString join(const QString& root, const QString& relative) {
    if (relative.isEmpty()) return root;
    return root.endsWith(QLatin1Char('/')) ? root + relative : root + QLatin1Char('/') + relative;
}

// Resolves `named` against the root and returns it only when it lies below. With root "/p",
// "a/../b" gives "/p/b", while "../x", "." and "/etc" give an empty string. The root must be
// absolute: the resolved path always is, so a relative root would never be its prefix.
QString inside(const QString& root, const QString& named) {
    if (named.isEmpty()) return {};
    const QString base = QDir::cleanPath(root);
    const QString path = QDir::cleanPath(QDir(base).absoluteFilePath(named));
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (path == base || !path.startsWith(prefix)) return {};
    return path;
}

bool is_file(const QString& path) {
    return QFileInfo(path).isFile();
}

bool is_dir(const QString& path) {
    return QFileInfo(path).isDir();
}

// The size is looked at before anything is loaded, so an oversized file costs no memory; one of
// exactly MAX_STACK_FILE bytes is still read. A missing file, a folder and a failed read all give
// nullopt.
std::optional<QByteArray> read_bytes(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MAX_STACK_FILE) return std::nullopt;
    FileRead file = read_regular_file(path);
    if (file.status != ReadStatus::Ok) return std::nullopt;
    // A member of a local is not moved on return by itself; without the explicit move the bytes
    // would be passed on as a copy.
    return std::move(file.bytes);
}

// An unreadable file and an empty one look the same to the caller: both are an empty string.
QString read_text(const QString& path) {
    const std::optional<QByteArray> bytes = read_bytes(path);
    return bytes ? decode_utf8(*bytes) : QString();
}

QRegularExpression regex(const QString& pattern, QRegularExpression::PatternOptions flags) {
    return QRegularExpression(pattern, flags);
}

// The pattern needs a capture group, as group 1 is what comes back, trimmed. An invalid pattern,
// no match and an empty group all give an empty string.
QString first_match(const QString& text, const QString& pattern, QRegularExpression::PatternOptions flags) {
    const QRegularExpression re = regex(pattern, flags);
    if (!re.isValid()) return {};
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// anchoredPattern wraps the whole pattern in a group, so every branch of "a|b" has to span the
// full value. An invalid pattern counts as no match, so the value is refused.
bool full_match(const QString& value, const QString& pattern) {
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    return re.isValid() && re.match(value).hasMatch();
}

// Removes one matching pair and leaves escapes inside alone. The length test keeps a lone quote
// character from serving as both ends.
QString unquote(const QString& value) {
    if (value.size() >= 2) {
        const QChar q = value.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && value.back() == q)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// The result is an object in every case: a missing file, bad UTF-8, broken JSON or an array at the
// top all become an empty one, so lookups simply find nothing.
Json read_json(const QString& path) {
    const std::optional<QByteArray> bytes = read_bytes(path);
    if (!bytes || !valid_utf8(*bytes)) return Json::object();
    std::string_view text(bytes->constData(), size_t(bytes->size()));
    // JSON's grammar has no place for a byte order mark, so it is cut off first. substr shortens
    // itself on a text under three bytes, so a tiny file is no special case.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::optional<Json> parsed = try_parse_json(text);
    return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

// `error` is set only when the parser rejects the text. A file that could not be read leaves it
// untouched, so the caller should pass it in empty to tell the two apart. It may be null.
Json read_toml(const QString& path, QString* error) {
    const std::optional<QByteArray> bytes = read_bytes(path);
    if (!bytes) return Json::object();
    TomlRead read = read_toml_text(std::string_view(bytes->constData(), size_t(bytes->size())));
    if (!read.table && error) *error = read.error;
    return read.table && read.table->is_object() ? std::move(*read.table) : Json::object();
}

QString not_toml_note(const QString& name, const QString& error) {
    return QStringLiteral(
               "%1 is not valid TOML (%2), so nothing in it is shown or edited here. Fix the file and "
               "its values come back.")
        .arg(name, error);
}

// Booleans, null, arrays and objects give an empty string, just as a missing key does, and
// add_field then drops the field.
QString value_text(const Json& parent, const char* key) {
    if (!parent.is_object()) return {};
    const auto it = parent.find(key);
    if (it == parent.end()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer()) return QString::number(it->get<long long>());
    if (it->is_number_unsigned()) return QString::number(it->get<unsigned long long>());
    // dump keeps the number recognisable as a float: 1.0 stays "1.0", where QString::number would
    // give "1".
    if (it->is_number_float()) return QString::fromStdString(it->dump());
    return {};
}

// The pointer leads into `parent`, so it is good only while that value lives and is not changed. A
// missing key and a member of another type both give null.
const Json* object_member(const Json& parent, const char* key) {
    if (!parent.is_object()) return nullptr;
    const auto it = parent.find(key);
    return it != parent.end() && it->is_object() ? &*it : nullptr;
}

QString decode_xml(const QString& value) {
    QString s = value;
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&#39;"), QLatin1String("'"));
    s.replace(QLatin1String("&apos;"), QLatin1String("'"));
    // Has to come last. "&amp;lt;" stands for the text "&lt;"; were "&amp;" replaced first, the
    // "&lt;" step would turn it into "<".
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return s;
}

namespace {

QString hex4(unsigned v) {
    return QStringLiteral("\\u%1").arg(v, 4, 16, QLatin1Char('0'));
}

} // namespace

QString json_form(const QString& value) {
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar ch : value) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            // UTF-16 units outside ASCII are exactly the \u escapes JSON wants (pairs included).
            if (c < 0x20 || c >= 0x7F) {
                out += hex4(c);
            } else {
                out += ch;
            }
        }
    }
    return out;
}

// True when the value has to be quoted to come back as the same text. It leans towards quoting: a
// leading "-" or "?" is enough, even where YAML would accept it plain.
bool yaml_risky(const QString& value) {
    if (value.isEmpty()) return true;
    if (value.front().isSpace() || value.back().isSpace()) return true;
    static const QString starters = QStringLiteral("#&*!|>%@`\"'[]{},?-");
    if (starters.contains(value.front())) return true;
    if (value.contains(QLatin1String(": ")) || value.endsWith(QLatin1Char(':'))) return true;
    // The rest of the line after " #" is a comment: the value would come back cut.
    if (value.contains(QLatin1String(" #")) || value.contains(QLatin1Char('\t'))) return true;
    // Words and numbers that plain YAML reads as something other than text.
    static const QRegularExpression special(
        QStringLiteral(
            R"(^(?:~|null|true|false|yes|no|on|off|y|n|[-+]?\.(?:inf|nan)|[-+]?(?:\d[\d_]*)?\.?\d[\d_]*(?:e[-+]?\d+)?|0x[0-9a-f_]+|0o[0-7_]+|0b[01_]+|[-+]?\d[\d_]*(?::[0-5]?\d)+(?:\.\d*)?)$)"),
        QRegularExpression::CaseInsensitiveOption);
    // "no", "1.0" and "12:30" match and so get quotes; "1.2.3" does not, because its second dot
    // fits no number form, and stays plain.
    return special.match(value).hasMatch();
}

QChar env_quote(const QString& raw) {
    if (raw.size() >= 2 && (raw.front() == QLatin1Char('"') || raw.front() == QLatin1Char('\'')) &&
        raw.back() == raw.front())
        return raw.front();
    return {};
}

namespace {

// Whether `value` between the quote `q` reads as itself.
bool literal_between(const QString& value, QChar q) {
    // Between single quotes only another single quote gets in the way. Between double quotes a
    // backslash or "$" also has a meaning of its own.
    if (q == QLatin1Char('\'')) return !value.contains(q);
    return !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\\')) &&
           !value.contains(QLatin1Char('$'));
}

} // namespace

// Drops the quotes only if what they hold reads literally: "My App" loses them, but "a$B" is shown
// with its quotes. env_form then sees a quoted value and writes it back unchanged.
QString env_value(const QString& raw) {
    const QChar q = env_quote(raw);
    if (q.isNull()) return raw;
    const QString inner = raw.mid(1, raw.size() - 2);
    return literal_between(inner, q) ? inner : raw;
}

// `keep` is the quote character to hold on to, or null for none. The choices go from least to most
// change: the user's own quotes, the kept quote, no quotes, then whichever quotes the content
// allows.
QString env_form(const QString& value, QChar keep) {
    // A value the user wrote with its own quotes stands as written.
    if (!env_quote(value).isNull()) return value;
    if (!keep.isNull() && literal_between(value, keep)) return keep + value + keep;
    // The star lets an empty value through, so it is written as nothing at all and not as a pair
    // of quotes.
    static const QRegularExpression bare(QStringLiteral("^[A-Za-z0-9_./:@+,%-]*$"));
    if (bare.match(value).hasMatch()) return value;
    // Spaces, "#", "$" and quotes need quoting for the dotenv readers (Laravel's among them):
    // double quotes as a person writes them; single quotes (taken literally) for a "$" or "\";
    // else double quotes with escapes.
    const bool special = value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\\')) ||
                         value.contains(QLatin1Char('$'));
    if (!special) return QLatin1Char('"') + value + QLatin1Char('"');
    if (!value.contains(QLatin1Char('\''))) return QLatin1Char('\'') + value + QLatin1Char('\'');
    QString escaped = value;
    // Backslashes go first. In the other order the backslash put before a quote would itself be
    // doubled, and the quote would end the value early.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// For "xml", "json" and "toml" the result belongs between delimiters the file already has, while
// "yaml" and "env" may bring their own quotes. "plain" and any unknown kind leave the value as it
// is.
QString encode_value(const QString& value, const QString& kind) {
    if (kind == QLatin1String("xml")) {
        QString s = value;
        // "&" must be replaced first, or the entities made below would be escaped again: "<" would
        // end up as "&amp;lt;".
        s.replace(QLatin1String("&"), QLatin1String("&amp;"));
        s.replace(QLatin1String("<"), QLatin1String("&lt;"));
        s.replace(QLatin1String(">"), QLatin1String("&gt;"));
        s.replace(QLatin1String("\""), QLatin1String("&quot;"));
        return s;
    }
    if (kind == QLatin1String("json")) return json_form(value);
    if (kind == QLatin1String("toml")) {
        // TOML takes JSON's escapes, except that a character beyond the basic plane is one
        // \U escape: the surrogate pair JSON writes is not valid TOML.
        QString out;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i].isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
                // U+1F600 is held as the two units D83D and DE00 and comes out as \U0001f600. The
                // extra step of `i` below passes the second unit, which would otherwise be written
                // again.
                const char32_t c = QChar::surrogateToUcs4(value[i], value[i + 1]);
                out += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
                ++i;
            } else {
                out += json_form(QString(value[i]));
            }
        }
        return out;
    }
    if (kind == QLatin1String("yaml"))
        return yaml_risky(value) ? QLatin1Char('"') + json_form(value) + QLatin1Char('"') : value;
    if (kind == QLatin1String("env")) return env_form(value);
    return value;
}

// Builds the source of a pattern that finds `value` whether the file holds its characters raw or
// escaped. The result has no capture group of its own, so the key patterns can wrap it in their
// group 1.
QString anchor(const QString& value) {
    QString out;
    const QString body = value;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar ch = body[i];
        const char16_t c = ch.unicode();
        if (c >= 0x20 && c < 0x7F) {
            // Two layers of escaping, in this order: first the form the file holds, then that form
            // as a literal pattern. A quote is looked for as backslash and quote, and a "."
            // matches only a dot.
            out += QRegularExpression::escape(QString(json_form(QString(ch))));
            continue;
        }
        if (c < 0x20) {
            out += QRegularExpression::escape(json_form(QString(ch)));
            continue;
        }
        // Outside ASCII: the character itself, or its escape (a pair beyond U+FFFF), any case.
        const bool pair = ch.isHighSurrogate() && i + 1 < body.size() && body[i + 1].isLowSurrogate();
        const QString raw = pair ? body.mid(i, 2) : QString(ch);
        QString escaped;
        for (const QChar unit : raw)
            escaped += QStringLiteral("\\\\u(?i:%1)").arg(unsigned(unit.unicode()), 4, 16, QLatin1Char('0'));
        if (pair) {
            const char32_t code = QChar::surrogateToUcs4(raw[0], raw[1]);
            escaped += QStringLiteral("|\\\\U(?i:%1)").arg(uint(code), 8, 16, QLatin1Char('0'));
        }
        // The group must not capture, or it would shift the numbering; it also keeps the "|" from
        // splitting the whole pattern.
        out += QStringLiteral("(?:%1|%2)").arg(QRegularExpression::escape(raw), escaped);
        if (pair) ++i;
    }
    return out;
}

// Group 1 covers just the characters between the quotes, as Field::pattern requires. For "version"
// and 1.2.3 it finds "version": "1.2.3" with any spacing around the colon; an unquoted number does
// not match.
QString json_key_pattern(const QString& key, const QString& value) {
    return QStringLiteral("\"%1\"\\s*:\\s*\"(%2)\"").arg(QRegularExpression::escape(key), anchor(value));
}

// The "^" finds a key below the first line only with MultilineOption, so whoever runs this pattern
// must set it. It matches bare keys with double-quoted values.
QString toml_key_pattern(const QString& key, const QString& value) {
    return QStringLiteral("^\\s*%1\\s*=\\s*\"(%2)\"").arg(QRegularExpression::escape(key), anchor(value));
}

// Takes the size from the first 24 bytes without decoding the picture: eight bytes of signature,
// the length and name of the IHDR chunk, then width at 16 and height at 20. Anything shorter or
// different gives an empty size.
PngSize png_size(const QString& path) {
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = f.read(24);
    if (head.size() < 24 || !head.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)) || head.mid(12, 4) != "IHDR")
        return {};
    // PNG stores numbers with the highest byte first: 00 00 02 00 is 512. The quint8 cast is
    // needed because char may be signed, and a byte from 0x80 up would then set all the higher
    // bits.
    auto be32 = [&](int at) {
        quint32 v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 8) | quint8(head[at + k]);
        return v;
    };
    const quint32 w = be32(16);
    const quint32 h = be32(20);
    // Sizes past what an int holds are no real picture.
    if (w > 0x7fffffff || h > 0x7fffffff) return {};
    return {int(w), int(h)};
}

namespace {

bool skipped_dir(const QString& name) {
    return name.startsWith(QLatin1Char('.')) || SKIP_DIRS.contains(name);
}

} // namespace

DirStats dir_stats(const QString& folder) {
    DirStats stats;
    // Depth-first, top-down; a folder reached through a link is never entered (no loops).
    std::function<bool(const QString&, int)> walk = [&](const QString& dir, int depth) {
        const QFileInfoList entries = QDir(dir).entryInfoList(
            QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QFileInfo& e : entries) {
            // isDir follows links, so a link to a folder is not counted as a file here, and the
            // second loop does not enter it either.
            if (e.isDir()) continue;
            if (e.fileName().startsWith(QLatin1Char('.'))) continue;
            ++stats.files;
            if (e.isFile()) stats.bytes += e.size();
            // The limit holds for the whole tree. `capped` is also set when the folder has exactly
            // MAX_FILES files, and the false returned here passes up through each level and ends
            // the walk.
            if (stats.files >= MAX_FILES) {
                stats.capped = true;
                return false;
            }
        }
        // The folder itself is depth 0. Files at MAX_DEPTH are still counted, as this test comes
        // after them; only their subfolders are left out.
        if (depth >= MAX_DEPTH) return true;
        for (const QFileInfo& e : entries) {
            if (!e.isDir() || e.isSymLink() || skipped_dir(e.fileName())) continue;
            if (!walk(e.filePath(), depth + 1)) return false;
        }
        return true;
    };
    if (is_dir(folder)) walk(folder, 0);
    return stats;
}

// The most pixels win, then the larger file, and on a full tie the earlier path. Starting from -1
// lets a file with no readable size, at 0 pixels, still be chosen when nothing better exists.
std::optional<QString> largest_png(const QStringList& paths) {
    std::optional<QString> best;
    long long best_pixels = -1;
    long long best_size = -1;
    for (const QString& p : paths) {
        const QFileInfo info(p);
        if (!info.isFile()) continue;
        const PngSize s = png_size(p);
        // Widened before multiplying: 100000 by 100000 is already too much for a 32-bit int.
        const long long pixels = (long long)s.width * s.height;
        const long long size = info.size();
        if (pixels > best_pixels || (pixels == best_pixels && size > best_size)) {
            best = p;
            best_pixels = pixels;
            best_size = size;
        }
    }
    return best;
}

// Sorted by name, so the same folder gives the same order each time. A folder that does not exist
// gives an empty list.
QStringList list_files(const QString& folder, bool hidden) {
    QDir::Filters filters = QDir::Files;
    if (hidden) filters |= QDir::Hidden;
    QStringList out;
    for (const QString& name : QDir(folder).entryList(filters, QDir::Name))
        out << join(folder, name);
    return out;
}

QStringList list_dirs(const QString& folder, bool hidden) {
    // Without NoDotAndDotDot the list would hold "." and "..", and a caller going through it would
    // meet the folder itself and its parent.
    QDir::Filters filters = QDir::Dirs | QDir::NoDotAndDotDot;
    if (hidden) filters |= QDir::Hidden;
    QStringList out;
    for (const QString& name : QDir(folder).entryList(filters, QDir::Name))
        out << join(folder, name);
    return out;
}

QStringList pngs_in(const QString& folder) {
    QStringList out;
    for (const QString& f : list_files(folder))
        if (QFileInfo(f).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) out << f;
    return out;
}

// Path and pattern stay empty, so the field is not editable() until the caller sets both.
props::Field make_field(const QString& key, const QString& label, const QString& value) {
    props::Field f;
    f.key = key;
    f.label = label;
    f.value = value;
    return f;
}

AppIcon make_icon(const QString& path, const QString& label, const QString& detail) {
    AppIcon icon;
    icon.label = label;
    icon.path = path;
    icon.detail = detail;
    // Only a file named .png is opened. Others keep a size of 0, so size_text falls back to the
    // extension; a damaged PNG likewise shows as "PNG".
    if (QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) {
        const PngSize s = png_size(path);
        icon.width = s.width;
        icon.height = s.height;
    }
    return icon;
}

// Lets callers add without checking: a value that was not found is empty and makes no row. A
// section that gets no row this way is removed by inspect unless it carries a problem.
void add_field(Section& section, Field field) {
    if (field.value.isEmpty()) return;
    section.fields.push_back(std::move(field));
}

} // namespace stack
} // namespace hd
