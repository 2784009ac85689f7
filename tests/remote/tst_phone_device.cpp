// A phone driving the Android device through the window, against the local relay, a scripted
// phone that proves the device password and the fake adb: the device list and the pick, the
// device's facts, keys and typed text arriving on the device, the log in batches at the level
// asked for, nothing for a phone that has not proved the password, and the window never waiting
// on adb meanwhile.
#include "base/secret_store.h"
#include "remote/device_bridge.h"
#include "tests/remote/phone_device_fixture.h"
#include "tests/support/test_main.h"

#include <QElapsedTimer>
#include <QTimer>
#include <memory>

using namespace hd;
using hd::test::FakeAdb;
using hd::test::ScriptedPhone;

namespace {

Json dev(const char* type, Json fields = Json::object()) {
    fields["type"] = type;
    Json frame = Json::object();
    frame["t"] = "dev";
    frame["d"] = fields;
    return frame;
}

// The "dev" payloads of one type a phone was sent, in order.
QList<Json> dev_payloads(const ScriptedPhone& phone, const QString& type) {
    QList<Json> out;
    for (const Json& f : phone.of_type(QStringLiteral("dev")))
        if (f.contains("d") && QString::fromStdString(f["d"].value("type", std::string())) == type)
            out << f["d"];
    return out;
}

Json wait_dev(const ScriptedPhone& phone, const QString& type, int n = 1, int msecs = 60'000) {
    if (!QTest::qWaitFor([&] { return dev_payloads(phone, type).size() >= n; }, msecs)) return nullptr;
    return dev_payloads(phone, type).at(n - 1);
}

QString log_line(int n) {
    return QStringLiteral("05-14 10:21:07.345  100  116 I Test: line %1").arg(n);
}

} // namespace

class TestPhoneDevice : public QObject, hd::test::PhoneDeviceFixture {
    Q_OBJECT
    hd::test::Sandbox sandbox_;

  private slots:
    void initTestCase() { QVERIFY(set_up_accounts()); }
    void cleanupTestCase() { remote::set_device_password({}); }

    void init() {
        fake_ = std::make_unique<FakeAdb>(sandbox_);
        QVERIFY(go_online_with_device());
    }
    void cleanup() {
        stop_device();
        fake_.reset();
    }

    // Ready devices in adb's order with their names; the pick holds only while its device is
    // attached, and comes back into force once it is.
    void devices_and_the_pick() {
        fake_->add_device("R1", "device", "Pixel_7");
        fake_->add_device("U1", "unauthorized", "");
        fake_->add_device("emulator-5554", "device", "");
        phone_->send(dev("list"));
        Json list = wait_dev(*phone_, "devices");
        QVERIFY(!list.is_null());
        QCOMPARE(
            QString::fromStdString(list.dump()),
            QStringLiteral(R"j({"type":"devices","list":[{"serial":"R1","name":"Pixel 7","emulator":false},)j"
                           R"j({"serial":"emulator-5554","name":"emulator-5554","emulator":true}],)j"
                           R"j("serial":"R1","adb":true})j"));

        phone_->send(dev("pick", {{"serial", "R9"}}));
        list = wait_dev(*phone_, "devices", 2);
        QCOMPARE(QString::fromStdString(list["serial"].dump()), QStringLiteral("\"R1\""));
        fake_->add_device("R9", "device", "Tab_S9");
        phone_->send(dev("list"));
        list = wait_dev(*phone_, "devices", 3);
        QCOMPARE(QString::fromStdString(list["serial"].dump()), QStringLiteral("\"R9\""));
        phone_->send(dev("pick", {{"serial", "emulator-5554"}}));
        QCOMPARE(QString::fromStdString(wait_dev(*phone_, "devices", 4)["serial"].dump()),
                 QStringLiteral("\"emulator-5554\""));
    }

    void without_adb_nothing_is_attached() {
        fake_->add_device("R1");
        const QByteArray path = qgetenv("PATH");
        sandbox_.set_env("PATH", QByteArray("/nonexistent"));
        phone_->send(dev("list"));
        phone_->send(dev("info"));
        phone_->send(dev("logcat", {{"on", true}}));
        const Json list = wait_dev(*phone_, "devices");
        sandbox_.set_env("PATH", path);
        QCOMPARE(QString::fromStdString(list.dump()),
                 QStringLiteral(R"j({"type":"devices","list":[],"serial":"","adb":false})j"));
        QCOMPARE(QString::fromStdString(wait_dev(*phone_, "info").dump()),
                 QStringLiteral(R"j({"type":"info","info":null})j"));
        QCOMPARE(QString::fromStdString(wait_dev(*phone_, "log").dump()),
                 QStringLiteral(R"j({"type":"log","lines":[],"note":"no device attached"})j"));
        QCOMPARE(dev_payloads(*phone_, "logstate").size(), 0);
    }

