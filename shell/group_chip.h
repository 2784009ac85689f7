#pragma once
// A group's chip in the workspace header: click selects, double-click renames, right-click menu.
#include "base/docking_geometry.h"

#include <QPushButton>

namespace hd {

class GroupChip : public QPushButton {
    Q_OBJECT
  public:
    explicit GroupChip(const QString& name, QWidget* parent = nullptr);
    // Whether the group has a working folder of its own (the menu offers to drop it then).
    bool has_cwd() const { return has_cwd_; }
    void set_has_cwd(bool has) { has_cwd_ = has; }
    // The menu the chip shows on a right click (the caller owns it).
    QMenu* make_menu();

  signals:
    void renameRequested();
    void closeRequested();
    void cwdRequested();
    void cwdCleared();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    bool has_cwd_ = false;
};

} // namespace hd
