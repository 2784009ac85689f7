// The profiler's scan of a 6,000-file project, measured in the same run as ripgrep searching the
// same tree for the same patterns (goal: at most ripgrep's time), and the hits of both compared on
// a corpus seeded with known secrets and risky calls. The closing figure takes the two in turns,
// seven times each, and compares their medians, so a busy moment of the machine hits both alike.
#include "project_tools/profiler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

// Lines planted in the corpus, each to be flagged once.
const char* const SEEDS[] = {
    "AWS_ID = \"AKIAQWERTYUIOPASDFGH\"",
    "const maps = 'AIzaSyB-abcdefghijklmnopqrstuvwxyz01234';",
    "token: ghp_0123456789abcdefghijABCDEFGHIJ",
    "SLACK = 'xoxb-2048-abcdefabcdef'",
    "stripe.api_key = 'sk_live_51HabcdefGHIJKLmn'",
    "-----BEGIN RSA PRIVATE KEY-----",
    "result = eval(user_input)",
    "exec(compile(src, 'x', 'exec'))",
    "subprocess.run(cmd, shell=True)",
    "os.system('rm -rf ' + path)",
    "obj = pickle.loads(blob)",
    "cfg = yaml.load(stream)",
    "requests.get(url, verify=False)",
    "db_password = \"Tr0ub4dor&3-horse\"",
};
constexpr int FILES = 6000;

struct Corpus {
    QTemporaryDir dir;
    int seeded = 0;
    long long bytes = 0;
};

Corpus& corpus() {
    static Corpus c = [] {
        Corpus out;
        QRandomGenerator rng(20261215);
        const QByteArray filler = "    value = compute(item, index) + offset  # an ordinary line of code\n";
        for (int i = 0; i < FILES; ++i) {
            const QString dir = QStringLiteral("%1/pkg%2/mod%3").arg(out.dir.path()).arg(i % 40).arg(i % 7);
            QDir().mkpath(dir);
            // Mostly short files, some long ones worth splitting.
            const int lines = i % 97 == 0 ? 900 + int(rng.bounded(400)) : 10 + int(rng.bounded(80));
            QByteArray text;
            text.reserve(lines * filler.size());
            const bool seed = i % 23 == 0;
            const int seed_at = seed ? int(rng.bounded(lines)) : -1;
            for (int l = 0; l < lines; ++l) {
                if (l == seed_at) {
                    text += SEEDS[(i / 23) % (sizeof(SEEDS) / sizeof(*SEEDS))];
                    text += '\n';
                    ++out.seeded;
                } else {
                    text += filler;
                }
            }
            QFile f(QStringLiteral("%1/file%2.py").arg(dir).arg(i));
            if (f.open(QIODevice::WriteOnly)) f.write(text);
            out.bytes += text.size();
        }
        return out;
    }();
    return c;
}

QStringList rg_arguments(const QString& root) {
    QStringList args = {"--no-config", "-P", "-n", "--no-heading", "--with-filename", "--no-messages"};
    for (const hd::profiler::Rule& r : hd::profiler::rules())
        args << "-e" << r.pattern;
    args << "-e" << hd::profiler::secret_assign_rule().pattern << root;
    return args;
}

// The "path:line" of every line ripgrep matched.
QSet<QString> rg_hits(const QString& root) {
    QProcess p;
    p.start("rg", rg_arguments(root));
    p.waitForFinished(120000);
    QSet<QString> out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() >= 2) out.insert(QString::fromUtf8(parts[0]).mid(root.size() + 1) + ":" + parts[1]);
    }
    return out;
}

QSet<QString> our_hits(const hd::profiler::Report& r) {
    QSet<QString> out;
    for (const hd::profiler::Finding& f : r.findings)
        out.insert(QStringLiteral("%1:%2").arg(f.path).arg(f.line));
    return out;
}

void BM_ProfilerScan(benchmark::State& state) {
    Corpus& c = corpus();
    for (auto _ : state) {
        hd::profiler::Report r = hd::profiler::scan(c.dir.path());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_ProfilerScan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RipgrepSamePatterns(benchmark::State& state) {
    Corpus& c = corpus();
    if (QStandardPaths::findExecutable("rg").isEmpty()) {
        state.SkipWithError("rg is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        p.start("rg", rg_arguments(c.dir.path()));
        p.waitForFinished(120000);
        benchmark::DoNotOptimize(p.readAllStandardOutput());
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_RipgrepSamePatterns)->Unit(benchmark::kMillisecond)->UseRealTime();

double best_of(int runs, const std::function<void()>& work) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    Corpus& c = corpus();
    const hd::profiler::Report report = hd::profiler::scan(c.dir.path());
    const QSet<QString> ours = our_hits(report);
    std::printf("\ncorpus: %d files, %.1f MB, %d seeded lines\n", FILES, double(c.bytes) / 1048576.0,
                c.seeded);
    std::printf("profiler: %lld files, %zu large, %zu findings on %lld lines\n", report.total_files,
                report.files.size(), report.findings.size(), (long long)ours.size());
    if (QStandardPaths::findExecutable("rg").isEmpty()) {
        std::printf("rg is not installed: no comparison\n");
        return 0;
    }
    const QSet<QString> theirs = rg_hits(c.dir.path());
    const QSet<QString> only_ours = ours - theirs;
    const QSet<QString> only_theirs = theirs - ours;
    std::printf("rg: %lld matching lines; only the profiler: %lld, only rg: %lld\n", (long long)theirs.size(),
                (long long)only_ours.size(), (long long)only_theirs.size());
    std::vector<double> mine, rg;
    for (int i = 0; i < 7; ++i) {
        mine.push_back(best_of(1, [&] { benchmark::DoNotOptimize(hd::profiler::scan(c.dir.path())); }));
        rg.push_back(best_of(1, [&] { benchmark::DoNotOptimize(rg_hits(c.dir.path())); }));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("median of 7, in turns: profiler %.1f ms, rg %.1f ms, ratio %.2f (goal: at most 1.00)\n",
                median(mine), median(rg), median(mine) / median(rg));
    return 0;
}
