// What watching a terminal's output for dev-server addresses costs per chunk of output.
#include "terminal/dev_server.h"
#include "terminal/dev_server_watcher.h"

#include <QString>
#include <benchmark/benchmark.h>

namespace {

// A chunk of `ls --color`-like output: many short escape sequences, no addresses.
QString coloured_chunk(int bytes) {
    QString chunk;
    int i = 0;
    while (chunk.size() < bytes)
        chunk +=
            QStringLiteral("\x1b[0m\x1b[01;34msrc%1\x1b[0m  \x1b[01;32mbuild.sh\x1b[0m  notes-%1.txt\r\n")
                .arg(i++);
    return chunk;
}

QString plain_chunk(int bytes) {
    QString chunk;
    while (chunk.size() < bytes)
        chunk += QStringLiteral("compiling module foo::bar (release) ... ok\r\n");
    return chunk;
}

void BM_FeedColoured(benchmark::State& state) {
    hd::DevServerWatcher watcher;
    const QString chunk = coloured_chunk(int(state.range(0)));
    for (auto _ : state)
        watcher.feed(chunk);
    state.SetBytesProcessed(state.iterations() * chunk.size());
}
BENCHMARK(BM_FeedColoured)->Arg(4096)->Arg(65536);

void BM_FeedPlain(benchmark::State& state) {
    hd::DevServerWatcher watcher;
    const QString chunk = plain_chunk(int(state.range(0)));
    for (auto _ : state)
        watcher.feed(chunk);
    state.SetBytesProcessed(state.iterations() * chunk.size());
}
BENCHMARK(BM_FeedPlain)->Arg(4096)->Arg(65536);

} // namespace

BENCHMARK_MAIN();
