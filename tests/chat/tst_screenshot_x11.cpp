// Screen snapshots on a real X server (a private Xvfb, no compositing manager): reading the pixels
// of a known window, the region picker driven by xdotool's real pointer and keys, and the shot
// travelling from the bar through the message box to the real `claude` and the mock model server.
#include "chat/chat_chip.h"
#include "chat/chat_input.h"
#include "chat/chat_view.h"
#include "chat/screenshot.h"
#include "chat/screenshot_bar.h"
#include "chat/screenshot_region.h"
#include "tests/chat/chat_fixture.h"
#include "tests/chat/chat_view_parts.h"
#include "tests/chat/sent_content.h"
#include "tests/chat/shot_bar_parts.h"
#include "tests/support/test_main.h"
#include "tests/support/xvfb_server.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

using namespace hd;
using namespace hd::test;

namespace {

XvfbServer* g_x = nullptr;

QString display() {
    return g_x->display();
}

void xdo(const QStringList& args) {
    run_tool(display(), QStringLiteral("xdotool"), args);
}

// A window in four colours, one per quarter, at a known place on the screen.
class Quarters : public QWidget {
  public:
    static inline const QColor TL{220, 30, 30}, TR{30, 200, 60}, BL{30, 60, 220}, BR{240, 220, 20};
    Quarters() {
        setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
        setGeometry(100, 80, 200, 120);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int w = width() / 2, h = height() / 2;
        p.fillRect(0, 0, w, h, TL);
        p.fillRect(w, 0, width() - w, h, TR);
        p.fillRect(0, h, w, height() - h, BL);
        p.fillRect(w, h, width() - w, height() - h, BR);
    }
};

bool shown_on_screen(Quarters& q) {
    q.show();
    if (!QTest::qWaitForWindowExposed(&q)) return false;
    // Painted and flushed: the screen itself shows the top-left colour.
    return QTest::qWaitFor(
        [&] {
            auto image = grab_region(QRect(110, 90, 2, 2), QGuiApplication::primaryScreen());
            return image && QColor(image->pixel(0, 0)) == Quarters::TL;
        },
        10000);
}

QColor at(const QImage& image, double fx, double fy) {
    return QColor(image.pixel(int(image.width() * fx), int(image.height() * fy)));
}

// Device pixels per point: 1, or 2 where the run sets QT_SCALE_FACTOR=2.
int scale() {
    return qRound(QGuiApplication::primaryScreen()->devicePixelRatio());
}

// A point of the desktop (in points, as Qt lays it out) as xdotool's screen pixels.
QStringList pixels_of(QPoint p) {
    return {QString::number(p.x() * scale()), QString::number(p.y() * scale())};
}

// The window's centre on the screen, for xdotool.
QStringList centre_of(QWidget* widget) {
    return pixels_of(widget->mapToGlobal(widget->rect().center()));
}

void click(QWidget* widget) {
    xdo(QStringList{"mousemove", "--sync"} + centre_of(widget));
    xdo({"click", "1"});
}

// A drag with the real pointer between two desktop points.
void real_drag(QPoint from, QPoint to) {
    xdo(QStringList{"mousemove", "--sync"} + pixels_of(from));
    xdo({"mousedown", "1"});
    xdo(QStringList{"mousemove", "--sync"} + pixels_of((from + to) / 2));
    xdo(QStringList{"mousemove", "--sync"} + pixels_of(to));
    xdo({"mouseup", "1"});
}

// Waits until the server has handled everything sent so far.
void server_sync(xcb_connection_t* c) {
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void set_root_colour(QRgb rgb) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t pixel = rgb & 0xffffff;
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_flush(c);
}

} // namespace

