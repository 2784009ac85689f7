// The screen stream's pieces without a device: cutting the byte stream into pictures, decoding
// them with the real FFmpeg (opened with the first decoder, not at start), the recorder's sizes
// and the crop of a turned screen.
#include "device/adb.h"
#include "device/h264_stream.h"
#include "tests/device/fake_device.h"
#include "tests/support/test_main.h"

#include <QRandomGenerator>

using namespace hd;

// Lets a test table carry an optional rectangle as a column. It has to stand at global scope,
// before the first use of the type in one.
Q_DECLARE_METATYPE(std::optional<QRect>)

namespace {

// A file that cannot be opened gives an empty array, which the picture counts in the tests then
// expose.
QByteArray read_all(const QString& file) {
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The stream's units as the recorder writes them: split at each access unit delimiter.
QList<QByteArray> recorder_writes(const QByteArray& stream) {
    QList<QByteArray> out;
    // start is where the current unit begins, i where the search goes on.
    qsizetype start = 0, i = 0;
    while (true) {
        // The length is given because the start code begins with zero bytes, at which a plain C
        // string would end.
        const qsizetype j = stream.indexOf(QByteArrayView("\0\0\1", 3), i);
        // No start code left, or no header byte after it: the remainder belongs to the last unit.
        if (j < 0 || j + 3 >= stream.size()) break;
        // The low five bits of the header byte are the unit's type and 9 is the delimiter. A key
        // picture's 0x65 gives 5 and is passed over.
        if ((uchar(stream[j + 3]) & 0x1f) == 9) {
            // A start code may have a fourth, leading zero, which belongs to the new unit. With
            // zeros at 100 to 102 and the 1 at 103, the search finds 101 and the cut goes to 100.
            const qsizetype s = (j > 0 && stream[j - 1] == 0) ? j - 1 : j;
            // A delimiter at the very start of the stream would otherwise yield an empty first
            // unit.
            if (s > start) out << stream.mid(start, s - start);
            start = s;
        }
        i = j + 3;
    }
    // The last unit has no delimiter after it to close it. An empty stream therefore gives one
    // empty entry, not an empty list.
    out << stream.mid(start);
    return out;
}

// Looks through the process's own memory map, which is a Linux facility. Where it cannot be opened
// the answer is false.
bool ffmpeg_mapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libavcodec.so");
}

} // namespace

