// A computer without the WebRTC stack, or a program whose WebRTC module is missing: a phone asking
// for the screen is told that video is unavailable, and the rest of the device bridge goes on
// working.
#include "base/config.h"
#include "base/remote_settings.h"
#include "base/secret_store.h"
#include "remote/device_password.h"
#include "remote/phone_device.h"
#include "remote/remote_session.h"
#include "remote/rtc_module.h"
#include "remote/video_bridge.h"
#include "tests/device/fake_device.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/scripted_phone.h"
#include "tests/support/test_main.h"
#include "tests/support/test_relay.h"

using namespace hd;
using hd::test::ScriptedPhone;

// Runs one scenario per data row, each row setting an environment variable that takes WebRTC away.
// A fake adb device, a local relay, a session and its phone device are built afresh for each row,
// while the sandbox and the device password last for the whole class. A scripted phone unlocks the
// session, sends a tap and a "want" for the screen, then presses a key; the single refusal and the
// key's arrival at adb are what the row checks.
class TestPhoneVideoUnavailable : public QObject {
    Q_OBJECT
    hd::test::Sandbox sandbox_;

  private slots:
    void initTestCase() {
        remote::set_token_store(std::make_shared<hd::test::MemoryCredentialStore>());
        QVERIFY(remote::set_device_password(QStringLiteral("a long device passphrase")));
    }

    // In this order: switched off, the module is not even opened; the first ask after that opens
    // it (once per process), and the missing file is the reason kept.
    void video_is_unavailable_and_the_rest_works_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("switched off") << QByteArray("HARROWDECK_NO_WEBRTC") << QByteArray("1");
        QTest::newRow("module missing")
            << QByteArray(remote::RTC_MODULE_VARIABLE) << QByteArray("/nonexistent/libhd_rtc.so");
    }
    void video_is_unavailable_and_the_rest_works() {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        // Set before the session and the phone device exist, so nothing they do can run without
        // it.
        sandbox_.set_env(variable.constData(), value);
        hd::test::FakeAdb fake(sandbox_);
        fake.add_device("R1");
        hd::test::TestRelay relay;
        QVERIFY(relay.ok());
        save_setting(REMOTE_RELAY, relay.ws_url().toStdString());
        remote::set_account(hd::test::sign_in_token_for("me@example.com"), "me@example.com");
        remote::set_enabled(true);
        remote::RemoteSession session;
        // Declared after the session it points to, so it is destroyed first.
        remote::PhoneDevice device(&session);
        session.start();
        QTRY_COMPARE_WITH_TIMEOUT(session.status(), QStringLiteral("online"), 30'000);
        ScriptedPhone phone(relay.ws_url(), hd::test::sign_in_token_for("me@example.com"));
        QVERIFY(phone.unlock(QStringLiteral("a long device passphrase")));

        // No stream exists yet, so this tap must bring neither a reply nor an input command.
        phone.send({{"t", "rtc"}, {"d", {{"type", "tap"}, {"x", 0.5}, {"y", 0.5}}}});
        phone.send({{"t", "rtc"}, {"d", {{"type", "want"}}}});
        const Json told = phone.wait_for(QStringLiteral("rtc"));
        QVERIFY(!told.is_null());
        QCOMPARE(QString::fromStdString(told["d"]["type"].dump()), QStringLiteral("\"unavailable\""));
        QCOMPARE(QString::fromStdString(told["d"]["why"]), remote::VideoBridge::unavailable_sentence());
        // The comparison above would hold for whatever text the function returns; this pins the
        // wording.
        QVERIFY(remote::VideoBridge::unavailable_sentence().contains("WebRTC support is not installed"));

        phone.send({{"t", "dev"}, {"d", {{"type", "key"}, {"key", "home"}}}});
        // The whole log is compared: "home" gives keyevent 3, and a tap that got through would add
        // an entry and keep the lists from matching.
        QTRY_COMPARE_WITH_TIMEOUT(fake.input_log("R1"), QList<QStringList>({{"keyevent", "3"}}), 60'000);
        // The one frame is the answer to "want".
        QCOMPARE(phone.count(QStringLiteral("rtc")), 1);
        QVERIFY(!remote::rtc_module_loaded());
        // The empty error expected of the other row depends on it running first, before a failed
        // load leaves its reason.
        if (variable == remote::RTC_MODULE_VARIABLE)
            QVERIFY2(remote::rtc_module_error().contains(QLatin1String("was not found")),
                     qPrintable(remote::rtc_module_error()));
        else
            QCOMPARE(remote::rtc_module_error(), QString());
        remote::set_enabled(false);
        // Left set, the first row's switch would still be on in the second, and the missing module
        // would never be looked for.
        sandbox_.set_env(variable.constData(), std::nullopt);
    }
};

HD_TEST_MAIN(TestPhoneVideoUnavailable)
#include "tst_phone_video_unavailable.moc"
