/*
 * Goes from a device's view dump to the source lines that name one element of it. The text from
 * dump_hierarchy() goes through parse_hierarchy() into a tree. chain_at() and best_index() pick a
 * node under a point, search_terms() draws names from it, and find_sources() looks for them, with
 * describe() writing up the result. A chain holds bare pointers into the tree, so the root must
 * outlive it. The adb calls and the search block their caller, and of these only the adb calls can
 * be cancelled.
 */
#include "device/inspector_core.h"

#include "device/adb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>

namespace hd {
namespace {

// Ids from these packages belong to the platform's own views, so id_name() gives none for them and
// they are not searched for in the project.
const QStringList& framework_packages() {
    static const QStringList pkgs = {QStringLiteral("android"), QStringLiteral("com.android.systemui")};
    return pkgs;
}

// Compared with the bare name of an entry at any depth, case included, so a source folder that
// happens to be called "build" or "out" is left out too.
const QSet<QString>& skip_dirs() {
    static const QSet<QString> dirs = {
        ".cxx",     ".git",        ".idea",       ".venv", ".gradle", ".dart_tool", ".externalNativeBuild",
        "bin",      "out",         "Pods",        "dist",  "venv",    "build",      "vendor",
        "captures", "__pycache__", "node_modules"};
    return dirs;
}

// Only the part from the last dot counts, case included: "build.gradle.kts" passes as ".kts",
// while "layout.xml.bak" and "Main.KT" do not.
bool source_extension(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    const QString ext = name.mid(dot);
    return ext == QLatin1String(".kt") || ext == QLatin1String(".kts") || ext == QLatin1String(".xml") ||
           ext == QLatin1String(".java");
}

// ok needs a normal exit with code 0. out may hold output even when ok is false, and is empty when
// the command did not start, timed out or was cancelled.
struct ProcessResult {
    bool ok = false;
    QByteArray out;
};

// The timeout is in seconds and applies to the start and to the run separately, as the clock
// begins only once the process is up.
ProcessResult run_adb(const QString& adb, const QString& serial, const QStringList& args, double timeout,
                      const AdbCancel* cancel) {
    ProcessResult result;
    if (adb.isEmpty() || serial.isEmpty() || (cancel && cancel->cancelled())) return result;
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(adb, QStringList{QStringLiteral("-s"), serial} + args, QIODevice::ReadOnly);
    if (!process.waitForStarted(int(timeout * 1000))) return result;
    // Waits in short steps, so a window that closes can end a capture stuck on the device.
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = qint64(timeout * 1000);
    bool finished = false;
    // waitForFinished() also returns false for a process that is already over, hence the look at
    // its state. Without it, a command that ended between two steps would be polled until the
    // limit and then reported as failed.
    while (!finished && clock.elapsed() < limit && !(cancel && cancel->cancelled()))
        finished = process.waitForFinished(int(std::min<qint64>(limit - clock.elapsed(), 50))) ||
                   process.state() == QProcess::NotRunning;
    if (!finished) {
        process.kill();
        // Gives the killed process up to a second to go before its QProcess is destroyed. Whatever
        // it had written is dropped, so no caller parses half a dump.
        process.waitForFinished(1000);
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return result;
}

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// True for an empty text as well; search_terms() tests for that on its own.
bool digits_only(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

QString collapse(const QString& text) {
    return text.simplified();
}

void read_node(QXmlStreamReader& xml, Node& node) {
    const QXmlStreamAttributes a = xml.attributes();
    node.cls = a.value(QLatin1String("class")).toString();
    node.res_id = a.value(QLatin1String("resource-id")).toString();
    node.text = a.value(QLatin1String("text")).toString();
    node.desc = a.value(QLatin1String("content-desc")).toString();
    node.package = a.value(QLatin1String("package")).toString();
    // Coordinates may be negative for a view partly off the screen: "[0,-12][1080,210]" gives left
    // 0, top -12, right 1080, bottom 210. Without a match all four stay 0, and such a node
    // contains no point.
    static const QRegularExpression bounds(QStringLiteral("\\[(-?\\d+),(-?\\d+)\\]\\[(-?\\d+),(-?\\d+)\\]"));
    const QRegularExpressionMatch m = bounds.match(a.value(QLatin1String("bounds")).toString());
    if (m.hasMatch()) {
        node.left = m.captured(1).toInt();
        node.top = m.captured(2).toInt();
        node.right = m.captured(3).toInt();
        node.bottom = m.captured(4).toInt();
    }
    node.clickable = a.value(QLatin1String("clickable")) == QLatin1String("true");
    // The test is against "false" so that a missing attribute leaves the node enabled, while a
    // missing "clickable" or "scrollable" means no.
    node.enabled = a.value(QLatin1String("enabled")) != QLatin1String("false");
    node.scrollable = a.value(QLatin1String("scrollable")) == QLatin1String("true");
}

// Reads the children of the element just opened into parent; false when the text is not well-formed.
bool read_children(QXmlStreamReader& xml, Node& parent) {
    // Ends at the closing tag of the element the reader stood on when called. Each recursive call
    // thus consumes exactly its own node, and the loop goes on with the next sibling.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("node")) {
            auto child = std::make_unique<Node>();
            read_node(xml, *child);
            // The child lives on the heap, so its address stays the same when the unique_ptr moves
            // into the vector, and the parent pointers of its own children stay valid.
            child->parent = &parent;
            if (!read_children(xml, *child)) return false;
            parent.children.push_back(std::move(child));
        } else {
            xml.skipCurrentElement();
        }
    }
    // The loop also ends on a syntax error, so only this check tells a finished element from
    // broken text.
    return !xml.hasError();
}

// Blank lines are kept, because find_sources() derives line numbers from the index. A final break
// adds no empty line: "a\r\n\r\nb\n" gives "a", "" and "b".
QStringList split_lines(const QString& text) {
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool breaks = c == '\n' || c == '\r' || c == 0x0b || c == 0x0c || c == 0x1c || c == 0x1d ||
                            c == 0x1e || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!breaks) {
            current += text.at(i);
            continue;
        }
        // A carriage return with its line feed is one break; counted as two, it would double the
        // line numbers of such files.
        if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
        lines << current;
        current.clear();
    }
    if (!current.isEmpty()) lines << current;
    return lines;
}

