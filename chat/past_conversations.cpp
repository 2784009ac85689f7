// Reading Claude Code's session transcripts as past conversations, and narrowing and searching
// them. The grouping by subject is in conversation_groups.cpp.
#include "chat/past_conversations.h"

#include "agent_cli/claude_status_transcripts.h"
#include "agent_cli/session_id.h"
#include "chat/stream_reader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace hd {

const QString UNSORTED = QStringLiteral("Odds and ends");

namespace {

// Marks of a user record that is machinery (a command echo, a reminder), not something typed.
const char* const JUNK_MARKERS[] = {"<command-name>",    "<command-message>",   "<local-command",
                                    "<system-reminder>", "<task-notification>", "<bash-",
                                    "Caveat:",           "[Request interrupted"};

// Gives an empty string for a non-object, a missing key or a value of another type, so callers can
// chain it without checks.
QString json_text(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

// Only a boolean true counts; a missing key, a string or a number reads as false.
bool json_true(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// A missing or non-numeric count adds 0, and a fraction is cut off: 12.9 gives 12.
long long json_count(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return 0;
    return it->is_number_float() ? static_cast<long long>(it->get<double>()) : it->get<long long>();
}

// The typed text of a user message's content.
QString message_text(const Json& content) {
    // Content is either a bare string or an array of blocks. Blocks of other types are dropped, so
    // a record holding nothing else yields "" and never becomes prose.
    if (content.is_string()) return QString::fromStdString(content.get<std::string>());
    if (!content.is_array()) return {};
    QStringList parts;
    for (const Json& block : content)
        if (block.is_object() && json_text(block, "type") == QLatin1String("text"))
            parts << json_text(block, "text");
    return parts.join(QLatin1Char(' '));
}

// Prose without tags and with single spaces; "" for machinery.
QString clean(const QString& raw) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) return {};
    // Markers are looked for near the start only, so a long message that quotes one further down
    // still counts as typed.
    const QString head = text.left(200);
    for (const char* marker : JUNK_MARKERS)
        if (head.contains(QLatin1String(marker))) return {};
    QString out;
    out.reserve(text.size());
    bool space = false;
    // Tags and white space share this flag, so a mixed run of them leaves one space: "a <b> c"
    // becomes "a c".
    auto put_space = [&] {
        if (!space) out += QLatin1Char(' ');
        space = true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('<')) {
            // A tag: "<", one to 80 characters other than ">", and ">".
            qsizetype j = i + 1;
            // The limit keeps a lone "<" from scanning the rest of a long text. With no ">" in
            // reach, or with nothing between the two as in "<>", the "<" is kept as an ordinary
            // character.
            while (j < text.size() && j - i - 1 <= 80 && text.at(j) != QLatin1Char('>'))
                ++j;
            const qsizetype inner = j - i - 1;
            if (j < text.size() && text.at(j) == QLatin1Char('>') && inner >= 1 && inner <= 80) {
                put_space();
                // Lands on the ">"; the loop's own increment steps past it.
                i = j;
                continue;
            }
        }
        if (ch.isSpace()) {
            put_space();
            continue;
        }
        out += ch;
        space = false;
    }
    return out;
}

// Whether a transcript line can matter here: an answer's usage, a user record or a title. Most of
// a transcript is request shapes and attachments, which are never parsed.
bool worth_parsing(QByteArrayView line) {
    if (line.contains(QByteArrayView("\"usage\""))) return true;
    static const QByteArrayView key("\"type\"");
    // Each "type" key in the line is tried, since a nested one, such as a content block's, may
    // stand before the record's own. A false hit only costs a parse, because read_conversation
    // tests the record's fields again.
    for (qsizetype at = line.indexOf(key); at >= 0; at = line.indexOf(key, at + key.size())) {
        qsizetype i = at + key.size();
        auto skip_space = [&] {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
        };
        skip_space();
        if (i >= line.size() || line[i] != ':') continue;
        ++i;
        skip_space();
        const QByteArrayView rest = line.sliced(i);
        if (rest.startsWith(QByteArrayView("\"user\"")) || rest.startsWith(QByteArrayView("\"ai-title\"")))
            return true;
    }
    return false;
}

} // namespace

