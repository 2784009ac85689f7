/*
 * Walks a folder tree, counts the lines and estimated tokens of its text files, and flags lines
 * that look like credentials or risky calls. scan() resolves the root and lets a Walker list the
 * files on the calling thread; several threads then take files from that list and pass them
 * through scan_file and scan_bytes. Each file gets its own Outcome, so the threads share little
 * more than two counters and the stop flag. After the threads are joined, the outcomes are merged
 * in walk order, which keeps the report independent of thread timing. Within a file, cheap literal
 * searches pick the candidate lines before a regular expression is run.
 */
#include "project_tools/profiler.h"

#include "base/utf8_text.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace hd::profiler {
namespace {

// Whole folder names, compared case-sensitively at any depth below the root. The root itself isn't
// tested, so scanning a folder called "build" works.
const QStringList SKIP_DIRS = {
    QStringLiteral(".git"),        QStringLiteral(".svn"),          QStringLiteral(".idea"),
    QStringLiteral(".next"),       QStringLiteral(".nuxt"),         QStringLiteral(".venv"),
    QStringLiteral(".gradle"),     QStringLiteral(".dart_tool"),    QStringLiteral(".harrowdeck"),
    QStringLiteral(".mypy_cache"), QStringLiteral(".pytest_cache"), QStringLiteral("env"),
    QStringLiteral("Pods"),        QStringLiteral("dist"),          QStringLiteral("venv"),
    QStringLiteral("build"),       QStringLiteral("target"),        QStringLiteral("vendor"),
    QStringLiteral("DerivedData"), QStringLiteral("__pycache__"),   QStringLiteral("node_modules"),
};

// A rule with the literal text a line must hold before its pattern is worth trying.
struct CompiledRule {
    // Points into the static table of rule_table(), which isn't changed after it is built, so the
    // pointer stays valid for the life of the program.
    const Rule* rule;
    QRegularExpression re;
    std::vector<QByteArray> needles; // any one of them, case-sensitive
};

// A rule's position here is its number: it selects the entry in rule_needles() and orders the
// findings that fall on one line.
const std::vector<Rule>& rule_table() {
    static const std::vector<Rule> table = {
        {QStringLiteral("AWS access key"), QStringLiteral(R"(\bAKIA[0-9A-Z]{16}\b)"),
         QStringLiteral("Looks like an AWS access key ID. Rotate it if this was ever pushed.")},
        {QStringLiteral("Google API key"),
         QStringLiteral(R"((?<![A-Za-z0-9_\-])AIza[0-9A-Za-z_\-]{35}(?![A-Za-z0-9_\-]))"),
         QStringLiteral("Looks like a Google API key.")},
        {QStringLiteral("GitHub token"),
         QStringLiteral(R"(\b(?:ghp|gho|ghu|ghs|github_pat)_[A-Za-z0-9_]{20,}\b)"),
         QStringLiteral("Looks like a GitHub access token.")},
        {QStringLiteral("Slack token"), QStringLiteral(R"(\bxox[abprs]-[A-Za-z0-9\-]{10,}(?![A-Za-z0-9\-]))"),
         QStringLiteral("Looks like a Slack token.")},
        {QStringLiteral("Stripe key"), QStringLiteral(R"(\bsk_live_[0-9A-Za-z]{10,}\b)"),
         QStringLiteral("Looks like a live Stripe secret key.")},
        {QStringLiteral("Private key block"), QStringLiteral(R"(-----BEGIN (?:[A-Z]+ )*PRIVATE KEY-----)"),
         QStringLiteral("A private key, committed in the clear.")},
        {QStringLiteral("eval() of dynamic input"), QStringLiteral(R"((?<![\w.])eval\s*\()"),
         QStringLiteral(
             "eval() runs whatever string it's given — worth checking the string isn't built from input.")},
        {QStringLiteral("exec() of dynamic input"), QStringLiteral(R"((?<![\w.])exec\s*\()"),
         QStringLiteral(
             "exec() runs whatever string it's given — worth checking the string isn't built from input.")},
        {QStringLiteral("shell=True"), QStringLiteral(R"(shell\s*=\s*True)"),
         QStringLiteral(
             "A subprocess run through a shell — safe with a fixed command, risky if any part of it is "
             "built from input.")},
        {QStringLiteral("os.system()"), QStringLiteral(R"(\bos\.system\s*\()"),
         QStringLiteral("Runs a shell command — worth checking it isn't built from input.")},
        {QStringLiteral("pickle.loads()"), QStringLiteral(R"(\bpickle\.loads?\s*\()"),
         QStringLiteral("Unpickling data can execute arbitrary code if the data isn't trusted.")},
        {QStringLiteral("yaml.load() without a safe loader"),
         QStringLiteral(R"(\byaml\.load\s*\((?!.*Loader=))"),
         QStringLiteral(
             "yaml.load() without Loader=yaml.SafeLoader can construct arbitrary Python objects.")},
        {QStringLiteral("TLS verification disabled"),
         QStringLiteral(R"(verify\s*=\s*False|rejectUnauthorized\s*:\s*false)"),
         QStringLiteral("Certificate checking turned off — fine for local dev, easy to forget on the way to "
                        "production.")},
    };
    return table;
}

// Runs parallel to rule_table(): a rule added, removed or moved there needs the same change here,
// or patterns get paired with the wrong literals. A needle must occur in whatever its pattern can
// match, otherwise real matches are dropped before the pattern is tried. "pickle.load" serves both
// load and loads, while a pattern with alternatives such as verify and rejectUnauthorized needs
// one needle for each.
const std::vector<std::vector<QByteArray>>& rule_needles() {
    static const std::vector<std::vector<QByteArray>> needles = {
        {"AKIA"},
        {"AIza"},
        {"ghp_", "gho_", "ghu_", "ghs_", "github_pat_"},
        {"xox"},
        {"sk_live_"},
        {"PRIVATE KEY-----"},
        {"eval"},
        {"exec"},
        {"shell"},
        {"os.system"},
        {"pickle.load"},
        {"yaml.load"},
        {"verify", "rejectUnauthorized"},
    };
    return needles;
}

// find_in relies on the groups: 1 is the key's name, 2 the quoted value of eight or more
// characters without spaces or quotes. The hint is empty because find_in builds one that names the
// key.
const Rule SECRET_ASSIGN = {
    QStringLiteral("Hardcoded secret"),
    QStringLiteral(R"((?i)\b(api[_-]?key|secret[_-]?key|access[_-]?token|auth[_-]?token|client[_-]?secret|)"
                   R"(private[_-]?key|password|passwd)\b\s*[:=]\s*["']([^"'\s]{8,})["'])"),
    QString()};
