// Agent definition files: reading, checking, writing, listing, installing, importing, exporting.
#include "agents/agent.h"

#include "base/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace hd::agents {

// Names outside this list only lead to a line in warnings(); no load or save fails on them. The
// comparison is case-sensitive, so `bash` counts as unknown.
const QStringList KNOWN_TOOLS = {
    QStringLiteral("Agent"),        QStringLiteral("Artifact"),     QStringLiteral("AskUserQuestion"),
    QStringLiteral("Bash"),         QStringLiteral("BashOutput"),   QStringLiteral("Edit"),
    QStringLiteral("ExitPlanMode"), QStringLiteral("Glob"),         QStringLiteral("Grep"),
    QStringLiteral("KillShell"),    QStringLiteral("NotebookEdit"), QStringLiteral("Read"),
    QStringLiteral("SlashCommand"), QStringLiteral("Skill"),        QStringLiteral("Task"),
    QStringLiteral("TodoWrite"),    QStringLiteral("WebFetch"),     QStringLiteral("WebSearch"),
    QStringLiteral("Write"),
};

namespace {

// render() writes this head and parse() looks for the same text. If it changes, the marker in
// files already installed is no longer recognised and becomes part of their prompt.
const char* const MARKER_HEAD = "<!-- installed by harrowdeck from ";
const char* const NO_FRONTMATTER =
    "No frontmatter. An agent file starts with a line of `---`, then `name:` and "
    "`description:`, then another `---`.";

QString file_name(const QString& path) {
    return QFileInfo(path).fileName();
}

// Only the end is trimmed: the indentation at the front decides where a block scalar ends and
// whether a line can be a key.
QString rstrip(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

// A tab counts as one column, the same as a space.
int indentation(const QString& line) {
    int n = 0;
    while (n < line.size() && (line.at(n) == QLatin1Char(' ') || line.at(n) == QLatin1Char('\t')))
        ++n;
    return n;
}

// Strips one matching pair of quotes, so a lone quote or a mismatched pair stays as text. Only
// double quotes have an escape to undo: `"say \"hi\""` becomes `say "hi"`.
QString unquote(const QString& raw) {
    QString v = raw.trimmed();
    if (v.size() >= 2) {
        const QChar q = v.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && v.back() == q) {
            v = v.mid(1, v.size() - 2);
            if (q == QLatin1Char('"')) v.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        }
    }
    return v;
}

QString collapse(const QString& s) {
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    return QString(s).replace(ws, QStringLiteral(" ")).trimmed();
}

// Tells whether a bare value could be misread as a quote, list, comment, block head or nested key.
// `note: x` gets quotes, `a:b` does not. The empty case leaves first because front() and back()
// need at least one character.
bool needs_quotes(const QString& v) {
    if (v.isEmpty()) return false;
    static const QString starts = QStringLiteral("[{&*!|>%@`\"'#-");
    if (starts.contains(v.front())) return true;
    // The reader trims a bare value: white space at either end survives only inside quotes.
    if (v.front().isSpace() || v.back().isSpace()) return true;
    return v.contains(QLatin1String(": ")) || v.endsWith(QLatin1Char(':'));
}

QString quoted(const QString& v) {
    if (!needs_quotes(v)) return v;
    return QLatin1Char('"') + QString(v).replace(QLatin1Char('"'), QStringLiteral("\\\"")) + QLatin1Char('"');
}

// "key: value", or a literal block for a value with line breaks.
void write_value(QStringList& out, const QString& key, const QString& value) {
    if (value.contains(QLatin1Char('\n'))) {
        // `|-` is a head that read_frontmatter() recognises. The two spaces put before each filled
        // line become the base indentation that read_block() removes again.
        out << key + QStringLiteral(": |-");
        for (const QString& line : value.split(QLatin1Char('\n')))
            out << (line.trimmed().isEmpty() ? QString() : QStringLiteral("  ") + line);
        return;
    }
    // An empty value is written as a bare `key:`. The reader holds such a key as waiting and
    // settles it to an empty string, so the key itself survives a round trip.
    out << (value.isEmpty() ? key + QLatin1Char(':') : key + QStringLiteral(": ") + quoted(value));
}

struct Frontmatter {
    std::vector<std::pair<QString, QString>> keys; // first place, last value
    QHash<QString, size_t> place;                  // a file may hold many keys: look-ups stay linear
    // A repeated key keeps its first position but takes the later value: a=1, b=2, a=3 ends as
    // a=3, b=2.
    void set(const QString& key, const QString& value) {
        const auto found = place.constFind(key);
        if (found != place.cend()) {
            keys[*found].second = value;
            return;
        }
        // The size is taken before the append, so it is the index the new pair is about to get.
        place.insert(key, keys.size());
        keys.emplace_back(key, value);
    }
};

// Reads a block scalar starting at lines[from]; `folded` for ">". Returns the index of the line
// that ended it.
qsizetype read_block(const QStringList& lines, qsizetype from, bool folded, QString* value) {
    QStringList block;
    // Stays -1 until the first line with text sets the indentation that all later lines are
    // measured against.
    int base = -1;
    qsizetype i = from;
    for (; i < lines.size(); ++i) {
        const QString line = rstrip(lines[i]);
        if (line.trimmed().isEmpty()) {
            // A blank line never ends the block, whatever its indentation; it is kept because it
            // separates paragraphs.
            block << QString();
            continue;
        }
        const int ind = indentation(line);
        if (base < 0) {
            // Text at column 0 right after the head means the block is empty and this line is
            // already the next key.
            if (ind == 0) break;
            base = ind;
        } else if (ind < base || ind == 0) {
            break;
        }
        // Only the base is cut, so deeper indentation survives: with a base of 2, a line indented
        // by 4 keeps 2 spaces.
        block << line.mid(base);
    }
    // Blank lines at the end are dropped for every head, so `|`, `|-` and `|+` read alike.
    while (!block.isEmpty() && block.back().isEmpty())
        block.removeLast();
    if (!folded) {
        *value = block.join(QLatin1Char('\n'));
        // The line that ended the block is not consumed; the caller goes on from this index and
        // reads it as a key.
        return i;
    }
    // Folding joins neighbouring lines with a space and turns any run of blank lines into one
    // paragraph break: `a`, `b`, blank, `c` gives "a b", an empty line, then "c".
    QStringList paragraphs;
    QStringList current;
    for (const QString& line : block) {
        const QString t = line.trimmed();
        if (t.isEmpty()) {
            if (!current.isEmpty()) paragraphs << current.join(QLatin1Char(' '));
            current.clear();
        } else {
            current << t;
        }
    }
    if (!current.isEmpty()) paragraphs << current.join(QLatin1Char(' '));
    *value = paragraphs.join(QStringLiteral("\n\n"));
    return i;
}

// Reads a small subset of YAML line by line: `key: value`, block scalars, and a bare key followed
// by `- item` lines. Lines that fit none of these are skipped without an error, and every value
// ends up as one string.
Frontmatter read_frontmatter(const QStringList& lines) {
    static const QRegularExpression bullet(QStringLiteral("^[ \\t]*-[ \\t]+(.+)$"));
    static const QRegularExpression key_line(
        QStringLiteral("^([A-Za-z_][A-Za-z0-9_-]*)[ \\t]*:[ \\t]*(.*)$"));
    static const QRegularExpression block_head(QStringLiteral("^[|>][-+]?$"));
    Frontmatter fm;
    // A key with nothing after its colon waits here while its bullets are gathered in `items`.
    QString waiting;
    bool is_waiting = false;
    QStringList items;
    // Stores the waiting key with its items joined by ", ", so a bulleted `tools:` list looks just
    // like an inline one to parse(). Without items the key gets an empty string.
    auto settle = [&] {
        if (!is_waiting) return;
        fm.set(waiting, items.join(QStringLiteral(", ")));
        is_waiting = false;
        items.clear();
    };
    for (qsizetype i = 0; i < lines.size();) {
        const QString line = rstrip(lines[i]);
        const QString t = line.trimmed();
        // Blank lines and comments are passed over before the waiting check, so they do not break
        // up a list of bullets.
        if (t.isEmpty() || t.startsWith(QLatin1Char('#'))) {
            ++i;
            continue;
        }
        if (is_waiting) {
            const auto m = bullet.match(line);
            if (m.hasMatch()) {
                items << unquote(m.captured(1));
                ++i;
                continue;
            }
        }
        // The pattern allows no leading white space, so an indented `key: value` is not taken as a
        // key of its own.
        const auto m = key_line.match(line);
        if (m.hasMatch()) {
            // The previous key has to be stored before this one, or its list would be lost and the
            // order of the keys would change.
            settle();
            const QString key = m.captured(1);
            const QString value = m.captured(2).trimmed();
            if (block_head.match(value).hasMatch()) {
                QString text;
                // `i` already points at the line after the block, so the `continue` must skip the
                // increment below or that line would be lost.
                i = read_block(lines, i + 1, value.startsWith(QLatin1Char('>')), &text);
                fm.set(key, text);
                continue;
            }
            // `key: ""` is empty once unquoted and therefore waits for bullets too, just like a
            // bare `key:`.
            const QString v = unquote(value);
            if (!v.isEmpty()) {
                fm.set(key, v);
            } else {
                waiting = key;
                is_waiting = true;
            }
        }
        ++i;
    }
    // The last key has no following key to settle it, so a list at the end of the frontmatter is
    // stored here.
    settle();
    return fm;
}

// Any scope other than USER leads to the project's folder. Callers that must refuse an unknown
// scope ask valid_scope() first.
QString scope_dir(const QString& project_path, const QString& scope) {
    if (scope == QLatin1String(USER))
        return QDir(QDir::homePath()).filePath(QStringLiteral(".claude/agents"));
    return QDir(project_path).filePath(QStringLiteral(".claude/agents"));
}

bool valid_scope(const QString& scope) {
    return scope == QLatin1String(PROJECT) || scope == QLatin1String(USER);
}

} // namespace