class TestScreenshotX11 : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void access_is_granted_and_a_compositor_is_told_by_its_selection() {
        QVERIFY(screen_access(false));
        QVERIFY(screen_access(true));
        QVERIFY(!desktop_composited());
        // A compositing manager owns _NET_WM_CM_S0 while it runs; here a window of ours plays it.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* c = x11->connection();
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t owner = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_NET_WM_CM_S0"), nullptr);
        QVERIFY(atom);
        xcb_set_selection_owner(c, owner, atom->atom, XCB_CURRENT_TIME);
        server_sync(c);
        QVERIFY(desktop_composited());
        xcb_set_selection_owner(c, XCB_WINDOW_NONE, atom->atom, XCB_CURRENT_TIME);
        xcb_destroy_window(c, owner);
        server_sync(c);
        free(atom);
        QVERIFY(!desktop_composited());
    }

    void grab_reads_the_pixels_of_a_known_window() {
        Quarters q;
        QVERIFY(shown_on_screen(q));
        QScreen* screen = QGuiApplication::primaryScreen();
        const auto whole = grab_region(QRect(100, 80, 200, 120), screen);
        QVERIFY(whole);
        const int s = scale();
        QCOMPARE(whole->size(), QSize(200, 120) * s); // every pixel of the screen
        QCOMPARE(at(*whole, 0.25, 0.25), Quarters::TL);
        QCOMPARE(at(*whole, 0.75, 0.25), Quarters::TR);
        QCOMPARE(at(*whole, 0.25, 0.75), Quarters::BL);
        QCOMPARE(at(*whole, 0.75, 0.75), Quarters::BR);
        // A rectangle across the middle: exactly that part, its corners in each quarter.
        const auto middle = grab_region(QRect(190, 130, 20, 20), screen);
        QVERIFY(middle);
        QCOMPARE(middle->size(), QSize(20, 20) * s);
        const int m = 10 * s;
        QCOMPARE(QColor(middle->pixel(m - 1, m - 1)), Quarters::TL);
        QCOMPARE(QColor(middle->pixel(m, m - 1)), Quarters::TR);
        QCOMPARE(QColor(middle->pixel(m - 1, m)), Quarters::BL);
        QCOMPARE(QColor(middle->pixel(m, m)), Quarters::BR);
        QVERIFY(!grab_region(QRect(), screen));
    }

    void region_picked_with_the_real_pointer_reaches_claude() {
        ChatEnv env(Json{{"answers", {{{"text", "I see four colours."}}}}});
        QVERIFY2(env.ok, qPrintable(env.error()));
        Quarters q;
        QVERIFY(shown_on_screen(q));
        ChatView view(QStringLiteral("#d97757"), env.project.path());
        view.setGeometry(420, 40, 370, 440); // inside the screen at 2x too
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        click(shot_button(view));
        QTRY_VERIFY(view.shotbar() && view.shotbar()->isVisible());
        ShotBar* bar = view.shotbar();
        QVERIFY(QTest::qWaitForWindowExposed(bar));
        QVERIFY(!run_tool(display(), "xdotool", {"search", "--name", "^Snapshot$"}).isEmpty());

        click(start_button(*bar));
        QTRY_VERIFY(bar->capture()->running());
        RegionOverlay* overlay = bar->capture()->overlays().first();
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        // No compositor: the overlay shows a still of its screen, so the desktop looks as it was.
        QVERIFY(!overlay->still().isNull());
        QVERIFY(bar->isHidden());

        // A tiny drag takes nothing: the drag after it, whose events come after its own, is the
        // first one taken.
        real_drag(QPoint(120, 100), QPoint(124, 140));

        // The top half of the window, on both quarters.
        real_drag(QPoint(100, 80), QPoint(299, 139));
        QTRY_VERIFY(!overlay->kept().isEmpty() && overlay->kept().last().rect == QRect(100, 80, 200, 60));
        QTRY_COMPARE(bar->capture()->count(), 1);
        QCOMPARE(overlay->kept().size(), 1);
        QCOMPARE(overlay->kept()[0].number, 1);
        QCOMPARE(overlay->kept()[0].rect, QRect(100, 80, 200, 60));
        // Escape, from the real keyboard, brings the bar back with the thumbnail.
        xdo({"key", "Escape"});
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->thumbs().size(), 1);
        QCOMPARE(bar->set()[0].name, QStringLiteral("Screenshot 1"));
        const QImage shot = QImage::fromData(bar->set()[0].data);
        // Cheap enough to keep every pixel it was taken with.
        QCOMPARE(shot.size(), QSize(200, 60) * scale());
        QCOMPARE(at(shot, 0.25, 0.5), Quarters::TL);
        QCOMPARE(at(shot, 0.75, 0.5), Quarters::TR);

        QTRY_VERIFY(done_button(*bar)->isEnabled());
        click(done_button(*bar));
        QTRY_VERIFY(bar->isHidden());
        QCOMPARE(view.pending().size(), 1);
        QVERIFY(env.server->model_calls().isEmpty()); // unsent
        // The keyboard comes back from the overlays to the message box.
        QTRY_VERIFY(chat_input(view)->hasFocus());

        chat_input(view)->setPlainText(QStringLiteral("What colours are these?"));
        view.send();
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));
        const SentContent sent = sent_content(*env.server);
        const QList<QImage>& images = sent.images;
        QCOMPARE(images.size(), 1);
        QCOMPARE(sent.media_types, QStringList{QStringLiteral("image/png")});
        QCOMPARE(images[0].size(), QSize(200, 60) * scale());
        QCOMPARE(at(images[0], 0.25, 0.5), Quarters::TL);
        QCOMPARE(at(images[0], 0.75, 0.5), Quarters::TR);
    }

    void a_see_through_overlay_is_out_of_the_picture() {
        // Without a compositor a see-through overlay is black on screen; it must not be in the read.
        const QRgb root = qRgb(0x33, 0x66, 0xcc);
        set_root_colour(root);
        QWidget owner;
        ShotBar bar(QStringLiteral("#ff8800"), &owner);
        bar.capture()->set_stills(false);
        bar.open_bar();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        click(start_button(bar));
        QTRY_VERIFY(bar.capture()->running());
        RegionOverlay* overlay = bar.capture()->overlays().first();
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        QVERIFY(overlay->still().isNull());
        real_drag(QPoint(300, 300), QPoint(399, 379));
        QTRY_COMPARE(bar.capture()->count(), 1);
        QTRY_VERIFY(overlay->isVisible()); // back for the next one
        // A large one: over the token budget at 2x, so it is sent at its size in points.
        real_drag(QPoint(50, 50), QPoint(649, 449));
        QTRY_COMPARE(bar.capture()->count(), 2);
        xdo({"key", "Escape"});
        QTRY_VERIFY(bar.isVisible());
        const QImage shot = QImage::fromData(bar.set()[0].data);
        QCOMPARE(shot.size(), QSize(100, 80) * scale());
        for (QPoint p : {QPoint(0, 0), QPoint(50, 40), QPoint(99, 79)})
            QCOMPARE(QColor(shot.pixel(p * scale())), QColor(root));
        const QImage large = QImage::fromData(bar.set()[1].data);
        QCOMPARE(large.size(), QSize(600, 400));
        QCOMPARE(bar.set()[1].tokens(), qint64(320));
        QCOMPARE(QColor(large.pixel(300, 200)), QColor(root));
    }
};

int main(int argc, char** argv) {
    // The X server comes first: the application connects to it.
    XvfbServer x(1600, 1000);
    if (!x.ok()) {
        qWarning("Xvfb is not available");
        return 1;
    }
    g_x = &x;
    qputenv("DISPLAY", x.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    hd::test::Sandbox sandbox;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestScreenshotX11 tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_screenshot_x11.moc"
