// Snapshot arithmetic without a screen: how many pixels of a grab are sent and what the estimate
// says while dragging, which part of a grab shows a rectangle, and the picker's and bar's
// geometry and words.
#include "chat/screenshot.h"
#include "chat/screenshot_geometry.h"
#include "tests/support/test_main.h"

using namespace hd;
using namespace hd::shot;

namespace {

// A grab whose every pixel tells where it was: red is x, green is y (both modulo 256).
QImage coordinates(int w, int h) {
    // Because the colours wrap, two columns or rows 256 apart look alike: x = 300 has red 44, the
    // same as x = 44. A colour match pins a position only up to that step.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 0));
    return image;
}

} // namespace

// Qt Test runs a slot named like another plus _data first, then calls the test slot once for each
// row it added, with QFETCH reading the columns by name. The class has no fields, so no test
// depends on one that ran before it.
class TestScreenshot : public QObject {
    Q_OBJECT

  private slots:
    // ---- what is sent ----

    void sizing_data() {
        QTest::addColumn<QSize>("points");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<QSize>("sent");
        // Column types are strict: a bare 160 would be streamed as an int and rejected, hence the
        // qint64(...) around each value.
        QTest::addColumn<qint64>("estimate");
        // The costs in this table fit 750 pixels to a token. Here 400 x 300 = 120,000 pixels make
        // 160 tokens, within the budget of 350, so the full grab is sent.
        QTest::newRow("small at 2x keeps its pixels")
            << QSize(200, 150) << 2.0 << QSize(400, 300) << qint64(160);
        // 1200 x 800 pixels would cost 1280 tokens, so the grab is sent at one pixel per point:
        // 240,000 pixels, 320 tokens.
        QTest::newRow("large at 2x drops to points")
            << QSize(600, 400) << 2.0 << QSize(600, 400) << qint64(320);
        // At 1x there is no lower point size to drop to, so the size sent stays. The estimate is
        // still below the plain 1,600,000 / 750 = 2133, so it is not a mere division for large
        // pictures.
        QTest::newRow("beyond the long edge at 1x")
            << QSize(1600, 1000) << 1.0 << QSize(1600, 1000) << qint64(2048);
        QTest::newRow("375x350 at 1x") << QSize(375, 350) << 1.0 << QSize(375, 350) << qint64(175);
        // 750 x 700 pixels would cost 700 tokens, so this falls back to its points and ends up
        // with the same size and cost as the 1x row above.
        QTest::newRow("375x350 at 2x") << QSize(375, 350) << 2.0 << QSize(375, 350) << qint64(175);
        // 560 x 460 = 257,600 pixels come to 343.5 tokens, reported as 343.
        QTest::newRow("280x230 at 2x just fits") << QSize(280, 230) << 2.0 << QSize(560, 460) << qint64(343);
        // 525 x 500 pixels cost exactly 350 tokens: still sharp.
        QTest::newRow("exactly the budget") << QSize(525, 500) << 1.0 << QSize(525, 500) << qint64(350);
    }
    void sizing() {
        QFETCH(QSize, points);
        QFETCH(double, dpr);
        QFETCH(QSize, sent);
        QFETCH(qint64, estimate);
        // The rectangle is given in points and the grab in pixels, so the ratio is applied here.
        // The pixels are never filled in, as only the size is compared.
        const QImage grab(qRound(points.width() * dpr), qRound(points.height() * dpr), QImage::Format_RGB32);
        QCOMPARE(deliverable(grab, dpr).size(), sent);
        // The hd:: is needed because the fetched local variable estimate hides the function of the
        // same name.
        QCOMPARE(hd::estimate(points.width(), points.height(), dpr), estimate);
    }

    void budget_edge_keeps_full_resolution_at_2x() {
        // 525 x 500 pixels at 2x: exactly 350 tokens, so not scaled to its 262 x 250 points.
        QVERIFY(dense_enough(525, 500));
        // 526 x 500 pixels come to 350.67 tokens. Dropping the fraction before comparing with the
        // budget would let this one through.
        QVERIFY(!dense_enough(526, 500));
        const QImage grab(525, 500, QImage::Format_RGB32);
        QCOMPARE(deliverable(grab, 2.0).size(), QSize(525, 500));
    }

