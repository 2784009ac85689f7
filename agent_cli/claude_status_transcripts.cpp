#include "agent_cli/claude_status_transcripts.h"

#include "agent_cli/agent_clis.h"
#include "agent_cli/claude_status_io.h"
#include "agent_cli/claude_usage_line.h"
#include "base/config.h"
#include "base/json_io.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace hd {

namespace {

constexpr int MAX_FOLDER_NAME = 200;

// Claude Code's short hash for long folder names: the 32-bit string hash of the UTF-16 units,
// its absolute value in base 36.
QString path_hash(const QString& path) {
    qint32 h = 0;
    for (const QChar ch : path)
        h = qint32(quint32(h) * 31u + ch.unicode());
    qint64 v = h;
    if (v < 0) v = -v;
    return QString::number(v, 36);
}

// Applies one line to the tally. `seen` is updated only when `commit` (a line still being
// written is counted for the answer but not remembered).
void apply_line(std::string_view line, TranscriptTally& t, std::unordered_map<std::string, long long>& seen,
                bool commit) {
    // Only lines that mention usage can carry it; skipping the rest unparsed is most of the win.
    if (!holds(line, "\"usage\"")) return;
    std::optional<UsageLine> u = usage_line(line);
    if (!u) return;

    t.fresh = u->input;
    t.cache_read = u->cache_read;
    t.cache_write = u->cache_write;
    t.context = t.fresh + t.cache_read + t.cache_write;
    t.peak = std::max(t.peak, t.context);
    const long long out = u->output;

    std::string id = std::move(u->id);
    const auto prev = id.empty() ? seen.end() : seen.find(id);
    if (prev != seen.end()) {
        // Another content block of a message already counted: its usage replaces the earlier.
        t.output = std::clamp(t.output + out - prev->second, 0LL, MAX_TOKEN_COUNT);
        if (commit) prev->second = out;
    } else {
        t.output = std::min(t.output + out, MAX_TOKEN_COUNT);
        t.turns += 1;
        if (commit && !id.empty()) seen.emplace(std::move(id), out);
    }
    if (u->has_model) t.model = std::move(u->model);
    if (!u->timestamp.empty()) {
        if (t.first_time.empty() || u->timestamp < t.first_time) t.first_time = u->timestamp;
        if (u->timestamp > t.last_time) t.last_time = std::move(u->timestamp);
    }
}

void read_from(const QString& file, qint64 offset, TranscriptEntry& e) {
    const ScanResult r = scan_lines(file, offset, [&](std::string_view line) {
        apply_line(line, e.tally, e.output_by_message, true);
        return true;
    });
    e.offset = r.consumed;
    e.usage = e.tally.usage();
    if (!r.tail.empty() && !r.tail_overlong) {
        TranscriptTally t = e.tally;
        apply_line(r.tail, t, e.output_by_message, false);
        e.usage = t.usage();
    }
}

// Whether the byte before `offset` is still the line feed the last read stopped after; if
// not, the file was rewritten and must be read again from the start.
bool still_appends(const QString& file, qint64 offset) {
    if (offset == 0) return true;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset - 1)) return false;
    char c = 0;
    return f.getChar(&c) && c == '\n';
}

} // namespace

Usage TranscriptTally::usage() const {
    Usage u;
    u.context = context;
    u.output = output;
    u.model = QString::fromUtf8(model.data(), qsizetype(model.size()));
    u.cache_read = cache_read;
    u.cache_write = cache_write;
    u.fresh = fresh;
    u.turns = turns;
    u.peak = peak;
    return u;
}

QString transcript_root() {
    return config().home + QLatin1Char('/') + agent_cli(AgentId::Claude).home_folder +
           QStringLiteral("/projects");
}

QString encode_project_path(const QString& path) {
    QString name = path;
    for (QChar& ch : name) {
        const char16_t c = ch.unicode();
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!keep) ch = QLatin1Char('-');
    }
    if (name.size() > MAX_FOLDER_NAME) name = name.left(MAX_FOLDER_NAME) + QLatin1Char('-') + path_hash(path);
    return name;
}

