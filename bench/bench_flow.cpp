// The flow model's hot paths: `can_link`, which the canvas asks on every pointer move while a wire
// is dragged (goal: well under a millisecond on 200 tasks and 400 links, so a drag never stutters),
// and reading findings out of a long answer when a task ends (goal: a 512 KiB answer in under
// 50 ms on the UI thread).
#include "agents/findings.h"
#include "agents/flow.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// 200 tasks in layers of ten, 400 links between consecutive layers: a deep graph, so `reaches`
// has real work to do.
std::shared_ptr<hd::Flow> big_flow() {
    auto flow = std::make_shared<hd::Flow>();
    for (int i = 0; i < 200; ++i)
        flow->add_task(QStringLiteral("t%1").arg(i));
    QRandomGenerator rng(7);
    int made = 0;
    while (made < 400) {
        const int layer = int(rng.bounded(19));
        const int a = layer * 10 + int(rng.bounded(10));
        const int b = (layer + 1) * 10 + int(rng.bounded(10));
        if (flow->link(flow->tasks[a]->id, flow->tasks[b]->id)) ++made;
    }
    return flow;
}

void BM_CanLink_200Tasks_400Links(benchmark::State& state) {
    const auto flow = big_flow();
    // From the deepest layer back to the first: every answer walks the graph.
    const QString src = flow->tasks[195]->id;
    int i = 0;
    for (auto _ : state) {
        const QString dst = flow->tasks[i % 10]->id;
        benchmark::DoNotOptimize(flow->can_link(src, dst));
        ++i;
    }
}
BENCHMARK(BM_CanLink_200Tasks_400Links)->Unit(benchmark::kMicrosecond);

QString long_answer(qsizetype bytes) {
    QString out;
    int n = 0;
    while (out.size() < bytes) {
        out += QStringLiteral("## Severity %1\n\n").arg(n % 4);
        for (int i = 0; i < 20; ++i, ++n) {
            out +=
                QStringLiteral("%1. **Finding %2** in `src/module_%3/file_%2.cpp:%4` — the handler does not "
                               "check [its input](https://example.com/doc) before use\n")
                    .arg(i + 1)
                    .arg(n)
                    .arg(n % 13)
                    .arg(n % 300);
            out += QStringLiteral("   - detail one about roughly 3.5x slower paths\n   - detail two\n");
            if (i % 5 == 0) out += QStringLiteral("   ```\n   code();\n   ```\n");
        }
        out += QStringLiteral("\nSome prose between the sections.\n\n");
    }
    return out;
}

void BM_ParseFindings_512KiB(benchmark::State& state) {
    const QString answer = long_answer(512 * 1024);
    QTemporaryDir root;
    for (auto _ : state)
        benchmark::DoNotOptimize(hd::parse_findings(answer, root.path()));
    state.SetBytesProcessed(state.iterations() * answer.size());
}
BENCHMARK(BM_ParseFindings_512KiB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
