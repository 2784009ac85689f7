// The adb transport: reading the device's replies, and the commands that reach a (fake) device
// through a real shell.
#include "device/adb.h"
#include "tests/device/fake_device.h"
#include "tests/support/test_main.h"

#include <QElapsedTimer>

using namespace hd;
using hd::test::FakeAdb;

// Lets a test table carry an optional text, since addColumn and QFETCH pass values through
// QVariant. It has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(std::optional<QString>)

class AdbTest : public QObject {
    Q_OBJECT
    hd::test::Sandbox sandbox_;

  private slots:
    void device_list() {
        // Mixes tabs, blanks and a CR LF ending on purpose. The heading, the empty line and
        // "lonely", which has no state, must give no row, which leaves three.
        const QString text =
            "List of devices attached\n"
            "emulator-5554\tdevice product:sdk_gphone64_arm64 model:sdk_gphone64_arm64 device:emu64a\n"
            "R58M123ABC\tunauthorized usb:1-1 transport_id:3\r\n"
            "192.168.1.20:5555 \t offline\n"
            "\n"
            "lonely\n";
        const std::vector<DeviceRow> rows = parse_devices(text);
        QCOMPARE(rows.size(), size_t(3));
        // Underscores in the model become blanks. The two rows after it have no model field, so
        // the serial stands in as the name.
        QCOMPARE(rows[0], (DeviceRow{"emulator-5554", "sdk gphone64 arm64", "device"}));
        QCOMPARE(rows[1], (DeviceRow{"R58M123ABC", "R58M123ABC", "unauthorized"}));
        QCOMPARE(rows[2], (DeviceRow{"192.168.1.20:5555", "192.168.1.20:5555", "offline"}));
    }