QString transcript_folder(const QString& project_path) {
    const QString root = transcript_root() + QLatin1Char('/');
    const QString current = root + encode_project_path(project_path);
    if (QFileInfo(current).isDir()) return current;
    // Older CLIs replaced only the slashes.
    QString older = project_path;
    older.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (older != encode_project_path(project_path) && !older.contains(QLatin1String("..")) &&
        QFileInfo(root + older).isDir())
        return root + older;
    return current;
}

namespace {

bool unchanged(const TranscriptEntry& e, const CliFileStamp& st) {
    return e.mtime_ns == st.mtime_ns && e.size == st.size && e.inode == st.inode;
}

// `cached` (none: nothing read yet) brought up to date with the file; none when a file not read
// before cannot be read. A file read again from its start leaves the ids of the messages it held
// in `dropped`. Touches nothing shared, so several files can be read at once.
std::optional<TranscriptEntry> updated_entry(const QString& file, const CliFileStamp& st,
                                             std::optional<TranscriptEntry> cached,
                                             std::vector<std::string>& dropped) {
    TranscriptEntry e;
    if (cached) {
        if (cached->inode == st.inode && st.size >= cached->offset && still_appends(file, cached->offset)) {
            e = std::move(*cached);
            read_from(file, e.offset, e);
        } else {
            for (const auto& [id, output] : cached->output_by_message)
                dropped.push_back(id);
            e.index = cached->index;
            read_from(file, 0, e);
        }
    } else {
        if (!QFileInfo(file).isReadable()) return std::nullopt;
        read_from(file, 0, e);
    }
    e.mtime_ns = st.mtime_ns;
    e.size = st.size;
    e.inode = st.inode;
    return e;
}

// Stores a transcript's new entry and which messages it holds.
void store(UsageCache& cache, const std::string& key, TranscriptEntry e,
           const std::vector<std::string>& dropped, bool known) {
    if (!known) {
        e.index = uint32_t(cache.transcript_keys.size());
        cache.transcript_keys.push_back(key);
    }
    const uint32_t index = e.index;
    for (const std::string& id : dropped) {
        auto it = cache.message_transcripts.find(id);
        if (it == cache.message_transcripts.end()) continue;
        std::erase(it->second, index);
        if (it->second.empty()) cache.message_transcripts.erase(it);
    }
    for (const auto& [id, output] : e.output_by_message) {
        std::vector<uint32_t>& holders = cache.message_transcripts[id];
        if (std::find(holders.begin(), holders.end(), index) == holders.end()) holders.push_back(index);
    }
    cache.transcripts.insert_or_assign(key, std::move(e));
}

// Which of the transcripts holding a message it was first written to: the one whose usage began
// earliest, and of those the one that ended first (a resumed session copies its predecessor's
// lines with their times, then goes on); transcripts without times come last, then by path.
uint32_t first_holder(const UsageCache& cache, const std::vector<uint32_t>& holders) {
    auto earlier = [&](uint32_t a, uint32_t b) {
        const std::string& ka = cache.transcript_keys[a];
        const std::string& kb = cache.transcript_keys[b];
        const TranscriptTally& ta = cache.transcripts.at(ka).tally;
        const TranscriptTally& tb = cache.transcripts.at(kb).tally;
        const bool timeless_a = ta.first_time.empty(), timeless_b = tb.first_time.empty();
        return std::tie(timeless_a, ta.first_time, ta.last_time, ka) <
               std::tie(timeless_b, tb.first_time, tb.last_time, kb);
    };
    uint32_t best = holders.front();
    for (uint32_t index : holders)
        if (earlier(index, best)) best = index;
    return best;
}

// The transcript's figures with each message that another transcript first held left out.
Usage counted_once(const UsageCache& cache, const TranscriptEntry& e) {
    Usage u = e.usage;
    long long output = 0, turns = 0;
    for (const auto& [id, out] : e.output_by_message) {
        const auto it = cache.message_transcripts.find(id);
        if (it == cache.message_transcripts.end() || it->second.size() < 2) continue;
        if (first_holder(cache, it->second) == e.index) continue;
        output += out;
        ++turns;
    }
    u.output = std::max(0LL, u.output - output);
    u.turns = std::max(0LL, u.turns - turns);
    return u;
}

// The newest transcript of a project's folder; empty when there is none.
QString newest_transcript(const QString& project_path) {
    const QString folder = transcript_folder(project_path);
    if (!QFileInfo(folder).isDir()) return {};
    QString newest;
    qint64 newest_mtime = 0;
    QDirIterator it(folder, {QStringLiteral("*.jsonl")}, QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        const std::optional<CliFileStamp> st = stamp_of(file); // a file gone meanwhile is passed over
        if (!st || !st->regular) continue;
        if (newest.isEmpty() || st->mtime_ns > newest_mtime) {
            newest = file;
            newest_mtime = st->mtime_ns;
        }
    }
    return newest;
}

} // namespace

