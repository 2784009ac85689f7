// How fast the Claude usage reader goes through session transcripts shaped like the CLI's own
// (bench/usage_corpus.h): a corpus of a few hundred megabytes in a temporary folder, read cold (an
// empty cache) each time. With HD_USAGE_CORPUS_DIR set the corpus is written there instead and
// kept. bench/usage_vs_ccusage.sh times the whole-process reader (bench/usage_total.cpp) against
// ccusage.
#include "agent_cli/claude_status_transcripts.h"
#include "agent_cli/claude_usage_line.h"
#include "base/config.h"
#include "usage_corpus.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

struct Corpus {
    QTemporaryDir temporary;
    QStringList files;
    qint64 bytes = 0;
    Corpus() {
        const QString kept = qEnvironmentVariable("HD_USAGE_CORPUS_DIR");
        files = hd::bench::write_usage_corpus(kept.isEmpty() ? temporary.path() : kept, bytes);
    }
};

Corpus& corpus() {
    static Corpus c;
    return c;
}

void BM_ReadTranscriptsOneByOne(benchmark::State& state) {
    Corpus& c = corpus();
    long long turns = 0;
    for (auto _ : state) {
        hd::UsageCache cache;
        for (const QString& f : c.files)
            turns += hd::read_transcript(f, cache)->turns;
    }
    benchmark::DoNotOptimize(turns);
    state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_ReadTranscriptsOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTranscriptsTogether(benchmark::State& state) {
    Corpus& c = corpus();
    long long turns = 0, output = 0;
    for (auto _ : state) {
        hd::UsageCache cache;
        hd::read_transcripts(c.files, cache);
        output = 0;
        for (const QString& f : c.files) {
            const auto usage = hd::read_transcript(f, cache);
            turns += usage->turns;
            output += usage->output;
        }
    }
    benchmark::DoNotOptimize(turns);
    state.SetBytesProcessed(state.iterations() * c.bytes);
    state.counters["output_tokens"] = double(output);
}
BENCHMARK(BM_ReadTranscriptsTogether)->Unit(benchmark::kMillisecond)->UseRealTime();

// The figures of one line, scanned or parsed whole, over lines that mention usage (in memory).
std::vector<std::string> usage_lines() {
    std::mt19937 rng(3);
    std::vector<std::string> lines;
    for (int n = 0; n < 3000; ++n)
        lines.push_back(hd::bench::assistant_line(rng, n));
    return lines;
}

template <std::optional<hd::UsageLine> (*Read)(std::string_view)> void BM_UsageLine(benchmark::State& state) {
    const std::vector<std::string> lines = usage_lines();
    qint64 bytes = 0;
    for (const std::string& l : lines)
        bytes += qint64(l.size());
    long long sum = 0;
    for (auto _ : state)
        for (const std::string& l : lines)
            sum += Read(l)->output;
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_UsageLine<hd::usage_line>)->Name("BM_UsageLineScanned")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsageLine<hd::usage_line_parsed>)->Name("BM_UsageLineParsed")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
