#pragma once
// The geometry and words of the snapshot bar and its region overlays, without widgets: the
// rectangle a drag spans, which ones are taken, where the labels go, where the bar is parked,
// and what its buttons say.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

namespace hd::shot {

inline constexpr int MIN_EDGE = 8;    // the smallest width and height, in points, that is taken
inline constexpr int AIM_LEN = 50;    // the drawn crosshair's span: two arms of 25 px per axis
inline constexpr int AIM_GAP = 3;     // the clear space around the crosshair's centre
inline constexpr int AIM_MS = 16;     // how often an overlay re-reads the pointer
inline constexpr int THUMB = 34;      // a thumbnail's side in the bar
inline constexpr int MAX_THUMBS = 8;  // the most thumbnails the bar shows (the newest)
inline constexpr int MIN_BAR_W = 300; // the bar's smallest width
inline constexpr int BAR_HEIGHT = 46; // the bar's fixed height
inline constexpr int LIFT = 90;       // how far above the usable area's bottom the bar is parked
inline constexpr int BLINK_MS = 90;   // how long the overlays are out of the way before a read
inline constexpr int ARM_MS = 120;    // between the bar hiding and the overlays going up
inline constexpr int VEIL_ALPHA = 4;  // the overlay's fill: black, all but invisible

// The rectangle a drag from `press` to `pos` spans on an overlay of `overlay` size: the pointer
// is held inside the overlay, both corners are included, whatever the direction of the drag.
QRect band_between(QPoint press, QPoint pos, QSize overlay);
// Whether a released rectangle is taken (at least MIN_EDGE points wide and high).
bool big_enough(const QRect& band);

// "<width> × <height>  ·  about <tokens> tokens", tokens with commas between thousands.
QString size_label(QSize size, double dpr);
// The size label's box for a text of `text` size beside `band` on an overlay of `overlay` size:
// below the band when it fits, else above it (never above the overlay), kept 4 px off the right.
QRect size_label_box(const QRect& band, QSize text, QSize overlay);
// The hint's box: centred across the overlay, 40 px from its top.
QRect hint_box(QSize text, QSize overlay);
extern const QString HINT;

// Where the crosshair needs repainting when the pointer spot moves: 54 × 54 px around each.
QList<QRect> aim_dirty(std::optional<QPoint> before, std::optional<QPoint> after);

// The bar's top-left corner, centred across the usable area, LIFT px above its last row.
QPoint park_position(const QRect& available, QSize bar);
// Whether a frame overlaps none of the screens.
bool off_every_screen(const QRect& frame, const QList<QRect>& screens);

// The numbers (positions in the whole set, from 1) of the thumbnails the bar shows for a set of
// `count` shots: the newest MAX_THUMBS.
QList<int> shown_numbers(int count);

// The bar's words for a set of `count` shots costing `tokens` in all.
struct BarTexts {
    QString note; // "" when hidden
    bool note_is_problem = false;
    QString note_tip;
    QString start;
    QString start_tip;
    QString done;
    QString done_tip;
    bool done_enabled = false;
};
BarTexts bar_texts(int count, qint64 tokens, const QString& problem, const QString& detail, bool blocked);

} // namespace hd::shot
