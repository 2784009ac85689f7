// The code editor: opening a 50,000-line file up to the first paint with its colours, one
// keystroke with the re-colouring it causes (the visible lines ± 40 are lexed again; the aim is
// under 5 ms), and the two files that used to hold the window: one 429 KB minified line (37 s
// before) and a 5 MB log. For those the figure that matters is the longest the UI thread was
// busy without a break while the file opened (`longest_stall_ms`; the aim is under 200 ms).
#include "files/code_editor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

QString write_file(QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.path() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

QByteArray many_lines() {
    QByteArray out;
    for (int i = 0; i < 50000; ++i)
        out += QStringLiteral("int value_%1 = compute(%1, \"text\"); // comment %1\n").arg(i).toUtf8();
    return out;
}

QByteArray one_long_line() {
    QByteArray line;
    while (line.size() < 429000)
        line += "var a=function(b){return b+1},c=\"s\"+d[0];";
    return line + "\n";
}

QByteArray big_log() {
    QByteArray out;
    while (out.size() < 5 * 1024 * 1024)
        out += "2026-12-16 07:00:00 INFO request /api/items served in 12 ms\n";
    return out;
}

// Opens the file, waits until it is shown with its colours, and measures the longest time the
// event loop went without a turn meanwhile (a 1 ms timer notes every turn).
struct Opened {
    double total_ms = 0, longest_stall_ms = 0;
};
Opened open_and_paint(const QString& path) {
    hd::EditorPane pane;
    pane.resize(900, 700);
    pane.show();
    QElapsedTimer clock, since_turn;
    clock.start();
    since_turn.start();
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, since_turn.nsecsElapsed() / 1e6);
        since_turn.restart();
    });
    ticker.start();
    pane.open_file(path);
    hd::CodeEdit* edit = nullptr;
    while (!(edit = qobject_cast<hd::CodeEdit*>(pane.view(0))) && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < 20; ++i) // the deferred colouring and the first paint
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    benchmark::DoNotOptimize(pane.grab());
    longest = std::max(longest, since_turn.nsecsElapsed() / 1e6);
    return {clock.nsecsElapsed() / 1e6, longest};
}

void run_open(benchmark::State& state, const QByteArray& bytes, const QString& name) {
    QTemporaryDir dir;
    const QString path = write_file(dir, name, bytes);
    double stall = 0;
    for (auto _ : state)
        stall = std::max(stall, open_and_paint(path).longest_stall_ms);
    state.counters["longest_stall_ms"] = stall;
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_OpenAndFirstPaint(benchmark::State& state) {
    run_open(state, many_lines(), QStringLiteral("big.cpp"));
}
BENCHMARK(BM_OpenAndFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OpenOneLongLine(benchmark::State& state) {
    run_open(state, one_long_line(), QStringLiteral("bundle.min.js"));
}
BENCHMARK(BM_OpenOneLongLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OpenFiveMegabyteLog(benchmark::State& state) {
    run_open(state, big_log(), QStringLiteral("server.log"));
}
BENCHMARK(BM_OpenFiveMegabyteLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_KeystrokeRelex(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = write_file(dir, QStringLiteral("big.cpp"), many_lines());
    hd::EditorPane pane;
    pane.resize(900, 700);
    pane.show();
    pane.open_file(path);
    hd::CodeEdit* edit = nullptr;
    while (!(edit = qobject_cast<hd::CodeEdit*>(pane.view(0))))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    QTextCursor c(edit->document()->findBlockByNumber(10));
    for (auto _ : state) {
        c.insertText(QStringLiteral("x"));
        edit->highlighter()->retokenize();
    }
    state.counters["lexed_lines"] = edit->highlighter()->lexed_blocks();
}
BENCHMARK(BM_KeystrokeRelex)->Unit(benchmark::kMillisecond);

void BM_LexViewport(benchmark::State& state) {
    QString text;
    for (int i = 0; i < 83; ++i)
        text += QStringLiteral("int value_%1 = compute(%1, \"text\"); // comment %1\n").arg(i);
    const auto lexer = hd::lexer_for(QStringLiteral("a.cpp"), text);
    for (auto _ : state)
        benchmark::DoNotOptimize(lexer->tokens(text));
}
BENCHMARK(BM_LexViewport)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
