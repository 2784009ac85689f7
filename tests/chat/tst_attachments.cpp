// Attachments: images fitted and encoded for sending, files sent by path only.
#include "base/number_text.h"
#include "chat/attachments.h"
#include "tests/support/test_main.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// Checks how a picked, pasted or composed attachment turns into what is sent and shown. The
// helpers draw synthetic images, smooth ones that compress well and noise that does not, and write
// them to a temporary folder or hand them straight to the code under test. The tests then read
// back the encoded bytes, the size, token count and note. Later tests fill an Attachment by hand
// to pin down its tooltip text and the JSON blocks built by compose. No state is shared between
// tests, so they can run in any order.
QImage gradient(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x * 255 / w, y * 255 / h, 128);
    }
    return image;
}

// Random pixels barely compress, which forces the encoder off PNG. The fixed seed gives the same
// pixels on every run. RGB32 gets its top byte set to 0xff, while ARGB32 keeps random alpha, which
// the JPEG test needs.
QImage noise(int w, int h, QImage::Format format = QImage::Format_RGB32, quint32 seed = 7) {
    QImage image(w, h, format);
    QRandomGenerator random(seed);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = random.generate() | (format == QImage::Format_RGB32 ? 0xff000000u : 0u);
    }
    return image;
}

// Asks the reader for the encoded size without decoding the pixels. The buffer is not opened here
// because QImageReader opens a closed device itself.
QSize size_of(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    return reader.size();
}

// The format is passed explicitly, so the name's ending has no say in what is written and can be
// varied freely by a test.
bool save(const QImage& image, const QString& path, const char* format) {
    return image.save(path, format);
}

} // namespace

class TestAttachments : public QObject {
    Q_OBJECT