struct Matcher {
    QRegularExpression re;
    QString why;
    int rank = 0;
};

// The order of the result matters: find_sources() takes the first matcher that fits a line. Terms
// keep their given order, and within a kind the rows run from specific to general. For the id
// "login", a line with "@+id/login" also fits the bare "name" row, but is reported as "@+id" with
// rank 0.
std::vector<Matcher> matchers_for(const std::vector<SearchTerm>& terms) {
    struct Row {
        const char* kind;
        const char* why;
        const char* templ;
        int rank;
    };
    // The \b after an id keeps "login" from matching "@+id/login_button", since the underscore
    // counts as part of a word.
    static const Row rows[] = {
        {"id", "@+id", "@\\+?id/{term}\\b", 0},
        {"id", "R.id", "\\bR\\.id\\.{term}\\b", 1},
        {"id", "testTag", "testTag\\s*\\(\\s*\"{term}\"", 1},
        {"id", "name", "\\b{term}\\b", 3},
        {"desc", "testTag", "testTag\\s*\\(\\s*\"{term}\"", 1},
        {"desc", "string", "\"{term}\"", 2},
        {"desc", "string", ">{term}<", 2},
        {"text", "string", "\"{term}\"", 2},
        {"text", "string", ">{term}<", 2},
    };
    std::vector<Matcher> out;
    for (const SearchTerm& t : terms) {
        for (const Row& row : rows) {
            if (t.kind != QLatin1String(row.kind)) continue;
            QString pattern = QString::fromUtf8(row.templ);
            // Escaped because captions are free text: in "Save (2)" the brackets must match
            // themselves and not form a group.
            pattern.replace(QStringLiteral("{term}"), QRegularExpression::escape(t.term));
            // With Unicode properties \b knows letters outside ASCII, so a word boundary is not
            // seen in the middle of such a word.
            QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption);
            if (!re.isValid()) continue;
            re.optimize();
            out.push_back({re, QString::fromUtf8(row.why), row.rank});
        }
    }
    return out;
}

