#pragma once
// The measures of the docking frame and the geometry behind a title-strip drag: where a drop
// lands and where the indicator shows it. Plain values in, plain values out, so it is tested
// without a window.
#include <QPoint>
#include <QRect>
#include <optional>
#include <vector>

namespace hd {

inline constexpr int TITLE_H = 26;       // a panel's title strip
inline constexpr int CHIP_H = 22;        // a group chip in the workspace header
inline constexpr int DIVIDER_W = 1;      // the line at a column's right edge
inline constexpr int GRAB_W = 6;         // the invisible resize grab along a column's right edge
inline constexpr int STACK_HANDLE_W = 3; // the handle between two stacked panels
inline constexpr int COL_W = 680;        // a new column's width
inline constexpr int COL_MIN_W = 260;    // the narrowest a column gets
inline constexpr int DROP_BAND = 90;     // half of it at each side of a column means "new column"
inline constexpr int WRAP_JUMP = 300;    // how far the pointer jumps back at the screen's edge
inline constexpr int DRAG_START = 6;     // Manhattan distance a drag must exceed to pick a target
inline constexpr int INDICATOR_W = 3;    // thickness of the drop indicator

// One column as the hit test sees it, in the coordinates of the strip's host.
struct ColumnGeom {
    int left = 0;
    int width = 0;
    int top = 0;
    struct Span {
        int top = 0;
        int height = 0;
    };
    std::vector<Span> panels; // top to bottom
};

struct DropTarget {
    int column = 0; // column index (for a new column: where it goes in the row)
    int index = 0;  // insert index among the column's panels
    bool new_column = false;
    bool operator==(const DropTarget&) const = default;
};

// Where a drop at `pointer` (host coordinates) lands.
DropTarget hit_test(const std::vector<ColumnGeom>& columns, QPoint pointer);

// The indicator's rectangle in host coordinates for a target; `height` is the viewport's height.
QRect indicator_rect(const std::vector<ColumnGeom>& columns, const DropTarget& target, int height);

// Insert index after the dragged panel has left its own column, so it lands in the gap shown.
int adjusted_insert_index(int insert_index, std::optional<int> own_index_in_target);

// How far to move the pointer when a column-width drag reaches the edge of `available`:
// -WRAP_JUMP at the right edge, +WRAP_JUMP at the left, else 0.
int wrap_shift(int x, const QRect& available);

// The scroll offset that shows the span [start, end) whole in a page `page` long, moving as little
// as possible from `offset`. Where a stop (a column's left edge) allows it, the page begins on one,
// so the column at the page's start is never shown cut. A span longer than the page shows its
// start. The caller's scroll bar keeps the answer within its range.
int reveal_offset(int offset, int page, int start, int end, const std::vector<int>& stops = {});

// Manhattan distance beyond the drag start.
inline bool past_drag_start(QPoint press, QPoint now) {
    return (now - press).manhattanLength() > DRAG_START;
}

} // namespace hd
