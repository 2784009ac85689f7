// Reading findings out of an agent's answer, and putting them on the todo board.
#include "agents/findings.h"

#include "base/todos.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace hd {

namespace {

bool word_char(QChar c) {
    return c.isLetterOrNumber();
}

// Links become their text; emphasis markers and backticks go. An underscore inside a word (a file
// or identifier name) stays, so the name can still be found.
QString clean(const QString& line) {
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]*)\\]\\([^)]*\\)"));
    QString s = line;
    if (s.contains(QLatin1Char('['))) s.replace(link, QStringLiteral("\\1"));
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('`') || c == QLatin1Char('*')) continue;
        if (c == QLatin1Char('_')) {
            qsizetype j = i;
            // A run of underscores is judged as a whole by the characters on either side of it, so
            // "_foo_bar_" becomes "foo_bar".
            while (j < s.size() && s.at(j) == QLatin1Char('_'))
                ++j;
            const bool inside = i > 0 && word_char(s.at(i - 1)) && j < s.size() && word_char(s.at(j));
            if (inside) out += s.mid(i, j - i);
            // The loop's own increment then lands on j, the first character after the run.
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

struct Title {
    QString text;
    QString spill; // the whole line when the title was cut
};

Title make_title(const QString& line) {
    QString t = clean(line);
    while (t.endsWith(QLatin1Char(':')))
        t.chop(1);
    t = t.trimmed();
    if (t.size() <= FINDING_TITLE_MAX) return {t, {}};
    const QString head = t.left(FINDING_TITLE_MAX);
    const qsizetype blank = head.lastIndexOf(QLatin1Char(' '));
    // Cutting at the last blank keeps words whole, unless that would leave 40 characters or fewer.
    // A blank at 96 gives a 96-character head; with the last blank at 30 the full 100 are kept,
    // even inside a word.
    QString cut = blank > 40 ? head.left(blank) : head;
    while (!cut.isEmpty() && QStringLiteral(" ,;.").contains(cut.back()))
        cut.chop(1);
    return {cut + QStringLiteral("…"), t};
}

int indent_of(const QString& line) {
    int n = 0;
    while (n < line.size() && line.at(n) == QLatin1Char(' '))
        ++n;
    return n;
}

QStringList split_lines(const QString& text) {
    // The pair "\r\n" comes first in the pattern so that it counts as one break; matched singly it
    // would add an empty line after every such line.
    static const QRegularExpression breaks(
        QStringLiteral("\\r\\n|[\\n\\r\\x0b\\x0c\\x1c\\x1d\\x1e\\x{85}\\x{2028}\\x{2029}]"));
    return text.split(breaks);
}

bool is_fence(const QString& line) {
    static const QRegularExpression fence(QStringLiteral("^[ \\t]*(```|~~~)"));
    return fence.match(line).hasMatch();
}

// The heading's level and text, or level 0.
std::pair<int, QString> heading(const QString& line) {
    static const QRegularExpression re(QStringLiteral("^(#{1,6})[ \\t]+(.*)$"));
    // Trailing marks go when a blank stands before them: "Bugs ##" becomes "Bugs", while "C#"
    // keeps its mark.
    static const QRegularExpression closing(QStringLiteral("(^|[ \\t]+)#+$"));
    if (!line.startsWith(QLatin1Char('#'))) return {0, {}};
    const auto m = re.match(line);
    if (!m.hasMatch()) return {0, {}};
    QString text = m.captured(2);
    text.remove(closing);
    text = text.trimmed();
    if (text.isEmpty()) return {0, {}};
    return {int(m.capturedLength(1)), text};
}

// The list item being collected. is_open tells an item under way from the blank state before the
// first one and after each close.
struct Open {
    Title title;
    QString section;
    QStringList body;
    bool is_open = false;
};

void close_item(Open& item, std::vector<Finding>& out) {
    // Callers close without asking whether an item is open, so a second call must add nothing.
    if (!item.is_open) return;
    item.is_open = false;
    if (item.title.text.isEmpty()) return;
    int least = -1;
    for (const QString& line : item.body) {
        if (line.trimmed().isEmpty()) continue;
        // list_form stores fence lines trimmed, so a fence counts as indent 0. That brings least
        // to 0 and leaves the indentation of the whole body, code included, as it was.
        const int n = is_fence(line) ? 0 : indent_of(line);
        least = least < 0 ? n : std::min(least, n);
    }
    QStringList lines;
    if (!item.title.spill.isEmpty()) lines << item.title.spill << QString();
    for (const QString& line : item.body) {
        // Removes the indentation shared by all non-blank lines: indents of 2 and 4 give a least
        // of 2 and become 0 and 2, so nested items stay nested.
        if (line.trimmed().isEmpty())
            lines << QString();
        else
            lines << (indent_of(line) >= least && least > 0 ? line.mid(least) : line);
    }
    Finding f;
    f.title = item.title.text;
    f.section = item.section;
    f.body = lines.join(QLatin1Char('\n')).trimmed();
    out.push_back(std::move(f));
}

std::vector<Finding> list_form(const QStringList& raw_lines) {
    static const QRegularExpression item_re(QStringLiteral("^( *)([-*+]|[0-9]+[.)])[ \\t]+(.*)$"));
    static const QRegularExpression box(QStringLiteral("^\\[[ xX]\\][ \\t]*"));
    std::vector<Finding> out;
    Open item;
    QString section;
    // The indentation of the current list's first item, or -1 while no list is under way.
    int base = -1;
    bool in_code = false;
    for (QString line : raw_lines) {
        // Stops soon after the limit is passed. The result can still exceed MAX_FINDINGS slightly,
        // and parse_findings cuts it to size.
        if (out.size() > size_t(MAX_FINDINGS)) break;
        // Indentation is counted in blanks, so tabs are widened before anything is measured.
        line.replace(QLatin1Char('\t'), QStringLiteral("    "));
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (is_fence(line)) {
            in_code = !in_code;
            if (item.is_open) item.body << line.trimmed();
            continue;
        }
        if (in_code) {
            if (item.is_open) item.body << line;
            continue;
        }
        if (line.isEmpty()) {
            if (item.is_open) item.body << QString();
            continue;
        }
        if (const auto [level, text] = heading(line); level > 0) {
            close_item(item, out);
            section = clean(text);
            // A list under a new heading may start at another indentation, so the base is taken
            // afresh.
            base = -1;
            continue;
        }
        const auto m = item_re.match(line);
        if (m.hasMatch()) {
            const int ind = int(m.capturedLength(1));
            QString text = m.captured(3).trimmed();
            text.remove(box);
            if (base < 0) base = ind;
            // One extra blank still counts as the same level. With a base of 0, items at 0 or 1
            // open a new finding, and one at 2 joins the body of the open item.
            if (ind <= base + 1) {
                close_item(item, out);
                item = Open{make_title(text), section, {}, true};
            } else if (item.is_open) {
                item.body << line;
            }
            continue;
        }
        if (!item.is_open) continue;
        if (line.front() == QLatin1Char(' ')) {
            item.body << line;
        } else {
            // Unindented prose ends the list, whereas indented text continues the item. Findings
            // already in out stay, so lists on both sides of a paragraph are collected.
            close_item(item, out);
            base = -1;
        }
    }
    close_item(item, out);
    return out;
}

// Reads headings of level 2 to 6 as titles and the text below each as its body. "# Review"
// followed by "## Leak" and "## Slow start" gives two findings in the section "Review".
std::vector<Finding> heading_form(const QStringList& raw_lines) {
    std::vector<Finding> out;
    QString section;
    QString title;
    QStringList body;
    bool open = false;
    bool in_code = false;
    auto close = [&] {
        if (open && !title.isEmpty()) {
            Finding f;
            f.title = title;
            f.section = section;
            f.body = body.join(QLatin1Char('\n')).trimmed();
            out.push_back(std::move(f));
        }
        open = false;
        body.clear();
    };
    for (QString line : raw_lines) {
        if (out.size() > size_t(MAX_FINDINGS)) break;
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (is_fence(line)) {
            in_code = !in_code;
            if (open) body << line;
            continue;
        }
        if (!in_code) {
            if (const auto [level, text] = heading(line); level > 0) {
                // Closing must come before section or title changes, because the lambda reads both
                // by reference. Text directly under a level 1 heading belongs to no finding and is
                // dropped.
                close();
                if (level == 1) {
                    section = clean(text);
                } else {
                    title = make_title(text).text;
                    open = true;
                }
                continue;
            }
        }
        if (open) body << line;
    }
    close();
    // A single titled heading does not count as a run of findings, so the answer then yields none.
    if (out.size() < 2) return {};
    return out;
}

bool inside(const QString& path, const QString& root) {
    // Comparing with a closing slash keeps "/a/proj2" from passing as part of "/a/proj".
    return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

} // namespace

std::pair<QString, QString> Finding::as_todo(const QString& agent, const QString& task) const {
    QStringList origin;
    // The origin line skips empty parts: no agent, the task "Audit" and no section give "From
    // plain Claude · Audit".
    origin << (agent.isEmpty() ? QStringLiteral("plain Claude") : agent);
    if (!task.isEmpty()) origin << task;
    if (!section.isEmpty()) origin << section;
    QString text = body.trimmed();
    if (!text.isEmpty()) text += QStringLiteral("\n\n");
    text += QStringLiteral("From ") + origin.join(QString::fromUtf8(" · "));
    return {title, text.trimmed()};
}

std::vector<Finding> parse_findings(const QString& answer, const QString& root) {
    if (answer.trimmed().isEmpty()) return {};
    const QStringList lines = split_lines(answer);
    std::vector<Finding> found = list_form(lines);
    if (found.empty()) found = heading_form(lines);
    if (found.size() > size_t(MAX_FINDINGS)) found.resize(MAX_FINDINGS);
    if (!root.isEmpty()) {
        for (Finding& f : found) {
            FileRef ref = find_file(f.title, root);
            // The title is searched first, so a file named there wins over one named in the body.
            if (ref.path.isEmpty()) ref = find_file(f.body, root);
            f.file = ref.path;
            f.line = ref.line;
        }
    }
    return found;
}

FileRef find_file(const QString& text, const QString& root) {
    if (text.isEmpty() || root.isEmpty()) return {};
    // Matches a path ending in a suffix of one to eight letters or digits, with an optional line
    // number: "src/main.cpp:42" gives the path and 42. The lookbehind keeps a match from starting
    // in the middle of a longer path.
    static const QRegularExpression cand(
        QStringLiteral(
            "(?<![\\p{L}\\p{N}_/.\\-])(/?(?:[\\p{L}\\p{N}_.+\\-]+[/\\\\])*[\\p{L}\\p{N}_.+\\-]*\\.[A-Za-z0-"
            "9]{1,8})(?::([0-9]+))?"),
        QRegularExpression::UseUnicodePropertiesOption);
    // Resolved once so that the containment test compares two canonical paths. A root that does
    // not exist resolves to an empty string and ends the search.
    const QString real_root = QFileInfo(root).canonicalFilePath();
    if (real_root.isEmpty()) return {};
    auto it = cand.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        QString name = m.captured(1);
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString path =
            QDir::cleanPath(name.startsWith(QLatin1Char('/')) ? name : QDir(root).filePath(name));
        const QFileInfo info(path);
        // The pattern also fits ordinary text such as "e.g", so a candidate that is no existing
        // file is passed over and the search goes on.
        if (!info.isFile()) continue;
        // A reference that resolves outside the project (an absolute path elsewhere, "..", a link)
        // is passed over: an agent's words must not reach other files on the disk.
        if (!inside(info.canonicalFilePath(), real_root)) continue;
        bool ok = false;
        const int line = m.captured(2).toInt(&ok);
        // The line is 0 when none was written or when the number does not fit an int. The path
        // returned is the cleaned one, not the canonical one, so a link inside the project keeps
        // its own name.
        return {path, ok ? line : 0};
    }
    return {};
}