// The source files of the checkout, depth first, at most `cap` (every file counts, read or not).
// Links are followed only when they resolve inside the project, and no folder is listed twice.
QStringList walk(const QString& root, int cap) {
    QStringList files;
    const QString canonical_root = QFileInfo(root).canonicalFilePath();
    // Starts with the root itself, so a link that leads back to it is not listed again.
    QSet<QString> seen{canonical_root};
    QStringList stack{root};
    auto inside = [&](const QString& path) {
        // The added slash keeps a sibling out: "/work/app2" begins with "/work/app" but not with
        // "/work/app/".
        return path == canonical_root || path.startsWith(canonical_root + QLatin1Char('/'));
    };
    while (!stack.isEmpty()) {
        // Taking from the end makes this depth first. A folder's own files come before those of
        // its subfolders, and of the subfolders the last by name is visited first. This decides
        // which files are reached before the cap.
        const QString folder = stack.takeLast();
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString name = entry.fileName();
            if (name.startsWith(QLatin1Char('.')) || skip_dirs().contains(name)) continue;
            if (entry.isSymLink()) {
                const QString target = entry.canonicalFilePath();
                if (target.isEmpty() || !inside(target)) continue;
            }
            if (entry.isDir()) {
                const QString canonical = entry.canonicalFilePath();
                if (canonical.isEmpty() || seen.contains(canonical)) continue;
                seen.insert(canonical);
                // The path as found is stacked, not the canonical one, so paths under a linked
                // folder still read as they appear below the root.
                stack << entry.filePath();
            } else if (entry.isFile() && source_extension(name)) {
                if (files.size() >= cap) return files;
                files << entry.filePath();
            }
        }
    }
    return files;
}

} // namespace

long long Node::area() const {
    // The cast makes the product 64 bits wide. Clamping each side first keeps reversed bounds at
    // 0; otherwise -10 by -10 would count as 100.
    return (long long)std::max(0, width()) * std::max(0, height());
}

QString Node::short_class() const {
    if (cls.isEmpty()) return QStringLiteral("node");
    // "android.widget.Button" gives "Button". Without a dot lastIndexOf() is -1, so the text is
    // taken from 0, whole.
    return cls.mid(cls.lastIndexOf(QLatin1Char('.')) + 1);
}

// "com.example:id/login" gives "login", the 4 skipping ":id/". Empty for "android:id/content" and
// for an id without ":id/"; describe() shows the raw id in those cases.
QString Node::id_name() const {
    const qsizetype at = res_id.indexOf(QLatin1String(":id/"));
    if (at < 0) return {};
    if (framework_packages().contains(res_id.left(at))) return {};
    return res_id.mid(at + 4);
}

bool Node::contains(int x, int y) const {
    // Right and bottom are outside, so two views that share an edge do not both claim a point on
    // it, and a view without width or height contains none.
    return left <= x && x < right && top <= y && y < bottom;
}

QString Node::label() const {
    QStringList parts{short_class()};
    const QString id = id_name();
    if (!id.isEmpty()) parts << QLatin1Char('#') + id;
    const QString caption = !text.isEmpty() ? text : desc;
    if (!caption.isEmpty()) parts << quoted(shorten(caption, 30));
    return parts.join(QLatin1Char(' '));
}

QString shorten(const QString& text, int n) {
    const QString s = collapse(text);
    if (s.size() <= n) return s;
    return s.left(n - 1) + QStringLiteral("…");
}

QString trim_dump(const QString& text) {
    const qsizetype start = text.indexOf(QLatin1String("<hierarchy"));
    const QLatin1String close("</hierarchy>");
    const qsizetype end = text.lastIndexOf(close);
    if (start < 0 || end < 0 || end < start) return {};
    return text.mid(start, end + close.size() - start);
}

// The two failures differ: nullopt means the dump command itself failed, an empty string that it
// ran but no hierarchy could be read back. Up to three adb commands run, each with the full
// timeout.
std::optional<QString> dump_hierarchy(const QString& serial, const QString& adb, double timeout,
                                      const AdbCancel* cancel) {
    const ProcessResult fast = run_adb(adb, serial,
                                       {QStringLiteral("exec-out"), QStringLiteral("uiautomator"),
                                        QStringLiteral("dump"), QStringLiteral("/dev/tty")},
                                       timeout, cancel);
    if (fast.ok) {
        const QString xml = trim_dump(QString::fromUtf8(fast.out));
        // A successful exit alone is not enough: output without a hierarchy leads on to the second
        // way, a dump to a file on the device that is then read.
        if (!xml.isEmpty()) return xml;
    }
    const QString remote = QString::fromLatin1(INSPECTOR_DUMP_REMOTE);
    const ProcessResult dumped = run_adb(
        adb, serial, {QStringLiteral("shell"), QStringLiteral("uiautomator"), QStringLiteral("dump"), remote},
        timeout, cancel);
    if (!dumped.ok) return std::nullopt;
    const ProcessResult read =
        run_adb(adb, serial, {QStringLiteral("exec-out"), QStringLiteral("cat"), remote}, timeout, cancel);
    if (!read.ok) return QString();
    return trim_dump(QString::fromUtf8(read.out));
}