std::optional<Usage> read_transcript(const QString& file, UsageCache& cache) {
    const std::optional<CliFileStamp> st = stamp_of(file);
    if (!st || !st->regular) return std::nullopt;
    const std::string key = file.toStdString();
    auto it = cache.transcripts.find(key);
    if (it != cache.transcripts.end() && unchanged(it->second, *st)) return counted_once(cache, it->second);
    const bool known = it != cache.transcripts.end();
    std::optional<TranscriptEntry> cached;
    if (known) cached = std::move(it->second);
    std::vector<std::string> dropped;
    std::optional<TranscriptEntry> e = updated_entry(file, *st, std::move(cached), dropped);
    if (!e) return std::nullopt;
    store(cache, key, std::move(*e), dropped, known);
    return counted_once(cache, cache.transcripts.at(key));
}

void read_transcripts(const QStringList& files, UsageCache& cache) {
    struct Job {
        QString file;
        std::string key;
        CliFileStamp stamp;
        bool known = false;
        std::optional<TranscriptEntry> cached; // moved out of the cache while being read
        std::optional<TranscriptEntry> result;
        std::vector<std::string> dropped;
    };
    std::vector<Job> jobs;
    std::set<std::string> keys;
    for (const QString& file : files) {
        std::string key = file.toStdString();
        if (!keys.insert(key).second) continue;
        const std::optional<CliFileStamp> st = stamp_of(file);
        if (!st || !st->regular) continue;
        const auto it = cache.transcripts.find(key);
        if (it != cache.transcripts.end() && unchanged(it->second, *st)) continue;
        Job job{file, std::move(key), *st, it != cache.transcripts.end(), {}, {}, {}};
        if (job.known) job.cached = std::move(it->second);
        jobs.push_back(std::move(job));
    }
    // Each worker has its own jobs' entries; the cache is not touched until all are done.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++)
            jobs[i].result =
                updated_entry(jobs[i].file, jobs[i].stamp, std::move(jobs[i].cached), jobs[i].dropped);
    };
    const std::size_t threads =
        std::min<std::size_t>(jobs.size(), std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    for (Job& job : jobs)
        if (job.result) store(cache, job.key, std::move(*job.result), job.dropped, job.known);
}

void read_project_transcripts(const std::vector<QString>& project_paths,
                              const std::vector<QString>& session_ids, UsageCache& cache) {
    QStringList files;
    for (const QString& path : project_paths) {
        const QString newest = newest_transcript(path);
        if (!newest.isEmpty()) files << newest;
        const QString folder = transcript_folder(path) + QLatin1Char('/');
        for (const QString& sid : session_ids)
            if (is_session_id(sid)) files << folder + sid + QStringLiteral(".jsonl");
    }
    read_transcripts(files, cache);
}

std::optional<Usage> read_usage(const QString& project_path, UsageCache& cache) {
    const QString newest = newest_transcript(project_path);
    if (newest.isEmpty()) return std::nullopt;
    return read_transcript(newest, cache);
}

std::optional<Usage> read_session_usage(const QString& project_path, const QString& session_id,
                                        UsageCache& cache) {
    if (!is_session_id(session_id)) return std::nullopt;
    const QString file =
        transcript_folder(project_path) + QLatin1Char('/') + session_id + QStringLiteral(".jsonl");
    return read_transcript(file, cache);
}

} // namespace hd
