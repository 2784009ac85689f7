// The agents view's figures: painting a canvas of 50 cards and 100 wires (goal: under 8 ms, so
// dragging a card or a wire stays smooth), opening a flow of 1,000 tasks and 1,000 links as
// workspace.json hands it over (goal: under a second and under 50 MB, since a card only becomes
// widgets while it is near the part shown), and the gap between one task's end and the next
// task's start in a chain (goal: under 50 ms; the CLI's own start-up is not counted). The chain
// runs a stand-in `claude` that answers at once, since only the program's own part is measured.
#include "agents/agents_view.h"
#include "agents/flow_canvas.h"
#include "agents/flow_session.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

hd::FlowPtr wide_flow() {
    auto flow = std::make_shared<hd::Flow>();
    for (int i = 0; i < 50; ++i)
        flow->add_task(QStringLiteral("task %1").arg(i), {}, QStringLiteral("prompt %1").arg(i),
                       40 + (i % 10) * 380, 40 + (i / 10) * 260);
    QRandomGenerator rng(3);
    while (flow->links.size() < 100) {
        const int a = int(rng.bounded(50));
        const int b = int(rng.bounded(50));
        flow->link(flow->tasks[std::min(a, b)]->id, flow->tasks[std::max(a, b)]->id);
    }
    return flow;
}

// The canvas's own painting (gradient, dots, wires) of a window's worth (1200 x 700), as a
// repaint exposes it; the cards paint themselves.
void BM_CanvasPaint_50Cards_100Wires(benchmark::State& state) {
    hd::FlowCanvas canvas(wide_flow(), QStringLiteral("#d97757"), QDir::tempPath(), {});
    canvas.resize(canvas.minimumSize());
    canvas.show();
    QImage image(1200, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        canvas.render(&p, QPoint(), QRegion(0, 0, 1200, 700), QWidget::DrawWindowBackground);
        p.end();
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_CanvasPaint_50Cards_100Wires)->Unit(benchmark::kMillisecond);

// The same over the canvas's whole area (every wire).
void BM_CanvasPaintWholeArea(benchmark::State& state) {
    hd::FlowCanvas canvas(wide_flow(), QStringLiteral("#d97757"), QDir::tempPath(), {});
    canvas.resize(canvas.minimumSize());
    canvas.show();
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        canvas.render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        p.end();
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["width"] = canvas.width();
    state.counters["height"] = canvas.height();
}
BENCHMARK(BM_CanvasPaintWholeArea)->Unit(benchmark::kMillisecond);

// A whole window's worth of the canvas (1200 x 700) with the cards in it drawn too.
void BM_CanvasViewportWithCards(benchmark::State& state) {
    hd::FlowCanvas canvas(wide_flow(), QStringLiteral("#d97757"), QDir::tempPath(), {});
    canvas.resize(canvas.minimumSize());
    canvas.show();
    QImage image(1200, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        canvas.render(&p, QPoint(), QRegion(0, 0, 1200, 700));
        p.end();
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_CanvasViewportWithCards)->Unit(benchmark::kMillisecond);

long resident_kib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// 1,000 tasks in rows of 25 cards with a link from each to the next, in a shown view of a
// window's size, until it has painted once; `rss_mb` is what the process grew by (the figure
// holds only for the first iteration, whose memory later ones reuse).
void BM_OpenFlow_1000Tasks(benchmark::State& state) {
    QTemporaryDir project;
    hd::Json tasks = hd::Json::array(), links = hd::Json::array();
    for (int i = 0; i < 1000; ++i) {
        tasks.push_back({{"id", QStringLiteral("t%1").arg(i).toStdString()},
                         {"prompt", QStringLiteral("prompt %1").arg(i).toStdString()},
                         {"x", 40 + (i % 25) * 380},
                         {"y", 40 + (i / 25) * 260}});
        if (i > 0)
            links.push_back({{"from", QStringLiteral("t%1").arg(i - 1).toStdString()},
                             {"to", QStringLiteral("t%1").arg(i).toStdString()}});
    }
    const hd::Json flow{{"tasks", tasks}, {"links", links}};
    double grown_mb = -1;
    int cards = 0;
    for (auto _ : state) {
        const long before = resident_kib();
        hd::FlowSession session(project.path(), flow);
        hd::AgentsView view(session, QStringLiteral("#d97757"));
        view.resize(1400, 900);
        view.show();
        QCoreApplication::processEvents();
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&image);
        if (grown_mb < 0) grown_mb = (resident_kib() - before) / 1024.0;
        cards = int(view.canvas()->card_list().size());
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["rss_mb"] = grown_mb;
    state.counters["cards"] = cards;
}
BENCHMARK(BM_OpenFlow_1000Tasks)->Unit(benchmark::kMillisecond)->Iterations(2);

// A chain of 12 tasks run by a `claude` that answers at once; the counters are the mean and the
// largest gap between one task's end line and the next task's start line.
void BM_GapBetweenChainedTasks(benchmark::State& state) {
    QTemporaryDir bin;
    const QString fake = bin.filePath(QStringLiteral("claude"));
    QFile f(fake);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\ncat > /dev/null\necho '{\"type\":\"result\",\"result\":\"ok\"}'\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", (bin.path() + QStringLiteral(":/usr/bin:/bin")).toUtf8());
    QTemporaryDir project;
    double worst = 0, sum = 0;
    int gaps = 0;
    for (auto _ : state) {
        hd::Json tasks = hd::Json::array(), links = hd::Json::array();
        for (int i = 0; i < 12; ++i) {
            tasks.push_back({{"id", QStringLiteral("t%1").arg(i).toStdString()}, {"prompt", "go"}});
            if (i > 0)
                links.push_back({{"from", QStringLiteral("t%1").arg(i - 1).toStdString()},
                                 {"to", QStringLiteral("t%1").arg(i).toStdString()}});
        }
        hd::FlowSession session(project.path(), hd::Json{{"tasks", tasks}, {"links", links}});
        hd::AgentsView view(session, QStringLiteral("#d97757"));
        QElapsedTimer clock;
        clock.start();
        qint64 ended = -1;
        QObject::connect(&session, &hd::FlowSession::taskLogged,
                         [&](const QString&, const QString& kind, const QString& text, bool) {
                             if (kind != QLatin1String("note")) return;
                             if (text.startsWith(QStringLiteral("done")) ||
                                 text.startsWith(QStringLiteral("failed"))) {
                                 ended = clock.nsecsElapsed();
                             } else if (text.endsWith(QString::fromUtf8("working…")) && ended >= 0) {
                                 const double gap = (clock.nsecsElapsed() - ended) / 1e6;
                                 worst = std::max(worst, gap);
                                 sum += gap;
                                 ++gaps;
                             }
                         });
        session.run_flow();
        while (session.runner()->running())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    state.counters["gap_mean_ms"] = gaps ? sum / gaps : 0;
    state.counters["gap_max_ms"] = worst;
}
BENCHMARK(BM_GapBetweenChainedTasks)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
