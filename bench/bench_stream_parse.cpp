// How fast an agent CLI's output is read: a stream recorded from the real `claude` (against the
// mock model server) is fed through the line reader in pipe-sized chunks. Goal: over 200 MB/s of
// stream text, so even a flood of tool output never holds up the UI thread.
#include "chat/codex_event.h"
#include "chat/stream_helpers.h"
#include "chat/stream_reader.h"

#include <QByteArray>
#include <QFile>
#include <benchmark/benchmark.h>

namespace {

QByteArray recorded(const char* name, qsizetype at_least) {
    QFile f(QStringLiteral(HD_BENCH_FIXTURES "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray one = f.readAll();
    QByteArray all;
    while (!one.isEmpty() && all.size() < at_least)
        all += one;
    return all;
}

void feed_in_chunks(hd::LineReader& reader, const QByteArray& stream,
                    const hd::LineReader::Handler& on_event) {
    constexpr qsizetype CHUNK = 64 * 1024; // what one read of a pipe gives
    for (qsizetype at = 0; at < stream.size(); at += CHUNK)
        reader.feed(QByteArrayView(stream).sliced(at, std::min(CHUNK, stream.size() - at)), on_event);
    reader.finish(on_event);
}

// Lines split, decoded and parsed into events.
void BM_ReadClaudeStream(benchmark::State& state) {
    const QByteArray stream = recorded("claude_stream_session.jsonl", 16 * 1024 * 1024);
    if (stream.isEmpty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    long long events = 0;
    for (auto _ : state) {
        hd::LineReader reader;
        feed_in_chunks(reader, stream, [&](hd::Json& e) {
            benchmark::DoNotOptimize(e);
            ++events;
        });
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["events/s"] = benchmark::Counter(double(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadClaudeStream)->Unit(benchmark::kMillisecond);

// The same, with what a run does with each event: usage once per message, tool summaries,
// tool results cut for the feed.
void BM_ReadAndHandleClaudeStream(benchmark::State& state) {
    const QByteArray stream = recorded("claude_stream_session.jsonl", 16 * 1024 * 1024);
    if (stream.isEmpty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    long long events = 0;
    for (auto _ : state) {
        hd::LineReader reader;
        hd::UsageCounter usage;
        long long tokens = 0;
        feed_in_chunks(reader, stream, [&](hd::Json& e) {
            ++events;
            const std::string type = e.value("type", "");
            if (type == "assistant") {
                const hd::Json& message = e["message"];
                tokens += usage.add(message);
                for (const hd::Json& block : message.value("content", hd::Json::array()))
                    if (block.value("type", "") == "tool_use")
                        benchmark::DoNotOptimize(
                            hd::tool_summary(hd::json_string(block, "name"), block["input"]));
            } else if (type == "user") {
                for (const hd::Json& block : e["message"].value("content", hd::Json::array()))
                    if (block.value("type", "") == "tool_result")
                        benchmark::DoNotOptimize(hd::trim(hd::result_text(block["content"])));
            }
        });
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["events/s"] = benchmark::Counter(double(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadAndHandleClaudeStream)->Unit(benchmark::kMillisecond);

// Codex's stream: many small events, read as a turn reads them (the few fields it uses, no tree).
void BM_ReadCodexStream(benchmark::State& state) {
    const QByteArray stream = recorded("codex_stream_tool.jsonl", 16 * 1024 * 1024);
    if (stream.isEmpty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    long long events = 0;
    hd::CodexEvent event;
    for (auto _ : state) {
        hd::LineReader reader;
        const auto on_line = [&](QByteArrayView line) {
            if (!hd::read_codex_event(line, event)) return;
            benchmark::DoNotOptimize(event);
            ++events;
        };
        constexpr qsizetype CHUNK = 64 * 1024;
        for (qsizetype at = 0; at < stream.size(); at += CHUNK)
            reader.feed_lines(QByteArrayView(stream).sliced(at, std::min(CHUNK, stream.size() - at)),
                              on_line);
        reader.finish_lines(on_line);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["events/s"] = benchmark::Counter(double(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadCodexStream)->Unit(benchmark::kMillisecond);

// The same stream parsed into a whole tree per event, as the Claude reader does: what the
// picking reader is measured against.
void BM_ReadCodexStreamAsTrees(benchmark::State& state) {
    const QByteArray stream = recorded("codex_stream_tool.jsonl", 16 * 1024 * 1024);
    if (stream.isEmpty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    long long events = 0;
    for (auto _ : state) {
        hd::LineReader reader;
        feed_in_chunks(reader, stream, [&](hd::Json& e) {
            benchmark::DoNotOptimize(e);
            ++events;
        });
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["events/s"] = benchmark::Counter(double(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadCodexStreamAsTrees)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
