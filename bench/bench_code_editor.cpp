// The code editor on a 50,000-line file: opening it up to the first paint, and one keystroke with
// the re-colouring it causes (the visible lines ± 40 are lexed again; the aim is under 5 ms).
#include "files/code_editor.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <benchmark/benchmark.h>

namespace {

QString big_file(QTemporaryDir& dir) {
    const QString path = dir.path() + QStringLiteral("/big.cpp");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    for (int i = 0; i < 50000; ++i)
        f.write(QStringLiteral("int value_%1 = compute(%1, \"text\"); // comment %1\n").arg(i).toUtf8());
    return path;
}

void BM_OpenAndFirstPaint(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = big_file(dir);
    for (auto _ : state) {
        hd::EditorPane pane;
        pane.resize(900, 700);
        pane.open_file(path);
        QCoreApplication::processEvents(); // the deferred viewport colouring
        benchmark::DoNotOptimize(pane.grab());
    }
}
BENCHMARK(BM_OpenAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_KeystrokeRelex(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = big_file(dir);
    hd::EditorPane pane;
    pane.resize(900, 700);
    pane.show();
    pane.open_file(path);
    QCoreApplication::processEvents();
    auto* edit = qobject_cast<hd::CodeEdit*>(pane.view(0));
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