// Lower-case words one of which a line must hold for the secret rule to be tried.
const QByteArray SECRET_NEEDLES[] = {"key", "token", "secret", "passw"};

struct Compiled {
    std::vector<CompiledRule> rules;
    QRegularExpression secret;
};

// Each scanning thread compiles its own: a pattern is never matched from two threads at once.
const Compiled& compiled() {
    // Built on a thread's first call and kept until that thread ends. The helper threads of scan()
    // are new each time, so they compile the patterns again for each scan; the calling thread
    // reuses its set.
    static thread_local const Compiled c = [] {
        Compiled out;
        const auto& table = rule_table();
        const auto& needles = rule_needles();
        for (size_t i = 0; i < table.size(); ++i) {
            QRegularExpression re(table[i].pattern);
            re.optimize();
            out.rules.push_back({&table[i], re, needles[i]});
        }
        out.secret = QRegularExpression(SECRET_ASSIGN.pattern);
        out.secret.optimize();
        return out;
    }();
    return c;
}

bool skipped_dir(const char* name) {
    return name[0] == '.' || SKIP_DIRS.contains(QString::fromUtf8(name));
}

QString redact(const QString& value) {
    // A short secret would be half given away by its first four characters.
    if (value.size() >= 16) return value.left(4) + QStringLiteral("…");
    return QStringLiteral("(%1 chars)").arg(value.size());
}