QString transcript_dir(const QString& project_path) {
    return transcript_folder(project_path);
}

std::optional<QString> transcript_file(const QString& project_path, const QString& session_id) {
    // The id becomes part of a path: only its real shape is taken.
    if (!is_session_id(session_id)) return std::nullopt;
    const QString name = session_id + QStringLiteral(".jsonl");
    const QString own = transcript_dir(project_path) + QLatin1Char('/') + name;
    if (QFileInfo(own).isFile()) return own;
    // The folder name is a mangled path, which a move invalidates; the id is unique.
    const QDir root(transcript_root());
    for (const QFileInfo& folder : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString candidate = folder.filePath() + QLatin1Char('/') + name;
        if (QFileInfo(candidate).isFile()) return candidate;
    }
    return std::nullopt;
}

// Goes through the file once, line by line: usage records feed the counts, user and title records
// feed the text. A read error discards what was gathered, so scan never lists or caches half a
// conversation.
std::optional<Conversation> read_conversation(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    Conversation out;
    QString ai_title;
    QStringList prose;
    // The CLI writes one record per content block of an answer, each with the same usage: an
    // answer counts once, by its message id.
    std::string last_message_id;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // A failed read gives an empty array while atEnd may stay false; without this exit the
        // loop could go on forever.
        if (line.isEmpty() && file.error() != QFileDevice::NoError) return std::nullopt;
        if (!worth_parsing(line)) continue;
        const Json record = parse_event_line(line);
        if (!record.is_object()) continue;
        const auto message_it = record.find("message");
        // This pointer and usage point into record, so they hold only for this pass of the loop.
        const Json* message = message_it != record.end() && message_it->is_object() ? &*message_it : nullptr;
        const Json* usage = nullptr;
        if (message) {
            auto u = message->find("usage");
            if (u != message->end() && u->is_object() && !u->empty()) usage = &*u;
        }
        if (usage) {
            const std::string id = json_text(*message, "id").toStdString();
            // Compares with the previous usage record only, so the repeats must follow one
            // another. Three records with one id and 200 output tokens each add 200 tokens and one
            // turn; a record without an id counts on its own.
            const bool repeat = !id.empty() && id == last_message_id;
            last_message_id = id;
            // Assigned, not summed, so the last answer's value remains: 10 fresh, 9000 read from
            // the cache and 500 written to it give 9510.
            out.context = json_count(*usage, "input_tokens") + json_count(*usage, "cache_read_input_tokens") +
                          json_count(*usage, "cache_creation_input_tokens");
            const QString model = json_text(*message, "model");
            if (!model.isEmpty()) out.model = model;
            if (repeat) continue;
            out.output += json_count(*usage, "output_tokens");
            ++out.turns;
            continue;
        }
        const QString type = json_text(record, "type");
        if (type == QLatin1String("ai-title")) {
            const QString title = json_text(record, "aiTitle").trimmed();
            // The latest title wins, and a blank one does not erase it.
            if (!title.isEmpty()) ai_title = title;
        } else if (type == QLatin1String("user") && !json_true(record, "isMeta") &&
                   !json_true(record, "isSidechain") && prose.size() < PROSE_MESSAGES && message) {
            auto content = message->find("content");
            if (content == message->end()) continue;
            const QString piece = clean(message_text(*content));
            // Cut after cleaning, so tags do not use up the allowance. Once enough pieces are
            // held, later user records are passed over, but reading goes on for the counts and the
            // title.
            if (!piece.isEmpty()) prose << piece.left(PROSE_CHARS);
        }
    }
    // A line that came back non-empty passes the check in the loop even if an error is set, so the
    // state is tested once more before the result counts.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // Also guarantees that prose.first() below has an element to return.
    if (out.turns == 0 || prose.isEmpty()) return std::nullopt;

    QString title = ai_title;
    if (title.isEmpty()) {
        // The first piece of at least TITLE_MIN characters names the conversation, so an opening
        // "hi" gives way to a fuller message; if all are short, the first one serves.
        auto long_enough = std::find_if(prose.begin(), prose.end(),
                                        [](const QString& piece) { return piece.size() >= TITLE_MIN; });
        title = long_enough != prose.end() ? *long_enough : prose.first();
    }
    out.title = title.left(TITLE_MAX);
    const QFileInfo info(path);
    out.session_id = info.completeBaseName();
    const QDateTime modified = info.lastModified();
    // Keeps the milliseconds as a fraction (1500 ms is 1.5), so files written within one second
    // still sort by age.
    out.mtime = modified.isValid() ? modified.toMSecsSinceEpoch() / 1000.0 : 0;
    QStringList pieces;
    if (!ai_title.isEmpty()) pieces << ai_title;
    pieces += prose;
    // Holds the AI title uncut, so a search finds words that the shortened title has lost.
    out.text = pieces.join(QLatin1Char(' ')).trimmed();
    return out;
}

