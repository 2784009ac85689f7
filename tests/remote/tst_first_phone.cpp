// The first phone let into a window whose GStreamer has never run here: with an empty cache
// GStreamer builds its plugin registry before anything of WebRTC works, which takes seconds (on a
// slow machine minutes). The phone hears "authok" at once, and the window keeps answering while
// the WebRTC module is opened and GStreamer started for the phone's data channel; the channel's
// offer follows once they are.
#include "base/config.h"
#include "base/remote_settings.h"
#include "base/secret_store.h"
#include "remote/data_bridge.h"
#include "remote/device_password.h"
#include "remote/remote_session.h"
#include "remote/rtc_module.h"
#include "shell/main_window.h"
#include "tests/shell/window_options.h"
#include "tests/support/loop_probe.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_phone.h"
#include "tests/support/test_main.h"
#include "tests/support/test_relay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <memory>

using namespace hd;
using hd::test::LoopProbe;
using hd::test::ScriptedPhone;
using hd::test::TestRelay;

namespace {

const QString ACCOUNT = QStringLiteral("me@example.com");
const QString PASSWORD = QStringLiteral("a long device passphrase");

} // namespace

class TestFirstPhone : public QObject {
    Q_OBJECT
    hd::test::Sandbox sandbox_;
    std::unique_ptr<TestRelay> relay_;

  private slots:
    void initTestCase() {
        // Nothing of GStreamer has run in this process, and its registry is to be built afresh.
        QVERIFY(!remote::rtc_module_loaded());
        const QString registry = sandbox_.cache_home() + QStringLiteral("/gstreamer-1.0/registry.bin");
        QVERIFY(!QFileInfo::exists(registry));
        sandbox_.set_env("GST_REGISTRY", registry.toLocal8Bit());
        sandbox_.set_env("HARROWDECK_ICE_ADDRESSES", QByteArray("127.0.0.1"));
        remote::set_token_store(std::make_shared<hd::test::MemoryCredentialStore>());
        QVERIFY(remote::set_device_password(PASSWORD));
        relay_ = std::make_unique<TestRelay>();
        QVERIFY(relay_->ok());
        save_setting(REMOTE_RELAY, relay_->ws_url().toStdString());
        save_setting(REMOTE_FAST_PATH, true);
        remote::set_account(hd::test::sign_in_token_for(ACCOUNT), ACCOUNT);
        remote::set_enabled(true);
    }
    void cleanupTestCase() {
        relay_.reset();
        remote::set_enabled(false);
        remote::set_device_password({});
    }

    void the_window_answers_while_webrtc_starts() {
        MainWindow w(hd::test::quiet_window_options());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE_WITH_TIMEOUT(w.remote_session()->status(), QStringLiteral("online"), 30'000);

        ScriptedPhone phone(relay_->ws_url(), hd::test::sign_in_token_for(ACCOUNT));
        const Json challenge = phone.wait_for(QStringLiteral("authneed"));
        QVERIFY(!challenge.is_null());
        // The proof is worked out before the clock starts: 200,000 rounds are the phone's time.
        const Json auth = ScriptedPhone::auth_for(PASSWORD, challenge);
        LoopProbe probe;
        QElapsedTimer since;
        since.start();
        phone.send(auth);
        QVERIFY(!phone.wait_for(QStringLiteral("authok"), 1, 30'000).is_null());
        const qint64 authok_ms = since.elapsed();
        const bool started_before_authok = remote::rtc_ready();
        // The window's roster follows at once too, without waiting for WebRTC.
        QVERIFY(!phone.wait_for(QStringLiteral("terms"), 1, 30'000).is_null());

        // The data channel's offer comes once the stack is up, the window answering all along.
        QVERIFY(!phone.wait_for(QStringLiteral("dc"), 1, 120'000).is_null());
        QVERIFY(remote::rtc_ready());
        QVERIFY(QFileInfo::exists(qEnvironmentVariable("GST_REGISTRY")));
        qInfo("authok after %lld ms; the offer after %lld ms; the longest stall of the event loop %lld ms, "
              "%d over %lld ms",
              authok_ms, since.elapsed(), probe.longest(), probe.stalls(), LoopProbe::STALL_MS);
        QVERIFY2(!started_before_authok, "GStreamer had started before the phone was told authok");
        // Generous on a loaded machine; building the registry alone takes seconds.
        QVERIFY2(probe.longest() < 1'000, qPrintable(QString::number(probe.longest())));
    }
};

HD_TEST_MAIN(TestFirstPhone)
#include "tst_first_phone.moc"
