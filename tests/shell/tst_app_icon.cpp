// The window's icon is drawn, not read from the SVG file: at every size a window manager is
// offered, and at the About box's, it looks like the SVG rendered by Qt's own SVG support.
#include "shell/app_icon.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QtTest>
#include <cstdlib>

namespace {

// The mean difference of two images' channels, 0 to 255.
double mean_difference(const QImage& a, const QImage& b) {
    // Premultiplied, so every transparent pixel reads the same whatever colour it was given.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (x.size() != y.size()) return 255;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    return sum / (4.0 * x.width() * x.height());
}

} // namespace

class AppIconTest : public QObject {
    Q_OBJECT
  private slots:
    void the_drawn_icon_looks_like_the_svg_data() {
        QTest::addColumn<int>("size");
        for (int size : {16, 32, 64, 96, 128, 256})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }
    void the_drawn_icon_looks_like_the_svg() {
        QFETCH(int, size);
        const QIcon svg(QStringLiteral(":/shell/harrowdeck.svg"));
        const QImage expected = svg.pixmap(size, size).toImage();
        QVERIFY2(!expected.isNull(), "Qt's SVG icon plugin could not read the icon file");
        const QImage drawn = hd::app_icon().pixmap(size, size).toImage();
        QCOMPARE(drawn.size(), QSize(size, size));
        // Edges are smoothed a little differently; a wrong colour or shape differs far more.
        const double difference = mean_difference(drawn, expected);
        QVERIFY2(difference < 3.0, qPrintable(QString::number(difference)));
    }

    void a_window_manager_is_offered_several_sizes() {
        const QList<QSize> sizes = hd::app_icon().availableSizes();
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(128, 128)));
        QVERIFY(!hd::app_icon().isNull());
    }
};

HD_TEST_MAIN(AppIconTest)
#include "tst_app_icon.moc"
