// The screen mirror against a fake device: the two picture sources and the fall-back between
// them, and mouse, wheel and keys reaching the device as its own input commands.
#include "device/adb.h"
#include "device/adb_device_view.h"
#include "device/device_input.h"
#include "device/device_screen.h"
#include "device/h264_stream.h"
#include "device/h264_worker.h"
#include "device/retired_threads.h"
#include "tests/device/fake_device.h"
#include "tests/support/test_main.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace hd;
using hd::test::FakeAdb;

namespace {

// Builds a left-button event and delivers it synchronously, so the view has handled it by the time
// this returns. On release the set of held buttons is empty, as Qt reports the state after the
// change.
void mouse(QWidget* w, QEvent::Type type, QPoint pos, quint64 ts) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), Qt::LeftButton, buttons, Qt::NoModifier);
    // The hold time in the expected commands comes from these stamps, not from the clock: a press
    // at 1000 and a release at 1400 count as 400 ms without the test sleeping.
    e.setTimestamp(ts);
    QCoreApplication::sendEvent(w, &e);
}

// A device whose screen is a raw capture of width × height and whose display is that size.
void screen_device(FakeAdb& fake, const QString& serial, int w, int h, int header = 16) {
    fake.add_device(serial);
    // The same text form that adb prints for wm size. A test that wants the display to differ from
    // the picture sets this property again afterwards, before it makes the view.
    fake.set_prop(serial, "wm size", QStringLiteral("Physical size: %1x%2\n").arg(w).arg(h));
    hd::test::write_text(fake.dev(serial, "screen.raw"),
                         hd::test::raw_screen(w, h, 1, header, QByteArray("\x20\x40\x60\xff", 4)));
}

} // namespace

// Qt Test runs a slot ending in _data first and then the slot of the same name once per row. The
// tests that drive a view build their own FakeAdb over the one sandbox_. Views held in a local
// unique_ptr are declared after the fake, so they are destroyed before it.
class DeviceMirrorTest : public QObject {
    Q_OBJECT
    hd::test::Sandbox sandbox_;

    // Returns a parentless view that the caller owns. The device is set last, when the view
    // already has its mode and size and is shown, so the picture source starts under the settings
    // the test asked for. Some tests read source() straight after this call and rely on that.
    std::unique_ptr<AdbDeviceView> shown_view(FakeAdb& fake, const QString& serial, const QString& mode,
                                              QSize size) {
        auto view = std::make_unique<AdbDeviceView>(nullptr, fake.adb());
        view->set_mode(mode);
        view->resize(size);
        view->show();
        view->set_device(serial);
        return view;
    }

