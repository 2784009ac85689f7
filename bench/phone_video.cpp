// The device screen on a phone as WebRTC video, on loopback: the tests' local relay, a scripted
// phone for the signalling, the tests' fake adb streaming an H.264 screen whose frames carry
// their number in their top rows, and an aiortc peer (tests/support/webrtc_phone.py) as the
// phone's WebRTC end:
//   want → frame   from the phone's "want" to its first decoded frame, and to the first frame of
//                  the device's own screen (the recorder's start included; goal: within 2 s with
//                  the fake device), over several streams;
//   glass to glass from the fake device writing a frame to the phone decoding it (both read
//                  CLOCK_MONOTONIC), p50 / p95 / max (goal: under 150 ms).
// Run as `build/phone_video [streams]`; it needs ffmpeg, GStreamer webrtcbin and python3-aiortc.
#include "base/config.h"
#include "base/remote_settings.h"
#include "base/secret_store.h"
#include "remote/device_bridge.h"
#include "remote/device_password.h"
#include "remote/phone_device.h"
#include "remote/remote_session.h"
#include "remote/video_bridge.h"
#include "tests/device/fake_device.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_phone.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_relay.h"
#include "tests/support/webrtc_phone.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace hd;
using hd::test::ScriptedPhone;
using hd::test::WebRtcPhone;