QString scope_label(const QString& scope) {
    return scope == QLatin1String(USER) ? QStringLiteral("All my projects") : QStringLiteral("This project");
}

// Digits and lower-case words joined by single dashes: `ios-porter` passes, `-a`, `a-` and `a--b`
// do not. No slash or dot can pass either, so the path built by file_for() stays directly inside
// the scope's folder.
bool is_usable_name(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
    return re.match(name).hasMatch();
}

// Accepts a whole server, `mcp__files`, as well as one of its tools, `mcp__files__read`.
bool is_mcp_tool(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^mcp__[A-Za-z0-9_.-]+(__[A-Za-z0-9_.-]+)?$"));
    return re.match(name).hasMatch();
}

// ---- Agent ----

QString Agent::fatal_problem() const {
    // An empty result means the agent can be used. parse(), save() and install() all stop on
    // anything else, so a file with an unusable name never becomes an Agent.
    if (name.isEmpty())
        return QStringLiteral("No `name:` in the frontmatter, and no filename to fall back on.");
    if (!is_usable_name(name))
        return QString::fromUtf8(
                   "`%1` is not a usable name — lower-case letters, digits and single dashes only "
                   "(e.g. `ios-porter`), because the name is both the filename and what you pass to "
                   "`claude --agent`.")
            .arg(name);
    return {};
}