QString norm_title(const QString& title) {
    return title.simplified().toLower();
}

bool is_image(const QString& path) {
    // The table's entries include the dot, so it is put back here. A name without a suffix gives
    // "." and matches none of them.
    const QString suffix = QStringLiteral(".") + QFileInfo(path).suffix().toLower();
    for (const char* s : FINDING_IMAGE_SUFFIXES)
        if (suffix == QLatin1String(s)) return true;
    return false;
}

QString BoardResult::note() const {
    // Tested before the counts, because added keeps its value after a failed save.
    if (write_failed) return QStringLiteral("Could not write .harrowdeck/todos.json.");
    QStringList parts;
    if (added > 0) parts << QStringLiteral("%1 on the board").arg(added);
    if (skipped > 0) parts << QStringLiteral("%1 already there").arg(skipped);
    return parts.isEmpty() ? QStringLiteral("nothing to add") : parts.join(QStringLiteral(", "));
}

QSet<QString> board_titles(const QString& project_path) {
    QSet<QString> out;
    for (const Todo& t : load_todos(project_path))
        out.insert(norm_title(t.title));
    return out;
}

BoardResult put_on_board(const QString& project_path, const std::vector<Finding>& findings,
                         const QString& agent, const QString& task) {
    BoardResult r;
    std::vector<Todo> todos = load_todos(project_path);
    for (const Todo& t : todos)
        r.titles.insert(norm_title(t.title));
    // Grows with each title accepted, which also catches repeats within the list. With "Fix leak"
    // on the board, the findings "fix  leak", "Add test" and "Add test" give one added and two
    // skipped.
    QSet<QString> held = r.titles;
    for (const Finding& f : findings) {
        const auto [title, body] = f.as_todo(agent, task);
        const QString key = norm_title(title);
        if (held.contains(key)) {
            ++r.skipped;
            continue;
        }
        held.insert(key);
        todos.push_back(Todo::make(title, body));
        ++r.added;
    }
    // With nothing added the file is not written at all. After a failed save the titles are
    // cleared, so the result does not claim cards that were not stored.
    if (r.added > 0 && !save_todos(project_path, todos)) {
        r.write_failed = true;
        r.titles.clear();
        return r;
    }
    r.titles = held;
    return r;
}

} // namespace hd