namespace {

const QString ACCOUNT = QStringLiteral("bench@example.com");
const QString PASSWORD = QStringLiteral("bench passphrase");
constexpr int WIDTH = 480, HEIGHT = 960, FRAMES = 300;

// WIDTH × HEIGHT, FRAMES frames at 30 fps, frame n showing n in binary as 16 blocks across its top
// rows (white for 1, lowest bit at the left) over a moving picture.
QString stamped_stream() {
    const QString file = hd::test::scratch_dir() +
                         QStringLiteral("/h264/stamped_%1x%2_%3.h264").arg(WIDTH).arg(HEIGHT).arg(FRAMES);
    if (QFileInfo(file).size() > 0) return file;
    QDir().mkpath(QFileInfo(file).path());
    const int block = WIDTH / 16;
    const QString lum =
        QStringLiteral("if(lt(Y,%1),if(bitand(N,pow(2,floor(X/%1))),235,16),128+60*sin(X/23+N/4)*cos(Y/31))")
            .arg(block);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin",
                  "-loglevel",
                  "error",
                  "-y",
                  "-f",
                  "lavfi",
                  "-i",
                  QStringLiteral("color=c=gray:s=%1x%2:r=30,format=yuv420p,geq=lum='%3':cb=128:cr=128")
                      .arg(WIDTH)
                      .arg(HEIGHT)
                      .arg(lum),
                  "-frames:v",
                  QString::number(FRAMES),
                  "-c:v",
                  "libx264",
                  "-preset",
                  "ultrafast",
                  "-tune",
                  "zerolatency",
                  "-bf",
                  "0",
                  "-x264-params",
                  "aud=1:keyint=60",
                  "-pix_fmt",
                  "yuv420p",
                  "-f",
                  "h264",
                  file});
    if (!ffmpeg.waitForFinished(300'000) || ffmpeg.exitCode() != 0) return {};
    return file;
}

QList<Json> rtc_of(const ScriptedPhone& phone, const char* type) {
    QList<Json> out;
    for (const Json& f : phone.of_type(QStringLiteral("rtc")))
        if (f["d"].value("type", std::string()) == type) out << f["d"];
    return out;
}

int fail(const char* what) {
    std::fprintf(stderr, "phone_video: %s\n", what);
    return 1;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    hd::test::Sandbox sandbox;
    QApplication app(argc, argv);
    const int streams = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    sandbox.set_env("HARROWDECK_ICE_ADDRESSES", QByteArray("127.0.0.1"));
    if (!remote::VideoBridge::available()) {
        std::fprintf(stderr, "GStreamer webrtcbin, x264enc or FFmpeg is missing\n");
        return 1;
    }
    const QString stream = stamped_stream();
    if (stream.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the stamped stream\n");
        return 1;
    }
    hd::test::FakeAdb fake(sandbox);
    fake.add_device("B1");
    fake.set_json("B1", "screenrecord.json", QJsonObject{{"files", QJsonObject{{"", stream}}}, {"fps", 30}});
    remote::set_token_store(std::make_shared<hd::test::MemoryCredentialStore>());
    remote::set_device_password(PASSWORD);
    hd::test::TestRelay relay;
    save_setting(REMOTE_RELAY, relay.ws_url().toStdString());
    remote::set_account(hd::test::sign_in_token_for(ACCOUNT), ACCOUNT);
    remote::set_enabled(true);
    remote::RemoteSession session;
    remote::PhoneDevice device(&session);
    session.start();
    if (!QTest::qWaitFor([&] { return session.status() == QLatin1String("online"); }, 30'000))
        return fail("the relay did not answer");
    ScriptedPhone phone(relay.ws_url(), hd::test::sign_in_token_for(ACCOUNT));
    if (!phone.unlock(PASSWORD)) return fail("the phone was not let in");

    std::vector<double> to_first, to_screen, glass;
    for (int s = 0; s < streams; ++s) {
        hd::test::write_text(fake.dev("B1", "frames_sent_at"), "");
        WebRtcPhone peer(true);
        QElapsedTimer since;
        since.start();
        phone.send(Json{{"t", "rtc"}, {"d", {{"type", "want"}}}});
        if (!QTest::qWaitFor([&] { return int(rtc_of(phone, "offer").size()) > s; }, 60'000))
            return fail("no offer came");
        const Json answer = peer.answer(rtc_of(phone, "offer").last());
        if (answer.is_null())
            return fail(qPrintable(QStringLiteral("the phone's peer did not answer: ") + peer.errors()));
        phone.send(Json{{"t", "rtc"}, {"d", answer}});
        if (!peer.wait_frames(1)) return fail("no frame was decoded");
        to_first.push_back(double(since.elapsed()));
        // The slot keeps the last picture between streams: the first stream alone shows how long
        // the recorder takes to give its first frame.
        if (!QTest::qWaitFor(
                [&] {
                    const auto f = peer.frames();
                    return std::any_of(f.begin(), f.end(), [](const auto& x) { return x.width == WIDTH; }) ||
                           s > 0;
                },
                60'000))
            return fail("the device's screen never came");
        if (s == 0) to_screen.push_back(double(since.elapsed()));
        // About five seconds of the device's frames, then the stream ends.
        QTest::qWait(5000);
        std::vector<double> sent;
        for (const QByteArray& line : hd::test::read_bytes(fake.dev("B1", "frames_sent_at")).split('\n'))
            if (!line.trimmed().isEmpty()) sent.push_back(line.toDouble());
        std::map<int, double> first_seen;
        for (const auto& f : peer.frames())
            if (f.width == WIDTH && f.stamp >= 0 && !first_seen.count(f.stamp)) first_seen[f.stamp] = f.at;
        for (const auto& [stamp, at] : first_seen)
            if (stamp < int(sent.size()) && stamp > 0)
                glass.push_back((at - sent[std::size_t(stamp)]) * 1000.0);
        phone.send(Json{{"t", "rtc"}, {"d", {{"type", "stop"}}}});
        QTest::qWaitFor([&] { return !device.bridge()->video() || !device.bridge()->video()->busy(); },
                        30'000);
    }
    std::printf("want → first decoded frame: p50 %.0f ms, max %.0f ms over %d streams\n",
                percentile(to_first, 0.5), percentile(to_first, 1.0), streams);
    std::printf("want → first frame of the device's screen (recorder start included): %.0f ms (goal: within "
                "2000 ms)\n",
                to_screen.empty() ? 0.0 : to_screen.front());
    std::printf(
        "glass to glass over %zu frames: p50 %.1f ms, p95 %.1f ms, max %.1f ms (goal: under 150 ms)\n",
        glass.size(), percentile(glass, 0.5), percentile(glass, 0.95), percentile(glass, 1.0));
    remote::set_enabled(false);
    return 0;
}
