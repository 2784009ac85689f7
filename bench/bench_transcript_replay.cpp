// Reading a long session transcript back for a resumed chat (done on the thread pool): the whole
// file is parsed, only the last 80 operations are kept. Sizes: exchanges of a prompt, a tool call
// with a 4 KB result and an answer, plus the CLI's bookkeeping lines.
#include "chat/transcript_replay.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QByteArray transcript(int exchanges) {
    const QByteArray output(4096, 'x');
    QByteArray text;
    for (int i = 0; i < exchanges; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += R"({"type":"queue-operation","operation":"enqueue","sessionId":"s"})"
                "\n";
        text += R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"question )" + n +
                R"("}]},"cwd":"/home/dev/p","sessionId":"s"})"
                "\n";
        text +=
            R"({"type":"assistant","message":{"id":"m)" + n +
            R"(","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text","text":"Looking."},)"
            R"({"type":"tool_use","id":"t","name":"Bash","input":{"command":"cat file.txt"}}],)"
            R"("usage":{"input_tokens":10,"cache_read_input_tokens":40000,"output_tokens":50}}})"
            "\n";
        text +=
            R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":")" +
            output +
            R"("}]}})"
            "\n";
        text +=
            R"({"type":"assistant","message":{"id":"a)" + n +
            R"(","role":"assistant","content":[{"type":"text","text":"Here is what I found in the file."}]}})"
            "\n";
    }
    return text;
}

void BM_ReadReplay(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.jsonl"));
    const QByteArray text = transcript(int(state.range(0)));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        state.SkipWithError("cannot write the transcript");
        return;
    }
    f.close();
    for (auto _ : state)
        benchmark::DoNotOptimize(hd::read_replay(file));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ReadReplay)->Arg(100)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