    void display_size_reply_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("w"); // 0: none
        QTest::addColumn<int>("h");
        QTest::newRow("physical only") << "Physical size: 1080x2400\n" << 1080 << 2400;
        QTest::newRow("override after") << "Physical size: 1080x2400\nOverride size: 720x1600\n"
                                        << 720 << 1600;
        // The same two lines in the other order: the override wins by its label, not by coming
        // last.
        QTest::newRow("override before") << "Override size: 720x1600\nPhysical size: 1080x2400\n"
                                         << 720 << 1600;
        QTest::newRow("no pair") << "Physical size: unknown\n" << 0 << 0;
        QTest::newRow("zero size") << "Physical size: 0x2400\n" << 0 << 0;
        // An override of zero counts as none, so it must not hide the usable physical size.
        QTest::newRow("zero override keeps the physical size")
            << "Physical size: 1080x2400\nOverride size: 0x0\n"
            << 1080 << 2400;
        // 99999999999 is beyond the largest 32-bit int, 2147483647, so the width cannot be
        // converted and the whole reply gives no size.
        QTest::newRow("too large to read") << "Physical size: 99999999999x2400\n" << 0 << 0;
    }
    void display_size_reply() {
        QFETCH(QString, reply);
        QFETCH(int, w);
        QFETCH(int, h);
        const auto size = parse_display_size(reply);
        // A width of 0 in the table stands for "no size", so this checks presence alone. The
        // numbers are compared only when there is a value to read.
        QCOMPARE(bool(size), w != 0);
        if (size) QCOMPARE(*size, (DisplaySize{w, h}));
    }

    // The first column chooses the parser in replies(). A new word there needs a branch of its
    // own, or the result stays empty and a row that expects an empty value passes without testing
    // anything.
    void replies_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("value");
        QTest::newRow("rotation") << "rotation"
                                  << "mOverrideDisplayInfo=DisplayInfo{x, rotation 1, y}\n"
                                  << "1";
        // The 3 stands on a line without the mOverrideDisplayInfo marker, so it is ignored and the
        // default 0 is given.
        QTest::newRow("rotation only on its line")
            << "rotation"
            << "mOverrideDisplayInfo=DisplayInfo{x}\nmBaseDisplayInfo rotation 3\n"
            << "0";
        // Rotation counts quarter turns from 0 to 3, so 5 comes out as 5 - 4 = 1.
        QTest::newRow("rotation wraps") << "rotation"
                                        << "mOverrideDisplayInfo rotation 5"
                                        << "1";
        QTest::newRow("no rotation marker") << "rotation"
                                            << "mBaseDisplayInfo rotation 2"
                                            << "0";
        QTest::newRow("battery level") << "battery"
                                       << "  level:  87\n  status: 2\n"
                                       << "87";
        QTest::newRow("charging") << "charging"
                                  << "  status: 2\n"
                                  << "charging";
        QTest::newRow("full") << "charging"
                              << "  status: 5\n"
                              << "full";
        // A number without a known word gives an empty text, not the bare number.
        QTest::newRow("unknown status number") << "charging"
                                               << "  status: 9\n"
                                               << "";
        // The address comes from behind "src", not from the network at the start of the line, and
        // the blank after it is dropped.
        QTest::newRow("ip") << "ip"
                            << "10.0.0.0/8 dev wlan0 proto kernel scope link src 10.1.2.3 \n"
                            << "10.1.2.3";
        // The gateway's address must not be taken for the device's own.
        QTest::newRow("ip without src") << "ip"
                                        << "default via 10.0.0.1 dev wlan0\n"
                                        << "";
        // The text after the last colon of the whole reply is taken and trimmed. As the override
        // is on the second line, 720x1600 comes out without its line break.
        QTest::newRow("override size wins for facts") << "after colon"
                                                      << "Physical size: 1080x2400\nOverride size: 720x1600\n"
                                                      << "720x1600";
        QTest::newRow("no colon") << "after colon"
                                  << "1080x2400"
                                  << "";
        // The package is the part in front of the slash; the activity name behind it is dropped.
        QTest::newRow("resumed activity")
            << "front"
            << "  mResumedActivity: ActivityRecord{5c u0 com.example.app/.MainActivity t12}\n"
            << "com.example.app";
        QTest::newRow("top resumed") << "front"
                                     << "topResumedActivity=ActivityRecord{1 u0 org.demo_x.y/.A t3}\n"
                                     << "org.demo_x.y";
        // This line carries neither of the two markers that replies() passes in, so no package is
        // found.
        QTest::newRow("no activity") << "front"
                                     << "mFocusedApp=null\n"
                                     << "";
    }
    void replies() {
        QFETCH(QString, what);
        QFETCH(QString, reply);
        QFETCH(QString, value);
        QString got;
        if (what == "rotation") got = QString::number(parse_rotation(reply));
        if (what == "battery") got = parse_battery_level(reply);
        if (what == "charging") got = parse_charging(reply);
        if (what == "ip") got = parse_ip(reply);
        if (what == "after colon") got = after_last_colon(reply);
        if (what == "front")
            got = parse_foreground(
                reply, {QStringLiteral("mResumedActivity"), QStringLiteral("topResumedActivity")});
        QCOMPARE(got, value);
    }

    void process_ids() {
        QCOMPARE(parse_pidof("1234 5678\n"), (QSet<int>{1234, 5678}));
        // The id is in the second column and the name in the last. The heading gives no id, and
        // "com.foo:remote" counts as a process of com.foo because a colon follows the package
        // name.
        const QString ps = "USER  PID PPID VSZ RSS WCHAN ADDR S NAME\n"
                           "u0_a1 1200 1 0 0 0 0 S com.foo\n"
                           "u0_a2 1300 1 0 0 0 0 S com.foo.bar\n"
                           "u0_a1 1400 1 0 0 0 0 S com.foo:remote\n";
        // A package that is a prefix of another does not take its ids.
        QCOMPARE(parse_ps(ps, "com.foo"), (QSet<int>{1200, 1400}));
        // Numbers that are no process: zero, and one too large to be an id (it read as 0).
        QCOMPARE(parse_pidof("0 99999999999 42\n"), (QSet<int>{42}));
        // These rows have fewer columns than the listing above, yet the id is still second and the
        // name last. Neither id is usable, so the set stays empty although both names match.
        QCOMPARE(parse_ps("u0_a1 0 1 S com.foo\nu0_a1 99999999999 1 S com.foo\n", "com.foo"), QSet<int>{});
        // Columns apart by tabs or runs of blanks, lines ending in CR LF (adb on some hosts).
        QCOMPARE(parse_pidof("\t7\r\n8\f9\v 10"), (QSet<int>{7, 8, 9, 10}));
        // The second row has a blank between the name and the line ending; the exact comparison of
        // names must not fail over it.
        QCOMPARE(parse_ps("u0_a1\t1500 \t 1\tS  com.foo\r\nu0_a1 1600 1 S com.foo \r\n", "com.foo"),
                 (QSet<int>{1500, 1600}));
    }

    void clipper_reply_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<std::optional<QString>>("text");
        // The text runs to the last quote of the reply, so the line break and the quotes inside it
        // belong to the clipboard's content.
        QTest::newRow("data") << "Broadcast completed: result=-1, data=\"two\nlines \"quoted\"\"\n"
                              << std::optional<QString>("two\nlines \"quoted\"");
        // A result of -1 without data means that the helper answered with an empty clipboard. That
        // is an empty text, while the next row's result of 0 gives no value at all.
        QTest::newRow("empty clipboard") << "Broadcast completed: result=-1\n" << std::optional<QString>("");
        QTest::newRow("no helper") << "Broadcast completed: result=0\n" << std::optional<QString>();
    }
    void clipper_reply() {
        QFETCH(QString, reply);
        QFETCH(std::optional<QString>, text);
        QCOMPARE(parse_clipper_reply(reply), text);
    }

    void model_readout() {
        DeviceInfo info;
        info.brand = "google";
        info.model = "Pixel 7";
        QCOMPARE(model_text(info), QString("google Pixel 7"));
        // The brand is put in front only when the model does not already start with it; "Google"
        // against "google" shows that case does not matter.
        info.model = "Google Pixel";
        QCOMPARE(model_text(info), QString("Google Pixel"));
    }

    void finding_adb_data() {
        QTest::addColumn<QString>("place"); // where the only adb lives
        QTest::newRow("on PATH") << "path";
        QTest::newRow("home SDK") << "home";
        QTest::newRow("ANDROID_HOME") << "android_home";
        QTest::newRow("ANDROID_SDK_ROOT") << "sdk_root";
        QTest::newRow("nowhere") << "";
    }
    void finding_adb() {
        QFETCH(QString, place);
        hd::test::Sandbox box;
        // Moves the home folder into the sandbox, so an SDK in the developer's real home cannot be
        // found. PATH and both SDK variables are replaced below for the same reason.
        box.set_env("HOME", box.home().toLocal8Bit());
        const QString bin = box.make_folder("bin");
        box.set_env("PATH", bin.toLocal8Bit());
        box.set_env("ANDROID_HOME", "");
        box.set_env("ANDROID_SDK_ROOT", "");
        QString expected;
        // Creates an executable adb and records it as the expected answer. Each row calls this at
        // most once, and the row without a place leaves the expected path empty.
        auto put = [&](const QString& file) {
            QDir().mkpath(QFileInfo(file).path());
            hd::test::write_text(file, "#!/bin/sh\n");
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            expected = file;
        };
        // A file that is not executable never counts.
        hd::test::write_text(box.path("plain/platform-tools/adb"), "#!/bin/sh\n");
        // Only the row without a place points at the SDK with the non-executable file, so that row
        // also proves such a file is passed over. The sdk_root branch sets this variable again and
        // must therefore come later.
        box.set_env("ANDROID_SDK_ROOT", place.isEmpty() ? box.path("plain").toLocal8Bit() : QByteArray());
        if (place == "path") put(bin + "/adb");
        if (place == "home") put(box.home() + "/Android/Sdk/platform-tools/adb");
        if (place == "android_home") {
            put(box.path("sdk/platform-tools/adb"));
            box.set_env("ANDROID_HOME", box.path("sdk").toLocal8Bit());
        }
        if (place == "sdk_root") {
            put(box.path("sdk2/platform-tools/adb"));
            box.set_env("ANDROID_SDK_ROOT", box.path("sdk2").toLocal8Bit());
        }
        // These are absolute paths that the sandbox cannot hide. An adb in one of them would be
        // found where this row expects none.
        if (place.isEmpty() &&
            (QFileInfo::exists("/usr/local/bin/adb") || QFileInfo::exists("/opt/homebrew/bin/adb")))
            QSKIP("this machine has adb in a fixed place");
        QCOMPARE(adb_path(), expected);
    }

    // ---- through the fake device

    void empty_serial_starts_nothing() {
        FakeAdb fake(sandbox_);
        QVERIFY(!adb_run(QString(), {"shell", "true"}, fake.adb()));
        QVERIFY(!display_size(QString(), fake.adb()));
        QVERIFY(!clipboard_get(QString(), fake.adb()));
        QVERIFY(!clipboard_set(QString(), "x", fake.adb()));
        QCOMPARE(device_info(QString(), fake.adb()).model, QString());
        // The refusals above could also come from a failing adb; the empty log shows that none was
        // started.
        QVERIFY(fake.log().isEmpty());
    }

    void device_facts() {
        FakeAdb fake(sandbox_);
        fake.add_device("R1");
        // Replaces the standard reply, which has a physical size only, so the facts and
        // display_size below must both prefer the override.
        fake.set_prop("R1", "wm size", "Physical size: 1080x2400\nOverride size: 720x1600\n");
        const DeviceInfo info = device_info("R1", fake.adb());
        // Has to stand before the display_size check at the end, which makes a further call.
        QCOMPARE(fake.log().size(), 1); // every fact in one call
        QCOMPARE(info.model, QString("Pixel 7"));
        QCOMPARE(info.brand, QString("google"));
        QCOMPARE(info.android, QString("14"));
        QCOMPARE(info.sdk, QString("34"));
        QCOMPARE(info.size, QString("720x1600"));
        QCOMPARE(info.density, QString("420"));
        QCOMPARE(info.battery, QString("87"));
        QCOMPARE(info.charging, QString("charging"));
        QCOMPARE(info.ip, QString("192.168.1.42"));
        QCOMPARE(display_size("R1", fake.adb()), std::optional<DisplaySize>(DisplaySize{720, 1600}));
    }

    void unreadable_facts_stay_empty() {
        FakeAdb fake(sandbox_);
        fake.add_device("R2");
        // Replaces the whole set that add_device wrote, leaving the model as the only command with
        // an answer. The other facts must come out empty without spoiling this one.
        fake.set_props("R2", QJsonObject{{"getprop ro.product.model", "Solo"}});
        const DeviceInfo info = device_info("R2", fake.adb());
        QCOMPARE(info.model, QString("Solo"));
        QCOMPARE(info.size, QString());
        QCOMPARE(info.battery, QString());
        QCOMPARE(info.ip, QString());
        // An unauthorised device fails every command.
        fake.add_device("U1", "unauthorized");
        QCOMPARE(device_info("U1", fake.adb()).model, QString());
        QVERIFY(!display_size("U1", fake.adb()));
        // Rotation has no way to say "unknown": when the command fails the result is 0, the same
        // as for an unturned screen.
        QCOMPARE(device_rotation("U1", fake.adb()), 0);
    }

    void clipboard_round_trip_data() {
        QTest::addColumn<QString>("text");
        // The single quote would end a quoted shell word, and the double quotes also occur as the
        // delimiters of the reply that is read back.
        QTest::newRow("quote") << "it's 100%s & \"ok\"";
        QTest::newRow("shell characters") << "$(rm -rf /) `id` ; | > *";
        QTest::newRow("two lines") << "first\nsecond";
    }
    void clipboard_round_trip() {
        QFETCH(QString, text);
        FakeAdb fake(sandbox_);
        fake.add_device("C1");
        // The helper is not yet among the device's packages, so setting fails and reading gives no
        // value, not an empty text. Once the package is listed, the same read gives an empty text.
        QVERIFY(!clipper_installed("C1", fake.adb()));
        QVERIFY(!clipboard_set("C1", text, fake.adb()));
        QCOMPARE(clipboard_get("C1", fake.adb()), std::optional<QString>());
        hd::test::write_text(fake.dev("C1", "packages"), "com.android.settings\nca.zgrs.clipper\n");
        QVERIFY(clipper_installed("C1", fake.adb()));
        QCOMPARE(clipboard_get("C1", fake.adb()), std::optional<QString>(""));
        QVERIFY(clipboard_set("C1", text, fake.adb()));
        // Looks at the file the fake device keeps, so setting is checked apart from reading. Two
        // mistakes that cancel each other out would pass the round trip alone.
        QCOMPARE(QString::fromUtf8(hd::test::read_bytes(fake.dev("C1", "clipboard"))), text);
        QCOMPARE(clipboard_get("C1", fake.adb()), std::optional<QString>(text));
    }

    void process_ids_on_device() {
        FakeAdb fake(sandbox_);
        fake.add_device("P1");
        // The answer is looked up by package. The package com.other has no entry here, which is
        // what forces the process list in the next step.
        fake.set_prop("P1", "pidof", QJsonObject{{"com.example.app", "4001 4002"}});
        QCOMPARE(pids_for_package("P1", "com.example.app", fake.adb()), (QSet<int>{4001, 4002}));
        // No pidof answer: the process list, by exact name.
        fake.set_prop("P1", "ps -A",
                      "USER PID PPID VSZ RSS WCHAN ADDR S NAME\nu0 4100 1 0 0 0 0 S com.other\n"
                      "u0 4200 1 0 0 0 0 S com.other.helper\n");
        QCOMPARE(pids_for_package("P1", "com.other", fake.adb()), (QSet<int>{4100}));
        fake.set_prop("P1", "dumpsys activity activities",
                      "  mResumedActivity: ActivityRecord{5c u0 com.example.app/.Main t1}\n");
        QCOMPARE(foreground_package("P1", fake.adb()), QString("com.example.app"));
    }

    void device_words_arrive_whole() {
        // A path with a space, an ampersand and a quote reaches the device's shell as one word.
        FakeAdb fake(sandbox_);
        fake.add_device("Q1");
        const QString word = "/sdcard/My Files & 'old' $(x)";
        // adb joins the arguments after "shell" into one line for the device's shell. Unquoted,
        // the word would split at its blanks and $(x) would run as a command.
        QVERIFY(adb_run("Q1", {"shell", "input", "text", device_quote(word)}, fake.adb()));
        const QList<QStringList> got = fake.input_log("Q1");
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0], (QStringList{"text", word}));
    }

    void timeout_kills() {
        FakeAdb fake(sandbox_);
        fake.add_device("T1");
        QElapsedTimer t;
        t.start();
        // logcat follows for ever: the time-out ends it and gives none.
        QVERIFY(!adb_run("T1", {"logcat"}, fake.adb(), 0.5));
        // The limit is far above the half second allowed, so a slow machine passes, while a call
        // that went on waiting for the endless output would not.
        QVERIFY(t.elapsed() < 10000);
    }
};

HD_TEST_MAIN(AdbTest)
#include "tst_adb.moc"