// The offsets at which each line starts; a final line feed starts no further line.
std::vector<qsizetype> line_starts(const QByteArray& bytes) {
    // The list starts with 0 even when no feed is found, so a lookup in it always lands on a line.
    // "a\nb\n" gives {0, 2}: the second feed ends the data and adds nothing.
    std::vector<qsizetype> starts{0};
    const char* data = bytes.constData();
    const char* end = data + bytes.size();
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p))));) {
        ++p;
        if (p == end) break;
        starts.push_back(p - data);
    }
    return starts;
}

// The lines (from 0) on which `needle` occurs, each once, added to `into` with the rule's number.
void lines_holding(const QByteArray& haystack, const QByteArray& needle, const std::vector<qsizetype>& starts,
                   int rule, std::vector<std::pair<qsizetype, int>>& into) {
    const char* data = haystack.constData();
    const size_t n = size_t(haystack.size());
    size_t from = 0;
    while (from < n) {
        const void* hit = ::memmem(data + from, n - from, needle.constData(), size_t(needle.size()));
        if (!hit) return;
        const qsizetype at = static_cast<const char*>(hit) - data;
        const size_t line = size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1);
        into.emplace_back(qsizetype(line), rule);
        // Jumping to the next line start gives at most one pair per line for this needle, however
        // often it occurs there. On the last line it moves to the end, which ends the loop.
        from = line + 1 < starts.size() ? size_t(starts[line + 1]) : n; // the rest of this line is done
    }
}

// The findings of one file's bytes, appended to `out`. Each rule's literal is looked for in the
// whole file at once; only the lines that hold one are decoded and matched against its pattern.
void find_in(const QByteArray& bytes, const QString& path, std::vector<Finding>& out) {
    const Compiled& c = compiled();
    const std::vector<qsizetype> starts = line_starts(bytes);
    // One past the last table rule, so the secret rule sorts after the others on the same line and
    // is told apart by a plain comparison.
    const int secret_rule = int(c.rules.size());
    std::vector<std::pair<qsizetype, int>> candidates; // (line, rule)
    for (size_t r = 0; r < c.rules.size(); ++r)
        for (const QByteArray& needle : c.rules[r].needles)
            lines_holding(bytes, needle, starts, int(r), candidates);
    // The secret rule's key words in any case: looked for in a lower-cased copy.
    QByteArray lower = bytes;
    // Changing only ASCII letters keeps the copy the same length, so the offsets in `starts` are
    // valid for it too.
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch + ('a' - 'A'));
    for (const QByteArray& needle : SECRET_NEEDLES)
        lines_holding(lower, needle, starts, secret_rule, candidates);
    if (candidates.empty()) return;
    // Sorting by line and then rule brings a line's candidates together and puts equal pairs side
    // by side, as unique() needs. A line holding both "ghp_" and "gho_" yields the same pair twice
    // and must be matched once.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (size_t k = 0; k < candidates.size();) {
        const qsizetype line = candidates[k].first;
        const qsizetype begin = starts[size_t(line)];
        qsizetype stop = size_t(line) + 1 < starts.size() ? starts[size_t(line) + 1] - 1 : bytes.size();
        if (stop > begin && bytes[stop - 1] == '\n') --stop; // the last line's own feed
        if (stop > begin && bytes[stop - 1] == '\r') --stop; // a \r before the feed stays out of the line
        const QString text = QString::fromUtf8(bytes.constData() + begin, stop - begin);
        // This loop moves k past the line's candidates, which is why the outer loop has no step of
        // its own. The text is decoded once for all of them.
        for (; k < candidates.size() && candidates[k].first == line; ++k) {
            const int r = candidates[k].second;
            if (r < secret_rule) {
                // Several matches of one rule on a line make a single finding. Lines are counted
                // from 0 inside and from 1 in the report.
                if (c.rules[size_t(r)].re.match(text).hasMatch())
                    out.push_back(
                        {path, line + 1, c.rules[size_t(r)].rule->name, c.rules[size_t(r)].rule->hint, {}});
                continue;
            }
            const QRegularExpressionMatch m = c.secret.match(text);
            if (m.hasMatch() && !is_placeholder(m.captured(2)))
                out.push_back(
                    {path, line + 1, SECRET_ASSIGN.name,
                     QStringLiteral("A '%1' assigned a literal value — move it to an environment variable "
                                    "or a secrets file that isn't committed.")
                         .arg(m.captured(1)),
                     redact(m.captured(2))});
        }
    }
}

