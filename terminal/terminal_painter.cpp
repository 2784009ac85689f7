/*
 * Paints rows of a terminal frame onto a fixed grid of cells. set_font() derives four faces, the
 * cell size and the baseline, and paint_rows() then walks each row in runs of equal style:
 * background first, then text, then lines, with the cursor last. Characters the main font holds
 * are collected and drawn as one glyph run, while others go one by one through draw_fallback(), so
 * that no glyph shifts its neighbours. Glyph lookups and fallback widths are cached, and
 * set_font() must empty both caches because they hold only for the current fonts.
 */
#include "terminal/terminal_painter.h"

#include "base/palette.h"
#include "terminal/terminal_selection.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace hd {

using namespace term;

TerminalColors TerminalColors::from_theme() {
    TerminalColors c;
    auto pick = [](const QString& key, const QString& fallback) {
        const QString v = TERMINAL_THEME.value(key);
        QColor color(v.isEmpty() ? fallback : v);
        // A theme value that is no valid colour is treated like a missing one.
        return color.isValid() ? color : QColor(fallback);
    };
    c.foreground = pick(QStringLiteral("foreground"), colors().TEXT);
    c.background = pick(QStringLiteral("background"), colors().SURFACE_TERM);
    c.cursor = pick(QStringLiteral("cursor"), QStringLiteral("#d4d4d8"));
    // These two have no fallback: an invalid colour is how paint_rows() learns that the theme sets
    // none.
    c.selection_background = QColor(TERMINAL_THEME.value(QStringLiteral("selectionBackground")));
    c.selection_foreground = QColor(TERMINAL_THEME.value(QStringLiteral("selectionForeground")));
    const auto& keys = TerminalTheme::ansi_keys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        c.ansi[i] = TERMINAL_THEME.color(QLatin1String(keys[i]));
        if (!c.ansi[i].isValid()) c.ansi[i] = c.foreground;
    }
    return c;
}

// Index 232 and up is the grey ramp, from 8 to 238 in steps of 10. 16 to 231 is a 6×6×6 cube: 196
// less 16 is 180, whose base-6 digits 5, 0, 0 give pure red (255, 0, 0). The first 16 colours come
// from the theme, so resolve_color() handles them itself.
QRgb xterm_256(int index) {
    if (index >= 232) {
        const int v = 8 + 10 * (index - 232);
        return qRgb(v, v, v);
    }
    static constexpr int LEVELS[6] = {0, 95, 135, 175, 215, 255};
    const int i = std::clamp(index, 16, 231) - 16;
    return qRgb(LEVELS[i / 36], LEVELS[(i / 6) % 6], LEVELS[i % 6]);
}

QColor resolve_color(uint32_t c, bool foreground, bool bold, const TerminalColors& colors) {
    switch (color::kind(c)) {
    case color::INDEXED: {
        const int i = int(c & 0xff);
        // Bold text in one of the eight basic colours takes its bright partner, so bold 1 reads
        // ansi[9]. Backgrounds are never brightened.
        if (i < 8) return colors.ansi[std::size_t(foreground && bold ? i + 8 : i)];
        if (i < 16) return colors.ansi[std::size_t(i)];
        return QColor(xterm_256(i));
    }
    case color::RGB:
        return QColor(QRgb(0xff000000u | (c & 0xffffff)));
    default:
        return foreground ? colors.foreground : colors.background;
    }
}

const QStringList TerminalPainter::SYMBOL_FALLBACKS = {
    QStringLiteral("DejaVu Sans"),        QStringLiteral("Noto Sans Symbols 2"),
    QStringLiteral("Noto Sans Symbols2"), QStringLiteral("Symbola"),
    QStringLiteral("Noto Sans Symbols"),  QStringLiteral("Noto Sans Math"),
};

TerminalPainter::TerminalPainter() {
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(13);
    set_font(f);
}

