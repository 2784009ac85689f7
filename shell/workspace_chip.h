#pragma once
// A group's chip in the workspace header: click selects, double-click renames, right-click menu.
#include "base/docking_geometry.h"

#include <QPushButton>

namespace hd {

class GroupChip : public QPushButton {
    Q_OBJECT
  public:
    explicit GroupChip(const QString& name, QWidget* parent = nullptr);
    bool has_cwd = false;
    // The menu the chip shows on a right click (the caller owns it).
    QMenu* make_menu();

  signals:
    void renameRequested();
    void closeRequested();
    void cwdRequested();
    void cwdCleared();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace hd