    // The facts of the device, its display size as `wm size` gives it and the app in front.
    void facts_of_the_device() {
        fake_->add_device("R1");
        fake_->set_prop("R1", "wm size", "Physical size: 1080x2400\nOverride size: 720x1600\n");
        fake_->set_prop("R1", "dumpsys activity activities",
                        "  mResumedActivity: ActivityRecord{1 u0 com.example.app/.Main t12}\n");
        phone_->send(dev("info"));
        const Json info = wait_dev(*phone_, "info");
        QVERIFY(!info.is_null());
        QCOMPARE(QString::fromStdString(info["info"].dump()),
                 QStringLiteral(R"j({"model":"Pixel 7","brand":"google","android":"14","sdk":"34",)j"
                                R"j("size":"720x1600","density":"420","battery":"87","charging":"charging",)j"
                                R"j("ip":"192.168.1.42","serial":"R1","app":"com.example.app"})j"));
    }

    void keys_reach_the_device_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("code"); // "" when nothing may reach the device
        QTest::newRow("home") << "home"
                              << "3";
        QTest::newRow("back") << "back"
                              << "4";
        QTest::newRow("recents") << "recents"
                                 << "187";
        QTest::newRow("backspace") << "backspace"
                                   << "67";
        QTest::newRow("tab") << "tab"
                             << "61";
        QTest::newRow("not in the table") << "menu"
                                          << "";
        QTest::newRow("a code instead of a name") << "26"
                                                  << "";
        QTest::newRow("a name with a command after it") << "home; reboot"
                                                        << "";
    }
    void keys_reach_the_device() {
        QFETCH(QString, key);
        QFETCH(QString, code);
        fake_->add_device("R1");
        phone_->send(dev("key", {{"key", key.toStdString()}}));
        // A key that may pass, sent after the one under test, shows when the device has seen both.
        phone_->send(dev("key", {{"key", "enter"}}));
        QTRY_VERIFY_WITH_TIMEOUT(!fake_->input_log("R1").isEmpty() &&
                                     fake_->input_log("R1").last() == QStringList({"keyevent", "66"}),
                                 60'000);
        QList<QStringList> expected;
        if (!code.isEmpty()) expected << QStringList{"keyevent", code};
        expected << QStringList{"keyevent", "66"};
        QCOMPARE(fake_->input_log("R1"), expected);
        QCOMPARE(fake_->calls_with("reboot"), 0);
    }

    void text_arrives_unchanged_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("quote and spaces") << "it's  a test";
        QTest::newRow("shell words") << "$(touch /tmp/x) `id` ; exit | &";
        QTest::newRow("percent s") << "50%s off";
        QTest::newRow("non-ASCII") << "café ünïcode";
    }
    void text_arrives_unchanged() {
        QFETCH(QString, text);
        fake_->add_device("R1");
        phone_->send(dev("text", {{"s", text.toStdString()}}));
        QTRY_COMPARE_WITH_TIMEOUT(fake_->typed("R1"), text, 60'000);
    }

    // Commands go to the picked device; nothing reaches one without a device.
    void commands_follow_the_pick() {
        fake_->add_device("R1");
        fake_->add_device("R2");
        phone_->send(dev("key", {{"key", "home"}}));
        phone_->send(dev("pick", {{"serial", "R2"}}));
        phone_->send(dev("key", {{"key", "back"}}));
        // Each device has its own input queue, so the two keys may arrive in either order.
        QTRY_COMPARE_WITH_TIMEOUT(fake_->input_log("R2").size(), 1, 60'000);
        QTRY_COMPARE_WITH_TIMEOUT(fake_->input_log("R1").size(), 1, 60'000);
        QCOMPARE(fake_->input_log("R1"), QList<QStringList>({{"keyevent", "3"}}));
        QCOMPARE(fake_->input_log("R2"), QList<QStringList>({{"keyevent", "4"}}));
    }

    // While adb hangs the window goes on: its timers keep their pace, and the key arrives once
    // adb answers again.
    void a_stuck_adb_never_holds_the_window() {
        fake_->add_device("R1");
        hd::test::write_text(fake_->root() + "/devices_hang", "");
        phone_->send(dev("key", {{"key", "home"}}));
        phone_->send(dev("list"));
        QTRY_VERIFY_WITH_TIMEOUT(fake_->calls_with("devices") >= 1, 60'000);
        qint64 longest = 0;
        QElapsedTimer since;
        since.start();
        QTimer tick;
        tick.setInterval(20);
        connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
        tick.start();
        QTest::qWait(1500);
        tick.stop();
        QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));
        QVERIFY(fake_->input_log("R1").isEmpty());
        QFile::remove(fake_->root() + "/devices_hang");
        QTRY_COMPARE_WITH_TIMEOUT(fake_->input_log("R1"), QList<QStringList>({{"keyevent", "3"}}), 60'000);
        QVERIFY(!wait_dev(*phone_, "devices").is_null());
    }

    // The stream runs at the level asked for ("I" for anything else), a new request replaces a
    // running stream, and off ends it.
    void log_in_batches_at_the_level_asked() {
        fake_->add_device("R1");
        QStringList lines;
        for (int i = 1; i <= 150; ++i)
            lines << log_line(i);
        hd::test::write_text(fake_->dev("R1", "logcat"), (lines.join('\n') + '\n').toUtf8());
        phone_->send(dev("logcat", {{"on", true}, {"level", "X"}}));
        QCOMPARE(QString::fromStdString(wait_dev(*phone_, "logstate").dump()),
                 QStringLiteral(R"j({"type":"logstate","on":true,"level":"I"})j"));
        // How the lines split depends on how the device's output was read (one read on a quiet
        // machine, several on a busy one): each batch holds at most 120, and all come in order.
        const auto sent = [&] {
            QStringList got;
            for (const Json& batch : dev_payloads(*phone_, "log"))
                for (const Json& line : batch["lines"])
                    got << QString::fromStdString(line.get<std::string>());
            return got;
        };
        QTRY_COMPARE_WITH_TIMEOUT(sent().size(), 150, 60'000);
        QCOMPARE(sent(), lines);
        for (const Json& batch : dev_payloads(*phone_, "log"))
            QVERIFY(batch["lines"].size() <= 120);
        QTRY_VERIFY_WITH_TIMEOUT(fake_->calls_with("*:I") == 1, 30'000);

        phone_->send(dev("logcat", {{"on", 1}, {"level", "W"}}));
        QVERIFY(!wait_dev(*phone_, "logstate", 3).is_null());
        const QList<Json> states = dev_payloads(*phone_, "logstate");
        QCOMPARE(QString::fromStdString(states[1].dump()),
                 QStringLiteral(R"j({"type":"logstate","on":false})j"));
        QCOMPARE(QString::fromStdString(states[2].dump()),
                 QStringLiteral(R"j({"type":"logstate","on":true,"level":"W"})j"));
        QTRY_VERIFY_WITH_TIMEOUT(fake_->calls_with("*:W") == 1, 30'000);

        phone_->send(dev("logcat", {{"on", false}}));
        QCOMPARE(QString::fromStdString(wait_dev(*phone_, "logstate", 4).dump()),
                 QStringLiteral(R"j({"type":"logstate","on":false})j"));
        QVERIFY(!device_->bridge()->log_streaming());
        // Stopping what is stopped says nothing.
        phone_->send(dev("logcat", {{"on", false}}));
        phone_->send(dev("list"));
        QVERIFY(!wait_dev(*phone_, "devices").is_null());
        QCOMPARE(dev_payloads(*phone_, "logstate").size(), 4);
    }

    // A pick moves a running stream to the newly chosen device.
    void the_log_follows_the_pick() {
        fake_->add_device("R1");
        fake_->add_device("R2");
        hd::test::write_text(fake_->dev("R2", "logcat"), (log_line(7) + '\n').toUtf8());
        phone_->send(dev("logcat", {{"on", true}, {"level", "D"}}));
        QVERIFY(!wait_dev(*phone_, "logstate").is_null());
        phone_->send(dev("pick", {{"serial", "R2"}}));
        const Json log = wait_dev(*phone_, "log");
        QVERIFY(!log.is_null());
        QCOMPARE(QString::fromStdString(log["lines"][0].get<std::string>()), log_line(7));
        QCOMPARE(QString::fromStdString(dev_payloads(*phone_, "logstate").last().dump()),
                 QStringLiteral(R"j({"type":"logstate","on":true,"level":"D"})j"));
    }

    // A phone that has not proved the device password drives nothing and hears nothing of the
    // device, not even the answers to the proven phone.
    void an_unproven_phone_gets_nothing() {
        fake_->add_device("R1");
        ScriptedPhone stranger(relay_->ws_url(), hd::test::sign_in_token_for(ACCOUNT));
        QVERIFY(stranger.wait_connected());
        QVERIFY(!stranger.wait_for(QStringLiteral("authneed")).is_null());
        stranger.send(dev("key", {{"key", "home"}}));
        stranger.send(dev("list"));
        phone_->send(dev("list"));
        QVERIFY(!wait_dev(*phone_, "devices").is_null());
        // A wrong answer last: once it is refused, the frames before it were taken (and brought
        // nothing, not even a challenge per frame).
        stranger.send(Json{{"t", "auth"}, {"nonce", "n"}, {"proof", "00"}});
        QVERIFY(!stranger.wait_for(QStringLiteral("authbad")).is_null());
        QVERIFY(stranger.count(QStringLiteral("authneed")) <= 2);
        QCOMPARE(stranger.count(QStringLiteral("dev")), 0);
        QCOMPARE(dev_payloads(*phone_, "devices").size(), 1);
        QVERIFY(fake_->input_log("R1").isEmpty());
    }
};

HD_TEST_MAIN(TestPhoneDevice)
#include "tst_phone_device.moc"