    void odd_pixels_halve_to_even() {
        // 301 x 1000 pixels at 2x is over the budget: 150.5 rounds to 150, 500 stays.
        const QImage grab(301, 1000, QImage::Format_RGB32);
        QCOMPARE(deliverable(grab, 2.0).size(), QSize(150, 500));
        const QImage other(303, 1000, QImage::Format_RGB32);
        // 151.5 goes up to 152 while 150.5 above goes down to 150. Both are needed: rounding
        // halves always up or always down would pass one check and fail the other.
        QCOMPARE(deliverable(other, 2.0).size(), QSize(152, 500));
    }

    void shot_attachment_names_and_sizes() {
        // A null grab gives no attachment at all rather than an empty one, so callers must test
        // the result before using it.
        QVERIFY(!shot_attachment(QImage(), 2.0, 1));
        const auto shot = shot_attachment(coordinates(1200, 800), 2.0, 3);
        QVERIFY(shot);
        QCOMPARE(shot->name, QStringLiteral("Screenshot 3"));
        QVERIFY(shot->is_image());
        // The picture travels as encoded bytes in data, not as a file on disk.
        QVERIFY(shot->path.isEmpty());
        // Over the budget at 2x: sent at its 600 x 400 points.
        QCOMPARE(shot->pixels, qint64(600 * 400));
        // Decoding the bytes proves the scaled picture was what got encoded, not just that the
        // pixel count was worked out from the smaller size.
        QCOMPARE(QImage::fromData(shot->data).size(), QSize(600, 400));
    }

    // ---- which pixels show a rectangle ----

    void crop_data() {
        QTest::addColumn<QRect>("area");   // the grabbed screen, in points
        QTest::addColumn<QSize>("pixels"); // the grab's size
        QTest::addColumn<QRect>("rect");   // the rectangle, in desktop points
        QTest::addColumn<QRect>("expect"); // the part of the grab, in pixels
        QTest::newRow("first screen at 1x")
            << QRect(0, 0, 400, 300) << QSize(400, 300) << QRect(10, 20, 30, 40) << QRect(10, 20, 30, 40);
        // The rectangle is in desktop points, so the screen's own origin comes off first: 450 -
        // 400 = 50.
        QTest::newRow("second screen at 1x")
            << QRect(400, 0, 200, 300) << QSize(200, 300) << QRect(450, 10, 20, 20) << QRect(50, 10, 20, 20);
        QTest::newRow("2x grab") << QRect(0, 0, 200, 150) << QSize(400, 300) << QRect(10, 20, 30, 40)
                                 << QRect(20, 40, 60, 80);
        // The ratio is 300 / 200 = 1.5. Position and size are rounded separately: the width is 7.5
        // rounded to 8, whereas taking the rounded edges, 2 and 9, would give 7.
        QTest::newRow("1.5x halves to even") << QRect(0, 0, 200, 100) << QSize(300, 150) << QRect(1, 3, 5, 7)
                                             << QRect(2, 4, 8, 10); // 1.5, 4.5, 7.5, 10.5
        // 200 / 400 would be a ratio of 0.5, but ratios below 1 are raised to 1, so the rectangle
        // is used unscaled.
        QTest::newRow("a grab smaller than points counts as 1x")
            << QRect(0, 0, 400, 300) << QSize(200, 150) << QRect(10, 10, 50, 50) << QRect(10, 10, 50, 50);
        QTest::newRow("cut at the grab's edge")
            << QRect(0, 0, 100, 100) << QSize(100, 100) << QRect(90, 90, 30, 30) << QRect(90, 90, 10, 10);
    }
    void crop() {
        QFETCH(QRect, area);
        QFETCH(QSize, pixels);
        QFETCH(QRect, rect);
        QFETCH(QRect, expect);
        const QImage whole = coordinates(pixels.width(), pixels.height());
        const auto part = crop_region(whole, rect, area);
        QVERIFY(part);
        QCOMPARE(part->size(), expect.size());
        // With the size already matched, the first and last pixels show that the part starts at
        // the right place. QRect::bottomRight() is the last pixel inside the rectangle, which is
        // why the other side uses width - 1 and height - 1.
        QCOMPARE(part->pixel(0, 0), whole.pixel(expect.topLeft()));
        QCOMPARE(part->pixel(part->width() - 1, part->height() - 1), whole.pixel(expect.bottomRight()));
    }