void TerminalPainter::set_font(const QFont& font) {
    // The index is 1 for bold plus 2 for italic; paint_rows() computes the same number, so the
    // order must not change.
    fonts_[0] = font;
    // Kerning would move glyphs off the grid and make text widths depend on neighbouring letters.
    fonts_[0].setKerning(false);
    fonts_[1] = fonts_[0];
    fonts_[1].setBold(true);
    fonts_[2] = fonts_[0];
    fonts_[2].setItalic(true);
    fonts_[3] = fonts_[1];
    fonts_[3].setItalic(true);
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        raw_fonts_[i] = QRawFont::fromFont(fonts_[i]);
        fallback_fonts_[i] = fonts_[i];
        fallback_fonts_[i].setFamilies(QStringList{fonts_[i].family()} + SYMBOL_FALLBACKS);
    }
    emoji_font_ = fonts_[0];
    emoji_font_.setFamilies({QStringLiteral("Noto Color Emoji"), fonts_[0].family()});
    const QFontMetricsF m(fonts_[0]);
    // One column is as wide as an 'M', which suits fixed-width fonts. The lower bound of 1 keeps
    // the cell from collapsing with a font that reports no size.
    cell_width_ = std::max<qreal>(1.0, m.horizontalAdvance(QLatin1Char('M')));
    // Leading is left out, so that line-drawing characters can meet from row to row.
    cell_height_ = std::max<qreal>(1.0, m.ascent() + m.descent());
    ascent_ = m.ascent();
    glyphs_.clear();
    fallback_advances_.clear();
}

int TerminalPainter::col_x(int col) const {
    // The product is rounded, not the cell width, so errors do not add up: at a width of 7.8,
    // columns 1, 2 and 3 start at 8, 16 and 23.
    return int(std::lround(col * cell_width_));
}
int TerminalPainter::row_y(int row) const {
    return int(std::lround(row * cell_height_));
}

QRect TerminalPainter::cell_rect(int row, int col, int width) const {
    const int x0 = col_x(col), y0 = row_y(row);
    // The size is the distance to the next rounded edge, so neighbours touch without gap or
    // overlap. At a width of 7.8, column 1 is 8 pixels wide and column 2 is 7.
    return QRect(x0, y0, col_x(col + width) - x0, row_y(row + 1) - y0);
}

const TerminalPainter::Glyph& TerminalPainter::glyph(char32_t ch, int face) const {
    // The face sits above the 32 bits of the character, so each pair has its own key. Misses are
    // cached too, which spares asking the font again for characters it lacks.
    const uint64_t key = (uint64_t(face) << 32) | ch;
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return it->second;
    Glyph g;
    const QRawFont& raw = raw_fonts_[std::size_t(face)];
    // A value with CLUSTER_BIT is not a code point; its text comes from the frame, so it must not
    // be looked up in the font.
    if (!(ch & CLUSTER_BIT) && raw.isValid() && raw.supportsCharacter(uint(ch))) {
        char32_t text[1] = {ch};
        const QString s = QString::fromUcs4(text, 1);
        const QList<quint32> indexes = raw.glyphIndexesForString(s);
        // Index 0 is the font's "missing glyph" box, so it counts as not found.
        if (indexes.size() == 1 && indexes[0] != 0) {
            g.index = indexes[0];
            g.in_font = true;
            g.advance = float(raw.advancesForGlyphIndexes(indexes).value(0).x());
        }
    }
    return glyphs_.emplace(key, g).first->second;
}

// Lets Qt lay out the single character and reports which font it settled on; empty when none truly
// has a glyph for it.
QString TerminalPainter::fallback_family(char32_t ch) const {
    char32_t text[1] = {ch};
    QTextLayout layout(QString::fromUcs4(text, 1), face_font(0));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        if (raw.supportsCharacter(uint(ch)) && !glyphs.isEmpty() && glyphs.first() != 0)
            return raw.familyName();
    }
    return {};
}

