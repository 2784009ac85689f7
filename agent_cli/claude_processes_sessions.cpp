// Session discovery: the registry of running sessions, the environment sniff, transcript and
// process start times.
#include "agent_cli/claude_processes.h"

#include "agent_cli/agent_clis.h"
#include "agent_cli/claude_status_io.h"
#include "agent_cli/claude_status_transcripts.h"
#include "base/config.h"
#include "base/json_io.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <unistd.h>

namespace hd {

namespace {

// session_for_pid refuses a bigger registry file by its stamp, before any of it is read.
constexpr qint64 MAX_REGISTRY_BYTES = 1024 * 1024;
// Reading stops here, so a variable that lies further in is not found, and one cut off in the
// middle fails the length check in find_session_env.
constexpr qint64 MAX_ENVIRON_BYTES = 4 * 1024 * 1024;
constexpr char SESSION_VAR[] = "CLAUDE_CODE_SESSION_ID=";

// Whether 36 bytes are all hexadecimal digits or '-'.
bool env_id_shape(const char* p) {
    // The caller must already know that 36 bytes can be read from `p`. The test is loose (36
    // dashes pass), so find_session_env still puts the text through is_session_id.
    for (int i = 0; i < 36; ++i) {
        const char c = p[i];
        // The cast matters: isxdigit is undefined for negative values, which bytes from 0x80 up
        // become where char is signed.
        if (!std::isxdigit((unsigned char)c) && c != '-') return false;
    }
    return true;
}

// Seconds since the epoch of an ISO-8601 text ("Z" meaning UTC, no offset meaning local).
double iso_seconds(QString text) {
    text = text.trimmed();
    if (text.endsWith(QLatin1Char('Z'))) text = text.chopped(1) + QStringLiteral("+00:00");
    static const QRegularExpression frac(QStringLiteral("(\\.\\d{3})\\d+"));
    // Qt reads milliseconds at most, so longer fractions are cut, not rounded:
    // "12:00:00.123987+00:00" becomes "12:00:00.123+00:00".
    text.replace(frac, QStringLiteral("\\1"));
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    // 0 stands for "no usable time"; session_starts takes it as the cue to use the file's own
    // times.
    return t.isValid() ? double(t.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

// Reads the "btime" line of /proc/stat. The result 0 also tells process_starts that /proc cannot
// be used and `ps` has to be asked.
double boot_time() {
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("btime ")) return line.mid(6).trimmed().toDouble();
    return 0;
}

// Start time from /proc/<pid>/stat: field 22 counts clock ticks since boot.
std::optional<double> proc_start(Pid pid, double btime) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (btime <= 0 || !f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray stat = f.read(4096);
    // The command name stands in parentheses and may itself hold blanks and ')', so only the last
    // ')' ends it. In "12 (a b) c) S 1 …" the fields after it start at "S".
    const int close = stat.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
    // rest[0] is field 3 (state), so field 22 is rest[19].
    if (rest.size() < 20) return std::nullopt;
    bool ok = false;
    const double ticks = rest[19].toDouble(&ok);
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (!ok || hz <= 0) return std::nullopt;
    // Ticks become seconds on top of the boot time: at 100 ticks a second, 12345 ticks add 123.45
    // s.
    return btime + ticks / double(hz);
}

} // namespace

QString session_registry() {
    return config().home + QLatin1Char('/') + agent_cli(AgentId::Claude).home_folder +
           QStringLiteral("/sessions");
}

std::optional<SessionRef> session_for_pid(Pid pid) {
    const QString path = session_registry() + QStringLiteral("/%1.json").arg(pid);
    const std::optional<CliFileStamp> st = stamp_of(path);
    // Checked before reading, so a directory, a pipe or an oversized file is never opened as a
    // registry file.
    if (!st || !st->regular || st->size > MAX_REGISTRY_BYTES) return std::nullopt;
    const Json doc = read_json_file(path);
    if (!doc.is_object()) return std::nullopt;
    // A reused pid never takes a finished session's file.
    if (json_int(doc, "pid", 0) != pid) return std::nullopt;
    const QString id = json_string(doc, "sessionId");
    if (!is_session_id(id)) return std::nullopt;
    return SessionRef{id, json_string(doc, "cwd")};
}

std::optional<QString> find_session_env(const QByteArray& text) {
    // sizeof counts the closing NUL, which is not part of the text searched for.
    const int n = int(sizeof SESSION_VAR) - 1;
    // A hit whose value is too short or malformed does not end the search; it goes on one byte
    // further, so a later well-formed value is still found.
    for (int at = text.indexOf(SESSION_VAR); at >= 0; at = text.indexOf(SESSION_VAR, at + 1)) {
        const int v = at + n;
        // The length check must come first, because env_id_shape reads 36 bytes without knowing
        // where the text ends.
        if (v + 36 <= text.size() && env_id_shape(text.constData() + v)) {
            const QString id = QString::fromLatin1(text.constData() + v, 36);
            if (is_session_id(id)) return id;
        }
    }
    return std::nullopt;
}

std::optional<QString> env_session_id(Pid pid) {
    // /proc/<pid>/environ holds NUL-separated entries; only the one variable is looked at.
    QFile f(QStringLiteral("/proc/%1/environ").arg(pid));
    // Once this file opens, its answer is final: the first entry with the variable decides, even
    // when its value is malformed, and a process without the variable gives none without asking
    // `ps`.
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray env = f.read(MAX_ENVIRON_BYTES);
        for (const QByteArray& entry : env.split('\0'))
            if (entry.startsWith(SESSION_VAR)) return find_session_env(entry);
        return std::nullopt;
    }
    // With /proc present, a failed open concerns this one process, so `ps` is left for systems
    // that have no /proc.
    if (QFileInfo::exists(QStringLiteral("/proc/self/environ"))) return std::nullopt; // gone or not ours
    const std::optional<QByteArray> out =
        run_ps({QStringLiteral("eww"), QStringLiteral("-p"), QString::number(pid)});
    return out ? find_session_env(*out) : std::nullopt;
}

std::unordered_map<Pid, QString> session_ids(const ProcessTree& tree,
                                             std::unordered_map<Pid, QString>& cache) {
    std::vector<Pid> live;
    for (const auto& [pid, comm] : tree.comm)
        if (is_claude(comm)) live.push_back(pid);
    // The cache is also the result, so pids that are no longer a live `claude` must leave it
    // first; otherwise ended sessions would be returned.
    std::erase_if(cache,
                  [&](const auto& e) { return std::find(live.begin(), live.end(), e.first) == live.end(); });
    for (const Pid pid : live) {
        // The registry is read again on each call and overwrites an id learned earlier, so a
        // `claude` that moves to another session is followed.
        if (const auto ref = session_for_pid(pid)) {
            cache[pid] = ref->session_id;
            continue;
        }
        // A known id spares reading the environments of all descendants again on each poll.
        if (cache.count(pid)) continue;
        // The variable is looked for in the children, not in `claude` itself. The first descendant
        // that has a valid id ends the walk; when none has, nothing is cached and the next call
        // tries again.
        walk_descendants(pid, tree, [&](Pid child) {
            if (const auto id = env_session_id(child)) {
                cache[pid] = *id;
                return false;
            }
            return true;
        });
    }
    return cache;
}

double first_timestamp(const QString& file) {
    double when = 0;
    qint64 seen = 0;
    // A last line without a line feed is not passed to the callback, so its timestamp is not seen
    // here.
    scan_lines(file, 0, [&](std::string_view line) {
        seen += qint64(line.size()) + 1;
        if (seen > 16 * 1024 * 1024) return false; // the first records are small; do not read a whole file
        // A plain text search is much cheaper than parsing, so only lines that may hold the key
        // are parsed. The key can also sit in nested data, hence the lookup at the top level
        // below.
        if (!holds(line, "\"timestamp\"")) return true;
        const Json doc = parse_json(line);
        if (!doc.is_object()) return true;
        const auto it = doc.find("timestamp");
        // A missing, null or empty timestamp moves on to the next line; any other value ends the
        // scan, and one that is not a readable time gives 0.
        if (it == doc.end() || (it->is_string() && it->get<std::string>().empty()) || it->is_null())
            return true;
        when = it->is_string() ? iso_seconds(to_qstring(*it)) : 0.0;
        return false;
    });
    return when;
}

std::map<QString, double> session_starts(const QString& project_path, int limit) {
    std::map<QString, double> out;
    const QString folder = transcript_folder(project_path);
    if (!QFileInfo(folder).isDir()) return out;
    struct File {
        QString path;
        QString id;
        CliFileStamp st;
    };
    std::vector<File> files;
    QDirIterator it(folder, {QStringLiteral("*.jsonl")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        // Drops ".jsonl", six characters; the rest of the name is the session id.
        const QString id = it.fileName().chopped(6);
        if (!is_session_id(id)) continue; // only real ids ever reach a shell
        // A file that vanished since the listing has no stamp and is left out.
        if (const auto st = stamp_of(path)) files.push_back({path, id, *st});
    }
    // Newest first, so that the resize below cuts off the oldest. Only the files kept are opened
    // and scanned.
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.st.mtime_ns > b.st.mtime_ns; });
    // A negative limit counts as 0 and leaves no files.
    if (int(files.size()) > limit) files.resize(size_t(std::max(limit, 0)));
    for (const File& f : files) {
        double start = first_timestamp(f.path);
        // birth_s is 0 where the file system does not report a birth time; the status-change time
        // then stands in.
        if (start == 0) start = double(f.st.birth_s ? f.st.birth_s : f.st.ctime_s);
        out[f.id] = start;
    }
    return out;
}

