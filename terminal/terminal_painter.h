#pragma once
// Paints the screen model's rows with QPainter: one background fill per run of like-coloured
// cells, and every glyph placed on its own cell, so that a character from a fallback font never
// shifts the rest of the row.
#include "terminal/screen_frame.h"
#include "terminal/screen_model_cell.h"

#include <QColor>
#include <QFont>
#include <QRawFont>
#include <QRectF>
#include <QStringList>
#include <array>
#include <cstdint>
#include <unordered_map>

class QPainter;

namespace hd {

class TerminalSelection;

// The colours of one paint, taken from TERMINAL_THEME.
struct TerminalColors {
    QColor foreground;
    QColor background;
    QColor cursor;
    QColor selection_background; // invalid: selected cells are drawn in reverse
    QColor selection_foreground; // invalid: selected text keeps its own colour
    std::array<QColor, 16> ansi; // black … white, then the bright ones
    static TerminalColors from_theme();
};

// The xterm palette's RGB value for indices 16 to 255 (the colour cube and the grey ramp).
QRgb xterm_256(int index);
// A cell's colour: the default, a theme colour (a bold foreground takes the bright entry of the
// eight basic colours), an xterm palette colour, or RGB as given.
QColor resolve_color(uint32_t color, bool foreground, bool bold, const TerminalColors& colors);

enum class CursorStyle { None, Block, Outline };

class TerminalPainter {
  public:
    TerminalPainter();

    // The text face and the cell metrics that follow from it.
    void set_font(const QFont& font);
    const QFont& font() const { return fonts_[0]; }
    qreal cell_width() const { return cell_width_; }
    qreal cell_height() const { return cell_height_; }
    qreal ascent() const { return ascent_; }
    // The family a character missing from the text face is drawn in ("" when no font on the
    // machine has it, and a box is drawn).
    QString fallback_family(char32_t ch) const;
    // Fonts that carry the symbols programs draw in terminals (media and arrow signs such as the
    // "⏵" of Claude Code's footer, dingbats) where the text face has none; tried in this order
    // before the system's own fallbacks.
    static const QStringList SYMBOL_FALLBACKS;

    // Pixel edges of a column and of a row, rounded so that neighbouring fills meet exactly.
    int col_x(int col) const;
    int row_y(int row) const;
    QRect cell_rect(int row, int col, int width = 1) const;

    // Paints view rows [first, last] of the frame, each filled first with the default background,
    // with the selected cells (when given) marked.
    void paint_rows(QPainter& p, const term::ScreenFrame& frame, int first, int last,
                    const TerminalColors& colors, CursorStyle cursor,
                    const TerminalSelection* selection = nullptr) const;

  private:
    struct Glyph {
        quint32 index = 0;
        bool in_font = false; // false: drawn as text through the font's fallbacks
        float advance = 0;
    };
    const Glyph& glyph(char32_t ch, int face) const;
    void draw_fallback(QPainter& p, const QString& text, int face, qreal x, qreal baseline, int cells) const;
    static constexpr int EMOJI_FACE = 4; // the colour emoji font, for wide pictographs
    const QFont& face_font(int face) const {
        return face == EMOJI_FACE ? emoji_font_ : fallback_fonts_[std::size_t(face)];
    }

    std::array<QFont, 4> fonts_; // plain, bold, italic, bold italic
    std::array<QRawFont, 4> raw_fonts_;
    // The text faces with symbol fonts behind them, for characters the text face lacks.
    std::array<QFont, 4> fallback_fonts_;
    QFont emoji_font_; // a colour emoji font first, so that pictographs are not drawn in outline
    qreal cell_width_ = 1;
    qreal cell_height_ = 1;
    qreal ascent_ = 1;
    mutable std::unordered_map<uint64_t, Glyph> glyphs_;
    mutable std::unordered_map<uint64_t, qreal> fallback_advances_;
};

} // namespace hd
