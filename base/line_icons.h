#pragma once
// Small monochrome icons drawn from the Font Awesome 6 solid and brands fonts, so brand marks
// are the real marks and every icon stays sharp at any size.
#include <QColor>
#include <QPixmap>
#include <QString>
#include <span>

namespace hd {

enum class IconSet { Solid, Brands };

struct LineGlyph {
    const char* name; // what callers pass
    char32_t code;    // the glyph's code point in its font
    IconSet set;
};

// The 59 names callers may pass, in table order.
std::span<const LineGlyph> line_icon_table();
// The glyph for a name: the table's, else the solid microchip.
LineGlyph line_icon_glyph(const QString& name);

// A size×size pixmap (size raised to 4) of the named glyph in `color` on a transparent ground.
// Never fails: when the glyph cannot be drawn the pixmap is fully transparent. UI thread only
// (pixmaps and the cache live there).
QPixmap line_icon(const QString& name, int size, const QColor& color);
inline QPixmap line_icon(const QString& name, int size, const QString& color) {
    return line_icon(name, size, QColor(color));
}
inline QPixmap line_icon(const QString& name, int size, const char* color) {
    return line_icon(name, size, QColor(QString::fromLatin1(color)));
}

} // namespace hd
