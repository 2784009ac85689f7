/*
 * Draws the program's icon from fixed shapes at the size asked for. app_icon hands a
 * DrawnIconEngine to QIcon, which then calls the engine's paint or pixmap; both end in paint_icon,
 * which scales one 256-unit drawing to the target.
 */
#include "shell/app_icon.h"

#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace hd {
namespace {

// The shapes of assets/harrowdeck.svg, in its 256-unit box.
void paint_icon(QPainter& p, const QRectF& target) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(target.topLeft());
    // From here on coordinates are in the drawing's units: a 64-pixel target gives a scale of
    // 0.25, so the 12-unit margin becomes 3 pixels.
    p.scale(target.width() / 256.0, target.height() / 256.0);
    QLinearGradient face(0, 12, 0, 244);
    face.setColorAt(0, QColor(0x2b, 0x2f, 0x3a));
    face.setColorAt(1, QColor(0x16, 0x19, 0x20));
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawRoundedRect(QRectF(12, 12, 232, 232), 44, 44);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x3d, 0x43, 0x50), 1));
    // A stroke is centred on its path, so the outline is set in by half a unit: its left edge
    // covers 12 to 13 and stays on the filled square.
    p.drawRoundedRect(QRectF(12.5, 12.5, 231, 231), 43.5, 43.5);
    // Three stacked panes.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd9, 0x77, 0x57));
    p.drawRoundedRect(QRectF(44, 52, 168, 36), 8, 8);
    p.setPen(QPen(QColor(0x3d, 0x43, 0x50), 2));
    p.setBrush(QColor(0x0f, 0x11, 0x15));
    p.drawRoundedRect(QRectF(44, 100, 168, 104), 10, 10);
    // A prompt.
    const QColor ink(0xe8, 0xe6, 0xe3);
    QPainterPath chevron;
    chevron.moveTo(66, 130);
    chevron.lineTo(88, 148);
    chevron.lineTo(66, 166);
    p.setPen(QPen(ink, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(100, 160, 44, 10), 5, 5);
    p.restore();
}

class DrawnIconEngine : public QIconEngine {
  public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        // The largest centred square keeps the icon undistorted: a 40 by 20 rectangle gives a side
        // of 20, starting 10 in from the left.
        const qreal side = std::min(rect.width(), rect.height());
        paint_icon(*painter, QRectF(rect.x() + (rect.width() - side) / 2.0,
                                    rect.y() + (rect.height() - side) / 2.0, side, side));
    }
    // QIconEngine's own leaves the pixmap unfilled around the shape.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }
    // The engine has no fields, so a new one is a full copy.
    QIconEngine* clone() const override { return new DrawnIconEngine; }
    // The sizes a window manager is offered (Qt sends each one to the X server).
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(16, 16), QSize(32, 32), QSize(64, 64), QSize(128, 128)};
    }
    QString key() const override { return QStringLiteral("hd-drawn-app-icon"); }
};

} // namespace

QIcon app_icon() {
    // QIcon takes ownership of the engine.
    return QIcon(new DrawnIconEngine);
}

} // namespace hd