QStringList Agent::warnings() const {
    QStringList out;
    if (description.isEmpty())
        out << QStringLiteral(
            "No `description:`. Claude picks an agent to delegate to by reading its description, "
            "so without one this agent will only ever run when you name it explicitly.");
    if (prompt.isEmpty())
        out << QStringLiteral("The body is empty, so this agent has no instructions beyond its description.");
    // A dash marks a full model id, which is accepted as it is; only dashless names are held
    // against MODELS.
    if (!model.isEmpty() && !MODELS.contains(model) && !model.contains(QLatin1Char('-')))
        out << QStringLiteral("`model: %1` is not one of %2 or a full model id.")
                   .arg(model, MODELS.join(QStringLiteral(", ")));
    QStringList unknown;
    for (const QString& tool : tools)
        if (!KNOWN_TOOLS.contains(tool) && !is_mcp_tool(tool)) unknown << tool;
    if (!unknown.isEmpty())
        out << QString::fromUtf8(
                   "Unrecognised tool%1: %2. Names are case-sensitive — if this is from a newer Claude "
                   "Code than this app knows about, it is probably fine.")
                   .arg(unknown.size() > 1 ? QStringLiteral("s") : QString(),
                        unknown.join(QStringLiteral(", ")));
    return out;
}

// Writes the form that parse() reads back: frontmatter, optional marker, prompt. A change here
// needs its counterpart there, because unwritable_value() compares the two before every save and
// export.
QString Agent::render(bool with_marker) const {
    QStringList out;
    out << QStringLiteral("---");
    out << QStringLiteral("name: ") + name;
    // The description always goes on one line, so its line breaks and runs of white space become
    // single spaces.
    if (!description.isEmpty()) out << QStringLiteral("description: ") + quoted(collapse(description));
    if (!summary.isEmpty()) {
        if (summary.contains(QLatin1Char('\n')))
            write_value(out, QStringLiteral("summary"), summary);
        else
            out << QStringLiteral("summary: ") + quoted(collapse(summary));
    }
    if (!tools.isEmpty()) out << QStringLiteral("tools: ") + tools.join(QStringLiteral(", "));
    // `inherit` is expressed by leaving the key out, so it reads back as an empty model.
    if (!model.isEmpty() && model != QLatin1String("inherit"))
        out << QStringLiteral("model: ") + quoted(model);
    for (const auto& [key, value] : extra)
        write_value(out, key, value);
    out << QStringLiteral("---");
    QString text = out.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // The marker must follow the closing `---` directly: parse() looks for it only at the very
    // start of the body.
    if (with_marker && !source.isEmpty())
        text += QString::fromLatin1(MARKER_HEAD) + source + QStringLiteral(" -->\n\n");
    text += prompt.trimmed() + QLatin1Char('\n');
    return text;
}

