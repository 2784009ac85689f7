// What watching a terminal for dev-server addresses costs per megabyte of pty output, fed the way
// a terminal pane feeds it: in reads of a few kilobytes.
#include "base/config.h"
#include "terminal/dev_server_watcher.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype MEGABYTE = 1 << 20;
constexpr qsizetype READ_SIZE = 4096; // about what one pty read brings under load

// Output of `seq 1 N`.
QByteArray seq_output() {
    QByteArray out;
    out.reserve(MEGABYTE + 16);
    for (int i = 1; out.size() < MEGABYTE; ++i)
        out += QByteArray::number(i) + '\n';
    return out;
}

// `ls --color`-like output: short escape sequences between short names, no addresses.
QByteArray coloured_output() {
    QByteArray out;
    out.reserve(MEGABYTE + 128);
    for (int i = 0; out.size() < MEGABYTE; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "\x1b[0m\x1b[01;34msrc" + n + "\x1b[0m  \x1b[01;32mbuild.sh\x1b[0m  notes-" + n + ".txt\r\n";
    }
    return out;
}

QByteArray output(int kind) {
    return kind == 0 ? seq_output() : coloured_output();
}

// Text path: every read decoded to a string, then handed over.
void BM_WatchDecoded(benchmark::State& state) {
    hd::config();
    const QByteArray data = output(int(state.range(0)));
    hd::DevServerWatcher watcher;
    QStringDecoder decoder(QStringDecoder::Utf8);
    for (auto _ : state)
        for (qsizetype at = 0; at < data.size(); at += READ_SIZE)
            watcher.feed(
                decoder.decode(QByteArrayView(data).sliced(at, std::min(READ_SIZE, data.size() - at))));
    state.SetBytesProcessed(state.iterations() * data.size());
    state.SetLabel(state.range(0) == 0 ? "seq" : "colour");
}
BENCHMARK(BM_WatchDecoded)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Byte path, as a terminal pane feeds it: the raw reads.
void BM_WatchBytes(benchmark::State& state) {
    hd::config();
    const QByteArray data = output(int(state.range(0)));
    hd::DevServerWatcher watcher;
    for (auto _ : state)
        for (qsizetype at = 0; at < data.size(); at += READ_SIZE)
            watcher.feed_bytes(QByteArrayView(data).sliced(at, std::min(READ_SIZE, data.size() - at)));
    state.SetBytesProcessed(state.iterations() * data.size());
    state.SetLabel(state.range(0) == 0 ? "seq" : "colour");
}
BENCHMARK(BM_WatchBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