void TerminalPainter::draw_fallback(QPainter& p, const QString& text, int face, qreal x, qreal baseline,
                                    int cells) const {
    // Glyphs from other fonts are squeezed into their cells when wider, and never move others.
    const qreal room = cells * cell_width_;
    uint64_t key = 0;
    qreal advance = 0;
    if (text.size() <= 2) {
        key = (uint64_t(face) << 32) | text.toUcs4().value(0);
        auto it = fallback_advances_.find(key);
        if (it != fallback_advances_.end()) advance = it->second;
    }
    if (advance <= 0) {
        advance = QFontMetricsF(face_font(face)).horizontalAdvance(text);
        // The key stays 0 for longer texts, which are measured on each call.
        if (key) fallback_advances_[key] = advance;
    }
    p.setFont(face_font(face));
    // Up to 5% too wide is let through and centred. With room for 8 pixels, an advance of 8.3 is
    // drawn as it is, while 10 is scaled to 0.8 of its width.
    if (advance > room * 1.05 && advance > 0) {
        p.save();
        // Moving the origin to the cell first makes the scaling shrink the glyph towards the
        // cell's left edge; scaling first would shift its position too.
        p.translate(x, baseline);
        p.scale(room / advance, 1.0);
        p.drawText(QPointF(0, 0), text);
        p.restore();
    } else {
        p.drawText(QPointF(x + (room - advance) / 2, baseline), text);
    }
}

