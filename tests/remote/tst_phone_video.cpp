// The device screen as WebRTC video on a phone, against the local relay, scripted phones that
// prove the device password, the fake adb's H.264 screen stream and an independent aiortc peer
// as the phone's WebRTC end: one offer per stream, frames of the screen's size at the stream's
// rate, the stream ending with its viewer and starting afresh, signalling taken from the viewer
// alone, taps and swipes in device pixels, and the relay's ICE-server list.
#include "base/secret_store.h"
#include "device/retired_threads.h"
#include "remote/device_bridge.h"
#include "remote/ice_servers.h"
#include "remote/video_bridge.h"
#include "tests/remote/phone_device_fixture.h"
#include "tests/support/test_main.h"
#include "tests/support/webrtc_phone.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <algorithm>
#include <memory>

using namespace hd;
using hd::test::FakeAdb;
using hd::test::ScriptedPhone;
using hd::test::WebRtcPhone;

namespace {

const QString SERIAL = QStringLiteral("V1");
constexpr int WIDTH = 320, HEIGHT = 640;

Json rtc(const char* type, Json fields = Json::object()) {
    fields["type"] = type;
    return Json{{"t", "rtc"}, {"d", fields}};
}

QList<Json> rtc_payloads(const ScriptedPhone& phone, const QString& type) {
    QList<Json> out;
    for (const Json& f : phone.of_type(QStringLiteral("rtc")))
        if (f.contains("d") && QString::fromStdString(f["d"].value("type", std::string())) == type)
            out << f["d"];
    return out;
}

Json wait_rtc(const ScriptedPhone& phone, const QString& type, int n = 1, int msecs = 60'000) {
    if (!QTest::qWaitFor([&] { return rtc_payloads(phone, type).size() >= n; }, msecs)) return nullptr;
    return rtc_payloads(phone, type).at(n - 1);
}

// Processes of the fake adb recording this device's screen.
int recorders_running() {
    int n = 0;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile f(it.next() + QStringLiteral("/cmdline"));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray cmd = f.readAll().replace('\0', ' ');
        if (cmd.contains(" -s " + SERIAL.toLatin1() + " exec-out screenrecord")) ++n;
    }
    return n;
}

} // namespace

class TestPhoneVideo : public QObject, hd::test::PhoneDeviceFixture {
    Q_OBJECT
    hd::test::Sandbox sandbox_;
    QString stream_;