// An empty `s` stands for the agent's own scope. The name goes into the path unchecked, which is
// why save() and install() call fatal_problem() before this.
QString Agent::file_for(const QString& project_path, const QString& s) const {
    return QDir(scope_dir(project_path, s.isEmpty() ? scope : s)).filePath(name + QStringLiteral(".md"));
}

// Renders the agent, parses the result and compares field by field, so a value the simple format
// cannot carry is refused instead of being changed on disk. Empty means all of it came back.
QString Agent::unwritable_value() const {
    auto refused = [](const QString& what) {
        return QStringLiteral("The %1 cannot be written so that it reads back as it is shown here, so it "
                              "was not saved. Take the line breaks and odd characters out of it.")
            .arg(what);
    };
    // No path is passed, so a lost name cannot be filled in from a filename. The marker is left
    // out, so `source` is not part of the comparison.
    const Outcome<Agent> back = parse(render(false), scope);
    if (!back) return back.error;
    if (back->name != name) return refused(QStringLiteral("name"));
    // Runs of white space are folded on the way out; anything else must come back.
    if (collapse(back->description) != collapse(description)) return refused(QStringLiteral("description"));
    if (collapse(back->summary) != collapse(summary)) return refused(QStringLiteral("summary"));
    // Brings the model to the form parse() returns, lower case and with `inherit` as empty, so
    // `Opus` is not refused merely for coming back as `opus`.
    const QString wanted_model = model == QLatin1String("inherit") ? QString() : model.trimmed().toLower();
    if (back->model != wanted_model) return refused(QStringLiteral("model"));
    // Compared exactly, as the reader splits at commas: one entry `Bash(a,b)` comes back as
    // `Bash(a` and `b)` and is refused.
    if (back->tools != tools) return refused(QStringLiteral("tool list"));
    // Catches extra keys that repeat or carry a name parse() keeps for itself, such as `model`,
    // since those do not come back as separate extras. Equal sizes also make the indexing below
    // valid.
    if (back->extra.size() != extra.size()) return refused(QStringLiteral("list of extra keys"));
    for (size_t i = 0; i < extra.size(); ++i) {
        if (back->extra[i].first != extra[i].first ||
            collapse(back->extra[i].second) != collapse(extra[i].second))
            return refused(QStringLiteral("value of `%1`").arg(extra[i].first));
    }
    // Refuses, for example, a prompt that itself begins with an install marker, which the reader
    // would cut off as `source`.
    if (back->prompt != prompt.trimmed()) return refused(QStringLiteral("prompt"));
    return {};
}

