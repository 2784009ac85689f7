// A machine without FFmpeg's H.264 decoder: the mirror goes straight to screenshots, whatever
// the capture path asked for, and never opens FFmpeg's libraries.
#include "device/adb_device_view.h"
#include "device/h264_stream.h"
#include "tests/device/fake_device.h"
#include "tests/support/test_main.h"

using namespace hd;

class MirrorWithoutDecoderTest : public QObject {
    Q_OBJECT
    hd::test::Sandbox sandbox_;

  private slots:
    // Qt Test runs this once before the other test functions, which makes it the place for a
    // setting that has to hold for the whole process.
    void initTestCase() {
        // Read once per process, before any stream starts.
        sandbox_.set_env("HARROWDECK_NO_FFMPEG", "1");
        QVERIFY(!h264_available());
    }

    void screenshots_whatever_the_path_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("auto") << "auto";
        QTest::newRow("h264") << "h264";
    }
    void screenshots_whatever_the_path() {
        QFETCH(QString, mode);
        hd::test::FakeAdb fake(sandbox_);
        fake.add_device("N1");
        // The screenshot is 30×60 and the recording 720×1600, so the frame size alone tells which
        // path delivered the picture. A usable recording is on offer, so its absence cannot
        // explain the choice of screenshots.
        hd::test::write_text(fake.dev("N1", "screen.raw"),
                             hd::test::raw_screen(30, 60, 1, 16, QByteArray(4, '\x40')));
        fake.set_json("N1", "screenrecord.json",
                      QJsonObject{{"files", QJsonObject{{"", hd::test::h264_fixture(720, 1600, 12)}}}});
        AdbDeviceView view(nullptr, fake.adb());
        view.set_mode(mode);
        view.show();
        view.set_device("N1");
        QCOMPARE(view.source(), QString("screencap"));
        QTRY_VERIFY_WITH_TIMEOUT(!view.frame().isNull(), 60000);
        QCOMPARE(view.frame().size(), QSize(30, 60));
        // Zero calls means that recording was not even tried and then given up.
        QCOMPARE(fake.calls_with("screenrecord"), 0);
        // On Linux this lists the files mapped into the process, so a libavcodec loaded anywhere
        // in this test program would show up.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(!maps.readAll().contains("libavcodec.so"));
        view.stop();
    }
};

HD_TEST_MAIN(MirrorWithoutDecoderTest)
#include "tst_mirror_without_decoder.moc"
