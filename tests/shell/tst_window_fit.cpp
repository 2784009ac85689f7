// The window fits the screen that shows it: a first window, or one whose saved size came from a
// larger screen or another scale, opens wholly inside the screen's free area.
#include "base/config.h"
#include "shell/window_fit.h"
#include "tests/support/program_runner.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_main.h"
#include "tests/support/xvfb_server.h"

#include <QDataStream>
#include <QDir>
#include <QRegularExpression>

using hd::test::ProgramRun;
using hd::test::Sandbox;

namespace {

// What the window writes as its geometry (the toolkit's own layout of it, version 3).
QByteArray saved_geometry(const QRect& inside, int screen_width) {
    // Fields are streamed one after another, so their order and exact widths are the format. With
    // 16 bytes per rectangle this comes to 4+2+2+16+16+4+1+1+4+16 = 66 bytes; dropping a cast
    // would change a width and shift all that follows.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins the encoding, so the bytes don't depend on the Qt release the test is built with.
    out.setVersion(QDataStream::Qt_4_0);
    out << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << inside << inside << qint32(0) << quint8(0)
        << quint8(0) << qint32(screen_width) << inside;
    return bytes;
}

// The program's window on the X server, in device pixels: x, y, width, height.
QRect window_on(const QString& display) {
    // One id per line comes back and the first is taken. Splitting empty output still gives one
    // empty string, so first() is valid when no window is found.
    const QString id =
        hd::test::run_tool(display, "xdotool", {"search", "--onlyvisible", "--name", "fullstack devs"})
            .split('\n')
            .first();
    // An empty rectangle is not valid, which the polling below reads as "no window yet".
    if (id.isEmpty()) return {};
    const QString out = hd::test::run_tool(display, "xdotool", {"getwindowgeometry", "--shell", id});
    // Picks one number out of the KEY=number lines. The sign is allowed because a window may start
    // left of or above the screen; a missing WIDTH or HEIGHT gives -1 and so an invalid rectangle.
    auto value = [&](const char* key) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(key))).match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

} // namespace

// Qt Test runs each test once per row of the _data slot with the same name, and QFETCH finds a
// column by its name and type, so both must match addColumn.
class WindowFitTest : public QObject {
    Q_OBJECT
  private slots:
    void fits_inside_the_free_area_data() {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<bool>("keep_position");
        QTest::addColumn<QRect>("fitted");
        const QRect laptop(0, 0, 1366, 740); // a panel takes the bottom 28 px
        QTest::newRow("fits already: unchanged")
            << QRect(100, 100, 800, 500) << laptop << QMargins(0, 30, 0, 0) << true
            << QRect(100, 100, 800, 500);
        // The 30 px title bar comes off the height: 740 - 30 = 710, and the window starts at y =
        // 30 so that the bar stays visible.
        QTest::newRow("too large: shrunk to the area less the frame, at its top left")
            << QRect(10, 20, 1400, 880) << laptop << QMargins(0, 30, 0, 0) << true << QRect(0, 30, 1366, 710);
        // The size fits, so only the place changes: x = 1366 - 800 = 566, y = 740 - 400 = 340.
        QTest::newRow("off the bottom right: moved back in")
            << QRect(900, 500, 800, 400) << laptop << QMargins(0, 30, 0, 0) << true
            << QRect(566, 340, 800, 400);
        QTest::newRow("off the top left: moved back in")
            << QRect(-300, -50, 800, 400) << laptop << QMargins(2, 30, 2, 2) << true
            << QRect(2, 30, 800, 400);
        // The area doesn't start at 0, so the left edge must become 1366; the height is 500 - 16 =
        // 484.
        QTest::newRow("a second screen to the right")
            << QRect(1000, 0, 2800, 1760) << QRect(1366, 0, 800, 500) << QMargins(0, 16, 0, 0) << true
            << QRect(1366, 16, 800, 484);
        QTest::newRow("place left to the window manager: only the size")
            << QRect(0, 0, 1400, 880) << QRect(0, 0, 800, 500) << QMargins(0, 16, 0, 0) << false
            << QRect(0, 16, 800, 484);
    }
    void fits_inside_the_free_area() {
        QFETCH(QRect, window);
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(bool, keep_position);
        QFETCH(QRect, fitted);
        QCOMPARE(hd::fit_window(window, available, frame, keep_position), fitted);
    }