  private slots:
    void raw_screenshots_data() {
        QTest::addColumn<quint32>("format");
        QTest::addColumn<int>("header");
        QTest::addColumn<QByteArray>("pixel");
        // The least a row of three pixels can take: 3 × 4 = 12 bytes for the four-byte formats, 3
        // × 3 = 9 for RGB 888 and 3 × 2 = 6 for RGB 565.
        QTest::addColumn<int>("bpl");
        QTest::addColumn<int>("qformat");
        QTest::newRow("RGBA, 12-byte header")
            << 1u << 12 << QByteArray("\1\2\3\4", 4) << 12 << int(QImage::Format_RGBA8888);
        QTest::newRow("RGBA, 16-byte header")
            << 1u << 16 << QByteArray("\1\2\3\4", 4) << 12 << int(QImage::Format_RGBA8888);
        QTest::newRow("RGBX") << 2u << 16 << QByteArray("\1\2\3\4", 4) << 12 << int(QImage::Format_RGBX8888);
        QTest::newRow("RGB 888") << 3u << 16 << QByteArray("\1\2\3", 3) << 9 << int(QImage::Format_RGB888);
        QTest::newRow("RGB 565") << 4u << 16 << QByteArray("\1\2", 2) << 6 << int(QImage::Format_RGB16);
        QTest::newRow("unknown code reads as RGBA")
            << 7u << 16 << QByteArray("\1\2\3\4", 4) << 12 << int(QImage::Format_RGBA8888);
    }
    void raw_screenshots() {
        QFETCH(quint32, format);
        QFETCH(int, header);
        QFETCH(QByteArray, pixel);
        QFETCH(int, bpl);
        QFETCH(int, qformat);
        const QImage image = screen::decode_raw(hd::test::raw_screen(3, 2, format, header, pixel));
        QCOMPARE(image.size(), QSize(3, 2));
        QCOMPARE(int(image.format()), qformat);
        // A lower bound and not an equality, because QImage may pad its rows: a 9-byte RGB 888 row
        // takes 12 bytes when aligned to four.
        QCOMPARE(int(image.bytesPerLine()) >= bpl, true);
        // Reads the second row, whose start depends on the row length being right, and compares
        // its first pixel byte for byte, so a swapped channel order would show.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(image.constScanLine(1)), pixel.size()), pixel);
    }
    void raw_screenshots_refused() {
        // Eleven bytes are one fewer than the shorter of the two header forms, so not even the
        // header can be read.
        QVERIFY(screen::decode_raw(QByteArray(11, 0)).isNull());
        QVERIFY(screen::decode_raw(hd::test::raw_screen(0, 2, 1, 16, "")).isNull());
        QByteArray wide = hd::test::raw_screen(1, 1, 1, 12, QByteArray(4, 1));
        // The width is the first header field, low byte first: 0x11 + 0x27 × 256 = 17 + 9984 =
        // 10001. The two higher bytes are still zero from the width of 1.
        wide[0] = char(0x11);
        wide[1] = char(0x27); // 10001 wide
        QVERIFY(screen::decode_raw(wide).isNull());
        QByteArray cut = hd::test::raw_screen(4, 4, 1, 16, QByteArray(4, 1));
        // 4 × 4 pixels of 4 bytes are 64, and with the 16-byte header 80. Taking off 17 leaves 63,
        // fewer than the pixels alone need.
        cut.chop(17); // one byte short of the pixels, whatever the header
        QVERIFY(screen::decode_raw(cut).isNull());
    }
    void gzip_is_bounded() {
        QProcess gz;
        gz.start("gzip", {"-1", "-c"});
        // A run of one byte packs down to very little, so the limit passed to gunzip has to be
        // measured on the unpacked size for the 50000 case below to be refused.
        gz.write(QByteArray(100000, 'a'));
        // gzip reads its standard input to the end; without closing the channel it would go on
        // waiting and never finish.
        gz.closeWriteChannel();
        QVERIFY(gz.waitForFinished());
        const QByteArray packed = gz.readAllStandardOutput();
        QCOMPARE(screen::gunzip(packed, 200000)->size(), 100000);
        QVERIFY(!screen::gunzip(packed, 50000)); // larger than any screenshot could be
        // A stream that breaks off half way gives no result at all, not the part that could be
        // unpacked.
        QVERIFY(!screen::gunzip(packed.left(packed.size() / 2), 200000));
        QVERIFY(!screen::gunzip("not gzip", 200000));
    }

    void mapping_data() {
        QTest::addColumn<QRect>("painted");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("display"); // empty: unread
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QPoint>("device"); // (-1,-1): none
        // The point lies (400, 180) inside the painted area. The frame is wider than high and the
        // display is not, so the display counts as 2400 × 1080: 400 / 800 × 2400 = 1200 and 180 /
        // 360 × 1080 = 540.
        QTest::newRow("landscape frame of a portrait display")
            << QRect(0, 100, 800, 360) << QSize(800, 360) << QSize(1080, 2400) << QPoint(400, 280)
            << QPoint(1200, 540);
        // The frame's 720 × 1600 plays no part in the scale, only its orientation does: (180, 400)
        // inside a 360 × 800 area becomes 180 / 360 × 1080 = 540 and 400 / 800 × 2400 = 1200.
        QTest::newRow("reduced video, display coordinates")
            << QRect(10, 0, 360, 800) << QSize(720, 1600) << QSize(1080, 2400) << QPoint(190, 400)
            << QPoint(540, 1200);
        QTest::newRow("no display: the frame's own size")
            << QRect(0, 0, 360, 800) << QSize(360, 800) << QSize() << QPoint(36, 80) << QPoint(36, 80);
        // The area starts at x = 10, so x = 5 falls in the margin beside the picture and maps to
        // no device point.
        QTest::newRow("outside the frame") << QRect(10, 0, 360, 800) << QSize(360, 800) << QSize(360, 800)
                                           << QPoint(5, 400) << QPoint(-1, -1);
    }
    void mapping() {
        QFETCH(QRect, painted);
        QFETCH(QSize, frame);
        QFETCH(QSize, display);
        QFETCH(QPoint, point);
        QFETCH(QPoint, device);
        // The table holds plain values, so an empty size stands for a display not yet known, and
        // (-1, -1) below stands for a refused point.
        const auto got = screen::map_to_device(
            point, painted, frame, display.isEmpty() ? std::nullopt : std::optional<QSize>(display));
        QCOMPARE(got.value_or(QPoint(-1, -1)), device);
    }

