#pragma once
// The screen mirror's logic without a widget: raw screenshots and their gzip wrapping, mapping a
// point of the painted frame to the device's input coordinates, telling taps, long presses and
// swipes apart, and turning typed text and keys into the device's `input` commands.
#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace hd::screen {

inline constexpr int FRAME_GAP_MS = 4;
inline constexpr int DRAG_SLOP = 12;
inline constexpr int LONG_PRESS_MS = 400;
// Back-off between failed screenshots, doubling up to this, back to FRAME_GAP_MS on a frame.
inline constexpr int MAX_RETRY_MS = 1000;

struct PixelFormat {
    int bytes;
    QImage::Format format;
};
// The screenshot header's format code: 1 RGBA 8888, 2 RGBX 8888, 3 RGB 888, 4 RGB 565; any other
// code is read as RGBA 8888.
PixelFormat pixel_format(quint32 code);

// A raw `screencap` buffer (12- or 16-byte header, then the pixels): the image, or a null image.
QImage decode_raw(const QByteArray& buffer);

// Inflates a gzip stream, stopping once it has more than `limit` bytes (a raw screenshot's size
// is bounded by its header). None when the data is not a whole gzip stream.
std::optional<QByteArray> gunzip(const QByteArray& data, qsizetype limit);
// The largest raw screenshot there can be: 16 header bytes and 10000 × 10000 × 4.
inline constexpr qsizetype MAX_RAW = 16 + qsizetype(10000) * 10000 * 4;

// The device point under `point`, given where the frame was painted, the frame's size and the
// device's display size (its natural orientation; none: the frame's own size).
std::optional<QPoint> map_to_device(QPoint point, QRect painted, QSize frame, std::optional<QSize> display);

// What a press from `from` to `to` held `held_ms` is; `moved` whether it went past the slop.
QStringList gesture(QPoint from, QPoint to, qint64 held_ms, bool moved);
bool past_slop(QPoint from, QPoint to);
// The device's screen size in input coordinates: the display size turned the way the frame is
// (the frame's own size without a display size).
QSize input_extent(QSize frame, std::optional<QSize> display);
// Wheel notches at a device point, scrolling as wheels do on this desktop: a notch turned away
// from the user (positive `notches`) brings up what lies above, as a finger drawn down the screen
// does: a swipe of 300 pixels a notch over 120 ms. Its end stays on the screen (`screen`: the
// input extent; empty: only y ≥ 0 is known).
QStringList wheel_swipe(QPoint at, int notches, QSize screen = {});
// The most notches one swipe takes.
inline constexpr int MAX_SCROLL_NOTCHES = 4;

// The `shell` argument lists that type `text`: spaces as "%s", each piece single-quoted. A "%s"
// the user typed is split into "…%" and "s…" so it arrives as typed; control characters are
// dropped. Empty when nothing is left to type.
QList<QStringList> text_commands(const QString& text);
// The key code a key sends (Return, Backspace, Escape, Tab, arrows), or 0.
int key_code(int qt_key);
inline constexpr int KEY_TAB = 61;
inline constexpr int KEY_SHIFT_LEFT = 59;
// The `input` arguments a key press sends: "keyevent <code>", and for Shift+Tab (Qt's Backtab)
// "keycombination 59 61", so the device gets Tab with the Shift meta state (`keyevent` has no way
// to give one). Empty for a key that sends no key code.
QStringList key_command(int qt_key, Qt::KeyboardModifiers mods);

} // namespace hd::screen
