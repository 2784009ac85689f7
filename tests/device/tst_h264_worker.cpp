// The screen-video thread against a fake device whose recorder serves real H.264 made by ffmpeg:
// the size search and its memory, every picture shown while the screen stands still, the crop of
// a turned screen, and the ways a stream ends.
#include "device/h264_stream.h"
#include "device/h264_worker.h"
#include "tests/device/fake_device.h"
#include "tests/support/test_main.h"

#include <QSignalSpy>

using namespace hd;
using hd::test::FakeAdb;

namespace {

// Decodes a whole stream file in one go, through the same splitter and decoder types the document
// tests elsewhere, to give the picture a correct run must end on. Each decoded picture overwrites
// the one before, so what remains is the final one; a stream with no decodable picture leaves a
// null image.
QImage last_picture(const QString& file) {
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QByteArray stream = f.readAll();
    H264Decoder decoder;
    QImage last;
    // The splitter hands over one unit at a time and the decoder may answer with a picture. Both
    // callbacks capture by reference, so the decoder and the image have to be declared before the
    // splitter that uses them.
    AccessUnitSplitter splitter([&](const QByteArray& u) { decoder.decode(u, [&](QImage i) { last = i; }); });
    splitter.feed(stream.constData(), stream.size());
    // No more data follows the final picture, so finish() has to tell the splitter that the input
    // has ended; without it a unit still held back would be lost.
    splitter.finish();
    return last;
}

// Filled by the frameReady lambda: the newest picture and how many arrived.
struct Received {
    QImage last;
    int count = 0;
};

} // namespace

// The sandbox is shared by the test functions, and a working size is looked up by serial outside
// the worker. So each function uses serials of its own: reusing one would let a remembered size or
// old recordings leak into the next test.
class H264WorkerTest : public QObject {
    Q_OBJECT
    hd::test::Sandbox sandbox_;
    // Path of a 720x1600 stream with 12 pictures, made once in initTestCase and then served to
    // several fake devices.
    QString small_;

  private slots:
    // Qt Test runs this before the other slots and runs none of them if it fails, so a machine
    // without a usable decoder or encoder reports one failure here and no long timeouts later.
    void initTestCase() {
        QVERIFY(h264_available());
        small_ = hd::test::h264_fixture(720, 1600, 12);
        QVERIFY(!small_.isEmpty());
    }

