// The profiler's reading of one file of a project: any bytes give exact counts and findings
// that point at lines of the file, never a crash, a hang or a snippet that gives a secret away.
#include "fuzz/fuzz_support.h"
#include "project_tools/profiler.h"

using namespace hd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    profiler::Report report;
    profiler::scan_bytes(bytes, QStringLiteral("a.py"), 3, report);
    const long long lines = bytes.count('\n') + (bytes.endsWith('\n') ? 0 : 1);
    fuzz::check(report.total_lines == 0 || report.total_lines == lines,
                "a line count that is not the file's");
    for (const profiler::Finding& f : report.findings) {
        fuzz::check(f.line >= 1 && f.line <= lines, "a finding outside the file");
        fuzz::check(!f.rule.isEmpty() && !f.hint.isEmpty(), "a finding without its rule");
        fuzz::check(f.snippet.size() <= 12, "a snippet longer than its redaction");
    }
    return 0;
}
