// The screen model alone: bytes per second for `seq` output and for colour-escaped text on a
// 200x50 screen with a 5000-line history, and the memory of a pane with a full history.
#include "terminal/screen_model.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string seq_text(std::size_t bytes) {
    std::string out;
    out.reserve(bytes + 16);
    for (long i = 1; out.size() < bytes; ++i)
        out += std::to_string(i) + "\r\n"; // the pseudo-terminal turns LF into CR LF
    return out;
}

// Lines like a coloured compiler log or `ls --color`: several SGR changes a line, some 256-colour
// and true-colour runs.
std::string colour_text(std::size_t bytes) {
    std::string out;
    out.reserve(bytes + 256);
    for (long i = 1; out.size() < bytes; ++i) {
        out += "\x1b[1;32m" + std::to_string(i) + "\x1b[0m \x1b[34msrc/module_" + std::to_string(i % 97) +
               ".cpp\x1b[0m:\x1b[33m" + std::to_string(i % 1000) + "\x1b[0m \x1b[38;5;" +
               std::to_string(i % 256) + "mwarning\x1b[0m: \x1b[38;2;200;" + std::to_string(i % 256) +
               ";40munused variable\x1b[0m 'x' [-Wunused]\r\n";
    }
    return out;
}

void feed_in_chunks(hd::ScreenModel& m, const std::string& text) {
    constexpr std::size_t CHUNK = 65536; // what one pseudo-terminal read delivers at most
    for (std::size_t at = 0; at < text.size(); at += CHUNK)
        m.feed(std::string_view(text).substr(at, CHUNK));
}

void BM_screen_model_seq(benchmark::State& state) {
    const std::string text = seq_text(8 << 20);
    hd::ScreenModel m(50, 200);
    for (auto _ : state)
        feed_in_chunks(m, text);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_screen_model_seq)->Unit(benchmark::kMillisecond);

void BM_screen_model_colour(benchmark::State& state) {
    const std::string text = colour_text(8 << 20);
    hd::ScreenModel m(50, 200);
    for (auto _ : state)
        feed_in_chunks(m, text);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_screen_model_colour)->Unit(benchmark::kMillisecond);

// A pane of 200 columns whose 5000-line history is full of full-width lines.
void BM_screen_model_memory_full_history(benchmark::State& state) {
    std::string line(199, 'x');
    std::string text;
    for (int i = 0; i < 5100; ++i)
        text += "\x1b[32m" + std::to_string(i) + "\x1b[0m" + line.substr(0, 190) + "\r\n";
    std::size_t bytes = 0;
    for (auto _ : state) {
        hd::ScreenModel m(50, 200);
        m.feed(text);
        bytes = m.memory_bytes();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["pane_MB"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_screen_model_memory_full_history)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
