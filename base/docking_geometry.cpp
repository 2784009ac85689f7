/*
 * Works out, from plain rectangles and offsets, where a dragged panel would land, where the mark
 * for it is drawn and how far a strip scrolls. hit_test yields a target and indicator_rect draws
 * that same target, so the two must agree on what an index means. No state is kept between calls.
 */
#include "base/docking_geometry.h"

#include <algorithm>

namespace hd {

DropTarget hit_test(const std::vector<ColumnGeom>& columns, QPoint pointer) {
    const int half = DROP_BAND / 2;
    for (int i = 0; i < int(columns.size()); ++i) {
        const ColumnGeom& c = columns[i];
        const int left = c.left;
        const int right = c.left + c.width;
        if (pointer.x() < left || pointer.x() > right) continue;
        // With a band of 90, a column from 0 to 680 gives a new column before it for x up to 44
        // and one after it from 636 on; between them the pointer picks a gap among the panels.
        if (pointer.x() - left < half) return {i, 0, true};
        if (right - pointer.x() < half) return {i + 1, 0, true};
        int index = int(c.panels.size());
        for (int p = 0; p < int(c.panels.size()); ++p) {
            // The pointer above a panel's middle means the gap before it: for a panel at 0 with
            // height 400, y 199 gives index 0 and y 200 goes on to the next.
            if (c.panels[p].top + c.panels[p].height / 2 > pointer.y()) {
                index = p;
                break;
            }
        }
        return {i, index, false};
    }
    // Outside all columns, even left of the first, the drop makes a new last column.
    return {int(columns.size()), 0, true};
}

QRect indicator_rect(const std::vector<ColumnGeom>& columns, const DropTarget& target, int height) {
    if (target.new_column) {
        int edge = 0;
        if (target.column < int(columns.size())) {
            edge = columns[target.column].left;
        } else if (!columns.empty()) {
            edge = columns.back().left + columns.back().width;
        }
        return QRect(edge - 1, 0, INDICATOR_W, height);
    }
    if (columns.empty()) return QRect(-1, 0, INDICATOR_W, height);
    const ColumnGeom& c = columns[std::min<size_t>(target.column, columns.size() - 1)];
    int top = c.top;
    if (target.index < int(c.panels.size())) {
        top = c.panels[target.index].top;
    } else if (!c.panels.empty()) {
        top = c.panels.back().top + c.panels.back().height;
    }
    return QRect(c.left, top - 1, c.width, INDICATOR_W);
}

int adjusted_insert_index(int insert_index, std::optional<int> own_index_in_target) {
    // Dragging panel 0 to the gap at 2 gives 1, since the panels below it move up by one.
    if (own_index_in_target && *own_index_in_target < insert_index) return insert_index - 1;
    return insert_index;
}

int wrap_shift(int x, const QRect& available) {
    if (!available.isValid()) return 0;
    if (x >= available.right() - 1) return -WRAP_JUMP;
    if (x <= available.left() + 1) return WRAP_JUMP;
    return 0;
}

int reveal_offset(int offset, int page, int start, int end, const std::vector<int>& stops) {
    if (page <= 0 || end - start >= page) return start;
    if (start >= offset && end <= offset + page) return offset; // already whole: stay
    if (start < offset) return start;
    // Moving on: the page ends at the span's end or later, and starts on the first stop that
    // still shows the whole span.
    const int lowest = end - page;
    int best = start;
    bool found = false;
    for (int stop : stops) {
        if (stop < lowest || stop > start) continue;
        if (!found || stop < best) best = stop;
        found = true;
    }
    // With 400 px columns at 0, 400 and 800 and a page of 1000 at offset 0, showing 800 to 1200
    // needs at least 200; the first stop from there is 400, so the page starts at 400.
    return found ? best : lowest;
}

} // namespace hd