    void finds_a_size_the_encoder_takes_and_remembers_it() {
        FakeAdb fake(sandbox_);
        fake.add_device("S1");
        // The encoder refuses the native size but takes 0.67 of it.
        fake.set_json("S1", "screenrecord.json", QJsonObject{{"files", QJsonObject{{"720x1600", small_}}}});
        H264Worker worker(fake.adb(), "S1");
        Received got;
        // With this as the context object, the lambda runs in the test's thread while
        // QTRY_VERIFY_WITH_TIMEOUT spins the event loop, so got needs no lock.
        connect(&worker, &H264Worker::frameReady, this, [&](const QImage& i) {
            got.last = i;
            ++got.count;
        });
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(got.count > 0, 60000);
        QCOMPARE(got.last.size(), QSize(720, 1600));
        QCOMPARE(working_size("S1"), std::optional<QString>("720x1600"));
        worker.stop();
        // Checked straight after stop() with no wait between: stop() may return only once the
        // thread has ended.
        QVERIFY(worker.isFinished());
        const QList<QStringList> runs = fake.recordings("S1");
        // A lower bound, because the worker may begin another recording before it is stopped.
        QVERIFY(runs.size() >= 2);
        QVERIFY(!runs[0].contains("--size")); // native first
        QCOMPARE(runs[1].mid(runs[1].indexOf("--size"), 2), (QStringList{"--size", "720x1600"}));
        // Pins the order of the options up to --size itself; the value after it is covered by the
        // comparison before.
        QCOMPARE(runs[1].mid(0, 6), (QStringList{"--output-format=h264", "--bit-rate", "8000000",
                                                 "--time-limit", "180", "--size"}));
        QCOMPARE(runs[1].last(), QString("-"));

        // A second stream for the same device starts at the stored size without searching.
        const int before = fake.recordings("S1").size();
        // A new object, so the size it starts with can only come from what is stored for the
        // serial, not from the first worker's members.
        H264Worker again(fake.adb(), "S1");
        QSignalSpy frames(&again, &H264Worker::frameReady);
        again.start();
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, 60000);
        again.stop();
        // Drops the runs of the first worker, so later[0] is the second worker's very first
        // recording. Had it searched again, that run would have had no size.
        const QList<QStringList> later = fake.recordings("S1").mid(before);
        QVERIFY(!later.isEmpty());
        QVERIFY(later[0].contains("720x1600"));
    }

    void a_still_screen_shows_its_last_picture_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("frames");
        QTest::newRow("720x1600") << 720 << 1600 << 12;
        // Pictures larger than the pipe arrive in several reads: none may be cut short.
        QTest::newRow("1080x2400") << 1080 << 2400 << 30;
    }
    void a_still_screen_shows_its_last_picture() {
        // The pictures, then the recorder holds: the last must be shown during the pause, not
        // only once another begins, and whole (a picture cut short spoils the ones after it).
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, frames);
        const QString stream = hd::test::h264_fixture(width, height, frames);
        FakeAdb fake(sandbox_);
        fake.add_device("S2");
        fake.set_json("S2", "screenrecord.json",
                      QJsonObject{{"files", QJsonObject{{"", stream}}}, {"fps", 60}});
        fake.set_prop("S2", "wm size", QStringLiteral("Physical size: %1x%2\n").arg(width).arg(height));
        // Decoded ahead of the worker's run, from the same file the recorder serves, so the two
        // images can be compared pixel by pixel.
        const QImage expected = last_picture(stream);
        H264Worker worker(fake.adb(), "S2");
        QImage last;
        connect(&worker, &H264Worker::frameReady, this, [&](const QImage& i) { last = i; });
        worker.start();
        // The fake's frames_sent file grows by one byte per picture, so its size is the count.
        // Waiting for it first separates slow sending, allowed 90 s, from the worker's own delay,
        // allowed 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(fake.dev("S2", "frames_sent")).size() == frames, 90000);
        // The null check matters: two null images compare equal, so a stream that decodes to
        // nothing would otherwise pass.
        QTRY_VERIFY_WITH_TIMEOUT(!last.isNull() && last == expected, 10000);
        worker.stop();
    }

    void a_turned_screen_loses_its_bars() {
        FakeAdb fake(sandbox_);
        fake.add_device("S3");
        fake.set_json("S3", "screenrecord.json", QJsonObject{{"files", QJsonObject{{"720x1600", small_}}}});
        fake.set_prop("S3", "dumpsys display",
                      "mOverrideDisplayInfo=DisplayInfo{\"Built-in\", rotation 1, x}\n");
        // Storing the size beforehand lets the worker start at the one size the fake serves, so
        // the test is about the crop and not the search.
        set_working_size("S3", QStringLiteral("720x1600"));
        H264Worker worker(fake.adb(), "S3");
        QImage last;
        connect(&worker, &H264Worker::frameReady, this, [&](const QImage& i) { last = i; });
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(!last.isNull(), 60000);
        // A sideways 1600x720 screen fitted into a picture 720 wide is 720 * 720 / 1600 = 324
        // high; the rest of the 1600 rows are bars.
        QCOMPARE(last.size(), QSize(720, 324));
        worker.stop();
    }

    void endings_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no size works") << false << "screenrecord produced no frames";
        QTest::newRow("stored size stops working") << true << "screenrecord stopped producing frames";
    }
    // The recorder has no stream for any size, so both rows must end by themselves with one
    // failure and no picture. The reason tells a search that found nothing from a stored size that
    // no longer works.
    void endings() {
        QFETCH(bool, stored);
        QFETCH(QString, reason);
        FakeAdb fake(sandbox_);
        const QString serial = stored ? "E2" : "E1";
        fake.add_device(serial);
        fake.set_json(serial, "screenrecord.json", QJsonObject{{"files", QJsonObject{}}});
        if (stored) set_working_size(serial, QStringLiteral("528x1200"));
        H264Worker worker(fake.adb(), serial);
        QSignalSpy failed(&worker, &H264Worker::failed);
        QSignalSpy frames(&worker, &H264Worker::frameReady);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), 90000);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), reason);
        QCOMPARE(frames.count(), 0);
        // After a failed search nothing may be stored, and a stored size that failed must be
        // forgotten, so that the next stream searches afresh.
        QCOMPARE(working_size(serial), std::optional<QString>());
        if (!stored) QCOMPARE(fake.recordings(serial).size(), 4); // native and three smaller sizes
    }

    void stopping_during_the_search_is_silent() {
        FakeAdb fake(sandbox_);
        fake.add_device("E3");
        // The native size streams nothing and holds: the worker waits in its first recording.
        hd::test::write_text(fake.dev("E3", "empty.h264"), "");
        fake.set_json("E3", "screenrecord.json",
                      QJsonObject{{"files", QJsonObject{{"", fake.dev("E3", "empty.h264")}}}});
        H264Worker worker(fake.adb(), "E3");
        QSignalSpy failed(&worker, &H264Worker::failed);
        worker.start();
        // One logged recording shows that the worker has got as far as its first run, so stop()
        // really interrupts the search.
        QTRY_VERIFY_WITH_TIMEOUT(fake.recordings("E3").size() == 1, 60000);
        worker.stop();
        QVERIFY(worker.isFinished());
        // Lets anything still queued for this thread arrive before the failures are counted.
        QCoreApplication::processEvents();
        QCOMPARE(failed.count(), 0);
        QCOMPARE(working_size("E3"), std::optional<QString>());
    }

    // Counts recordings against a clock: five runs can't be reached before the growing pauses
    // between them have passed.
    void a_recorder_that_keeps_dying_is_not_restarted_in_a_tight_loop() {
        FakeAdb fake(sandbox_);
        fake.add_device("E4");
        // Every run gives one picture and exits at once.
        fake.set_json(
            "E4", "screenrecord.json",
            QJsonObject{{"files", QJsonObject{{"", small_}}}, {"frames", 1}, {"after", "exit"}, {"fps", 0}});
        H264Worker worker(fake.adb(), "E4");
        QSignalSpy frames(&worker, &H264Worker::frameReady);
        QElapsedTimer clock;
        clock.start();
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(fake.recordings("E4").size() >= 5, 90000);
        // Read before stop(), so the time needed to end the thread doesn't count. Polling can only
        // make the figure larger, so the lower bound doesn't fail on a slow machine.
        const qint64 elapsed = clock.elapsed();
        worker.stop();
        // Runs 3 to 5 wait 100, 200 and 400 ms after the one before at the least.
        QVERIFY2(elapsed >= 700, qPrintable(QString::number(elapsed)));
        QVERIFY(frames.count() >= 1);
    }

    // The program path doesn't exist, so starting it fails. The first signal carries the system's
    // own words, and the last is the summary given when the search is over.
    void no_adb_fails_with_the_system_reason() {
        H264Worker worker(sandbox_.path("no-such-adb"), "X1");
        QSignalSpy failed(&worker, &H264Worker::failed);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), 60000);
        QVERIFY(failed.count() >= 2);
        QCOMPARE(failed.last().at(0).toString(), QString("screenrecord produced no frames"));
        QVERIFY(failed.first().at(0).toString().contains("No such file"));
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included after
// it.
HD_TEST_MAIN(H264WorkerTest)
#include "tst_h264_worker.moc"
