/*
 * Turns raw device screenshots into images, and pointer gestures, wheel turns, text and keys into
 * argument lists for the device's `input` tool. The functions share no state and send nothing
 * themselves; unusable input yields an empty result. For a picture, gunzip yields the bytes that
 * decode_raw can read, with the pixel layout taken from pixel_format. For a pointer, map_to_device
 * finds device coordinates through input_extent, and gesture or wheel_swipe can then build a
 * command from them.
 */
#include "device/device_screen.h"

#include "device/adb.h"

#include <QtEndian>
#include <algorithm>
#include <zlib.h>

namespace hd::screen {

PixelFormat pixel_format(quint32 code) {
    switch (code) {
    case 2:
        return {4, QImage::Format_RGBX8888};
    case 3:
        return {3, QImage::Format_RGB888};
    case 4:
        return {2, QImage::Format_RGB16};
    default:
        return {4, QImage::Format_RGBA8888};
    }
}

QImage decode_raw(const QByteArray& buffer) {
    // Twelve bytes is the least that holds the width, height and format code read below.
    if (buffer.size() < 12) return {};
    const auto* b = reinterpret_cast<const uchar*>(buffer.constData());
    const quint32 w = qFromLittleEndian<quint32>(b);
    const quint32 h = qFromLittleEndian<quint32>(b + 4);
    const quint32 code = qFromLittleEndian<quint32>(b + 8);
    if (w < 1 || w > 10000 || h < 1 || h > 10000) return {};
    const PixelFormat fmt = pixel_format(code);
    const qsizetype line = qsizetype(w) * fmt.bytes;
    const qsizetype block = line * h;
    if (buffer.size() < block) return {};
    // Counting back from the end copes with either header length: 1080 × 2400 at 4 bytes is
    // 10368000, so a buffer of 10368016 has its pixels at 16 and one of 10368012 at 12.
    const uchar* pixels = b + (buffer.size() - block);
    // This QImage constructor only wraps the buffer; copy() gives the result its own pixels, so it
    // may outlive `buffer`.
    return QImage(pixels, int(w), int(h), line, fmt.format).copy();
}

std::optional<QByteArray> gunzip(const QByteArray& data, qsizetype limit) {
    if (data.isEmpty()) return std::nullopt;
    z_stream z{};
    // Adding 16 to the window bits makes zlib accept a gzip wrapper only.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    QByteArray out;
    out.reserve(std::min<qsizetype>(limit, data.size() * 4));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    char chunk[1 << 16];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof(chunk);
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(chunk, qsizetype(sizeof(chunk) - z.avail_out));
        // The error code also refuses a stream that ended within this very chunk.
        if (out.size() > limit) {
            rc = Z_DATA_ERROR;
            break;
        }
        // A full chunk may leave output pending even with all input used, so only a chunk with
        // room left shows that bytes are missing.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            rc = Z_BUF_ERROR; // the stream is cut short
            break;
        }
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

std::optional<QPoint> map_to_device(QPoint point, QRect painted, QSize frame, std::optional<QSize> display) {
    // contains() keeps both fractions below 1, so the result stays inside the extent. For a frame
    // painted 270 × 600 at (10, 0), the point (145, 300) gives 0.5 and 0.5: (540, 1200) on a 1080
    // × 2400 display.
    if (painted.isEmpty() || frame.isEmpty() || !painted.contains(point)) return std::nullopt;
    const double fx = double(point.x() - painted.x()) / painted.width();
    const double fy = double(point.y() - painted.y()) / painted.height();
    const QSize size = input_extent(frame, display);
    return QPoint(int(fx * size.width()), int(fy * size.height()));
}

bool past_slop(QPoint from, QPoint to) {
    // Both directions add up: (6, 6) makes 12 and is within the slop, (7, 6) makes 13 and is past
    // it.
    return (to - from).manhattanLength() > DRAG_SLOP;
}

QStringList gesture(QPoint from, QPoint to, qint64 held_ms, bool moved) {
    const QString held = QString::number(std::max<qint64>(1, held_ms));
    auto n = [](int v) { return QString::number(v); };
    // Movement is tested before time, so a slow drag stays a swipe.
    if (moved)
        return {QStringLiteral("input"),
                QStringLiteral("swipe"),
                n(from.x()),
                n(from.y()),
                n(to.x()),
                n(to.y()),
                held};
    // A swipe whose ends coincide keeps the finger in place for the time it was held.
    if (held_ms >= LONG_PRESS_MS)
        return {QStringLiteral("input"),
                QStringLiteral("swipe"),
                n(from.x()),
                n(from.y()),
                n(from.x()),
                n(from.y()),
                held};
    return {QStringLiteral("input"), QStringLiteral("tap"), n(from.x()), n(from.y())};
}

QSize input_extent(QSize frame, std::optional<QSize> display) {
    QSize size = display && !display->isEmpty() ? *display : frame;
    if ((frame.width() > frame.height()) != (size.width() > size.height())) size.transpose();
    return size;
}

QStringList wheel_swipe(QPoint at, int notches, QSize screen) {
    int to = at.y() + 300 * notches;
    // Two notches at y 500 aim for 1100, clamped to 999 on a screen 1000 high; minus two aim for
    // -100, clamped to 0.
    to = screen.height() > 0 ? std::clamp(to, 0, screen.height() - 1) : std::max(0, to);
    return {QStringLiteral("input"), QStringLiteral("swipe"), QString::number(at.x()),
            QString::number(at.y()), QString::number(at.x()), QString::number(to),
            QStringLiteral("120")};
}

QList<QStringList> text_commands(const QString& text) {
    QString clean;
    for (QChar c : text)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f) clean += c;
    QList<QStringList> out;
    const QStringList pieces = clean.split(QStringLiteral("%s"));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QString piece = pieces[i];
        // "a%sb" splits into "a" and "b", which become "a%" and "sb": two commands, neither
        // containing the "%s" that `input` reads as a space.
        if (i + 1 < pieces.size()) piece += QLatin1Char('%');
        if (i > 0) piece.prepend(QLatin1Char('s'));
        if (piece.isEmpty()) continue;
        // This comes after the split, so the "%s" made here from spaces is not taken for typed
        // text.
        piece.replace(QLatin1Char(' '), QStringLiteral("%s"));
        out << QStringList{QStringLiteral("input text ") + device_quote(piece)};
    }
    return out;
}

int key_code(int qt_key) {
    switch (qt_key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KEY_ENTER;
    case Qt::Key_Backspace:
        return KEY_DEL;
    case Qt::Key_Escape:
        return KEY_BACK;
    case Qt::Key_Tab:
        return KEY_TAB;
    case Qt::Key_Left:
        return 21;
    case Qt::Key_Right:
        return 22;
    case Qt::Key_Up:
        return 19;
    case Qt::Key_Down:
        return 20;
    default:
        return 0;
    }
}

QStringList key_command(int qt_key, Qt::KeyboardModifiers mods) {
    // Both forms of Shift+Tab are caught before key_code, which would send a plain Tab for one and
    // nothing for the other.
    const bool back_tab = qt_key == Qt::Key_Backtab || (qt_key == Qt::Key_Tab && (mods & Qt::ShiftModifier));
    if (back_tab)
        return {QStringLiteral("input"), QStringLiteral("keycombination"), QString::number(KEY_SHIFT_LEFT),
                QString::number(KEY_TAB)};
    const int code = key_code(qt_key);
    if (!code) return {};
    return {QStringLiteral("input"), QStringLiteral("keyevent"), QString::number(code)};
}

} // namespace hd::screen