// Takes unchanged files from the cache and reads the others with read_conversation. A missing
// folder gives an empty list. Files that yield no conversation are not cached, so each scan tries
// them again.
QList<Conversation> scan(const QString& project_path, ScanCache* cache) {
    QList<Conversation> out;
    const QDir folder(transcript_dir(project_path));
    if (!folder.exists()) return out;
    const QFileInfoList files =
        folder.entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo& info : files) {
        // Only files named by a session id: an entry must be resumable.
        if (!is_session_id(info.completeBaseName()) || info.suffix() != QLatin1String("jsonl")) continue;
        // Size and time are taken before the file is read: if the CLI appends meanwhile, the cache
        // holds the older values and the next scan reads the file again.
        const qint64 size = info.size();
        if (size < MIN_TRANSCRIPT_BYTES) continue;
        const QString path = info.filePath();
        const qint64 mtime_ms = info.lastModified().toMSecsSinceEpoch();
        if (cache) {
            auto hit = cache->constFind(path);
            if (hit != cache->cend() && hit->mtime_ms == mtime_ms && hit->size == size) {
                out << hit->item;
                continue;
            }
        }
        std::optional<Conversation> item = read_conversation(path);
        if (!item) continue;
        if (cache) cache->insert(path, ScanCacheEntry{mtime_ms, size, *item});
        out << std::move(*item);
    }
    // The folder was listed unsorted, so the newest-first order is made here; equal times keep the
    // order of the listing.
    std::stable_sort(out.begin(), out.end(),
                     [](const Conversation& a, const Conversation& b) { return a.mtime > b.mtime; });
    return out;
}

// Drops only what some group claimed and this one does not hold: with mine {A} and claimed {A, B},
// A and an unclaimed C stay and B goes.
QList<Conversation> mine_only(const QList<Conversation>& items, const std::optional<SessionScope>& scope) {
    if (!scope) return items;
    QList<Conversation> out;
    for (const Conversation& item : items)
        // A conversation started from a terminal, or before groups kept their sessions, belongs
        // to every group.
        if (scope->mine.contains(item.session_id) || !scope->claimed.contains(item.session_id)) out << item;
    return out;
}

// Matches words as parts of words, in any order and ignoring case: "log fix" finds "Fix the
// login". A blank query splits into no words and returns the whole list.
QList<Conversation> search(const QList<Conversation>& items, const QString& query) {
    const QStringList words =
        query.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty()) return items;
    QList<Conversation> out;
    for (const Conversation& item : items) {
        // The line feed keeps the title's end and the text's start apart; query words hold no
        // white space, so none can match across it.
        const QString hay = (item.title + QLatin1Char('\n') + item.text).toLower();
        if (std::all_of(words.begin(), words.end(), [&](const QString& word) { return hay.contains(word); }))
            out << item;
    }
    return out;
}

} // namespace hd