std::unordered_map<Pid, double> parse_ps_starts(const QByteArray& output) {
    std::unordered_map<Pid, double> out;
    const QLocale c = QLocale::c();
    for (const QByteArray& raw : output.split('\n')) {
        // `ps` pads one-digit days with a second blank ("Jul  4"), which the single blanks of the
        // date format below would not match.
        const QString line = QString::fromUtf8(raw).simplified(); // runs of blanks count as one
        const int space = line.indexOf(QLatin1Char(' '));
        if (space <= 0) continue;
        bool ok = false;
        const Pid pid = line.left(space).toLongLong(&ok);
        if (!ok) continue;
        // The C locale gives the English day and month names that run_ps asks `ps` for.
        const QDateTime t = c.toDateTime(line.mid(space + 1), QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
        if (!t.isValid()) continue;
        out[pid] = double(t.toSecsSinceEpoch());
    }
    return out;
}

std::unordered_map<Pid, double> process_starts(const std::vector<Pid>& pids) {
    std::unordered_map<Pid, double> out;
    if (pids.empty()) return out;
    const double btime = boot_time();
    if (btime > 0) {
        // A pid whose stat file cannot be read, such as one that has just ended, is missing from
        // the result; callers must not expect an entry for every pid.
        for (const Pid pid : pids)
            if (const auto s = proc_start(pid, btime)) out[pid] = *s;
        return out;
    }
    QStringList list;
    for (const Pid pid : pids)
        list << QString::number(pid);
    // One `ps` call covers all pids, given as a list such as "812,977".
    const std::optional<QByteArray> text = run_ps({QStringLiteral("-o"), QStringLiteral("pid=,lstart="),
                                                   QStringLiteral("-p"), list.join(QLatin1Char(','))});
    return text ? parse_ps_starts(*text) : out;
}

} // namespace hd
