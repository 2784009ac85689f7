// The first phone let into a window on a machine whose GStreamer cache is empty (a fresh account,
// a cleared cache, a new GStreamer): the window's relay session with its data channel bridge, the
// tests' local relay and a scripted phone that proves the device password, on loopback.
//   auth → authok        the phone's answer to the phone hearing it was let in;
//   authok → next event  from the window telling the phone "authok" to its event loop's next turn
//                        (goal: under 100 ms; opening WebRTC and building GStreamer's plugin
//                        registry must not happen in between);
//   authok → offer       until the phone's data channel is offered (the stack is up);
//   longest stall        of the event loop over the whole admission, and how many over 100 ms.
// Run as `build/phone_first_admission [warm]`: "warm" keeps GStreamer's registry in the scratch
// folder between runs (run twice to see the warm figures), otherwise each run starts afresh.
#include "base/config.h"
#include "base/remote_settings.h"
#include "base/secret_store.h"
#include "remote/data_bridge.h"
#include "remote/device_password.h"
#include "remote/remote_session.h"
#include "remote/rtc_module.h"
#include "tests/support/loop_probe.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_phone.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_relay.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>

using namespace hd;
using hd::test::ScriptedPhone;

namespace {

const QString ACCOUNT = QStringLiteral("bench@example.com");
const QString PASSWORD = QStringLiteral("bench passphrase");

int fail(const char* what) {
    std::fprintf(stderr, "phone_first_admission: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    hd::test::Sandbox sandbox;
    const bool warm = argc > 1 && std::strcmp(argv[1], "warm") == 0;
    const QString registry = warm ? hd::test::scratch_dir() + QStringLiteral("/gstreamer/registry.bin")
                                  : sandbox.cache_home() + QStringLiteral("/gstreamer-1.0/registry.bin");
    if (warm) QDir().mkpath(QFileInfo(registry).path());
    const bool fresh = !QFileInfo::exists(registry);
    sandbox.set_env("GST_REGISTRY", registry.toLocal8Bit());
    sandbox.set_env("HARROWDECK_ICE_ADDRESSES", QByteArray("127.0.0.1"));
    QApplication app(argc, argv);

    remote::set_token_store(std::make_shared<hd::test::MemoryCredentialStore>());
    if (!remote::set_device_password(PASSWORD)) return fail("the device password could not be set");
    hd::test::TestRelay relay;
    if (!relay.ok()) return fail("the relay did not start");
    save_setting(REMOTE_RELAY, relay.ws_url().toStdString());
    save_setting(REMOTE_FAST_PATH, true);
    remote::set_account(hd::test::sign_in_token_for(ACCOUNT), ACCOUNT);
    remote::set_enabled(true);
    remote::RemoteSession session;

    // Heard first, before the bridge that opens WebRTC for the phone: the moment "authok" went.
    QElapsedTimer since_authok;
    qint64 next_event_ms = -1;
    QObject::connect(&session, &remote::RemoteSession::phoneAllowed, &session, [&] {
        since_authok.start();
        QTimer::singleShot(0, &session, [&] { next_event_ms = since_authok.elapsed(); });
    });
    remote::DataBridge bridge(&session);
    session.start();
    if (!QTest::qWaitFor([&] { return session.status() == QLatin1String("online"); }, 30'000))
        return fail("the relay did not answer");

    ScriptedPhone phone(relay.ws_url(), hd::test::sign_in_token_for(ACCOUNT));
    const Json challenge = phone.wait_for(QStringLiteral("authneed"));
    if (challenge.is_null()) return fail("no challenge came");
    const Json auth = ScriptedPhone::auth_for(PASSWORD, challenge);
    hd::test::LoopProbe probe;
    QElapsedTimer since_auth;
    since_auth.start();
    phone.send(auth);
    if (phone.wait_for(QStringLiteral("authok"), 1, 300'000).is_null()) return fail("no authok came");
    const qint64 authok_ms = since_auth.elapsed();
    if (phone.wait_for(QStringLiteral("dc"), 1, 300'000).is_null()) return fail("no channel was offered");
    const qint64 offer_ms = since_authok.elapsed();
    if (!QTest::qWaitFor([&] { return next_event_ms >= 0; }, 10'000))
        return fail("the event loop never turned");
    probe.stop();

    std::printf("GStreamer registry: %s\n", fresh ? "built afresh" : "kept from an earlier run");
    std::printf("auth → authok: %lld ms\n", authok_ms);
    std::printf("authok → the window's next event: %lld ms (goal: under 100 ms)\n", next_event_ms);
    std::printf("authok → data channel offered: %lld ms\n", offer_ms);
    std::printf("longest stall of the event loop: %lld ms; %d over %lld ms\n", probe.longest(),
                probe.stalls(), hd::test::LoopProbe::STALL_MS);
    remote::set_enabled(false);
    return 0;
}
