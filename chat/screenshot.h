#pragma once
// Reading pieces of the screen for a chat message, and deciding how many of their pixels are
// worth sending. Nothing of the screen is read before the user has chosen a rectangle, and then
// only what covers it.
//
// On X11 the pixels come from Qt's screen grab (X11 has no permission to ask for). On Wayland an
// application cannot read the screen itself: the desktop's screenshot portal
// (org.freedesktop.portal.Screenshot) is asked instead, and without one screen access is refused.
//
// The window calls put the snapshot overlays and bar above ordinary windows through Qt's window
// flags; an overlay's own drawn crosshair stands in wherever the system cursor is not applied.
#include "chat/attachments.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <optional>

class QScreen;
class QWidget;

namespace hd {

// The token budget under which a grab keeps every pixel it was taken with.
inline constexpr int SHARP_TOKENS = 350;
// Window levels: the snapshot bar sits above ordinary windows, the overlays above everything.
inline constexpr int STATUS_LEVEL = 25;
inline constexpr int OVERLAY_LEVEL = 1000;

// What the bar says when the desktop refuses screen access, and why.
extern const QString DENIED_LINE;
extern const QString DENIED_WHY;

// Whether this process may see other applications' windows. On Wayland this asks whether the
// desktop offers a screenshot portal; elsewhere it is always true. `ask` is kept for desktops
// that prompt: with false nothing is ever shown to the user.
bool screen_access(bool ask = true);

// The pixels of one desktop rectangle (logical points, origin at the top left of the primary
// screen, as Qt lays out its screens) on `screen`, or none.
std::optional<QImage> grab_region(const QRect& rect, QScreen* screen);

// The whole of one screen as Qt's screen grab sees it, or none (a failure or an empty picture).
std::optional<QImage> grab_screen(QScreen* screen);

// The part of `whole`, a grab of the desktop area `area` (points), that shows `rect` (points, in
// the same coordinates): translated to the area's corner and scaled by the grab's pixels per
// point (`ratio_of`), each edge rounded half to even. None when nothing of it is left.
std::optional<QImage> crop_region(const QImage& whole, const QRect& rect, const QRect& area);

// Whether an image plausibly shows `rect`: scaled alike on both axes (within 5 %) by a factor
// between 0.9 and 4.0.
bool plausible(const QImage& image, const QRect& rect);

// Pixels per point in a grab of an area `width` points wide: never below 1.
double ratio_of(const QImage& image, int width);
double ratio(const QImage& image, QScreen* screen);

// Whether an image of that many pixels is cheap enough to send at full resolution.
bool dense_enough(qint64 wide, qint64 high);
// The grab at the size worth sending: its pixels when dense enough, else its size in points.
QImage deliverable(const QImage& image, double dpr);
// The whole number of tokens a region of `width` × `height` points will cost as sent.
qint64 estimate(int width, int height, double dpr);
// The attachment "Screenshot <number>" for one grab; none for an empty image, and one without
// image data when the image cannot be encoded.
std::optional<Attachment> shot_attachment(const QImage& image, double dpr, int number);

// Lifts a top-level widget above ordinary windows (level STATUS_LEVEL) or above everything,
// panels and docks included (OVERLAY_LEVEL). A `nonactivating` window never takes the focus
// from the window the user works in. Takes effect the next time the widget is shown; a shown
// widget is shown again. `spaces` has no Linux counterpart: windows that stay on top already
// follow the user between workspaces on the desktops that support it.
void sit_above(QWidget* widget, int level, bool spaces = true, bool nonactivating = false);
// Gives the widget's window the keyboard, where the window system allows it.
void take_key(QWidget* widget);
// The system crosshair pointer. The overlays set it as their own cursor, which X11 and Wayland
// apply to them; nothing more is needed here.
void show_crosshair();
// The desktop's privacy settings for screen access. Linux desktops have no common address for
// it: this does nothing.
void open_privacy_settings();

// Whether the desktop composites windows, so a see-through overlay shows what is beneath it.
// X11 without a compositing manager paints a translucent window black; Wayland always composites.
bool desktop_composited();

namespace screenshot_detail {
// The desktop's screenshot portal: the whole desktop, or none (no portal, refused, or no
// answer within 20 s). Blocks while it waits, running the event loop.
std::optional<QImage> portal_grab();
bool portal_available();
} // namespace screenshot_detail

} // namespace hd