// One pass over a file's bytes: whether it is text (no NUL, valid UTF-8), its line feeds and its
// characters. Runs of ASCII go eight bytes at a time.
struct TextCounts {
    // Stays false when the count stops early; feeds and chars are then partial and must not be
    // used.
    bool text = false;
    long long feeds = 0, chars = 0;
};

TextCounts count_text(const QByteArray& bytes) {
    TextCounts out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t n = size_t(bytes.size());
    constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL,
                            LOW = 0x7F7F7F7F7F7F7F7FULL;
    // The bytes of a word that are zero, each marked by its high bit, exactly.
    const auto zero_bytes = [](std::uint64_t x) { return ~(((x & LOW) + LOW) | x | LOW); };
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t w;
            // memcpy allows a load from any address. Byte order doesn't matter, since the bytes
            // are only tested and counted, not placed.
            std::memcpy(&w, p + i, 8);
            // No high bit set means eight ASCII bytes and so eight characters. Otherwise one
            // character is handled below and the word test is tried again from the next position.
            if ((w & HIGH) == 0) {
                if (zero_bytes(w)) return out; // a NUL: not text
                // The XOR turns each line feed into a zero byte, so counting the marks counts the
                // feeds: "a\nb\ncdef" gives 2. The marks are exact because the addition in
                // zero_bytes reaches at most 0xFE per byte and can't carry into its neighbour.
                out.feeds += std::popcount(zero_bytes(w ^ (ONES * '\n')));
                out.chars += 8;
                i += 8;
                continue;
            }
        }
        const unsigned char b = p[i];
        if (b == 0) return out;
        if (b < 0x80) {
            out.feeds += b == '\n';
            ++out.chars;
            ++i;
            continue;
        }
        // A length of 0 rejects the whole file as not text. A longer sequence counts as one
        // character, so a two-byte "é" adds 1 to chars.
        const int len = utf8_sequence_length(p + i, n - i);
        if (len == 0) return out;
        ++out.chars;
        i += size_t(len);
    }
    out.text = true;
    return out;
}

// A file the walk found, to be read and scanned.
struct Job {
    // Kept as the raw bytes from the file system, so a name that isn't valid UTF-8 can still be
    // opened.
    QByteArray full;
    bool is_link = false;
};

// The walk: the files to look at, in the order the scan reports them, up to the file limit.
struct Walker {
    const ScanOptions& options;
    std::vector<Job> jobs;
    // Set when a file beyond the limit turns up, so a tree with exactly MAX_FILES files isn't
    // capped. `ended` is also set by a stop request and unwinds the recursion.
    bool capped = false;
    bool ended = false;

    bool stopped() const { return options.stop && options.stop->load(std::memory_order_relaxed); }

    // Lists a folder's own files before going into its subfolders, in the order readdir gives
    // them. `dir` has no trailing slash, and the file system root comes in as an empty string, so
    // that joining gives "/etc" and not "//etc". The handle is closed before the recursion, so a
    // deep tree doesn't hold one open per level. A folder that can't be opened is passed over.
    void folder(const QByteArray& dir) {
        DIR* d = ::opendir(dir.isEmpty() ? "/" : dir.constData());
        if (!d) return;
        std::vector<QByteArray> subfolders;
        std::vector<Job> files;
        while (dirent* e = ::readdir(d)) {
            const char* name = e->d_name;
            if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
            const QByteArray full = dir + '/' + name;
            unsigned char type = e->d_type;
            // Some file systems don't report the type. lstat looks at the entry itself, so a link
            // is still seen as a link; whatever is neither folder nor link is marked regular here
            // and checked again in scan_file.
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::lstat(full.constData(), &st) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
            }
            if (type == DT_DIR) {
                if (!skipped_dir(name)) subfolders.push_back(full);
            } else if (type == DT_LNK) {
                // A linked folder is never entered; a linked file is read when it stays inside.
                struct stat st {};
                // Not entering linked folders also keeps a link to a parent folder from sending
                // the walk round in circles. A broken link fails this stat and is listed, then
                // dropped when scan_file can't resolve it.
                if (::stat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
                if (name[0] != '.') files.push_back({full, true});
            } else if (name[0] != '.') {
                files.push_back({full, false});
            }
        }
        ::closedir(d);
        for (Job& f : files) {
            if (stopped()) {
                ended = true;
                return;
            }
            if (jobs.size() >= size_t(MAX_FILES)) {
                capped = true;
                ended = true;
                return;
            }
            jobs.push_back(std::move(f));
        }
        for (const QByteArray& sub : subfolders) {
            folder(sub);
            if (ended) return;
        }
    }
};

