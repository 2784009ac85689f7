// Codex usage and rate limits from its rollout files.
#include "agent_cli/agent_clis.h"
#include "agent_cli/claude_status_io.h"
#include "agent_cli/codex_status_readers.h"
#include "base/config.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <algorithm>

namespace hd::codex {

namespace {

// A missing or non-object member gives a shared empty object, so callers can chain lookups without
// checks. Otherwise the reference points into obj, which must outlive it.
const Json& member_object(const Json& obj, const char* key) {
    static const Json empty = Json::object();
    if (!obj.is_object()) return empty;
    const auto it = obj.find(key);
    return (it != obj.end() && it->is_object()) ? *it : empty;
}

std::string text_of(const Json& obj, const char* key) {
    if (!obj.is_object()) return {};
    const auto it = obj.find(key);
    return (it != obj.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

void apply_line(std::string_view line, RolloutState& s) {
    // These tests come before the parse, so a line that matches none of them is never parsed. They
    // only preselect: what the line does is decided by its parsed "type" below.
    const bool meta = holds(line, "session_meta");
    const bool ctx = holds(line, "turn_context");
    const bool count = holds(line, "token_count");
    if (!meta && !ctx && !count) return;
    const Json doc = parse_json(line);
    if (!doc.is_object()) return;
    const auto pit = doc.find("payload");
    if (pit == doc.end() || !pit->is_object()) return;
    const Json& payload = *pit;
    const std::string type = text_of(doc, "type");
    if (type == "session_meta") {
        // A missing or empty value leaves the earlier one standing, here and for the model.
        if (std::string cwd = text_of(payload, "cwd"); !cwd.empty()) s.cwd = std::move(cwd);
    } else if (type == "turn_context") {
        if (std::string model = text_of(payload, "model"); !model.empty()) s.model = std::move(model);
    } else if (type == "event_msg" && text_of(payload, "type") == "token_count") {
        // Taken before the check for token figures, so an event that carries only limits still
        // updates them. It is kept as text, which read_usage_limits() parses when it needs it.
        if (const auto rl = payload.find("rate_limits"); rl != payload.end() && rl->is_object())
            s.rate_limits = rl->dump();
        const Json& info = member_object(payload, "info");
        const Json& last = member_object(info, "last_token_usage");
        const Json& total = member_object(info, "total_token_usage");
        if (last.empty() && total.empty()) return;
        Usage& u = s.usage;
        // The turn's figures replace the previous ones, while peak keeps the largest. A turn with
        // 50000 input tokens, 42000 of them cached, gives fresh 8000; a next turn with 30000
        // leaves peak at 50000.
        u.context = std::max(0LL, json_whole(last, "input_tokens"));
        u.cache_read = std::max(0LL, json_whole(last, "cached_input_tokens"));
        u.cache_write = std::max(0LL, json_whole(last, "cache_write_input_tokens"));
        u.fresh = std::max(0LL, u.context - u.cache_read);
        u.peak = std::max(u.peak, u.context);
        u.output = std::max(0LL, json_whole(total, "output_tokens"));
        u.turns += 1;
        if (const long long w = json_whole(info, "model_context_window"); w > 0) u.window = w;
        s.counted = true;
    }
}

// Continues at e.offset and applies the complete lines to e.state. An unfinished last line is
// applied only to the copy in e.answer: it is read again once complete, and in e.state its turn
// would then count twice.
void read_from(const QString& file, RolloutEntry& e) {
    const ScanResult r = scan_lines(file, e.offset, [&](std::string_view line) {
        apply_line(line, e.state);
        return true;
    });
    e.offset = r.consumed;
    e.answer = e.state;
    if (!r.tail.empty() && !r.tail_overlong) apply_line(r.tail, e.answer);
    // apply_line() keeps the model beside the usage, so it is copied in here, after the last line
    // that could change it.
    e.answer.usage.model = QString::fromStdString(e.answer.model);
}

// The offset lies just past a line feed, so the byte before it must still be one; if not, the
// consumed part was replaced and the stored state no longer describes it. At 0 nothing was
// consumed and there is nothing to check.
bool still_appends(const QString& file, qint64 offset) {
    if (offset == 0) return true;
    QFile f(file);
    char c = 0;
    return f.open(QIODevice::ReadOnly) && f.seek(offset - 1) && f.getChar(&c) && c == '\n';
}

// canonicalFilePath() is empty for a path that doesn't exist, so a deleted session folder is
// compared by its cleaned absolute path instead.
QString resolved(const QString& path) {
    const QString canon = QFileInfo(path).canonicalFilePath();
    return canon.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canon;
}

} // namespace

QString codex_home() {
    const QString env = qEnvironmentVariable("CODEX_HOME");
    return env.isEmpty() ? config().home + QLatin1Char('/') + agent_cli(AgentId::Codex).home_folder : env;
}
QString sessions_root() {
    return codex_home() + QStringLiteral("/sessions");
}

QStringList recent_rollouts(const QDate& today) {
    struct File {
        QString path;
        qint64 mtime;
    };
    std::vector<File> files;
    for (int back = 0; back < 3; ++back) {
        // addDays() crosses month ends: 1 March 2024 covers 2024/03/01, 2024/02/29 and 2024/02/28.
        const QDate d = today.addDays(-back);
        const QString dir = sessions_root() + QStringLiteral("/%1/%2/%3")
                                                  .arg(d.year(), 4, 10, QLatin1Char('0'))
                                                  .arg(d.month(), 2, 10, QLatin1Char('0'))
                                                  .arg(d.day(), 2, 10, QLatin1Char('0'));
        QDirIterator it(dir, {QStringLiteral("rollout-*.jsonl")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            if (const auto st = stamp_of(path); st && st->regular) files.push_back({path, st->mtime_ns});
        }
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const File& a, const File& b) { return a.mtime > b.mtime; });
    QStringList out;
    for (const File& f : files)
        out << f.path;
    return out;
}

std::optional<RolloutState> read_rollout(const QString& file, UsageCache& cache) {
    const std::optional<CliFileStamp> st = stamp_of(file);
    if (!st || !st->regular) return std::nullopt;
    const std::string key = file.toStdString();
    auto it = cache.rollouts.find(key);
    if (it == cache.rollouts.end()) {
        // Tested before an entry is made, so a file that can't be read leaves no empty answer in
        // the cache.
        if (!QFileInfo(file).isReadable()) return std::nullopt;
        it = cache.rollouts.emplace(key, RolloutEntry{}).first;
    }
    RolloutEntry& e = it->second;
    if (e.mtime_ns == st->mtime_ns && e.size == st->size && e.inode == st->inode) return e.answer;
    // The entry starts over when the file is another one, is shorter than the consumed part or no
    // longer has its line feed there. With offset 900, growth from 1000 to 1400 bytes reads on
    // from 900; a cut to 500 reads from 0.
    if (!(e.inode == st->inode && st->size >= e.offset && still_appends(file, e.offset))) e = RolloutEntry{};
    read_from(file, e);
    // This is the stamp from before the read. Lines added meanwhile change the file's stamp, so
    // the next call reads on instead of answering from memory.
    e.mtime_ns = st->mtime_ns;
    e.size = st->size;
    e.inode = st->inode;
    return e.answer;
}

std::optional<Usage> read_usage(const QString& path, UsageCache& cache) {
    const QString want = resolved(path);
    // The files come newest first, so the first match is the answer and older rollouts aren't
    // read.
    for (const QString& file : cache.index.files(sessions_root())) {
        const std::optional<RolloutState> s = read_rollout(file, cache);
        if (!s || s->cwd.empty()) continue;
        if (resolved(QString::fromStdString(s->cwd)) == want) return s->usage;
    }
    return std::nullopt;
}

std::optional<Limit> limit_from(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto it = entry.find("used_percent");
    if (it == entry.end() || !it->is_number()) return std::nullopt;
    Limit l;
    const double pct = it->get<double>();
    // The range is tested first, because converting a double that doesn't fit an int is undefined.
    // The fraction is cut, so 42.9 gives 42; NaN fails both comparisons and gives 0.
    l.percent = (pct > -1e9 && pct < 1e9) ? int(pct) : 0;
    if (const auto r = entry.find("resets_at"); r != entry.end() && r->is_number()) {
        const double secs = r->get<double>();
        // A time outside this range leaves resets_at unset, and the limit is still returned.
        if (secs > 0 && secs < 1e13)
            l.resets_at = QDateTime::fromSecsSinceEpoch(qint64(secs), QTimeZone::utc());
    }
    // The upper bound of 2^30 fits an int, so the narrowing can't overflow.
    l.window_minutes = int(std::clamp<long long>(json_whole(entry, "window_minutes"), 0, 1LL << 30));
    return l;
}

// Stops at the newest rollout with at least one usable limit; one whose entries both lack a
// numeric "used_percent" is passed over for an older one.
std::optional<UsageLimits> read_usage_limits(UsageCache& cache) {
    for (const QString& file : cache.index.files(sessions_root())) {
        const std::optional<RolloutState> s = read_rollout(file, cache);
        if (!s || !s->rate_limits) continue;
        const Json rl = parse_json(*s->rate_limits);
        UsageLimits out;
        out.primary = limit_from(member_object(rl, "primary"));
        out.secondary = limit_from(member_object(rl, "secondary"));
        if (!out.primary && !out.secondary) continue;
        // at() finds the entry because read_rollout() has just answered from it under the same
        // key. The division turns nanoseconds into milliseconds.
        out.fetched_at_ms = cache.rollouts.at(file.toStdString()).mtime_ns / 1000000;
        return out;
    }
    return std::nullopt;
}

} // namespace hd::codex
