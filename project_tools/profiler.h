#pragma once
// The project profiler: one bounded walk over a project folder that reports the text files long
// enough to be worth splitting before an agent loads them whole (lines, size, estimated tokens),
// and the lines that look like a secret written into the code or like a risky call. A fixed
// table of patterns; a finding asks for a look, it passes no judgement. No widgets, no threads of
// its own: the profiler view runs it on a worker thread.
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

// The profiler's types live in their own namespace: an agent's finding is a different `Finding`.
namespace hd::profiler {

// One large file.
struct FileStat {
    QString path; // relative to the scanned root, "/" between parts
    long long lines = 0;
    long long size = 0;   // bytes
    long long tokens = 0; // characters / 4
};

// One flagged line (the profiler's hit, not an agent's finding).
struct Finding {
    QString path;
    long long line = 0; // from 1
    QString rule;
    QString hint;
    QString snippet; // the redacted value, for hard-coded secrets only
};

struct Report {
    std::vector<FileStat> files;   // at or over the line threshold, most lines first
    std::vector<Finding> findings; // walk order, then line, then rule order
    long long total_files = 0;     // files whose size could be read
    long long total_lines = 0;
    long long total_tokens = 0;
    bool capped = false; // the walk stopped at the file limit with files left over
};

inline constexpr int MAX_FILES = 6000;
inline constexpr long long MAX_READ_BYTES = 2000000;
inline constexpr int MAX_FINDINGS = 300;
inline constexpr int DEFAULT_LINE_THRESHOLD = 500;

struct ScanOptions {
    int line_threshold = DEFAULT_LINE_THRESHOLD;
    // Checked before each file: a set flag ends the walk at once (the report so far comes back).
    const std::atomic_bool* stop = nullptr;
    // Called every so often with the number of files looked at so far (on the scanning thread).
    std::function<void(long long)> progress;
};

// Scans `root`; an empty report when it is not a folder. Never fails.
Report scan(const QString& root, const ScanOptions& options = {});

// What one file's bytes add to a report, as the walk does for each file it reads: nothing for
// bytes that hold a NUL or are not UTF-8; else its lines and tokens, a row when it is large, and
// its findings while the report holds fewer than MAX_FINDINGS.
void scan_bytes(const QByteArray& bytes, const QString& relative_path, int line_threshold, Report& report);

long long estimate_tokens(long long characters);

// The rules, for the benchmark's comparison with other tools: each name with its pattern as
// Perl-compatible regular expression text; the hard-coded secret rule comes last.
struct Rule {
    QString name;
    QString pattern;
    QString hint;
};
const std::vector<Rule>& rules();
const Rule& secret_assign_rule();
// Whether a value assigned to a secret-looking key is only a placeholder ("changeme", "${X}", …).
bool is_placeholder(const QString& value);

} // namespace hd::profiler