class H264StreamTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this before the other tests, the only point where FFmpeg can still be expected
    // to be absent. h264_available() is what loads it, so the first check must stay above that
    // call.
    void initTestCase() {
        // A process that has not decoded yet has none of FFmpeg's libraries mapped.
        QVERIFY(!ffmpeg_mapped());
        QVERIFY2(h264_available(), "FFmpeg's H.264 decoder is needed here");
        QVERIFY(ffmpeg_mapped());
        QVERIFY(!hd::test::h264_fixture(720, 1600, 12).isEmpty());
    }

    void each_picture_decodes_when_its_last_byte_arrives() {
        // The recorder writes one picture, then nothing until the screen changes: every picture
        // must come out before the next one starts, with the quiet pipe as its only end mark.
        const QList<QByteArray> writes = recorder_writes(read_all(hd::test::h264_fixture(720, 1600, 12)));
        QCOMPARE(writes.size(), 12);
        // Declared before the splitter, whose callback refers to it, so it is destroyed after it.
        H264Decoder decoder;
        int pictures = 0;
        AccessUnitSplitter splitter([&](const QByteArray& unit) {
            decoder.decode(unit, [&](QImage image) {
                QCOMPARE(image.format(), QImage::Format_RGB888);
                QCOMPARE(image.size(), QSize(720, 1600));
                ++pictures;
            });
        });
        for (int i = 0; i < writes.size(); ++i) {
            splitter.feed(writes[i].constData(), writes[i].size());
            splitter.flush_idle(); // the pipe goes quiet
            // Compared after each write, not once at the end: a decoder that held back one picture
            // would give 0 here on the first round.
            QCOMPARE(pictures, i + 1);
        }
        QCOMPARE(splitter.premature_flushes(), 0);
    }

    void any_chunking_gives_every_picture() {
        const QByteArray stream = read_all(hd::test::h264_fixture(720, 1600, 12));
        // The cuts are random, so several rounds reach more positions, such as the middle of a
        // start code.
        for (int round = 0; round < 5; ++round) {
            QList<QByteArray> units;
            AccessUnitSplitter splitter([&](const QByteArray& unit) { units << unit; });
            qsizetype at = 0;
            while (at < stream.size()) {
                // Between 1 and 5000 bytes, never 0, so the loop moves on, and no more than what
                // is left.
                const qsizetype n =
                    std::min<qsizetype>(stream.size() - at, 1 + QRandomGenerator::global()->bounded(5000));
                splitter.feed(stream.constData() + at, n);
                at += n;
            }
            // No further picture follows to mark the end of the last one, so it has to be asked
            // for.
            splitter.finish();
            QCOMPARE(units.size(), 12);
            QCOMPARE(units.join(), stream); // nothing lost, nothing doubled
        }
    }

    void a_picture_cut_short_is_mended() {
        // A picture arrives in two parts with a pause between them, long enough to look like its
        // end. Once its rest arrives the decoder starts again from the key picture, so the
        // pictures after it are whole.
        const QString file = hd::test::h264_fixture(720, 1600, 12);
        const QList<QByteArray> writes = recorder_writes(read_all(file));
        QImage expected;
        {
            // An undisturbed run gives the last picture as it should be. A decoder of its own
            // keeps its state apart from the runs below.
            H264Decoder reference;
            for (const QByteArray& w : writes)
                reference.decode(w, [&](QImage i) { expected = i; });
        }
        // The first, a middle and the last of the twelve pictures. After the last there is no
        // later one to start the repair, so the late bytes alone must do it.
        for (const int cut : {0, 5, 11}) {
            QImage last;
            int pictures = 0;
            ScreenDecoder stream([&](QImage i) {
                last = i;
                ++pictures;
            });
            const int before = stream.idle_ms();
            for (int i = 0; i < writes.size(); ++i) {
                const QByteArray& w = writes[i];
                if (i == cut) {
                    // All but the last 100 bytes, then a quiet moment that passes for the end,
                    // then the rest.
                    stream.feed(w.constData(), w.size() - 100);
                    stream.flush_idle();
                    stream.feed(w.constData() + w.size() - 100, 100);
                } else {
                    stream.feed(w.constData(), w.size());
                }
                stream.flush_idle();
            }
            QCOMPARE(stream.mended(), 1);
            // A cut that came too early makes the decoder wait longer from then on, so the same
            // pause is less likely to fool it again.
            QVERIFY(stream.idle_ms() > before);
            // Starting again from the key picture may show some pictures twice, so twelve is the
            // least, not the exact number.
            QVERIFY(pictures >= 12);
            QVERIFY2(last == expected, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        }
    }

    void crop_cuts_the_bars() {
        const QList<QByteArray> writes = recorder_writes(read_all(hd::test::h264_fixture(720, 1600, 12)));
        H264Decoder decoder;
        // A 1080x2400 screen turned sideways on a 720x1600 canvas fills the width and 720 * 1080 /
        // 2400 = 324 rows.
        decoder.set_crop(letterbox_crop(DisplaySize{1080, 2400}, "720x1600", 1));
        QImage last;
        AccessUnitSplitter splitter(
            [&](const QByteArray& unit) { decoder.decode(unit, [&](QImage i) { last = i; }); });
        splitter.feed(writes[0].constData(), writes[0].size());
        splitter.flush_idle();
        QCOMPARE(last.size(), QSize(720, 324));
    }

    void garbage_is_dropped() {
        H264Decoder decoder;
        int pictures = 0;
        AccessUnitSplitter splitter(
            [&](const QByteArray& unit) { decoder.decode(unit, [&](QImage) { ++pictures; }); });
        // Fifty pieces that claim to be key pictures, since 0x65 has type 5, but hold no picture
        // data. The length of 19 is 4 bytes of header and 15 of text, and has to be given because
        // of the zeros.
        const QByteArray junk = QByteArray("\0\0\1\x65garbage-garbage", 19).repeated(50);
        splitter.feed(junk.constData(), junk.size());
        splitter.flush_idle();
        const QList<QByteArray> writes = recorder_writes(read_all(hd::test::h264_fixture(720, 1600, 12)));
        for (const QByteArray& w : writes) {
            splitter.feed(w.constData(), w.size());
            splitter.flush_idle();
        }
        // The same splitter and decoder carry on after the junk. One of the twelve pictures may be
        // lost to it, but no more.
        QVERIFY(pictures >= 11);
    }

    void size_candidates_data() {
        QTest::addColumn<int>("w"); // 0: unreadable
        QTest::addColumn<int>("h");
        QTest::addColumn<QStringList>("sizes");
        // Sides are rounded down to a multiple of 16: half of 1080 is 540, which becomes 33 * 16 =
        // 528.
        QTest::newRow("1080x2400") << 1080 << 2400 << QStringList{"", "720x1600", "528x1200", "352x816"};
        QTest::newRow("1440x3120") << 1440 << 3120 << QStringList{"", "960x2080", "720x1552", "480x1056"};
        // Half of 200x300 is 100x150. Both sides are below the floor, so the result is 160x160.
        QTest::newRow("small display floors at 160")
            << 200 << 300 << QStringList{"", "160x192", "160x160", "160x160"};
        // With no display size to scale from, a fixed list is used.
        QTest::newRow("unreadable") << 0 << 0 << QStringList{"", "800x1280", "720x1280", "480x800"};
    }
    void size_candidates() {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QStringList, sizes);
        QCOMPARE(hd::size_candidates(w ? std::optional<DisplaySize>(DisplaySize{w, h}) : std::nullopt),
                 sizes);
    }

    void letterbox_data() {
        QTest::addColumn<int>("w"); // 0: unreadable
        QTest::addColumn<int>("h");
        QTest::addColumn<QString>("canvas");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<std::optional<QRect>>("box");
        QTest::newRow("portrait: no crop") << 1080 << 2400 << "" << 0 << std::optional<QRect>();
        // The turned picture is 1080 wide and 1080 * 1080 / 2400 = 486 high. Centred, it begins at
        // (2400 - 486) / 2 = 957.
        QTest::newRow("turned, native canvas")
            << 1080 << 2400 << "" << 1 << std::optional<QRect>(QRect(0, 957, 1080, 486));
        QTest::newRow("turned, 720x1600")
            << 1080 << 2400 << "720x1600" << 3 << std::optional<QRect>(QRect(0, 638, 720, 324));
        // Upside down keeps the long side where it was, so there are no bars to cut. Only the
        // quarter turns 1 and 3 make them.
        QTest::newRow("upside down") << 1080 << 2400 << "" << 2 << std::optional<QRect>();
        QTest::newRow("square display") << 1000 << 1000 << "" << 1 << std::optional<QRect>();
        QTest::newRow("unreadable display") << 0 << 0 << "" << 1 << std::optional<QRect>();
        // The wide counterpart: the turned picture keeps the full height of 1080 and is 486 wide,
        // so the same 957 is now the left edge.
        QTest::newRow("bars at the sides")
            << 2400 << 1080 << "" << 1 << std::optional<QRect>(QRect(957, 0, 486, 1080));
    }
    void letterbox() {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QString, canvas);
        QFETCH(int, rotation);
        QFETCH(std::optional<QRect>, box);
        // A width of 0 in the table is turned into an absent size, so no row passes a real size of
        // zero.
        QCOMPARE(letterbox_crop(w ? std::optional<DisplaySize>(DisplaySize{w, h}) : std::nullopt, canvas,
                                rotation),
                 box);
    }
};

HD_TEST_MAIN(H264StreamTest)
#include "tst_h264_stream.moc"
