#pragma once
// The resize grip in a panel's bottom-right corner: two short diagonal strokes under the
// diagonal-resize cursor. Its owner resizes what it stands for from the drag it reports.
#include "base/drag_handle.h"

namespace hd {

class CornerGrip : public DragHandle {
    Q_OBJECT
  public:
    CornerGrip(int size, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace hd
