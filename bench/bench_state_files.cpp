// How long the save path's pieces take: the house JSON writer and an atomic state-file write.
#include "base/atomic_file.h"
#include "base/json_io.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Builds one column per panel, each holding a single terminal, and puts them all in one group, so
// the JSON grows linearly with `panels`.
hd::Json sample_layout(int panels) {
    hd::Json columns = hd::Json::array();
    for (int i = 0; i < panels; ++i) {
        // Even indices set `claude`: with 4 panels, t0 and t2 are true, t1 and t3 false. The
        // title's non-ASCII letters make the writer handle multi-byte text too.
        hd::Json panel = {{"kind", "terminal"},
                          {"title", "Terminal · ünïcödé"},
                          {"claude", i % 2 == 0},
                          {"terminal_id", "t" + std::to_string(i)}};
        columns.push_back({{"w", 680}, {"sizes", {400, 400}}, {"panels", {panel}}});
    }
    return {
        {"version", 1},
        {"saved_at", 1765000000},
        {"name", "app"},
        {"color_index", 3},
        {"layout", {{"t", "groups"}, {"active", 0}, {"groups", {{{"name", "Main"}, {"columns", columns}}}}}}};
}

void BM_DumpLayout(benchmark::State& state) {
    // Built before the loop, so only the dump is timed.
    const hd::Json layout = sample_layout(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(hd::dump_json(layout));
}
BENCHMARK(BM_DumpLayout)->Arg(4)->Arg(64);

void BM_AtomicStateWrite(benchmark::State& state) {
    QTemporaryDir dir;
    // Serialised once up front, which keeps the JSON writer's cost out of the file-write figure.
    const QByteArray bytes = QByteArray::fromStdString(hd::dump_json(sample_layout(16)));
    const QString path = dir.filePath(QStringLiteral("workspace.json"));
    for (auto _ : state)
        benchmark::DoNotOptimize(hd::write_state_file(path, bytes).ok);
}
BENCHMARK(BM_AtomicStateWrite);

} // namespace

BENCHMARK_MAIN();