// Every check runs before the disk is touched, and `path` and `scope` change only after the write
// succeeded, so a failed save leaves the object as it was. After a rename the file under the
// former name still exists, though `path` no longer points to it.
Outcome<QString> Agent::save(const QString& project_path, const QString& s, bool overwrite) {
    const QString target_scope = s.isEmpty() ? scope : s;
    if (!valid_scope(target_scope))
        return Outcome<QString>::fail(
            QStringLiteral("`%1` is not a scope an agent can live in.").arg(target_scope));
    // The name must be checked before file_for() turns it into a filename.
    const QString fatal = fatal_problem();
    if (!fatal.isEmpty()) return Outcome<QString>::fail(fatal);
    const QString unwritable = unwritable_value();
    if (!unwritable.isEmpty()) return Outcome<QString>::fail(unwritable);
    const QString target = file_for(project_path, target_scope);
    const QString name_of_file = file_name(target);
    // A rename onto another agent's name must not silently replace that agent's file.
    const QFileInfo existing(target);
    // Saving over the agent's own file is allowed without `overwrite`. An agent with an empty
    // `path` has no file yet, so any file at the target counts as someone else's.
    if (!overwrite && existing.exists() && (path.isEmpty() || existing != QFileInfo(path)))
        return Outcome<QString>::fail(
            QStringLiteral("`%1` already exists in %2.").arg(name, scope_label(target_scope).toLower()));
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return Outcome<QString>::fail(
            QStringLiteral("Could not save %1: the folder could not be made.").arg(name_of_file));
    const WriteResult w = write_user_file(target, render().toUtf8());
    if (!w) {
        const QString reason = w.reason.isEmpty() ? w.error : w.reason;
        return Outcome<QString>::fail(QStringLiteral("Could not save %1: %2").arg(name_of_file, reason));
    }
    path = target;
    scope = target_scope;
    return Outcome<QString>{target, {}};
}

// Returns false for an agent that was never saved as well as for a failed removal. `path` keeps
// its value either way.
bool Agent::remove_file() const {
    if (path.isEmpty()) return false;
    return QFile::remove(path);
}

// A missing key and a key with an empty value both give an empty string.
QString Agent::extra_value(const QString& key) const {
    for (const auto& [k, v] : extra)
        if (k == key) return v;
    return {};
}

// An existing key is changed in place and a new one goes to the end, so editing a value does not
// reorder the file.
void Agent::set_extra(const QString& key, const QString& value) {
    for (auto& [k, v] : extra)
        if (k == key) {
            v = value;
            return;
        }
    extra.emplace_back(key, value);
}

// ---- reading ----

