#pragma once
// The conversations a folder has already had with Claude Code, read from the CLI's own session
// transcripts and grouped by subject with tf-idf vectors computed here (no model is asked). No
// widgets and no state of its own: plain values in and out, so it runs on any thread.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace hd {

// One past Claude Code session.
struct Conversation {
    QString session_id;    // the transcript file's name without ".jsonl"
    QString title;         // at most TITLE_MAX characters
    double mtime = 0;      // the file's modification time, seconds since the epoch
    int turns = 0;         // answers that carried token usage
    long long context = 0; // the last answer's input: what resuming re-sends
    long long output = 0;  // output tokens over all answers
    QString model;         // the model of the last answer that named one
    QString text;          // the AI title and the prose pieces, what grouping and search read
    // The unit tf-idf vector `group` fills in: terms with their weights, heaviest first.
    std::vector<std::pair<QString, double>> vector;

    long long tokens() const { return context + output; }
};

struct Section {
    QString label;
    QList<Conversation> items; // newest first
};

// What a scan remembers of a file, keyed by its path: unchanged files are not read again.
struct ScanCacheEntry {
    qint64 mtime_ms = 0;
    qint64 size = 0;
    Conversation item;
};
using ScanCache = QHash<QString, ScanCacheEntry>;

// The sessions one group may see: the ids its own chats held, and those any group's held.
struct SessionScope {
    QSet<QString> mine;
    QSet<QString> claimed;
};

inline constexpr qint64 MIN_TRANSCRIPT_BYTES = 4096; // smaller files are never read
inline constexpr int PROSE_MESSAGES = 12;            // prose pieces kept per conversation
inline constexpr int PROSE_CHARS = 600;              // characters kept per piece
inline constexpr int TITLE_MIN = 25;                 // shortest piece preferred as a title
inline constexpr int TITLE_MAX = 80;                 // longest title
inline constexpr double MAX_DF_RATIO = 0.34;
inline constexpr int VECTOR_TERMS = 25;
inline constexpr double MERGE_FLOOR = 0.1;
extern const QString UNSORTED; // "Odds and ends"

// The session-transcript folder of a project folder (it need not exist).
QString transcript_dir(const QString& project_path);
// One session's transcript: in the folder's own transcript folder, else in any project folder of
// Claude Code's (a moved project keeps its ids). None for an id that is not a session id.
std::optional<QString> transcript_file(const QString& project_path, const QString& session_id);

// One transcript as a conversation; none when it cannot be read or never became one (no answer
// with usage, or nothing the user typed).
std::optional<Conversation> read_conversation(const QString& path);

// Every real conversation of the folder, newest first. `cache` is read and filled in place.
QList<Conversation> scan(const QString& project_path, ScanCache* cache = nullptr);

// The terms of a text with their counts, in the order they first occur.
std::vector<std::pair<QString, int>> text_terms(const QString& text);
// Fills every conversation's `vector`.
void vectorise(QList<Conversation>& items);
// The cosine of two unit vectors.
double similarity(const std::vector<std::pair<QString, double>>& a,
                  const std::vector<std::pair<QString, double>>& b);
// The most conversations grouped by subject: the linkage table grows with the square of the
// number (50 MB at this many); older ones beyond it are listed in UNSORTED.
inline constexpr int GROUP_MAX = 2500;
// Labelled sections, newest section first, UNSORTED last; fills the vectors. Only the first
// `max_grouped` conversations (newest first from `scan`) are grouped.
QList<Section> group(QList<Conversation>& items, int max_grouped = GROUP_MAX);

// What a group may see: its own and what no group claimed. No scope keeps all.
QList<Conversation> mine_only(const QList<Conversation>& items, const std::optional<SessionScope>& scope);
// The conversations whose title or prose holds every word of the query.
QList<Conversation> search(const QList<Conversation>& items, const QString& query);

} // namespace hd