std::optional<QByteArray> screencap(const QString& serial, const QString& adb, double timeout,
                                    const AdbCancel* cancel) {
    const ProcessResult shot =
        run_adb(adb, serial, {QStringLiteral("exec-out"), QStringLiteral("screencap"), QStringLiteral("-p")},
                timeout, cancel);
    // Checks the start of the PNG signature, since a zero exit code does not prove that the output
    // is an image.
    if (!shot.ok || !shot.out.startsWith(QByteArray("\x89PNG", 4))) return std::nullopt;
    return shot.out;
}

std::shared_ptr<Node> parse_hierarchy(const QString& text) {
    QString xml = trim_dump(text);
    if (xml.isEmpty()) xml = text;
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("hierarchy")) return nullptr;
    auto root = std::make_shared<Node>();
    root->cls = QStringLiteral("hierarchy");
    if (!read_children(reader, *root)) return nullptr;
    // Anything after the document element must still be well-formed.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) return nullptr;
    if (root->children.empty()) return nullptr;
    // Starts from a real node because the root's own zeros would win every minimum: a single child
    // at [100,200][500,600] would give a root at [0,0]. The check above guarantees that there is a
    // first child.
    const Node& first = *root->children.front();
    root->left = first.left;
    root->top = first.top;
    root->right = first.right;
    root->bottom = first.bottom;
    root->package = first.package;
    for (const auto& child : root->children) {
        root->left = std::min(root->left, child->left);
        root->top = std::min(root->top, child->top);
        root->right = std::max(root->right, child->right);
        root->bottom = std::max(root->bottom, child->bottom);
    }
    return root;
}

// Lists the nodes from the outermost to the innermost, without the synthetic root. Each step
// settles on one child and does not go back, so a node reaching beyond its parent is missed where
// the parent does not contain the point.
NodeChain chain_at(const Node* root, int x, int y) {
    NodeChain chain;
    const Node* current = root;
    while (current) {
        const Node* best = nullptr;
        for (const auto& child : current->children) {
            if (!child->contains(x, y)) continue;
            // The smallest child wins, so a 200×100 button is chosen over a 1080×2400 sibling
            // behind it. With equal areas the later one wins, as later siblings are normally drawn
            // on top.
            if (!best || child->area() <= best->area()) best = child.get();
        }
        if (best) chain.push_back(best);
        current = best;
    }
    return chain;
}

// Prefers something that can be searched for: the innermost of the last three nodes with an id,
// text or description. With six nodes it tries 5, 4 and 3. Next comes the innermost clickable node
// of the whole chain, then simply the last. An empty chain gives -1, which must not be used as an
// index.
int best_index(const NodeChain& chain) {
    const int n = int(chain.size());
    if (n == 0) return -1;
    for (int i = n - 1; i >= std::max(0, n - 3); --i) {
        const Node* node = chain[size_t(i)];
        if (!node->id_name().isEmpty() || !node->text.isEmpty() || !node->desc.isEmpty()) return i;
    }
    for (int i = n - 1; i >= 0; --i)
        if (chain[size_t(i)]->clickable) return i;
    return n - 1;
}

std::vector<SearchTerm> search_terms(const Node& node) {
    std::vector<SearchTerm> terms;
    const QString id = node.id_name();
    if (!id.isEmpty()) terms.push_back({id, QStringLiteral("id")});
    const std::pair<QString, const char*> captions[] = {{node.desc, "desc"}, {node.text, "text"}};
    for (const auto& [raw, kind] : captions) {
        const QString term = collapse(raw);
        // Bare numbers such as "42" would match unrelated lines all over a project, and long
        // captions are unlikely to stand in the source as one piece.
        if (term.isEmpty() || term.size() > INSPECTOR_MAX_TERM_LEN || digits_only(term)) continue;
        terms.push_back({term, QString::fromLatin1(kind)});
    }
    return terms;
}