Outcome<Agent> parse(const QString& raw, const QString& scope, const QString& path) {
    QString text = raw;
    // Line ends are unified before the split, because the offsets below count exactly one
    // character per break.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    static const QRegularExpression open(QStringLiteral("^---[ \\t]*$"));
    static const QRegularExpression close_head(QStringLiteral("^---[ \\t]*\\n?"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.isEmpty() || !open.match(lines[0]).hasMatch())
        return Outcome<Agent>::fail(QString::fromLatin1(NO_FRONTMATTER));
    // Offsets of each line's start, to find where the body begins.
    qsizetype offset = lines[0].size() + 1;
    qsizetype close = -1;
    qsizetype close_offset = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // At least one line has to stand between the two markers. The closing line need only begin
        // with `---`; whatever follows the dashes and blanks on it stays in the body, so `---
        // hello` starts the prompt with `hello`.
        if (i >= 2 && lines[i].startsWith(QLatin1String("---"))) {
            close = i;
            close_offset = offset;
            break;
        }
        // The extra 1 is the line break that split() took away.
        offset += lines[i].size() + 1;
    }
    if (close < 0) return Outcome<Agent>::fail(QString::fromLatin1(NO_FRONTMATTER));
    QString body = text.mid(close_offset);
    body.remove(0, close_head.match(body).capturedLength());

    const Frontmatter fm = read_frontmatter(lines.mid(1, close - 1));
    Agent a;
    a.scope = scope == QLatin1String(USER) ? QString::fromLatin1(USER) : QString::fromLatin1(PROJECT);
    a.path = path;
    for (const auto& [key, value] : fm.keys) {
        if (key == QLatin1String("name"))
            a.name = value.trimmed();
        else if (key == QLatin1String("description"))
            a.description = value.trimmed();
        else if (key == QLatin1String("summary"))
            a.summary = value.trimmed();
        else if (key == QLatin1String("tools")) {
            // Inline and bulleted lists arrive separated by commas, a block scalar by line breaks,
            // so both split the value.
            static const QRegularExpression split(QStringLiteral("[,\\n]"));
            a.tools.clear();
            for (const QString& piece : value.split(split)) {
                const QString t = piece.trimmed();
                if (!t.isEmpty()) a.tools << t;
            }
        } else if (key == QLatin1String("model"))
            a.model = value.trimmed().toLower();
        else
            a.extra.emplace_back(key, value);
    }

    if (body.startsWith(QLatin1String(MARKER_HEAD))) {
        const qsizetype from = qsizetype(qstrlen(MARKER_HEAD));
        const qsizetype end = body.indexOf(QLatin1String(" -->"), from);
        const qsizetype eol = body.indexOf(QLatin1Char('\n'));
        // The marker has to close on its own line; otherwise a ` -->` further down would swallow
        // part of the prompt. An unclosed marker stays in the prompt as text.
        if (end >= 0 && (eol < 0 || end < eol)) {
            a.source = body.mid(from, end - from).trimmed();
            // 4 is the length of ` -->`. Blanks and one line break after it go too, so the
            // marker's line disappears whole.
            qsizetype cut = end + 4;
            while (cut < body.size() &&
                   (body.at(cut) == QLatin1Char(' ') || body.at(cut) == QLatin1Char('\t')))
                ++cut;
            if (cut < body.size() && body.at(cut) == QLatin1Char('\n')) ++cut;
            body.remove(0, cut);
        }
    }
    a.prompt = body.trimmed();
    // A `name:` in the file wins; the filename is only the fallback. `a.b.md` yields `a.b`, which
    // the check below then refuses because of the dot.
    if (a.name.isEmpty() && !path.isEmpty()) a.name = QFileInfo(path).completeBaseName();
    const QString fatal = a.fatal_problem();
    if (!fatal.isEmpty()) return Outcome<Agent>::fail(fatal);
    return Outcome<Agent>{std::move(a), {}};
}

// The checks on existence, kind and size come before the open, and each failure is returned as a
// message with the bare filename rather than the full path.
Outcome<Agent> read(const QString& path, const QString& scope) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.exists())
        return Outcome<Agent>::fail(QStringLiteral("Could not read %1: No such file or directory").arg(name));
    // Never open a FIFO or a device: it could block the window.
    if (!info.isFile())
        return Outcome<Agent>::fail(QStringLiteral("Could not read %1: not a regular file").arg(name));
    if (info.size() > MAX_AGENT_FILE_BYTES)
        return Outcome<Agent>::fail(
            QStringLiteral("%1 is larger than 1 MiB, too big to be an agent definition.").arg(name));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Outcome<Agent>::fail(QStringLiteral("Could not read %1: %2").arg(name, f.errorString()));
    // The size is checked again on what was read: the file may have grown since.
    const QByteArray bytes = f.read(MAX_AGENT_FILE_BYTES + 1);
    // One byte more than the limit was asked for, so a file of exactly the limit passes and a
    // longer one shows itself.
    if (bytes.size() > MAX_AGENT_FILE_BYTES)
        return Outcome<Agent>::fail(
            QStringLiteral("%1 is larger than 1 MiB, too big to be an agent definition.").arg(name));
    return parse(QString::fromUtf8(bytes), scope, path);
}

// Only names the folder; it may not exist yet.
Outcome<QString> agents_dir(const QString& project_path, const QString& scope) {
    if (!valid_scope(scope))
        return Outcome<QString>::fail(QStringLiteral("`%1` is not a scope an agent can live in.").arg(scope));
    return Outcome<QString>{scope_dir(project_path, scope), {}};
}

