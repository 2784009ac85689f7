#include "base/line_icons.h"

#include "base/palette.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QRawFont>
#include <QResource>
#include <algorithm>
#include <array>

namespace hd {
namespace {

constexpr char32_t MICROCHIP = 0xf2db;

// Code points from the package's icon metadata (metadata/icon-families.json).
constexpr std::array<LineGlyph, 59> TABLE = {{
    {"android", 0xf17b, IconSet::Brands},     // android
    {"ios", 0xf179, IconSet::Brands},         // apple
    {"macos", 0xf179, IconSet::Brands},       // apple
    {"windows", 0xf17a, IconSet::Brands},     // windows
    {"linux", 0xf17c, IconSet::Brands},       // linux
    {"ubuntu", 0xf7df, IconSet::Brands},      // ubuntu
    {"web", 0xf0ac, IconSet::Solid},          // globe
    {"chrome", 0xf268, IconSet::Brands},      // chrome
    {"firefox", 0xf269, IconSet::Brands},     // firefox
    {"safari", 0xf267, IconSet::Brands},      // safari
    {"edge", 0xf282, IconSet::Brands},        // edge
    {"desktop", 0xf390, IconSet::Solid},      // desktop
    {"mobile", 0xf3cf, IconSet::Solid},       // mobile-screen
    {"link", 0xf0c1, IconSet::Solid},         // link
    {"refresh", 0xf021, IconSet::Solid},      // arrows-rotate
    {"terminal", 0xf120, IconSet::Solid},     // terminal
    {"commands", 0xf0ae, IconSet::Solid},     // list-check
    {"folder", 0xf07b, IconSet::Solid},       // folder
    {"folder-open", 0xf07c, IconSet::Solid},  // folder-open
    {"file", 0xf15b, IconSet::Solid},         // file
    {"file-code", 0xf1c9, IconSet::Solid},    // file-code
    {"git", 0xf126, IconSet::Solid},          // code-branch
    {"server", 0xf233, IconSet::Solid},       // server
    {"nav-back", 0xf053, IconSet::Solid},     // chevron-left
    {"nav-home", 0xf111, IconSet::Solid},     // circle
    {"nav-recents", 0xf0c8, IconSet::Solid},  // square
    {"nav-power", 0xf011, IconSet::Solid},    // power-off
    {"nav-wifi", 0xf1eb, IconSet::Solid},     // wifi
    {"nav-vol-up", 0xf028, IconSet::Solid},   // volume-high
    {"nav-vol-down", 0xf027, IconSet::Solid}, // volume-low
    {"nav-rotate", 0xf2f9, IconSet::Solid},   // rotate-right
    {"nav-clip-get", 0xf019, IconSet::Solid}, // download
    {"nav-clip-set", 0xf093, IconSet::Solid}, // upload
    {"nav-tools", 0xf1de, IconSet::Solid},    // sliders
    {"nav-forward", 0xf054, IconSet::Solid},  // chevron-right
    {"nav-stop", 0xf00d, IconSet::Solid},     // xmark
    {"console", 0xf121, IconSet::Solid},      // code
    {"agents", 0xf542, IconSet::Solid},       // diagram-project
    {"chat", 0xf4ad, IconSet::Solid},         // comment-dots
    {"history", 0xf1da, IconSet::Solid},      // clock-rotate-left
    {"send", 0xf1d8, IconSet::Solid},         // paper-plane
    {"attach", 0xf0c6, IconSet::Solid},       // paperclip
    {"copy", 0xf0c5, IconSet::Solid},         // copy
    {"camera", 0xf030, IconSet::Solid},       // camera
    {"settings", 0xf013, IconSet::Solid},     // gear
    {"profiler", 0xe522, IconSet::Solid},     // magnifying-glass-chart
    {"shield", 0xf3ed, IconSet::Solid},       // shield-halved
    {"image", 0xf03e, IconSet::Solid},        // image
    {"flutter", 0xe694, IconSet::Brands},     // flutter
    {"dart", 0xe693, IconSet::Brands},        // dart-lang
    {"python", 0xf3e2, IconSet::Brands},      // python
    {"node", 0xf3d3, IconSet::Brands},        // node-js
    {"electron", 0xf3b8, IconSet::Brands},    // js
    {"php", 0xf457, IconSet::Brands},         // php
    {"laravel", 0xf3bd, IconSet::Brands},     // laravel
    {"rust", 0xe07a, IconSet::Brands},        // rust
    {"tauri", 0xe07a, IconSet::Brands},       // rust
    {"swift", 0xf8e1, IconSet::Brands},       // swift
    {"package", 0xf466, IconSet::Solid},      // box
}};

// Glyph outlines are taken at this pixel size and scaled to the icon.
constexpr qreal OUTLINE_PX = 256.0;

// The fonts are built in uncompressed, so FreeType reads them in place: only the pages of the
// glyphs drawn are touched, and no copy of the file is kept on the heap.
QRawFont font_in_resource(const QString& path) {
    const QResource resource(path);
    if (!resource.isValid()) return QRawFont();
    if (resource.compressionAlgorithm() == QResource::NoCompression)
        return QRawFont(QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                                qsizetype(resource.size())),
                        OUTLINE_PX);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QRawFont(f.readAll(), OUTLINE_PX) : QRawFont();
}

// Each font is opened with its first icon: most windows draw no brand icon.
const QRawFont& font_for(IconSet set) {
    if (set == IconSet::Brands) {
        static const QRawFont brands = font_in_resource(QStringLiteral(":/hd/fonts/fa-brands-400.ttf"));
        return brands;
    }
    static const QRawFont solid = font_in_resource(QStringLiteral(":/hd/fonts/fa-solid-900.ttf"));
    return solid;
}

// Paints the glyph centred in its em box (or its advance, when wider) scaled to `px`.
bool paint_glyph(QPainter& p, const LineGlyph& g, qreal px, const QColor& color) {
    const QRawFont& font = font_for(g.set);
    if (!font.isValid()) return false;
    const QList<quint32> ids = font.glyphIndexesForString(QString::fromUcs4(&g.code, 1));
    if (ids.isEmpty() || ids.first() == 0) return false;
    const QPainterPath path = font.pathForGlyph(ids.first());
    if (path.isEmpty()) return false;
    const QList<QPointF> advances = font.advancesForGlyphIndexes(ids);
    const qreal advance = advances.isEmpty() ? OUTLINE_PX : advances.first().x();
    const qreal em = font.ascent() + font.descent();
    const qreal box = std::max(advance, em);
    const qreal scale = px / box;
    p.save();
    p.translate((px - advance * scale) / 2.0, (px - em * scale) / 2.0 + font.ascent() * scale);
    p.scale(scale, scale);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
    p.restore();
    return true;
}

} // namespace

std::span<const LineGlyph> line_icon_table() {
    return TABLE;
}

LineGlyph line_icon_glyph(const QString& name) {
    for (const LineGlyph& g : TABLE) {
        if (name == QLatin1String(g.name)) return g;
    }
    return {"microchip", MICROCHIP, IconSet::Solid};
}

QPixmap line_icon(const QString& name, int size, const QColor& color) {
    size = std::max(4, size);
    const qreal dpr = qApp ? std::max<qreal>(1.0, qApp->devicePixelRatio()) : 1.0;
    const QString key =
        QStringLiteral("hd-icon:%1:%2:%3:%4").arg(name).arg(size).arg(color.name(QColor::HexArgb)).arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;

    const int device_px = qRound(size * dpr);
    QImage image(device_px, device_px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        if (!paint_glyph(p, line_icon_glyph(name), device_px,
                         color.isValid() ? color : QColor(colors().TEXT))) {
            p.end();
            image.fill(Qt::transparent);
        }
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace hd