    void text_commands_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("commands");
        // The device's input text command reads %s as a space, which is why a space is sent in
        // that form.
        QTest::newRow("space") << " " << QStringList{"input text '%s'"};
        // Inside single quotes a shell cannot escape an apostrophe, so the quote is closed, an
        // escaped apostrophe added and the quote opened again. With nothing around it, this leaves
        // an empty pair of quotes on either side.
        QTest::newRow("apostrophe") << "'" << QStringList{"input text ''\\'''"};
        // Sent whole, a typed %s would arrive as a space. Splitting between the two characters
        // puts the percent sign at the end of one command and the s at the start of the next, so
        // neither holds the pair.
        QTest::newRow("typed %s stays") << "a%sb" << QStringList{"input text 'a%'", "input text 'sb'"};
        QTest::newRow("control characters dropped") << "a\x01\x7f" << QStringList{"input text 'a'"};
        // Text made up of control characters alone gives an empty list, not a command with an
        // empty argument.
        QTest::newRow("nothing left") << "\x02" << QStringList{};
    }
    void text_commands() {
        QFETCH(QString, text);
        QFETCH(QStringList, commands);
        QStringList got;
        for (const QStringList& c : screen::text_commands(text))
            got << c.join(' ');
        QCOMPARE(got, commands);
    }

    // ---- picture sources

    void forced_screenshots_are_gzip_wrapped() {
        FakeAdb fake(sandbox_);
        screen_device(fake, "M1", 36, 80);
        auto view = shown_view(fake, "M1", "screencap", QSize(360, 400));
        // The wait macro keeps the event loop running, which the view needs for its captures to
        // arrive.
        QTRY_VERIFY_WITH_TIMEOUT(!view->frame().isNull(), 60000);
        QCOMPARE(view->frame().size(), QSize(36, 80));
        QCOMPARE(view->source(), QString("screencap"));
        QVERIFY(fake.calls_with("exec-out screencap | toybox gzip -1") >= 1);
        // With the mode forced to screencap the recorder is not even tried.
        QCOMPARE(fake.calls_with("screenrecord"), 0);
        // The spy is attached after the first frame, so the signal it waits for has to come from a
        // view that goes on running.
        QSignalSpy fps(view.get(), &AdbDeviceView::fpsChanged);
        QVERIFY(fps.wait(5000));
        view->stop();
    }

    void a_broken_gzip_switches_the_device_to_plain_captures() {
        FakeAdb fake(sandbox_);
        screen_device(fake, "M2", 36, 80);
        // Makes the fake device's gzip give output that cannot be unpacked, while its plain
        // capture still works.
        hd::test::write_text(fake.dev("M2", "gzip"), "broken");
        auto view = shown_view(fake, "M2", "screencap", QSize(360, 400));
        QTRY_VERIFY_WITH_TIMEOUT(!view->frame().isNull(), 60000);
        view->stop();
        // This copy also marks a place in the log: its length is used below to separate the first
        // view's calls from the second's.
        const QList<QStringList> calls = fake.log();
        QStringList lines;
        for (const QStringList& c : calls)
            if (c.contains("exec-out")) lines << c.last();
        QCOMPARE(lines.first(), QString("screencap | toybox gzip -1"));
        QVERIFY(lines.size() >= 2);
        // One failed attempt is enough: from the second capture on, no line may ask for gzip
        // again.
        for (const QString& l : lines.mid(1))
            QCOMPARE(l, QString("screencap"));
        // Another view of that device captures plain from the start.
        auto second = shown_view(fake, "M2", "screencap", QSize(360, 400));
        QTRY_VERIFY_WITH_TIMEOUT(!second->frame().isNull(), 60000);
        second->stop();
        QStringList later;
        // Looks only at calls made since the first view stopped. The first of them must already be
        // plain, so what was learned about the device has to be kept outside the view that learned
        // it.
        for (const QStringList& c : fake.log().mid(calls.size()))
            if (c.contains("exec-out")) later << c.last();
        QVERIFY(!later.isEmpty());
        for (const QString& l : later)
            QCOMPARE(l, QString("screencap"));
    }

    void h264_when_the_recorder_works() {
        FakeAdb fake(sandbox_);
        screen_device(fake, "M3", 720, 1600);
        fake.set_json("M3", "screenrecord.json",
                      QJsonObject{{"files", QJsonObject{{"", hd::test::h264_fixture(720, 1600, 12)}}}});
        auto view = shown_view(fake, "M3", "auto", QSize(360, 800));
        QTRY_VERIFY_WITH_TIMEOUT(!view->frame().isNull(), 60000);
        QCOMPARE(view->source(), QString("h264"));
        QCOMPARE(view->frame().size(), QSize(720, 1600));
        // While the stream delivers, no screenshot may be taken beside it.
        QCOMPARE(fake.calls_with("exec-out screencap"), 0);
        // Hiding ends the stream; showing starts it again.
        view->hide();
        // Read with no wait in between: hide() has to clear the source before it returns, and
        // show() has to set it again in the same way.
        QCOMPARE(view->source(), QString());
        view->show();
        QCOMPARE(view->source(), QString("h264"));
        view->stop();
    }

    void switching_devices_while_the_stream_waits_on_adb() {
        // Both devices answer their screen size only after half a minute: every switch finds the
        // stream's thread inside that call.
        FakeAdb fake(sandbox_);
        for (const QString serial : {"SA", "SB"}) {
            screen_device(fake, serial, 720, 1600);
            // Holds back the answer to wm size for 30000 ms, far longer than a switch takes, so
            // the old thread is still blocked when the next device is set.
            fake.set_prop(serial, "stall", QJsonObject{{"wm size", 30000}});
            fake.set_json(serial, "screenrecord.json",
                          QJsonObject{{"files", QJsonObject{{"", hd::test::h264_fixture(720, 1600, 12)}}}});
        }
        auto view = shown_view(fake, "SA", "auto", QSize(360, 800));
        // The source is named as soon as the device is set, before any frame exists. Without a
        // decoder the stream cannot be chosen and the test is skipped.
        QVERIFY(view->source() == QString("h264") || !h264_available());
        if (!h264_available()) QSKIP("no H.264 decoder");
        for (int round = 0; round < 12; ++round) {
            const QString serial = round % 2 ? "SB" : "SA";
            // Counted before the switch, so that the two new questions are told apart from those
            // of earlier rounds. Round 0 uses the device that shown_view() has already set and
            // therefore starts from zero.
            const int asked = round == 0 ? 0 : fake.calls_with(serial + " shell wm size");
            if (round > 0) view->set_device(serial);
            // The screen-size question is under way (from the stream and the readout).
            QTRY_VERIFY_WITH_TIMEOUT(fake.calls_with(serial + " shell wm size") >= asked + 2, 90000);
        }
        // Closing the view while the last one waits: no abort, and the threads end soon.
        view.reset();
        // A blocked thread may outlive its view, so the test waits for the count of such threads
        // to reach zero. Sixty seconds leave room for the 30-second answer they may be waiting
        // for.
        QTRY_COMPARE_WITH_TIMEOUT(retired_threads_running(), 0, 60000);
    }

    void falls_back_when_the_recorder_yields_nothing_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("auto") << "auto";
        QTest::newRow("h264 too") << "h264";
    }
    void falls_back_when_the_recorder_yields_nothing() {
        QFETCH(QString, mode);
        FakeAdb fake(sandbox_);
        // Each row gets a device of its own, so the recordings counted below belong to that mode
        // alone.
        const QString serial = "M4" + mode;
        screen_device(fake, serial, 36, 80);
        fake.set_json(serial, "screenrecord.json", QJsonObject{{"files", QJsonObject{}}});
        auto view = shown_view(fake, serial, mode, QSize(360, 400));
        QTRY_VERIFY_WITH_TIMEOUT(!view->frame().isNull(), 90000);
        QCOMPARE(view->source(), QString("screencap"));
        // The recorder is started exactly four times before screenshots take over. Forcing h264
        // changes neither the count nor the fall-back.
        QCOMPARE(fake.recordings(serial).size(), 4);
        view->stop();
    }

    void a_silent_device_is_waited_for_ever_more_slowly() {
        FakeAdb fake(sandbox_);
        fake.add_device("M5"); // no screen.raw: every capture is empty
        auto view = shown_view(fake, "M5", "screencap", QSize(360, 400));
        // Attached after the device was set, so it misses what was sent until then. Only the last
        // message matters here, and it has to be the waiting one.
        QSignalSpy status(view.get(), &AdbDeviceView::statusChanged);
        QTRY_VERIFY_WITH_TIMEOUT(view->retry_ms() >= screen::MAX_RETRY_MS, 90000);
        QVERIFY(!status.isEmpty());
        QCOMPARE(status.last().at(0).toString(),
                 QString("Waiting for the device — is USB debugging authorised?"));
        // Doubling from 4 ms to a second takes eight failures; a loop without back-off would have
        // made hundreds of captures in the same time.
        QVERIFY(fake.calls_with("exec-out") < 20);
        view->stop();
    }

    // ---- input

    void gestures_data() {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<int>("held");
        QTest::addColumn<QStringList>("sent");
        // Distance is the sum of both axes: 6 + 6 = 12 stays a tap at the press point, while 7 + 6
        // = 13 in the next row becomes a swipe to the release point.
        QTest::newRow("12 px is still a tap")
            << QPoint(100, 200) << QPoint(106, 206) << 150 << QStringList{"tap", "100", "200"};
        QTest::newRow("13 px is a swipe") << QPoint(100, 200) << QPoint(107, 206) << 150
                                          << QStringList{"swipe", "100", "200", "107", "206", "150"};
        // A long press is sent as a swipe that starts and ends at one point, with the hold time of
        // 400 ms as its duration.
        QTest::newRow("held still is a long press")
            << QPoint(100, 200) << QPoint(100, 200) << 400
            << QStringList{"swipe", "100", "200", "100", "200", "400"};
        // The release at (-50, 900) is off the 360 × 800 picture and maps to no device point. With
        // the press point in its place the distance is zero, and 150 ms is short enough for a tap.
        QTest::newRow("released outside ends at the press point")
            << QPoint(100, 200) << QPoint(-50, 900) << 150 << QStringList{"tap", "100", "200"};
    }
    void gestures() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(int, held);
        QFETCH(QStringList, sent);
        FakeAdb fake(sandbox_);
        screen_device(fake, "I1", 360, 800);
        auto view = shown_view(fake, "I1", "screencap", QSize(360, 800));
        QTRY_VERIFY_WITH_TIMEOUT(!view->frame().isNull(), 60000);
        // The display size is read separately from the picture, so a frame alone does not mean
        // that it is known.
        QTRY_VERIFY(view->display().has_value());
        // Paints at once so that painted_rect() matches the current frame; the mapping of mouse
        // points rests on it. View, picture and display are all 360 × 800 here, so points go
        // through unchanged.
        view->repaint();
        QCOMPARE(view->painted_rect(), QRect(0, 0, 360, 800));
        QSignalSpy pressed(view.get(), &AdbDeviceView::pressed);
        mouse(view.get(), QEvent::MouseButtonPress, from, 1000);
        mouse(view.get(), QEvent::MouseMove, to, 1000 + quint64(held) / 2);
        mouse(view.get(), QEvent::MouseButtonRelease, to, 1000 + quint64(held));
        QCOMPARE(pressed.count(), 1);
        // Press, move and release together make one command, sent after the release.
        QTRY_COMPARE_WITH_TIMEOUT(fake.input_log("I1").size(), 1, 60000);
        QCOMPARE(fake.input_log("I1").at(0), sent);
        view->stop();
    }

    void a_turned_screen_maps_to_display_coordinates() {
        FakeAdb fake(sandbox_);
        screen_device(fake, "I2", 240, 108); // the picture is landscape
        // Replaces the size that screen_device() wrote, giving a portrait display under a
        // landscape picture. It has to happen before the view exists and asks for it.
        fake.set_prop("I2", "wm size", "Physical size: 1080x2400\n");
        auto view = shown_view(fake, "I2", "screencap", QSize(480, 216));
        QTRY_VERIFY_WITH_TIMEOUT(!view->frame().isNull(), 60000);
        QTRY_VERIFY(view->display().has_value());
        view->repaint();
        // QRect::center() rounds down: for 480 × 216 it gives (239, 107). Adding one gives (240,
        // 108), which is 240 / 480 × 2400 = 1200 and 108 / 216 × 1080 = 540 on the turned display.
        const QPoint middle = view->painted_rect().center() + QPoint(1, 1);
        QCOMPARE(view->painted_rect().size(), QSize(480, 216));
        mouse(view.get(), QEvent::MouseButtonPress, middle, 10);
        mouse(view.get(), QEvent::MouseButtonRelease, middle, 20);
        QTRY_COMPARE_WITH_TIMEOUT(fake.input_log("I2").size(), 1, 60000);
        QCOMPARE(fake.input_log("I2").at(0), (QStringList{"tap", "1200", "540"}));
        view->stop();
    }

    // The wheel scrolls the device's screen the way it scrolls every other window on this desktop:
    // a notch away from the user brings up what lies above (a finger drawn down the screen).
    void wheel_follows_the_desktop_direction() {
        FakeAdb fake(sandbox_);
        screen_device(fake, "I3", 360, 800);
        auto view = shown_view(fake, "I3", "screencap", QSize(360, 800));
        QTRY_VERIFY_WITH_TIMEOUT(!view->frame().isNull(), 60000);
        QTRY_VERIFY(view->display().has_value());
        view->repaint();
        // Sends one wheel event at (100, 400) and tells whether the view took it; an event left
        // unaccepted is free to go on to a parent widget.
        auto wheel = [&](QPoint angle, QPoint pixel) {
            QWheelEvent e(QPointF(100, 400), view->mapToGlobal(QPointF(100, 400)), pixel, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view.get(), &e);
            return e.isAccepted();
        };
        QVERIFY(wheel(QPoint(0, 120), QPoint()));
        QVERIFY(wheel(QPoint(0, -120), QPoint()));
        wheel(QPoint(), QPoint(40, 0)); // sideways only: the group strip's business
        QTRY_COMPARE_WITH_TIMEOUT(fake.input_log("I3").size(), 2, 60000);
        // One notch is 120 angle units and moves the finger 300 device pixels: up from the user's
        // side is 400 + 300 = 700, the opposite 400 - 300 = 100. The final 120 is the swipe's
        // duration in milliseconds.
        QCOMPARE(fake.input_log("I3").at(0), (QStringList{"swipe", "100", "400", "100", "700", "120"}));
        QCOMPARE(fake.input_log("I3").at(1), (QStringList{"swipe", "100", "400", "100", "100", "120"}));
        // Once the queue is empty nothing more can follow, so the second look at the size shows
        // that the sideways event sent no late command.
        QTRY_COMPARE(view->input()->pending(), 0);
        QCOMPARE(fake.input_log("I3").size(), 2);
        view->stop();
    }

    void wheel_swipes_end_on_the_screen_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("notches");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("end");
        // Positive notches move the finger down at 300 pixels each: 1000 + 300 = 1300.
        QTest::newRow("one notch up, room to spare") << QPoint(500, 1000) << 1 << QSize(1080, 2400) << 1300;
        QTest::newRow("one notch down, room to spare") << QPoint(500, 1000) << -1 << QSize(1080, 2400) << 700;
        // 2000 + 4 × 300 = 3200 is past the end, so the swipe stops on the last row, 2400 - 1 =
        // 2399.
        QTest::newRow("four notches up near the bottom")
            << QPoint(500, 2000) << 4 << QSize(1080, 2400) << 2399;
        // 400 - 4 × 300 = -800 is above the screen, so the swipe stops at 0.
        QTest::newRow("four notches down near the top") << QPoint(500, 400) << -4 << QSize(1080, 2400) << 0;
        // The limit is the height as turned: 900 + 600 = 1500 is cut to 1079, though it would fit
        // in the portrait height of 2400.
        QTest::newRow("a turned screen is shorter") << QPoint(1200, 900) << 2 << QSize(2400, 1080) << 1079;
        // 100 - 300 = -200 is still cut to 0. Without a size there is no lower edge to hold a
        // downward swipe to.
        QTest::newRow("no size known: the top edge only") << QPoint(500, 100) << -1 << QSize() << 0;
    }
    void wheel_swipes_end_on_the_screen() {
        QFETCH(QPoint, at);
        QFETCH(int, notches);
        QFETCH(QSize, screen);
        QFETCH(int, end);
        const QStringList swipe = screen::wheel_swipe(at, notches, screen);
        QCOMPARE(swipe, (QStringList{"input", "swipe", QString::number(at.x()), QString::number(at.y()),
                                     QString::number(at.x()), QString::number(end), "120"}));
    }

    void a_burst_of_wheel_input_is_one_gesture() {
        FakeAdb fake(sandbox_);
        screen_device(fake, "I4", 360, 800);
        // The display is three times the picture: device points are three times the view's.
        fake.set_prop("I4", "wm size", "Physical size: 1080x2400\n");
        // Each command takes 200 ms, so the first swipe is still under way while the other notches
        // and the tap come in and have to queue.
        fake.set_prop("I4", "input_delay_ms", 200);
        auto view = shown_view(fake, "I4", "screencap", QSize(360, 800));
        QTRY_VERIFY_WITH_TIMEOUT(!view->frame().isNull(), 60000);
        QTRY_VERIFY(view->display().has_value());
        view->repaint();
        // Twenty quick notches, then a tap.
        for (int i = 0; i < 20; ++i) {
            QWheelEvent e(QPointF(90, 600), view->mapToGlobal(QPointF(90, 600)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view.get(), &e);
        }
        mouse(view.get(), QEvent::MouseButtonPress, QPoint(180, 400), 10);
        mouse(view.get(), QEvent::MouseButtonRelease, QPoint(180, 400), 20);
        QTRY_COMPARE_WITH_TIMEOUT(view->input()->pending(), 0, 90000);
        // The first notch at once, the rest as one longer swipe, and the tap right after.
        const QList<QStringList> log = fake.input_log("I4");
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0], (QStringList{"swipe", "270", "1800", "270", "1500", "120"}));
        // Nineteen notches would make 5700 pixels, yet the swipe runs from 1800 to 600: a joined
        // swipe is held to 1200 pixels, the length of four notches. The rest is dropped, as the
        // tap comes next.
        QCOMPARE(log[1], (QStringList{"swipe", "270", "1800", "270", "600", "120"}));
        QCOMPARE(log[2], (QStringList{"tap", "540", "1200"}));
        view->stop();
    }

    // A spin of the wheel near the screen's edge joins notches into a swipe longer than the room
    // left: it ends at the edge, never beyond it.
    void joined_wheel_swipes_stay_on_the_screen() {
        FakeAdb fake(sandbox_);
        screen_device(fake, "I5", 360, 800);
        fake.set_prop("I5", "input_delay_ms", 200);
        auto view = shown_view(fake, "I5", "screencap", QSize(360, 800));
        QTRY_VERIFY_WITH_TIMEOUT(!view->frame().isNull(), 60000);
        QTRY_VERIFY(view->display().has_value());
        view->repaint();
        // Ten notches at one point, sent without returning to the event loop, so that those after
        // the first can be joined while its command runs.
        auto spin = [&](QPointF at, int angle) {
            for (int i = 0; i < 10; ++i) {
                QWheelEvent e(at, view->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(view.get(), &e);
            }
        };
        spin(QPointF(100, 700), 120);  // towards the bottom edge
        // Other direction and other place: these notches must not be merged into the swipe still
        // waiting from the first spin.
        spin(QPointF(200, 100), -120); // towards the top edge
        QTRY_COMPARE_WITH_TIMEOUT(view->input()->pending(), 0, 90000);
        const QList<QStringList> log = fake.input_log("I5");
        QVERIFY(log.size() >= 3);
        for (const QStringList& swipe : log) {
            QCOMPARE(swipe.value(0), QStringLiteral("swipe"));
            // The words are swipe, x1, y1, x2, y2 and duration, so index 4 is the row where the
            // finger ends.
            const int end = swipe.value(4).toInt();
            QVERIFY2(end >= 0 && end < 800, qPrintable(swipe.join(' ')));
        }
        // Even a single notch is cut here: 700 + 300 = 1000 becomes 799, the last row of 800.
        QCOMPARE(log.first(), (QStringList{"swipe", "100", "700", "100", "799", "120"}));
        QCOMPARE(log.last().value(4), QStringLiteral("0"));
        view->stop();
    }

    void every_key_goes_to_the_device() {
        // In a window with somewhere else to go, Tab stays with the device, and so does what is
        // typed after it.
        FakeAdb fake(sandbox_);
        fake.add_device("K4");
        // Owns the three widgets below through their parent, and is destroyed before the fake
        // declared above it.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QLineEdit(&window);
        auto* view = new AdbDeviceView(&window, fake.adb());
        auto* after = new QLineEdit(&window);
        layout->addWidget(before);
        layout->addWidget(view);
        layout->addWidget(after);
        view->set_device("K4");
        window.show();
        // A widget has focus only in the active window, so without this the wait for hasFocus()
        // could not succeed.
        QApplication::setActiveWindow(&window);
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        // By default Qt uses these two keys to move focus, which would lead to the line edit after
        // or before the view. The view has to take them before that happens.
        QTest::keyClick(view, Qt::Key_Tab);
        QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(view->hasFocus());
        QTest::keyClicks(view, "ok");
        QTRY_COMPARE_WITH_TIMEOUT(view->input()->pending(), 0, 90000);
        QCOMPARE(fake.input_log("K4").value(0), (QStringList{"keyevent", "61"}));
        QCOMPARE(fake.input_log("K4").value(1), (QStringList{"keycombination", "59", "61"}));
        QCOMPARE(fake.typed("K4"), QStringLiteral("ok"));
        QVERIFY(after->text().isEmpty());
        QVERIFY(before->text().isEmpty());
        view->stop();
    }

    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QStringList>("sent");
        auto event = [](const char* code) { return QStringList{"keyevent", code}; };
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << event("66");
        QTest::newRow("Enter") << int(Qt::Key_Enter) << 0 << event("66");
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << event("67");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << event("4");
        QTest::newRow("Tab") << int(Qt::Key_Tab) << 0 << event("61");
        // Tab with the Shift meta state, as the device's own keyboard sends it.
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier)
                                   << QStringList{"keycombination", "59", "61"};
        // Shift+Tab can arrive as Key_Backtab or as Key_Tab with the modifier; both have to end in
        // the same command.
        QTest::newRow("Tab with Shift held")
            << int(Qt::Key_Tab) << int(Qt::ShiftModifier) << QStringList{"keycombination", "59", "61"};
        QTest::newRow("Left") << int(Qt::Key_Left) << 0 << event("21");
        QTest::newRow("Right") << int(Qt::Key_Right) << 0 << event("22");
        QTest::newRow("Up") << int(Qt::Key_Up) << 0 << event("19");
        QTest::newRow("Down") << int(Qt::Key_Down) << 0 << event("20");
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QStringList, sent);
        FakeAdb fake(sandbox_);
        fake.add_device("K1");
        // The view is neither shown nor given a picture: keys need only a device, unlike mouse
        // points, which need a painted frame.
        AdbDeviceView view(nullptr, fake.adb());
        view.set_device("K1");
        QKeyEvent e(QEvent::KeyPress, key, Qt::KeyboardModifiers(mods));
        QCoreApplication::sendEvent(&view, &e);
        QTRY_COMPARE_WITH_TIMEOUT(fake.input_log("K1").size(), 1, 60000);
        QCOMPARE(fake.input_log("K1").at(0), sent);
    }

    void typing_arrives_exactly_and_in_order() {
        FakeAdb fake(sandbox_);
        fake.add_device("K2");
        // The device takes its time over each command, more for some than others.
        fake.set_prop("K2", "input_delay_ms", 60);
        AdbDeviceView view(nullptr, fake.adb());
        view.set_device("K2");
        // Holds what a shell or the input command would change on the way: an apostrophe, spaces,
        // a typed %s, an ampersand and double quotes.
        const QString text = "it's 100%s & \"ok\"";
        for (QChar c : text) {
            // Key code 0 with a text makes the view go by the characters and not by a special key.
            QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&view, &e);
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &enter);
        for (QChar c : QString("then more")) {
            QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&view, &e);
        }
        QTRY_COMPARE_WITH_TIMEOUT(view.input()->pending(), 0, 90000);
        QCOMPARE(fake.typed("K2"), text + "then more");
        // The Enter went between the two texts.
        const QList<QStringList> log = fake.input_log("K2");
        int enter_at = -1;
        for (int i = 0; i < log.size(); ++i)
            if (log[i] == QStringList{"keyevent", "66"}) enter_at = i;
        // Text must stand on both sides of the Enter. The number of commands is left open, because
        // characters that wait may be joined.
        QVERIFY(enter_at > 0 && enter_at < log.size() - 1);
        QString before;
        for (int i = 0; i < enter_at; ++i)
            before += log[i].value(1).replace("%s", " ");
        QCOMPARE(before, text);
    }

    void several_characters_at_once_are_one_command() {
        FakeAdb fake(sandbox_);
        fake.add_device("K3");
        AdbDeviceView view(nullptr, fake.adb());
        view.set_device("K3");
        QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ab c"));
        // One event can carry several characters, as an input method may deliver them; they must
        // stay one command, with the space coded as %s.
        QCoreApplication::sendEvent(&view, &e);
        QTRY_COMPARE_WITH_TIMEOUT(fake.input_log("K3").size(), 1, 60000);
        QCOMPARE(fake.input_log("K3").at(0), (QStringList{"text", "ab%sc"}));
    }

    void a_command_that_cannot_start_does_not_stall_the_queue() {
        // adb vanished after the view was made: each command fails to start, and the next goes.
        hd::test::Sandbox box;
        const QString gone = box.path("bin/adb");
        hd::test::write_text(gone, "#!/bin/sh\n");
        // The file is a runnable program when set_target() is given its path, and is gone before
        // the first command starts.
        QFile::setPermissions(gone, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        DeviceInput input;
        input.set_target(gone, "G1");
        QFile::remove(gone);
        // Attached before the first command, so that an early idle signal is not missed.
        QSignalSpy idle(&input, &DeviceInput::idle);
        input.send_key(KEY_HOME);
        input.send_key(KEY_BACK);
        // QProcess reports a failed start as an error and sends no finished signal, so a queue
        // that went on only after finished would stop at the first of these three.
        input.type_text("abc");
        // The queue reports idle only after the last command's end has been handled.
        QTRY_VERIFY_WITH_TIMEOUT(!idle.isEmpty(), 60000);
        QCOMPARE(input.pending(), 0);
    }

    void no_device_sends_nothing() {
        FakeAdb fake(sandbox_);
        AdbDeviceView view(nullptr, fake.adb());
        view.send_key(KEY_HOME);
        QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(&view, &e);
        // No wait is needed: with no device set, neither the key nor the text may enter the queue.
        // The empty log shows that making the view does not call adb either.
        QCOMPARE(view.input()->pending(), 0);
        QVERIFY(fake.log().isEmpty());
    }
};

// The class has Q_OBJECT in a .cpp file, so the moc output has to be included after it, or its
// slots and meta-object would not be defined.
HD_TEST_MAIN(DeviceMirrorTest)
#include "tst_device_mirror.moc"
