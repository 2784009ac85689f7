/*
 * Turns a chosen rectangle of the desktop into an image for a chat message, and sets up the
 * windows used around it. On Wayland grab_region crops the portal's picture of the desktop;
 * elsewhere, or when that picture is missing or of the wrong scale, it crops Qt's grab of one
 * screen. Rectangles arrive in points and crop_region turns them into pixels. shot_attachment then
 * shrinks the result through deliverable, while estimate predicts the cost from the size alone by
 * the same budget.
 */
#include "chat/screenshot.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

#if __has_include(<xcb/xcb.h>)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#define HD_HAVE_XCB 1
#endif

namespace hd {

const QString DENIED_LINE = QStringLiteral("The desktop is blocking screen access");
const QString DENIED_WHY = QString::fromUtf8(
    "This desktop has not let harrowdeck see your windows, so a snapshot now would show nothing of "
    "them.\n\nOn Wayland, snapshots go through the desktop's screenshot service "
    "(xdg-desktop-portal with a backend for your desktop): install or allow it, then try again.");

namespace {

bool on_wayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

int round_even(double value) {
    return int(std::nearbyint(value)); // the default rounding mode takes halves to even
}

// The desktop area every screen together covers, in points.
QRect desktop_area() {
    // With no screens the area stays null, and plausible turns that down. Its corner can be
    // negative when a screen lies left of or above the primary one.
    QRect area;
    for (QScreen* screen : QGuiApplication::screens())
        area = area.united(screen->geometry());
    return area;
}

} // namespace

bool screen_access(bool ask) {
    Q_UNUSED(ask) // no Linux desktop asks through this call; the portal asks on its own
    if (!on_wayland()) return true;
    return screenshot_detail::portal_available();
}

std::optional<QImage> grab_screen(QScreen* screen) {
    if (!screen) return std::nullopt;
    const QImage image = screen->grabWindow(0).toImage();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    return image;
}

std::optional<QImage> grab_region(const QRect& rect, QScreen* screen) {
    if (rect.isEmpty()) return std::nullopt;
    if (on_wayland()) {
        // The portal answers with the whole desktop; only the rectangle is kept.
        const QRect area = desktop_area();
        // A picture of the wrong scale would be cut in the wrong place. Two 1920 × 1080 screens
        // side by side make an area 3840 points wide, so a picture of just one gives a factor of
        // 0.5 and is refused; control then falls through to Qt's grab.
        if (auto whole = screenshot_detail::portal_grab(); whole && plausible(*whole, area))
            return crop_region(*whole, rect, area);
    }
    if (!screen) return std::nullopt;
    auto whole = grab_screen(screen);
    if (!whole) return std::nullopt;
    return crop_region(*whole, rect, screen->geometry());
}

std::optional<QImage> crop_region(const QImage& whole, const QRect& rect, const QRect& area) {
    if (whole.isNull() || rect.isEmpty()) return std::nullopt;
    // A 3840 pixel grab of an area 1920 points wide that starts at x 1920 has ratio 2. A rectangle
    // at x 2020, 300 wide, lies 100 points into the area and so covers pixels 200 to 799.
    const double r = ratio_of(whole, area.width());
    const QRect local = rect.translated(-area.topLeft());
    const QRect pixels(round_even(local.x() * r), round_even(local.y() * r), round_even(local.width() * r),
                       round_even(local.height() * r));
    // copy() would fill whatever lies outside the source with blank pixels, so the rectangle is
    // trimmed first.
    const QRect inside = pixels.intersected(whole.rect());
    if (inside.isEmpty()) return std::nullopt;
    QImage part = whole.copy(inside);
    part.setDevicePixelRatio(1.0);
    return part;
}

bool plausible(const QImage& image, const QRect& rect) {
    if (image.isNull() || rect.width() <= 0 || rect.height() <= 0) return false;
    const double s = double(image.width()) / rect.width();
    const double v = double(image.height()) / rect.height();
    return s >= 0.9 && s <= 4.0 && std::abs(v - s) <= 0.05 * s;
}

double ratio_of(const QImage& image, int width) {
    if (width <= 0 || image.isNull()) return 1.0;
    return std::max(1.0, double(image.width()) / width);
}

double ratio(const QImage& image, QScreen* screen) {
    return ratio_of(image, screen ? screen->geometry().width() : 0);
}

bool dense_enough(qint64 wide, qint64 high) {
    // At 750 pixels a token the limit is 262,500 pixels: 500 × 500 passes, 600 × 450 does not.
    return wide * high / 750.0 <= SHARP_TOKENS;
}

QImage deliverable(const QImage& image, double dpr) {
    // At dpr 2 a 1200 × 800 grab would cost 1280 tokens, so it goes out at 600 × 400.
    if (dpr <= 1.0 || image.isNull() || dense_enough(image.width(), image.height())) return image;
    const int w = std::max(1, round_even(image.width() / dpr));
    const int h = std::max(1, round_even(image.height() / dpr));
    return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

qint64 estimate(int width, int height, double dpr) {
    double wide = width * dpr;
    double high = height * dpr;
    // Makes the same choice as deliverable. 400 × 300 points at dpr 2 would cost 640 tokens in
    // full, over the budget, so the region is priced by its size in points, at 160.
    if (wide * high / 750.0 > SHARP_TOKENS) {
        wide = width;
        high = height;
    }
    const double edge = std::max(wide, high);
    if (edge > MAX_EDGE) {
        const double scale = MAX_EDGE / edge;
        wide *= scale;
        high *= scale;
    }
    return qint64(std::floor(wide * high / 750.0));
}

std::optional<Attachment> shot_attachment(const QImage& image, double dpr, int number) {
    if (image.isNull()) return std::nullopt;
    return from_clipboard_image(deliverable(image, dpr), QStringLiteral("Screenshot %1").arg(number));
}

void sit_above(QWidget* widget, int level, bool spaces, bool nonactivating) {
    Q_UNUSED(spaces)
    if (!widget) return;
    // Flags are only added, so a later call with a lower level does not take the bypass back off.
    Qt::WindowFlags flags =
        widget->windowFlags() | Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    // Above panels and docks: the window manager is bypassed, so nothing stacks over it.
    if (level >= OVERLAY_LEVEL && !on_wayland()) flags |= Qt::X11BypassWindowManagerHint;
    if (nonactivating) flags |= Qt::WindowDoesNotAcceptFocus;
    widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
    // setWindowFlags hides a visible widget, so unchanged flags skip it and the visibility is read
    // beforehand.
    if (flags == widget->windowFlags()) return;
    const bool shown = widget->isVisible();
    widget->setWindowFlags(flags);
    if (shown) widget->show();
}

void take_key(QWidget* widget) {
    if (!widget || !widget->isVisible()) return;
    if (widget->windowFlags() & Qt::WindowDoesNotAcceptFocus) return;
    widget->activateWindow();
    widget->setFocus(Qt::OtherFocusReason);
}

void show_crosshair() {}

void open_privacy_settings() {}

bool desktop_composited() {
    if (on_wayland()) return true;
#ifdef HD_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen>; Qt runs on the X display's
    // default screen.
    static const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S0");
    // The 1 asks only for an atom that already exists, so the question creates none. The caller
    // owns the replies and frees them; a missing one counts as no compositor.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    free(atom);
    if (selection == XCB_ATOM_NONE) return false; // never interned: nobody owns it
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return owned;
#else
    return true;
#endif
}

} // namespace hd