// What one file adds to the report; `counted` when its size could be read.
struct Outcome {
    bool counted = false;
    Report part;
};

// `root` must be the resolved path that the walk began from, and root_len its length with the
// following slash, since the relative path is cut from the full one by that length.
Outcome scan_file(const Job& job, const QByteArray& root, qsizetype root_len, int line_threshold) {
    Outcome out;
    if (job.is_link) {
        // Only a link that resolves inside the root is read.
        char resolved[PATH_MAX];
        if (!::realpath(job.full.constData(), resolved)) return out;
        const QByteArray r(resolved);
        // The slash matters: with root "/work/app", a plain prefix test would also let in
        // "/work/app2/x". The root "/" already ends in one.
        if (!r.startsWith(root.endsWith('/') ? root : root + '/')) return out;
    }
    struct stat st {};
    if (::stat(job.full.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
    // From here on the file counts towards total_files, even if it is empty, too large, unreadable
    // or not text and so adds no lines.
    out.counted = true;
    if (st.st_size == 0 || st.st_size > MAX_READ_BYTES) return out;
    // O_NONBLOCK keeps open() from waiting for a writer if the path has become a pipe since the
    // stat. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(job.full.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return out;
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    // read() may return less than asked, so it is repeated until the size from stat is reached. A
    // signal causes a retry; an error or an early end leaves the part read so far.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    // The buffer was allocated without being filled, so the part that was not read must be cut off
    // before scanning.
    bytes.truncate(got);
    scan_bytes(bytes, QString::fromUtf8(job.full.mid(root_len)), line_threshold, out.part);
    return out;
}

} // namespace

// Adds to `report` instead of replacing it, so one report can gather several files. Bytes that
// aren't text change nothing.
void scan_bytes(const QByteArray& bytes, const QString& rel, int line_threshold, Report& report) {
    if (bytes.isEmpty()) return;
    const TextCounts counts = count_text(bytes);
    if (!counts.text) return;
    // A last line without a feed still counts: "a\nb" has one feed and two lines, "a\nb\n" two
    // feeds and two lines.
    const long long lines = counts.feeds + (bytes.endsWith('\n') ? 0 : 1);
    const long long tokens = estimate_tokens(counts.chars);
    report.total_lines += lines;
    report.total_tokens += tokens;
    if (lines >= line_threshold) report.files.push_back({rel, lines, (long long)bytes.size(), tokens});
    if (int(report.findings.size()) < MAX_FINDINGS) find_in(bytes, rel, report.findings);
}

long long estimate_tokens(long long characters) {
    // The division rounds down for each call: two files of 7 characters add 1 + 1 = 2 tokens,
    // while 14 characters at once would give 3.
    return characters / 4;
}

const std::vector<Rule>& rules() {
    return rule_table();
}

const Rule& secret_assign_rule() {
    return SECRET_ASSIGN;
}

bool is_placeholder(const QString& value) {
    QSet<QChar> distinct;
    for (const QChar c : value)
        distinct.insert(c);
    // Catches masks and fillers such as "********" or "abababab", and the empty value as well.
    if (distinct.size() <= 2) return true;
    static const QRegularExpression words(
        QStringLiteral(
            R"(^(?:changeme|change_me|example|x{3,}|placeholder|your[_-]?(?:key|token|secret)|<.*>|todo|)"
            R"(insert[_-]?\w*|dummy|fake|sample|test|0+|\$\{.*\}|%s)$)"),
        QRegularExpression::CaseInsensitiveOption);
    // The pattern is anchored at both ends, so "test" is a placeholder while "test1234key" is not.
    return words.match(value.trimmed()).hasMatch();
}

Report scan(const QString& root_text, const ScanOptions& options) {
    const QByteArray given = QFile::encodeName(root_text);
    struct stat st {};
    // An empty, missing or non-folder root gives an empty report, and progress isn't called.
    if (given.isEmpty() || ::stat(given.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    char resolved[PATH_MAX];
    // Resolving links in the root puts it in the same form as the link targets scan_file compares
    // it with; without that, links that stay inside could be taken for outside ones.
    const QByteArray root = ::realpath(given.constData(), resolved) ? QByteArray(resolved) : given;
    // The length to cut from a full path: "/work/app" gives 10, which turns "/work/app/src/a.c"
    // into "src/a.c".
    const qsizetype root_len = root == "/" ? 1 : root.size() + 1;
    Walker walk{options, {}, false, false};
    walk.folder(root == "/" ? QByteArray() : root);

    // The files are read and scanned on several threads (the disk and the patterns both keep a
    // core busy), and their outcomes then taken in walk order, so the report is the same as one
    // thread's.
    const size_t count = walk.jobs.size();
    std::vector<Outcome> outcomes(count);
    // char rather than bool, because vector<bool> packs its flags into shared bytes and two
    // threads setting neighbouring ones would race. Both vectors have their final size before a
    // thread starts, so each slot is written without a lock.
    std::vector<char> finished(count, 0);
    std::atomic<size_t> next{0}, done{0};
    const auto stopped = [&] { return options.stop && options.stop->load(std::memory_order_relaxed); };
    // `reporting` is true only for the calling thread, so the progress callback isn't called from
    // a helper.
    const auto work = [&](bool reporting) {
        long long reported = 0;
        // fetch_add hands each index to one thread. The stop flag is tested before an index is
        // taken, so a file once taken is also finished.
        for (size_t i; !stopped() && (i = next.fetch_add(1)) < count;) {
            outcomes[i] = scan_file(walk.jobs[i], root, root_len, options.line_threshold);
            finished[i] = 1;
            const long long so_far = (long long)done.fetch_add(1) + 1;
            if (reporting && options.progress && so_far - reported >= 250) {
                reported = so_far;
                options.progress(so_far);
            }
        }
    };
    // hardware_concurrency() may return 0, which max() raises to 1 to keep the subtraction from
    // wrapping. One core gives no helpers; eight or more give 7, plus the calling thread.
    const unsigned helpers = std::min(7u, std::max(1u, std::thread::hardware_concurrency()) - 1);
    std::vector<std::thread> threads;
    // No more threads than files: 3 files start at most two helpers beside the calling thread.
    for (unsigned t = 0; t < helpers && t + 1 < count; ++t)
        threads.emplace_back(work, false);
    work(true);
    // The joins must come before the merge: they make the helpers' plain writes to `outcomes` and
    // `finished` visible here.
    for (std::thread& t : threads)
        t.join();

    Report report;
    report.capped = walk.capped;
    // After a stop, files may be finished with gaps between them. Ending at the first unfinished
    // one keeps an unbroken run from the start of the walk and leaves out later results.
    for (size_t i = 0; i < count && finished[i]; ++i) {
        Outcome& o = outcomes[i];
        if (!o.counted) continue;
        ++report.total_files;
        report.total_lines += o.part.total_lines;
        report.total_tokens += o.part.total_tokens;
        for (FileStat& f : o.part.files)
            report.files.push_back(std::move(f));
        // The limit is tested before each file: the last file's findings may take it past.
        if (int(report.findings.size()) < MAX_FINDINGS)
            for (Finding& f : o.part.findings)
                report.findings.push_back(std::move(f));
    }
    // Longest files first; the stable sort leaves files of equal length in walk order, so the
    // result stays repeatable.
    std::stable_sort(report.files.begin(), report.files.end(),
                     [](const FileStat& a, const FileStat& b) { return a.lines > b.lines; });
    // A last call gives the final count, which the steps of 250 would usually miss. After a stop
    // it may be higher than the number of files merged.
    if (options.progress) options.progress((long long)done.load());
    return report;
}

} // namespace hd::profiler
