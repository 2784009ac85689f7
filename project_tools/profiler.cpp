#include "project_tools/profiler.h"

#include "base/utf8_text.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hd::profiler {
namespace {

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
    const Rule* rule;
    QRegularExpression re;
    std::vector<QByteArray> needles; // any one of them, case-sensitive
};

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

const std::vector<std::vector<QByteArray>>& rule_needles() {
    static const std::vector<std::vector<QByteArray>> needles = {
        {"AKIA"},
        {"AIza"},
        {"gh", "github_pat"},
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

const Compiled& compiled() {
    static const Compiled c = [] {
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

bool ascii_lower_contains(const char* begin, const char* end, const QByteArray& needle) {
    const qsizetype n = needle.size();
    for (const char* p = begin; p + n <= end; ++p) {
        qsizetype k = 0;
        while (k < n && char(std::tolower((unsigned char)p[k])) == needle[k])
            ++k;
        if (k == n) return true;
    }
    return false;
}

// The findings of one file's bytes, appended to `out`.
void find_in(const QByteArray& bytes, const QString& path, std::vector<Finding>& out) {
    const Compiled& c = compiled();
    // Rules whose literal never occurs in the file are never tried on its lines.
    std::vector<const CompiledRule*> live;
    for (const CompiledRule& r : c.rules)
        if (std::any_of(r.needles.begin(), r.needles.end(),
                        [&](const QByteArray& n) { return bytes.contains(n); }))
            live.push_back(&r);
    const char* data = bytes.constData();
    const char* end = data + bytes.size();
    const bool secret_possible =
        std::any_of(std::begin(SECRET_NEEDLES), std::end(SECRET_NEEDLES),
                    [&](const QByteArray& n) { return ascii_lower_contains(data, end, n); });
    if (live.empty() && !secret_possible) return;
    long long number = 0;
    for (const char* line = data; line < end || (line == end && number == 0);) {
        const char* nl = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        const char* stop = nl ? nl : end;
        ++number;
        // Lines end at \n; a \r before it stays out of the line.
        const char* text_end = stop > line && stop[-1] == '\r' ? stop - 1 : stop;
        const QByteArrayView view(line, text_end - line);
        QString text;
        bool decoded = false;
        auto decode = [&] {
            if (!decoded) text = QString::fromUtf8(view);
            decoded = true;
            return text;
        };
        for (const CompiledRule* r : live) {
            if (!std::any_of(r->needles.begin(), r->needles.end(),
                             [&](const QByteArray& n) { return view.contains(n); }))
                continue;
            if (r->re.match(decode()).hasMatch())
                out.push_back({path, number, r->rule->name, r->rule->hint, {}});
        }
        if (secret_possible &&
            std::any_of(std::begin(SECRET_NEEDLES), std::end(SECRET_NEEDLES),
                        [&](const QByteArray& n) { return ascii_lower_contains(line, text_end, n); })) {
            const QRegularExpressionMatch m = c.secret.match(decode());
            if (m.hasMatch() && !is_placeholder(m.captured(2)))
                out.push_back(
                    {path, number, SECRET_ASSIGN.name,
                     QStringLiteral("A '%1' assigned a literal value — move it to an environment variable "
                                    "or a secrets file that isn't committed.")
                         .arg(m.captured(1)),
                     redact(m.captured(2))});
        }
        if (!nl) break;
        line = nl + 1;
        if (line == end) break;
    }
}

struct Walker {
    QByteArray root;    // the resolved root, for telling links that leave it
    qsizetype root_len; // of the root path with its slash
    const ScanOptions& options;
    Report report;
    long long looked_at = 0;
    bool ended = false;

    bool stopped() const { return options.stop && options.stop->load(std::memory_order_relaxed); }

    // Whether a linked file resolves inside the root.
    bool link_inside(const QByteArray& path) const {
        char resolved[PATH_MAX];
        if (!::realpath(path.constData(), resolved)) return false;
        const QByteArray r(resolved);
        return r.startsWith(root.endsWith('/') ? root : root + '/');
    }

    void file(const QByteArray& full, const char* name, bool is_link) {
        if (stopped()) {
            ended = true;
            return;
        }
        if (looked_at >= MAX_FILES) {
            report.capped = true;
            ended = true;
            return;
        }
        ++looked_at;
        if (options.progress && looked_at % 250 == 0) options.progress(looked_at);
        if (is_link && !link_inside(full)) return;
        struct stat st {};
        if (::stat(full.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        ++report.total_files;
        if (st.st_size == 0 || st.st_size > MAX_READ_BYTES) return;
        const int fd = ::open(full.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return;
        QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        ::close(fd);
        bytes.truncate(got);
        scan_bytes(bytes, QString::fromUtf8(full.mid(root_len)), options.line_threshold, report);
        (void)name;
    }

    void folder(const QByteArray& dir) {
        DIR* d = ::opendir(dir.constData());
        if (!d) return;
        std::vector<QByteArray> subfolders;
        std::vector<std::pair<QByteArray, std::pair<QByteArray, bool>>> files;
        while (dirent* e = ::readdir(d)) {
            const char* name = e->d_name;
            if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
            const QByteArray full = dir + '/' + name;
            unsigned char type = e->d_type;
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
                if (::stat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
                if (name[0] != '.') files.push_back({full, {QByteArray(name), true}});
            } else if (name[0] != '.') {
                files.push_back({full, {QByteArray(name), false}});
            }
        }
        ::closedir(d);
        for (const auto& [full, info] : files) {
            file(full, info.first.constData(), info.second);
            if (ended) return;
        }
        for (const QByteArray& sub : subfolders) {
            folder(sub);
            if (ended) return;
        }
    }
};

} // namespace

void scan_bytes(const QByteArray& bytes, const QString& rel, int line_threshold, Report& report) {
    if (bytes.isEmpty() || std::memchr(bytes.constData(), 0, size_t(bytes.size())) || !valid_utf8(bytes))
        return;
    long long lines = bytes.count('\n');
    if (!bytes.endsWith('\n')) ++lines;
    // Characters, not bytes: every byte that does not continue a sequence starts one.
    long long chars = 0;
    for (const char ch : bytes)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++chars;
    const long long tokens = estimate_tokens(chars);
    report.total_lines += lines;
    report.total_tokens += tokens;
    if (lines >= line_threshold) report.files.push_back({rel, lines, (long long)bytes.size(), tokens});
    if (int(report.findings.size()) < MAX_FINDINGS) find_in(bytes, rel, report.findings);
}

long long estimate_tokens(long long characters) {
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
    if (distinct.size() <= 2) return true;
    static const QRegularExpression words(
        QStringLiteral(
            R"(^(?:changeme|change_me|example|x{3,}|placeholder|your[_-]?(?:key|token|secret)|<.*>|todo|)"
            R"(insert[_-]?\w*|dummy|fake|sample|test|0+|\$\{.*\}|%s)$)"),
        QRegularExpression::CaseInsensitiveOption);
    return words.match(value.trimmed()).hasMatch();
}

Report scan(const QString& root_text, const ScanOptions& options) {
    const QByteArray given = QFile::encodeName(root_text);
    struct stat st {};
    if (given.isEmpty() || ::stat(given.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    char resolved[PATH_MAX];
    const QByteArray root = ::realpath(given.constData(), resolved) ? QByteArray(resolved) : given;
    Walker w{root, root.size() + 1, options, {}, 0, false};
    if (root == "/") w.root_len = 1;
    w.folder(root == "/" ? QByteArray() : root);
    std::stable_sort(w.report.files.begin(), w.report.files.end(),
                     [](const FileStat& a, const FileStat& b) { return a.lines > b.lines; });
    if (options.progress) options.progress(w.looked_at);
    return std::move(w.report);
}

} // namespace hd::profiler
