// What one settings look-up costs (the terminal asks once per chunk of output), with a large
// settings.json: served from memory while the watch runs, a stamp comparison without it, and
// the one read at start.
#include "base/config.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A settings.json of about `megabytes` MB: the real keys plus a long list of padding.
void write_settings(int megabytes) {
    hd::Json store = hd::Json::object();
    store[hd::OFFER_DEV_SERVER] = true;
    store["theme"] = "Nord";
    hd::Json padding = hd::Json::array();
    const std::string line(1000, 'x');
    for (int i = 0; i < megabytes * 1000; ++i)
        padding.push_back(line);
    store["padding"] = padding;
    QFile file(hd::config().settings_file);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray::fromStdString(hd::dump_json(store)));
}

void BM_FirstRead(benchmark::State& state) {
    write_settings(int(state.range(0)));
    for (auto _ : state) {
        hd::load_config(); // forgets what was read
        benchmark::DoNotOptimize(hd::load_setting_bool(hd::OFFER_DEV_SERVER, true));
    }
}
BENCHMARK(BM_FirstRead)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_LookupUnwatched(benchmark::State& state) {
    write_settings(int(state.range(0)));
    hd::load_config();
    for (auto _ : state)
        benchmark::DoNotOptimize(hd::load_setting_bool(hd::OFFER_DEV_SERVER, true));
}
BENCHMARK(BM_LookupUnwatched)->Arg(10);

void BM_LookupWatched(benchmark::State& state) {
    write_settings(int(state.range(0)));
    hd::load_config();
    hd::watch_settings_file();
    hd::load_setting_bool(hd::OFFER_DEV_SERVER, true);
    QCoreApplication::processEvents();
    for (auto _ : state)
        benchmark::DoNotOptimize(hd::load_setting_bool(hd::OFFER_DEV_SERVER, true));
    state.counters["watched"] = hd::settings_watched() ? 1 : 0;
}
BENCHMARK(BM_LookupWatched)->Arg(10);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    qputenv("HOME", dir.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    hd::load_config();
    hd::ensure_dirs();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