    remote::VideoBridge* video() const { return device_->bridge() ? device_->bridge()->video() : nullptr; }
    // Wants the video and has the aiortc peer answer the offer.
    bool watch(ScriptedPhone& phone, WebRtcPhone& peer, int offers_before = 0) {
        phone.send(rtc("want"));
        const Json offer = wait_rtc(phone, "offer", offers_before + 1);
        if (offer.is_null()) return false;
        const Json answer = peer.answer(offer);
        if (answer.is_null()) return false;
        phone.send(Json{{"t", "rtc"}, {"d", answer}});
        return true;
    }
    bool wait_screen_frames(const WebRtcPhone& peer, int n) {
        return QTest::qWaitFor(
            [&] {
                const auto frames = peer.frames();
                return std::count_if(frames.begin(), frames.end(), [](const WebRtcPhone::Frame& f) {
                           return f.width == WIDTH && f.height == HEIGHT;
                       }) >= n;
            },
            90'000);
    }

  private slots:
    void initTestCase() {
        QVERIFY2(remote::VideoBridge::available(), "GStreamer webrtcbin, x264enc and FFmpeg are needed here");
        QVERIFY(set_up_accounts());
        // Every candidate on loopback.
        sandbox_.set_env("HARROWDECK_ICE_ADDRESSES", QByteArray("127.0.0.1"));
        stream_ = hd::test::h264_fixture(WIDTH, HEIGHT, 60);
        QVERIFY(!stream_.isEmpty());
    }
    void cleanupTestCase() { remote::set_device_password({}); }

    void init() {
        fake_ = std::make_unique<FakeAdb>(sandbox_);
        fake_->add_device(SERIAL);
        fake_->set_json(SERIAL, "screenrecord.json",
                        QJsonObject{{"files", QJsonObject{{"", stream_}}}, {"fps", 30}});
        QVERIFY(go_online_with_device());
    }
    void cleanup() {
        stop_device();
        QTRY_COMPARE_WITH_TIMEOUT(recorders_running(), 0, 30'000);
        fake_.reset();
    }

    // Two "want"s make one offer; the phone decodes the device's screen at its size, 30 frames a
    // second by the sender's clock, after blank frames while the recorder starts.
    void want_gives_one_offer_and_the_screen() {
        WebRtcPhone peer;
        QVERIFY(peer.running());
        phone_->send(rtc("want"));
        phone_->send(rtc("want"));
        const Json offer = wait_rtc(*phone_, "offer");
        QVERIFY(!offer.is_null());
        QCOMPARE(QString::fromStdString(offer["sdp"]["type"].dump()), QStringLiteral("\"offer\""));
        QVERIFY(QString::fromStdString(offer["sdp"]["sdp"]).contains("H264"));
        const Json answer = peer.answer(offer);
        QVERIFY2(!answer.is_null(), qPrintable(peer.errors()));
        phone_->send(Json{{"t", "rtc"}, {"d", answer}});
        QVERIFY2(wait_screen_frames(peer, 40), qPrintable(peer.errors()));
        QCOMPARE(rtc_payloads(*phone_, "offer").size(), 1);
        QCOMPARE(peer.state(), QStringLiteral("connected"));

        const auto frames = peer.frames();
        for (const WebRtcPhone::Frame& f : frames)
            QVERIFY((f.width == WIDTH && f.height == HEIGHT) || (f.width == 720 && f.height == 1280));
        // The screen's frames, once they come, are all the phone gets.
        const auto first =
            std::find_if(frames.begin(), frames.end(), [](const auto& f) { return f.width == WIDTH; });
        QVERIFY(std::all_of(first, frames.end(), [](const auto& f) { return f.width == WIDTH; }));
        std::vector<double> gaps;
        for (auto it = first + 1; it != frames.end(); ++it)
            if (it->pts >= 0 && (it - 1)->pts >= 0) gaps.push_back(it->pts - (it - 1)->pts);
        QVERIFY(gaps.size() >= 20);
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        const double median = gaps[gaps.size() / 2];
        QVERIFY2(median > 0.8 / 30 && median < 1.25 / 30, qPrintable(QString::number(median)));
    }

    // The device's first picture goes out as soon as the recorder gives it: the display size is
    // asked once before the recorder starts, and the phone decodes the screen soon after "want"
    // (bench/phone_video holds the time against its goal).
    void the_first_picture_follows_want_at_once() {
        WebRtcPhone peer;
        QElapsedTimer since;
        since.start();
        QVERIFY(watch(*phone_, peer));
        QVERIFY2(wait_screen_frames(peer, 1), qPrintable(peer.errors()));
        qInfo("want → the device's first picture on the phone: %lld ms", since.elapsed());
        int sizes_asked = 0;
        bool recording = false;
        for (const QStringList& argv : fake_->log()) {
            const QString line = argv.join(QLatin1Char(' '));
            if (line.contains(QLatin1String("screenrecord"))) {
                recording = true;
                break;
            }
            if (line.contains(QLatin1String("wm size"))) ++sizes_asked;
        }
        QVERIFY(recording);
        QCOMPARE(sizes_asked, 1);
    }

    // "stop" ends the recorder and the WebRTC thread; a later "want" offers afresh, and the new
    // stream starts with the last picture of the one before.
    void a_stop_ends_everything_and_want_starts_afresh() {
        WebRtcPhone peer;
        QVERIFY(watch(*phone_, peer));
        QVERIFY(wait_screen_frames(peer, 10));
        QCOMPARE(recorders_running(), 1);
        phone_->send(rtc("stop"));
        QTRY_VERIFY_WITH_TIMEOUT(!video()->running(), 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(recorders_running(), 0, 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(retired_threads_running(), 0, 30'000);

        WebRtcPhone again;
        QVERIFY(watch(*phone_, again, 1));
        QVERIFY(again.wait_frames(5, 90'000));
        QCOMPARE(again.frames().first().width, WIDTH);
        QCOMPARE(rtc_payloads(*phone_, "offer").size(), 2);
    }

    // The stream is the asking phone's: another phone's stop, want and answer change nothing, and
    // when the viewer leaves the recorder stops, so the other phone's "want" gets an offer.
    void the_stream_follows_its_viewer() {
        auto other = unlocked_phone();
        QVERIFY(other);
        WebRtcPhone peer;
        QVERIFY(watch(*phone_, peer));
        QVERIFY(wait_screen_frames(peer, 5));
        other->send(rtc("stop"));
        other->send(rtc("want"));
        other->send(rtc("answer", {{"sdp", {{"sdp", "v=0\r\n"}, {"type", "answer"}}}}));
        other->send(Json{{"t", "dev"}, {"d", {{"type", "list"}}}});
        QVERIFY(QTest::qWaitFor([&] { return other->count("dev") >= 1; }, 60'000));
        QVERIFY(video()->running());
        QCOMPARE(rtc_payloads(*other, "offer").size(), 0);
        const int seen = int(peer.frames().size());
        QVERIFY(peer.wait_frames(seen + 10));

        phone_->close();
        QTRY_VERIFY_WITH_TIMEOUT(!video()->running(), 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(recorders_running(), 0, 30'000);
        other->send(rtc("want"));
        QVERIFY(!wait_rtc(*other, "offer").is_null());
    }

    void taps_and_swipes_in_device_pixels_data() {
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("sent"); // the input command's words, "" for none
        QTest::newRow("tap in the middle") << true << R"({"type":"tap","x":0.5,"y":0.5})"
                                           << "tap 540 1200";
        QTest::newRow("swipe up") << true
                                  << R"({"type":"swipe","from":{"x":0.5,"y":0.8},"to":{"x":0.5,"y":0.2}})"
                                  << "swipe 540 1920 540 480 180";
        QTest::newRow("outside the screen") << true << R"({"type":"tap","x":1.5,"y":-3})"
                                            << "tap 1079 0";
        QTest::newRow("huge numbers") << true << R"({"type":"swipe","from":{"x":1e300},"to":{"y":-1e300}})"
                                      << "swipe 1079 0 0 0 180";
        QTest::newRow("a missing coordinate") << true << R"({"type":"tap","y":0.25})"
                                              << "tap 0 600";
        QTest::newRow("text for a number") << true << R"({"type":"tap","x":"0.5; reboot","y":0.5})"
                                           << "";
        QTest::newRow("a swipe without numbers") << true << R"({"type":"swipe","from":{"x":true},"to":{}})"
                                                 << "";
        QTest::newRow("before any stream") << false << R"({"type":"tap","x":0.5,"y":0.5})"
                                           << "";
    }
    void taps_and_swipes_in_device_pixels() {
        QFETCH(bool, streamed);
        QFETCH(QString, payload);
        QFETCH(QString, sent);
        if (streamed) {
            phone_->send(rtc("want"));
            QVERIFY(!wait_rtc(*phone_, "offer").is_null());
        }
        phone_->send(Json{{"t", "rtc"}, {"d", Json::parse(payload.toStdString())}});
        // A key after it shows when the device has seen both.
        phone_->send(Json{{"t", "dev"}, {"d", {{"type", "key"}, {"key", "enter"}}}});
        QTRY_VERIFY_WITH_TIMEOUT(!fake_->input_log(SERIAL).isEmpty() &&
                                     fake_->input_log(SERIAL).last() == QStringList({"keyevent", "66"}),
                                 60'000);
        QList<QStringList> expected;
        if (!sent.isEmpty()) expected << sent.split(' ');
        expected << QStringList{"keyevent", "66"};
        QCOMPARE(fake_->input_log(SERIAL), expected);
        QCOMPARE(fake_->calls_with("reboot"), 0);
    }

    void without_a_device_the_phone_is_told() {
        fake_->clear_devices();
        phone_->send(rtc("want"));
        QCOMPARE(QString::fromStdString(wait_rtc(*phone_, "unavailable").dump()),
                 QStringLiteral(R"j({"type":"unavailable","why":"no device or emulator attached"})j"));
        QVERIFY(!video()->busy());
        // Signalling for a stream that never started goes nowhere.
        phone_->send(rtc("answer", {{"sdp", {{"sdp", "v=0\r\n"}}}}));
        fake_->add_device(SERIAL);
        phone_->send(rtc("want"));
        QVERIFY(!wait_rtc(*phone_, "offer").is_null());
    }

    // The list is asked once with the sign-in token as a Bearer credential and kept; signed out
    // it is asked without one, which this relay refuses, so no servers are configured.
    void ice_servers_from_the_relay() {
        remote::IceServers servers;
        QList<Json> got;
        servers.get([&](const Json& list) { got << list; });
        servers.get([&](const Json& list) { got << list; });
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 2, 30'000);
        QCOMPARE(QString::fromStdString(got[0].dump()),
                 QStringLiteral(R"j([{"urls":["stun:127.0.0.1:3478"],"username":null,"credential":null}])j"));
        QVERIFY(got[1] == got[0]);
        servers.get([&](const Json& list) { got << list; });
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 3, 30'000);
        QCOMPARE(servers.fetches(), 1);
        QCOMPARE(relay_->http_requests().count(QStringLiteral("GET /api/turn")), 1);

        remote::sign_out();
        servers.get([&](const Json& list) { got << list; });
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 4, 30'000);
        QCOMPARE(servers.fetches(), 2);
        QCOMPARE(QString::fromStdString(got[3].dump()), QStringLiteral("[]"));
    }

    void ice_server_answers_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("servers");
        QTest::newRow("no iceServers") << R"({"ttl":60})"
                                       << "[]";
        QTest::newRow("not JSON") << "<html>"
                                  << "[]";
        QTest::newRow("one url as text")
            << R"({"iceServers":[{"urls":"turn:t.example:3478?transport=udp","username":"u","credential":"p"}]})"
            << R"([{"urls":["turn:t.example:3478?transport=udp"],"username":"u","credential":"p"}])";
        QTest::newRow("entries that are not servers")
            << R"({"iceServers":[3,{"username":"u"},{"urls":["stun:a:1",7]}]})"
            << R"([{"urls":["stun:a:1"],"username":null,"credential":null}])";
    }
    void ice_server_answers() {
        QFETCH(QString, body);
        QFETCH(QString, servers);
        QCOMPARE(QString::fromStdString(remote::parse_ice_servers(body.toUtf8()).dump()), servers);
    }
};

HD_TEST_MAIN(TestPhoneVideo)
#include "tst_phone_video.moc"