  private slots:
    void screenshot_is_fitted_to_the_long_edge() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("screen.png"));
        QVERIFY(save(gradient(3000, 2000), path, "PNG"));
        const hd::Attachment a = hd::from_path(path);
        QVERIFY(a.is_image());
        QCOMPARE(a.name, QStringLiteral("screen.png"));
        QCOMPARE(a.path, path);
        // The long edge goes from 3000 to 1568 and the short one follows: 2000 * 1568 / 3000 =
        // 1045.3, cut to 1045.
        QCOMPARE(size_of(a.data), QSize(1568, 1045));
        QCOMPARE(a.pixels, qint64(1568) * 1045);
        // One token per 750 pixels, rounded down: 1568 * 1045 = 1,638,560, and divided by 750 that
        // is 2184.7, so 2184.
        QCOMPARE(a.tokens(), qint64(2184));
        QCOMPARE(a.media_type, QStringLiteral("image/png"));
        QVERIFY(a.note.isEmpty());
    }

    void small_image_is_sent_unscaled() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("small.PNG")); // capitals still count
        QVERIFY(save(gradient(1000, 800), path, "PNG"));
        const hd::Attachment a = hd::from_path(path);
        QVERIFY(a.is_image());
        QCOMPARE(size_of(a.data), QSize(1000, 800));
        // 1000 * 800 / 750 = 1066.7, again cut and not rounded up to 1067.
        QCOMPARE(a.tokens(), qint64(1066));
    }

    void busy_photo_goes_as_jpeg_and_loses_alpha() {
        // Noise makes a PNG far over 900,000 bytes; JPEG is smaller and is taken.
        const auto a = hd::from_clipboard_image(noise(1200, 900, QImage::Format_ARGB32));
        QVERIFY(a);
        QVERIFY(a->is_image());
        QCOMPARE(a->media_type, QStringLiteral("image/jpeg"));
        QVERIFY(a->data.size() <= hd::MAX_SENT_BYTES);
        const QImage back = QImage::fromData(a->data);
        QVERIFY(!back.isNull());
        // The source had random alpha in its pixels; JPEG cannot carry any, so the decoded image
        // must come back opaque.
        QVERIFY(!back.hasAlphaChannel());
        QCOMPARE(a->name, QStringLiteral("Pasted image"));
    }

    void too_large_encodings_step_down_the_edge() {
        // Even noise fits 3.5 MB as JPEG at 1,568 px, so a lower ceiling shows the steps: the
        // edges tried are 1,568, 784 and 392 px.
        const QImage image = noise(1568, 1568);
        const auto full = hd::encode_for_sending(image);
        QVERIFY(full);
        QCOMPARE(full->width, 1568);
        const qint64 full_size = full->data.size();
        // A ceiling one byte below the full-size result rules out the 1568 px attempt by the
        // smallest margin, so the next edge, 1568 / 2 = 784, has to be taken.
        const auto half = hd::encode_for_sending(image, full_size - 1);
        QVERIFY(half);
        QCOMPARE(QSize(half->width, half->height), QSize(784, 784));
        QCOMPARE(half->media_type, QStringLiteral("image/jpeg"));
        // Nothing fits a ceiling of 1,000 bytes, not even at 392 px: no result.
        QVERIFY(!hd::encode_for_sending(image, 1000));
    }

    // Rows for the test of the same name without "_data", which Qt Test runs once per row. They
    // cover a plain text file, two picture formats that still go as paths, and a name with no
    // ending.
    void non_images_are_never_opened_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("text") << "notes.txt";
        QTest::newRow("heic") << "photo.heic";
        QTest::newRow("svg") << "drawing.svg";
        QTest::newRow("no ending") << "Makefile";
    }
    void non_images_are_never_opened() {
        QFETCH(QString, name);
        // The path does not even exist: a file is never read.
        const QString path = QStringLiteral("/nonexistent/folder/") + name;
        const hd::Attachment a = hd::from_path(path);
        QVERIFY(!a.is_image());
        QCOMPARE(a.name, name);
        QCOMPARE(a.path, path);
        // An empty note separates this normal case from an image that was meant to be embedded and
        // could not be; those carry a reason.
        QVERIFY(a.note.isEmpty());
        QCOMPARE(a.detail(),
                 path + QString::fromUtf8("\nSent as a path — Claude reads it only if the answer needs "
                                          "it, so it costs nothing on its own"));
    }

    void folder_goes_as_its_path() {
        QTemporaryDir dir;
        // With the slash left on, QFileInfo would give an empty file name, so the expected name
        // only comes out if the trailing slash is dropped first.
        const hd::Attachment a = hd::from_path(dir.path() + QLatin1Char('/'));
        QVERIFY(!a.is_image());
        QCOMPARE(a.name, QFileInfo(dir.path()).fileName());
    }

    void oversized_and_broken_images_go_as_paths() {
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("huge.png"));
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 40 MiB is 41,943,040 bytes, above the limit of 31,457,280 that the note prints as
        // 30.0MB. The note must name the size and not unreadable content, so the size check has to
        // come before decoding.
        QVERIFY(f.resize(40LL * 1024 * 1024)); // sparse: the size alone decides
        f.close();
        const hd::Attachment a = hd::from_path(big);
        QVERIFY(!a.is_image());
        QCOMPARE(a.note, QString::fromUtf8("Over 30.0MB — sent as a path instead of an image"));
        QCOMPARE(a.detail(), big + QLatin1Char('\n') + a.note);

        const QString junk = dir.filePath(QStringLiteral("junk.png"));
        // The ending and the small size both let this file through, so only the attempt to read it
        // as an image can turn it down.
        QVERIFY(hd::test::write_text(junk, "this is not a png"));
        const hd::Attachment b = hd::from_path(junk);
        QVERIFY(!b.is_image());
        QCOMPARE(b.note, QString::fromUtf8("Not readable as an image — sent as a path"));
    }

    void clipboard_null_image_is_no_attachment() { QVERIFY(!hd::from_clipboard_image(QImage())); }

    // Sizes are cut, not rounded, and never fall below 1KB: 500 / 1024 is 0 and is raised to 1.
    // One byte short of a MiB is 1023.999 KiB and stays "1023KB", so "1024KB" is not shown. From 1
    // MiB on there is one decimal, as in 1572864 / 1048576 = 1.5.
    void human_size_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("500 bytes") << qint64(500) << "1KB";
        QTest::newRow("zero") << qint64(0) << "1KB";
        QTest::newRow("812 KiB") << qint64(812 * 1024 + 100) << "812KB";
        QTest::newRow("1.5 MiB") << qint64(1572864) << "1.5MB";
        QTest::newRow("30 MiB") << qint64(31457280) << "30.0MB";
        QTest::newRow("just under 1 MiB") << qint64(1048575) << "1023KB";
    }
    void human_size() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(hd::compact_size(bytes), text);
    }

    void detail_of_a_pasted_image() {
        hd::Attachment a;
        a.name = QStringLiteral("Pasted image");
        a.data = QByteArray(812 * 1024, 'x');
        a.media_type = QStringLiteral("image/png");
        // 1234 * 750 pixels make exactly 1,234 tokens. The data is only filler, so the tooltip has
        // to come from the fields and not from decoding the image.
        a.pixels = 1234 * 750;
        QCOMPARE(a.detail(), QString::fromUtf8("Pasted image\nSent as PNG, 812KB · about 1,234 tokens"));
        // Once a path is set it takes the place of the name on the first line.
        a.path = QStringLiteral("/shots/a.png");
        QVERIFY(a.detail().startsWith(QStringLiteral("/shots/a.png\n")));
    }

    void compose_puts_images_first_and_one_text_block() {
        hd::Attachment image;
        image.name = QStringLiteral("Pasted image");
        image.data = "PNGDATA";
        image.media_type = QStringLiteral("image/png");
        hd::Attachment one, two, lost;
        one.path = QStringLiteral("/p/a.txt");
        two.path = QStringLiteral("/p/b.md");
        lost.name = QStringLiteral("Screenshot 1");
        // This one has neither data nor a path, so compose has nothing to send for it and must
        // leave it out.
        lost.note = QStringLiteral("Could not be encoded");

        // Two spaces count as no text. With no files to list either, the text block gets a
        // placeholder instead of being left empty, and it comes after the image.
        hd::Json only_image = hd::compose(QStringLiteral("  "), {image});
        QCOMPARE(only_image.size(), size_t(2));
        QVERIFY(only_image[0] == image.block());
        QCOMPARE(only_image[0]["source"]["data"].get<std::string>(), std::string("UE5HREFUQQ=="));
        QVERIFY(only_image[1] == (hd::Json{{"type", "text"}, {"text", "(no message — see the attachment)"}}));

        // The message is trimmed, then a blank line and the paths in their given order follow in
        // the same block; "lost" leaves no empty bullet between them.
        hd::Json with_files = hd::compose(QStringLiteral(" hi "), {one, lost, two});
        QCOMPARE(with_files.size(), size_t(1));
        QCOMPARE(with_files[0]["text"].get<std::string>(),
                 std::string("hi\n\nAttached, read them if you need them:\n- /p/a.txt\n- /p/b.md"));

        // Without a message the list starts the block directly, with no blank lines in front.
        hd::Json files_only = hd::compose(QString(), {one});
        QCOMPARE(files_only[0]["text"].get<std::string>(),
                 std::string("Attached, read them if you need them:\n- /p/a.txt"));

        hd::Json text_only = hd::compose(QStringLiteral("just text"), {});
        QVERIFY(text_only == (hd::Json::array({{{"type", "text"}, {"text", "just text"}}})));
    }

    void display_image_scales_down_never_up() {
        QByteArray png;
        QBuffer buffer(&png);
        // The encoder writes into the byte array through this buffer, which must be open for
        // writing before the save.
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(gradient(48, 48).save(&buffer, "PNG"));
        const auto icon = hd::display_image(png, 260);
        QVERIFY(icon);
        QCOMPARE(icon->size(), QSize(48, 48));
        // A limit of 24 halves the 48 px image, whereas the limit of 260 above left it at 48.
        // Bytes that do not decode give an empty result.
        const auto small = hd::display_image(png, 24);
        QVERIFY(small);
        QCOMPARE(small->size(), QSize(24, 24));
        QVERIFY(!hd::display_image("not an image", 260));
    }
};

HD_TEST_MAIN(TestAttachments)
#include "tst_attachments.moc"