void TerminalPainter::paint_rows(QPainter& p, const ScreenFrame& frame, int first, int last,
                                 const TerminalColors& colors, CursorStyle cursor,
                                 const TerminalSelection* selection) const {
    const int cols = frame.cols;
    first = std::max(0, first);
    last = std::min(frame.rows - 1, last);
    QList<quint32> indexes;
    QList<QPointF> positions;
    const QRgb default_bg = colors.background.rgb();

    for (int r = first; r <= last; ++r) {
        const RowView row = frame.row(r);
        const int y0 = row_y(r), y1 = row_y(r + 1);
        const qreal baseline = y0 + ascent_;
        int sel0 = 0, sel1 = 0;
        // The selection is asked by line number in the whole buffer, so it stays on its text while
        // the view scrolls.
        const bool has_selection = selection && selection->columns(frame.view_top_line + r, cols, sel0, sel1);
        // Filled to the full width of the device, which also clears the strip to the right of the
        // last column.
        p.fillRect(QRect(0, y0, p.device() ? p.device()->width() : col_x(cols), y1 - y0), colors.background);
        int c = 0;
        while (c < cols) {
            // One run of cells that share colours and style.
            const Cell head = row.at(c);
            int end = c + 1;
            if (c >= row.used) {
                // Cells from row.used on are not stored and share one blank style, so the rest of
                // the row is a single run.
                end = cols;
            } else {
                while (end < cols && end < row.used && row.cells[end].same_style(head))
                    ++end;
                // When the blank tail looks like the run before it, both are painted together.
                if (end == row.used && end < cols && Cell::blank(row.fill_bg).same_style(head)) end = cols;
            }
            bool selected = false;
            if (has_selection) {
                // Cuts the run at the selection's edges, sel1 being exclusive. A uniform run over
                // columns 0 to 9 with 3 to 5 selected is painted as 0–2, 3–5 and 6–9, the last
                // found by the next pass.
                if (c < sel0) {
                    end = std::min(end, sel0);
                } else if (c < sel1) {
                    selected = true;
                    end = std::min(end, sel1);
                }
            }
            const bool bold = head.flags & BOLD;
            QColor fg = resolve_color(head.fg, true, bold, colors);
            QColor bg = resolve_color(head.bg, false, false, colors);
            // Reversed before the selection is applied, so the theme's selection colours win.
            // Without them the swap below happens on top of this one, and selected reverse text
            // shows in its unreversed colours.
            if (head.flags & REVERSE) std::swap(fg, bg);
            if (selected) {
                if (colors.selection_background.isValid()) {
                    bg = colors.selection_background;
                    if (colors.selection_foreground.isValid()) fg = colors.selection_foreground;
                } else {
                    std::swap(fg, bg);
                }
            }
            const int x0 = col_x(c), x1 = col_x(end);
            // The row was already filled with the default background, so only other colours need a
            // fill.
            if (bg.rgb() != default_bg) p.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), bg);

            const int face = (bold ? 1 : 0) + ((head.flags & ITALIC) ? 2 : 0);
            indexes.clear();
            positions.clear();
            p.setPen(fg);
            const int text_end = std::min(end, row.used);
            for (int k = c; k < text_end; ++k) {
                const Cell& cell = row.cells[k];
                if (cell.ch == U' ' || cell.ch == 0) continue;
                const int cells = (cell.flags & WIDE) ? 2 : 1;
                // Glyphs keep their fractional position, while the filled rectangles use rounded
                // edges.
                const qreal x = k * cell_width_;
                const Glyph& g = glyph(cell.ch, face);
                if (g.in_font) {
                    indexes.append(g.index);
                    // A wide character from this font sits in the middle of its two cells.
                    positions.append(
                        QPointF(x + (cells * cell_width_ - g.advance) / 2 * (cells > 1), baseline));
                } else {
                    QString text;
                    frame.append_cell_text(text, cell.ch);
                    // A double-width pictograph (emoji presentation) takes the colour emoji font.
                    const uint first = text.isEmpty() ? 0 : text.toUcs4().value(0);
                    // Only characters the cell's own face lacks get this far. U+1F600 over two
                    // cells takes the emoji font, while a wide CJK character such as U+4E2D is
                    // outside both ranges and keeps the cell's face.
                    const bool emoji = cells == 2 && ((first >= 0x1F000 && first < 0x20000) ||
                                                      (first >= 0x2600 && first < 0x2800));
                    draw_fallback(p, text, emoji ? EMOJI_FACE : face, x, baseline, cells);
                }
            }
            // Drawn after the loop as one call for the whole run; the positions are already
            // absolute, hence the origin of (0, 0).
            if (!indexes.isEmpty()) {
                QGlyphRun run;
                run.setRawFont(raw_fonts_[std::size_t(face)]);
                run.setGlyphIndexes(indexes);
                run.setPositions(positions);
                p.drawGlyphRun(QPointF(0, 0), run);
            }
            if (head.flags & (UNDERLINE | STRIKE)) {
                // One pixel for cells below 21 pixels high; at 21 the quotient is 1.5 and rounds
                // to 2.
                const int thickness = std::max(1, int(std::lround(cell_height_ / 14.0)));
                if (head.flags & UNDERLINE)
                    p.fillRect(QRect(x0, int(baseline) + 1 + thickness / 2, x1 - x0, thickness), fg);
                if (head.flags & STRIKE)
                    p.fillRect(QRect(x0, int(y0 + cell_height_ / 2), x1 - x0, thickness), fg);
            }
            // The end is past c in each case above, also after a selection cut, so the loop moves
            // on by at least one cell.
            c = end;
        }

        // The cursor on its cell.
        if (cursor != CursorStyle::None && frame.view_offset == 0 && r == frame.cursor_row) {
            const int cc = frame.cursor_col;
            const Cell cell = row.at(cc);
            const int width = (cell.flags & WIDE) ? 2 : 1;
            const QRect rect = cell_rect(r, cc, width);
            if (cursor == CursorStyle::Block) {
                // The block covers the character painted above, so it is drawn again in the
                // background colour. This uses the regular face, also for bold or italic cells.
                p.fillRect(rect, colors.cursor);
                if (cell.ch != U' ' && cell.ch != 0) {
                    QString text;
                    frame.append_cell_text(text, cell.ch);
                    p.setPen(colors.background);
                    const Glyph& g = glyph(cell.ch, 0);
                    if (g.in_font) {
                        QGlyphRun run;
                        run.setRawFont(raw_fonts_[0]);
                        run.setGlyphIndexes({g.index});
                        run.setPositions({QPointF(cc * cell_width_, baseline)});
                        p.drawGlyphRun(QPointF(0, 0), run);
                    } else {
                        draw_fallback(p, text, 0, cc * cell_width_, baseline, width);
                    }
                }
            } else {
                p.save();
                p.setRenderHint(QPainter::Antialiasing, false);
                p.setPen(colors.cursor);
                p.setBrush(Qt::NoBrush);
                // A one-pixel outline extends one pixel beyond the rectangle's width and height;
                // without the adjustment it would spill into the next column and row.
                p.drawRect(rect.adjusted(0, 0, -1, -1));
                p.restore();
            }
        }
    }
}

} // namespace hd
