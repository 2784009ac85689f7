// The device screen's H.264 path on a 1080 × 2400 stream made with ffmpeg:
//  1. decode throughput of our decoder against `ffmpeg -benchmark` decoding the same file in the
//     same run (goal: within 15 %), with and without the conversion to RGB;
//  2. latency from a picture's last byte leaving the (fake) device to `frameReady`, through the
//     real screen-video thread and a fake adb (goal: under 10 ms, and no picture held back until
//     the next one arrives).
// Usage: bench_h264_decode [frames]   (needs ffmpeg with libx264, python3)
#include "device/h264_stream.h"
#include "device/h264_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

using namespace hd;

namespace {

double now_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QList<QByteArray> units_of(const QByteArray& stream) {
    QList<QByteArray> out;
    AccessUnitSplitter splitter([&](const QByteArray& u) { out << u; });
    splitter.feed(stream.constData(), stream.size());
    splitter.finish();
    return out;
}

bool make_fixture(const QString& file, int frames) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start("ffmpeg", {"-nostdin",
                            "-loglevel",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc2=size=1080x2400:rate=30",
                            "-frames:v",
                            QString::number(frames),
                            "-c:v",
                            "libx264",
                            "-preset",
                            "veryfast",
                            "-tune",
                            "zerolatency",
                            "-bf",
                            "0",
                            "-b:v",
                            "8M",
                            "-x264-params",
                            "aud=1:keyint=60",
                            "-pix_fmt",
                            "yuv420p",
                            "-f",
                            "h264",
                            file});
    return ffmpeg.waitForFinished(600000) && ffmpeg.exitCode() == 0;
}

// ffmpeg's own decode of the file: frames a second from its -benchmark "rtime".
double ffmpeg_fps(const QString& file, int frames, int threads) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", {"-nostdin", "-hide_banner", "-benchmark", "-threads", QString::number(threads),
                            "-i", file, "-f", "null", "-"});
    ffmpeg.waitForFinished(600000);
    const QString out = QString::fromUtf8(ffmpeg.readAll());
    const QRegularExpressionMatch m = QRegularExpression("rtime=([0-9.]+)s").match(out);
    if (!m.hasMatch()) return 0;
    return frames / m.captured(1).toDouble();
}

double our_fps(const QList<QByteArray>& units, bool to_rgb) {
    H264Decoder decoder;
    int pictures = 0;
    QElapsedTimer t;
    t.start();
    for (const QByteArray& u : units) {
        if (to_rgb)
            decoder.decode(u, [&](QImage) { ++pictures; });
        else
            pictures += decoder.decode_only(u);
    }
    return pictures / (t.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(30, atoi(argv[1])) : 300;
    QTemporaryDir dir;
    const QString file = dir.filePath("screen_1080x2400.h264");
    std::printf("making a %d-frame 1080x2400 H.264 stream with ffmpeg…\n", frames);
    if (!make_fixture(file, frames)) {
        std::printf("ffmpeg could not make the stream\n");
        return 1;
    }
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QList<QByteArray> units = units_of(f.readAll());
    std::printf("%lld access units, %.1f MB\n", qlonglong(units.size()), f.size() / 1e6);

    // 1. throughput. Our decoder uses slice threads (for latency); ffmpeg is measured with one
    // thread and with its default (frame threads), so both comparisons are visible.
    const double ours_decode = our_fps(units, false);
    const double ours_rgb = our_fps(units, true);
    const double ff_one = ffmpeg_fps(file, frames, 1);
    const double ff_auto = ffmpeg_fps(file, frames, 0);
    std::printf("\ndecode throughput (frames/s)\n");
    std::printf("  ffmpeg -benchmark, 1 thread     %8.1f\n", ff_one);
    std::printf("  ffmpeg -benchmark, auto threads %8.1f\n", ff_auto);
    std::printf("  ours, decode only               %8.1f   (%.0f %% of ffmpeg 1 thread, %.0f %% of auto)\n",
                ours_decode, 100 * ours_decode / std::max(1e-9, ff_one),
                100 * ours_decode / std::max(1e-9, ff_auto));
    std::printf("  ours, decode + RGB              %8.1f\n", ours_rgb);

    // 2. latency through the screen-video thread and a fake adb serving the same stream at 30 fps.
    const QString root = dir.filePath("adb");
    const QString serial = "BENCH1";
    QDir().mkpath(root + "/dev/" + serial);
    QDir().mkpath(root + "/bin");
    QFile::link(HD_FAKE_ADB, root + "/bin/adb");
    auto write = [](const QString& path, const QByteArray& text) {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(text);
    };
    write(root + "/devices", (serial + " device model:Bench\n").toUtf8());
    write(root + "/dev/" + serial + "/props.json",
          QJsonDocument(QJsonObject{{"wm size", "Physical size: 1080x2400\n"}}).toJson());
    const int sent_frames = std::min<int>(90, int(units.size()));
    write(root + "/dev/" + serial + "/screenrecord.json",
          QJsonDocument(QJsonObject{{"files", QJsonObject{{"", file}}}, {"fps", 30}, {"frames", sent_frames}})
              .toJson());
    qputenv("FAKE_ADB_ROOT", root.toLocal8Bit());
    set_working_size(serial, QString());

    std::vector<double> received;
    H264Worker worker(root + "/bin/adb", serial);
    QObject::connect(&worker, &H264Worker::frameReady, &app,
                     [&](const QImage&) { received.push_back(now_s()); });
    worker.start();
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    const QString sent_at_file = root + "/dev/" + serial + "/frames_sent_at";
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        QFile sent(sent_at_file);
        const int lines = sent.open(QIODevice::ReadOnly) ? int(sent.readAll().count('\n')) : 0;
        // All sent, and a quiet second after the last: every picture should be in.
        if ((lines >= sent_frames && waited.elapsed() > 1000 + sent_frames * 34) || waited.elapsed() > 60000)
            app.quit();
    });
    poll.start(50);
    app.exec();
    worker.stop();

    QFile sent(sent_at_file);
    sent.open(QIODevice::ReadOnly);
    std::vector<double> sent_at;
    for (const QByteArray& l : sent.readAll().split('\n'))
        if (!l.isEmpty()) sent_at.push_back(l.toDouble());
    std::printf("\nlatency, last byte → frameReady (ms), %zu sent, %zu received\n", sent_at.size(),
                received.size());
    if (received.size() != sent_at.size()) {
        std::printf("  frames were merged or held back: %s\n", received.size() < sent_at.size()
                                                                   ? "fewer received than sent"
                                                                   : "more received than sent");
    }
    std::vector<double> lat;
    for (size_t i = 0; i < std::min(sent_at.size(), received.size()); ++i)
        lat.push_back((received[i] - sent_at[i]) * 1000);
    if (lat.empty()) return 1;
    std::vector<double> sorted = lat;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  median %.2f   p90 %.2f   max %.2f   (goal: under 10)\n", sorted[sorted.size() / 2],
                sorted[sorted.size() * 9 / 10], sorted.back());
    std::printf("  last picture: %.2f ms after its last byte (held back until the next would be ~33 ms)\n",
                lat.back());
    return 0;
}
