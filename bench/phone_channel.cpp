// One keystroke's round trip between a phone and the window, by the relay and by the phone's own
// data channel, in the same run on loopback: the phone sends a small frame, the window answers it
// at once to that phone, the phone times the answer. The relay road is a scripted phone's
// WebSocket through the tests' local relay; the channel road an aiortc peer
// (tests/support/webrtc_phone.py) on its open channel. Run as `build/phone_channel [count]`.
#include "base/config.h"
#include "base/remote_settings.h"
#include "base/secret_store.h"
#include "remote/data_bridge.h"
#include "remote/device_password.h"
#include "remote/remote_session.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_phone.h"
#include "tests/support/test_relay.h"
#include "tests/support/webrtc_phone.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace hd;
using hd::test::ScriptedPhone;
using hd::test::WebRtcPhone;

namespace {

const QString ACCOUNT = QStringLiteral("bench@example.com");
const QString PASSWORD = QStringLiteral("bench passphrase");

int fail(const char* what) {
    std::fprintf(stderr, "phone_channel: %s\n", what);
    return 1;
}

void report(const char* road, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-8s no round trips\n", road);
        return;
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double p) {
        return ms[std::min(ms.size() - 1, std::size_t(p * double(ms.size() - 1) + 0.5))];
    };
    std::printf("%-8s %zu round trips: p50 %.2f ms, p95 %.2f ms, max %.2f ms\n", road, ms.size(), at(0.5),
                at(0.95), at(1.0));
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    hd::test::Sandbox sandbox;
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 500;
    sandbox.set_env("HARROWDECK_ICE_ADDRESSES", QByteArray("127.0.0.1"));
    if (!remote::DataBridge::available()) return fail("GStreamer webrtcbin with SCTP is missing");
    remote::set_token_store(std::make_shared<hd::test::MemoryCredentialStore>());
    remote::set_device_password(PASSWORD);
    hd::test::TestRelay relay;
    save_setting(REMOTE_RELAY, relay.ws_url().toStdString());
    remote::set_account(hd::test::sign_in_token_for(ACCOUNT), ACCOUNT);
    remote::set_enabled(true);
    remote::RemoteSession session;
    remote::DataBridge bridge(&session);
    // The window's side of a keystroke: answered at once, to the phone that sent it.
    session.handle_phone_frames(
        QStringLiteral("probe"), [&session](const QString& client, const Json& frame) {
            session.send_to_phone(client, Json{{"t", "probe"}, {"n", frame.value("n", 0)}});
        });
    session.start();
    if (!QTest::qWaitFor([&] { return session.status() == QLatin1String("online"); }, 30'000))
        return fail("the relay did not answer");

    // By the relay: a phone without a channel.
    save_setting(REMOTE_FAST_PATH, false);
    ScriptedPhone by_relay(relay.ws_url(), hd::test::sign_in_token_for(ACCOUNT));
    if (!by_relay.unlock(PASSWORD)) return fail("the phone was not let in");
    std::vector<double> relay_ms;
    for (int n = 0; n < count; ++n) {
        QElapsedTimer t;
        t.start();
        by_relay.send(Json{{"t", "probe"}, {"n", n}});
        // Waiting without the test helpers' polling pause, which would dwarf the figure.
        QEventLoop loop;
        while (by_relay.count(QStringLiteral("probe")) < n + 1 && t.elapsed() < 10'000)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        if (by_relay.count(QStringLiteral("probe")) < n + 1) break;
        relay_ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    // By the channel.
    save_setting(REMOTE_FAST_PATH, true);
    ScriptedPhone phone(relay.ws_url(), hd::test::sign_in_token_for(ACCOUNT));
    WebRtcPhone peer;
    if (!phone.unlock(PASSWORD)) return fail("the phone was not let in");
    const Json offer = phone.wait_for(QStringLiteral("dc"));
    if (offer.is_null()) return fail("no channel was offered");
    const Json answer = peer.dc_answer(offer["d"]);
    if (answer.is_null()) return fail("the phone's peer did not answer");
    phone.send(Json{{"t", "dc"}, {"d", answer}});
    if (!peer.wait_dc_open(true)) return fail("the channel did not open");
    if (!QTest::qWaitFor([&] { return !bridge.open_phones().isEmpty(); }, 30'000))
        return fail("no open channel");
    const std::vector<double> channel_ms = peer.dc_round_trips(count);

    report("relay", relay_ms);
    report("channel", channel_ms);
    remote::set_enabled(false);
    return 0;
}