// The order of `scopes` is the order of precedence: the first agent found under a name is kept and
// later ones are left out without a problem entry.
Listing list_agents(const QString& project_path, const QStringList& scopes) {
    Listing out;
    QStringList taken;
    for (const QString& scope : scopes) {
        if (!valid_scope(scope)) continue;
        QDir dir(scope_dir(project_path, scope));
        if (!dir.exists()) continue;
        // Hidden files are listed too, and sorting by name makes it predictable which of two files
        // with the same agent name comes first.
        const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo& info : files) {
            if (!info.fileName().endsWith(QLatin1String(".md")) || !info.isFile()) continue;
            Outcome<Agent> a = read(info.filePath(), scope);
            if (!a) {
                // A broken file is reported and skipped, so the rest still load. It does not claim
                // its name, so a readable agent of that name in a later scope can appear.
                out.problems << info.fileName() + QStringLiteral(": ") + a.error;
                continue;
            }
            // Compares the name from the frontmatter, which may differ from the filename.
            if (taken.contains(a->name)) continue;
            taken << a->name;
            out.agents.push_back(std::move(*a));
        }
    }
    return out;
}

// Only a user agent can be shadowed, and only by a project file called `<name>.md`; the contents
// of that file are not read.
QString shadowed_by(const QString& project_path, const QString& name, const QString& scope) {
    if (scope != QLatin1String(USER)) return {};
    const QFileInfo info(
        QDir(scope_dir(project_path, QString::fromLatin1(PROJECT))).filePath(name + QStringLiteral(".md")));
    return info.isFile() ? QString::fromLatin1(PROJECT) : QString();
}

Outcome<Agent> install(const Agent& agent, const QString& project_path, const QString& scope,
                       bool overwrite) {
    if (!valid_scope(scope))
        return Outcome<Agent>::fail(
            QStringLiteral("Agents can be installed into this project or into your own agents."));
    const QString fatal = agent.fatal_problem();
    if (!fatal.isEmpty()) return Outcome<Agent>::fail(fatal);
    const QString target = agent.file_for(project_path, scope);
    if (!overwrite && QFileInfo::exists(target))
        return Outcome<Agent>::fail(
            QStringLiteral("`%1` already exists in %2.").arg(agent.name, scope_label(scope).toLower()));
    // Works on a copy, so the caller's agent keeps its own scope and path.
    Agent copy = agent;
    copy.scope = scope;
    copy.path.clear();
    // `overwrite` is true because the existing-file case was already decided above.
    Outcome<QString> saved = copy.save(project_path, scope, true);
    if (!saved) return Outcome<Agent>::fail(saved.error);
    return Outcome<Agent>{std::move(copy), {}};
}

Outcome<Agent> import_file(const QString& path, const QString& project_path, const QString& scope,
                           bool overwrite) {
    // Lower-cased, so `.MD` is accepted as well.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("md") && suffix != QLatin1String("markdown") &&
        suffix != QLatin1String("txt"))
        return Outcome<Agent>::fail(
            QStringLiteral("%1 is not a markdown file. An agent is a single .md file with frontmatter.")
                .arg(file_name(path)));
    // Passing the path lets a file without `name:` take its filename: `porter.txt` is imported as
    // `porter`.
    Outcome<Agent> a = read(path, scope);
    if (!a) return a;
    // The agent is rendered anew into the scope's folder, so comments in its frontmatter are not
    // carried over; the imported file itself is only read.
    return install(*a, project_path, scope, overwrite);
}

Outcome<QString> export_file(const Agent& agent, const QString& path) {
    QString target = path;
    // For a folder, the file inside it is named after the agent.
    if (QFileInfo(path).isDir()) target = QDir(path).filePath(agent.name + QStringLiteral(".md"));
    // Must come before the open, which empties an existing target.
    const QString unwritable = agent.unwritable_value();
    if (!unwritable.isEmpty()) return Outcome<QString>::fail(unwritable);
    QFile f(target);
    const QByteArray bytes = agent.render(false).toUtf8();
    // The flush belongs to the check: write() may only fill a buffer, and a full disk can show up
    // first when that is emptied.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        return Outcome<QString>::fail(
            QStringLiteral("Could not write %1: %2").arg(file_name(target), f.errorString()));
    return Outcome<QString>{target, {}};
}

// Unlike agents_dir(), this asks for the folder to be made, and an unknown scope leads to the
// project's folder instead of an error.
QString reveal_dir(const QString& project_path, const QString& scope) {
    const QString dir = scope_dir(project_path, scope);
    QDir().mkpath(dir);
    return dir;
}

} // namespace hd::agents
