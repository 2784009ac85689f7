// How fast the Claude usage reader goes through session transcripts shaped like the CLI's own:
// a corpus of a few hundred megabytes in a temporary folder, read cold (an empty cache) each time.
// With HD_USAGE_CORPUS_DIR set the corpus is written there instead, as a Claude configuration
// folder (projects/<project>/<session>.jsonl), and kept: bench/usage_vs_ccusage.sh reads it with
// ccusage too.
#include "agent_cli/claude_status_transcripts.h"
#include "agent_cli/claude_usage_line.h"
#include "base/config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr qint64 CORPUS_BYTES = 200LL << 20;
constexpr int FILES = 40;

std::string filler(std::mt19937& rng, int bytes) {
    static const char* words[] = {
        "the", "usage",           "of", "tokens", "\\\"usage\\\"", "function", "\\n", "return",
        "ok",  "\\u00e9t\\u00e9", "{",  "}",      "\\t",           "const",    "map", "\\\\path\\\\to",
        "ü",   "日本語"};
    std::string out;
    while (int(out.size()) < bytes) {
        out += words[rng() % (sizeof words / sizeof *words)];
        out += ' ';
    }
    return out;
}

std::string assistant_line(std::mt19937& rng, int n) {
    const std::string id = "msg_01" + std::to_string(n / 2); // two content blocks per message
    return R"({"parentUuid":"6f1e2a4b-0c1d-4e5f-8a9b-)" + std::to_string(100000 + n) +
           R"(","isSidechain":false,"userType":"external","cwd":"/home/dev/project","sessionId":"5d2c1b0a-1111-2222-3333-444455556666","version":"1.0.51","gitBranch":"main","message":{"id":")" +
           id +
           R"(","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text","text":")" +
           filler(rng, 200 + int(rng() % 1800)) +
           R"("}],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":)" +
           std::to_string(rng() % 50) + R"(,"cache_creation_input_tokens":)" + std::to_string(rng() % 5000) +
           R"(,"cache_read_input_tokens":)" + std::to_string(rng() % 90000) + R"(,"output_tokens":)" +
           std::to_string(rng() % 900) +
           R"(,"service_tier":"standard","server_tool_use":{"web_search_requests":0}}},"requestId":"req_011CQ)" +
           std::to_string(n / 2) + // one request per message, as the CLI writes it
                                   // R"(","type":"assistant","uuid":"a1b2c3d4-)" + std::to_string(n) +
           R"(","timestamp":"2026-12-15T10:00:00.000Z"})";
}

std::string tool_result_line(std::mt19937& rng, int n) {
    return R"({"parentUuid":"a1b2c3d4-)" + std::to_string(n) +
           R"(","isSidechain":false,"userType":"external","cwd":"/home/dev/project","type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_01)" +
           std::to_string(n) + R"(","type":"tool_result","content":")" +
           filler(rng, 2000 + int(rng() % 20000)) +
           R"("}]},"toolUseResult":{"stdout":"usage: tool [options]","stderr":""},"uuid":"b2-)" +
           std::to_string(n) + R"(","timestamp":"2026-12-15T10:00:01.000Z"})";
}

struct Corpus {
    QTemporaryDir temporary;
    QString folder;
    QStringList files;
    qint64 bytes = 0;
    Corpus() {
        const QString kept = qEnvironmentVariable("HD_USAGE_CORPUS_DIR");
        folder = kept.isEmpty() ? temporary.path() : kept + QStringLiteral("/projects/-home-dev-project");
        QDir().mkpath(folder);
        std::mt19937 rng(7);
        int n = 0;
        for (int f = 0; f < FILES; ++f) {
            const QString path = QStringLiteral("%1/5d2c1b0a-1111-2222-3333-%2.jsonl")
                                     .arg(folder)
                                     .arg(f, 12, 10, QLatin1Char('0'));
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly)) std::abort();
            qint64 written = 0;
            while (written < CORPUS_BYTES / FILES) {
                const std::string line =
                    (n % 3 == 2 ? tool_result_line(rng, n) : assistant_line(rng, n)) + '\n';
                out.write(line.data(), qint64(line.size()));
                written += qint64(line.size());
                ++n;
            }
            bytes += written;
            files << path;
        }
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
        lines.push_back(assistant_line(rng, n));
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
