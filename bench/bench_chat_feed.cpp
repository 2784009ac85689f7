// How the chat feed holds up in a long conversation: pushing items into a feed of 10,000 mixed
// items must cost the same at the end as at the start; a full rebuild of that feed read at its
// end (a restyle) is reported against a goal of 300 ms, with the time its end is drawn anew and
// the longest the window waits meanwhile; and an expanded run of 2,000 tool calls must grow in
// place, not be redrawn whole for every call.
#include "chat/chat_feed.h"
#include "chat/feed_drawer.h"
#include "chat/feed_item.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace hd;

namespace {

// One item of a realistic mix: user and agent texts with Markdown, tool calls and outputs, a
// task list now and then, and notes.
FeedItem mixed(int i) {
    switch (i % 10) {
    case 0:
        return FeedItem::bubble("user",
                                QStringLiteral("Question %1: why does the build\nfail on CI?").arg(i));
    case 1:
        // Every fifth such answer carries a table (a document table is a frame, and Qt's frame
        // bookkeeping costs every later edit a little per frame).
        return FeedItem::bubble(
            "assistant", QStringLiteral("Let me **check** `CMakeLists.txt` for item %1.\n\n"
                                        "%2```\nninja -C build\n```")
                             .arg(i)
                             .arg(i % 50 == 1 ? "| file | lines |\n|---|---|\n| a.cpp | 12 |\n\n" : ""));
    case 2:
        return FeedItem::tool_line("Read", QStringLiteral("Read — src/file_%1.cpp").arg(i));
    case 3:
        return tool_output_item(QStringLiteral("line one\nline two\nline three of %1").arg(i), false);
    case 4:
        return FeedItem::tool_line("Bash", QStringLiteral("Bash — ninja -C build target_%1").arg(i));
    case 5:
        return tool_output_item(QStringLiteral("error: undefined reference %1").arg(i), true);
    case 6:
        return FeedItem::task_list("TodoWrite",
                                   {{"read the log", "completed"}, {"fix it", "in_progress"}, {"ship", ""}});
    case 7:
        return FeedItem::bubble("assistant", QStringLiteral("Found it: the flag was missing (%1).").arg(i));
    case 8:
        return FeedItem::note_item(QStringLiteral("Stopped."));
    default:
        return FeedItem::bubble("assistant", QStringLiteral("- one\n- two\n- three %1").arg(i));
    }
}

struct Feed {
    ChatFeed feed;
    FeedDrawer drawer{&feed};
    Feed() {
        feed.resize(700, 900);
        feed.show();
    }
    void settle() {
        feed.document()->documentLayout()->documentSize();
        QCoreApplication::processEvents();
    }
};

// Pushes 10,000 items; reports the mean cost of a push over the first and the last thousand.
void BM_PushIntoLongFeed(benchmark::State& state) {
    for (auto _ : state) {
        Feed f;
        double first = 0, last = 0;
        QElapsedTimer timer;
        for (int i = 0; i < 10000; ++i) {
            timer.start();
            f.drawer.push(mixed(i));
            if (i % 50 == 0) QCoreApplication::processEvents(); // the event loop lays out and paints
            const double us = timer.nsecsElapsed() / 1000.0;
            if (i < 1000) first += us;
            if (i >= 9000) last += us;
        }
        state.counters["first_1000_us_per_push"] = first / 1000;
        state.counters["last_1000_us_per_push"] = last / 1000;
        state.counters["growth"] = last / std::max(first, 1.0);
    }
}
BENCHMARK(BM_PushIntoLongFeed)->Unit(benchmark::kMillisecond)->Iterations(1);

// Rebuilds a feed of 10,000 items read at its end, laid out again (what a restyle costs): the
// time until its end is drawn anew, until every item is, the longest the window is kept from
// its events meanwhile, and the time until all of it is laid out. Goal: under 300 ms in all.
void BM_RestyleLongFeed(benchmark::State& state) {
    Feed f;
    for (int i = 0; i < 10000; ++i)
        f.drawer.push(mixed(i));
    f.settle();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        f.drawer.redraw();
        const double shown = timer.elapsed();
        double longest = shown;
        while (f.drawer.filling()) {
            QElapsedTimer step;
            step.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            longest = std::max(longest, double(step.elapsed()));
        }
        const double all_drawn = timer.elapsed();
        f.settle();
        state.counters["end_shown_ms"] = shown;
        state.counters["all_drawn_ms"] = all_drawn;
        state.counters["longest_block_ms"] = longest;
        state.counters["with_layout_ms"] = double(timer.elapsed());
        state.counters["under_300ms"] = timer.elapsed() < 300 ? 1 : 0;
    }
}
BENCHMARK(BM_RestyleLongFeed)->Unit(benchmark::kMillisecond)->Iterations(3);