    void the_window_opens_inside_the_screen_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QByteArray>("scale");
        QTest::addColumn<QByteArray>("geometry"); // as saved, hex; empty: a first start
        QTest::newRow("first start on 1366×768") << QSize(1366, 768) << QByteArray() << QByteArray();
        QTest::newRow("1400×880 saved on a 1366×768 screen")
            << QSize(1366, 768) << QByteArray() << saved_geometry(QRect(60, 40, 1400, 880), 1366).toHex();
        // At scale 2 the 1600×1000 pixels are only 800×500 points for the window to fit in.
        QTest::newRow("first start on 1600×1000 at scale 2")
            << QSize(1600, 1000) << QByteArray("2") << QByteArray();
        // Saved at scale 2 on a wider screen: 1400×880 points are 2800×1760 pixels.
        QTest::newRow("1400×880 saved at scale 2, shown on 1600×1000")
            << QSize(1600, 1000) << QByteArray("2") << saved_geometry(QRect(0, 0, 1400, 880), 800).toHex();
        // Saved at scale 1 on this very screen, then the scale went to 2.
        QTest::newRow("1600×1000 saved at scale 1, shown at scale 2")
            << QSize(1600, 1000) << QByteArray("2") << saved_geometry(QRect(0, 0, 1600, 970), 1600).toHex();
    }
    void the_window_opens_inside_the_screen() {
        QFETCH(QSize, screen);
        QFETCH(QByteArray, scale);
        QFETCH(QByteArray, geometry);
        // Locals go in reverse order, so the program's run ends before its X server and this
        // sandbox do.
        Sandbox box;
        hd::test::XvfbServer x(screen.width(), screen.height());
        if (!x.ok()) QSKIP("Xvfb is not available");
        QVERIFY(hd::ensure_dirs());
        // Without a saved geometry no session file is written, which makes the row a first start.
        // Hex digits need no escaping inside the JSON string.
        if (!geometry.isEmpty())
            QVERIFY(hd::test::write_text(hd::session_file(),
                                         "{\"geometry\": \"" + geometry + "\", \"projects\": []}"));
        QProcessEnvironment env = hd::test::program_environment();
        env.insert("DISPLAY", x.display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        if (!scale.isEmpty()) env.insert("QT_SCALE_FACTOR", QString::fromLatin1(scale));
        ProgramRun run({}, env);
        QRect shown;
        // Waits for the window, then for it to settle (the second fit follows the first show).
        const bool up = run.wait_until(
            [&] {
                // Two equal valid readings in a row count as settled. The first can't match, as
                // shown starts out invalid, and shown must be updated after the comparison or
                // every valid reading would match itself. A program that has ended stops the wait
                // early.
                const QRect now = window_on(x.display());
                const bool same = now.isValid() && now == shown;
                shown = now;
                return same || !run.running();
            },
            60000);
        // The wait also succeeds when the program ends, so the rectangle is checked too, and the
        // program's error output explains a failure.
        QVERIFY2(up && shown.isValid(), run.peek_stderr().constData());
        // Two equal readings may both fall before the second fit, so the window is read once more
        // after a pause.
        QTest::qWait(500);
        shown = window_on(x.display());
        // Both rectangles are in device pixels, so the scale plays no part here. A 1366 px wide
        // screen covers x from 0 to 1365, and a window that fills it exactly still passes.
        const QRect whole(QPoint(0, 0), screen);
        QVERIFY2(whole.contains(shown), qPrintable(QStringLiteral("%1,%2 %3×%4 on %5×%6")
                                                       .arg(shown.x())
                                                       .arg(shown.y())
                                                       .arg(shown.width())
                                                       .arg(shown.height())
                                                       .arg(screen.width())
                                                       .arg(screen.height())));
        // Still a window worth working in: most of the screen.
        QVERIFY2(shown.width() >= screen.width() / 2 && shown.height() >= screen.height() / 2,
                 qPrintable(QStringLiteral("%1×%2").arg(shown.width()).arg(shown.height())));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc file has to be included after it.
HD_TEST_MAIN(WindowFitTest)
#include "tst_window_fit.moc"