std::vector<Hit> find_sources(const QString& root, const std::vector<SearchTerm>& terms, int limit) {
    std::vector<Hit> hits;
    if (terms.empty() || !QFileInfo(root).isDir()) return hits;
    const std::vector<Matcher> matchers = matchers_for(terms);
    if (matchers.empty()) return hits;
    const QDir base(root);
    for (const QString& file_path : walk(root, INSPECTOR_MAX_FILES)) {
        QFile file(file_path);
        if (file.size() > INSPECTOR_MAX_FILE_BYTES || !file.open(QIODevice::ReadOnly)) continue;
        const QString content = QString::fromUtf8(file.readAll());
        const QString relative = base.relativeFilePath(file_path);
        const QStringList lines = split_lines(content);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Bounds the matching on very long lines; a name beyond the first 400 characters is
            // not found.
            const QString line = lines.at(i).left(400);
            for (const Matcher& m : matchers) {
                if (!m.re.match(line).hasMatch()) continue;
                hits.push_back({relative, int(i + 1), line.trimmed().left(160), m.why, m.rank});
                // One hit for each line, credited to the first matcher that fits.
                break;
            }
        }
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.path != b.path) return a.path < b.path;
        return a.line < b.line;
    });
    // Cut only after the whole search and the sort, so a rank 0 hit in the last file still
    // displaces weaker ones found earlier. A limit of 0 or less leaves none.
    if (int(hits.size()) > limit) hits.resize(size_t(std::max(0, limit)));
    return hits;
}

QString describe(const Node& node, const NodeChain& chain, const std::vector<Hit>& hits,
                 const QString& device) {
    QStringList lines{QStringLiteral("**Element on the Android screen**")};
    const auto tick = [](const QString& s) { return QLatin1Char('`') + s + QLatin1Char('`'); };
    QStringList what{tick(node.cls.isEmpty() ? QStringLiteral("unknown") : node.cls)};
    if (!node.id_name().isEmpty())
        what << QStringLiteral("id ") + tick(node.id_name());
    else if (!node.res_id.isEmpty())
        what << QStringLiteral("id ") + tick(node.res_id);
    if (!node.text.isEmpty()) what << QStringLiteral("text ") + quoted(shorten(node.text, 60));
    if (!node.desc.isEmpty()) what << QStringLiteral("content-desc ") + quoted(shorten(node.desc, 60));
    lines << what.join(QStringLiteral(" · "));
    QStringList where{QStringLiteral("bounds [%1,%2][%3,%4] (%5×%6)")
                          .arg(node.left)
                          .arg(node.top)
                          .arg(node.right)
                          .arg(node.bottom)
                          .arg(node.width())
                          .arg(node.height())};
    if (node.clickable) where << QStringLiteral("clickable");
    if (!node.enabled) where << QStringLiteral("disabled");
    if (node.scrollable) where << QStringLiteral("scrollable");
    if (!node.package.isEmpty()) where << QStringLiteral("package ") + tick(node.package);
    if (!device.isEmpty()) where << device;
    lines << where.join(QStringLiteral(" · "));
    // Compares addresses, so node must be the very object in the chain; for a copy the "in:" line
    // is left out, as it is for the outermost node.
    const auto at = std::find(chain.begin(), chain.end(), &node);
    if (at != chain.end() && at != chain.begin()) {
        QStringList outer;
        // At most the four nearest ancestors, outer first: for a node at index 6 these are 2 to 5.
        for (auto it = (at - chain.begin() > 4 ? at - 4 : chain.begin()); it != at; ++it)
            outer << (*it)->label();
        lines << QStringLiteral("in: ") + outer.join(QStringLiteral(" › "));
    }
    lines << QString();
    if (hits.empty()) {
        lines << QStringLiteral("No match for it in the project — it may be a Compose node with no testTag, "
                                "or drawn by a library.");
    } else {
        lines << QStringLiteral("Named in the project at:");
        for (const Hit& h : hits)
            lines << QStringLiteral("- `") + h.path + QLatin1Char(':') + QString::number(h.line) +
                         QStringLiteral("` (") + h.why + QStringLiteral(") — `") + h.text + QLatin1Char('`');
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace hd
