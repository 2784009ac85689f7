// What the window's 10 s teaching sweep costs per project on the UI thread: a sync that finds
// every file current (the common case), and one in a project that shows no agent at all.
#include "shell/agent_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void touch(const QString& path, const QByteArray& text) {
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text);
}

void BM_SyncCurrentProject(benchmark::State& state) {
    QTemporaryDir dir;
    const QString p = dir.path();
    QDir().mkpath(p + "/.claude");
    touch(p + "/pubspec.yaml", "name: app\n");
    touch(p + "/android/app/build.gradle", "");
    touch(p + "/AGENTS.md", "notes\n");
    hd::sync_project_context(p);
    for (auto _ : state)
        benchmark::DoNotOptimize(hd::sync_project_context(p));
}
BENCHMARK(BM_SyncCurrentProject)->Unit(benchmark::kMicrosecond);

void BM_SyncPlainFolder(benchmark::State& state) {
    QTemporaryDir dir;
    touch(dir.path() + "/package.json", "{}\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(hd::sync_project_context(dir.path()));
}
BENCHMARK(BM_SyncPlainFolder)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the skill template is a compiled-in resource
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
