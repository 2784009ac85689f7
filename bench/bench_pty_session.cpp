// Output throughput of one pseudo-terminal session: a child writes a fixed amount of text and the
// session reads, decodes and hands it on until the child ends.
#include "terminal/pty_session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>

namespace {

void BM_PtySessionOutput(benchmark::State& state) {
    int argc = 1;
    char name[] = "bench_pty_session";
    char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    Q_UNUSED(app);
    const qint64 megabytes = state.range(0);
    hd::EnvMap env = hd::current_env();
    env[QStringLiteral("LANG")] = QStringLiteral("C.UTF-8");
    // Multi-byte text, so decoding is part of the figure.
    const QString script =
        QStringLiteral("yes 'Grüße ● terminal output line' | head -c %1").arg(megabytes << 20);
    qint64 total = 0;
    for (auto _ : state) {
        hd::PtySession session({QStringLiteral("/bin/sh"), QStringLiteral("-c"), script},
                               QStringLiteral("/tmp"), env);
        qint64 chars = 0;
        QObject::connect(&session, &hd::PtySession::dataReceived, &session,
                         [&](const QString& text) { chars += text.size(); });
        QEventLoop loop;
        QObject::connect(&session, &hd::PtySession::exited, &loop, &QEventLoop::quit);
        loop.exec();
        benchmark::DoNotOptimize(chars);
        total += megabytes << 20;
    }
    state.SetBytesProcessed(total);
}

} // namespace

BENCHMARK(BM_PtySessionOutput)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