    // Three ways to have nothing to cut: a null grab, an empty rectangle, and a rectangle wholly
    // outside the grabbed area. Each gives no value instead of a null image.
    void crop_of_nothing() {
        QVERIFY(!crop_region(QImage(), QRect(0, 0, 10, 10), QRect(0, 0, 100, 100)));
        QVERIFY(!crop_region(coordinates(100, 100), QRect(), QRect(0, 0, 100, 100)));
        QVERIFY(!crop_region(coordinates(100, 100), QRect(200, 200, 10, 10), QRect(0, 0, 100, 100)));
    }

    void plausible_answers_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<bool>("ok");
        // Against a rectangle of 100 x 80 points.
        QTest::newRow("same size") << QSize(100, 80) << true;
        QTest::newRow("twice each way") << QSize(200, 160) << true;
        QTest::newRow("right width, half the height") << QSize(200, 80) << false;
        // The width says 2x, which asks for a height of 160. 167 is 4.4 percent over and passes;
        // 170 in the next row is 6.3 percent over and fails.
        QTest::newRow("within 5 percent") << QSize(200, 167) << true;
        QTest::newRow("beyond 5 percent") << QSize(200, 170) << false;
        // Both sides agree on a scale of 0.8, so it is the scale itself that is refused. The 4.1
        // of the "beyond four times" row fails the same way at the upper end.
        QTest::newRow("too small a scale") << QSize(80, 64) << false;
        QTest::newRow("four times") << QSize(400, 320) << true;
        QTest::newRow("beyond four times") << QSize(410, 328) << false;
        QTest::newRow("empty") << QSize(0, 0) << false;
    }
    void plausible_answers() {
        QFETCH(QSize, image);
        QFETCH(bool, ok);
        const QImage picture = image.isEmpty() ? QImage() : QImage(image, QImage::Format_RGB32);
        QCOMPARE(plausible(picture, QRect(0, 0, 100, 80)), ok);
        // An empty rectangle gives no scale to compare with, so no picture is accepted for it.
        // This check does not depend on the row.
        QVERIFY(!plausible(QImage(10, 10, QImage::Format_RGB32), QRect()));
    }

    void ratios() {
        QCOMPARE(ratio_of(QImage(800, 10, QImage::Format_RGB32), 400), 2.0);
        // 300 / 400 is below 1 and counts as 1. The same answer covers a null image and a width of
        // zero points, which could not be divided by.
        QCOMPARE(ratio_of(QImage(300, 10, QImage::Format_RGB32), 400), 1.0);
        QCOMPARE(ratio_of(QImage(), 400), 1.0);
        QCOMPARE(ratio_of(QImage(800, 10, QImage::Format_RGB32), 0), 1.0);
    }

    // ---- the picker's geometry ----

    void band_data() {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QRect>("band");
        // On an overlay of 400 x 300.
        QTest::newRow("down and right") << QPoint(10, 20) << QPoint(109, 79) << QRect(10, 20, 100, 60);
        QTest::newRow("up and left") << QPoint(109, 79) << QPoint(10, 20) << QRect(10, 20, 100, 60);
        QTest::newRow("up and right") << QPoint(10, 79) << QPoint(109, 20) << QRect(10, 20, 100, 60);
        QTest::newRow("a click spans one point") << QPoint(5, 5) << QPoint(5, 5) << QRect(5, 5, 1, 1);
        // The pointer is held at the overlay's last point, 399 x 299, so the band covers 390 to
        // 399: 10 wide. On the other side it is held at 0, and 0 to 5 makes 6.
        QTest::newRow("held inside on the right and bottom")
            << QPoint(390, 290) << QPoint(900, 700) << QRect(390, 290, 10, 10);
        QTest::newRow("held inside on the left and top")
            << QPoint(5, 5) << QPoint(-50, -60) << QRect(0, 0, 6, 6);
    }
    void band() {
        QFETCH(QPoint, press);
        QFETCH(QPoint, pos);
        QFETCH(QRect, band);
        QCOMPARE(band_between(press, pos, QSize(400, 300)), band);
    }

    void what_is_taken_data() {
        QTest::addColumn<QRect>("band");
        QTest::addColumn<bool>("taken");
        QTest::newRow("5 x 40") << QRect(0, 0, 5, 40) << false;
        // One short side is enough to refuse a band, however long the other is.
        QTest::newRow("40 x 7") << QRect(0, 0, 40, 7) << false;
        QTest::newRow("8 x 8") << QRect(0, 0, 8, 8) << true;
        QTest::newRow("100 x 60") << QRect(0, 0, 100, 60) << true;
    }
    void what_is_taken() {
        QFETCH(QRect, band);
        QFETCH(bool, taken);
        QCOMPARE(big_enough(band), taken);
    }

    void size_label_words() {
        QCOMPARE(size_label(QSize(100, 60), 1.0), QString::fromUtf8("100 × 60  ·  about 8 tokens"));
        // The label names the size as drawn, while the tokens are the reduced estimate for a large
        // picture, with a comma between thousands.
        QCOMPARE(size_label(QSize(1600, 1000), 1.0), QString::fromUtf8("1600 × 1000  ·  about 2,048 tokens"));
    }

    void size_label_place_data() {
        QTest::addColumn<QRect>("band");
        QTest::addColumn<QRect>("box");
        // A text of 100 x 14 (a box of 114 x 22) on an overlay of 400 x 300.
        QTest::newRow("below the band") << QRect(10, 10, 50, 50) << QRect(10, 68, 114, 22);
        // Below would end at 200 + 80 + 8 + 22 = 310, past the overlay's 300, so the box goes
        // above: 200 - 8 - 22 = 170.
        QTest::newRow("above when no room below") << QRect(10, 200, 50, 80) << QRect(10, 170, 114, 22);
        // Neither place has room: above would start at 5 - 30 = -25, so the box is held at 0 and
        // covers part of the band.
        QTest::newRow("never above the top") << QRect(10, 5, 50, 290) << QRect(10, 0, 114, 22);
        // Starting at 350 the box would end at 464, so it moves left until 4 points remain at the
        // edge: 400 - 114 - 4 = 282.
        QTest::newRow("kept off the right edge") << QRect(350, 10, 40, 40) << QRect(282, 58, 114, 22);
    }
    void size_label_place() {
        QFETCH(QRect, band);
        QFETCH(QRect, box);
        QCOMPARE(size_label_box(band, QSize(100, 14), QSize(400, 300)), box);
    }

    void hint_place() {
        // The text gets 12 at each side and 7 above and below, and the box is centred: (800 - 324)
        // / 2 = 238.
        QCOMPARE(hint_box(QSize(300, 16), QSize(800, 600)), QRect(238, 40, 324, 30));
        QVERIFY(HINT.contains(QString::fromUtf8("go.   ⏎ or Esc")));
    }

    void crosshair_repaints_only_around_the_spots() {
        QVERIFY(aim_dirty(QPoint(50, 50), QPoint(50, 50)).isEmpty());
        QCOMPARE(aim_dirty(std::nullopt, QPoint(100, 40)), (QList<QRect>{QRect(73, 13, 54, 54)}));
        // The old spot must be repainted to wipe the crosshair and the new one to draw it. Each
        // square starts 27 before its spot and is 54 wide. The list order counts in the
        // comparison: old first.
        QCOMPARE(aim_dirty(QPoint(30, 30), QPoint(100, 40)),
                 (QList<QRect>{QRect(3, 3, 54, 54), QRect(73, 13, 54, 54)}));
        // With no new spot, only the old one is wiped.
        QCOMPARE(aim_dirty(QPoint(30, 30), std::nullopt), (QList<QRect>{QRect(3, 3, 54, 54)}));
    }

    // ---- the bar ----

    void parking() {
        // Centred across the usable area, its top 90 px above the area's last row.
        QCOMPARE(park_position(QRect(0, 0, 1600, 1000), QSize(300, 46)), QPoint(650, 999 - 46 - 90));
        // This area does not start at 0, so its origin has to be added: 1600 + (1000 - 400) / 2 =
        // 1900, and its last row is 30 + 700 - 1 = 729.
        QCOMPARE(park_position(QRect(1600, 30, 1000, 700), QSize(400, 46)), QPoint(1900, 729 - 46 - 90));
    }

    void off_screen_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<bool>("off");
        // Two screens side by side: 0..999 and 1000..1799 wide, 800 high.
        QTest::newRow("on the first") << QRect(100, 100, 300, 46) << false;
        QTest::newRow("across both") << QRect(900, 100, 300, 46) << false;
        // Rows 780 to 799 still show, and any overlap with a screen counts as being on it.
        QTest::newRow("partly below") << QRect(100, 780, 300, 46) << false;
        QTest::newRow("wholly below") << QRect(100, 801, 300, 46) << true;
        // The second screen's last column is 1799, so a frame starting at 1800 just misses it.
        QTest::newRow("wholly right") << QRect(1800, 100, 300, 46) << true;
        QTest::newRow("wholly left") << QRect(-400, 100, 300, 46) << true;
    }
    void off_screen() {
        QFETCH(QRect, frame);
        QFETCH(bool, off);
        QCOMPARE(off_every_screen(frame, {QRect(0, 0, 1000, 800), QRect(1000, 0, 800, 800)}), off);
    }

    void newest_thumbnails() {
        QVERIFY(shown_numbers(0).isEmpty());
        QCOMPARE(shown_numbers(3), (QList<int>{1, 2, 3}));
        QCOMPARE(shown_numbers(8), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
        // At most eight are shown. The ninth pushes out the oldest, and the rest keep their own
        // numbers and order. The extra parentheses keep the macro from splitting the list at its
        // commas.
        QCOMPARE(shown_numbers(9), (QList<int>{2, 3, 4, 5, 6, 7, 8, 9}));
    }

    void bar_words_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("tokens");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("done");
        QTest::addColumn<QString>("done_tip");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << 0 << qint64(0) << "" << false << "No snapshots yet"
                               << "Start snapshot"
                               << "Done"
                               << "Nothing taken yet" << false;
        QTest::newRow("one") << 1 << qint64(160) << "" << false << ""
                             << "Add another" << QString::fromUtf8("Done · 1")
                             << QString::fromUtf8("Attach 1 snapshot to the message — about 160 tokens")
                             << true;
        QTest::newRow("three") << 3 << qint64(2345) << "" << false << ""
                               << "Add another" << QString::fromUtf8("Done · 3")
                               << QString::fromUtf8("Attach 3 snapshots to the message — about 2,345 tokens")
                               << true;
        // A problem takes over the note but does not hold back the snapshots already taken: Done
        // stays enabled and keeps its count.
        QTest::newRow("a problem") << 2 << qint64(10) << "That rectangle couldn't be read." << false
                                   << "That rectangle couldn't be read."
                                   << "Add another" << QString::fromUtf8("Done · 2")
                                   << QString::fromUtf8("Attach 2 snapshots to the message — about 10 tokens")
                                   << true;
        // Being blocked changes the start button to "Try again"; Done is off here because the
        // count is 0, as in the empty row.
        QTest::newRow("blocked") << 0 << qint64(0) << DENIED_LINE << true << DENIED_LINE << "Try again"
                                 << "Done"
                                 << "Nothing taken yet" << false;
    }
    void bar_words() {
        QFETCH(int, count);
        QFETCH(qint64, tokens);
        QFETCH(QString, problem);
        QFETCH(bool, blocked);
        QFETCH(QString, note);
        QFETCH(QString, start);
        QFETCH(QString, done);
        QFETCH(QString, done_tip);
        QFETCH(bool, enabled);
        const BarTexts t = bar_texts(count, tokens, problem, blocked ? DENIED_WHY : QString(), blocked);
        QCOMPARE(t.note, note);
        // The note alone does not tell: "No snapshots yet" is a note without being a problem.
        QCOMPARE(t.note_is_problem, !problem.isEmpty());
        QCOMPARE(t.start, start);
        QCOMPARE(t.done, done);
        QCOMPARE(t.done_tip, done_tip);
        QCOMPARE(t.done_enabled, enabled);
        // This pins the tip in the blocked row; the other rows are checked by the phrase in the
        // next line.
        QCOMPARE(t.start_tip, blocked ? DENIED_WHY : t.start_tip);
        if (!blocked) QVERIFY(t.start_tip.contains("only the rectangle is ever read"));
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so its generated moc code has to be
// included after it.
HD_TEST_MAIN(TestScreenshot)
#include "tst_screenshot.moc"