// An expanded run of 2,000 calls with their outputs: per-push cost at the start and the end,
// and how many item drawings it took (a run redrawn whole per call would take millions).
void BM_ExpandedToolRun(benchmark::State& state) {
    for (auto _ : state) {
        Feed f;
        f.drawer.push(FeedItem::bubble("assistant", "Working through the files."));
        f.drawer.push(FeedItem::tool_line("Bash", "Bash — first"));
        f.drawer.toggle_run(1);
        const qint64 drawn_before = f.drawer.drawn();
        double first = 0, last = 0;
        QElapsedTimer timer;
        for (int i = 0; i < 2000; ++i) {
            timer.start();
            f.drawer.push(tool_output_item(QStringLiteral("output of call %1").arg(i), i % 17 == 0));
            f.drawer.push(FeedItem::tool_line(i % 2 ? "Read" : "Bash", QStringLiteral("call %1").arg(i)));
            if (i % 50 == 0) QCoreApplication::processEvents();
            const double us = timer.nsecsElapsed() / 1000.0;
            if (i < 200) first += us;
            if (i >= 1800) last += us;
        }
        state.counters["drawings_per_call"] = double(f.drawer.drawn() - drawn_before) / 2000;
        state.counters["first_200_us_per_call"] = first / 200;
        state.counters["last_200_us_per_call"] = last / 200;
        timer.start();
        f.drawer.toggle_run(1); // collapse: one rebuild
        f.drawer.toggle_run(1); // and open again
        f.settle();
        state.counters["collapse_and_open_ms"] = double(timer.elapsed());
    }
}
BENCHMARK(BM_ExpandedToolRun)->Unit(benchmark::kMillisecond)->Iterations(1);

// An answer of about `bytes` characters of Markdown.
QString long_answer(int bytes) {
    QString s;
    for (int i = 0; s.size() < bytes; ++i) {
        switch (i % 4) {
        case 0:
            s += QStringLiteral("## Part %1\n\nSome **bold** text and `code %1` in a paragraph.\n\n").arg(i);
            break;
        case 1:
            s += QStringLiteral("- first %1\n- second\n- third\n\n").arg(i);
            break;
        case 2:
            s += QStringLiteral("```cpp\nint f%1() {\n    return %1;\n}\n```\n\n").arg(i);
            break;
        default:
            s += QStringLiteral("Line %1 of the answer, long enough to wrap in a narrow feed.\n\n").arg(i);
        }
    }
    return s;
}

// Runs the event loop until `busy` is false; the longest single turn, in ms. (A timer keeps
// the loop from waiting idle, which is not a turn of work.)
template <typename Busy> double pump_while(Busy busy) {
    QTimer tick;
    tick.start(5);
    double longest = 0;
    while (busy()) {
        QElapsedTimer step;
        step.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        longest = std::max(longest, double(step.elapsed()));
    }
    return longest;
}

// The longest turn of the event loop over the next `ms` (the layout going on in steps).
double pump_for(int ms) {
    QElapsedTimer timer;
    timer.start();
    return pump_while([&] { return timer.elapsed() < ms; });
}

// One long answer pushed into a feed (200 KB drawn as Markdown, the others as plain text): the push itself,
// the longest turn of the event loop until it is all in, and the total; then a rebuild of that feed (a
// restyle) the same way. The old drawing took 8.8 s for 300 KB and 51 s for 1 MB in one turn, and 5 MB did
// not finish.
void BM_LongAnswer(benchmark::State& state) {
    const QString answer = long_answer(int(state.range(0)) * 1024);
    for (auto _ : state) {
        Feed f;
        f.drawer.push(FeedItem::bubble("user", "everything, please"));
        f.settle();
        QElapsedTimer timer;
        timer.start();
        f.drawer.push(FeedItem::bubble("assistant", answer));
        const double push_ms = timer.elapsed();
        double longest = std::max(push_ms, pump_while([&] { return f.drawer.drawing(); }));
        state.counters["all_in_ms"] = double(timer.elapsed());
        longest = std::max(longest, pump_for(1500));
        state.counters["push_ms"] = push_ms;
        state.counters["longest_turn_ms"] = longest;
        timer.start();
        f.drawer.redraw();
        const double redraw_ms = timer.elapsed();
        double longest_redraw = std::max(redraw_ms, pump_while([&] { return f.drawer.filling(); }));
        state.counters["rebuild_all_in_ms"] = double(timer.elapsed());
        state.counters["rebuild_fill_longest_ms"] = longest_redraw;
        longest_redraw = std::max(longest_redraw, pump_for(1500));
        state.counters["rebuild_longest_turn_ms"] = longest_redraw;
        // The next question, then the panel made narrower: the text is laid out anew and the
        // user bubbles move.
        f.drawer.push(FeedItem::bubble("user", "and now?"));
        pump_for(300);
        timer.start();
        f.feed.resize(560, 900);
        const double resize_ms = timer.elapsed();
        const double longest_resize = std::max(resize_ms, pump_for(3000));
        state.counters["resize_longest_turn_ms"] = longest_resize;
        state.counters["under_100ms"] = std::max({longest, longest_redraw, longest_resize}) <= 100 ? 1 : 0;
    }
}
BENCHMARK(BM_LongAnswer)
    ->Arg(200)
    ->Arg(300)
    ->Arg(1024)
    ->Arg(5120)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
